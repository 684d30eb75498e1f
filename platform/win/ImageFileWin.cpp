// Image files on Windows (under Wine, the tests' disks): ReadFile and
// WriteFile with the offset in an OVERLAPPED block, on a synchronous handle.
#include <windows.h>
#include <winternl.h>

#include <algorithm>

#include "platform/image/ImageFile.h"

namespace platform::image {
namespace {

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(offset);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}

// One call moves at most this much, so the count fits a DWORD.
constexpr std::size_t kMaxTransfer = 1u << 30;

// Repeats `transfer` (a ReadFile or WriteFile from `done` bytes on, with the
// offset in the OVERLAPPED block) until `size` bytes have moved; false when
// one moves nothing or fails.
template <typename Transfer>
bool whole(std::uint64_t offset, std::size_t size, Transfer transfer) {
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED overlapped = at(offset + done);
        DWORD moved = 0;
        const auto step = static_cast<DWORD>(std::min(size - done, kMaxTransfer));
        if (!transfer(done, step, moved, overlapped) || moved == 0) return false;
        done += moved;
    }
    return true;
}

}  // namespace

ImageFile::~ImageFile() {
    if (isOpen()) ::CloseHandle(handleOf(handle_));
}

bool ImageFile::open(const std::string& path, bool writable) {
    const DWORD access = GENERIC_READ | (writable ? GENERIC_WRITE : 0);
    const HANDLE file = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool ImageFile::readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    return whole(offset, buffer.size(), [&](std::size_t done, DWORD size, DWORD& moved, OVERLAPPED& at) {
        return ::ReadFile(handleOf(handle_), buffer.data() + done, size, &moved, &at);
    });
}

bool ImageFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> buffer) const {
    return whole(offset, buffer.size(), [&](std::size_t done, DWORD size, DWORD& moved, OVERLAPPED& at) {
        return ::WriteFile(handleOf(handle_), buffer.data() + done, size, &moved, &at);
    });
}

bool ImageFile::flush() const { return ::FlushFileBuffers(handleOf(handle_)) != 0; }

bool ImageFile::writePermitted() const {
    // Asked before every write of a copy. The basic information alone: the
    // whole record of GetFileInformationByHandle also names the volume, which
    // Wine asks its mount manager (another process) for, several round trips
    // per call.
    FILE_BASIC_INFORMATION info{};
    IO_STATUS_BLOCK status{};
    if (::NtQueryInformationFile(handleOf(handle_), &status, &info, sizeof info, FileBasicInformation) != 0)
        return false;
    return (info.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
}

}  // namespace platform::image
