/*
 * Turns one snapshot of the work into rows of text for the progress list and tells the caller
 * whether any of that text moved. Texts enter the table through SetRow, which cuts and terminates
 * them, and the comparisons look at what was stored. WriteHeading fills the rows above the status
 * block; WriteStatus fills the block itself and leaves its first row to WriteFinished, which can
 * also be called alone.
 */
#include "dialogs/OperationLog.h"

#include <algorithm>
#include <cstring>

#include "dialogs/ProgressText.h"

namespace {

constexpr int kNameRow = 1;
constexpr int kDeviceRow = 2;
constexpr int kFinishedRow = 5;
constexpr int kElapsedRow = 6;
constexpr int kRemainingRow = 7;
constexpr int kDeepScanRow = 8;
constexpr int kStatusRow = 9;
constexpr int kDetailRow = 10;
constexpr int kRecoveringCode = 2;

// The codes whose log shows the status rows.
bool NamesStatus(int operationCode) { return operationCode >= 1 && operationCode <= 10; }

// Copies at most 511 characters, so the terminator at index `n` stays inside the array. Bytes
// behind the terminator keep older text, so two records must be compared as strings, not byte for
// byte.
void CopyText(char (&target)[kLogTextChars], std::string_view text) {
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(kLogTextChars - 1));
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

}  // namespace

// Resets the bold and italic flags as well, which SetRow leaves as they are.
void OperationLog::Clear() {
    for (int i = 0; i < kLogRecords; ++i) records_[i] = OperationLogRecord{};
}

void OperationLog::SetRow(int row, std::string_view column0, std::string_view column1) {
    if (row < 0 || row >= kLogRecords) return;
    CopyText(records_[row].szColumn0, column0);
    CopyText(records_[row].szColumn1, column1);
}

const OperationLogRecord* OperationLog::Row(int row) const {
    if (row < 0 || row >= kLogRecords) return nullptr;
    return &records_[row];
}

std::string_view OperationLog::Cell(int row, int column) const {
    const OperationLogRecord* record = Row(row);
    if (record == nullptr) return {};
    if (column == 0) return record->szColumn0;
    if (column == 1) return record->szColumn1;
    return {};
}

int OperationLog::WriteHeading(int operationCode, std::string_view device) {
    const char* name = OperationName(operationCode);
    if (name == nullptr) {
        SetRow(kNameRow, "Unknown Operation", "");
        return -1;
    }
    SetRow(kNameRow, name, "");
    SetRow(kDeviceRow, " \t  Device:", device);
    return kNameRow;
}

bool OperationLog::WriteFinished(int operationCode, std::string_view doneOfTotal) {
    if (!NamesStatus(operationCode)) return false;
    // Without a count the label goes too, so the row is blank as a whole.
    const std::string_view label = doneOfTotal.empty() ? "" : " \t  Finished:";
    if (Cell(kFinishedRow, 0) == label && Cell(kFinishedRow, 1) == doneOfTotal) return false;
    SetRow(kFinishedRow, label, doneOfTotal);
    return true;
}

bool OperationLog::WriteStatus(const LogStatus& s, std::string& mark, std::string& filesFoundText) {
    if (!NamesStatus(s.operationCode)) return false;
    // Copies, not references: the writes below overwrite the records in place. The order must stay
    // that of rows 5 to 10, because the last loop finds the old record by offset, row 8 at
    // before[3] for example.
    const OperationLogRecord before[] = {records_[kFinishedRow], records_[kElapsedRow], records_[kRemainingRow],
                                         records_[kDeepScanRow], records_[kStatusRow],  records_[kDetailRow]};
    // A row whose source is empty is written empty as a whole.
    auto labelled = [this](int row, std::string_view label, const std::string& value) {
        if (value.empty()) SetRow(row, "", "");
        else SetRow(row, label, value);
    };
    // The result can be dropped, since the loop at the end compares this row again.
    WriteFinished(s.operationCode, s.doneOfTotal);
    labelled(kElapsedRow, " \t  Elapsed Time:", s.elapsed);
    labelled(kRemainingRow, " \t  Time Remaining:", s.remaining);
    if (s.filesFound > 0) {
        filesFoundText = FormatWithThousands(s.filesFound) + " files found";
        SetRow(kDeepScanRow, " \t  Deep Scan:", filesFoundText);
    } else {
        SetRow(kDeepScanRow, "", "");
    }
    if (!s.status.empty()) {
        // The mark moves only while there is a status text to stand beside. A changed mark alone
        // makes the method return true.
        if (s.stepMark) mark = NextProgressMark(mark);
        SetRow(kStatusRow, s.status, mark);
    } else {
        SetRow(kStatusRow, "", "");
    }
    // A detail text wins over the current file, which is shown for code 2 only.
    if (!s.detail.empty()) SetRow(kDetailRow, " \t  Please wait:", s.detail);
    else if (s.operationCode == kRecoveringCode && !s.currentFile.empty())
        SetRow(kDetailRow, " \t  Recovering:", s.currentFile);
    else SetRow(kDetailRow, "", "");
    for (int row = kFinishedRow; row <= kDetailRow; ++row) {
        const OperationLogRecord& was = before[row - kFinishedRow];
        if (Cell(row, 0) != was.szColumn0 || Cell(row, 1) != was.szColumn1) return true;
    }
    return false;
}
