// The name an NTFS node carries. A Fast Scan keeps one per listed file, and
// nearly every name is short: those lie in the node itself, so that making
// the nodes asks the heap for nothing and freeing them touches no memory
// beside them. A longer name (up to the 255 characters of a $FILE_NAME, more
// bytes in a multibyte code page) goes on the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

class NodeName {
public:
    // The characters held without the heap; the node's 48 bytes of name are
    // these, their end mark, the length and the heap pointer.
    static constexpr std::size_t kInlineChars = 37;
    static constexpr std::size_t kMaxChars = 0xFFFF;

    NodeName() noexcept { local_[0] = '\0'; }
    NodeName(std::string_view text) { assign(text); }
    NodeName(const char* text) : NodeName(std::string_view(text)) {}
    NodeName(const std::string& text) : NodeName(std::string_view(text)) {}
    NodeName(const NodeName& other) : NodeName(other.view()) {}
    NodeName(NodeName&& other) noexcept { take(other); }
    NodeName& operator=(const NodeName& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    NodeName& operator=(NodeName&& other) noexcept {
        if (this != &other) take(other);
        return *this;
    }
    NodeName& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    NodeName& operator=(const std::string& text) { return *this = std::string_view(text); }
    NodeName& operator=(const char* text) { return *this = std::string_view(text); }

    // Room for `size` characters (at most kMaxChars), their end mark set, for
    // the caller to fill.
    char* overwrite(std::size_t size) {
        if (size > kMaxChars) size = kMaxChars;
        char* out = local_;
        if (size > kInlineChars) {
            heap_ = std::make_unique_for_overwrite<char[]>(size + 1);
            out = heap_.get();
        } else {
            heap_.reset();
        }
        size_ = static_cast<std::uint16_t>(size);
        out[size] = '\0';
        return out;
    }
    void assign(std::string_view text) {
        // `text` may lie in this name: its bytes are copied before the old ones go.
        if (text.size() > kMaxChars) text = text.substr(0, kMaxChars);
        if (text.size() > kInlineChars) {
            auto copy = std::make_unique_for_overwrite<char[]>(text.size() + 1);
            std::memcpy(copy.get(), text.data(), text.size());
            copy[text.size()] = '\0';
            heap_ = std::move(copy);
        } else {
            std::memmove(local_, text.data(), text.size());
            local_[text.size()] = '\0';
            heap_.reset();
        }
        size_ = static_cast<std::uint16_t>(text.size());
    }

    const char* c_str() const noexcept { return heap_ ? heap_.get() : local_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::string_view view() const noexcept { return {c_str(), size_}; }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    operator std::string() const { return str(); }
    bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
    void clear() noexcept {
        heap_.reset();
        size_ = 0;
        local_[0] = '\0';
    }

    friend bool operator==(const NodeName& a, const NodeName& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const NodeName& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const NodeName& a, const char* b) noexcept { return a.view() == b; }
    friend bool operator==(const NodeName& a, const std::string& b) noexcept { return a.view() == b; }

private:
    void take(NodeName& other) noexcept {
        heap_ = std::move(other.heap_);
        size_ = other.size_;
        if (!heap_) std::memcpy(local_, other.local_, size_ + 1u);
        other.size_ = 0;
        other.local_[0] = '\0';
    }

    std::unique_ptr<char[]> heap_;  // a long name's characters and end mark
    std::uint16_t size_ = 0;
    char local_[kInlineChars + 1];
};
