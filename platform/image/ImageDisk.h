// One image file standing in for a physical disk.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "platform/Win32Error.h"
#include "platform/image/ImageFile.h"

namespace platform::image {

class ImageDisk {
public:
    ImageDisk(int number, std::string path, std::uint32_t bytesPerSector);

    // False when the file cannot be opened for reading.
    bool open();

    int number() const { return number_; }
    const std::string& path() const { return path_; }
    std::uint32_t bytesPerSector() const { return bytesPerSector_; }
    std::uint64_t sizeBytes() const { return sizeBytes_; }
    std::uint64_t sectorCount() const { return sizeBytes_ / bytesPerSector_; }

    // An image whose file carries no write permission is write-protected.
    bool writeProtected() const;

    // Whole transfers inside the image; kErrorSuccess or the Windows error.
    // The file is opened for writing only when the first write comes.
    Win32Error read(std::uint64_t offset, std::span<std::uint8_t> buffer);
    Win32Error write(std::uint64_t offset, std::span<const std::uint8_t> buffer);
    // The writes so far onto the medium; nothing to do before the first write.
    Win32Error flush();

private:
    int number_;
    std::string path_;
    std::uint32_t bytesPerSector_;
    std::uint64_t sizeBytes_ = 0;
    // A copy writes the disk in bulk: every this many bytes written since the
    // last flush, they are set on their way to the medium (the system's cache
    // would hold them all for the closing flush, and the disk would idle
    // while the copy fills it).
    static constexpr std::uint64_t kWritebackBytes = 64 << 20;

    ImageFile reader_;
    std::mutex writerMutex_;  // guards the opening of writer_, its writeback and the count below
    ImageFile writer_;
    std::uint64_t unflushedBytes_ = 0;
};

}  // namespace platform::image
