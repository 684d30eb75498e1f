// The values of the resident attributes that readers take apart: times and file
// attributes, file names, attribute lists, the volume's name and version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "format/ByteReader.h"
#include "format/ntfs/NtfsFault.h"

namespace ntfs {

// File attribute bits ($STANDARD_INFORMATION and $FILE_NAME).
namespace fileattr {
inline constexpr std::uint32_t kReadOnly = 0x0001;
inline constexpr std::uint32_t kHidden = 0x0002;
inline constexpr std::uint32_t kSystem = 0x0004;
inline constexpr std::uint32_t kArchive = 0x0020;
inline constexpr std::uint32_t kSparseFile = 0x0200;
inline constexpr std::uint32_t kReparsePoint = 0x0400;
inline constexpr std::uint32_t kCompressed = 0x0800;
inline constexpr std::uint32_t kEncrypted = 0x4000;
inline constexpr std::uint32_t kDirectory = 0x10000000;  // $FILE_NAME only
}  // namespace fileattr

// Times are FILETIME values (100 ns since 1601-01-01 UTC), as stored.
struct StandardInformation {
    std::uint64_t created = 0;
    std::uint64_t modified = 0;
    std::uint64_t mftChanged = 0;
    std::uint64_t accessed = 0;
    std::uint32_t fileAttributes = 0;
};

std::optional<StandardInformation> decodeStandardInformation(platform::Bytes value);

enum class NameSpace : std::uint8_t { Posix = 0, Win32 = 1, Dos = 2, Win32AndDos = 3 };

struct FileName {
    std::uint64_t parentReference = 0;
    std::uint64_t created = 0;
    std::uint64_t modified = 0;
    std::uint64_t mftChanged = 0;
    std::uint64_t accessed = 0;
    std::uint64_t allocatedSize = 0;
    std::uint64_t dataSize = 0;
    std::uint32_t fileAttributes = 0;
    std::uint32_t reparseTag = 0;
    NameSpace nameSpace = NameSpace::Posix;
    std::u16string name;  // UTF-16 as stored

    std::uint64_t parentRecord() const;
    // A short 8.3 name that has a long twin elsewhere in the record.
    bool isDosOnly() const { return nameSpace == NameSpace::Dos; }
};

// nullopt when the value is shorter than its header plus its name, or the name
// space is not one of the four.
std::optional<FileName> decodeFileName(platform::Bytes value);
// The same, the name left empty: its UTF-16LE bytes, which lie in `value`,
// go to *nameBytes, for a reader that keeps names in a form of its own.
std::optional<FileName> decodeFileNameHeader(platform::Bytes value, platform::Bytes* nameBytes);

struct AttributeListEntry {
    std::uint32_t type = 0;
    std::uint16_t length = 0;
    std::uint8_t nameLength = 0;
    std::uint8_t nameOffset = 0;
    std::uint64_t lowestVcn = 0;
    std::uint64_t reference = 0;  // the MFT record that holds the attribute
    std::uint16_t instance = 0;
    platform::Bytes name;  // UTF-16LE, inside the entry
};

// Walks the entries of an $ATTRIBUTE_LIST value. Ends cleanly at the value's
// end; an entry of length 0, shorter than its header, or reaching past the value
// or its own length with its name, ends it with a fault.
class AttributeListWalker {
public:
    explicit AttributeListWalker(platform::Bytes value) : value_(value) {}
    std::optional<AttributeListEntry> next();
    Fault fault() const { return fault_; }

private:
    platform::Bytes value_;
    std::size_t offset_ = 0;
    Fault fault_ = Fault::None;
    bool done_ = false;
};

// The $VOLUME_NAME value; an empty value is an unnamed volume. nullopt for an odd length.
std::optional<std::u16string> decodeVolumeName(platform::Bytes value);

struct VolumeInformation {
    std::uint8_t majorVersion = 0;
    std::uint8_t minorVersion = 0;
    std::uint16_t flags = 0;
};

std::optional<VolumeInformation> decodeVolumeInformation(platform::Bytes value);

}  // namespace ntfs
