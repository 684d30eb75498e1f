/*
 * Builds the progress texts from an operation code and its counters, and animates the notice shown
 * while a file's clusters are gathered. ProgressCaption joins CaptionPrefix with ProgressPercent.
 * The animation stores no position: NextClusterLinkText finds the current step by comparing texts,
 * so the caller has to hand back exactly the text it was last given.
 */
#include "dialogs/ProgressCaption.h"

#include <iterator>

// The prefixes of codes 1 to 9 leave a bracket open, which ProgressCaption closes.
const char* CaptionPrefix(int code) {
    switch (code) {
        case 1: return "Scanning file system ...( ";
        case 2: return "Recovering files ...( ";
        case 3: return "Building virtual file system ...( ";
        case 4: return "Reseting all variables ...( ";
        case 5: return "Releasing all variables ...( ";
        case 6: return "Deep Scanning ...( ";
        case 7: return "Partition Recovering ...( ";
        case 8: return "Partition Copying ...( ";
        case 9: return "Disk Copying ...( ";
        case 10: return "Tree nodes checking ...";
        default: return "";
    }
}

std::int64_t ProgressPercent(std::uint64_t counter, std::uint64_t total) {
    if (total == 0) return 0;
    // Truncated but not capped: 250 of 100 gives 250, so callers limit it themselves.
    return static_cast<std::int64_t>(static_cast<double>(counter) / static_cast<double>(total) * 100.0);
}

std::string ProgressCaption(int code, std::uint64_t counter, std::uint64_t total) {
    const std::int64_t percent = ProgressPercent(counter, total);
    std::string caption = CaptionPrefix(code);
    // From the total on, the caption stays at 99 and drops the counts.
    if (percent >= 100) return caption + "99 % )";
    return caption + std::to_string(percent) + " % ) - " + std::to_string(counter) + "/" + std::to_string(total);
}

std::string BannerTitle(int code, const std::string& device) {
    switch (code) {
        case 1: return "Scanning file system ( " + device + " )";
        case 2: return "Recovering files";
        case 3: return "Building virtual file system (" + device + " )";
        case 4: return "Reseting all variables";
        case 5: return "Releasing all variables";
        case 6: return "Deep Scanning ( " + device + " )";
        case 7: return "Partition Recovering";
        case 8: return "Partition Copying";
        case 9: return "Disk Copying";
        case 10: return "Tree nodes checking ...";
        default: return "";
    }
}

namespace {

constexpr std::string_view kClusterLinkNotice = "Getting all cluster link of the file ";
constexpr std::string_view kClusterLinkTail = ",please wait";
constexpr std::size_t kNoticeCompared = 30;
// How much of the tail each step shows: the comma and the blank never show
// alone at the end.
constexpr std::size_t kClusterLinkSteps[] = {0, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The notice already ends in a blank, so step 0 adds only the dots; later steps need a blank of
// their own, as in "file ,pl ...".
std::string ClusterLinkStep(std::size_t letters) {
    std::string text(kClusterLinkNotice);
    text.append(kClusterLinkTail.substr(0, letters));
    if (letters > 0) text += ' ';
    return text + "...";
}

}  // namespace

bool IsClusterLinkNotice(const std::string& currentFile) {
    // Keeps the loop's index inside the string; a shorter text cannot be the notice.
    if (currentFile.size() < kNoticeCompared) return false;
    for (std::size_t i = 0; i < kNoticeCompared; ++i)
        if (Lower(currentFile[i]) != Lower(kClusterLinkNotice[i])) return false;
    return true;
}

std::string NextClusterLinkText(const std::string& shown) {
    const std::size_t count = std::size(kClusterLinkSteps);
    // Each step gives a different text, so at most one matches. The remainder leads from the full
    // tail of 12 letters back to none.
    for (std::size_t i = 0; i < count; ++i)
        if (ClusterLinkStep(kClusterLinkSteps[i]) == shown) return ClusterLinkStep(kClusterLinkSteps[(i + 1) % count]);
    return ClusterLinkStep(0);
}
