// Save Files: the ticked files of the result tree, written by the engine's
// save worker into a new folder inside the one the user picks.
#include <shlobj.h>

#include <memory>
#include <string>

#include "app/AppGlobals.h"
#include "app/KorvaneDlg.h"
#include "app/SaveTarget.h"
#include "dialogs/DialogProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/RecoveredFileCopy.h"
#include "platform/Files.h"
#include "platform/System.h"

namespace {

// Folders of the file system only. Asking for computers as well would grey
// OK as soon as a folder is selected, leaving nothing that can be chosen.
constexpr UINT kBrowseFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;

void ResetSaveProgressState() {
    g_bStepAborted = false;
    for (SharedText* text : {&g_strElapsedTime, &g_strRemaining, &g_strDetailStatus, &g_strStatus}) text->set("");
    g_nFilesFound = 0;
    g_szCurrentFile.set("");
    // The folder the list shows stays its tree item: ticks made in the list
    // after a save still reach the tree's boxes.
    g_bFileListRefresh = 0;
    g_nFileListRefreshKind = 0;
}

// The folder browser stands centred on the main window (its data).
int CALLBACK CentreBrowser(HWND browser, UINT msg, LPARAM, LPARAM mainWindow) {
    if (msg == BFFM_INITIALIZED) AfxCentreWindowOn(browser, reinterpret_cast<HWND>(mainWindow));
    return 0;
}

// Frees the item list the folder browser hands back.
struct ItemListDeleter {
    void operator()(ITEMIDLIST* list) const { ::CoTaskMemFree(list); }
};

}  // namespace

bool CKorvaneDlg::BrowseForTargetFolder(std::string& folder) {
    char path[MAX_PATH] = {};
    BROWSEINFOA info{};
    info.hwndOwner = ::GetFocus();
    info.pszDisplayName = path;
    info.lpszTitle = "Please select a folder to store the selected files.";
    info.ulFlags = kBrowseFlags;
    info.lpfn = &CentreBrowser;
    info.lParam = reinterpret_cast<LPARAM>(m_hWnd);
    DisableSidePanel();
    const std::unique_ptr<ITEMIDLIST, ItemListDeleter> chosen(::SHBrowseForFolderA(&info));
    if (!chosen) {
        EnableSidePanel();
        return false;
    }
    if (!::SHGetPathFromIDListA(chosen.get(), path)) path[0] = 0;
    EnableSidePanel();
    folder = path;
    // An item without a file-system path (a computer, a printer) gives nothing to save into.
    return !folder.empty();
}

bool CKorvaneDlg::ChooseSaveFolder(std::string& folder) {
    for (;;) {
        if (!BrowseForTargetFolder(folder)) return false;
        if (!g_FileRecovery.IsTargetOnScannedVolume(folder)) return true;
        // New files there take free clusters, which may hold the very files
        // this save is still to read. No, the default, goes back to the browser.
        const std::string question = "The folder " + folder +
                                     " is on the drive being recovered: saving there can overwrite deleted files not "
                                     "yet saved. Save there anyway?";
        if (AskUser(question, "Warning", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES) return true;
    }
}

void CKorvaneDlg::OnButtonSaveFiles() {
    if (g_bWorkerBusy) return;
    ResetSaveProgressState();
    if (g_nSelectedBytes <= 0) {
        AskUser("Please select the file(s) you want to recover.", "error!", MB_OK);
        return;
    }
    const auto selectedBytes = static_cast<std::uint64_t>(g_nSelectedBytes);
    g_nWorkCounter = 0;
    g_nProgressTotal = selectedBytes;
    g_nProgressRange = selectedBytes;
    g_nProgressDone = 0;

    std::string chosen;
    if (!ChooseSaveFolder(chosen)) return;
    const SaveStarter starter = ChooseSaveStarter(g_strRecoveryMode, g_FileRecovery.GetFileSystemName());
    if (!starter) return;
    std::uint64_t freeBytes = 0;
    platform::GetFolderFreeBytes(platform::AnsiToUtf8(chosen), freeBytes);
    if (selectedBytes >= freeBytes) {
        AskUser("There is no enough space for store the files,please choose another drive and try again.", "Error.",
                MB_OK);
        return;
    }
    const RecoveredFolder target = CreateRecoveredFolder(chosen, platform::GetLocalTime());
    if (!target.made) {
        AskUser(
            "The folder for the recovered files cannot be made in " + chosen + ": " + DescribeWriteError(target.error),
            "Error.", MB_OK | MB_ICONWARNING);
        return;
    }

    g_nOperationCode = 2;
    g_bWorkerBusy = true;
    g_FileRecovery.SetSaveSpaceLimit(freeBytes);
    (g_FileRecovery.*starter)(target.path, &g_szCurrentFile, &g_nWorkCounter, &g_bWorkerBusy);
    // The worker clears the flag itself once its report is in place.
    RunProgressDialog();
    Invalidate();
    UpdateWindow();
    const SaveReport report = g_FileRecovery.GetSaveReport();
    AskUser(report.summary(), "Info!", MB_OK | (report.successful() ? MB_ICONINFORMATION : MB_ICONWARNING));
}
