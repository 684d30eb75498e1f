#include "dialogs/QueuedOperationRun.h"

#include <string>

#include "afx/AfxShowNow.h"
#include "afx/AfxWait.h"
#include "dialogs/DLGMultyProcess.h"
#include "dialogs/DLGReload.h"
#include "dialogs/OperationOutcome.h"
#include "dialogs/ProgressText.h"
#include "engine/common/ProgressState.h"
#include "engine/disk/DiskOperation.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/OperationState.h"
#include "platform/System.h"

namespace {

constexpr DWORD kExecutorPollMs = 20;
constexpr const char* kLockFailed = "Lock disk failed,please close other disk manage tool or try again later.";

void* OwnerOf(CWnd* parent) { return parent ? parent->m_hWnd : nullptr; }

// The executor's report: its heading, then its lines.
std::string FailureText() {
    std::string text = g_strErrorTitle;
    if (!text.empty() && !g_strErrorText.empty()) text += "\r\n";
    text += g_strErrorText;
    if (text.empty()) text = "The operation failed.";
    return text;
}

// The disks the queued operation reads and writes.
struct OperationDisks {
    int kind = 0;
    int source = -1;
    int target = -1;
};

OperationDisks NextOperationDisks() {
    OperationDisks disks;
    disks.kind = g_MyPartition.GetNextOperationDisks(disks.source, disks.target);
    return disks;
}

// The progress dialog's device row: the disk the operation writes, and for a
// copy the disk it reads as well.
std::string OperationDevice(const OperationDisks& disks) {
    if (disks.kind == 0 || disks.target < 0) return {};
    const std::string written = DiskDeviceText(disks.target);
    if (disks.kind == kOperationRecoverPartitions || disks.source < 0 || disks.source == disks.target) return written;
    return DiskDeviceText(disks.source) + " to " + written;
}

// `successText` is what a finished operation says; one the user stopped too
// late says that it could not be stopped, and what the disk now holds.
void ShowOutcome(CWnd* parent, int result, const std::string& successText) {
    if (result == 1) {
        platform::MessageBoxA(OwnerOf(parent), successText, "Info", MB_OK | MB_ICONINFORMATION);
        return;
    }
    const std::string caption = g_strErrorCaption.empty() ? std::string("Error!") : g_strErrorCaption;
    platform::MessageBoxA(OwnerOf(parent), FailureText(), caption, MB_OK | MB_ICONWARNING);
}

}  // namespace

int RunQueuedOperation(CWnd* parent, int operationCode, const char* successText,
                       const std::function<void()>& beforeRescan) {
    if (g_MyPartition.LockDisks() != 1) {
        g_MyPartition.DiscardPendingOperations();
        platform::MessageBoxA(OwnerOf(parent), kLockFailed, "Error!", MB_OK | MB_ICONINFORMATION);
        return kQueuedRunNotLocked;
    }
    g_bStopRequested = false;
    g_nProgressDone = 0;
    g_nProgressRange = 100;
    g_nCopyProgress = 0;
    g_nCopyProgressRange = 100;
    g_nOperationCode = operationCode;
    g_nOperationResult = 0;
    // The texts of an earlier operation go; the executor writes its own.
    for (SharedText* text : {&g_strElapsedTime, &g_strRemaining, &g_strDetailStatus}) text->set("");
    const OperationDisks disks = NextOperationDisks();
    g_bWorkerBusy = true;
    g_MyPartition.StartOperationThread(&g_nProgressDone, &g_nProgressRange, &g_nCopyProgress, &g_nCopyProgressRange,
                                       &g_bWorkerBusy, &g_nOperationResult);
    // A thread that could not start has cleared the flag: the dialog would
    // wait for an end that never comes.
    bool stopped = false;
    if (g_bWorkerBusy) {
        CDLGMultyProcess progress(parent);
        progress.SetDeviceText(OperationDevice(disks));
        progress.EndWithWorker();
        stopped = progress.DoModal() == IDCANCEL;
    }
    // The dialog stands until the executor has ended; should it have been
    // closed some other way, the end is awaited here, where a message box
    // the executor raises is still shown, before what it uses is freed.
    AfxWaitServingSentMessages([] { return !g_bWorkerBusy.load(); }, kExecutorPollMs);
    g_MyPartition.DiscardPendingOperations();
    g_MyPartition.ResetOperationThread();
    g_MyPartition.UnlockDisks();
    if (beforeRescan) beforeRescan();
    const int result = g_nOperationResult;
    // The executor's own word, when it left one, says what happened.
    const std::string note = g_strOperationNote;
    CDLGReload reload(parent);
    g_MyPartition.StartRescan();
    reload.DoModal();
    AfxRestoreCursor();
    const std::string finished = note.empty() ? std::string(successText) : note;
    ShowOutcome(parent, result,
                stopped ? FinishedBeforeStopText(operationCode, disks.source, disks.target, finished) : finished);
    return result;
}
