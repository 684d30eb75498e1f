// The identifier over 1 GiB of mixed sectors held in memory, one core: random
// bytes, zeros, text and the odd file signature, as a disk holds them.
#include "engine/carve/DeepScanSignature.h"
#include "engine/carve/DeepScanTypes.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kBufferBytes = 64u << 20;
constexpr std::size_t kPasses = 16;  // 16 x 64 MiB = 1 GiB

std::vector<std::uint8_t> MixedSectors() {
    std::vector<std::uint8_t> buffer(kBufferBytes, 0);
    // The fixed seed gives each run the same sectors, so timings of two builds compare like with
    // like.
    std::mt19937 gen(42);
    const char* text = "The quick brown fox jumps over the lazy dog. ";
    for (std::size_t s = 0; s < kBufferBytes / engine::kSectorBytes; ++s) {
        std::uint8_t* sector = buffer.data() + s * engine::kSectorBytes;
        // Of eight equally likely draws, two leave zeros, one writes text, one a RIFF header and
        // four random bytes, so about half the sectors are noise.
        switch (gen() % 8) {
            case 0:
            case 1: break;  // zeros
            case 2:
                for (std::size_t i = 0; i < engine::kSectorBytes; ++i)
                    sector[i] = static_cast<std::uint8_t>(text[i % 45]);
                break;
            // The explicit count of 16 is needed because the header holds zero bytes, at which a
            // string copy would stop.
            case 3: std::memcpy(sector, "RIFF\x10\0\0\0AVI LIST", 16); break;
            default:
                for (std::size_t i = 0; i < engine::kSectorBytes; ++i) sector[i] = static_cast<std::uint8_t>(gen());
        }
    }
    return buffer;
}

void BM_IdentifySignature(benchmark::State& state) {
    const auto buffer = MixedSectors();
    engine::MemoryByteSource device(buffer);
    for (auto _ : state) {
        int found = 0;
        for (std::size_t pass = 0; pass < kPasses; ++pass) {
            for (std::size_t chunk = 0; chunk < kBufferBytes; chunk += engine::kIoBlockBytes) {
                const std::size_t end = std::min(chunk + engine::kIoBlockBytes, kBufferBytes);
                const platform::Bytes block(buffer.data() + chunk, end - chunk);
                for (std::size_t at = 0; at + engine::kSectorBytes <= block.size(); at += engine::kSectorBytes) {
                    // The identifier gets the rest of the block from this sector on, so the
                    // block's last sector comes with nothing after it; chunk + at is the sector's
                    // byte offset in the whole buffer.
                    found += engine::IdentifySignature(block.subspan(at), device, chunk + at) != 0;
                }
            }
        }
        // Uses the count, so the compiler cannot drop the calls being timed.
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPasses * kBufferBytes));
}
BENCHMARK(BM_IdentifySignature)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
