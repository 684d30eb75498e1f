/*
 * Opens a FAT volume image and rebuilds its tree through the fat decoders, in the same form that
 * parseFls gives to fls output, so two listings can be compared as multisets. The constructor
 * reads the boot sector, derives the layout from it and then loads one FAT; chain walks use that
 * copy in memory. A listing starts at the root with a null entry: listDirectory takes the bytes
 * from directoryClusters, records the entries and then descends into the folders it met. Reads of
 * the image go through read(), which moves one shared stream.
 */
#include "FatImage.h"
#include "tests/support/Utf8.h"

#include "format/fat/FatTable.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace fattest {

namespace {

// Folder depth at which the lister gives up: a guard against a looping tree.
constexpr int kMaxDepth = 64;

}  // namespace

std::string fixturePath(const std::string& name) {
    const char* root = std::getenv("VELMARIS_TEST_DATA");
    std::string path = std::string(root ? root : ".") + "/fat/" + name;
#ifdef _WIN32
    // Without a drive letter, Windows would resolve a leading '/' against the current drive.
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
#endif
    return path;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads lines such as "d/d * 5:<tab>OLD", which becomes {'d', deleted, "OLD"}: the type is the
// first character, a '*' at position 4 means deleted, and the path follows the tab. Lines without
// a tab are skipped.
Listing parseFls(const std::string& text) {
    Listing out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos || line.size() < 3) continue;
        const std::string path = line.substr(tab + 1);
        if (line[0] == 'v' || line[0] == 'V' || path.rfind("$OrphanFiles", 0) == 0) continue;
        if (path.find("(Volume Label Entry)") != std::string::npos) continue;
        out.insert({line[0], line.compare(4, 1, "*") == 0, path});
    }
    return out;
}

// Compares how often each entry occurs, not just whether it does. An entry we list twice and fls
// once comes out as two '+' lines and one '-' line.
std::string listingDifference(const Listing& ours, const Listing& theirs) {
    std::string out;
    auto describe = [&out](char side, const Listed& e) {
        out += side;
        out += ' ';
        out += e.type;
        out += e.deleted ? " * " : "   ";
        out += e.path + "\n";
    };
    for (const Listed& e : ours)
        if (ours.count(e) != theirs.count(e)) describe('+', e);
    for (const Listed& e : theirs)
        if (ours.count(e) != theirs.count(e)) describe('-', e);
    return out;
}

std::string utf8(const std::u16string& name) { return testsupport::toUtf8(name); }

// Throws when the file cannot be opened, is too short for a boot sector or has no valid layout, so
// a constructed image always has its layout set.
FatImage::FatImage(const std::string& path) : file_(path, std::ios::binary) {
    if (!file_) throw std::runtime_error("cannot open " + path);
    auto boot = fat::decodeBootSector(read(0, fat::kBootSectorBytes));
    if (!boot) throw std::runtime_error("short boot sector in " + path);
    boot_ = *boot;
    auto layout = fat::computeLayout(boot_);
    if (!layout.layout) throw std::runtime_error(std::string(fat::describeBootProblem(layout.problem)));
    layout_ = *layout.layout;
    fat_ = read(layout_.fatStartSector * layout_.bytesPerSector, static_cast<std::size_t>(layout_.fatBytes()));
}

std::vector<std::uint8_t> FatImage::read(std::uint64_t offset, std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    // A read that ran into the end of the file leaves error flags on the stream, and the next seek
    // would fail until they are cleared.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    // A short read returns fewer bytes than asked for, without an error; callers see it only in
    // the size.
    bytes.resize(static_cast<std::size_t>(file_.gcount()));
    return bytes;
}

fat::ChainResult FatImage::chain(std::uint32_t first) {
    return fat::walkChain(layout_.type, layout_.maxCluster(), first, fat::fatEntriesFrom(layout_.type, fat_));
}

std::vector<std::uint8_t> FatImage::readCluster(std::uint32_t cluster) {
    auto offset = layout_.clusterByteOffset(cluster);
    if (!offset) return {};
    return read(*offset, layout_.bytesPerCluster);
}

// Returns a folder's contents piece by piece; a null dir means the root. On FAT12 and FAT16 the
// root is a fixed area outside the clusters and comes back as one piece.
std::vector<std::vector<std::uint8_t>> FatImage::directoryClusters(const fat::DirEntry* dir) {
    std::vector<std::vector<std::uint8_t>> out;
    const bool fat32 = layout_.type == fat::FatType::Fat32;
    if (dir == nullptr && !fat32) {
        out.push_back(read(layout_.rootDirStartSector * layout_.bytesPerSector,
                           static_cast<std::size_t>(layout_.rootDirBytes())));
        return out;
    }
    const std::uint32_t first = dir == nullptr ? layout_.rootCluster : dir->firstCluster(fat32);
    if (dir != nullptr && dir->isDeleted()) {
        // The chain of a deleted folder is gone: read its first cluster, and
        // only when it still holds the folder's own "." entry.
        auto cluster = readCluster(first);
        if (fat::startsFolder(cluster, first, fat32)) out.push_back(cluster);
        return out;
    }
    // How the chain ended is not looked at, so a damaged chain still yields the clusters before
    // the damage.
    for (std::uint32_t c : chain(first).clusters) out.push_back(readCluster(c));
    return out;
}

void FatImage::listDirectory(const fat::DirEntry* dir, const std::string& prefix, bool parentDeleted, Listing& out,
                             int depth) {
    if (depth > kMaxDepth) return;
    // Folders are gathered first and entered only after this one has been read to its end.
    std::vector<std::pair<fat::DirEntry, std::string>> folders;
    // One walker serves all clusters of the folder, so a long name split between two of them stays
    // whole.
    fat::DirectoryWalker walker;
    for (const auto& cluster : directoryClusters(dir)) {
        const auto state = walker.feed(cluster, [&](const fat::DirItem& item) {
            const fat::DirEntry& e = item.entry;
            // Following "." or ".." would lead back into this folder or its parent.
            if (e.state == fat::EntryState::Dot || e.isVolumeLabel()) return fat::Visit::Continue;
            const std::string name = item.longName.usable() ? utf8(item.longName.name) : e.shortName('_');
            // Whatever lies under a deleted folder is listed as deleted, even if its own entry is
            // not marked.
            const bool deleted = parentDeleted || e.isDeleted();
            out.insert({e.isDirectory() ? 'd' : 'r', deleted, prefix + name});
            if (e.isDirectory()) folders.emplace_back(e, prefix + name + "/");
            return fat::Visit::Continue;
        });
        // The end marker closes the whole folder, so clusters after it in the chain are not read.
        if (state == fat::WalkState::Ended) break;
    }
    for (const auto& [entry, path] : folders) {
        listDirectory(&entry, path, parentDeleted || entry.isDeleted(), out, depth + 1);
    }
}

Listing FatImage::list() {
    Listing out;
    listDirectory(nullptr, "", false, out, 0);
    return out;
}

}  // namespace fattest
