/*
 * Puts the host calls of Files.h on top of the build's backend in `files::` and lets tests make
 * those calls fail. One shared set of test settings, reached through `faults()`, is changed by the
 * ...ForTest functions and read under the same lock by the creating, writing and flushing calls.
 * Such a call looks at the test settings first and goes to the backend only if they let it pass. A
 * write runs in a fixed order: hold, limit, backend write, report to the listener.
 */
#include "platform/Files.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/FilesBackend.h"
#include "platform/System.h"

namespace platform {
namespace {

// The test limits: guarded, since a saver writes on its own thread.
struct WriteFaults {
    std::mutex lock;
    // Bytes that may still be written; nullopt means no limit, while 0 makes every non-empty write
    // fail.
    std::optional<std::uint64_t> bytesLeft;
    std::string deniedPrefix;
    std::function<void(std::uint64_t)> written;
    // Total reported to `written`. It counts from the moment a listener is set and stands still
    // while there is none.
    std::uint64_t writtenSoFar = 0;
    std::function<void()> hold;
    Win32Error flushError = kErrorSuccess;
    bool refuseVolumeFlushes = false;
    Win32Error fileFlushError = kErrorSuccess;
};

WriteFaults& faults() {
    static WriteFaults instance;
    return instance;
}

// Compares plain bytes, not path components: the prefix "/tmp/a" also denies "/tmp/ab". An empty
// prefix has to be ruled out first, since every path starts with it.
bool creationDenied(std::string_view path) {
    WriteFaults& f = faults();
    std::lock_guard guard(f.lock);
    if (f.deniedPrefix.empty() || !path.starts_with(f.deniedPrefix)) return false;
    SetLastError(kErrorAccessDenied);
    return true;
}

// The error a test makes a flush fail with (kErrorSuccess: none).
Win32Error injectedFlushError(Win32Error WriteFaults::*error) {
    // The member pointer picks which flush error to read, so volume and file flushes share one
    // locked read.
    std::lock_guard guard(faults().lock);
    return faults().*error;
}

// Lets the test hold a write before it is made.
void holdWrite() {
    WriteFaults& f = faults();
    // The callback is copied under the lock and called after it is released. It may block for
    // long, and a test thread must still be able to change the settings meanwhile.
    std::function<void()> hold;
    {
        std::lock_guard guard(f.lock);
        hold = f.hold;
    }
    if (hold) hold();
}

// Tells the test's listener about a write that reached the file.
void noteWritten(std::uint32_t bytes) {
    WriteFaults& f = faults();
    std::function<void(std::uint64_t)> listener;
    std::uint64_t total = 0;
    {
        std::lock_guard guard(f.lock);
        // Without a listener the bytes are not added to the total either.
        if (!f.written) return;
        f.writtenSoFar += bytes;
        listener = f.written;
        total = f.writtenSoFar;
    }
    listener(total);
}

// How much of `size` bytes the test limit lets through.
std::size_t allowedBytes(std::size_t size) {
    WriteFaults& f = faults();
    std::lock_guard guard(f.lock);
    if (!f.bytesLeft) return size;
    // The minimum is taken in 64 bits, so a large limit is not cut down where size_t is narrower;
    // the result never exceeds `size`. With 10 bytes left, a write of 16 gets 10 and leaves 0.
    const auto allowed = static_cast<std::size_t>(std::min<std::uint64_t>(*f.bytesLeft, size));
    *f.bytesLeft -= allowed;
    return allowed;
}

OutputFile createFile(std::string_view path, bool replace) {
    if (creationDenied(path)) return {};
    return OutputFile(files::createFile(std::string(path), replace));
}

}  // namespace

// These members are defaulted here and not in the header, because unique_ptr needs the complete
// OutputFileObject to destroy it, and the header only declares that class.
OutputFile::OutputFile() noexcept = default;
OutputFile::OutputFile(std::unique_ptr<OutputFileObject> object) noexcept : object_(std::move(object)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

bool OutputFile::close() {
    // Closing an empty or already closed file counts as success.
    if (!object_) return true;
    const bool closed = files::close(*object_);
    // The object is dropped even when the close failed, so the file is no longer valid and a
    // second call returns true.
    object_.reset();
    return closed;
}

std::u16string OemToUtf16(std::string_view text) { return files::oemToUtf16(text); }
std::u16string AnsiToUtf16(std::string_view text) { return files::ansiToUtf16(text); }
std::string AnsiToUtf8(std::string_view text) { return files::ansiToUtf8(text); }

bool CreateFolder(std::string_view path) {
    if (creationDenied(path)) return false;
    return files::createFolder(std::string(path));
}

bool IsFolder(std::string_view path) { return files::isFolder(std::string(path)); }

bool GetFolderFreeBytes(std::string_view folder, std::uint64_t& freeBytes) {
    freeBytes = 0;
    return files::folderFreeBytes(std::string(folder), freeBytes);
}

OutputFile CreateNewFile(std::string_view path) { return createFile(path, false); }
OutputFile CreateOrReplaceFile(std::string_view path) { return createFile(path, true); }

VolumeFlush::VolumeFlush() noexcept = default;
VolumeFlush::VolumeFlush(std::unique_ptr<VolumeFlushObject> object) noexcept : object_(std::move(object)) {}
VolumeFlush::VolumeFlush(VolumeFlush&&) noexcept = default;
VolumeFlush& VolumeFlush::operator=(VolumeFlush&&) noexcept = default;
VolumeFlush::~VolumeFlush() = default;

bool VolumeFlush::flush() {
    // An empty object is reported before any error set by a test, so kErrorInvalidHandle wins over
    // it.
    if (!object_) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    if (const Win32Error error = injectedFlushError(&WriteFaults::flushError)) {
        SetLastError(error);
        return false;
    }
    return files::flushVolume(*object_);
}

bool LocateHostFolder(std::string_view folder, HostFolderPlace& place) {
    // Cleared first so that nothing from an earlier lookup stays in `place`.
    place = {};
    return files::locateFolder(std::string(folder), place);
}

VolumeFlush OpenVolumeFlush(std::string_view folder) {
    {
        // The lock covers only this test; opening the volume below can take time and runs without
        // it.
        std::lock_guard guard(faults().lock);
        if (faults().refuseVolumeFlushes) {
            SetLastError(kErrorAccessDenied);
            return {};
        }
    }
    return VolumeFlush(files::openVolumeFlush(std::string(folder)));
}

bool FlushOutputFile(const OutputFile& file) {
    if (!file.valid()) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    if (const Win32Error error = injectedFlushError(&WriteFaults::fileFlushError)) {
        SetLastError(error);
        return false;
    }
    return files::flushFile(*file.object());
}

bool DeleteOutputFile(std::string_view path) { return files::removeFile(std::string(path)); }

// Under a test limit a write can succeed in the backend and still fail here. With 10 bytes left, a
// write of 16 passes 10 to the backend, `written` becomes 10, and the call returns false with
// kErrorDiskFull.
bool WriteFile(const OutputFile& file, std::span<const std::uint8_t> bytes, std::uint32_t& written) {
    written = 0;
    if (!file.valid()) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    holdWrite();
    const std::size_t allowed = allowedBytes(bytes.size());
    const bool ok = files::write(*file.object(), bytes.first(allowed), written);
    // Reported before `ok` is looked at, so the bytes of a write that failed part way are counted
    // too.
    noteWritten(written);
    if (!ok) return false;
    if (allowed == bytes.size()) return true;
    SetLastError(kErrorDiskFull);
    return false;
}

void LimitFileWritesForTest(std::optional<std::uint64_t> bytes) {
    std::lock_guard guard(faults().lock);
    faults().bytesLeft = bytes;
}

void NotifyFileWritesForTest(std::function<void(std::uint64_t written)> written) {
    std::lock_guard guard(faults().lock);
    faults().written = std::move(written);
    // A new listener starts from zero, whatever the previous one had heard.
    faults().writtenSoFar = 0;
}

void FailFolderFlushesForTest(Win32Error error) {
    std::lock_guard guard(faults().lock);
    faults().flushError = error;
}

void RefuseVolumeFlushesForTest(bool refuse) {
    std::lock_guard guard(faults().lock);
    faults().refuseVolumeFlushes = refuse;
}

void FailFileFlushesForTest(Win32Error error) {
    std::lock_guard guard(faults().lock);
    faults().fileFlushError = error;
}

void HoldFileWritesForTest(std::function<void()> hold) {
    std::lock_guard guard(faults().lock);
    faults().hold = std::move(hold);
}

void DenyCreationForTest(std::string prefix) {
    std::lock_guard guard(faults().lock);
    faults().deniedPrefix = std::move(prefix);
}

}  // namespace platform
