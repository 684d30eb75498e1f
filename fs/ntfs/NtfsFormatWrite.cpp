// The format's disk writes: whole sectors at partition positions, never past
// the partition, attribute data through runlists, the $LogFile fill and the
// cluster bitmap. A transfer that moves nothing is retried sector by sector by
// the library's device layer; one refused even so logs nothing here, as the
// driver's message says what the partition then holds.
#include <algorithm>
#include <cstring>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsFormatState.h"
#include "fs/ntfs/NtfsLibDevice.h"

namespace ntfs {

namespace {

// Fills are written in pieces of this size so that a 64 MiB $LogFile never
// needs a buffer of its own size.
constexpr std::int64_t kFillChunkBytes = 1 << 20;

// Writes go in whole sectors of the volume and of the disk: a disk with
// 4,096-byte sectors takes nothing smaller.
std::int64_t sectorOf(const NtfsFormatState& st) {
    return std::max<std::int64_t>(st.vol()->dev.sector_size, st.vol()->sector_size);
}

std::int64_t roundUpSector(const NtfsFormatState& st, std::int64_t n) {
    const std::int64_t unit = sectorOf(st);
    return (n + unit - 1) / unit * unit;
}

std::int64_t putBytes(const NtfsFormatState& st, std::span<const std::uint8_t> bytes, std::int64_t pos) {
    g_dwLastWriteError = 0;
    const std::int64_t put =
        ntfs_pwrite(st.vol()->dev, pos, static_cast<std::int64_t>(bytes.size()), bytes.data(), st.offset());
    if (put <= 0) g_dwLastWriteError = platform::GetLastError();
    return std::max<std::int64_t>(put, 0);
}

void announceFallback(const NtfsFormatState& st, const char* text) {
    if (st.request.status) st.request.status(text);
}

// Writes exactly `total` bytes made by `fill(piece, byteOffset)` in chunks;
// the bytes written.
template <class Fill>
std::int64_t writeGenerated(const NtfsFormatState& st, std::int64_t total, std::int64_t pos, const char* status,
                            Fill fill) {
    std::vector<std::uint8_t> chunk;
    try {
        chunk.resize(static_cast<std::size_t>(std::min(total, kFillChunkBytes)));
    } catch (const std::bad_alloc&) {
        fslog::LogMessage("Can not allocate memory.");
        return 0;
    }
    std::int64_t done = 0;
    while (done < total) {
        const std::int64_t piece = std::min<std::int64_t>(total - done, static_cast<std::int64_t>(chunk.size()));
        const std::span<std::uint8_t> bytes(chunk.data(), static_cast<std::size_t>(piece));
        fill(bytes, done);
        const std::int64_t put = putBytes(st, bytes, pos + done);
        if (put != piece) {
            announceFallback(st, status);
            return done + put;
        }
        done += put;
    }
    return done;
}

}  // namespace

std::int64_t ntfs_fmt_write_padded(const NtfsFormatState& st, std::span<const std::uint8_t> data, std::int64_t total,
                                   std::int64_t pos) {
    const auto unit = static_cast<std::size_t>(sectorOf(st));
    const std::size_t whole = std::min<std::size_t>(data.size(), static_cast<std::size_t>(total)) / unit * unit;
    std::int64_t put = whole != 0 ? putBytes(st, data.first(whole), pos) : 0;
    if (put != static_cast<std::int64_t>(whole) || put == total) return put;
    // The padding never reads past the caller's data: the tail goes through a zeroed copy.
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(total) - whole, 0);
    std::memcpy(tail.data(), data.data() + whole, std::min(data.size() - whole, tail.size()));
    return put + putBytes(st, tail, pos + static_cast<std::int64_t>(whole));
}

std::int64_t ntfs_fmt_write_at(const NtfsFormatState& st, std::span<const std::uint8_t> data, std::int64_t pos) {
    return ntfs_fmt_write_padded(st, data, roundUpSector(st, static_cast<std::int64_t>(data.size())), pos);
}

std::int64_t ntfs_fmt_write_logfile_fill(const NtfsFormatState& st, std::int64_t count, std::int64_t pos) {
    return writeGenerated(st, count, pos, "Writing $LogFile,please wait...",
                          [](std::span<std::uint8_t> bytes, std::int64_t) { std::ranges::fill(bytes, 0xFF); });
}

std::int64_t ntfs_fmt_write_bitmap(const NtfsFormatState& st, std::int64_t byte_offset, std::int64_t count,
                                   std::int64_t pos) {
    return writeGenerated(
        st, count, pos, "Writing $BitmapFile,please wait...", [&](std::span<std::uint8_t> bytes, std::int64_t done) {
            const std::int64_t firstBit = (byte_offset + done) * 8;
            ntfs_fmt_bitmap_from_extents(st, bytes, firstBit, static_cast<std::int64_t>(bytes.size()) * 8);
        });
}

std::int64_t ntfs_fmt_runlist_write(const NtfsFormatState& st, const runlist& rl, std::span<const std::uint8_t> data,
                                    std::int64_t length, FmtWriteMode mode) {
    const std::int64_t cluster = st.vol()->cluster_size;
    std::int64_t total = 0;
    for (const runlist_element& run : rl) {
        if (run.length == 0 || total >= length) break;
        if (run.lcn < 0) return length;  // the rest is a hole: nothing to write
        const std::int64_t want = std::min(run.length * cluster, length - total);
        // Whole sectors, but never past the run: with clusters smaller than a
        // sector the next cluster may belong to someone else.
        const std::int64_t span = std::min(roundUpSector(st, want), run.length * cluster);
        const std::int64_t pos = run.lcn * cluster;
        std::int64_t put = 0;
        switch (mode) {
            case FmtWriteMode::Bitmap: put = ntfs_fmt_write_bitmap(st, total, span, pos); break;
            case FmtWriteMode::LogFill: put = ntfs_fmt_write_logfile_fill(st, span, pos); break;
            case FmtWriteMode::Deferred: put = span; break;
            case FmtWriteMode::Data:
                put = ntfs_fmt_write_padded(
                    st, data.subspan(static_cast<std::size_t>(total), static_cast<std::size_t>(want)), span, pos);
                break;
        }
        if (put == 0) return 0;
        total += put;
        if (put != span) break;
    }
    return total;
}

}  // namespace ntfs
