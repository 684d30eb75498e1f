#include "engine/carve/DeepScanCompoundRules.h"

#include "engine/carve/DeepScanTypes.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace engine {

namespace {

constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kTableSectorMark = 0xFFFFFFFD;
constexpr std::uint32_t kEntriesPerTableSector = kSectorBytes / 4;
// One table sector maps 128 sectors of 512 bytes.
constexpr std::uint64_t kBytesPerTableSector = kEntriesPerTableSector * kSectorBytes;
// The header lists this many table sectors; more need the extension chain.
constexpr std::uint32_t kHeaderTableSlots = 109;
constexpr std::uint16_t kSectorShift = 9;  // 512-byte sectors
constexpr std::size_t kDirectoryEntryBytes = 128;
constexpr std::uint8_t kStreamEntry = 2;
constexpr std::uint8_t kRootEntry = 5;
// The tables and the directory lie in runs of sectors here and there.
constexpr std::size_t kStructureWindowBytes = 32 * 1024;

// Sector chains through the allocation table, each sector on one chain only.
class CompoundChains {
public:
    explicit CompoundChains(std::vector<std::uint32_t> table) : table_(std::move(table)), passed_(table_.size()) {}

    // True when the table marks table sector s as one.
    bool TableSector(std::uint32_t s) {
        if (s >= table_.size() || table_[s] != kTableSectorMark || passed_[s]) return false;
        passed_[s] = true;
        Reach(s);
        return true;
    }

    // The chain from `first`, when it ends after exactly `sectors` sectors
    // (0: wherever it ends) without leaving the table or meeting a sector of
    // another chain. Its sectors count as reached only through Reach.
    std::optional<std::vector<std::uint32_t>> Follow(std::uint32_t first, std::uint64_t sectors) {
        std::vector<std::uint32_t> chain;
        for (std::uint32_t s = first; s != kEndOfChain; s = table_[s]) {
            if (s >= table_.size() || passed_[s] || (sectors != 0 && chain.size() == sectors)) return std::nullopt;
            passed_[s] = true;
            chain.push_back(s);
        }
        if (sectors != 0 && chain.size() != sectors) return std::nullopt;
        return chain;
    }

    void Reach(const std::vector<std::uint32_t>& chain) {
        for (std::uint32_t s : chain) Reach(s);
    }

    // From the file's first byte to the end of the last sector reached.
    std::uint64_t ReachedBytes() const { return reached_ == 0 ? 0 : (reached_ + 1) * kSectorBytes; }

private:
    void Reach(std::uint32_t s) { reached_ = std::max<std::uint64_t>(reached_, std::uint64_t{s} + 1); }

    std::vector<std::uint32_t> table_;
    std::vector<bool> passed_;
    std::uint64_t reached_ = 0;  // sectors after the header, up to the last one reached
};

std::uint64_t SectorsFor(std::uint64_t bytes) { return (bytes + kSectorBytes - 1) / kSectorBytes; }

// Gives each directory entry's 128 bytes in turn until `entry` answers false.
template <typename Entry>
bool ForEachEntry(DeepScanReader& r, const std::vector<std::uint32_t>& sectors, Entry entry) {
    for (std::uint32_t s : sectors) {
        auto bytes = r.Get((std::uint64_t{s} + 1) * kSectorBytes, kSectorBytes);
        if (!bytes) return false;
        for (std::size_t at = 0; at < kSectorBytes; at += kDirectoryEntryBytes) {
            if (!entry(bytes->subspan(at, kDirectoryEntryBytes))) return false;
        }
    }
    return true;
}

// The sectors before `end` (counted after the header) that hold no table
// and no directory: the streams' sectors, and those no stream reaches.
std::vector<std::uint32_t> DataSectors(std::uint64_t end, const std::vector<std::uint32_t>& structure) {
    std::vector<bool> skip(end);
    for (std::uint32_t s : structure) {
        if (s < end) skip[s] = true;
    }
    std::vector<std::uint32_t> sectors;
    for (std::uint32_t s = 0; s < end; ++s) {
        if (!skip[s]) sectors.push_back(s);
    }
    return sectors;
}

// Where the first of `sectors` (in the order they lie) that starts another
// file stands; UINT64_MAX when none does.
std::uint64_t FirstOtherFile(DeepScanReader& r, std::uint64_t origin, const std::vector<std::uint32_t>& sectors,
                             const StartsFileTest& startsFile) {
    for (std::uint32_t s : sectors) {
        const std::uint64_t at = (std::uint64_t{s} + 1) * kSectorBytes;
        auto bytes = r.Get(at, kSectorBytes);
        if (!bytes) break;
        if (startsFile(*bytes, origin + at)) return at;
    }
    return UINT64_MAX;
}

// The bytes from the file's first byte that its tables, its directory and
// the streams the directory lists reach, for a file of 512-byte sectors whose
// header lists all its table sectors, up to a sector that starts another file
// among the others there (a stream's, or one that no stream reaches).
std::uint64_t CompoundOwnBytes(DeepScanReader& r, std::uint64_t origin, platform::Bytes header,
                               std::uint32_t tableSectors, const StartsFileTest& startsFile) {
    if (platform::le16(header, 30) != kSectorShift) return 0;
    std::vector<std::uint32_t> table;
    table.reserve(std::size_t{tableSectors} * kEntriesPerTableSector);
    for (std::uint32_t i = 0; i < tableSectors; ++i) {
        auto sector = r.Get((std::uint64_t{*platform::le32(header, 76 + 4 * i)} + 1) * kSectorBytes, kSectorBytes);
        if (!sector) return 0;
        for (std::size_t at = 0; at < kSectorBytes; at += 4) table.push_back(*platform::le32(*sector, at));
    }
    CompoundChains chains(std::move(table));
    for (std::uint32_t i = 0; i < tableSectors; ++i) {
        if (!chains.TableSector(*platform::le32(header, 76 + 4 * i))) return 0;
    }
    const auto directory = chains.Follow(*platform::le32(header, 48), 0);
    if (!directory) return chains.ReachedBytes();
    const std::uint64_t smallStreamBytes = *platform::le32(header, 56);
    std::vector<std::vector<std::uint32_t>> streams;
    bool root = false;
    const bool read = ForEachEntry(r, *directory, [&](platform::Bytes entry) {
        const std::uint8_t kind = *platform::u8(entry, 66);
        // The directory opens with the root entry, whose stream holds the
        // small streams.
        if (!root && kind != kRootEntry) return false;
        const std::uint64_t bytes = *platform::le32(entry, 120);
        if ((kind == kStreamEntry && bytes >= smallStreamBytes) || (kind == kRootEntry && !root)) {
            if (bytes > 0) {
                auto chain = chains.Follow(*platform::le32(entry, 116), SectorsFor(bytes));
                if (chain) streams.push_back(std::move(*chain));
            }
        }
        root = true;
        return true;
    });
    if (!read || !root) return chains.ReachedBytes();
    chains.Reach(*directory);
    for (const auto& stream : streams) chains.Reach(stream);
    std::vector<std::uint32_t> structure = *directory;
    for (std::uint32_t i = 0; i < tableSectors; ++i) structure.push_back(*platform::le32(header, 76 + 4 * i));
    const std::uint64_t smallTableSectors = *platform::le32(header, 64);
    if (smallTableSectors > 0) {
        if (auto chain = chains.Follow(*platform::le32(header, 60), smallTableSectors)) {
            chains.Reach(*chain);
            structure.insert(structure.end(), chain->begin(), chain->end());
        }
    }
    const std::uint64_t reached = chains.ReachedBytes();
    // The header is the first of the sectors reached.
    const auto data = DataSectors(reached == 0 ? 0 : reached / kSectorBytes - 1, structure);
    return std::min(reached, FirstOtherFile(r, origin, data, startsFile));
}

}  // namespace

std::uint32_t CountCompoundFatEntries(DeepScanByteSource& device, std::uint64_t offset) {
    std::array<std::uint8_t, kSectorBytes> table{};
    const platform::Bytes read(table.data(), device.ReadAt(offset, table));
    std::uint32_t used = 0;
    for (std::uint32_t i = 0; i < kEntriesPerTableSector; ++i) {
        auto entry = platform::le32(read, 4 * i);
        if (!entry) break;
        if (*entry != kFreeSector) used = i + 1;
    }
    return used;
}

WalkedLength MeasureCompoundFile(DeepScanByteSource& device, std::uint64_t offset, const StartsFileTest& startsFile) {
    std::array<std::uint8_t, kSectorBytes> header{};
    const platform::Bytes h(header.data(), device.ReadAt(offset, header));
    const std::uint64_t tableSectors = platform::le32(h, 44).value_or(0);
    if (tableSectors == 0) return {static_cast<std::uint32_t>(kBytesPerTableSector)};
    if (tableSectors >= kHeaderTableSlots) return {ClampCarvedSize(tableSectors * kBytesPerTableSector)};
    auto last = platform::le32(h, 76 + 4 * (tableSectors - 1));
    if (!last) return {};
    const std::uint64_t lastAt = (std::uint64_t{*last} + 1) * kSectorBytes;
    if (offset > std::numeric_limits<std::uint64_t>::max() - lastAt) return {};
    const std::uint64_t used = CountCompoundFatEntries(device, offset + lastAt);
    const std::uint32_t bytes =
        ClampCarvedSize((tableSectors - 1) * kBytesPerTableSector + used * kSectorBytes + kSectorBytes);
    DeepScanReader r(device, offset, kStructureWindowBytes, kSectorBytes);
    const std::uint64_t own = CompoundOwnBytes(r, offset, h, static_cast<std::uint32_t>(tableSectors), startsFile);
    return {bytes, static_cast<std::uint32_t>(std::min<std::uint64_t>(own, bytes))};
}

std::uint32_t GetCompoundFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    return MeasureCompoundFile(device, offset, [](platform::Bytes, std::uint64_t) { return false; }).bytes;
}

}  // namespace engine
