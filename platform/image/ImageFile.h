// An image file read and written at byte offsets: no stream buffer and no
// shared file position, so a write reaches the system at once and readers on
// several threads never move each other's position.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform::image {

class ImageFile {
public:
    ImageFile();
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // False when the file cannot be opened (for writing too when `writable`).
    bool open(const std::string& path, bool writable);
    bool isOpen() const { return handle_ != kClosed; }

    // Whole transfers: false when fewer bytes moved than asked.
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> buffer) const;

    // Makes the writes so far reach the medium (fdatasync, FlushFileBuffers).
    bool flush() const;
    // Sets the writes so far on their way to the medium without waiting for
    // them, so that the disk works while the writer goes on and a closing
    // flush finds most of a copy there already. The next flush() still waits
    // for them and says whether they got there.
    void startWriteback() const;

    // Whether the file, as it stands now, lets anybody write it (its write
    // permission bits, or no read-only attribute on Windows); asked of the
    // open file, so no path is looked up.
    bool writePermitted() const;

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed;  // a descriptor, or a Windows HANDLE
    // Where the system has no call that only starts the writing, a thread
    // that flushes meanwhile (Windows); made at the first startWriteback.
    class Writeback;
    mutable std::unique_ptr<Writeback> writeback_;
};

}  // namespace platform::image
