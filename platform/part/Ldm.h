// The Logical Disk Manager database of dynamic disks: the private header
// (PRIVHEAD), the table of contents (TOCBLOCK), the database header (VMDB) and
// the VBLK records, decoded from byte spans.
//
// Numbers are big-endian. A VBLK record may be spread over several 128-byte
// slots (fragments of one group); VblkAssembler joins them, and every field of
// a record is read within the joined record's bytes only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/ByteReader.h"
#include "platform/part/DiskLayout.h"

namespace platform::part {

// Every read of the private header and of the database takes this many bytes.
inline constexpr std::size_t kLdmReadBytes = 512;
// Byte offset of the private header on a dynamic MBR disk, whatever the
// sector size.
inline constexpr std::uint64_t kMbrPrivateHeaderOffset = 3072;
inline constexpr std::size_t kVblkSlotBytes = 128;
inline constexpr std::size_t kVblkSlotsPerRead = kLdmReadBytes / kVblkSlotBytes;
// The fragment header at the start of every slot; a later fragment's data
// follows it.
inline constexpr std::size_t kVblkFragmentHeaderBytes = 16;
// A group of more fragments than this is not a record.
inline constexpr std::uint16_t kMaxVblkFragments = 64;

struct PrivateHeader {
    std::uint64_t number20 = 0;
    std::uint64_t number28 = 0;
    std::string diskGuid;  // up to 64 bytes, up to its NUL
    std::string hostGuid;
    std::string groupGuid;
    std::string groupName;               // up to 32 bytes
    std::uint64_t logicalDiskStart = 0;  // sectors; partition starts count from it
    std::uint64_t logicalDiskSize = 0;
    std::uint64_t databaseStart = 0;
    std::uint64_t databaseSize = 0;
};

// nullopt when the span is shorter than a read or lacks "PRIVHEAD".
std::optional<PrivateHeader> decodePrivateHeader(Bytes sector);

struct TocBitmap {
    std::string name;         // "config", "log"
    std::uint64_t start = 0;  // sectors from the database start
    std::uint64_t size = 0;
};
struct TocBlock {
    TocBitmap config;
    TocBitmap log;
};
std::optional<TocBlock> decodeTocBlock(Bytes sector);

struct VmdbHeader {
    std::uint32_t lastSequence = 0;
    std::uint32_t vblkSize = 0;
    std::uint32_t firstVblkOffset = 0;
    std::uint16_t updateStatus = 0;
    std::uint16_t versionMajor = 0;
    std::uint16_t versionMinor = 0;
    std::string groupName;
};
std::optional<VmdbHeader> decodeVmdb(Bytes sector);

enum VblkType : std::uint8_t {
    kVblkComponent = 0x32,
    kVblkPartition = 0x33,
    kVblkDiskV3 = 0x34,
    kVblkDiskV4 = 0x44,
    kVblkVolume = 0x51,
};

struct VblkFragment {
    std::uint32_t sequence = 0;
    std::uint32_t group = 0;
    std::uint16_t index = 0;
    std::uint16_t count = 0;
};
// nullopt unless the slot holds a whole fragment header with "VBLK".
std::optional<VblkFragment> decodeVblkFragment(Bytes slot);

// Joins the fragments of multi-slot records. Slots go in in database order;
// a record comes out once all its fragments have been seen: as the first
// fragment's slot followed by the data of the later ones, in fragment order.
// A slot that is no VBLK or a fragment of an impossible group is dropped.
class VblkAssembler {
public:
    using Sink = std::function<void(Bytes record)>;
    void add(Bytes slot, const Sink& sink);

private:
    struct Pending {
        std::uint16_t count = 0;
        std::uint16_t seen = 0;
        std::vector<std::vector<std::uint8_t>> parts;
    };
    std::map<std::uint32_t, Pending> pending_;
};

// The fields every record starts with.
struct VblkRecordHead {
    std::uint8_t type = 0;
    std::uint32_t dataLength = 0;
    std::uint64_t objectId = 0;
    std::size_t fieldsOffset = 0;  // behind the name
};
std::optional<VblkRecordHead> decodeVblkRecordHead(Bytes record);

struct ComponentVblk {
    std::uint64_t objectId = 0;
    std::uint64_t volumeId = 0;
};
std::optional<ComponentVblk> decodeComponentVblk(Bytes record);

struct PartitionVblk {
    std::uint64_t objectId = 0;
    std::uint64_t start = 0;  // sectors from the logical disk start
    std::uint64_t size = 0;
    std::uint64_t componentId = 0;
    std::uint64_t diskId = 0;
};
std::optional<PartitionVblk> decodePartitionVblk(Bytes record);

struct DiskVblk {
    std::uint64_t objectId = 0;
    std::string guidText;  // version 4: 36 lower-case characters
};
std::optional<DiskVblk> decodeDiskVblk(Bytes record);

struct VolumeVblk {
    std::uint64_t objectId = 0;
    char driveLetter = 0;  // as stored, 0 when none
};
std::optional<VolumeVblk> decodeVolumeVblk(Bytes record);

// True when the first `count` characters agree in upper case; a text shorter
// than `count` reads as NUL-padded.
bool equalNoCase(std::string_view a, std::string_view b, std::size_t count);
// The private header's disk GUID is matched on this many characters.
inline constexpr std::size_t kDiskGuidCompareChars = 32;

// Reads database sector `index` (kLdmReadBytes bytes); false when it cannot.
using LdmSectorReader = std::function<bool(std::uint64_t index, MutableBytes sector)>;
// Answers true to end the walk.
using VblkVisitor = std::function<bool(Bytes record)>;
enum class WalkEnd { kCompleted, kStopped, kReadFailed };
// Hands every VBLK record of `databaseSectors` sectors to `visit`, in order.
WalkEnd walkVblkRecords(std::uint64_t databaseSectors, const LdmSectorReader& read, const VblkVisitor& visit);

// What a dynamic disk's own database says of its partitions: for the image
// backend, which gives a letter to each simple volume as Windows does.
struct LdmPartition {
    std::uint64_t start = 0;  // absolute sector
    std::uint64_t sectors = 0;
    std::uint64_t volumeId = 0;
    std::uint32_t volumePieces = 0;  // partitions of its volume in the group; 1: simple
    char driveLetter = 0;            // the volume's stored letter, 0 when none
};
struct LdmDisk {
    PrivateHeader header;
    std::uint64_t diskId = 0;
    std::vector<LdmPartition> partitions;  // this disk's, in database order
};
// Reads `length` bytes at a byte offset of the disk; false when it cannot.
using LdmByteReader = std::function<bool(std::uint64_t offset, MutableBytes bytes)>;
// Decodes the private header at byte `headerOffset` and the database it
// places; nullopt when the header or this disk's own record is missing, the
// database leaves the disk, or a read fails.
std::optional<LdmDisk> readLdmDisk(const LdmByteReader& read, std::uint64_t headerOffset, std::uint32_t bytesPerSector,
                                   std::uint64_t diskSectors);

// Where a dynamic disk keeps its private header: byte kMbrPrivateHeaderOffset
// on an MBR disk whose first entry has type 0x42, the last sector of the (last)
// LDM metadata partition on a GPT disk that also has an LDM data partition;
// nullopt for any other disk.
std::optional<std::uint64_t> ldmHeaderOffset(const DiskLayout& layout, std::uint32_t bytesPerSector);
// readLdmDisk over a disk of whole sectors with its decoded layout; nullopt
// for a basic disk too.
std::optional<LdmDisk> readLdmDisk(const SectorDisk& disk, const DiskLayout& layout);

}  // namespace platform::part
