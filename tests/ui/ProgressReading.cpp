#include "ProgressReading.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>

#include "ProgramDriver.h"
#include "RemoteControls.h"

namespace ui {

namespace {

constexpr int kLog = 1117;
constexpr int kTotalBar = 1012;
constexpr int kCurrentBar = 1155;
constexpr int kTotalPercent = 1119;
constexpr int kCurrentPercent = 1157;
constexpr int kFinishedRow = 5;

int BarPosition(HWND dialog, int id) { return static_cast<int>(::SendDlgItemMessageA(dialog, id, PBM_GETPOS, 0, 0)); }

std::string LabelText(HWND dialog, int id) {
    char text[64] = {};
    ::SendDlgItemMessageA(dialog, id, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

// "n   /   total" into its two numbers.
bool ParseFinished(const std::string& text, std::int64_t& done, std::int64_t& total) {
    long long n = 0, t = 0;
    if (std::sscanf(text.c_str(), "%lld / %lld", &n, &t) != 2) return false;
    done = n;
    total = t;
    return true;
}

// The dialog's own percentage of done / total.
float PercentOf(std::int64_t done, std::int64_t total) {
    const float p = static_cast<float>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
    return p < 0.0f ? 0.0f : (p > 100.0f ? 100.0f : p);
}

}  // namespace

std::string ProgressLogCell(HANDLE process, HWND dialog, int row, int column) {
    return RemoteList(process, ::GetDlgItem(dialog, kLog)).Text(row, column);
}

bool ReadProgress(HANDLE process, HWND dialog, ProgressReading& reading) {
    // A tick of the dialog runs whole between two of these sent messages: a
    // Finished row that reads the same before and after saw no tick change
    // the counts in between.
    return WaitUntil(
               [&] {
                   if (!::IsWindow(dialog)) return true;
                   const std::string before = ProgressLogCell(process, dialog, kFinishedRow, 1);
                   reading.totalBar = BarPosition(dialog, kTotalBar);
                   reading.currentBar = BarPosition(dialog, kCurrentBar);
                   reading.totalPercent = LabelText(dialog, kTotalPercent);
                   reading.currentPercent = LabelText(dialog, kCurrentPercent);
                   reading.finished = ProgressLogCell(process, dialog, kFinishedRow, 1);
                   return reading.finished == before && ParseFinished(reading.finished, reading.done, reading.total);
               },
               30000) &&
           ::IsWindow(dialog);
}

std::vector<ProgressReading> ReadProgressAtMoments(HANDLE process, HWND dialog, std::size_t count, DWORD milliseconds) {
    std::vector<ProgressReading> readings;
    WaitUntil(
        [&] {
            ProgressReading reading;
            if (!ReadProgress(process, dialog, reading)) return true;
            const bool midway = reading.done > 0 && reading.done < reading.total;
            if (midway && (readings.empty() || readings.back().done != reading.done)) readings.push_back(reading);
            return readings.size() >= count;
        },
        milliseconds);
    return readings;
}

::testing::AssertionResult ProgressAgrees(const ProgressReading& r) {
    const float percent = PercentOf(r.done, r.total);
    char text[32] = {};
    std::snprintf(text, sizeof text, "%.1f%%", static_cast<double>(percent));
    // The label rounds to a tenth where the bar truncates to a whole.
    const double current = std::atof(r.currentPercent.c_str());
    const bool currentAgrees = r.currentBar <= current + 0.05 && r.currentBar > current - 1.05;
    if (r.totalPercent != text || r.totalBar != static_cast<int>(percent) || !currentAgrees)
        return ::testing::AssertionFailure()
               << "Finished " << r.finished << " (" << text << "), total bar " << r.totalBar << " and label "
               << r.totalPercent << ", current bar " << r.currentBar << " and label " << r.currentPercent;
    return ::testing::AssertionSuccess();
}

}  // namespace ui
