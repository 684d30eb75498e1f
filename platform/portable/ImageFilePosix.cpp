// Image files off Windows: pread and pwrite on a descriptor.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/image/ImageFile.h"

namespace platform::image {
namespace {

// Repeats `transfer` (a pread or pwrite from `done` bytes on) until `size`
// bytes have moved; false when one moves nothing or fails.
template <typename Transfer>
bool whole(std::size_t size, Transfer transfer) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t moved = transfer(done);
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) return false;
        done += static_cast<std::size_t>(moved);
    }
    return true;
}

}  // namespace

// Nothing of it off Windows: the system starts the writing itself.
class ImageFile::Writeback {};

ImageFile::ImageFile() = default;

ImageFile::~ImageFile() {
    if (isOpen()) ::close(static_cast<int>(handle_));
}

bool ImageFile::open(const std::string& path, bool writable) {
    const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    handle_ = fd;
    return true;
}

bool ImageFile::readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    const int fd = static_cast<int>(handle_);
    return whole(buffer.size(), [&](std::size_t done) {
        return ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    });
}

bool ImageFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> buffer) const {
    const int fd = static_cast<int>(handle_);
    return whole(buffer.size(), [&](std::size_t done) {
        return ::pwrite(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    });
}

bool ImageFile::flush() const {
    int result;
    do result = ::fdatasync(static_cast<int>(handle_));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

void ImageFile::startWriteback() const {
#ifdef __linux__
    // Only starts the writing: the errors it meets are left for the next
    // fdatasync to report.
    ::sync_file_range(static_cast<int>(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool ImageFile::writePermitted() const {
    struct stat info {};
    if (::fstat(static_cast<int>(handle_), &info) != 0) return false;
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace platform::image
