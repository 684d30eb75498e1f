#include "engine/carve/DeepScanSizeRules.h"

#include "engine/carve/DeepScanArchiveRules.h"
#include "engine/carve/DeepScanCompoundRules.h"
#include "engine/carve/DeepScanHeaderRules.h"
#include "engine/carve/DeepScanHelpRule.h"
#include "engine/carve/DeepScanMediaRules.h"
#include "engine/carve/DeepScanPictureRules.h"
#include "engine/carve/DeepScanTypes.h"

namespace engine {

namespace {

constexpr std::uint32_t kNoRuleBytes = 2048;

using HeaderRule = std::uint32_t (*)(platform::Bytes);
using DeviceRule = std::uint32_t (*)(DeepScanByteSource&, std::uint64_t);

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
        case kTypeDoc:
        case kTypeXls:
        case kTypePpt:
        case kTypeMax:
        case kTypeMsi: return GetCompoundFileSize;
        case kTypeZip:
        case kTypeJar:
        case kTypeDocx:
        case kTypeXlsx:
        case kTypePptx: return GetZipFileSize;
        case kTypeRar: return GetRarFileSize;
        case kTypeFlv: return GetFlvFileSize;
        case kTypeMp4: return GetMp4FileSize;
        case kType3gp4: return Get3gp4FileSize;
        case kTypeMov: return GetMovFileSize;
        case kTypeMid: return GetMidFileSize;
        case kTypeWma: return GetWmaFileSize;
        case kTypeWmv: return GetWmvFileSize;
        case kTypeJpg: return GetJpgFileSize;
        case kTypeGif: return GetGifFileSize;
        case kTypePng: return GetPngFileSize;
        case kTypeCur: return GetCurFileSize;
        case kTypeIco: return GetIcoFileSize;
        case kTypeHlp: return GetHlpFileSize;
        case kTypeSwf: return GetSwfFileSize;
        default: return nullptr;
    }
}

}  // namespace

std::uint32_t DeepScanFileSize(int type, platform::Bytes sector, DeepScanByteSource& device, std::uint64_t offset) {
    if (type == kTypeVsd || type == kTypeHtm) return kNoRuleBytes;
    if (type == kTypeMp3) return GetMp3FindSize(sector, device, offset);
    if (HeaderRule rule = HeaderRuleOf(type)) return rule(sector);
    if (DeviceRule rule = DeviceRuleOf(type)) return rule(device, offset);
    return 0;
}

}  // namespace engine
