// The Filter command's choice of files, without a window: a table of settings
// against a table of files, and the listed folder's children it keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/AdvancedFilter.h"

namespace {

constexpr std::uint64_t kKb = 1024;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// The whole mask text serves as the group's key. A text outside the filter's table, such as
// "pictures" below, matches no file at all.
constexpr const char* kOffice = "*.doc,*.xls,*.ppt,*.pst";
constexpr const char* kNewOffice = "*.docx,*.xlsx,*.pptx";
constexpr const char* kModels = "*.max,*.3ds,*.cdr,*.ma";
constexpr const char* kVideo = "*.mp4,*.wmv,*.mov,*.avi,*.3gp4";

// The filter is on but no criterion is chosen. Such settings keep no file, unlike a filter that is
// switched off, which keeps them all.
AdvancedFilterSettings NoCriterion() {
    AdvancedFilterSettings s;
    s.useFilter = true;
    return s;
}

AdvancedFilterSettings ByName(const char* group) {
    AdvancedFilterSettings s;
    s.useFilter = true;
    s.byName = true;
    s.extensionGroup = group;
    return s;
}

// Takes KB but stores bytes, so 10 to 20 becomes 10240 to 20480. Both bounds are excluded: 10241
// bytes pass, 10240 and 20480 do not. The arithmetic is 64-bit because 4194304 KB is already 2^32
// bytes; cut to 32 bits, that bound would be 0.
AdvancedFilterSettings BySizeKb(std::int64_t lowerKb, std::int64_t upperKb) {
    AdvancedFilterSettings s;
    s.useFilter = true;
    s.bySize = true;
    s.lowerSize = lowerKb * 1024;
    s.upperSize = upperKb * 1024;
    return s;
}

// Both end days belong to the range. Any kind other than "Created time" and "Modified time", even
// an empty one, is expected to test the last access date.
AdvancedFilterSettings ByDate(const char* kind, FilterDate first, FilterDate last) {
    AdvancedFilterSettings s;
    s.useFilter = true;
    s.byDate = true;
    s.dateKind = kind;
    s.first = first;
    s.last = last;
    return s;
}

// The three default dates lie in different years, so a date case gives the expected answer only if
// the filter reads the date its kind names.
FilterFile File(const char* extension, std::uint64_t size = 1, FilterDate created = {2010, 6, 15},
                FilterDate modified = {2011, 2, 3}, FilterDate accessed = {2012, 9, 30}) {
    return {extension, size, created, modified, accessed};
}

// Each row builds its settings and its file from the helpers above. The date rows make sure that
// whole dates are compared, not their parts: 2010-6-15 lies between 2009-7-20 and 2011-5-2
// although month 6 is before 7 and after 5.
TEST(AdvancedFilterTest, KeepsExactlyTheFilesOfEachCase) {
    const struct {
        const char* what;
        AdvancedFilterSettings settings;
        FilterFile file;
        bool kept;
    } cases[] = {
        {"group member", ByName(kOffice), File("xls"), true},
        {"letter case ignored", ByName(kOffice), File("PST"), true},
        {"docx is no doc", ByName(kOffice), File("docx"), false},
        {"doc is no docx", ByName(kNewOffice), File("doc"), false},
        {"docx member", ByName(kNewOffice), File("DOCX"), true},
        {"short extension", ByName(kOffice), File("do"), false},
        {"no extension", ByName(kOffice), File(""), false},
        {"ma only itself", ByName(kModels), File("ma"), true},
        {"mat is no ma", ByName(kModels), File("mat"), false},
        {"max member", ByName(kModels), File("max"), true},
        {"four letters", ByName(kVideo), File("3gp4"), true},
        {"3gp is no 3gp4", ByName(kVideo), File("3gp"), false},
        {"group outside the table", ByName("pictures"), File("jpg"), false},
        {"size inside", BySizeKb(10, 20), File("bin", 10241), true},
        {"lower bound excluded", BySizeKb(10, 20), File("bin", 10 * kKb), false},
        {"upper bound excluded", BySizeKb(10, 20), File("bin", 20 * kKb), false},
        {"below", BySizeKb(10, 20), File("bin", 100), false},
        {"5 GiB file in 4 to 8 GiB", BySizeKb(4194304, 8388608), File("iso", 5 * kGiB), true},
        {"5 GiB file is no small one", BySizeKb(0, 2048), File("iso", 5 * kGiB + 1000), false},
        {"empty range", BySizeKb(0, 0), File("bin", 0), false},
        {"created inside one year", ByDate("Created time", {2010, 6, 1}, {2010, 6, 30}), File("a"), true},
        {"created first day included", ByDate("Created time", {2010, 6, 15}, {2010, 7, 1}), File("a"), true},
        {"created last day included", ByDate("Created time", {2010, 1, 1}, {2010, 6, 15}), File("a"), true},
        {"created day before", ByDate("Created time", {2010, 6, 16}, {2010, 12, 31}), File("a"), false},
        {"across years", ByDate("Created time", {2009, 12, 1}, {2010, 6, 14}), File("a"), false},
        {"month outside the range's months", ByDate("Created time", {2009, 7, 20}, {2011, 5, 2}), File("a"), true},
        {"modified", ByDate("Modified time", {2011, 2, 3}, {2011, 2, 3}), File("a"), true},
        {"modified, not created", ByDate("Modified time", {2010, 6, 15}, {2010, 6, 15}), File("a"), false},
        {"last access", ByDate("Last access time", {2012, 9, 1}, {2012, 9, 30}), File("a"), true},
        {"any other kind is last access", ByDate("", {2012, 9, 30}, {2012, 10, 1}), File("a"), true},
        {"no criterion", NoCriterion(), File("doc"), false},
    };
    // The row's label goes into the failure message, since all rows share this one line.
    for (const auto& c : cases) EXPECT_EQ(PassesAdvancedFilter(c.settings, c.file), c.kept) << c.what;
}

// Criteria are joined by "or": the 1-byte doc passes by name alone, the 15 KB mp3 by size alone,
// and only the 1-byte mp3 meets neither.
TEST(AdvancedFilterTest, OneHoldingCriterionIsEnough) {
    AdvancedFilterSettings s = BySizeKb(10, 20);
    s.byName = true;
    s.extensionGroup = kOffice;
    EXPECT_TRUE(PassesAdvancedFilter(s, File("doc", 15 * kKb)));
    EXPECT_TRUE(PassesAdvancedFilter(s, File("doc", 1)));
    EXPECT_TRUE(PassesAdvancedFilter(s, File("mp3", 15 * kKb)));
    EXPECT_FALSE(PassesAdvancedFilter(s, File("mp3", 1)));
}

// A folder node with children made by hand: name, extension, size, attribute.
template <typename Node>
class Folder {
public:
    // The root's attribute matters: the NTFS listing gives children for a folder or a lost-files
    // node, but none for a file node.
    explicit Folder(int attribute) { root_.attribute = attribute; }
    Folder& Add(const char* name, const char* extension, std::uint64_t size, int attribute = kAttrFile) {
        auto node = std::make_unique<Node>();
        node->name = name;
        node->extension = extension;
        node->size = size;
        node->attribute = attribute;
        // AppendChild links the node behind the current tail and returns the new tail, which keeps
        // the children in the order they were added. A null tail means there is no child yet.
        tail_ = AppendChild(&root_, tail_, node.get());
        // Moving the unique_ptr into the vector leaves the node at its address, so the links just
        // made stay valid even when the vector grows.
        nodes_.push_back(std::move(node));
        return *this;
    }
    const Node& root() const { return root_; }

private:
    Node root_;
    Node* tail_ = nullptr;
    std::vector<std::unique_ptr<Node>> nodes_;
};

template <typename Node>
std::vector<std::string> Names(const std::vector<const Node*>& nodes) {
    std::vector<std::string> names;
    for (const Node* node : nodes) names.push_back(node->name);
    return names;
}

// REPORT.DOC meets both criteria yet must appear once. SUB has a size inside the range, but being
// a folder it is neither listed nor counted as hidden, which leaves TINY.TXT as the only hidden
// file.
TEST(AdvancedFilterTest, FatFolderListsEachPassingFileOnceAndNoFolder) {
    Folder<FatTreeNode> folder(kAttrFolder);
    folder.Add("REPORT.DOC", "DOC", 15 * kKb)
        .Add("SUB", "", 15 * kKb, kAttrFolder)
        .Add("SONG.MP3", "MP3", 15 * kKb)
        .Add("TINY.TXT", "TXT", 3);
    AdvancedFilterSettings s = BySizeKb(10, 20);
    s.byName = true;
    s.extensionGroup = kOffice;
    using Names3 = std::vector<std::string>;
    // Starts at a value no result here equals, so a count that was never written would show.
    std::uint64_t hidden = 99;
    EXPECT_EQ(Names(FilteredFatChildren(folder.root(), s, &hidden)), (Names3{"REPORT.DOC", "SONG.MP3"}));
    EXPECT_EQ(hidden, 1u) << "the folder is no file the filter hid";
    // The criteria stay set; the switch alone must make them ineffective.
    s.useFilter = false;
    EXPECT_EQ(Names(FilteredFatChildren(folder.root(), s, &hidden)), (Names3{"REPORT.DOC", "SONG.MP3", "TINY.TXT"}));
    EXPECT_EQ(hidden, 0u);
}

TEST(AdvancedFilterTest, NtfsListsNamedFilesOfFoldersOnly) {
    Folder<NtfsTreeNode> folder(kAttrLostFiles);
    folder.Add("a.doc", "doc", 1).Add("", "doc", 1).Add("$Dir0000001", "", 0, kAttrFolder).Add("b.txt", "txt", 1);
    // Default settings have the filter off, and the hidden count may be left out of the call.
    AdvancedFilterSettings none;
    EXPECT_EQ(Names(FilteredNtfsChildren(folder.root(), none)), (std::vector<std::string>{"a.doc", "b.txt"}));
    std::uint64_t hidden = 99;
    EXPECT_EQ(Names(FilteredNtfsChildren(folder.root(), ByName(kOffice), &hidden)),
              (std::vector<std::string>{"a.doc"}));
    EXPECT_EQ(hidden, 1u) << "only b.txt: the nameless file and the folder are never listed";
    // A file node lists nothing even though its child matches, and the count left at 1 by the
    // previous call must be reset to 0.
    Folder<NtfsTreeNode> file(kAttrFile);
    file.Add("inner.doc", "doc", 1);
    EXPECT_TRUE(FilteredNtfsChildren(file.root(), ByName(kOffice), &hidden).empty());
    EXPECT_EQ(hidden, 0u);
}

}  // namespace
