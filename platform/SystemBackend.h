// The parts of the system services that each build provides for itself.
#pragma once

#include <cstdint>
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

}  // namespace platform::backend
