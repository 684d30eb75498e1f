#include "engine/carve/DeepScanInflate.h"

#include <algorithm>
#include <array>
#include <span>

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

private:
    Bytes bytes_;
    std::size_t bit_ = 0;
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
        return code;
    }

    // Codes of one length are consecutive numbers, read most significant bit
    // first; each length's first code follows the last of the length before.
    std::optional<std::uint16_t> Next(BitStream& bits) const {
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
    std::array<std::uint16_t, kMaxCodeBits + 1> counts_{};
    std::vector<std::uint16_t> symbols_;
};

class Inflater {
public:
    Inflater(Bytes deflate, std::size_t wanted) : bits_(deflate), wanted_(wanted) {}

    std::optional<std::vector<std::uint8_t>> Run() {
        while (!Full()) {
            auto last = bits_.Take(1);
            auto type = bits_.Take(2);
            if (!last || !type) return std::nullopt;
            const bool read = *type == 0 ? Stored() : *type == 1 ? Fixed() : *type == 2 ? Dynamic() : false;
            if (!read) return std::nullopt;
            if (*last) break;
        }
        out_.resize(std::min(out_.size(), wanted_));
        return std::move(out_);
    }

private:
    bool Full() const { return out_.size() >= wanted_; }

    bool Stored() {
        bits_.AlignToByte();
        auto length = bits_.Take(16);
        auto complement = bits_.Take(16);
        if (!length || !complement || (*length ^ 0xFFFFu) != *complement) return false;
        for (std::uint32_t i = 0; i < *length && !Full(); ++i) {
            auto byte = bits_.Take(8);
            if (!byte) return false;
            out_.push_back(static_cast<std::uint8_t>(*byte));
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
        while (!Full()) {
            auto symbol = literal.Next(bits_);
            if (!symbol) return false;
            if (*symbol < kEndOfBlock) {
                out_.push_back(static_cast<std::uint8_t>(*symbol));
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
            if (back > out_.size()) return false;
            const std::size_t length = kLengthBase[lengthIndex] + *lengthExtra;
            for (std::size_t i = 0; i < length && !Full(); ++i) out_.push_back(out_[out_.size() - back]);
        }
        return true;
    }

    BitStream bits_;
    std::size_t wanted_;
    std::vector<std::uint8_t> out_;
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
    return Inflater(stream.subspan(2), wanted).Run();
}

}  // namespace engine
