#include "platform/Files.h"

#include <algorithm>
#include <mutex>

#include "platform/FilesBackend.h"

namespace platform {
namespace {

// The test limits: guarded, since a saver writes on its own thread.
struct WriteFaults {
    std::mutex lock;
    std::optional<std::uint64_t> bytesLeft;
    std::string deniedPrefix;
};

WriteFaults& faults() {
    static WriteFaults instance;
    return instance;
}

bool creationDenied(std::string_view path) {
    WriteFaults& f = faults();
    std::lock_guard guard(f.lock);
    if (f.deniedPrefix.empty() || !path.starts_with(f.deniedPrefix)) return false;
    SetLastError(kErrorAccessDenied);
    return true;
}

// How much of `size` bytes the test limit lets through.
std::size_t allowedBytes(std::size_t size) {
    WriteFaults& f = faults();
    std::lock_guard guard(f.lock);
    if (!f.bytesLeft) return size;
    const auto allowed = static_cast<std::size_t>(std::min<std::uint64_t>(*f.bytesLeft, size));
    *f.bytesLeft -= allowed;
    return allowed;
}

OutputFile createFile(std::string_view path, bool replace) {
    if (creationDenied(path)) return {};
    return OutputFile(files::createFile(std::string(path), replace));
}

}  // namespace

OutputFile::OutputFile() noexcept = default;
OutputFile::OutputFile(std::unique_ptr<OutputFileObject> object) noexcept : object_(std::move(object)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

bool OutputFile::close() {
    if (!object_) return true;
    const bool closed = files::close(*object_);
    object_.reset();
    return closed;
}

std::u16string OemToUtf16(std::string_view text) { return files::oemToUtf16(text); }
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

bool WriteFile(const OutputFile& file, std::span<const std::uint8_t> bytes, std::uint32_t& written) {
    written = 0;
    if (!file.valid()) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    const std::size_t allowed = allowedBytes(bytes.size());
    if (!files::write(*file.object(), bytes.first(allowed), written)) return false;
    if (allowed == bytes.size()) return true;
    SetLastError(kErrorDiskFull);
    return false;
}

void LimitFileWritesForTest(std::optional<std::uint64_t> bytes) {
    std::lock_guard guard(faults().lock);
    faults().bytesLeft = bytes;
}

void DenyCreationForTest(std::string prefix) {
    std::lock_guard guard(faults().lock);
    faults().deniedPrefix = std::move(prefix);
}

}  // namespace platform
