/*
 * Shows error boxes under one shared caption; the out-of-memory path uses only constant texts, so
 * it builds no string before it ends the process.
 */
#include "engine/common/ErrorBox.h"

namespace {
constexpr const char* kErrorCaption = "Error!";
constexpr const char* kOutOfMemoryText = "Can not get more memory,programe will exit!";
constexpr std::uint32_t kOutOfMemoryExitCode = 0;
}  // namespace

int ShowErrorBox(std::string_view text, std::uint32_t type, std::uint32_t /*helpId*/) {
    return platform::MessageBoxA(nullptr, text, kErrorCaption, type);
}

void ExitOutOfMemory() {
    platform::MessageBoxA(nullptr, kOutOfMemoryText, kErrorCaption, platform::kMbIconHand);
    platform::ExitProcess(kOutOfMemoryExitCode);
}
