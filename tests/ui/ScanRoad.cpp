/*
 * Drives the program through its own windows, from starting it on copies of disk images to saving
 * the files it finds, and offers helpers to compare those files with the originals. StartOn comes
 * first, because the other steps use the folder, program and main window it sets. A scan then runs
 * through PressScan, PressOkStartingScan and WaitForResults, and Save can follow.
 * PressOkStartingScan leaves a frame watcher in frames_, which WaitForTree stops and judges, or
 * TearDown discards. The program works on its own time, so steps poll for a visible effect up to a
 * limit and report a failed expectation, often with a description of the open windows.
 */
#include "ScanRoad.h"

#include <bcrypt.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "DialogLooks.h"

namespace ui {

namespace fs = std::filesystem;

namespace {

// Control ids in the program's main window; they must match the ones it gives to its tree, list,
// size text and save button.
constexpr int kTree = 1004;
constexpr int kList = 1005;
constexpr int kSizeText = 1039;
constexpr int kSaveFiles = 1;
constexpr const char* kBrowserTitle = "Please select a folder to store the selected files.";

}  // namespace

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as empty, since a string must not be built from a null pointer.
    return value ? value : "";
}

// The system itself carries WM_GETTEXT's buffer between processes, so a local array will do here,
// unlike for the tree and list messages. Text is cut at 1023 bytes.
std::string ControlText(HWND control) {
    char text[1024] = {};
    ::SendMessageA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

// Binary mode keeps line ends and control bytes as they are. A file that cannot be opened reads as
// empty, just like an empty one.
std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Sha256Of(const fs::path& path) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[32] = {};
    if (::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return "";
    // With no buffer given for the hash object, the system allocates and frees it.
    if (::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
        const std::string bytes = ui::FileBytes(path);
        ::BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                         static_cast<ULONG>(bytes.size()), 0);
        ::BCryptFinishHash(hash, digest, sizeof digest, 0);
        ::BCryptDestroyHash(hash);
    }
    ::BCryptCloseAlgorithmProvider(algorithm, 0);
    std::string hex;
    for (unsigned char b : digest) {
        static const char* kDigits = "0123456789abcdef";
        // High half first: the byte 0xA7 becomes "a7", and the 32 bytes make 64 digits.
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

// Maps each file's path relative to the folder, with forward slashes ("a/b.txt"), to its bytes.
// All contents are held in memory. A missing folder gives an empty map.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    // The forms taking an error code end the walk on a failure and keep what was found, where the
    // plain increment would throw.
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it); it.increment(error))
        if (it->is_regular_file()) files[fs::relative(it->path(), folder).generic_string()] = FileBytes(it->path());
    return files;
}

// Finds the one file whose path ends in the given tail; null means none or more than one. The
// pointer leads into the map and is good only as long as the map is.
const std::string* SavedFile(const std::map<std::string, std::string>& saved, const std::string& tail) {
    const std::string* found = nullptr;
    for (const auto& [path, bytes] : saved) {
        if (path.size() < tail.size() || path.compare(path.size() - tail.size(), tail.size(), tail) != 0) continue;
        // The tail must begin at a path component: "a.jpg" fits "x/a.jpg" but not "xa.jpg".
        if (path.size() > tail.size() && path[path.size() - tail.size() - 1] != '/') continue;
        // A second match makes the answer ambiguous, so neither is returned.
        if (found) return nullptr;
        found = &bytes;
    }
    return found;
}

std::vector<std::string> DemoDisks(const std::vector<std::string>& extra) {
    std::vector<std::string> disks;
    // The two standard disks come first, so their positions do not depend on the extra ones.
    for (const char* name : {"mbr.img", "gpt.img"}) disks.push_back(Env("VELMARIS_TEST_DATA") + "/ui/" + name);
    for (const std::string& name : extra) disks.push_back(Env("VELMARIS_TEST_DATA") + "/ui/" + name);
    return disks;
}

// Compares by content alone, so names and folders of the saved files do not matter. Each original
// must turn up exactly once: a second copy fails as a missing one does, and so would two originals
// with equal bytes. Further saved files are not reported.
void ExpectSavedWhole(const fs::path& made, const fs::path& originals, const std::vector<std::string>& names) {
    std::multiset<std::string> saved;
    for (const auto& [path, bytes] : FilesBelow(made)) saved.insert(bytes);
    for (const std::string& name : names)
        EXPECT_EQ(saved.count(FileBytes(originals / name)), 1u) << name << " not saved whole";
}

std::string UnixPath(const std::string& windowsPath) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    // Wine's kernel32 exports this function and that of Windows does not, so elsewhere the result
    // is an empty path.
    const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) return {};
    // Each byte is widened on its own, which is right for ASCII paths.
    std::wstring wide(windowsPath.begin(), windowsPath.end());
    char* unix = toUnix(wide.c_str());
    if (unix == nullptr) return {};
    // Copied before the buffer goes back to the process heap, which is the caller's duty.
    std::string path(unix);
    ::HeapFree(::GetProcessHeap(), 0, unix);
    return path;
}

// Wine gives no exit code of a Unix process, so the command leaves it in a
// file.
int RunUnix(const std::string& command, std::string& output, DWORD milliseconds) {
    // The running number gives each call a folder tag of its own, so that one run's exit code is
    // not taken for another's.
    static int runs = 0;
    const std::string folder = MakeTempFolder("unix-tool-" + std::to_string(++runs));
    const std::string out = UnixPath(folder + "\\out.txt"), code = UnixPath(folder + "\\code.txt");
    // The code is written under a temporary name and then renamed, so code.txt appears only when
    // it is complete and the polling below cannot read it half written. The command stands inside
    // double quotes and has to do its own quoting with single ones.
    std::string line = "Z:\\bin\\sh -c \"" + command + " >'" + out + "' 2>&1; echo $? >'" + code + ".part'; mv '" +
                       code + ".part' '" + code + "'\"";
    STARTUPINFOA start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    // The command line is passed as a writable buffer, as this call demands. Closing the handles
    // afterwards does not end the process.
    if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process))
        return -1;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    const fs::path codeFile = folder + "\\code.txt";
    // On a timeout the command is not stopped and its folder stays, since it may still be writing
    // there.
    if (!WaitUntil([&] { return fs::exists(codeFile); }, milliseconds)) return -1;
    output = FileBytes(folder + "\\out.txt");
    std::error_code ignored;
    // The conversion stops at the line end that echo adds. It has to happen before the folder is
    // removed.
    const int result = std::atoi(FileBytes(codeFile).c_str());
    fs::remove_all(folder, ignored);
    return result;
}

namespace {

// Images larger than this are copied sparse, by the Unix side.
constexpr std::uintmax_t kSparseCopyBytes = std::uintmax_t{1} << 32;

}  // namespace

::testing::AssertionResult ScanRoadTest::StartOn(const std::vector<std::string>& images, const std::string& tag) {
    // Kept in the fixture at once, so that TearDown can clean up even if a later step here fails.
    folder_ = MakeTempFolder(tag);
    for (const std::string& named : images) {
        // "IMAGE@4096": the copy is given to the program with the same suffix.
        const std::size_t at = named.rfind('@');
        const bool sized =
            at != std::string::npos && named.find_first_not_of("0123456789", at + 1) == std::string::npos;
        const std::string image = sized ? named.substr(0, at) : named;
        // Only the file name is kept, so images from different folders need different names; the
        // system copy overwrites an existing target.
        const std::string target = folder_ + "\\" + fs::path(image).filename().string();
        // A disk of terabytes that holds a few MiB is copied as sparse as it
        // is: a copy through the system would write every byte of it.
        std::error_code unknown;
        // A failed size query returns the largest possible number, which would pass the
        // comparison. Testing the error sends such an image to the plain copy, which then reports
        // what is wrong.
        if (fs::file_size(WindowsPath(image), unknown) > kSparseCopyBytes && !unknown) {
            std::string output;
            if (RunUnix("cp --sparse=always '" + image + "' '" + UnixPath(target) + "'", output) != 0)
                return ::testing::AssertionFailure() << "cannot copy " << image << ": " << output;
        } else if (!::CopyFileA(WindowsPath(image).c_str(), target.c_str(), FALSE)) {
            return ::testing::AssertionFailure() << "cannot copy " << image << " (error " << ::GetLastError() << ")";
        }
        // The program is given the copies, so what it writes to a disk does not reach the
        // originals.
        options_.images.push_back(sized ? target + named.substr(at) : target);
    }
    options_.program = WindowsPath(VELMARIS_PROGRAM);
    output_ = fs::path(folder_) / "saved";
    // Save lists this folder before it presses anything, so it must exist by then.
    fs::create_directories(output_);
    program_ = std::make_unique<RunningProgram>(options_);
    if (!program_->started()) return ::testing::AssertionFailure() << "the program did not start";
    window_ = WaitForMainWindow(*program_, kStartMs);
    if (!window_) return ::testing::AssertionFailure() << "no main window";
    return ::testing::AssertionSuccess();
}

void ScanRoadTest::TearDown() {
    // A test that ends before its scan's results (one that cancels, say)
    // leaves the frames running: they read the program, so they stop first.
    frames_.reset();
    // The program goes before its files, because Windows may refuse to delete a file that a
    // process still holds open.
    program_.reset();
    std::error_code ignored;
    for (const std::string& image : options_.images) fs::remove(image, ignored);
    // A test that never reached StartOn has no folder to remove.
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

// Each call builds a fresh reader on the control's current handle. The program and its main window
// must exist already.
RemoteTree ScanRoadTest::Tree() const { return RemoteTree(program_->handle(), ::GetDlgItem(window_, kTree)); }
RemoteList ScanRoadTest::List() const { return RemoteList(program_->handle(), ::GetDlgItem(window_, kList)); }
std::string ScanRoadTest::SizeText() const { return WindowText(::GetDlgItem(window_, kSizeText)); }

std::string ScanRoadTest::Describe() const {
    std::string out;
    for (const char* caption : {"INFO", "Info", "Info!", "Error", "Error.", "error!", "", "Operation Progress",
                                "Devices", "Deep Scan Setting", "Disk Range", "Set search filter", "Please wait"})
        if (HWND w = program_->FindTopWindow(caption)) {
            out += std::string("[") + caption + "]";
            for (const std::string& text : ChildTexts(w, "Static")) out += " " + text;
            out += "\n";
        }
    return out + "all windows:\n" + program_->DescribeWindows();
}

// Closes a message box and returns its static texts joined without a separator. An empty result
// can mean that no box came in time.
std::string ScanRoadTest::AnswerBox(const std::string& caption, DWORD milliseconds) {
    HWND box = program_->WaitForTopWindow(caption, milliseconds);
    if (!box) return "";
    // Read before the press, as the texts go with the box.
    std::string text;
    for (const std::string& line : ChildTexts(box, "Static")) text += line;
    // OK is preferred; a box without it is closed through Cancel.
    Press(::GetDlgItem(box, IDOK) ? ::GetDlgItem(box, IDOK) : ::GetDlgItem(box, IDCANCEL));
    // Waiting until the box is gone keeps a later search for the same caption from finding it
    // again.
    WaitUntil([&] { return !::IsWindow(box) || !::IsWindowVisible(box); }, kDialogMs);
    return text;
}

// Returns null when the dialog does not open in time, without a failure of its own: the caller has
// to check.
HWND ScanRoadTest::PressScan(int button, const std::string& caption) {
    Press(::GetDlgItem(window_, button));
    HWND opened = nullptr;
    WaitUntil(
        [&] {
            // A question that comes up on the way is answered with OK, on any round of the
            // polling, or the dialog behind it would never open.
            if (HWND ask = program_->FindTopWindow("INFO")) Press(::GetDlgItem(ask, IDOK));
            opened = program_->FindTopWindow(caption);
            return opened != nullptr;
        },
        kDialogMs);
    // The dialog fills its controls as it opens.
    if (opened) ::Sleep(300);
    // It waits for the user, whatever work the command did before it: the
    // cursor is the user's.
    if (opened) {
        EXPECT_TRUE(CursorIsTheUsers(opened)) << "while \"" << caption << "\" waits";
    }
    return opened;
}

void ScanRoadTest::PressOkStartingScan(HWND box) {
    // The old watcher ends first; by assignment alone, the new one would be running before the old
    // one was destroyed.
    frames_.reset();
    frames_ = std::make_unique<ProgressFrames>(
        program_->handle(), box,
        [this] {
            // The same signs that WaitForTree goes by: the tree has an item, the progress dialog
            // is gone and the main window takes input again.
            return Tree().Root() && !program_->FindTopWindow("Operation Progress") && ::IsWindowEnabled(window_);
        },
        ProgressFrames::Rules{});
    // Pressed once the watcher stands, so the idle cursor is known and the first frames after the
    // answer are not missed.
    Press(::GetDlgItem(box, IDOK));
}

HTREEITEM ScanRoadTest::WaitForResults(const std::string& child) { return WaitForTree(child, true); }

// For trees that appear without a scan's progress dialog: its looks are not checked, and any
// top-level item will do.
HTREEITEM ScanRoadTest::WaitForTop() { return WaitForTree("", false); }

HTREEITEM ScanRoadTest::WaitForTree(const std::string& child, bool watchProgress) {
    HTREEITEM top = nullptr;
    // Starting as seen switches the check of the dialog off. A scan too quick for the polling to
    // catch its dialog is not a failure.
    bool progressSeen = !watchProgress;
    const bool done = WaitUntil(
        [&] {
            // The looks are checked at the first sighting only, not on every round.
            if (HWND progress = program_->FindTopWindow("Operation Progress"); progress && !progressSeen) {
                progressSeen = true;
                DialogShown(progress, "operation-progress");
            }
            // Asked again on each round, since the tree may be refilled while the work runs and an
            // older handle would then be stale.
            top = Tree().Root();
            return top && (child.empty() || Tree().FindPrefix(top, child)) &&
                   !program_->FindTopWindow("Operation Progress") && ::IsWindowEnabled(window_);
        },
        kScanMs);
    EXPECT_TRUE(done) << (child.empty() ? "no results" : "no \"" + child + "\" in the tree") << "; windows:\n"
                      << Describe();
    // Null unless PressOkStartingScan began the work. The watcher is stopped even after a timeout,
    // so its faults are reported along with the missing results.
    if (frames_) {
        EXPECT_TRUE(frames_->Stop()) << "from OK to the results";
        frames_.reset();
    }
    if (!done) Screenshot("no-results-" + std::to_string(::GetTickCount()));
    // A timeout gives null even if a top item was there, because the other conditions did not
    // hold.
    return done ? top : nullptr;
}

void ScanRoadTest::Open(HTREEITEM folder) {
    // A folder already filled is left alone: the button toggles, and another click would collapse
    // it.
    if (Tree().Text(Tree().Child(folder)) != kPlaceholder) return;
    ASSERT_TRUE(Tree().Click(folder, TVHT_ONITEMBUTTON));
    // The placeholder's disappearance shows that the real children have come in.
    EXPECT_TRUE(WaitUntil([&] { return Tree().Text(Tree().Child(folder)) != kPlaceholder; }, kDialogMs));
}

// Returns -1 after a failed wait, which TickInList rejects. The row is good only until the list is
// filled again.
int ScanRoadTest::ShowFolder(HTREEITEM folder, const std::string& file) {
    EXPECT_TRUE(Tree().Click(folder, TVHT_ONITEMLABEL));
    int row = -1;
    EXPECT_TRUE(WaitUntil([&] { return (row = List().FindRow(0, file)) >= 0; }, kDialogMs)) << file << " not listed";
    return row;
}

void ScanRoadTest::TickInTree(HTREEITEM item, int expectedState) {
    // Taken before the click, as the change from this text is the sign that the tick is done. An
    // item whose tick leaves the size text as it was would therefore fail here.
    const std::string before = SizeText();
    ASSERT_TRUE(Tree().Click(item, TVHT_ONITEMSTATEICON));
    EXPECT_TRUE(WaitUntil([&] { return Tree().CheckState(item) == expectedState; }, kDialogMs))
        << Tree().Text(item) << " shows state " << Tree().CheckState(item);
    // The tick is applied once the size text follows: the file list is
    // refilled first, and presses made until then are dropped.
    EXPECT_TRUE(WaitUntil([&] { return SizeText() != before; }, kDialogMs))
        << "the size text stayed \"" << before << "\" after the tick of " << Tree().Text(item);
    EXPECT_TRUE(CursorIsTheUsers(window_)) << "once the tick of " << Tree().Text(item) << " is done";
}

// Only posts the click: the caller waits for whatever should follow from it.
void ScanRoadTest::TickInList(int row) {
    ASSERT_GE(row, 0);
    const RECT cell = List().CellRect(row, 0);
    // The box is taken as 4 pixels lower than the row. A row of 20 gives 16, so the click lands 15
    // from the left and 10 from the top, the row's middle.
    const int box = cell.bottom - cell.top - 4;
    List().ClickAt(row, 0, 7 + box / 2, 2 + box / 2);
}

void ScanRoadTest::ChoosePictureTypes(const std::vector<std::string>& types) {
    HWND dialog = program_->WaitForTopWindow("Deep Scan Setting", kDialogMs);
    // A failed ASSERT leaves this method but not the test, which goes on unless it checks for
    // that.
    ASSERT_NE(dialog, nullptr) << Describe();
    ::Sleep(300);
    DialogShown(dialog, "deep-scan-setting");
    RemoteTree typeTree(program_->handle(), ::FindWindowExA(dialog, nullptr, "SysTreeView32", nullptr));
    // The search covers the children of the first top-level item, and the caption must match to
    // the letter, spaces included.
    const HTREEITEM pictures = typeTree.Find(typeTree.Root(), "Pictures   *.*");
    ASSERT_NE(pictures, nullptr);
    for (const std::string& type : types) {
        const HTREEITEM item = typeTree.Find(pictures, type);
        ASSERT_NE(item, nullptr) << type;
        // A click toggles the box, so the types must be unticked beforehand; the wait below
        // expects state 3, ticked.
        ASSERT_TRUE(typeTree.Click(item, TVHT_ONITEMSTATEICON));
        EXPECT_TRUE(WaitUntil([&] { return typeTree.CheckState(item) == 3; }, kDialogMs)) << type;
    }
    // This starts the scan and its frame watcher; WaitForResults is the step that ends both waits.
    PressOkStartingScan(dialog);
}

void ScanRoadTest::ChooseThreePictureTypes() {
    ChoosePictureTypes({"*.jpg  (JPEG Images)", "*.gif  (GIF Animated Images)", "*.png  (Portable Network Graphics)"});
}

// Returns the text of the closing message, or an empty string if the browser or the message did
// not come. Success and error boxes are treated alike, so the caller judges by the text.
std::string ScanRoadTest::Save(fs::path& made, const std::function<void()>& whileSaving, ProgressFrames::Rules watch) {
    // What is there already, so that the folder made by this save can be told from those of
    // earlier ones.
    std::set<fs::path> before;
    for (const auto& entry : fs::directory_iterator(output_)) before.insert(entry.path());
    Press(::GetDlgItem(window_, kSaveFiles));
    HWND browser = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (browser = program_->FindTopWindowShowing(kBrowserTitle)); }, kDialogMs))
        << Describe();
    if (!browser) return "";
    // The browser takes a selection only once it has filled its tree: send
    // it until its tree shows the folder.
    RemoteTree folders(program_->handle(), ::FindWindowExA(browser, nullptr, "SysTreeView32", nullptr));
    const std::wstring name = output_.filename().wstring();
    EXPECT_TRUE(WaitUntil(
        [&] {
            SetBrowserSelection(program_->handle(), browser, output_.wstring());
            ::Sleep(200);
            // Only the folder's own name is compared, without regard to case, as a tree item shows
            // no full path. It is read wide so that letters outside the ANSI code page survive.
            return _wcsicmp(folders.WideText(folders.Selected()).c_str(), name.c_str()) == 0;
        },
        kDialogMs))
        << "the browser does not show " << output_ << " but " << folders.Text(folders.Selected());
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(browser, IDOK))) << "the browser refuses the folder";
    // The save's counts (the whole selection's bytes and the file's) stay
    // within their totals in every frame.
    ProgressFrames frames(program_->handle(), browser, {}, watch);
    // The watcher above is already running and has no end condition of its own, so it grabs until
    // Stop below.
    Press(::GetDlgItem(browser, IDOK));
    // Runs on this thread between OK and the wait for the closing message, so a long callback
    // delays the answer to that message.
    if (whileSaving) whileSaving();
    std::string message;
    WaitUntil(
        [&] {
            for (const char* caption : {"Info!", "Error", "Error.", "error!"})
                if (program_->FindTopWindow(caption)) {
                    // This also closes the box, which would otherwise keep the main window blocked
                    // for the next step.
                    message = AnswerBox(caption);
                    return true;
                }
            return false;
        },
        kScanMs);
    EXPECT_TRUE(frames.Stop()) << "while saving";
    for (const auto& entry : fs::directory_iterator(output_))
        if (!before.count(entry.path())) made = entry.path();
    return message;
}

// Opens the wizard anew for each page, checks how Enter and Esc act there, and leaves it by Esc.
void ScanRoadTest::WalkByKeys(const WizardKeyWalk& walk) {
    for (int page = 0; page < walk.pages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const HWND wizard = walk.openAt(page);
        ASSERT_NE(wizard, nullptr) << Describe();
        if (walk.enterButton) ExpectEnterButtonFramed(wizard, walk.enterButton);
        if (walk.onPage) walk.onPage(page, wizard);
        // Enter is tried on the last page alone, where it presses Finish.
        if (page == walk.pages - 1) {
            // The question before the write answers Enter with its default
            // button, Cancel, and Esc alike: neither writes.
            for (const UINT answer : {VK_RETURN, VK_ESCAPE}) {
                // The wizard must take input again before the next Enter, since the question from
                // the round before may have just closed.
                EXPECT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(wizard) != FALSE; }, kDialogMs));
                EXPECT_TRUE(TypeKey(wizard, VK_RETURN));
                const HWND note = program_->WaitForTopWindow("NOTE!", kDialogMs);
                ASSERT_NE(note, nullptr) << "Enter did not press Finish; " << Describe();
                EXPECT_TRUE(TypeKey(note, answer));
                EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(note); }, kDialogMs));
                EXPECT_TRUE(::IsWindow(wizard)) << "the key in the question ended the wizard";
            }
        }
        EXPECT_TRUE(TypeKey(wizard, VK_ESCAPE));
        // The caller's own test decides, as it knows which windows the Esc should have ended.
        EXPECT_TRUE(WaitUntil([&] { return walk.closed(wizard); }, kDialogMs))
            << "Esc left a window open; " << Describe();
    }
}

void ScanRoadTest::ExpectEnterButtonFramed(HWND dialog, int enter) const {
    const HWND button = ::GetDlgItem(dialog, enter);
    const bool pressable = ::IsWindowVisible(button) && ::IsWindowEnabled(button);
    // A hidden or disabled button must not be framed, and then no other button may be framed in
    // its place.
    const std::vector<int> expected = pressable ? std::vector<int>{enter} : std::vector<int>{};
    std::vector<int> framed;
    // The whole list is compared, so a second framed button fails too. It is polled because the
    // frame shows only after painting.
    EXPECT_TRUE(WaitUntil([&] { return (framed = FramedButtons(dialog)) == expected; }, kDialogMs))
        << framed.size() << " framed, the first " << (framed.empty() ? 0 : framed[0]) << "; Enter presses " << enter
        << (pressable ? "" : " (disabled)");
    // The keys reach the dialog: it or one of its controls holds the focus
    // (with none, the system hands them to it as system keys, which it
    // leaves alone); and no other push button holds it, which would look
    // like Enter's.
    const HWND focus = KeyboardOf(dialog).focus;
    EXPECT_TRUE(focus && (focus == dialog || ::IsChild(dialog, focus))) << "no window of the dialog holds the focus";
    // Focus on the button itself is right, and a window nested deeper, such as the edit field
    // inside a combo box, is not one of the dialog's own buttons.
    if (!focus || focus == button || ::GetParent(focus) != dialog) return;
    char name[16] = {};
    ::GetClassNameA(focus, name, sizeof name);
    // Check boxes and radio buttons share the class "Button" and may hold the focus; the
    // owner-drawn type tells the push buttons apart.
    const bool pushButton =
        lstrcmpiA(name, "Button") == 0 && (::GetWindowLongA(focus, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW;
    EXPECT_FALSE(pushButton) << "the focus is on \"" << WindowText(focus) << "\", Enter presses \""
                             << WindowText(button) << "\"";
}

void ScanRoadTest::ExpectCentred(HWND dialog) const {
    const POINT off = CentreOffset(dialog, window_);
    // One pixel of slack for sizes that differ by an odd number: 800 less 301 leaves 499, which
    // cannot be split evenly.
    EXPECT_LE(std::abs(off.x), 1) << WindowText(dialog);
    EXPECT_LE(std::abs(off.y), 1) << WindowText(dialog);
}

void ScanRoadTest::Screenshot(const std::string& name) const {
    const std::string artifacts = Env("VELMARIS_ARTIFACTS_UNIX");
    // Without an artifacts folder nothing is written, and that is no failure.
    if (!artifacts.empty()) {
        EXPECT_TRUE(SaveScreenshot(artifacts + "/" + name + ".png")) << name;
    }
}

}  // namespace ui
