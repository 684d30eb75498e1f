// Test-side reader of a FAT image file: reads the sectors the decoders need
// and lists the whole tree the way an independent lister does, so the suites
// compare the decoders' view of a volume with fls.
#pragma once

#include "format/fat/FatBootSector.h"
#include "format/fat/FatChain.h"
#include "format/fat/FatDirectory.h"

#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fattest {

// A fixture file made by tests/fixtures/make_fat_images.sh.
std::string fixturePath(const std::string& name);
std::string readText(const std::string& path);

// One listed entry: "d" or "r", deleted or not, full path with '/'.
struct Listed {
    char type = 'r';
    bool deleted = false;
    std::string path;
    auto operator<=>(const Listed&) const = default;
};
using Listing = std::multiset<Listed>;

// The entries of an fls -r -p output, without its virtual files, orphans and
// volume label.
Listing parseFls(const std::string& text);

// The entries only one side lists, one per line ("+" ours, "-" theirs);
// empty when the listings agree.
std::string listingDifference(const Listing& ours, const Listing& theirs);

std::string utf8(const std::u16string& name);

class FatImage {
public:
    explicit FatImage(const std::string& path);

    std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t length);
    const fat::BootSector& boot() const { return boot_; }
    const fat::FatLayout& layout() const { return layout_; }
    const std::vector<std::uint8_t>& fatCopy() const { return fat_; }

    fat::ChainResult chain(std::uint32_t first);
    Listing list();

private:
    std::vector<std::uint8_t> readCluster(std::uint32_t cluster);
    std::vector<std::vector<std::uint8_t>> directoryClusters(const fat::DirEntry* dir);
    void listDirectory(const fat::DirEntry* dir, const std::string& prefix, bool parentDeleted, Listing& out,
                       int depth);

    std::ifstream file_;
    fat::BootSector boot_;
    fat::FatLayout layout_;
    std::vector<std::uint8_t> fat_;
};

}  // namespace fattest
