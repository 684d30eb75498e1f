// A heap buffer that starts on a page boundary. The system moves data
// between its cache and a page-aligned buffer faster than to one that starts
// anywhere, and unbuffered device handles need sector alignment anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

class AlignedBuffer {
public:
    static constexpr std::size_t kAlignment = 4096;

    AlignedBuffer() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit AlignedBuffer(std::size_t size) : bytes_(allocate(size, false)), size_(size) {}
    // An empty buffer when the memory cannot be had.
    static AlignedBuffer tryAllocate(std::size_t size) {
        AlignedBuffer buffer;
        buffer.bytes_.reset(allocate(size, true));
        buffer.size_ = buffer.bytes_ ? size : 0;
        return buffer;
    }

    explicit operator bool() const { return bytes_ != nullptr; }
    std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::span<std::uint8_t> span() const { return {bytes_.get(), size_}; }

private:
    struct Delete {
        void operator()(std::uint8_t* bytes) const { ::operator delete[](bytes, std::align_val_t{kAlignment}); }
    };
    static std::uint8_t* allocate(std::size_t size, bool nothrow) {
        if (nothrow) return new (std::align_val_t{kAlignment}, std::nothrow) std::uint8_t[size];
        return new (std::align_val_t{kAlignment}) std::uint8_t[size];
    }

    std::unique_ptr<std::uint8_t[], Delete> bytes_;
    std::size_t size_ = 0;
};
