// Windows error numbers and the calling thread's last error.
//
// Every call of the platform layer that can fail returns false (or an empty
// handle) and leaves a Windows error number as the thread's last error, exactly
// where the real call would, so callers test the same numbers on both backends.
#pragma once

#include <cstdint>

namespace platform {

using Win32Error = std::uint32_t;

inline constexpr Win32Error kErrorSuccess = 0;
inline constexpr Win32Error kErrorInvalidFunction = 1;
inline constexpr Win32Error kErrorFileNotFound = 2;
inline constexpr Win32Error kErrorPathNotFound = 3;
inline constexpr Win32Error kErrorAccessDenied = 5;
inline constexpr Win32Error kErrorInvalidHandle = 6;
inline constexpr Win32Error kErrorNotEnoughMemory = 8;
inline constexpr Win32Error kErrorInvalidDrive = 15;
inline constexpr Win32Error kErrorWriteProtect = 19;
inline constexpr Win32Error kErrorNotReady = 21;
inline constexpr Win32Error kErrorCrc = 23;
inline constexpr Win32Error kErrorSectorNotFound = 27;
inline constexpr Win32Error kErrorSharingViolation = 32;
inline constexpr Win32Error kErrorHandleEof = 38;
inline constexpr Win32Error kErrorNotSupported = 50;
inline constexpr Win32Error kErrorInvalidParameter = 87;
inline constexpr Win32Error kErrorInsufficientBuffer = 122;
inline constexpr Win32Error kErrorInvalidName = 123;
inline constexpr Win32Error kErrorAlreadyExists = 183;
inline constexpr Win32Error kErrorMoreData = 234;
inline constexpr Win32Error kErrorUnrecognizedVolume = 1005;
inline constexpr Win32Error kErrorFileInvalid = 1006;
inline constexpr Win32Error kErrorIoDevice = 1117;
inline constexpr Win32Error kErrorCommitmentLimit = 1455;
inline constexpr Win32Error kErrorTimeout = 1460;

// The calling thread's last error (GetLastError / SetLastError). On Windows
// builds these are the system's own, so real API calls and the image backend
// share one value.
Win32Error GetLastError();
void SetLastError(Win32Error error);

}  // namespace platform
