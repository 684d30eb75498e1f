/*
 * Keeps a few runs of frames so that a later start on a known frame can reuse a run's end and
 * frame count. Start opens an empty run and Passed extends it, in ascending order, since the
 * lookup behind Find and FramesFrom is a binary search. Counted stores a run by its bounds alone,
 * which InsideEarlierRun honours and Find passes over.
 */
#include "engine/carve/DeepScanFrameRuns.h"

#include "engine/carve/DeepScanTypes.h"

#include <algorithm>
#include <limits>

namespace engine {

namespace {

// The remembered frame of `run` that begins at device offset `frame`.
const FrameRun::SectorFrame* SectorFrameAt(const FrameRun& run, std::uint64_t frame) {
    // Testing against the run's start first keeps the unsigned subtraction from wrapping.
    if (frame < run.first || frame - run.first > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    const auto from = static_cast<std::uint32_t>(frame - run.first);
    const auto it = std::lower_bound(run.sectorFrames.begin(), run.sectorFrames.end(), from,
                                     [](const FrameRun::SectorFrame& f, std::uint32_t at) { return f.from < at; });
    return it != run.sectorFrames.end() && it->from == from ? &*it : nullptr;
}

}  // namespace

FrameRun* FrameRunMemory::Find(std::uint64_t origin, std::uint64_t frame) {
    for (FrameRun& run : runs_) {
        if (run.counted || run.origin > origin || frame < run.first || frame >= run.end) continue;
        if (frame == run.first || SectorFrameAt(run, frame)) return &run;
    }
    return nullptr;
}

FrameRun& FrameRunMemory::Start(std::uint64_t origin, std::uint64_t frame) {
    // Erasing and appending can move the runs, so a pointer from Find or a reference from Start
    // holds only until the next Start or Counted.
    std::erase_if(runs_, [origin](const FrameRun& run) { return run.end <= origin; });
    if (runs_.size() >= kKeptRuns) runs_.erase(runs_.begin());
    FrameRun& run = runs_.emplace_back();
    run.origin = origin;
    run.first = frame;
    run.last = frame;
    run.end = frame;
    return run;
}

void FrameRunMemory::Counted(std::uint64_t origin, std::uint64_t frame, std::uint64_t end) {
    FrameRun& run = Start(origin, frame);
    run.end = end;
    run.complete = true;
    run.counted = true;
    run.song = true;
}

bool FrameRunMemory::InsideEarlierRun(std::uint64_t frame) const {
    return std::any_of(runs_.begin(), runs_.end(), [frame](const FrameRun& run) {
        // Counted leaves `last` at the first frame, so its own flag must admit the places after
        // that.
        return run.song && run.origin < frame && frame < run.end && (frame <= run.last || run.counted);
    });
}

void FrameRunMemory::Passed(FrameRun& run, std::uint64_t frame, std::uint32_t bytes) {
    const std::uint64_t from = frame - run.first;
    if (frame % kSectorBytes == 0 && from <= std::numeric_limits<std::uint32_t>::max())
        run.sectorFrames.push_back({static_cast<std::uint32_t>(from), run.frames});
    ++run.frames;
    run.last = frame;
    run.end = frame + bytes;
}

std::uint32_t FrameRunMemory::FramesFrom(const FrameRun& run, std::uint64_t frame) {
    if (frame == run.first) return run.frames;
    const FrameRun::SectorFrame* at = SectorFrameAt(run, frame);
    // With 10 frames passed and index 4, four lie before this one and 6 remain, itself included.
    return at ? run.frames - at->index : 0;
}

}  // namespace engine
