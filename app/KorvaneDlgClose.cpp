// The three ways the main window ends.
#include "afx/AfxWait.h"
#include "app/AppGlobals.h"
#include "app/KorvaneDlg.h"
#include "dialogs/DLGRecoverProgress.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/System.h"

namespace {

constexpr int kNormalExitCode = 90;
constexpr int kReleaseOperation = 5;
constexpr std::uint64_t kReleaseSteps = 100;
constexpr DWORD kReleasePollMs = 10;

}  // namespace

void CKorvaneDlg::ReleaseAndExit(bool removePanel) {
    CDLGRecoverProgress progress(this);
    if (removePanel && m_pSidePanel) {
        m_pSidePanel->DestroyWindow();
        m_pSidePanel.reset();
    }
    DeletePreviewFiles();
    ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    g_nOperationCode = kReleaseOperation;
    g_nWorkCounter = 0;
    g_nProgressTotal = kReleaseSteps;
    g_bWorkerBusy = true;
    g_FileRecovery.StartFinalRelease();
    progress.DoModal();
    // Stop closes the dialog without stopping the release: the retired results
    // are freed only once the workers have let go of them.
    AfxWaitServingSentMessages([] { return !g_bWorkerBusy.load() && !g_bReleasing.load(); }, kReleasePollMs);
    g_FileRecovery.FreeRetiredResults();
    platform::ExitProcess(kNormalExitCode);
}

void CKorvaneDlg::OnButtonClose() { ReleaseAndExit(true); }

void CKorvaneDlg::OnMenuExit() { ReleaseAndExit(false); }

void CKorvaneDlg::OnClose() {
    m_pIoBuffer.reset();
    DeletePreviewFiles();
    Default();
}

void CKorvaneDlg::OnDestroy() {
    m_pIoBuffer.reset();
    m_splitter.Unbind();
    DeletePreviewFiles();
    CDialog::OnDestroy();
}
