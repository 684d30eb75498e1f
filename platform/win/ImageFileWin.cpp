// Image files on Windows (under Wine, the tests' disks): NtReadFile and
// NtWriteFile with the offset given, on a synchronous handle.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/image/ImageFile.h"

// The transfers of ntdll (documented with the driver kit, not declared by
// the system's headers).
extern "C" NTSTATUS NTAPI NtReadFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apcContext,
                                     PIO_STATUS_BLOCK status, PVOID buffer, ULONG length, PLARGE_INTEGER offset,
                                     PULONG key);
extern "C" NTSTATUS NTAPI NtWriteFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apcContext,
                                      PIO_STATUS_BLOCK status, PVOID buffer, ULONG length, PLARGE_INTEGER offset,
                                      PULONG key);

namespace platform::image {
namespace {

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// One call moves at most this much, so the count fits a ULONG.
constexpr std::size_t kMaxTransfer = 1u << 30;

// Repeats `transfer` (NtReadFile or NtWriteFile of `size` bytes from `done`
// on, at the byte offset given) until `size` bytes have moved; false when one
// moves nothing or fails. The offset travels with each call, so threads that
// share the handle never move each other's position. ReadFile and WriteFile
// with an OVERLAPPED block would do the same, but pass the block on as a
// completion key, which costs Wine a round trip to its server for every
// transfer: two per chunk of a copy.
template <typename Transfer>
bool whole(std::uint64_t offset, std::size_t size, Transfer transfer) {
    std::size_t done = 0;
    while (done < size) {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(offset + done);
        IO_STATUS_BLOCK status{};
        const auto step = static_cast<ULONG>(std::min(size - done, kMaxTransfer));
        if (!NT_SUCCESS(transfer(done, step, status, at)) || status.Information == 0) return false;
        done += status.Information;
    }
    return true;
}

}  // namespace

// Windows has no call that only starts the writing of a file's cache: a
// thread of the file's own flushes it while the writer goes on. A flush it
// finds failed is kept for the writer's next flush(), which says so; that
// flush first waits for one under way, so no failure is left behind it.
class ImageFile::Writeback {
public:
    explicit Writeback(HANDLE file) : file_(file), thread_([this] { run(); }) {}
    ~Writeback() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void start() {
        {
            std::lock_guard lock(mutex_);
            due_ = true;
        }
        wake_.notify_all();
    }

    // False when a flush of its own failed since the last call.
    bool settle() {
        std::unique_lock lock(mutex_);
        due_ = false;
        wake_.wait(lock, [this] { return !busy_; });
        return !std::exchange(failed_, false);
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return due_ || closing_; });
            if (closing_) return;
            due_ = false;
            busy_ = true;
            lock.unlock();
            const bool flushed = ::FlushFileBuffers(file_) != 0;
            lock.lock();
            busy_ = false;
            failed_ = failed_ || !flushed;
            wake_.notify_all();
        }
    }

    HANDLE file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    bool busy_ = false;
    bool failed_ = false;
    bool closing_ = false;
    std::thread thread_;  // last: it starts once the rest is in place
};

ImageFile::ImageFile() = default;

ImageFile::~ImageFile() {
    writeback_.reset();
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
    return whole(offset, buffer.size(), [&](std::size_t done, ULONG size, IO_STATUS_BLOCK& status, LARGE_INTEGER& at) {
        return ::NtReadFile(handleOf(handle_), nullptr, nullptr, nullptr, &status, buffer.data() + done, size, &at,
                            nullptr);
    });
}

bool ImageFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> buffer) const {
    return whole(offset, buffer.size(), [&](std::size_t done, ULONG size, IO_STATUS_BLOCK& status, LARGE_INTEGER& at) {
        return ::NtWriteFile(handleOf(handle_), nullptr, nullptr, nullptr, &status,
                             const_cast<std::uint8_t*>(buffer.data()) + done, size, &at, nullptr);
    });
}

bool ImageFile::flush() const {
    const bool earlier = !writeback_ || writeback_->settle();
    return ::FlushFileBuffers(handleOf(handle_)) != 0 && earlier;
}

void ImageFile::startWriteback() const {
    try {
        if (!writeback_) writeback_ = std::make_unique<Writeback>(handleOf(handle_));
        writeback_->start();
    } catch (const std::exception&) {
        // No thread to be had: the closing flush writes it all, as it did.
    }
}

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
