// Runs of audio frames that a size walk has already followed, kept for the
// rest of the scan.
//
// Frames are a chain: each header gives its own length, and so the place of
// the next one. A walk that starts on any frame of a walked run therefore
// passes the same frames and stops where that run stopped, and can take the
// run's end instead of reading the frames again. A start that is not on a
// walked run (a sync pattern inside a frame's data, another file) walks.
//
// The scan examines every sector, so inside a song it has carved it meets a
// frame at a sector start again and again: those frames belong to the song
// already carved and start no file of their own.
//
// A run holds only frames whose headers agree with its first one (the rule
// says on what): a song keeps its version, layer and sample rate, while a
// sync pattern in other data is followed, if at all, by a header that says
// something else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine {

struct FrameRun {
    std::uint64_t origin = 0;  // device offset of the sector whose walk made the run
    std::uint64_t first = 0;   // device offset of its first frame
    std::uint64_t last = 0;    // device offset of its last frame
    std::uint64_t end = 0;     // device offset after its last frame
    // True when the chain breaks at `end` (no frame header there); false
    // when the walk stopped at `end` on its length limit, with more to come.
    bool complete = false;
    // True when a Xing/Info header gave the run's length: its frames were not
    // walked, and every place up to `end` counts as inside one of them.
    bool counted = false;
    // True once a song was carved from one of its frames: only then does the
    // run hold later starts on it as inside a song.
    bool song = false;
    // What the rule counts after a complete run (a closing tag), once looked at.
    std::optional<std::uint32_t> trailer;
    // The frames walked, and what every one of their headers agrees on (the
    // rule's own code).
    std::uint32_t frames = 0;
    std::uint32_t format = 0;
    // The run's frames that begin at a sector start, as offsets from `first`
    // with their place in the run, in order: the only places beside `first`
    // that a later start can be.
    struct SectorFrame {
        std::uint32_t from;
        std::uint32_t index;
    };
    std::vector<SectorFrame> sectorFrames;
};

class FrameRunMemory {
public:
    // The walked run that holds a frame beginning at device offset `frame`,
    // made by a walk from an offset at or before `origin` (so that the walk
    // from `origin` can have stopped no earlier, under the same length limit);
    // null when no kept run does.
    FrameRun* Find(std::uint64_t origin, std::uint64_t frame);

    // A new, empty run for a walk from `origin` whose first frame is at
    // `frame`. Runs that end before `origin` are let go (the scan moves
    // forward, so no later start lies on them), and only the newest few kept.
    FrameRun& Start(std::uint64_t origin, std::uint64_t frame);

    // Keeps the run of a file from `origin` whose Xing/Info header counts its
    // frames from `frame` to `end`.
    void Counted(std::uint64_t origin, std::uint64_t frame, std::uint64_t end);

    // True when a frame header at device offset `frame` lies inside what a
    // walk from an earlier offset measured as a song: in the ID3v2 tag between the
    // walk's start and the run's first frame, on or between the run's frames
    // up to the start of its last one, or anywhere in a counted run. Not in
    // the last frame's bytes: a run that a sync pattern in other data began
    // may end in a frame whose length runs on over the start of a song.
    bool InsideEarlierRun(std::uint64_t frame) const;

    // Records a frame at device offset `frame` that the walk of `run` passed.
    static void Passed(FrameRun& run, std::uint64_t frame, std::uint32_t bytes);

    // How many of the run's frames there are from its frame at device offset
    // `frame` (its first, or one that begins a sector) to its end; 0 when
    // none of its frames that the run remembers begins there.
    static std::uint32_t FramesFrom(const FrameRun& run, std::uint64_t frame);

private:
    static constexpr std::size_t kKeptRuns = 4;
    std::vector<FrameRun> runs_;  // oldest first
};

}  // namespace engine
