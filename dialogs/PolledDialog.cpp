#include "dialogs/PolledDialog.h"

#include "dialogs/DialogKeys.h"

namespace {

constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 10;

}  // namespace

BOOL CPolledDialog::PreTranslateMessage(MSG* msg) {
    if (IsKeyDownOf(msg, {VK_ESCAPE, VK_RETURN, VK_UP, VK_DOWN})) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CPolledDialog::StartPolling() { SetTimer(kPollTimer, kPollMs, nullptr); }
