// The preview, Search, Filter and the two viewers, driven through the real
// windows under Wine on a disk whose deleted files are pictures, texts and
// files of chosen sizes and dates (make-preview-disk.sh). One program and one
// Fast Scan serve the whole suite.
#include <gtest/gtest.h>

#include <richedit.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ProgramDriver.h"
#include "RemoteControls.h"
#include "TestPictures.h"
#include "controls/PictureFit.h"
#include "res/Resource.h"

namespace {

namespace fs = std::filesystem;

constexpr DWORD kStartMs = 60000;
constexpr DWORD kScanMs = 180000;
constexpr DWORD kWaitMs = 30000;
constexpr char kLoading[] = "Loading file.Please wait...";
constexpr char kTooBig[] = "File too big to preview.";
constexpr char kBadImage[] = "Bad image file.";
constexpr char kFilterCaption[] = "Advanced filter";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A name as the ANSI code page holds it (the page of Wine's locale), as the
// program's windows show it; whether the page holds every letter.
std::string Ansi(const std::wstring& name, bool* whole = nullptr) {
    char text[512] = {};
    BOOL lost = FALSE;
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, text, sizeof text, nullptr, &lost);
    if (whole) *whole = !lost;
    return text;
}

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text of a control of the program: GetWindowText gives only the
// caption of another process's window, not a rich edit's text.
std::string ControlText(HWND control) {
    std::vector<char> text(64 * 1024);
    ::SendMessageA(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    return text.data();
}

// Where the program puts the preview's copy.
fs::path PreviewFolder() {
    char path[MAX_PATH] = {};
    ::SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_FAVORITES, FALSE);
    return path;
}

class PreviewUiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = ui::MakeTempFolder("preview");
        const std::string image = folder_ + "\\preview.img";
        const std::string source = ui::WindowsPath(Env("VELMARIS_TEST_DATA") + "/preview/preview.img");
        ASSERT_TRUE(::CopyFileA(source.c_str(), image.c_str(), FALSE)) << source;
        options_.images = {image};
        options_.program = ui::WindowsPath(VELMARIS_PROGRAM);
        originals_ = ui::WindowsPath(Env("VELMARIS_TEST_DATA") + "/preview/originals");
        program_ = new ui::RunningProgram(options_);
        ASSERT_TRUE(program_->started());
        window_ = ui::WaitForMainWindow(*program_, kStartMs);
        ASSERT_NE(window_, nullptr);
        ASSERT_NO_FATAL_FAILURE(FastScanNtfs());
    }

    static void TearDownTestSuite() {
        delete program_;
        program_ = nullptr;
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void SetUp() override {
        ASSERT_NE(program_, nullptr);
        ASSERT_NE(window_, nullptr);
    }

    static ui::RemoteTree Tree() { return ui::RemoteTree(program_->handle(), ::GetDlgItem(window_, 1004)); }
    static ui::RemoteList List() { return ui::RemoteList(program_->handle(), ::GetDlgItem(window_, 1005)); }
    static HWND Control(int id) { return ::GetDlgItem(window_, id); }
    static std::string RichText() { return ControlText(Control(IDC_RICH_PREVIEW)); }
    static bool PictureShown() { return ::IsWindowVisible(Control(IDC_PIC_PREVIEW)) != FALSE; }
    static bool ViewEnabled() { return ::IsWindowEnabled(Control(IDC_BTN_VIEW)) != FALSE; }

    static void FastScanNtfs() {
        ui::Press(Control(1000));
        HWND chooser = program_->WaitForTopWindow("Devices", kWaitMs);
        ASSERT_NE(chooser, nullptr);
        ui::RemoteList volumes(program_->handle(), ::FindWindowExA(chooser, nullptr, "SysListView32", nullptr));
        int row = -1;
        ui::WaitUntil([&] { return (row = volumes.FindRow(2, "NTFS")) >= 0; }, kWaitMs);
        ASSERT_GE(row, 0);
        volumes.ClickAt(row, 0, 10, 5);
        ASSERT_TRUE(ui::WaitUntil([&] { return volumes.Selected() == row; }, kWaitMs));
        ui::Press(::GetDlgItem(chooser, IDOK));
        HTREEITEM top = nullptr;
        ASSERT_TRUE(ui::WaitUntil(
            [&] {
                top = Tree().Root();
                return top && Tree().Find(top, "Mixed") && !program_->FindTopWindow("Operation Progress") &&
                       ::IsWindowEnabled(window_);
            },
            kScanMs));
    }

    // Clicks a folder of the volume and waits for the list to show `file`.
    // The list is emptied first: rows from before are no answer.
    static void ShowFolder(const std::string& name, const std::string& file) {
        const HTREEITEM folder = Tree().Find(Tree().Root(), name);
        ASSERT_NE(folder, nullptr) << name;
        ::SendMessageA(List().window(), LVM_DELETEALLITEMS, 0, 0);
        ASSERT_TRUE(Tree().Click(folder, TVHT_ONITEMLABEL));
        ASSERT_TRUE(ui::WaitUntil([&] { return List().FindRow(0, file) >= 0; }, kWaitMs)) << file;
    }

    // Clicks a file's name, clear of its check box, and waits until the
    // preview has finished with it. The preview boxes are blanked first, so
    // that what the file before left there is not taken for the answer.
    static void ClickFile(const std::string& name) {
        constexpr char kBlank[] = "(before the click)";
        const int row = List().FindRow(0, name);
        ASSERT_GE(row, 0) << name;
        ClearSelection();
        ::ShowWindow(Control(IDC_PIC_PREVIEW), SW_HIDE);
        ::SendMessageA(Control(IDC_RICH_PREVIEW), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(kBlank));
        const RECT cell = List().CellRect(row, 0);
        const int side = cell.bottom - cell.top;
        List().ClickAt(row, 0, 3 * side + 20, side / 2);
        ASSERT_TRUE(ui::WaitUntil([&] { return SelectedRow() == row; }, kWaitMs)) << name;
        ASSERT_TRUE(ui::WaitUntil(
            [&] {
                if (PictureShown()) return true;
                const std::string text = RichText();
                return text != kBlank && text != kLoading;
            },
            kWaitMs))
            << name;
    }

    static void ClearSelection() {
        ui::RemoteMemory memory(program_->handle(), sizeof(LVITEMA));
        LVITEMA item{};
        item.stateMask = LVIS_SELECTED;
        memory.Write(&item, sizeof item);
        ::SendMessageA(List().window(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), memory.param());
    }

    static std::vector<std::string> ListedNames() {
        std::vector<std::string> names;
        for (int row = 0; row < List().Count(); ++row) names.push_back(List().Text(row, 0));
        std::sort(names.begin(), names.end());
        return names;
    }

    // Searches the list for `text` as the Search button does; a sent click
    // returns once the command has run.
    static int Search(const std::string& text) {
        ::SendMessageA(Control(IDC_EDIT_SEARCH), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        ::SendMessageA(Control(IDC_BTN_SEARCH), BM_CLICK, 0, 0);
        return SelectedRow();
    }

    // Opens the Filter dialog, lets `set` fill it, presses OK and waits for
    // the list to hold `listed` (grey rows included).
    static void Filter(const std::function<void(HANDLE, HWND)>& set, const std::vector<std::string>& listed,
                       const char* what) {
        ui::Press(Control(IDC_BTN_FILTER));
        HWND dialog = program_->WaitForTopWindow(kFilterCaption, kWaitMs);
        ASSERT_NE(dialog, nullptr) << what;
        ::Sleep(200);
        set(program_->handle(), dialog);
        ui::Press(::GetDlgItem(dialog, IDOK));
        ASSERT_TRUE(ui::WaitUntil([&] { return !::IsWindow(dialog) && ::IsWindowEnabled(window_); }, kWaitMs)) << what;
        // The program empties the list and fills it again after the dialog
        // has gone, and answers a reader while it shows the busy cursor in
        // between: the list is read until it holds what the filter keeps
        // (an emptied list is all that "no criterion" ever shows).
        ui::WaitUntil([&] { return ListedNames() == listed; }, kWaitMs);
        EXPECT_EQ(ListedNames(), listed) << what;
    }

    static int SelectedRow() {
        return static_cast<int>(
            ::SendMessageA(List().window(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }

    static void Screenshot(const std::string& name) {
        const std::string artifacts = Env("VELMARIS_ARTIFACTS_UNIX");
        if (artifacts.empty()) return;
        EXPECT_TRUE(ui::SaveScreenshot(artifacts + "/" + name + ".png")) << name;
    }

    static inline std::string folder_;
    static inline fs::path originals_;
    static inline ui::StartOptions options_;
    static inline ui::RunningProgram* program_ = nullptr;
    static inline HWND window_ = nullptr;
};

// The picture box's pixel at a fraction of the drawn picture, which the box
// fits into the preview area keeping its proportions.
COLORREF PicturePixel(HWND box, int pictureWidth, int pictureHeight, double fx, double fy) {
    RECT outer{};
    ::GetWindowRect(box, &outer);
    const auto fit = FitPicture(pictureWidth, pictureHeight, outer.right - outer.left, outer.bottom - outer.top);
    if (!fit) return CLR_INVALID;
    const ScreenPixels shot = CaptureClient(box);
    const int x = fit->x + static_cast<int>(fit->width * fx);
    const int y = fit->y + static_cast<int>(fit->height * fy);
    if (x >= shot.width || y >= shot.height) return CLR_INVALID;
    return shot.At(x, y);
}

// Whether the box comes to show `colour` there (it paints on its own time).
bool PictureShows(int pictureWidth, int pictureHeight, double fx, double fy, COLORREF colour, int tolerance, HWND box) {
    return ui::WaitUntil(
        [&] { return Near(PicturePixel(box, pictureWidth, pictureHeight, fx, fy), colour, tolerance); }, kWaitMs);
}


TEST_F(PreviewUiTest, PicturesAndTextsAreShownAndTheirCopyReplaced) {
    const fs::path copies = PreviewFolder();
    ShowFolder("Pictures", "holiday_photo.jpg");
    ClickFile("holiday_photo.jpg");
    ASSERT_TRUE(PictureShown()) << RichText();
    EXPECT_TRUE(ViewEnabled());
    EXPECT_TRUE(Bytes(copies / "holiday_photo.jpg") == Bytes(originals_ / "Pictures/holiday_photo.jpg"));
    EXPECT_TRUE(PictureShows(320, 160, 0.25, 0.5, RGB(200, 30, 30), 40, Control(IDC_PIC_PREVIEW)));
    EXPECT_TRUE(PictureShows(320, 160, 0.75, 0.5, RGB(30, 30, 200), 40, Control(IDC_PIC_PREVIEW)));
    Screenshot("preview-pane");

    ClickFile("chart.png");
    ASSERT_TRUE(PictureShown());
    EXPECT_FALSE(fs::exists(copies / "holiday_photo.jpg")) << "the last copy is left behind";
    EXPECT_TRUE(fs::exists(copies / "chart.png"));
    EXPECT_TRUE(PictureShows(240, 240, 0.5, 0.25, RGB(30, 180, 60), 24, Control(IDC_PIC_PREVIEW)));
    EXPECT_TRUE(PictureShows(240, 240, 0.5, 0.75, RGB(240, 200, 20), 24, Control(IDC_PIC_PREVIEW)));

    ClickFile("edge.jpg");  // the largest size that is extracted, but no picture
    EXPECT_FALSE(PictureShown());
    EXPECT_EQ(RichText(), kBadImage);
    EXPECT_FALSE(ViewEnabled());

    ClickFile("poster.jpg");
    EXPECT_EQ(RichText(), kTooBig);
    EXPECT_FALSE(PictureShown());
    EXPECT_FALSE(fs::exists(copies / "poster.jpg")) << "a file too big was extracted";
    EXPECT_FALSE(fs::exists(copies / "edge.jpg"));

    // Another folder's listing leaves nothing of this one in the preview.
    ClickFile("chart.png");
    ASSERT_TRUE(PictureShown());
    ASSERT_TRUE(ViewEnabled());
    ShowFolder("Notes", "readme.txt");
    EXPECT_FALSE(PictureShown());
    EXPECT_FALSE(ViewEnabled());
    EXPECT_EQ(RichText(), "");
    EXPECT_FALSE(fs::exists(copies / "chart.png")) << "the other folder's copy is left behind";
    ClickFile("readme.txt");
    EXPECT_FALSE(PictureShown());
    EXPECT_EQ(RichText(), Bytes(originals_ / "Notes/readme.txt"));
    ClickFile("long.txt");
    EXPECT_EQ(RichText().size(), 15359u);
    ClickFile("toolong.txt");
    EXPECT_EQ(RichText(), kTooBig);
}

TEST_F(PreviewUiTest, ViewOpensTheBigPictureSizedToTheWorkArea) {
    ShowFolder("Pictures", "panorama.jpg");
    ClickFile("panorama.jpg");
    ASSERT_TRUE(ViewEnabled());
    ui::Press(Control(IDC_BTN_VIEW));
    HWND viewer = program_->WaitForTopWindow("View As Image", kWaitMs);
    ASSERT_NE(viewer, nullptr);
    ::Sleep(500);
    RECT work{};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT window{};
    ::GetWindowRect(viewer, &window);
    EXPECT_EQ(window.left, work.left);
    EXPECT_EQ(window.top, work.top);
    EXPECT_EQ(window.right, work.right);
    EXPECT_EQ(window.bottom, work.bottom);
    // The picture at its own size: its green 100-pixel corner is not scaled.
    const auto shows = [&](int x, int y, COLORREF colour) {
        return ui::WaitUntil(
            [&] {
                const ScreenPixels shot = CaptureClient(::GetDlgItem(viewer, IDC_BIGPIC_PICTURE));
                return shot.width > x && shot.height > y && Near(shot.At(x, y), colour, 24);
            },
            kWaitMs);
    };
    EXPECT_TRUE(shows(90, 90, RGB(30, 180, 60)));
    EXPECT_TRUE(shows(110, 110, RGB(90, 90, 90)));
    ::PostMessageA(viewer, WM_CLOSE, 0, 0);
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(viewer); }, kWaitMs));

    // A smaller picture gets a window fitted to it, centred on the main window.
    ClickFile("holiday_photo.jpg");
    ui::Press(Control(IDC_BTN_VIEW));
    viewer = program_->WaitForTopWindow("View As Image", kWaitMs);
    ASSERT_NE(viewer, nullptr);
    ::GetWindowRect(viewer, &window);
    EXPECT_EQ(window.right - window.left, 320 + 8);
    EXPECT_EQ(window.bottom - window.top, 160 + 24);
    const POINT off = ui::CentreOffset(viewer, window_);
    EXPECT_LE(std::abs(off.x), 1);
    EXPECT_LE(std::abs(off.y), 1);
    EXPECT_TRUE(shows(240, 80, RGB(30, 30, 200)));
    Screenshot("big-picture-viewer");
    ::PostMessageA(viewer, WM_CLOSE, 0, 0);
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(viewer); }, kWaitMs));
}

TEST_F(PreviewUiTest, SearchFindsBySubstringWrapsAndSaysWhenNothingMatches) {
    ShowFolder("Pictures", "holiday_photo.jpg");
    ClickFile(List().Text(0, 0));  // the search starts at the clicked row
    std::vector<int> jpegs;
    for (int row = 0; row < List().Count(); ++row)
        if (List().Text(row, 0).find(".jpg") != std::string::npos) jpegs.push_back(row);
    ASSERT_EQ(jpegs.size(), 4u);
    std::vector<int> found;
    for (std::size_t click = 0; click <= jpegs.size(); ++click) found.push_back(Search(".JPG"));
    std::vector<int> expected = jpegs;
    expected.push_back(jpegs.front());
    EXPECT_EQ(found, expected) << "every match in turn, then the first again";
    const int photo = Search("Photo");
    EXPECT_EQ(List().Text(photo, 0), "holiday_photo.jpg");

    // Enter in the search line searches as the button does: the next match.
    const auto after = std::upper_bound(jpegs.begin(), jpegs.end(), photo);
    const int next = after == jpegs.end() ? jpegs.front() : *after;
    ::SendMessageA(Control(IDC_EDIT_SEARCH), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(".jpg"));
    ui::PostKey(Control(IDC_EDIT_SEARCH), VK_RETURN);
    EXPECT_TRUE(ui::WaitUntil([&] { return SelectedRow() == next; }, kWaitMs))
        << "Enter selected row " << SelectedRow() << ", not " << next;

    const int before = SelectedRow();
    ::SendMessageA(Control(IDC_EDIT_SEARCH), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("no such name"));
    ui::Press(Control(IDC_BTN_SEARCH));
    HWND box = program_->WaitForTopWindow("Search", kWaitMs);
    ASSERT_NE(box, nullptr) << "a search that finds nothing says so";
    EXPECT_EQ(ui::ChildTexts(box, "Static").back(), "No file name in this folder contains \"no such name\".");
    ui::Press(::GetDlgItem(box, IDOK) ? ::GetDlgItem(box, IDOK) : ::GetDlgItem(box, IDCANCEL));
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(box); }, kWaitMs));
    EXPECT_EQ(SelectedRow(), before);
}

// One run of the Filter command on the Mixed folder: `set` fills the dialog.
struct FilterCase {
    const char* what;
    std::function<void(HANDLE, HWND)> set;
    std::vector<std::string> listed;
};

void Pick(HWND dialog, int combo, const char* text) {
    ::SendMessageA(::GetDlgItem(dialog, combo), CB_SELECTSTRING, static_cast<WPARAM>(-1),
                   reinterpret_cast<LPARAM>(text));
}

void Tick(HWND dialog, int box, bool ticked) {
    ::SendMessageA(::GetDlgItem(dialog, box), BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Sizes(HWND dialog, const char* lower, const char* upper) {
    ::SendMessageA(::GetDlgItem(dialog, IDC_FILTER_SIZE_FROM), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lower));
    ::SendMessageA(::GetDlgItem(dialog, IDC_FILTER_SIZE_TO), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(upper));
}

void Dates(HANDLE process, HWND dialog, const char* kind, SYSTEMTIME first, SYSTEMTIME last) {
    Tick(dialog, IDC_FILTER_BY_DATE, true);
    Pick(dialog, IDC_FILTER_DATE_KIND, kind);
    ui::RemoteMemory memory(process, sizeof(SYSTEMTIME));
    for (const auto& [id, date] : {std::pair{IDC_FILTER_DATE_FROM, first}, std::pair{IDC_FILTER_DATE_TO, last}}) {
        memory.Write(&date, sizeof date);
        ::SendMessageA(::GetDlgItem(dialog, id), DTM_SETSYSTEMTIME, GDT_VALID, memory.param());
    }
}

SYSTEMTIME Day(WORD year, WORD month, WORD day) {
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    return time;
}

TEST_F(PreviewUiTest, FilterKeepsExactlyTheFilesOfEachCase) {
    using Names = std::vector<std::string>;
    const Names all = {"budget.docx", "clip.mp4", "model.ma", "model.mat", "report.doc", "song.mp3"};
    const FilterCase cases[] = {
        {"first group, no docx", [](HANDLE, HWND) {}, {"report.doc"}},
        {"docx group", [](HANDLE, HWND d) { Pick(d, IDC_FILTER_GROUP, "*.docx,*.xlsx,*.pptx"); }, {"budget.docx"}},
        {"ma and not mat", [](HANDLE, HWND d) { Pick(d, IDC_FILTER_GROUP, "*.max,*.3ds,*.cdr,*.ma"); }, {"model.ma"}},
        {"10 to 20 KB, bounds excluded",
         [](HANDLE, HWND d) {
             Tick(d, IDC_FILTER_BY_NAME, false);
             Sizes(d, "20", "10");
         },
         {"budget.docx", "clip.mp4", "report.doc"}},
        {"size or name", [](HANDLE, HWND d) { Sizes(d, "10", "20"); }, {"budget.docx", "clip.mp4", "report.doc"}},
        {"modified within one month",
         [](HANDLE p, HWND d) {
             Tick(d, IDC_FILTER_BY_NAME, false);
             Dates(p, d, "Modified time", Day(2010, 6, 30), Day(2010, 6, 1));
         },
         {"budget.docx", "clip.mp4"}},
        {"created within one month",
         [](HANDLE p, HWND d) {
             Tick(d, IDC_FILTER_BY_NAME, false);
             Dates(p, d, "Created time", Day(2010, 6, 1), Day(2010, 6, 30));
         },
         {"budget.docx", "song.mp3"}},
        {"last access, both days included",
         [](HANDLE p, HWND d) {
             Tick(d, IDC_FILTER_BY_NAME, false);
             Dates(p, d, "Last access time", Day(2012, 2, 1), Day(2012, 3, 3));
         },
         {"clip.mp4", "model.ma", "song.mp3"}},
        {"do not use filter",
         [](HANDLE, HWND d) { ::SendMessageA(::GetDlgItem(d, IDC_FILTER_DONT_USE), BM_CLICK, 0, 0); }, all},
        {"no criterion", [](HANDLE, HWND d) { Tick(d, IDC_FILTER_BY_NAME, false); }, {}},
    };
    ShowFolder("Mixed", "report.doc");
    ASSERT_EQ(ListedNames(), all);
    for (const FilterCase& c : cases) {
        ShowFolder("Mixed", "report.doc");
        // Below the files kept, a grey row counts the files the filter hid
        // (none with no criterion: the filter then lists nothing at all).
        Names listed = c.listed;
        const std::size_t hidden = all.size() - listed.size();
        if (!listed.empty() && hidden > 0)
            listed.push_back(std::to_string(hidden) + (hidden == 1 ? " more file" : " more files") +
                             " hidden by the Filter");
        std::sort(listed.begin(), listed.end());
        ASSERT_NO_FATAL_FAILURE(Filter(c.set, listed, c.what));
    }
}

// A folder whose every file the filter hid says how many, in the grey row
// the Search Filter's folders show, never that it holds no deleted file.
TEST_F(PreviewUiTest, FilterSaysHowManyFilesItHidInAFolderOfTexts) {
    ShowFolder("Notes", "readme.txt");
    ASSERT_NO_FATAL_FAILURE(Filter([](HANDLE, HWND) {}, {"3 files hidden by the Filter"}, "the first group"));
    Screenshot("filter-hid-every-file");
}

// Names of Latin, Cyrillic, Greek and CJK letters: the tree and the list
// show each as the ANSI code page holds it, and Search finds by that text
// each name the page holds whole.
TEST_F(PreviewUiTest, NamesShowAsTheAnsiCodePageHoldsThem) {
    const std::wstring names[] = {L"na\u00EFve caf\u00E9.txt",
                                  L"\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440.txt",
                                  L"\u0393\u03B5\u03B9\u03AC \u03C3\u03BF\u03C5.txt", L"\u65E5\u672C\u8A9E.txt"};
    std::vector<std::string> shown, whole;
    for (const std::wstring& name : names) {
        bool kept = false;
        shown.push_back(Ansi(name, &kept));
        if (kept) whole.push_back(shown.back());
    }
    ASSERT_FALSE(whole.empty()) << "the code page " << ::GetACP() << " holds none of the names";
    ShowFolder(Ansi(L"Soci\u00E9t\u00E9"), whole.front());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(ListedNames(), shown);
    // A search that finds nothing holds the sent click in its message box:
    // only listed names are searched for.
    for (const std::string& name : whole) {
        ASSERT_GE(List().FindRow(0, name), 0) << name;
        ClearSelection();
        const int row = Search(name);
        ASSERT_GE(row, 0) << name;
        EXPECT_EQ(List().Text(row, 0), name);
    }
    Screenshot("names-code-page-" + std::to_string(::GetACP()));
}

// Save Files, beside the list, is the Tab key's next stop after the list
// (not the last of the window's), and the search line the one after it.
TEST_F(PreviewUiTest, TabGoesFromTheFileListToSaveFilesThenToTheSearchLine) {
    ShowFolder("Notes", "readme.txt");
    ClickFile("readme.txt");
    ASSERT_TRUE(::IsWindowEnabled(Control(IDOK))) << "Save Files is off after a scan";
    ASSERT_TRUE(ui::WaitUntil([&] { return ui::KeyboardOf(window_).focus == List().window(); }, kWaitMs));
    for (int id : {IDOK, IDC_EDIT_SEARCH}) {
        ASSERT_TRUE(ui::TypeKey(window_, VK_TAB));
        EXPECT_TRUE(ui::WaitUntil([&] { return ui::KeyboardOf(window_).focus == Control(id); }, kWaitMs))
            << "Tab stops at control " << ::GetDlgCtrlID(ui::KeyboardOf(window_).focus) << ", not " << id;
    }
}

// The items of the tree's top level whose label shows the selection's colour.
std::vector<std::string> HighlightedItems(const ui::RemoteTree& tree) {
    std::vector<std::string> shown;
    const ScreenPixels shot = CaptureClient(tree.window());
    const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT);
    const HTREEITEM top = tree.Root();
    for (HTREEITEM item = top; item; item = item == top ? tree.Child(top) : tree.Next(item)) {
        const RECT label = tree.ItemRect(item, true);
        if (label.right <= 1 || label.bottom > shot.height || label.right > shot.width) continue;
        if (Near(shot.At(label.right - 2, label.top + 1), highlight)) shown.push_back(tree.Text(item));
    }
    return shown;
}

// A tick on a folder's box changes no selection: the selected folder stays
// the one row in the selection's colour, also once another is selected.
TEST_F(PreviewUiTest, ATickOnAFolderBoxLeavesTheSelectionTheOneHighlightedRow) {
    const HTREEITEM notes = Tree().Find(Tree().Root(), "Notes");
    ASSERT_NE(notes, nullptr);
    const auto tick = [&](int state) {
        ASSERT_TRUE(Tree().Click(notes, TVHT_ONITEMSTATEICON));
        ASSERT_TRUE(ui::WaitUntil([&] { return Tree().CheckState(notes) == state; }, kWaitMs));
    };
    // What the tree paints of itself once its work is done.
    const auto highlighted = [&] {
        ui::WaitUntil([&] { return !::GetUpdateRect(Tree().window(), nullptr, FALSE); }, kWaitMs);
        return HighlightedItems(Tree());
    };
    using Names = std::vector<std::string>;
    ShowFolder("Mixed", "report.doc");
    ASSERT_NO_FATAL_FAILURE(tick(3));
    EXPECT_EQ(highlighted(), Names{"Mixed"});
    Screenshot("tree-tick-beside-the-selection");
    ShowFolder("Pictures", "chart.png");
    EXPECT_EQ(highlighted(), Names{"Pictures"});
    ASSERT_NO_FATAL_FAILURE(tick(1));
    EXPECT_EQ(highlighted(), Names{"Pictures"});
}

TEST_F(PreviewUiTest, TheAgreementViewerShowsTheRichTextResource) {
    ::PostMessageA(window_, WM_COMMAND, ID_MENU_VIEW_EULA, 0);
    HWND viewer = program_->WaitForTopWindow("END-USER LICENSE AGREEMENT", kWaitMs);
    ASSERT_NE(viewer, nullptr);
    ::Sleep(500);
    const HWND text = ::GetDlgItem(viewer, IDC_EULA_TEXT);
    const std::string shown = ControlText(text);
    EXPECT_NE(shown.find("End-User License Agreement"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\\rtf"), std::string::npos) << "shown as plain text";
    ui::RemoteMemory selection(program_->handle(), 256);
    const char zeros[256] = {};
    selection.Write(zeros, sizeof zeros);
    ::SendMessageA(text, EM_GETSELTEXT, 0, selection.param());
    char selected[256] = {};
    selection.Read(selected, sizeof selected - 1);
    EXPECT_STREQ(selected, "source code");
    EXPECT_TRUE(::IsWindowEnabled(text));
    Screenshot("agreement-viewer");
    ui::Press(::GetDlgItem(viewer, IDOK));
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(viewer); }, kWaitMs));
}

// Last: the program ends here.
TEST_F(PreviewUiTest, ClosingTheWindowDeletesThePreviewCopy) {
    ShowFolder("Pictures", "chart.png");
    ClickFile("chart.png");
    ASSERT_TRUE(fs::exists(PreviewFolder() / "chart.png"));
    ui::Press(Control(IDC_BTN_CLOSE));
    EXPECT_EQ(program_->WaitForExit(kScanMs), 90u);
    EXPECT_FALSE(fs::exists(PreviewFolder() / "chart.png"));
}

}  // namespace
