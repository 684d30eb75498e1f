// Output files off Windows: POSIX calls, their errors as Windows numbers.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/FilesBackend.h"
#include "platform/portable/CodePages.h"

namespace platform {
namespace {

Win32Error windowsError(int error) {
    switch (error) {
        case EEXIST: return kErrorFileExists;
        case ENOENT:
        case ENOTDIR: return kErrorPathNotFound;
        case EACCES:
        case EPERM: return kErrorAccessDenied;
        case EROFS: return kErrorWriteProtect;
        case ENOSPC:
        case EDQUOT: return kErrorDiskFull;
        case ENAMETOOLONG: return kErrorInvalidName;
        default: return kErrorIoDevice;
    }
}

bool fail(int error) {
    SetLastError(windowsError(error));
    return false;
}

// Sets or clears O_DIRECT on an open file; false when that cannot be done.
bool setDirect(int fd, bool on) {
#ifdef O_DIRECT
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    return ::fcntl(fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
#else
    (void)fd;
    return !on;
#endif
}

bool alignedForDirect(std::span<const std::uint8_t> bytes) {
    return bytes.size() % kUnbufferedAlignment == 0 &&
           reinterpret_cast<std::uintptr_t>(bytes.data()) % kUnbufferedAlignment == 0;
}

template <typename Unit>
std::u16string widened(std::string_view text, Unit unitOf) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) out += unitOf(static_cast<unsigned char>(c));
    return out;
}

}  // namespace

OutputFileObject::~OutputFileObject() {
    if (open) ::close(static_cast<int>(handle));
}

namespace files {

std::u16string oemToUtf16(std::string_view text) { return widened(text, portable::cp437Unit); }
std::u16string ansiToUtf16(std::string_view text) { return widened(text, portable::cp1252Unit); }

std::string ansiToUtf8(std::string_view text) { return std::string(text); }

bool createFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    if (errno == EEXIST) {
        SetLastError(kErrorAlreadyExists);
        return false;
    }
    return fail(errno);
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool folderFreeBytes(const std::string& path, std::uint64_t& freeBytes) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return fail(errno);
    freeBytes = static_cast<std::uint64_t>(info.f_bfree) * info.f_frsize;
    return true;
}

std::unique_ptr<OutputFileObject> createFile(const std::string& path, bool replace, FileWriting writing) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        fail(errno);
        return nullptr;
    }
    auto file = std::make_unique<OutputFileObject>(fd);
    // Asked of the open file rather than at the open: a file system that
    // writes only through its cache refuses the flag here, and the file is
    // then written through the cache.
    if (writing == FileWriting::Unbuffered) file->unbuffered = setDirect(fd, true);
    return file;
}

bool flushFolderFileSystem(const std::string& path, bool& flushed) {
    flushed = false;
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return fail(errno);
#ifdef __linux__
    const int result = ::syncfs(folder);
#else
    ::sync();
    const int result = 0;
#endif
    const int error = errno;
    ::close(folder);
    if (result != 0) return fail(error);
    flushed = true;
    return true;
}

bool write(OutputFileObject& file, std::span<const std::uint8_t> bytes, std::uint32_t& written) {
    written = 0;
    // A write of part of a block (a file's end) goes through the cache, and
    // so does the rest of the file.
    if (file.unbuffered && !alignedForDirect(bytes)) file.unbuffered = !setDirect(static_cast<int>(file.handle), false);
    while (written < bytes.size()) {
        const ssize_t done = ::write(static_cast<int>(file.handle), bytes.data() + written, bytes.size() - written);
        if (done < 0 && errno == EINTR) continue;
        // A medium that needs a larger alignment than ours: through the cache.
        if (done < 0 && errno == EINVAL && file.unbuffered && setDirect(static_cast<int>(file.handle), false)) {
            file.unbuffered = false;
            continue;
        }
        if (done <= 0) return fail(done < 0 ? errno : ENOSPC);
        written += static_cast<std::uint32_t>(done);
    }
    return true;
}

bool close(OutputFileObject& file) {
    file.open = false;
    return ::close(static_cast<int>(file.handle)) == 0 || fail(errno);
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || fail(errno); }

}  // namespace files
}  // namespace platform
