// Power cuts over a write operation. A disk with its write cache on keeps
// every write that a flush put on the medium, and of the writes made since the
// last flush any subset, landed in any order. One whole run records what
// reaches the image disks (writes and flushes, layout writes included); each
// replay then lays over the image as it was every write before one flush and a
// seeded random subset of the writes that follow it up to the next flush, in a
// random order: the disk as a power cut in that interval may leave it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <vector>

#include "platform/DiskImages.h"
#include "tests/support/WriteSweep.h"

namespace powercut {

// What reached one image disk while the journal lived: its writes in order,
// and after which of them each flush came (a flush's value is the number of
// writes made before it).
struct DiskHistory {
    std::vector<writesweep::Write> writes;
    std::vector<std::size_t> flushes;
};

// Records the writes and flushes of every image disk while it lives. One at a
// time; the operation under test runs on the recording thread or joins it
// before the journal is read.
class DiskJournal {
public:
    DiskJournal() {
        platform::ObserveDiskImageEventsForTest([this](const platform::DiskImageEvent& event) {
            if (event.kind == platform::DiskImageEvent::Kind::Flush) {
                events_.push_back({event.disk, true, {}});
                return;
            }
            events_.push_back({event.disk, false, {event.offset, {event.bytes.begin(), event.bytes.end()}}});
        });
    }
    ~DiskJournal() { platform::ObserveDiskImageEventsForTest(nullptr); }
    DiskJournal(const DiskJournal&) = delete;
    DiskJournal& operator=(const DiskJournal&) = delete;

    DiskHistory history(int disk) const {
        DiskHistory history;
        for (const Event& event : events_) {
            if (event.disk != disk) continue;
            if (event.flush) history.flushes.push_back(history.writes.size());
            else history.writes.push_back(event.write);
        }
        return history;
    }

private:
    struct Event {
        int disk;
        bool flush;
        writesweep::Write write;
    };
    std::vector<Event> events_;
};

// A write split into pieces of `pieceBytes` (a sector: a disk lands each
// sector whole, but a long write only in part); 0 keeps writes whole.
inline std::vector<writesweep::Write> SplitWrites(std::span<const writesweep::Write> writes, std::size_t pieceBytes) {
    if (pieceBytes == 0) return {writes.begin(), writes.end()};
    std::vector<writesweep::Write> pieces;
    for (const writesweep::Write& write : writes)
        for (std::size_t at = 0; at < write.bytes.size(); at += pieceBytes) {
            const std::size_t size = std::min(pieceBytes, write.bytes.size() - at);
            pieces.push_back({write.offset + at,
                              {write.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               write.bytes.begin() + static_cast<std::ptrdiff_t>(at + size)}});
        }
    return pieces;
}

// One disk as a power cut may leave it: `writes`, laid in this order over the
// image as it was before the run.
struct Replay {
    std::size_t interval;  // 0: before the first flush; k: after flush k
    std::vector<writesweep::Write> writes;
};

// The same as the history's first `before` writes, then `landed`: a replay
// that holds the writes before its interval by their count alone.
struct ReplayCut {
    std::size_t interval;
    std::size_t before;
    std::vector<writesweep::Write> landed;
};

// Where the intervals between two flushes begin and end, in writes: 0, each
// flush that follows a write, and the last write when no flush follows it.
inline std::vector<std::size_t> IntervalBounds(const DiskHistory& history) {
    std::vector<std::size_t> bounds{0};
    for (std::size_t flush : history.flushes)
        if (flush > bounds.back()) bounds.push_back(flush);
    if (history.writes.size() > bounds.back()) bounds.push_back(history.writes.size());
    return bounds;
}

// `perInterval` cuts in each interval between two flushes (and the one after
// the last flush, when it holds writes), in the order of the intervals: every
// write before the interval, then a random subset of the interval's writes
// (split into `pieceBytes`) in a random order. The same seed gives the same
// cuts.
inline std::vector<ReplayCut> ReplayCuts(const DiskHistory& history, std::size_t perInterval, std::uint64_t seed,
                                         std::size_t pieceBytes = 0) {
    std::mt19937_64 random(seed);
    const std::vector<std::size_t> bounds = IntervalBounds(history);
    std::vector<ReplayCut> cuts;
    const std::span<const writesweep::Write> all(history.writes);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const auto pending = SplitWrites(all.subspan(bounds[i], bounds[i + 1] - bounds[i]), pieceBytes);
        for (std::size_t n = 0; n < perInterval; ++n) {
            ReplayCut cut{i, bounds[i], {}};
            std::vector<std::size_t> order(pending.size());
            for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
            std::shuffle(order.begin(), order.end(), random);
            for (std::size_t k : order)
                if (random() & 1) cut.landed.push_back(pending[k]);
            cuts.push_back(std::move(cut));
        }
    }
    return cuts;
}

// The cuts of ReplayCuts, each with the writes before it.
inline std::vector<Replay> Replays(const DiskHistory& history, std::size_t perInterval, std::uint64_t seed,
                                   std::size_t pieceBytes = 0) {
    std::vector<Replay> replays;
    for (ReplayCut& cut : ReplayCuts(history, perInterval, seed, pieceBytes)) {
        Replay replay{cut.interval,
                      {history.writes.begin(), history.writes.begin() + static_cast<std::ptrdiff_t>(cut.before)}};
        replay.writes.insert(replay.writes.end(), std::make_move_iterator(cut.landed.begin()),
                             std::make_move_iterator(cut.landed.end()));
        replays.push_back(std::move(replay));
    }
    return replays;
}

// Every state a power cut may leave, each once: in each interval between two
// flushes (and the one after the last flush), every write before it, then of
// the interval's writes (split into `pieceBytes`) any subset in any order,
// which leaves each piece's place as it was or holding one of the pieces
// written there. Empty when an interval leaves more than `limit` states: a
// write that must reach the medium before another wants a flush between
// them, which keeps the states few.
inline std::vector<Replay> EveryCut(const DiskHistory& history, std::size_t pieceBytes, std::size_t limit = 4096) {
    const std::vector<std::size_t> bounds = IntervalBounds(history);
    std::vector<Replay> replays;
    const std::span<const writesweep::Write> all(history.writes);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        // The pieces written at each place in the interval.
        std::vector<std::vector<writesweep::Write>> places;
        for (writesweep::Write& piece : SplitWrites(all.subspan(bounds[i], bounds[i + 1] - bounds[i]), pieceBytes)) {
            const auto place = std::find_if(places.begin(), places.end(), [&](const auto& p) {
                return p.front().offset == piece.offset && p.front().bytes.size() == piece.bytes.size();
            });
            if (place == places.end()) places.push_back({std::move(piece)});
            else place->push_back(std::move(piece));
        }
        std::size_t states = 1;
        for (const auto& place : places) {
            states *= place.size() + 1;
            if (states > limit) return {};
        }
        for (std::size_t state = 0; state < states; ++state) {
            Replay replay{i, {history.writes.begin(), history.writes.begin() + static_cast<std::ptrdiff_t>(bounds[i])}};
            std::size_t rest = state;
            for (const auto& place : places) {
                const std::size_t pick = rest % (place.size() + 1);
                rest /= place.size() + 1;
                if (pick != 0) replay.writes.push_back(place[pick - 1]);
            }
            replays.push_back(std::move(replay));
        }
    }
    return replays;
}

// Copies `original` to `cut` and lays the replay's writes over it.
inline void WriteReplayImage(const std::filesystem::path& original, const std::filesystem::path& cut,
                             const Replay& replay) {
    writesweep::WriteStoppedImage(original, cut, replay.writes, replay.writes.size());
}

// Whether a flush comes between the last write that `first` picks and the
// first write after it that `second` picks: the order the two must reach the
// medium in. True when `second` picks no later write.
template <typename PickFirst, typename PickSecond>
bool FlushedBetween(const DiskHistory& history, PickFirst first, PickSecond second) {
    std::size_t lastFirst = history.writes.size();
    for (std::size_t k = 0; k < history.writes.size(); ++k)
        if (first(history.writes[k])) lastFirst = k;
    if (lastFirst == history.writes.size()) return true;
    for (std::size_t k = lastFirst + 1; k < history.writes.size(); ++k) {
        if (!second(history.writes[k])) continue;
        return std::any_of(history.flushes.begin(), history.flushes.end(),
                           [&](std::size_t flush) { return flush > lastFirst && flush <= k; });
    }
    return true;
}

// Whether a flush follows the last write: what a success must wait for.
inline bool FlushedAtEnd(const DiskHistory& history) {
    return history.writes.empty() || (!history.flushes.empty() && history.flushes.back() == history.writes.size());
}

}  // namespace powercut
