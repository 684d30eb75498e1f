#include "engine/carve/DeepScanInflate.h"

#include "engine/carve/DeepScanSource.h"

#include <algorithm>
#include <array>
#include <span>
#include <type_traits>

namespace engine {

using platform::Bytes;

namespace {

constexpr unsigned kMaxCodeBits = 15;
constexpr std::uint16_t kEndOfBlock = 256;
constexpr std::size_t kFixedLiteralSymbols = 288;
constexpr std::size_t kFixedDistanceSymbols = 32;
constexpr std::size_t kDistanceSymbols = 30;
constexpr std::size_t kMaxLiteralSymbols = 286;

// Lengths 3 to 258 and distances 1 to 32,768: a base and extra bits per symbol.
constexpr std::uint16_t kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                           33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of the code-length code.
constexpr std::uint8_t kCodeLengthOrder[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The bits of a deflate stream, each byte's least significant first.
class BitStream {
public:
    explicit BitStream(Bytes bytes) : bytes_(bytes) {}

    std::optional<std::uint32_t> Take(unsigned count) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (bit_ >= bytes_.size() * 8) return std::nullopt;
            value |= static_cast<std::uint32_t>((bytes_[bit_ / 8] >> (bit_ % 8)) & 1u) << i;
            ++bit_;
        }
        return value;
    }
    void AlignToByte() { bit_ = (bit_ + 7) / 8 * 8; }

    // The next `count` bits (at most 16) without taking them, when there are
    // so many.
    bool Has(unsigned count) const { return bit_ + count <= bytes_.size() * 8; }
    std::uint32_t Peek(unsigned count) const {
        std::uint32_t value = 0;
        for (std::size_t i = 0, at = bit_ / 8; i < 3 && at + i < bytes_.size(); ++i)
            value |= static_cast<std::uint32_t>(bytes_[at + i]) << (8 * i);
        return (value >> (bit_ % 8)) & ((1u << count) - 1);
    }
    void Drop(unsigned count) { bit_ += count; }

private:
    Bytes bytes_;
    std::size_t bit_ = 0;
};

// The same bits read on from a device, a window at a time, up to a limit.
class DeviceBits {
public:
    DeviceBits(DeepScanReader& reader, std::uint64_t pos, std::uint64_t limit)
        : reader_(reader), first_(pos), next_(pos), limit_(limit) {}

    std::optional<std::uint32_t> Take(unsigned count) {
        while (held_ < count) {
            if (!Load()) return std::nullopt;
        }
        const auto value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << count) - 1));
        bits_ >>= count;
        held_ -= count;
        return value;
    }
    void AlignToByte() { Take(held_ % 8); }
    bool Has(unsigned count) {
        while (held_ < count) {
            if (!Load()) return false;
        }
        return true;
    }
    std::uint32_t Peek(unsigned count) const {
        return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << count) - 1));
    }
    void Drop(unsigned count) {
        bits_ >>= count;
        held_ -= count;
    }
    // The position after the last byte a bit was taken from: the whole bytes
    // still held were loaded ahead.
    std::uint64_t End() const { return next_ - held_ / 8; }

    // Passes over `count` bytes from a byte boundary without taking them
    // bit by bit (a stored block's, which need no decoding); false when the
    // limit or the device's end comes first.
    bool SkipBytes(std::uint64_t count) {
        for (; count > 0 && held_ >= 8; --count) Drop(8);
        if (count == 0) return true;
        if (next_ - first_ > limit_ || count > limit_ - (next_ - first_)) return false;
        if (at_ + count <= window_.size()) {
            at_ += static_cast<std::size_t>(count);
            next_ += count;
            return true;
        }
        // Reading the last byte moves the reader's window: the next load
        // reads on from there.
        window_ = {};
        at_ = 0;
        if (reader_.From(next_ + count - 1).empty()) return false;
        next_ += count;
        return true;
    }

private:
    bool Load() {
        if (next_ - first_ >= limit_) return false;
        if (at_ == window_.size()) {
            window_ = reader_.From(next_);
            at_ = 0;
            if (window_.empty()) return false;
        }
        bits_ |= std::uint64_t{window_[at_++]} << held_;
        held_ += 8;
        ++next_;
        return true;
    }

    DeepScanReader& reader_;
    std::uint64_t first_, next_, limit_;
    Bytes window_;
    std::size_t at_ = 0;
    std::uint64_t bits_ = 0;
    unsigned held_ = 0;
};

// A canonical Huffman code: how many codes each length has, and the symbols
// in the order of their codes (shorter codes first, then by symbol).
class HuffmanCode {
public:
    // The code-length code must be complete; a literal or distance code may
    // also be empty or a single one-bit code, as decoders accept.
    enum class Kind { kCodeLengths, kAlphabet };

    static std::optional<HuffmanCode> Make(std::span<const std::uint8_t> lengths, Kind kind) {
        HuffmanCode code;
        for (std::uint8_t length : lengths) ++code.counts_[length];
        code.counts_[0] = 0;
        std::int32_t left = 1;
        unsigned longest = 0;
        for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
            left = 2 * left - code.counts_[bits];
            if (left < 0) return std::nullopt;  // over-subscribed
            if (code.counts_[bits] > 0) longest = bits;
        }
        if (left > 0 && (kind == Kind::kCodeLengths || longest > 1)) return std::nullopt;
        std::array<std::uint16_t, kMaxCodeBits + 2> next{};
        for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) next[bits + 1] = next[bits] + code.counts_[bits];
        code.symbols_.resize(next[kMaxCodeBits + 1]);
        for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            if (lengths[symbol] > 0) code.symbols_[next[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
        }
        code.FillShortCodes();
        return code;
    }

    // Codes of one length are consecutive numbers, read most significant bit
    // first; each length's first code follows the last of the length before.
    // A code of up to kShortBits bits is looked up at once.
    template <class Bits>
    std::optional<std::uint16_t> Next(Bits& bits) const {
        if (bits.Has(kShortBits)) {
            const std::uint16_t entry = short_[bits.Peek(kShortBits)];
            if (entry != 0) {
                bits.Drop(entry >> kLengthShift);
                return static_cast<std::uint16_t>(entry & kSymbolMask);
            }
        }
        std::uint32_t code = 0, first = 0, index = 0;
        for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
            auto bit = bits.Take(1);
            if (!bit) return std::nullopt;
            code |= *bit;
            const std::uint32_t count = counts_[length];
            if (code - first < count) return symbols_[index + (code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return std::nullopt;
    }

private:
    static constexpr unsigned kShortBits = 9;
    static constexpr unsigned kLengthShift = 12;
    static constexpr std::uint16_t kSymbolMask = (1u << kLengthShift) - 1;

    // Every code of up to kShortBits bits, under each value of the next
    // kShortBits bits of the stream (in the order they arrive) that begins
    // with it: its symbol and its length above kLengthShift; 0 elsewhere.
    void FillShortCodes() {
        std::uint32_t first = 0, index = 0;
        for (unsigned length = 1; length <= kShortBits; ++length) {
            for (std::uint32_t n = 0; n < counts_[length]; ++n) {
                std::uint32_t reversed = 0;
                for (unsigned bit = 0; bit < length; ++bit) reversed |= ((first + n) >> bit & 1u) << (length - 1 - bit);
                const auto entry = static_cast<std::uint16_t>(symbols_[index + n] | length << kLengthShift);
                for (std::uint32_t rest = 0; rest < (1u << (kShortBits - length)); ++rest)
                    short_[reversed | rest << length] = entry;
            }
            index += counts_[length];
            first = (first + counts_[length]) << 1;
        }
    }

    std::array<std::uint16_t, kMaxCodeBits + 1> counts_{};
    std::vector<std::uint16_t> symbols_;
    std::array<std::uint16_t, 1u << kShortBits> short_{};
};

// What a stream decompresses to, kept up to `wanted` bytes.
class PrefixOutput {
public:
    explicit PrefixOutput(std::size_t wanted) : wanted_(wanted) {}
    bool Full() const { return out_.size() >= wanted_; }
    void Literal(std::uint8_t byte) { out_.push_back(byte); }
    bool Copy(std::size_t back, std::size_t length) {
        if (back > out_.size()) return false;
        for (std::size_t i = 0; i < length && !Full(); ++i) out_.push_back(out_[out_.size() - back]);
        return true;
    }
    std::vector<std::uint8_t> Take() {
        out_.resize(std::min(out_.size(), wanted_));
        return std::move(out_);
    }

private:
    std::size_t wanted_;
    std::vector<std::uint8_t> out_;
};

// Only how much a stream decompresses to: enough to check its back-references.
class CountedOutput {
public:
    bool Full() const { return false; }
    void Literal(std::uint8_t) { ++bytes_; }
    void Passed(std::uint64_t bytes) { bytes_ += bytes; }
    bool Copy(std::size_t back, std::size_t length) {
        if (back > bytes_) return false;
        bytes_ += length;
        return true;
    }

private:
    std::uint64_t bytes_ = 0;
};

template <class Bits, class Output>
class Inflater {
public:
    Inflater(Bits& bits, Output& out) : bits_(bits), out_(out) {}

    // True when the stream's last block ends, or the output is full first.
    bool Run() {
        while (!out_.Full()) {
            auto last = bits_.Take(1);
            auto type = bits_.Take(2);
            if (!last || !type) return false;
            const bool read = *type == 0 ? Stored() : *type == 1 ? Fixed() : *type == 2 ? Dynamic() : false;
            if (!read) return false;
            if (*last) break;
        }
        return true;
    }

private:
    bool Stored() {
        bits_.AlignToByte();
        auto length = bits_.Take(16);
        auto complement = bits_.Take(16);
        if (!length || !complement || (*length ^ 0xFFFFu) != *complement) return false;
        if constexpr (std::is_same_v<Output, CountedOutput>) {
            // Only its length counts.
            if (!bits_.SkipBytes(*length)) return false;
            out_.Passed(*length);
            return true;
        }
        for (std::uint32_t i = 0; i < *length && !out_.Full(); ++i) {
            auto byte = bits_.Take(8);
            if (!byte) return false;
            out_.Literal(static_cast<std::uint8_t>(*byte));
        }
        return true;
    }

    bool Fixed() {
        std::array<std::uint8_t, kFixedLiteralSymbols> literal{};
        std::fill(literal.begin(), literal.begin() + 144, 8);
        std::fill(literal.begin() + 144, literal.begin() + 256, 9);
        std::fill(literal.begin() + 256, literal.begin() + 280, 7);
        std::fill(literal.begin() + 280, literal.end(), 8);
        std::array<std::uint8_t, kFixedDistanceSymbols> distance{};
        distance.fill(5);
        return Symbols(*HuffmanCode::Make(literal, HuffmanCode::Kind::kAlphabet),
                       *HuffmanCode::Make(distance, HuffmanCode::Kind::kAlphabet));
    }

    bool Dynamic() {
        auto literals = bits_.Take(5);
        auto distances = bits_.Take(5);
        auto codeLengths = bits_.Take(4);
        if (!literals || !distances || !codeLengths) return false;
        const std::size_t literalCount = *literals + 257, distanceCount = *distances + 1;
        if (literalCount > kMaxLiteralSymbols || distanceCount > kDistanceSymbols) return false;
        std::array<std::uint8_t, std::size(kCodeLengthOrder)> order{};
        for (std::uint32_t i = 0; i < *codeLengths + 4; ++i) {
            auto length = bits_.Take(3);
            if (!length) return false;
            order[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(*length);
        }
        auto lengthCode = HuffmanCode::Make(order, HuffmanCode::Kind::kCodeLengths);
        if (!lengthCode) return false;
        std::vector<std::uint8_t> lengths;
        if (!ReadLengths(*lengthCode, literalCount + distanceCount, lengths)) return false;
        if (lengths[kEndOfBlock] == 0) return false;  // a block must be able to end
        const std::span<const std::uint8_t> all(lengths);
        auto literal = HuffmanCode::Make(all.first(literalCount), HuffmanCode::Kind::kAlphabet);
        auto distance = HuffmanCode::Make(all.subspan(literalCount), HuffmanCode::Kind::kAlphabet);
        return literal && distance && Symbols(*literal, *distance);
    }

    // The code lengths of a dynamic block, with their repeat codes.
    bool ReadLengths(const HuffmanCode& code, std::size_t count, std::vector<std::uint8_t>& lengths) {
        while (lengths.size() < count) {
            auto symbol = code.Next(bits_);
            if (!symbol) return false;
            if (*symbol < 16) {
                lengths.push_back(static_cast<std::uint8_t>(*symbol));
                continue;
            }
            if (*symbol == 16 && lengths.empty()) return false;  // nothing to repeat
            const std::uint8_t value = *symbol == 16 ? lengths.back() : 0;
            const unsigned extraBits = *symbol == 16 ? 2 : *symbol == 17 ? 3 : 7;
            auto extra = bits_.Take(extraBits);
            if (!extra) return false;
            const std::size_t repeat = (*symbol == 18 ? 11 : 3) + *extra;
            if (repeat > count - lengths.size()) return false;
            lengths.insert(lengths.end(), repeat, value);
        }
        return true;
    }

    // Literals and back-references up to the block's end or the bytes wanted.
    bool Symbols(const HuffmanCode& literal, const HuffmanCode& distance) {
        while (!out_.Full()) {
            auto symbol = literal.Next(bits_);
            if (!symbol) return false;
            if (*symbol < kEndOfBlock) {
                out_.Literal(static_cast<std::uint8_t>(*symbol));
                continue;
            }
            if (*symbol == kEndOfBlock) return true;
            const std::size_t lengthIndex = *symbol - 257u;
            if (lengthIndex >= std::size(kLengthBase)) return false;
            auto lengthExtra = bits_.Take(kLengthExtra[lengthIndex]);
            auto distanceSymbol = distance.Next(bits_);
            if (!lengthExtra || !distanceSymbol || *distanceSymbol >= kDistanceSymbols) return false;
            auto distanceExtra = bits_.Take(kDistanceExtra[*distanceSymbol]);
            if (!distanceExtra) return false;
            const std::size_t back = kDistanceBase[*distanceSymbol] + *distanceExtra;
            if (!out_.Copy(back, kLengthBase[lengthIndex] + *lengthExtra)) return false;
        }
        return true;
    }

    Bits& bits_;
    Output& out_;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> InflatePrefix(Bytes stream, std::size_t wanted) {
    auto method = platform::u8(stream, 0);
    auto flags = platform::u8(stream, 1);
    if (!method || !flags) return std::nullopt;
    const bool deflate = (*method & 0x0F) == 8 && (*method >> 4) <= 7;
    const bool checked = ((*method << 8) | *flags) % 31 == 0;
    const bool presetDictionary = (*flags & 0x20) != 0;
    if (!deflate || !checked || presetDictionary) return std::nullopt;
    BitStream bits(stream.subspan(2));
    PrefixOutput out(wanted);
    if (!Inflater(bits, out).Run()) return std::nullopt;
    return out.Take();
}

std::optional<std::uint64_t> DeflateStreamEnd(DeepScanReader& reader, std::uint64_t pos, std::uint64_t limit) {
    DeviceBits bits(reader, pos, limit);
    CountedOutput out;
    if (!Inflater(bits, out).Run()) return std::nullopt;
    return bits.End();
}

}  // namespace engine
