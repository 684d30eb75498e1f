// Image files off Windows: pread and pwrite on a descriptor.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/image/ImageFile.h"

namespace platform::image {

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
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::pread(static_cast<int>(handle_), buffer.data() + done, buffer.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool ImageFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> buffer) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t put = ::pwrite(static_cast<int>(handle_), buffer.data() + done, buffer.size() - done,
                                     static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace platform::image
