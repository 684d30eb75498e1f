// The two lines of the Operation Progress dialog ("Current progress" and
// "Total progress": a bar and its percentage each, and the "Finished" count
// of the total) from one reading of the shared counters. No window code:
// tested natively.
#pragma once

#include <cstdint>
#include <string>

// The counters at one moment: g_nWorkCounter of g_nProgressTotal (the total
// line) and g_nProgressDone of g_nProgressRange (the current line).
struct ProgressCounts {
    std::uint64_t counter = 0;
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    std::uint64_t range = 0;
    bool operator==(const ProgressCounts&) const = default;
};

// Reads the four counters until two readings in a row agree: values that all
// held at one moment, not one counter's value before a step and another's
// after it.
ProgressCounts ReadProgressCounts();

struct ProgressLine {
    int bar = 0;          // 0 to 100
    std::string percent;  // "42.5%", "42.50%" for the deep scan, "100 %" past the total
};

struct ProgressLines {
    ProgressLine current;
    ProgressLine total;
    std::string doneOfTotal;  // the "Finished" count of the total line
};

// Each line's bar, percentage (and count) from the same counts. Where both
// lines count toward one total they measure one job's single step (a copy, a
// scan), whose worker moves both counters to the same value one after the
// other: the current line then shows the total line's count, so the two never
// differ by the step between those two writes.
ProgressLines ProgressLinesOf(const ProgressCounts& counts, int operationCode);
