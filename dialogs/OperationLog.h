// The operation log of the Operation Progress dialog: a fixed table of rows
// that its virtual list shows, and the rules that fill the rows from the
// progress state. No window code: tested natively.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

inline constexpr int kLogRecords = 1024;
inline constexpr int kLogColumnFlags = 18;
inline constexpr int kLogTextChars = 512;

struct OperationLogRecord {
    char szColumn0[kLogTextChars] = {};
    char szColumn1[kLogTextChars] = {};
    unsigned char bBold[kLogColumnFlags] = {};
    unsigned char bItalic[kLogColumnFlags] = {};
};

// What the status rows are written from, read once per refresh.
struct LogStatus {
    int operationCode = 0;
    std::string doneOfTotal;
    std::string elapsed;
    std::string remaining;
    std::string status;
    std::string detail;
    std::string currentFile;
    std::int64_t filesFound = 0;
    // Whether the running-status animation moves on with this refresh.
    bool stepMark = true;
};

class OperationLog {
public:
    // The table is about a megabyte: it lives on the heap, so the dialog that
    // holds it can be a local of the command that runs it.
    OperationLog() : records_(std::make_unique<OperationLogRecord[]>(kLogRecords)) {}

    void Clear();
    // Writes both texts of a row (each cut to 511 characters); rows outside
    // the table are ignored.
    void SetRow(int row, std::string_view column0, std::string_view column1);
    // The record of a row, or null outside the table.
    const OperationLogRecord* Row(int row) const;
    // The text of a cell; empty outside the table or for a column past 1.
    std::string_view Cell(int row, int column) const;

    // Rows 1 and 2: the operation's name and the device. Returns the row to
    // draw bold (1), or -1 for a code that names no operation ("Unknown
    // Operation" then, and no device row).
    int WriteHeading(int operationCode, std::string_view device);
    // Row 5, the done count of the bars ("Finished:"), for codes 1 to 10;
    // true when the row's text changed.
    bool WriteFinished(int operationCode, std::string_view doneOfTotal);
    // Rows 5 to 10 from the status, advancing the animation `mark` (where
    // the status says so) and keeping the deep-scan count text in
    // `filesFoundText`; true when a row's text changed. Writes nothing and
    // returns false for codes outside 1 to 10.
    bool WriteStatus(const LogStatus& status, std::string& mark, std::string& filesFoundText);

private:
    std::unique_ptr<OperationLogRecord[]> records_;
};
