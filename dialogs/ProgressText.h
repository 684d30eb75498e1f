// The texts and numbers the progress dialogs and the side panel build from the
// shared progress state. No window code: tested natively.
#pragma once

#include <cstdint>
#include <string>

#include "engine/common/NumberText.h"

// done * 100 / total in floating point, held to 0..100: a zero total reads as
// nothing done (0 / 0) or all done (n / 0), never as a division fault.
float ClampedPercent(double done, double total);

// The percentage label: "%.2f%" for the deep scan (operation code 6), "%.1f%"
// otherwise.
std::string PercentText(float percent, int operationCode);

// The name an operation code shows in the log's heading row, or null for a
// code that names no operation.
const char* OperationName(int operationCode);

// The running-status animation one step on: "" -> ">" -> ... -> ">>>>>>>" -> "".
std::string NextProgressMark(const std::string& mark);

// The done count, "   /   " and the total.
std::string DoneOfTotalText(std::int64_t done, std::int64_t total);

// The remaining time shown beside a count: once the count stands at its
// total, none of it is left ("0:0:0", after "Time Remaining: " where the
// estimate has that prefix), whatever the estimate made before the last
// unit said; an empty estimate stays empty.
std::string RemainingTimeText(const std::string& estimate, std::uint64_t done, std::uint64_t total);

// The device row's value for a disk ("Hard disk 1") and for a volume given by
// a text that starts with its letter ("E:\"; empty for an empty text).
std::string DiskDeviceText(int disk);
std::string VolumeDeviceText(const char* volume);
