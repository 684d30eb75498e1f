/*
 * Builds a FAT32 volume in memory and writes it to a file in one go. A builder owns the image
 * bytes and hands out clusters in rising order, linking each run in both FAT copies; entry writers
 * fill the directory runs. WriteFatImage counts the clusters first, since the image never grows,
 * takes the root directory's run before any other, then adds the folders with their files and
 * saves last.
 */
#include "FatImageGenerator.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "format/ByteReader.h"
#include "format/fat/FatDirEntry.h"

namespace {

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kReserved = 32;
constexpr std::uint32_t kRootCluster = 2;
constexpr std::uint32_t kEndOfChain = 0x0FFFFFFF;

class Builder {
public:
    Builder(std::uint32_t clusters) : clusters_(clusters) {
        sectorsPerFat_ = ((clusters + 2) * 4 + kSector - 1) / kSector;
        dataSector_ = kReserved + 2 * sectorsPerFat_;
        // The zero fill matters: a zero FAT entry is a free cluster, and a zero first byte in an
        // entry ends a directory. It must precede the calls below, which write into these bytes.
        image_.assign((std::uint64_t{dataSector_} + clusters) * kSector, 0);
        writeBoot();
        setFat(0, 0x0FFFFFF8);
        setFat(1, kEndOfChain);
    }

    // A chain of `count` clusters from the next free one; returns its first.
    std::uint32_t allocate(std::uint32_t count) {
        const std::uint32_t first = next_;
        // With next_ at 15, allocate(3) links 15 to 16 and 16 to 17, puts the end mark in 17 and
        // leaves next_ at 18.
        for (std::uint32_t i = 0; i < count; ++i) setFat(first + i, i + 1 == count ? kEndOfChain : first + i + 1);
        next_ += count;
        return first;
    }

    // Data clusters are numbered from 2, hence the minus 2. The 64-bit type keeps the byte offset
    // from wrapping at 4 GiB.
    std::uint8_t* cluster(std::uint32_t c) { return image_.data() + (std::uint64_t{dataSector_} + c - 2) * kSector; }

    void save(const std::string& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
    }
    std::uint64_t size() const { return image_.size(); }

private:
    void setFat(std::uint32_t c, std::uint32_t value) {
        for (std::uint32_t copy = 0; copy < 2; ++copy)
            platform::putLeN(image_, (kReserved + copy * sectorsPerFat_) * kSector + c * 4, 4, value);
    }

    void writeBoot() {
        std::uint8_t* b = image_.data();
        std::memcpy(b, "\xEB\x58\x90MSWIN4.1", 11);
        platform::putLeN(image_, 11, 2, kSector);
        b[13] = 1;
        platform::putLeN(image_, 14, 2, kReserved);
        b[16] = 2;
        b[21] = 0xF8;
        platform::putLeN(image_, 32, 4, dataSector_ + clusters_);
        platform::putLeN(image_, 36, 4, sectorsPerFat_);
        platform::putLeN(image_, 44, 4, kRootCluster);
        std::memcpy(b + 82, "FAT32   ", 8);
        platform::putLeN(image_, 510, 2, 0xAA55);
    }

    std::uint32_t clusters_;
    std::uint32_t sectorsPerFat_ = 0;
    std::uint32_t dataSector_ = 0;
    // Starts at the root's cluster, so the first run allocated becomes the root directory that the
    // boot sector points to.
    std::uint32_t next_ = kRootCluster;
    std::vector<std::uint8_t> image_;
};

// Directory entries written one after another across a folder's clusters,
// which the builder allocated in one run.
class EntryWriter {
public:
    EntryWriter(Builder& builder, std::uint32_t first) : builder_(builder), first_(first) {}

    void shortEntry(const char* name11, std::uint8_t attribute, std::uint32_t cluster, std::uint32_t size) {
        std::uint8_t* e = next();
        std::memcpy(e, name11, 11);
        e[11] = attribute;
        const std::uint16_t date = (46 << 9) | (12 << 5) | 13, time = (14 << 11) | (30 << 5);
        std::uint8_t* fields = e + 14;
        for (std::uint16_t word : {time, date, date}) {
            fields[0] = static_cast<std::uint8_t>(word);
            fields[1] = static_cast<std::uint8_t>(word >> 8);
            fields += 2;
        }
        // The cluster number is split: 70,000 (0x11170) puts 70 11 at offset 26 and 01 00 here.
        e[20] = static_cast<std::uint8_t>(cluster >> 16);
        e[21] = static_cast<std::uint8_t>(cluster >> 24);
        e[22] = e[14], e[23] = e[15], e[24] = e[16], e[25] = e[17];
        e[26] = static_cast<std::uint8_t>(cluster);
        e[27] = static_cast<std::uint8_t>(cluster >> 8);
        for (int i = 0; i < 4; ++i) e[28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }

    // A 26-character long name in two pieces, then its short entry.
    void longEntry(const char* longName26, const char* name11, std::uint32_t cluster, std::uint32_t size) {
        std::array<std::uint8_t, 11> shortName{};
        std::memcpy(shortName.data(), name11, 11);
        // Both pieces carry the short name's checksum, by which a reader tells that they belong to
        // the entry after them.
        const std::uint8_t sum = fat::shortNameChecksum(shortName);
        static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        // Pieces are stored last first, so their first bytes are 0x42, then 0x01; piece 2 holds
        // characters 13 to 25.
        for (int piece = 2; piece >= 1; --piece) {
            std::uint8_t* e = next();
            e[0] = static_cast<std::uint8_t>(piece | (piece == 2 ? 0x40 : 0));
            e[11] = 0x0F;
            e[13] = sum;
            for (int i = 0; i < 13; ++i) e[kOffsets[i]] = static_cast<std::uint8_t>(longName26[(piece - 1) * 13 + i]);
        }
        shortEntry(name11, 0x20, cluster, size);
    }

private:
    // Sixteen entries fill a cluster, so entry 16 goes to the start of first_ + 1. This relies on
    // the run being contiguous and long enough.
    std::uint8_t* next() {
        const std::uint32_t perCluster = kSector / 32;
        std::uint8_t* e = builder_.cluster(first_ + count_ / perCluster) + (count_ % perCluster) * 32;
        ++count_;
        return e;
    }

    Builder& builder_;
    std::uint32_t first_;
    std::uint32_t count_ = 0;
};

}  // namespace

GeneratedFat WriteFatImage(const std::string& path, std::uint32_t folders, std::uint32_t filesPerFolder) {
    const std::uint32_t rootClusters = (folders * 32 + kSector - 1) / kSector;
    // Two dot entries plus three per file: 1,000 files take 3,002 entries, 96,064 bytes, 188
    // clusters.
    const std::uint32_t folderClusters = ((2 + filesPerFolder * 3) * 32 + kSector - 1) / kSector;
    // For 200 such folders this is 13 + 200 * (188 + 1,000) + 16 = 237,629 clusters, the last 16
    // being spare.
    Builder builder(rootClusters + folders * (folderClusters + filesPerFolder) + 16);
    EntryWriter root(builder, builder.allocate(rootClusters));
    char name[32], longName[32];
    for (std::uint32_t f = 0; f < folders; ++f) {
        const std::uint32_t first = builder.allocate(folderClusters);
        std::snprintf(name, sizeof name, "D%07u   ", f);
        root.shortEntry(name, 0x10, first, 0);
        EntryWriter folder(builder, first);
        folder.shortEntry(".          ", 0x10, first, 0);
        // A parent that is the root is written as cluster 0 by FAT convention, although the root
        // starts at cluster 2.
        folder.shortEntry("..         ", 0x10, 0, 0);
        for (std::uint32_t i = 0; i < filesPerFolder; ++i) {
            const std::uint32_t cluster = builder.allocate(1);
            std::snprintf(name, sizeof name, "F%07uDAT", i);
            std::snprintf(longName, sizeof longName, "file-%06u-folder-%04u.dat", i, f % 10000);
            // Sizes run from 100 to 499 bytes, so one cluster holds each file; its data stays
            // zero.
            folder.longEntry(longName, name, cluster, 100 + i % 400);
        }
    }
    builder.save(path);
    return {std::uint64_t{folders} * filesPerFolder, folders, builder.size()};
}
