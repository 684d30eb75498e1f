/*
 * Supplies the dynamic-disk tests with reference data, raw image access and hand-made VBLK slots.
 * The listing functions turn fixture files into names and expected partitions, while fileReader
 * hands the decoders bytes from an image. vblkSlot builds on varNumber to encode records that the
 * decoders should read back. partitionSlots finds the file offsets of real partition records,
 * which patchBigEndian can then overwrite.
 */
#include "LdmTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DiskEngineTestSupport.h"

namespace diskengine::testing {

std::vector<std::string> ldmImageNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dataPath("ldm", "")))
        if (entry.path().extension() == ".img") names.push_back(entry.path().stem().string());
    // Directory iteration has no set order, so sorting makes the list repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ldmImagePath(const std::string& name) { return dataPath("ldm", name + ".img"); }

std::vector<LdmToolPartition> ldmToolPartitions(const std::string& name, const std::string& folder) {
    std::vector<LdmToolPartition> out;
    for (const auto& line : fileLines(dataPath(folder, name + ".ldm"))) {
        std::istringstream in(line);
        LdmToolPartition p;
        std::string letter;
        in >> p.start >> p.sectors >> letter >> p.pieces >> p.fileSystem;
        // The label is the rest of the line and may hold spaces, so it is read with getline once
        // the blanks before it are skipped.
        std::getline(in >> std::ws, p.label);
        p.letter = letter == "-" ? 0 : letter[0];
        if (p.fileSystem == "-") p.fileSystem.clear();
        out.push_back(p);
    }
    return out;
}

// The path is captured by value, so the reader may outlive its argument. Each call opens the file
// anew and therefore sees earlier patches. A short read returns false but may leave part of the
// buffer changed.
platform::part::LdmByteReader fileReader(const std::string& path) {
    return [path](std::uint64_t offset, platform::MutableBytes bytes) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return in.gcount() == static_cast<std::streamsize>(bytes.size());
    };
}

// Takes the low byte first and inserts at the front, giving big-endian digits behind a count byte:
// 0x44 becomes 01 44, and 0 becomes a lone 00.
std::vector<std::uint8_t> varNumber(std::uint64_t value) {
    std::vector<std::uint8_t> digits;
    for (; value != 0; value >>= 8) digits.insert(digits.begin(), static_cast<std::uint8_t>(value));
    digits.insert(digits.begin(), static_cast<std::uint8_t>(digits.size()));
    return digits;
}

std::vector<std::uint8_t> vblkSlot(std::uint8_t type, std::uint64_t objectId, const std::string& name,
                                   const std::vector<std::uint8_t>& fields, std::uint32_t dataLength) {
    std::vector<std::uint8_t> slot(platform::part::kVblkSlotBytes, 0);
    const std::string magic = "VBLK";
    std::copy(magic.begin(), magic.end(), slot.begin());
    slot[0x0F] = 1;  // one fragment
    slot[0x13] = type;
    std::vector<std::uint8_t> data = varNumber(objectId);
    data.push_back(static_cast<std::uint8_t>(name.size()));
    data.insert(data.end(), name.begin(), name.end());
    data.insert(data.end(), fields.begin(), fields.end());
    // A nonzero dataLength lets a test state a length that does not match the data.
    const std::uint32_t length = dataLength ? dataLength : static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) slot[0x14 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    // Data beyond the slot's end is dropped, though the length above still counts it.
    for (std::size_t i = 0; i < data.size() && 0x18 + i < slot.size(); ++i) slot[0x18 + i] = data[i];
    return slot;
}

std::vector<PartitionSlot> partitionSlots(const std::string& imagePath) {
    const auto read = fileReader(imagePath);
    std::vector<std::uint8_t> sector(platform::part::kLdmReadBytes);
    std::vector<PartitionSlot> out;
    if (!read(platform::part::kMbrPrivateHeaderOffset, sector)) return out;
    const auto header = platform::part::decodePrivateHeader(sector);
    if (!header) return out;
    for (std::uint64_t j = 0; j < header->databaseSize; ++j) {
        const std::uint64_t base = (header->databaseStart + j) * platform::part::kLdmReadBytes;
        if (!read(base, sector)) break;
        for (std::size_t s = 0; s < platform::part::kVblkSlotsPerRead; ++s) {
            const platform::Bytes slot =
                platform::Bytes(sector).subspan(s * platform::part::kVblkSlotBytes, platform::part::kVblkSlotBytes);
            const auto fragment = platform::part::decodeVblkFragment(slot);
            const auto fields = platform::part::decodePartitionVblk(slot);
            // A fragment of a longer record does not hold all its fields, so just whole
            // single-slot records are listed.
            if (!fragment || fragment->count != 1 || !fields) continue;
            // The start follows 12 bytes of other fields. Its 8 bytes and 8 more put the size's
            // length byte at 28.
            const std::size_t a = platform::part::decodeVblkRecordHead(slot)->fieldsOffset;
            out.push_back({base + s * platform::part::kVblkSlotBytes, a + 12, a + 28, *fields});
        }
    }
    return out;
}

void patchBigEndian(const std::string& path, std::uint64_t offset, std::uint64_t value, std::size_t width) {
    // Opening for both input and output keeps the existing contents; output alone would truncate
    // the image.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    // Writes the highest byte first: 0x1000 with width 2 gives 10 00. The width must not exceed 8,
    // or the shift would reach 64 bits.
    for (std::size_t i = 0; i < width; ++i) file.put(static_cast<char>(value >> (8 * (width - 1 - i))));
}

}  // namespace diskengine::testing
