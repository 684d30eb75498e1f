// Tests: device transfers made to fail as a bad sector would, the short form
// of InjectDeviceFaultsForTest (Device.h) for hooks that only say yes or no.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "platform/Device.h"

namespace platform {

// A transfer for which `fails(isWrite, offset, bytes)` is true moves nothing
// and fails with kErrorIoDevice. An empty function ends the failures.
inline void FailDeviceTransfersForTest(
    std::function<bool(bool isWrite, std::uint64_t offset, std::size_t bytes)> fails) {
    if (!fails) {
        InjectDeviceFaultsForTest(nullptr);
        return;
    }
    InjectDeviceFaultsForTest([fails = std::move(fails)](bool write, std::uint64_t offset,
                                                         std::size_t length) -> std::optional<DeviceTransferFault> {
        if (!fails(write, offset, length)) return std::nullopt;
        return DeviceTransferFault{kErrorIoDevice, 0};
    });
}

}  // namespace platform
