// The program started for real under Wine: start-up, the main window's layout,
// its menu and caption buttons, and the exit codes of each way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "ProgramDriver.h"
#include "ProgressReading.h"

namespace {

constexpr DWORD kStartMs = 60000;
constexpr DWORD kExitMs = 30000;
constexpr const char* kCaption = "Velmaris Data Recovery";
constexpr const char* kFontCaption = "Missing Font File!";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Copies the demo disks into a fresh temporary folder: the program never sees
// the shared copies.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = ui::MakeTempFolder("ui");
        ASSERT_TRUE(ui::CopyDemoDisks(folder_, options_)) << Env("VELMARIS_TEST_DATA");
        options_.program = ui::WindowsPath(VELMARIS_PROGRAM);
    }
    void TearDown() override {
        for (const std::string& image : options_.images) ::DeleteFileA(image.c_str());
        ::RemoveDirectoryA(folder_.c_str());
    }

    static HWND WaitForMainWindow(ui::RunningProgram& program) {
        HWND window = ui::WaitForMainWindow(program, kStartMs);
        if (!window) ADD_FAILURE() << "no main window; the program's windows:\n" << program.DescribeWindows();
        return window;
    }
    static void Screenshot(const std::string& name) {
        const std::string artifacts = Env("VELMARIS_ARTIFACTS_UNIX");
        if (!artifacts.empty()) {
            EXPECT_TRUE(ui::SaveScreenshot(artifacts + "/" + name + ".png")) << name;
        }
    }

    std::string folder_;
    ui::StartOptions options_;
};

TEST_F(ProgramTest, StartsOnTheDisksLaysOutTheMainWindowAndClosesWith90) {
    ui::RunningProgram program(options_);
    ASSERT_TRUE(program.started());
    HWND window = WaitForMainWindow(program);
    ASSERT_NE(window, nullptr);
    ::Sleep(1500);

    RECT area{};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    const int w = area.right - area.left;
    RECT frame{};
    ::GetWindowRect(window, &frame);
    if (w > 800) {
        EXPECT_EQ(frame.right - frame.left, 800);
        EXPECT_EQ(frame.left, (w - 800) / 2 + 100);
    } else {
        EXPECT_EQ(frame.left, 200);
        EXPECT_EQ(frame.right, w);
    }

    RECT c{};
    ::GetClientRect(window, &c);
    const struct {
        int id;
        RECT expected;
    } placed[] = {
        {1044, {c.right - 34, 2, c.right - 2, 27}},
        {1046, {c.right - 130, 2, c.right - 98, 27}},
        {1000, {20, 50, 110, 74}},
        {1067, {111, 52, 191, 74}},
        {1095, {20 + 90 + 80 + 112 + 100 + 118 + 5, 52, 20 + 90 + 80 + 112 + 100 + 118 + 5 + 73, 74}},
        {1004, {2, 84, 232, c.bottom - 18}},
        {1005, {240, 84, c.right - 3, c.bottom - 194}},
        {1, {c.right - 92, c.bottom - 194 + 43, c.right - 3, c.bottom - 18}},
        {1008, {c.right - 143, c.bottom - 192, c.right - 93, c.bottom - 174}},
        {1039, {2, c.bottom - 16, c.right / 2, c.bottom - 2}},
    };
    for (const auto& [id, expected] : placed) {
        const RECT r = ui::ChildRect(window, id);
        EXPECT_EQ(r.left, expected.left) << id;
        EXPECT_EQ(r.top, expected.top) << id;
        EXPECT_EQ(r.right, expected.right) << id;
        EXPECT_EQ(r.bottom, expected.bottom) << id;
    }
    EXPECT_EQ(ui::WindowText(::GetDlgItem(window, 1039)), "Total recovered files size: 0 MB");
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(window, 1)));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(window, 1154)));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(window, 1142)));
    HWND header = reinterpret_cast<HWND>(::SendMessageA(::GetDlgItem(window, 1005), LVM_GETHEADER, 0, 0));
    EXPECT_EQ(::SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 7);

    const std::string artifacts = Env("VELMARIS_ARTIFACTS_UNIX");
    if (!artifacts.empty()) {
        const std::string shot =
            artifacts + "/main-window-" + std::to_string(w) + "x" + std::to_string(area.bottom - area.top) + ".png";
        EXPECT_TRUE(ui::SaveScreenshot(shot)) << shot;
    }

    ui::Press(::GetDlgItem(window, 1044));
    EXPECT_EQ(program.WaitForExit(kExitMs), 90u);
}

// The side panel: a top-level window of the program whose inner panel holds
// the advice heading.
HWND PanelHeadingOf(HWND window) {
    for (HWND inner = ::GetWindow(window, GW_CHILD); inner; inner = ::GetWindow(inner, GW_HWNDNEXT))
        if (HWND heading = ::GetDlgItem(inner, 1060)) return heading;
    return nullptr;
}

HWND FindPanelHeading(const ui::RunningProgram& program) {
    const HWND panel = program.FindTopWindowWhere([](HWND window) { return PanelHeadingOf(window) != nullptr; });
    return panel ? PanelHeadingOf(panel) : nullptr;
}

TEST_F(ProgramTest, SidePanelSitsLeftOfTheWindowWithTheFastScanAdvice) {
    ui::RunningProgram program(options_);
    HWND window = WaitForMainWindow(program);
    ASSERT_NE(window, nullptr);
    HWND heading = nullptr;
    for (int i = 0; i < 100 && !heading; ++i, ::Sleep(50)) {
        heading = FindPanelHeading(program);
        // The template's text stands until the panel's first tick lays it out.
        if (heading && ui::WindowText(heading).rfind("We suggest", 0) != 0) heading = nullptr;
    }
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(ui::WindowText(heading), "We suggest you click on Fast Scan button first.It scan deleted files only.");
    HWND inner = ::GetParent(heading);
    EXPECT_EQ(ui::WindowText(::GetDlgItem(inner, 1064)), "Fast Scan");
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(inner, 1064)));
    RECT hidden{};
    ::GetWindowRect(::GetDlgItem(inner, 1057), &hidden);
    EXPECT_EQ(hidden.right - hidden.left, 0);  // not part of this advice

    RECT frame{}, panel{};
    ::GetWindowRect(window, &frame);
    ::GetWindowRect(::GetParent(inner), &panel);
    EXPECT_EQ(panel.right, frame.left);
    EXPECT_EQ(panel.right - panel.left, 200);
    EXPECT_EQ(panel.top, frame.top);
    EXPECT_EQ(panel.bottom, frame.bottom);

    // The content is taller than the panel: the scroll bar moves it by a
    // twentieth of the range a line and a tenth a page, never past the ends.
    auto headingTop = [&] {
        RECT r{};
        ::GetWindowRect(heading, &r);
        return static_cast<int>(r.top);
    };
    auto scroll = [&](int code, int thumb = 0) {
        ::SendMessageA(inner, WM_VSCROLL, MAKEWPARAM(code, thumb), 0);
        return headingTop();
    };
    const int top = headingTop();
    EXPECT_EQ(scroll(SB_LINEUP), top);  // nothing above the top
    const int line = top - scroll(SB_LINEDOWN);
    EXPECT_GE(line, 5);
    EXPECT_EQ(scroll(SB_LINEUP), top);
    const int page = top - scroll(SB_PAGEDOWN);
    EXPECT_NEAR(page, 2 * line, 1);
    const int range = top - scroll(SB_THUMBPOSITION, 30000);
    EXPECT_GT(range, page);
    // A tick of the panel's own timer (the first may come late, after the
    // user's scroll) leaves the content where the user put it.
    ::SendMessageA(inner, WM_TIMER, 1, 0);
    EXPECT_EQ(top - headingTop(), range);
    EXPECT_EQ(top - scroll(SB_LINEDOWN), range);  // nothing below the end
    EXPECT_EQ(scroll(SB_THUMBPOSITION, 0), top);

    // The menu's Exit leaves the panel up while the results are released.
    ::PostMessageA(window, WM_COMMAND, 32772, 0);
    EXPECT_EQ(program.WaitForExit(kExitMs), 90u);
}

TEST_F(ProgramTest, MenuAboutOpensAndExitEndsWith90) {
    ui::RunningProgram program(options_);
    HWND window = WaitForMainWindow(program);
    ASSERT_NE(window, nullptr);
    ::Sleep(1500);  // the window painted in full behind the box, for the picture
    ::PostMessageA(window, WM_COMMAND, 32773, 0);
    HWND about = program.WaitForTopWindow("About Velmaris Data Recovery", kExitMs);
    ASSERT_NE(about, nullptr);
    ::Sleep(300);
    const POINT off = ui::CentreOffset(about, window);
    EXPECT_LE(std::abs(off.x), 1);
    EXPECT_LE(std::abs(off.y), 1);
    Screenshot("dialog-about");
    const auto texts = ui::ChildTexts(about, "Static");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Velmaris Data Recovery 3.2"), texts.end());
    ui::Press(ui::FindChildButton(about, "OK"));
    for (int i = 0; i < 100 && ::IsWindow(about); ++i) ::Sleep(50);
    EXPECT_FALSE(::IsWindow(about));

    // The web commands go to the shell and leave the window running.
    ::PostMessageA(window, WM_COMMAND, 32771, 0);
    ::Sleep(300);
    EXPECT_EQ(program.WaitForExit(0), STILL_ACTIVE);

    ::PostMessageA(window, WM_COMMAND, 32772, 0);
    EXPECT_EQ(program.WaitForExit(kExitMs), 90u);
}

TEST_F(ProgramTest, WindowsOlderThanXpIsRefusedWith99) {
    options_.environment.push_back({"VELMARIS_TEST_OS_VERSION", "5.0"});
    ui::RunningProgram program(options_);
    HWND box = program.WaitForTopWindow("Error!", kStartMs);
    ASSERT_NE(box, nullptr);
    const auto texts = ui::ChildTexts(box, "Static");
    bool refusal = false;
    for (const std::string& text : texts)
        refusal |= text.find("Minimum supported client is Windows XP") != std::string::npos;
    EXPECT_TRUE(refusal);
    EXPECT_EQ(program.FindTopWindow(kCaption), nullptr);
    ui::Press(ui::FindChildButton(box, "OK"));
    EXPECT_EQ(program.WaitForExit(kExitMs), 99u);
}

TEST_F(ProgramTest, XpStartsNormally) {
    options_.environment.push_back({"VELMARIS_TEST_OS_VERSION", "5.1"});
    ui::RunningProgram program(options_);
    HWND window = WaitForMainWindow(program);
    ASSERT_NE(window, nullptr);
    ui::Press(::GetDlgItem(window, 1044));
    EXPECT_EQ(program.WaitForExit(kExitMs), 90u);
}

// The colour of a pixel of the screen.
COLORREF ScreenPixel(int x, int y) {
    HDC screen = ::GetDC(nullptr);
    const COLORREF colour = ::GetPixel(screen, x, y);
    ::ReleaseDC(nullptr, screen);
    return colour;
}

// The colour on the screen in the middle of a control's top edge: a command
// button's dark outline where it is painted.
COLORREF ColourAtCentre(HWND window, int id) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(window, id), &r);
    return ScreenPixel((r.left + r.right) / 2, r.top);
}

// Whether the screen shows a command button painted: its outline and its
// face differ. A button not painted yet is one colour all over (the black of
// pixels nothing has drawn, or what lay there before).
bool ShowsOutline(HWND window, int id) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(window, id), &r);
    return ColourAtCentre(window, id) != ScreenPixel((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// After the maximise button every control is painted at its new place at
// once: the command buttons look as before, the size line still shows.
TEST_F(ProgramTest, MaximiseRepaintsEveryControlAtOnce) {
    ui::RunningProgram program(options_);
    HWND window = WaitForMainWindow(program);
    ASSERT_NE(window, nullptr);
    // The buttons share one outline colour once painted; a busy machine may
    // take a while to paint them all, so the colours are taken once every
    // button shows its outline and the colours agree and hold still.
    const int buttons[] = {1, 1069, 1154, 1008};
    std::vector<COLORREF> before(std::size(buttons));
    int still = 0;
    ASSERT_TRUE(ui::WaitUntil(
        [&] {
            std::vector<COLORREF> now;
            for (int id : buttons) now.push_back(ColourAtCentre(window, id));
            const bool agree =
                std::all_of(now.begin(), now.end(), [&](COLORREF c) { return c == now[0]; }) &&
                std::all_of(std::begin(buttons), std::end(buttons), [&](int id) { return ShowsOutline(window, id); });
            still = agree && now == before ? still + 1 : 0;
            before = now;
            return still >= 4;
        },
        kStartMs))
        << "the command buttons are never painted alike";
    RECT frame{};
    ::GetWindowRect(window, &frame);
    ui::Press(::GetDlgItem(window, 1042));
    ASSERT_TRUE(ui::WaitUntil(
        [&] {
            RECT now{};
            ::GetWindowRect(window, &now);
            return now.right - now.left > frame.right - frame.left;
        },
        kExitMs));
    // Laid out for the new size...
    RECT c{};
    EXPECT_TRUE(ui::WaitUntil(
        [&] {
            ::GetClientRect(window, &c);
            return ui::ChildRect(window, 1039).bottom == c.bottom - 2;
        },
        kExitMs));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(window, 1039)));
    EXPECT_EQ(ui::WindowText(::GetDlgItem(window, 1039)), "Total recovered files size: 0 MB");
    // ...and painted there without the mouse ever coming near: a control left
    // blank until hovered would never match.
    std::vector<COLORREF> after(std::size(buttons));
    EXPECT_TRUE(ui::WaitUntil(
        [&] {
            for (std::size_t i = 0; i < std::size(buttons); ++i) after[i] = ColourAtCentre(window, buttons[i]);
            return after == before;
        },
        kExitMs))
        << "the command buttons are not repainted";
    ::Sleep(1000);  // the header and the panel settle too, for the picture
    Screenshot("main-window-maximised");
    ui::Press(::GetDlgItem(window, 1044));
    EXPECT_EQ(program.WaitForExit(kExitMs), 90u);
}

// The main window's stops of the Tab key, in their order.
struct TabStop {
    int id;
    const char* name;
};
constexpr TabStop kTabStops[] = {
    {1000, "Fast Scan"},
    {1002, "Volume Deep Scan"},
    {1003, "Disk Deep Scan"},
    {1004, "folder tree"},
    {1005, "file list"},
    {1006, "search line"},
    {1008, "Search"},
    {1042, "maximise"},
    {1043, "minimise"},
    {1044, "close"},
    {1046, "menu"},
    {1067, "Full Scan"},
    {1068, "Partition Recovery"},
    {1069, "Filter"},
    {1095, "Disk Copy"},
};
constexpr std::size_t kStops = std::size(kTabStops);
constexpr int kModeButtons[] = {1000, 1067, 1002, 1003, 1068, 1095};
// The light blue line along a mode button's top edge.
constexpr COLORREF kModeButtonFrame = 0xEFD6A6;
// How long the window may take to hold still, and a focus mark to show, on
// a busy machine.
constexpr DWORD kStillMs = 30000;
constexpr DWORD kMarkMs = 10000;

// Polls `done` until it answers true or the clock says `milliseconds` have
// passed (a grab of the screen takes a while of its own).
template <typename Done>
bool WithinTime(Done done, DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (done()) return true;
        if (::GetTickCount() - start >= milliseconds) return false;
        ::Sleep(50);
    }
}

// Tab pressed through the main window, every frame of the screen read on
// the way: each stop's picture (the control and the pixel around it, where
// the window rings a focused view) at rest and with the focus, and whether
// every mode button shows its face in every frame.
class TabWalk {
public:
    explicit TabWalk(HWND window) : window_(window) { ::GetWindowRect(window, &area_); }

    // The pictures at rest once the window holds still, Fast Scan's (which
    // holds the focus) once the focus has left it.
    bool Settle() {
        int still = 0;
        const bool settled = WithinTime(
            [&] {
                const ui::ScreenGrab screen = Grab();
                std::vector<Picture> now(kStops);
                for (std::size_t k = 0; k < kStops; ++k) now[k] = PictureOf(screen, k);
                still = now == resting_ ? still + 1 : 0;
                resting_ = now;
                return still >= 3;
            },
            kStillMs);
        fastScanFocused_ = resting_[0];
        vanished_.clear();  // the window's first paint is not the walk's
        frames_ = 0;
        return settled;
    }

    // Tab from stop `from`: the next one holds the focus and shows it, and
    // `from` shows its picture at rest again.
    ::testing::AssertionResult Step(std::size_t from) {
        const std::size_t to = (from + 1) % kStops;
        const std::string move = std::string(kTabStops[from].name) + " to " + kTabStops[to].name;
        if (!ui::TypeKey(window_, VK_TAB)) return ::testing::AssertionFailure() << "no key reaches " << move;
        const HWND next = ::GetDlgItem(window_, kTabStops[to].id);
        if (!WithinTime([&] { return ui::KeyboardOf(window_).focus == next; }, kMarkMs))
            return ::testing::AssertionFailure() << "the focus does not go from " << move;
        const bool marked = WithinTime(
            [&] {
                const ui::ScreenGrab screen = Grab();
                const Picture left = PictureOf(screen, from);
                const bool shown = PictureOf(screen, to) != resting_[to];
                if (from == 0 && shown && left != fastScanFocused_) resting_[0] = left;
                return shown && left == resting_[from];
            },
            kMarkMs);
        if (!marked) return ::testing::AssertionFailure() << "the mark does not follow the focus from " << move;
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult NothingVanished() const {
        if (vanished_.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << vanished_.size() << " of " << frames_ << " frames; " << vanished_[0];
    }

private:
    using Picture = std::vector<COLORREF>;

    Picture PictureOf(const ui::ScreenGrab& screen, std::size_t stop) const {
        RECT r{};
        ::GetWindowRect(::GetDlgItem(window_, kTabStops[stop].id), &r);
        Picture picture;
        for (int y = r.top - 1; y <= r.bottom; ++y)
            for (int x = r.left - 1; x <= r.right; ++x) picture.push_back(screen.At(x, y));
        return picture;
    }

    ui::ScreenGrab Grab() {
        ui::ScreenGrab screen(area_);
        ++frames_;
        for (int id : kModeButtons) {
            RECT r{};
            ::GetWindowRect(::GetDlgItem(window_, id), &r);
            const COLORREF top = screen.At((r.left + r.right) / 2, r.top);
            if (top == kModeButtonFrame) continue;
            char seen[64];
            std::snprintf(seen, sizeof seen, "frame %d: button %d shows %06lX on its top edge", frames_, id,
                          static_cast<unsigned long>(top));
            vanished_.push_back(seen);
        }
        return screen;
    }

    HWND window_;
    RECT area_{};
    std::vector<Picture> resting_;
    Picture fastScanFocused_;
    std::vector<std::string> vanished_;
    int frames_ = 0;
};

bool MenuShown(const ui::RunningProgram& program) {
    return program.FindTopWindowWhere([](HWND w) {
        char name[16] = {};
        ::GetClassNameA(w, name, sizeof name);
        return std::string(name) == "#32768";
    }) != nullptr;
}

// Every control of the main window the Tab key stops at shows the focus while
// it holds it, and only then, and no mode button leaves the screen in any
// frame on the way; Alt and F10 open the caption button's menu, whose items
// the arrow keys and Enter choose, and Esc closes it.
TEST_F(ProgramTest, EveryTabStopShowsTheFocusAndTheKeysOpenTheMenu) {
    ui::RunningProgram program(options_);
    HWND window = WaitForMainWindow(program);
    ASSERT_NE(window, nullptr);
    ::SetCursorPos(0, 0);  // over no control: none shows the look of the mouse
    const HWND first = ::GetDlgItem(window, kTabStops[0].id);
    ASSERT_TRUE(WithinTime([&] { return ui::KeyboardOf(window).focus == first; }, kStartMs)) << "no first focus";
    TabWalk walk(window);
    ASSERT_TRUE(walk.Settle()) << "the window never holds still";
    for (std::size_t stop = 0; stop < kStops; ++stop) EXPECT_TRUE(walk.Step(stop));
    EXPECT_TRUE(walk.NothingVanished());

    ASSERT_TRUE(ui::TypeSystemKey(window, VK_MENU));
    EXPECT_TRUE(WithinTime([&] { return MenuShown(program); }, kExitMs)) << "Alt opens no menu";
    ASSERT_TRUE(ui::TypeKey(window, VK_ESCAPE));
    EXPECT_TRUE(WithinTime([&] { return !MenuShown(program); }, kExitMs)) << "Esc leaves the menu open";
    ASSERT_TRUE(ui::TypeSystemKey(window, VK_F10));
    ASSERT_TRUE(WithinTime([&] { return MenuShown(program); }, kExitMs)) << "F10 opens no menu";
    // The third item is About.
    for (UINT key : {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}) ASSERT_TRUE(ui::TypeKey(window, key));
    HWND about = program.WaitForTopWindow("About Velmaris Data Recovery", kExitMs);
    ASSERT_NE(about, nullptr);
    ui::Press(ui::FindChildButton(about, "OK"));
    EXPECT_TRUE(WithinTime([&] { return !::IsWindow(about); }, kExitMs));
    EXPECT_EQ(program.WaitForExit(0), STILL_ACTIVE);

    ::PostMessageA(window, WM_COMMAND, 32772, 0);
    EXPECT_EQ(program.WaitForExit(kExitMs), 90u);
}

// A click on the Fast Scan button made the moment the main window is on the
// screen, through the system's input as a mouse gives it, opens the volume
// chooser: no step of the start-up eats it or finds the window disabled.
TEST_F(ProgramTest, AClickMadeAsTheWindowShowsIsTaken) {
    ui::RunningProgram program(options_);
    ASSERT_TRUE(program.started());
    HWND window = nullptr;
    ASSERT_TRUE(ui::WaitUntil(
        [&] {
            window = program.FindTopWindow(kCaption);
            return window && ::GetDlgItem(window, 1005) && ::IsWindowVisible(window);
        },
        kStartMs));
    RECT button{};
    ::GetWindowRect(::GetDlgItem(window, 1000), &button);
    ::SetCursorPos((button.left + button.right) / 2, (button.top + button.bottom) / 2);
    INPUT click[2] = {};
    click[0].type = click[1].type = INPUT_MOUSE;
    click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ASSERT_EQ(::SendInput(2, click, sizeof(INPUT)), 2u);
    HWND chooser = program.WaitForTopWindow("Devices", kExitMs);
    ASSERT_NE(chooser, nullptr) << "the click was lost; the program's windows:\n" << program.DescribeWindows();
    ui::Press(::GetDlgItem(chooser, IDCANCEL));
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(chooser); }, kExitMs));
    ui::Press(::GetDlgItem(window, 1044));
    EXPECT_EQ(program.WaitForExit(kExitMs), 90u);
}

// The system of the tests has the font the program checks for (as a Windows
// system does): a normal start shows no warning.
TEST_F(ProgramTest, StartsWithoutTheFontWarning) {
    ui::RunningProgram program(options_);
    bool warned = false;
    HWND window = nullptr;
    ui::WaitUntil(
        [&] {
            warned = warned || program.FindTopWindow(kFontCaption) != nullptr;
            window = program.FindTopWindow(kCaption);
            return warned || (window && ::GetDlgItem(window, 1005));
        },
        kStartMs);
    EXPECT_FALSE(warned);
    ASSERT_NE(window, nullptr);
    ui::Press(::GetDlgItem(window, 1044));
    EXPECT_EQ(program.WaitForExit(kExitMs), 90u);
}

// A system truly without the font is told so, and the program still starts.
TEST_F(ProgramTest, AMissingFontIsReportedAndTheProgramGoesOn) {
    char windows[MAX_PATH] = {};
    ::GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string font = std::string(windows) + "\\Fonts\\calibri.ttf";
    const std::string away = font + ".away";
    ASSERT_TRUE(::MoveFileA(font.c_str(), away.c_str())) << font;
    struct Restore {
        const std::string& from;
        const std::string& to;
        ~Restore() { ::MoveFileA(from.c_str(), to.c_str()); }
    } restore{away, font};
    ui::RunningProgram program(options_);
    HWND box = program.WaitForTopWindow(kFontCaption, kStartMs);
    ASSERT_NE(box, nullptr);
    const auto texts = ui::ChildTexts(box, "Static");
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Missing font files.The font might be incorrect.Please reinstall the program."),
              texts.end());
    ui::Press(ui::FindChildButton(box, "OK"));
    HWND window = WaitForMainWindow(program);
    ASSERT_NE(window, nullptr);
    ui::Press(::GetDlgItem(window, 1044));
    EXPECT_EQ(program.WaitForExit(kExitMs), 90u);
}

TEST_F(ProgramTest, MissingInstallationFileEndsWith9) {
    // The program alone, without the files the package puts beside it.
    const std::string lonely = folder_ + "\\VelmarisRecovery.exe";
    ASSERT_TRUE(::CopyFileA(options_.program.c_str(), lonely.c_str(), FALSE));
    options_.program = lonely;
    {
        ui::RunningProgram program(options_);
        HWND box = program.WaitForTopWindow("Missing Files!", kStartMs);
        ASSERT_NE(box, nullptr);
        const auto texts = ui::ChildTexts(box, "Static");
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Missing eula.txt,please reinstall the program."), texts.end());
        ui::Press(ui::FindChildButton(box, "OK"));
        EXPECT_EQ(program.WaitForExit(kExitMs), 9u);
    }
    ::DeleteFileA(lonely.c_str());
}

}  // namespace

namespace {

TEST_F(ProgramTest, SystemCloseEndsThroughTheFrameworkWithoutTheRelease) {
    ui::RunningProgram program(options_);
    HWND window = WaitForMainWindow(program);
    ASSERT_NE(window, nullptr);
    ::PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(kExitMs), 0u);
}

}  // namespace

namespace {

// A count that the test build raises at every read of a disk image
// (VELMARIS_TEST_READ_COUNT), in a file mapping of this test's own.
class DiskReadCount {
public:
    DiskReadCount() : name_("velmaris-reads-" + std::to_string(::GetCurrentProcessId())) {
        mapping_ =
            ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG64), name_.c_str());
        if (mapping_) view_ = ::MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG64));
    }
    ~DiskReadCount() {
        if (view_) ::UnmapViewOfFile(view_);
        if (mapping_) ::CloseHandle(mapping_);
    }
    DiskReadCount(const DiskReadCount&) = delete;
    DiskReadCount& operator=(const DiskReadCount&) = delete;

    bool ready() const { return view_ != nullptr; }
    const std::string& name() const { return name_; }
    LONG64 reads() const { return ::InterlockedCompareExchange64(static_cast<LONG64 volatile*>(view_), 0, 0); }

private:
    std::string name_;
    HANDLE mapping_ = nullptr;
    void* view_ = nullptr;
};

// Some 150 ticks of each of the window's 10 ms timers (its own, its side
// panel's and its folder tree's).
constexpr DWORD kWaitingMs = 1500;

// The main window waiting for the user reads nothing from the disks: what
// its timers serve is the window's own state.
TEST_F(ProgramTest, TheWaitingMainWindowReadsNoDisk) {
    DiskReadCount count;
    ASSERT_TRUE(count.ready());
    options_.environment.push_back({"VELMARIS_TEST_READ_COUNT", count.name()});
    ui::RunningProgram program(options_);
    HWND window = WaitForMainWindow(program);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ui::AwaitHandled(window, kStartMs));
    const LONG64 listed = count.reads();
    EXPECT_GT(listed, 0) << "the start-up listing's reads were not counted";
    ::Sleep(kWaitingMs);
    ASSERT_TRUE(ui::AwaitHandled(window, kStartMs));
    EXPECT_EQ(count.reads(), listed);
    ui::Press(::GetDlgItem(window, 1044));
    EXPECT_EQ(program.WaitForExit(kExitMs), 90u);
}

}  // namespace
