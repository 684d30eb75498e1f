// What the program's "Operation Progress" dialog shows while a worker runs:
// its "Finished" count, both bars and both percentages, read as one tick of
// the dialog left them, and whether they agree.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

struct ProgressReading {
    std::string finished;  // the "Finished:" row's value, "n   /   total"
    std::int64_t done = 0, total = 0;
    int totalBar = -1, currentBar = -1;
    std::string totalPercent, currentPercent;
};

// A log row of the dialog (column 0 the label, column 1 the value).
std::string ProgressLogCell(HANDLE process, HWND dialog, int row, int column);

// One reading of a consistent moment: the Finished row is read before and
// after the bars and labels, and only a reading it did not change during is
// taken. False when no such moment came while the dialog stood.
bool ReadProgress(HANDLE process, HWND dialog, ProgressReading& reading);

// Readings at `count` moments of the worker, each with a different done
// count strictly between 0 and the total; fewer when the dialog ended first.
std::vector<ProgressReading> ReadProgressAtMoments(HANDLE process, HWND dialog, std::size_t count, DWORD milliseconds);

// The total bar and its percentage show the Finished count ("%.1f%"), and
// the current bar its own percentage.
::testing::AssertionResult ProgressAgrees(const ProgressReading& reading);

}  // namespace ui
