#include "engine/carve/DeepScanSizeRules.h"

#include "engine/carve/DeepScanArchiveRules.h"
#include "engine/carve/DeepScanCompoundRules.h"
#include "engine/carve/DeepScanHeaderRules.h"
#include "engine/carve/DeepScanHelpRule.h"
#include "engine/carve/DeepScanMediaRules.h"
#include "engine/carve/DeepScanPictureRules.h"
#include "engine/carve/DeepScanSignature.h"
#include "engine/carve/DeepScanText.h"
#include "engine/carve/DeepScanTypes.h"

#include <algorithm>

namespace engine {

namespace {

constexpr std::uint32_t kNoRuleBytes = 2048;

using HeaderRule = std::uint32_t (*)(platform::Bytes);
using DeviceRule = std::uint32_t (*)(DeepScanByteSource&, std::uint64_t);
using WalkRule = WalkedLength (*)(DeepScanByteSource&, std::uint64_t);

HeaderRule HeaderRuleOf(int type) {
    switch (type) {
        case kTypeAni: return GetAniFileSize;
        case kTypeCab: return GetCabFileSize;
        case kType3ds: return Get3dsFileSize;
        case kTypeCdr: return GetCdrFileSize;
        case kTypeWmf: return GetWmfFileSize;
        case kTypeEmf: return GetEmfFileSize;
        case kTypeBmp: return GetBmpFileSize;
        case kTypeWav: return GetWavFileSize;
        case kTypeAvi: return GetAviFileSize;
        case kTypePst: return GetPstFileSize;
        case kTypeChm: return GetChmFileSize;
        case kTypeTif: return GetTifFileSize;
        case kTypeMaya: return GetMayaFileSize;
        default: return nullptr;
    }
}

DeviceRule DeviceRuleOf(int type) {
    switch (type) {
        case kTypeJar:
        case kTypeDocx:
        case kTypeXlsx:
        case kTypePptx: return GetZipFileSize;
        case kTypeMov: return GetMovFileSize;
        case kTypeWma: return GetWmaFileSize;
        case kTypeWmv: return GetWmvFileSize;
        case kTypeCur: return GetCurFileSize;
        case kTypeIco: return GetIcoFileSize;
        case kTypeHlp: return GetHlpFileSize;
        case kTypeSwf: return GetSwfFileSize;
        default: return nullptr;
    }
}

// Rules that walk a file's chained records (sectors, blocks, chunks, atoms,
// tracks or tags) and tell how far the file's structure shows them to be its
// own.
WalkRule WalkRuleOf(int type) {
    switch (type) {
        case kTypeRar: return MeasureRarFile;
        case kTypeFlv: return MeasureFlvFile;
        case kTypeMp4: return MeasureMp4File;
        case kType3gp4: return Measure3gp4File;
        case kTypeMid: return MeasureMidFile;
        case kTypeJpg: return MeasureJpgFile;
        case kTypeGif: return MeasureGifFile;
        case kTypePng: return MeasurePngFile;
        default: return nullptr;
    }
}

// Other types whose rule walks the file's own structure from its first byte
// to the length it gives: a zip's records to its end record. Every other rule
// reads a length from a header field, or gives a default.
bool WalksItsStructure(int type, platform::Bytes sector) {
    switch (type) {
        case kTypeZip:
        case kTypeJar:
        case kTypeDocx:
        case kTypeXlsx:
        case kTypePptx: return true;
        // An uncompressed movie's tags end at its length; a compressed one's
        // length is a bound.
        case kTypeSwf: return HasAt(sector, 0, "FWS");
        default: return false;
    }
}

bool IsCompound(int type) {
    return type == kTypeDoc || type == kTypeXls || type == kTypePpt || type == kTypeMax || type == kTypeMsi;
}

DeepScanFind MeasureByRule(int type, platform::Bytes sector, DeepScanByteSource& device, std::uint64_t offset);

// True when `sector`, at `offset` of `device`, starts a file that its own
// rule measures. A frame sync is too short a sign; another compound document
// is taken on its directory's word (measured, its own streams would be
// looked through in turn).
bool StartsAnotherFile(platform::Bytes sector, DeepScanByteSource& device, std::uint64_t offset) {
    const int type = IdentifySignature(sector, device, offset);
    if (type == kTypeNone || type == kTypeMp3) return false;
    if (IsCompound(type)) return true;
    const DeepScanFind find = MeasureByRule(type, sector, device, offset);
    return find.size > 0 && device.Holds(offset, find.size);
}

DeepScanFind MeasureByRule(int type, platform::Bytes sector, DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanFind find{type};
    if (IsCompound(type)) {
        const WalkedLength walked = MeasureCompoundFile(
            device, offset, [&](platform::Bytes s, std::uint64_t at) { return StartsAnotherFile(s, device, at); });
        find.size = walked.bytes;
        find.ownBytes = walked.ownBytes;
        return find;
    }
    if (type == kTypeVsd || type == kTypeHtm) {
        // A guess of the length, not the file's: what the device holds of it.
        const std::uint64_t known = device.KnownSize();
        find.size =
            static_cast<std::uint32_t>(offset < known ? std::min<std::uint64_t>(kNoRuleBytes, known - offset) : 0);
        return find;
    }
    if (WalkRule rule = WalkRuleOf(type)) {
        const WalkedLength walked = rule(device, offset);
        find.size = walked.bytes;
        find.ownBytes = walked.ownBytes;
        return find;
    }
    if (type == kTypeZip) {
        const ZipArchive archive = MeasureZipArchive(device, offset);
        find.size = find.ownBytes = archive.bytes;
        if (archive.officeType != kTypeNone) find.type = archive.officeType;
        return find;
    }
    if (type == kTypeMp3) {
        const Mp3Find song = MeasureMp3Find(sector, device, offset);
        find.size = song.bytes;
        find.ownBytes = song.ownBytes;
        return find;
    }
    if (HeaderRule rule = HeaderRuleOf(type)) {
        find.size = rule(sector);
    } else if (DeviceRule rule = DeviceRuleOf(type)) {
        find.size = rule(device, offset);
    }
    if (WalksItsStructure(type, sector)) find.ownBytes = find.size;
    return find;
}

}  // namespace

DeepScanFind MeasureDeepScanFind(int type, platform::Bytes sector, DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanFind find = MeasureByRule(type, sector, device, offset);
    // A length past the device's end is read from a damaged or chance header:
    // taken, it would carve bytes that are not there and have the scan pass
    // over every file after it.
    if (find.size == 0 || !device.Holds(offset, find.size)) return {};
    // A container's streams are its own as far as its top-level chunks or
    // objects reach.
    if (find.type == kTypeAvi) find.ownBytes = GetAviStructureBytes(device, offset, find.size);
    if (find.type == kTypeWma || find.type == kTypeWmv) find.ownBytes = GetAsfStructureBytes(device, offset, find.size);
    return find;
}

std::uint32_t DeepScanFileSize(int type, platform::Bytes sector, DeepScanByteSource& device, std::uint64_t offset) {
    return MeasureDeepScanFind(type, sector, device, offset).size;
}

}  // namespace engine
