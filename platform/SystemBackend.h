// The parts of the system services that each build provides for itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/System.h"

namespace platform::backend {

int showMessageBox(const MessageBoxCall& call);
[[noreturn]] void exitProcess(std::uint32_t exitCode);
std::optional<OsVersionInfo> osVersion();
std::string systemDirectory();
std::string moduleFileName();
void sleep(std::uint32_t milliseconds);
// Runs `work` on a new thread of its own that nobody joins; false (with the
// reason as the last error) when no thread could be had.
bool startDetachedThread(std::function<void()> work);

}  // namespace platform::backend
