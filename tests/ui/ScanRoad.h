// What the window tests of the scan commands share: the program started on
// copies of disk images, its result tree and file list, message boxes
// answered, folders opened and clicked, ticks, Save Files through the folder
// browser, and the saved files read back.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ProgramDriver.h"
#include "ProgressReading.h"
#include "RemoteControls.h"

namespace ui {

inline constexpr DWORD kStartMs = 60000;
inline constexpr DWORD kScanMs = 180000;
inline constexpr DWORD kDialogMs = 30000;
// What an unopened folder of the result tree holds until it is expanded.
inline constexpr const char* kPlaceholder = "?_?_?_?_?_?_?_?_?_?_?_?_?_?_?_?_?";

std::string Env(const char* name);
// The text of a control of another process (an edit box keeps its text where
// only the control's own message reads it).
std::string ControlText(HWND control);
std::string FileBytes(const std::filesystem::path& path);
// The SHA-256 digest of a file's bytes, in lower-case hex ("" when the
// hash cannot be had): whether a disk image was left as it was.
std::string Sha256Of(const std::filesystem::path& path);
// Every file below a folder: its path relative to the folder ('/' separated)
// and its bytes.
std::map<std::string, std::string> FilesBelow(const std::filesystem::path& folder);
// The one saved file whose path ends in `tail`, or null.
const std::string* SavedFile(const std::map<std::string, std::string>& saved, const std::string& tail);
// The demo disks ($VELMARIS_TEST_DATA/ui: mbr.img, gpt.img, then `extra`,
// such as "damaged.img"), in the order the program numbers them.
std::vector<std::string> DemoDisks(const std::vector<std::string>& extra = {});
// Each file `names` of the folder `originals` is saved below `made` once,
// whole, under whatever name (a deep scan names what it finds by number).
void ExpectSavedWhole(const std::filesystem::path& made, const std::filesystem::path& originals,
                      const std::vector<std::string>& names);

// The Unix path of a Windows path, through Wine; empty elsewhere.
std::string UnixPath(const std::string& windowsPath);
// Runs a Unix shell command beside Wine (sfdisk, fsck.fat, fls, ...): its exit
// code, or -1 when it did not end within the time, and its output.
int RunUnix(const std::string& command, std::string& output, DWORD milliseconds = kScanMs);

// A wizard walked by its keys, page by page (see ScanRoadTest::WalkByKeys).
struct WizardKeyWalk {
    int pages = 0;
    // Opens the wizard afresh and reaches page `page` (0 the first) by Enter.
    std::function<HWND(int page)> openAt;
    // Run on each page before its keys.
    std::function<void(int page, HWND wizard)> onPage = {};
    // The wizard, and whatever Esc ends with it, are gone.
    std::function<bool(HWND wizard)> closed;
    // The button Enter presses ("Next", "Finish"): on every page it alone
    // wears the default frame (none wears it while it is disabled).
    int enterButton = 0;
};

class ScanRoadTest : public ::testing::Test {
protected:
    // Starts the program on copies of `images` (disk 0 first) made in a
    // temporary folder; the program never sees the fixtures themselves. An
    // image named "PATH@4096" is a disk of 4,096-byte sectors.
    ::testing::AssertionResult StartOn(const std::vector<std::string>& images, const std::string& tag);
    void TearDown() override;

    RemoteTree Tree() const;
    RemoteList List() const;
    std::string SizeText() const;
    // The program's visible windows and their texts, for a failure message.
    std::string Describe() const;
    // Answers a message box of the program with its first button; its text,
    // or "" when none came.
    std::string AnswerBox(const std::string& caption, DWORD milliseconds = kDialogMs);
    // Presses a scan button, lets earlier results go, and waits for the top
    // window `caption` the command opens, with the user's cursor.
    HWND PressScan(int button, const std::string& caption);
    // Presses OK in `box`, whose answer starts a scan, watching the frames of
    // the screen from then until the scan's results show (WaitForResults or
    // WaitForTop checks them): the progress dialog whole or the busy cursor
    // in every frame, and no count above its total.
    void PressOkStartingScan(HWND box);
    // Waits until the tree holds a top item with a child beginning `child`
    // (which the results of the scan before did not have).
    HTREEITEM WaitForResults(const std::string& child);
    // Waits until the command has filled the tree with its top item.
    HTREEITEM WaitForTop();
    // Expands a folder through its button, replacing its placeholder; an
    // opened folder is left as it is.
    void Open(HTREEITEM folder);
    // Clicks a folder's label and waits for the list to show `file`.
    int ShowFolder(HTREEITEM folder, const std::string& file);
    // Ticks an item and waits for the tick to be applied, after which the
    // cursor is the user's.
    void TickInTree(HTREEITEM item, int expectedState);
    // Clicks the middle of a row's drawn box (7 in, 2 from the top and bottom).
    void TickInList(int row);
    // Ticks the picture types `types` in the "Deep Scan Setting" dialog the
    // deep-scan commands open, and presses OK.
    void ChoosePictureTypes(const std::vector<std::string>& types);
    // The same for the JPEG, GIF and PNG types.
    void ChooseThreePictureTypes();
    // Saves the ticked files into a new folder of `output_`; the result
    // message, and the folder the save made in `made`. `whileSaving` runs
    // once the folder is chosen, before the result shows.
    // `watch` is how its progress is watched (ProgressFrames): the counts
    // too, unless a save moves them every tick, faster than messages read
    // one moment of them on busy processors.
    std::string Save(std::filesystem::path& made, const std::function<void()>& whileSaving = {},
                     ProgressFrames::Rules watch = {false, false});
    // On every page of a wizard: Esc presses "Cancel"; on the last page Enter
    // first presses "Finish", whose question ("NOTE!") Enter (its default
    // button) and Esc answer with Cancel, leaving the wizard open.
    void WalkByKeys(const WizardKeyWalk& walk);
    // The frame marks the button `enter` (the one Enter presses) and no
    // other; none while it is disabled. No other push button holds the
    // focus.
    void ExpectEnterButtonFramed(HWND dialog, int enter) const;
    // A dialog of the program stands centred on the main window.
    void ExpectCentred(HWND dialog) const;
    void Screenshot(const std::string& name) const;
    // Called as a dialog of the road shows ("devices", "deep-scan-setting",
    // "operation-progress"): a suite may check and picture it.
    virtual void DialogShown(HWND /*dialog*/, const std::string& /*name*/) {}

    std::string folder_;
    std::filesystem::path output_;
    StartOptions options_;
    std::unique_ptr<RunningProgram> program_;
    HWND window_ = nullptr;

private:
    HTREEITEM WaitForTree(const std::string& child, bool watchProgress);
    std::unique_ptr<ProgressFrames> frames_;
};

}  // namespace ui
