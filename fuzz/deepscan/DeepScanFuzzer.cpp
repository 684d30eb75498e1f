// Runs the sector identifier and every size rule over an arbitrary device: the
// input is the device, its first sector the one the signature stands in. The
// size rules must end on any bytes, and never read outside what was read,
// whether the device tells its size or, as some do not, keeps it to itself.
#include "engine/carve/DeepScanSignature.h"
#include "engine/carve/DeepScanSizeRules.h"
#include "engine/carve/DeepScanTypes.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A sector-sized copy, so that a short input cannot hand out a short sector.
    std::vector<std::uint8_t> sector(data, data + std::min<std::size_t>(size, engine::kSectorBytes));
    sector.resize(engine::kSectorBytes, 0);
    const platform::Bytes device(data, size);
    for (const bool sized : {true, false}) {
        engine::MemoryByteSource source(device, sized);
        engine::IdentifySignature(device, source, 0);
        for (int type = 0; type <= engine::kDeepScanTypeSlots; ++type) {
            engine::DeepScanFileSize(type, sector, source, 0);
        }
    }
    return 0;
}
