// Output files off Windows: POSIX calls, their errors as Windows numbers.
#include <cerrno>
#include <climits>
#include <cstdlib>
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

VolumeFlushObject::~VolumeFlushObject() { ::close(static_cast<int>(handle)); }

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

std::unique_ptr<OutputFileObject> createFile(const std::string& path, bool replace) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        fail(errno);
        return nullptr;
    }
    return std::make_unique<OutputFileObject>(fd);
}

// The host names no volumes and no shares: only the path is had.
bool locateFolder(const std::string& path, HostFolderPlace& place) {
    char resolved[PATH_MAX] = {};
    if (!::realpath(path.c_str(), resolved)) return fail(errno);
    if (!isFolder(resolved)) return fail(ENOTDIR);
    place.finalPath = resolved;
    return true;
}

// syncfs takes any folder of the file system; it is never refused, so no
// flush is made to find out.
std::unique_ptr<VolumeFlushObject> openVolumeFlush(const std::string& path) {
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        fail(errno);
        return nullptr;
    }
    return std::make_unique<VolumeFlushObject>(folder);
}

bool flushVolume(VolumeFlushObject& volume) {
#ifdef __linux__
    if (::syncfs(static_cast<int>(volume.handle)) != 0) return fail(errno);
#else
    (void)volume;
    ::sync();
#endif
    return true;
}

bool flushFile(OutputFileObject& file) { return ::fsync(static_cast<int>(file.handle)) == 0 || fail(errno); }

bool write(OutputFileObject& file, std::span<const std::uint8_t> bytes, std::uint32_t& written) {
    written = 0;
    while (written < bytes.size()) {
        const ssize_t done = ::write(static_cast<int>(file.handle), bytes.data() + written, bytes.size() - written);
        if (done < 0 && errno == EINTR) continue;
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
