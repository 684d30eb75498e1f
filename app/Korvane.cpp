// Start-up: engines, splash during the disk enumeration, then the main window.
#include "app/Korvane.h"

#include "app/AppGlobals.h"
#include "app/CentredMessageBoxes.h"
#include "app/KorvaneDlg.h"
#include "app/SplashDlg.h"
#include "controls/ButtonST/BtnSTbase.h"
#include "engine/common/ErrorBox.h"
#include "engine/common/ProgressState.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/StartupFacts.h"
#include "platform/System.h"

CKorvaneApp g_App;

namespace {

constexpr int kRefusedVersionExitCode = 99;

// The minor number counts only for major version 5: 5.0 is refused, 5.1 and 6.0 pass.
bool VersionRefused() { return g_nOsMajorVersion < 5 || (g_nOsMajorVersion == 5 && g_nOsMinorVersion < 1); }

}  // namespace

BOOL CKorvaneApp::InitInstance() {
    InstallCentredMessageBoxes();
    AfxInitRichEdit();
    AfxEnableControlContainer();
    g_bFirstRepaintDone = 0;
    // Started before any dialog is built and ended in ExitInstance, after the dialogs of
    // InitInstance are gone.
    m_gdiplus.emplace();
    CSplashDlg splash(nullptr);
    g_nSystemDirDisk = -1;
    g_bButtonMouseLeft = 0;
    // Cleared before the scan starts, so the check after the splash sees a handle only if one was
    // set since.
    g_hScanThread = nullptr;
    g_MyPartition.Init();
    if (g_MyPartition.ReadOsVersion() == 0) {
        ShowErrorBox("One error happened while getting windows version.Process will exit!", MB_OK);
        platform::ExitProcess(kRefusedVersionExitCode);
    }
    if (VersionRefused()) {
        ShowErrorBox(
            "We are so sorry we do not support this windows operating system.Minimum supported client is "
            "Windows XP,Minimum supported server is Windows Server 2003.Process will exit!",
            MB_OK);
        platform::ExitProcess(kRefusedVersionExitCode);
    }
    g_MyPartition.DetectGptSupport();
    // Started before the splash enters its modal loop, because DoModal does not return until the
    // splash closes.
    g_MyPartition.StartDiskScan();
    splash.DoModal();
    // Closing the handle only gives up this reference; it does not stop a thread.
    if (g_hScanThread && g_hScanThread != INVALID_HANDLE_VALUE) ::CloseHandle(g_hScanThread);
    CKorvaneDlg dlg(nullptr);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // The dialog is a local object, so the pointer must not outlive this function.
    m_pMainWnd = nullptr;
    // The main window has already run and closed by now. FALSE makes RunVelmarisRecovery skip the
    // message loop and go straight to ExitInstance.
    return FALSE;
}

int CKorvaneApp::ExitInstance() {
    m_gdiplus.reset();
    return CWinApp::ExitInstance();
}

int RunVelmarisRecovery() {
    if (g_App.InitInstance()) return g_App.Run();
    return g_App.ExitInstance();
}
