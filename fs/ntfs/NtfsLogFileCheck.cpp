/*
 * Decides whether the journal of an NTFS volume, $LogFile, shows that the volume was closed
 * cleanly. ntfs_check_logfile_volume opens its $DATA, and ntfs_logfile_verify searches that for up
 * to two restart pages, handing each candidate to ntfs_logfile_read_restart. Header and area are
 * checked on the first 512 bytes before the whole page is loaded, because its size and offsets
 * come from the disk. The page with the higher LSN goes on to ntfs_logfile_clean_test. An empty
 * log sets log_state to 1 on the volume, after which both steps succeed without a page.
 */
#include "fs/ntfs/NtfsLogFileCheck.h"

#include <algorithm>
#include <bit>
#include <new>

#include "format/ntfs/NtfsLogFile.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsSystemFiles.h"

namespace ntfs {

using namespace logfile;

namespace {

constexpr std::int64_t kBlockBytes = 512;
constexpr std::int64_t kLogPageBytes = 4096;
constexpr std::int64_t kMinLogPages = 48;
constexpr std::int64_t kMaxLogBytes = std::int64_t{1} << 32;

bool isRestartMagic(std::uint32_t magic) {
    const std::uint32_t m = upperMagic(magic);
    return m == kMagicRstr || m == kMagicChkd;
}

bool fail(const char* message) {
    fslog::LogMessage("%s", message);
    return false;
}

// Only a chkdsk page may do without an update sequence array, shown by a count of 0. An RSTR page
// with that count still passes as protected and then fails the count check.
bool protectedPage(const RestartPageHeader& h) { return upperMagic(h.magic) != kMagicChkd || h.usaCount != 0; }

}  // namespace

bool ntfs_logfile_verify_header(std::span<const std::uint8_t> page, std::int64_t pos) {
    const auto h = decodeRestartPageHeader(page);
    if (!h) return false;
    // The system page size later sets the length of a buffer, so its upper limit bounds that
    // allocation too.
    if (h->systemPageSize < kBlockBytes || !std::has_single_bit(h->systemPageSize) ||
        h->systemPageSize > kMaxRestartPageBytes || h->logPageSize < kBlockBytes ||
        !std::has_single_bit(h->logPageSize))
        return fail("$LogFile uses unsupported page size.\n");
    // The second restart page lies exactly one system page in: with 4096-byte pages, a header
    // found at 512 is refused.
    if (pos != 0 && pos != h->systemPageSize) return fail("Found restart area in incorrect position in $LogFile.\n");
    if (h->majorVersion != 1 || h->minorVersion != 1) {
        fslog::LogMessage("$LogFile version %i.%i is not supported.  (This driver supports version 1.1 only.)\n",
                          h->majorVersion, h->minorVersion);
        return false;
    }
    std::size_t usaEnd = kHeaderBytes;
    if (protectedPage(*h)) {
        // The array holds the sequence number and one saved word per 512-byte stride, so a
        // 4096-byte page needs 4096 / 512 + 1 = 9 entries.
        if (h->usaCount != h->systemPageSize / kBlockBytes + 1)
            return fail("$LogFile restart page specifies inconsistent update sequence array count.\n");
        usaEnd = h->usaOffset + 2u * h->usaCount;
        // The last two bytes of the stride hold the sequence number on disk, so the array has to
        // end before them.
        if (h->usaOffset < kHeaderBytes || usaEnd > kBlockBytes - 2)
            return fail("$LogFile restart page specifies inconsistent update sequence array offset.\n");
    }
    // Without an array usaEnd is still the header length, and the area may follow the header
    // directly.
    if ((h->restartAreaOffset & 7) != 0 || h->restartAreaOffset < usaEnd || h->restartAreaOffset > h->systemPageSize)
        return fail("$LogFile restart page specifies inconsistent restart area offset.\n");
    if (upperMagic(h->magic) != kMagicChkd && h->chkdskLsn != 0)
        return fail("$LogFile restart page is not modified by chkdsk but a chkdsk LSN is specified.\n");
    return true;
}

// Call it after ntfs_logfile_verify_header: it uses the system page size as a bound without
// checking it again.
bool ntfs_logfile_verify_area(std::span<const std::uint8_t> page) {
    const auto h = decodeRestartPageHeader(page);
    if (!h || h->restartAreaOffset >= 487) return false;
    const auto ra = decodeRestartArea(page, h->restartAreaOffset);
    if (!ra) return false;
    const std::uint32_t raOfs = h->restartAreaOffset;
    if ((ra->clientArrayOffset & 7) != 0 || raOfs + ra->clientArrayOffset > kBlockBytes - 2)
        return fail("$LogFile restart area specifies  inconsistent client array offset.\n");
    const auto needed = static_cast<std::uint16_t>(ra->clientArrayOffset + kClientRecordBytes * ra->logClients);
    if (raOfs + needed > h->systemPageSize || raOfs + ra->restartAreaLength > h->systemPageSize ||
        ra->restartAreaLength < needed)
        return fail(
            "$LogFile restart area is out of bounds of the system page size specified by the restart page header "
            "and/or the specified restart area length is inconsistent.\n");
    if ((ra->clientFreeList != kNoClient && ra->clientFreeList >= ra->logClients) ||
        (ra->clientInUseList != kNoClient && ra->clientInUseList >= ra->logClients))
        return fail("$LogFile restart area specifies overflowing client free and/or in use lists.\n");
    // The two fields must agree: a file size of 4 MiB (2^22) has a bit width of 23, so the
    // sequence number must take 67 - 23 = 44 bits.
    const auto bits = static_cast<std::uint32_t>(std::bit_width(static_cast<std::uint64_t>(ra->fileSize)));
    if (ra->seqNumberBits != 67 - bits)
        return fail("$LogFile restart area specifies inconsistent sequence number bits.\n");
    if ((ra->logRecordHeaderLength & 7) != 0)
        return fail("$LogFile restart area specifies inconsistent log record header length.\n");
    if ((ra->logPageDataOffset & 7) != 0)
        return fail("$LogFile restart area specifies inconsistent log page data offset.\n");
    return true;
}

bool ntfs_logfile_verify_clients(std::span<const std::uint8_t> page) {
    const auto h = decodeRestartPageHeader(page);
    const auto ra = h ? decodeRestartArea(page, h->restartAreaOffset) : std::nullopt;
    if (!ra) return fail("$LogFile log client array is corrupt.\n");
    const std::size_t array = std::size_t{h->restartAreaOffset} + ra->clientArrayOffset;
    // Both lists draw on one budget of logClients steps, which ends a cycle. With two clients
    // linked 0, 1, 0, the third step finds the budget at 0 and the array counts as corrupt.
    std::uint32_t budget = ra->logClients;
    for (std::uint16_t idx : {ra->clientFreeList, ra->clientInUseList}) {
        for (bool first = true; idx != kNoClient; first = false, --budget) {
            const auto links = budget != 0 && idx < ra->logClients ? decodeLogClient(page, array, idx) : std::nullopt;
            if (!links || (first && links->prevClient != kNoClient))
                return fail("$LogFile log client array is corrupt.\n");
            idx = links->nextClient;
        }
    }
    return true;
}

// Returns 0, -2 for an inconsistent page, or kErrNoMemory or kErrIo. The caller searches on after
// -2 but gives up on the others. page and lsn are set only on success.
int ntfs_logfile_read_restart(ntfs_attr* na, std::span<const std::uint8_t> first, std::int64_t pos,
                              std::vector<std::uint8_t>* page, std::int64_t* lsn, std::int64_t partition_offset) {
    if (!ntfs_logfile_verify_header(first, pos) || !ntfs_logfile_verify_area(first)) return -2;
    const RestartPageHeader h = *decodeRestartPageHeader(first);
    std::vector<std::uint8_t> whole;
    try {
        whole.assign(h.systemPageSize, 0);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    if (h.systemPageSize > kBlockBytes) {
        if (ntfs_attr_pread(na, pos, h.systemPageSize, whole.data(), partition_offset) != h.systemPageSize) {
            fslog::LogMessage("Failed to read whole restart page into the buffer.\n");
            return g_ntfs_errno == kErrNoMemory ? kErrNoMemory : kErrIo;
        }
    } else {
        std::copy(first.begin(), first.begin() + kBlockBytes, whole.begin());
    }
    // Dereferencing is valid here because ntfs_logfile_verify_area has already decoded this area
    // from the same bytes.
    const RestartArea area = *decodeRestartArea(first, h.restartAreaOffset);
    // The fixup has to run before the length test, as it also restores the saved words in the
    // buffer. Its failure counts only when the restart area reaches past byte 510.
    if (protectedPage(h) && ntfs_mst_post_read_fixup(whole) != 0 &&
        h.restartAreaOffset + area.restartAreaLength > kBlockBytes - 2) {
        fslog::LogMessage("Multi sector transfer error detected in $LogFile restart page.\n");
        return -2;
    }
    // A torn stride past the restart area does not matter; judge the page by
    // the magic it was read with.
    platform::putLe32(whole, 0, h.magic);
    const auto ra = decodeRestartArea(whole, h.restartAreaOffset);
    if (!ra) return -2;
    const bool rstr = upperMagic(h.magic) == kMagicRstr;
    if (!rstr && ra->clientInUseList != kNoClient && !ntfs_logfile_verify_clients(whole)) return -2;
    if (lsn != nullptr) *lsn = static_cast<std::int64_t>(rstr ? ra->currentLsn : h.chkdskLsn);
    if (page != nullptr) *page = std::move(whole);
    return 0;
}

bool ntfs_logfile_verify(ntfs_attr* na, std::vector<std::uint8_t>* page, std::int64_t partition_offset) {
    ntfs_volume* vol = na->ni->vol;
    if (vol->log_state == 1) return true;
    // Rounded down to whole 4096-byte pages; two are set aside for restart pages and 48 must
    // remain, so the smallest log accepted is 50 pages, 204800 bytes.
    const std::int64_t size = std::min(na->data_size, kMaxLogBytes) & ~(kLogPageBytes - 1);
    if (size < 2 * kLogPageBytes || size / kLogPageBytes - 2 < kMinLogPages) return fail("$LogFile is too small.\n");
    std::vector<std::uint8_t> first(kBlockBytes);
    std::vector<std::uint8_t> found[2];
    std::int64_t lsns[2] = {};
    int slots = 0;
    bool empty = true;
    for (std::int64_t pos = 0; pos < size; pos *= 2) {
        if (ntfs_attr_pread(na, pos, kBlockBytes, first.data(), partition_offset) != kBlockBytes)
            return fail("Failed to read first NTFS_BLOCK_SIZE bytes of potential restart page.\n");
        const std::uint32_t magic = *platform::le32(first, 0);
        // Leading empty blocks are skipped, but an empty block after a used one ends the search.
        if (magic != kMagicEmpty) empty = false;
        else if (!empty) break;
        if (upperMagic(magic) == kMagicRcrd) break;
        if (isRestartMagic(magic)) {
            const int r = ntfs_logfile_read_restart(na, first, pos, &found[slots], &lsns[slots], partition_offset);
            // Only position 0 can succeed and let the loop go on, so slots never exceeds 2.
            if (r == 0 && pos != 0) {
                ++slots;
                break;
            }
            if (r == 0) ++slots;
            else if (r != -2) return false;
        }
        // Doubling cannot leave 0, so 256 is set here and the loop step makes it 512; the probes
        // fall at 0, 512, 1024, 2048 and so on.
        if (pos == 0) pos = kBlockBytes / 2;
    }
    if (empty) {
        vol->log_state = 1;
        return true;
    }
    if (slots == 0) return fail("Did not find any restart pages in $LogFile and it was not empty.\n");
    // On equal LSNs the first page is kept.
    const int keep = slots == 2 && lsns[1] > lsns[0] ? 1 : 0;
    if (page != nullptr) *page = std::move(found[keep]);
    return true;
}

bool ntfs_logfile_clean_test(const ntfs_volume* vol, std::span<const std::uint8_t> page) {
    if (vol != nullptr && vol->log_state == 1) return true;
    if (page.empty()) return fail("Restart page header is NULL.\n");
    const auto h = decodeRestartPageHeader(page);
    if (!h || !isRestartMagic(h->magic))
        return fail(
            "Restart page buffer is invalid.\nThis is probably a bug in that the $LogFile should have been \n"
            "consistency checked before calling this function.\n");
    const auto ra = decodeRestartArea(page, h->restartAreaOffset);
    // With no client in use there is nothing left open, so the clean flag matters only when the
    // in-use list has an entry.
    return ra && (ra->clientInUseList == kNoClient || (ra->flags & kRestartAreaClean) != 0);
}

int ntfs_check_logfile_volume(ntfs_volume* vol, std::int64_t partition_offset) {
    ntfs_inode_ptr ni = ntfs_inode_open(vol, kLogFileRecord, partition_offset);
    if (!ni) {
        fslog::LogMessage("Failed to open inode FILE_LogFile.\n");
        g_ntfs_errno = kErrIo;
        return -1;
    }
    // The code is held back until both closes are done, since they may reach the disk and leave
    // their own code in g_ntfs_errno.
    int code = 0;
    ntfs_attr_ptr na = ntfs_attr_open(ni.get(), attr::kData, {}, partition_offset);
    if (!na) {
        fslog::LogMessage("Failed to open $FILE_LogFile/$DATA\n");
        code = kErrIo;
    } else {
        std::vector<std::uint8_t> page;
        // A failed read inside the check is also reported as kErrNotSupported.
        if (!ntfs_logfile_verify(na.get(), &page, partition_offset) || !ntfs_logfile_clean_test(vol, page))
            code = kErrNotSupported;
        // The attribute points to its inode, so it is closed first.
        ntfs_attr_close(na);
    }
    ntfs_inode_close(ni, partition_offset);
    if (code == 0) return 0;
    g_ntfs_errno = code;
    return -1;
}

}  // namespace ntfs
