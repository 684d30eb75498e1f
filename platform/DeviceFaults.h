// Tests: device transfers made to fail as a bad sector would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

// A transfer for which `fails(isWrite, offset, bytes)` is true moves nothing
// and fails with kErrorIoDevice. An empty function ends the failures.
void FailDeviceTransfersForTest(std::function<bool(bool isWrite, std::uint64_t offset, std::size_t bytes)> fails);

}  // namespace platform
