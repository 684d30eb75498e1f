// Image files on Windows (under Wine, the tests' disks): ReadFile and
// WriteFile with the offset in an OVERLAPPED block, on a synchronous handle.
#include <windows.h>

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
    std::size_t done = 0;
    while (done < buffer.size()) {
        OVERLAPPED overlapped = at(offset + done);
        DWORD got = 0;
        const auto size = static_cast<DWORD>(std::min(buffer.size() - done, kMaxTransfer));
        if (!::ReadFile(handleOf(handle_), buffer.data() + done, size, &got, &overlapped) || got == 0) return false;
        done += got;
    }
    return true;
}

bool ImageFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> buffer) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
        OVERLAPPED overlapped = at(offset + done);
        DWORD put = 0;
        const auto size = static_cast<DWORD>(std::min(buffer.size() - done, kMaxTransfer));
        if (!::WriteFile(handleOf(handle_), buffer.data() + done, size, &put, &overlapped) || put == 0) return false;
        done += put;
    }
    return true;
}

}  // namespace platform::image
