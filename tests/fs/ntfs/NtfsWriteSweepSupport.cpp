/*
 * Runs NTFS operations on disk images and judges the volumes they leave. An operation gets its
 * disk through runOn, which points the platform's device layer at an image for the length of the
 * call; recordWrites adds a journal to such a run, and its list lets a sweep rebuild the disk of a
 * stop at any write. judgeVolume cuts a volume out of such a disk, lets the tools check it and
 * turns their output into a Verdict, which a Tally can count. The judge's working files lie beside
 * the image under its name, so two judgements of one image must not overlap.
 */
#include "NtfsWriteSweepSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "NtfsLibWriteTestSupport.h"
#include "format/ByteReader.h"
#include "platform/DiskImages.h"
#include "tests/support/TempFolderRemoval.h"
#include "tests/support/TempPath.h"

namespace ntfssweep {

namespace fs = std::filesystem;

// A file that does not open gives zeros as well, which cutVolume then turns down for want of the
// NTFS name.
std::vector<std::uint8_t> readAt(const std::string& path, std::uint64_t at, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    std::vector<std::uint8_t> bytes(count, 0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    return bytes;
}

namespace {

// The volume's bytes and its backup boot sector, as its boot sector counts
// them, into `cut`; false when there is no NTFS boot sector at `at`.
bool cutVolume(const std::string& image, std::uint64_t at, const std::string& cut) {
    const auto boot = readAt(image, at, 512);
    if (std::string(boot.begin() + 3, boot.begin() + 11) != "NTFS    ") return false;
    // The boot sector's count leaves out the backup sector behind the volume, hence the 1: a count
    // of 24575 with 512-byte sectors cuts 24576 * 512 = 12582912 bytes.
    const std::uint64_t sectors = platform::le64(boot, 40).value_or(0) + 1;
    std::uint64_t left = sectors * platform::le16(boot, 11).value_or(512);
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    std::ofstream out(cut, std::ios::binary | std::ios::trunc);
    std::vector<char> piece(1 << 20);
    // An image shorter than the count ends the loop through the stream's state, after its last
    // partial piece is written; `left` alone would never reach zero.
    while (left > 0 && in) {
        in.read(piece.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, piece.size())));
        out.write(piece.data(), in.gcount());
        left -= static_cast<std::uint64_t>(in.gcount());
    }
    return true;
}

// Keeps spaces and dollar signs literal for the shell. The text must hold no single quote, which
// would end the quoting.
std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

Verdict judgeVolume(const std::string& image, std::uint64_t at, const std::map<std::string, std::string>& hashes) {
    Verdict v;
    const std::string cut = image + ".cut";
    if (!cutVolume(image, at, cut)) {
        v.detail = "no NTFS boot sector";
        return v;
    }
    // One shell runs ntfsfix's verdict, then sleuthkit's copy of every file
    // in use, and one sha256sum prints "hash  path" of each asked-for file it
    // can read: a start of a program costs more than most of their work.
    const std::string files = cut + ".files";
    // Files recovered by an earlier judgement of the same image name would otherwise be hashed as
    // this volume's.
    fs::remove_all(files);
    // ntfsfix's own text goes to a file and its exit status to the output as "fix=0". If there is
    // no folder to enter, the shell ends there: the status is known, but no file counts as read.
    std::string script = "ntfsfix -n " + shellQuoted(cut) + " >" + shellQuoted(cut + ".fix") + " 2>&1; echo fix=$?;" +
                         "tsk_recover -a " + shellQuoted(cut) + " " + shellQuoted(files) + " >/dev/null 2>&1; cd " +
                         shellQuoted(files) + " || exit;";
    // With no names sha256sum would wait on its standard input. Empty `hashes` thus leave `read`
    // empty and filesEqual true, and the verdict rests on ntfsfix alone.
    if (!hashes.empty()) {
        script += " sha256sum";
        for (const auto& [path, hash] : hashes) script += " " + shellQuoted("." + path);
        script += ";";
    }
    std::ofstream(cut + ".sh") << script;
    const auto run = ntfswritetest::runTool(". " + shellQuoted(cut + ".sh"));
    std::map<std::string, std::string>& read = v.read;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (line == "fix=0") v.clean = true;
        // A hash is 64 digits, so only a real result has the gap at 64. Skipping the two spaces
        // and the dot turns "./a.bin" into "/a.bin", the form of the keys in `hashes`.
        const auto gap = line.find("  ./");
        if (gap == 64) read[line.substr(gap + 3)] = line.substr(0, gap);
    }
    std::ifstream fixOut(cut + ".fix");
    const std::string fix((std::istreambuf_iterator<char>(fixOut)), {});
    // Both the exit status and the message must agree.
    v.clean = v.clean && fix.find("was processed successfully") != std::string::npos;
    v.backupBootOnly = !v.clean && fix.find("Mounting volume... OK") != std::string::npos &&
                       fix.find("$MFTMirr completed successfully") != std::string::npos &&
                       fix.find("Checking the alternate boot sector... BAD") != std::string::npos;
    v.filesEqual = read == hashes;
    if (!v.clean) v.detail = fix;
    // Indexing `read` adds an empty entry for a path that was not read, so a missing file is
    // reported like a changed one.
    for (const auto& [path, hash] : hashes)
        if (read[path] != hash) v.detail += path + " reads back differently\n";
    fs::remove(cut);
    fs::remove(cut + ".fix");
    fs::remove(cut + ".sh");
    fs::remove_all(files);
    return v;
}

void Tally::add(std::size_t point, const Verdict& v) {
    ++points;
    if (v.sound()) {
        ++sound;
        return;
    }
    // Tested before the point is added, so the detail kept is the first unsound point's.
    if (unsound.empty()) firstDetail = v.detail;
    unsound.push_back(point);
}

std::string Tally::summary(const std::string& what) const {
    std::string text = what + ": " + std::to_string(sound) + " of " + std::to_string(points) + " points sound";
    if (!unsound.empty()) {
        text += "; not before write";
        for (const std::size_t k : unsound) text += " " + std::to_string(k);
        text += "\nfirst: " + firstDetail;
    }
    return text;
}

Scratch::Scratch() : dir_(testsupport::freshTempFolder("ntfssweep").string()) {}

Scratch::~Scratch() {
    // The variable keeps the folder by being set at all, whatever its value.
    if (std::getenv("VELMARIS_KEEP_COPIES") == nullptr) testsupport::removeTempFolder(dir_);
}

std::string Scratch::path(const std::string& name) const { return (fs::path(dir_) / name).string(); }

void runOn(const std::string& image, const Operation& operation, std::uint32_t sector_bytes) {
    // Sector sizes other than 512 are passed in the image's name, as in "disk.img@4096".
    platform::UseDiskImages(sector_bytes == 512 ? image : image + "@" + std::to_string(sector_bytes));
    {
        const auto disk =
            platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
        // On failure this returns from runOn alone: the operation has not run, and the caller
        // carries on.
        ASSERT_TRUE(disk.valid());
        operation(&disk);
    }
    // Comes after the inner block, so the handle is closed before the image is taken away.
    platform::UseDiskImages("");
}

std::vector<writesweep::Write> recordWrites(const std::string& original, const std::string& copy,
                                            const Operation& operation) {
    fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
    std::vector<writesweep::Write> writes;
    runOn(copy, [&](const platform::DeviceHandle* disk) {
        // The journal starts once the disk is open and ends with this lambda, so the list must be
        // taken out before it returns. `original` stays untouched as the base for stopped images,
        // and `copy` keeps the finished run.
        const writesweep::WriteJournal journal;
        operation(disk);
        writes = journal.writes();
    });
    return writes;
}

}  // namespace ntfssweep
