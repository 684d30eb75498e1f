// Start-up: engines, splash during the disk enumeration, then the main window.
#include "app/Korvane.h"

#include <cstdlib>
#include <string>

#include "app/AppGlobals.h"
#include "app/CentredMessageBoxes.h"
#include "app/KorvaneDlg.h"
#include "app/SplashDlg.h"
#include "controls/ButtonST/BtnSTbase.h"
#include "engine/common/ErrorBox.h"
#include "engine/common/ProgressState.h"
#include "engine/disk/CopyChunks.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/StartupFacts.h"
#include "platform/DiskImages.h"
#include "platform/System.h"

CKorvaneApp g_App;

namespace {

constexpr int kRefusedVersionExitCode = 99;

// Tests start the program as if on an older Windows: "major.minor".
void ApplyVersionOverride() {
    const char* text = std::getenv("VELMARIS_TEST_OS_VERSION");
    if (!text || !*text) return;
    platform::OsVersionInfo info;
    char* end = nullptr;
    info.MajorVersion = static_cast<std::uint32_t>(std::strtoul(text, &end, 10));
    info.MinorVersion = (end && *end == '.') ? static_cast<std::uint32_t>(std::strtoul(end + 1, nullptr, 10)) : 0;
    info.PlatformId = 2;
    platform::OverrideOsVersionForTest(info);
}

// Window tests hold every copy before its last chunk until Cancel is pressed
// (VELMARIS_TEST_HOLD_COPY_END): a Cancel that comes too late to be obeyed,
// at will. Only under Wine, where the disks are images.
constexpr int kCopyHoldPolls = 12000;
constexpr std::uint32_t kCopyHoldPollMs = 5;

void ApplyCopyHoldForTest() {
    if (!platform::RunningUnderWine() || !std::getenv("VELMARIS_TEST_HOLD_COPY_END")) return;
    diskengine::SetLastChunkHoldForTest([] {
        for (int poll = 0; poll < kCopyHoldPolls && !g_bStopRequested; ++poll) platform::Sleep(kCopyHoldPollMs);
    });
}

bool VersionRefused() { return g_nOsMajorVersion < 5 || (g_nOsMajorVersion == 5 && g_nOsMinorVersion < 1); }

}  // namespace

BOOL CKorvaneApp::InitInstance() {
    InstallCentredMessageBoxes();
    AfxInitRichEdit();
    AfxEnableControlContainer();
    g_bFirstRepaintDone = 0;
    m_gdiplus.emplace();
    CSplashDlg splash(nullptr);
    g_nSystemDirDisk = -1;
    g_bButtonMouseLeft = 0;
    g_hScanThread = nullptr;
    g_MyPartition.Init();
    ApplyVersionOverride();
    ApplyCopyHoldForTest();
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
    g_MyPartition.StartDiskScan();
    splash.DoModal();
    if (g_hScanThread && g_hScanThread != INVALID_HANDLE_VALUE) ::CloseHandle(g_hScanThread);
    CKorvaneDlg dlg(nullptr);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}

int CKorvaneApp::ExitInstance() {
    m_gdiplus.reset();
    return CWinApp::ExitInstance();
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (g_App.InitInstance()) return g_App.Run();
    return g_App.ExitInstance();
}
