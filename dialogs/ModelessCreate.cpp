/*
 * Reports the failure in a message box, without an owner when none is given, and then ends the
 * process.
 */
#include "dialogs/ModelessCreate.h"

#include "platform/System.h"

namespace {

constexpr int kNoMemoryExitCode = 9;

}  // namespace

void ExitNoMemoryForWindow(CWnd* messageOwner) {
    platform::MessageBoxA(messageOwner ? messageOwner->m_hWnd : nullptr,
                          "Can not get more memory,process will exit.Please close some other program and try again.",
                          "Error", MB_OK);
    platform::ExitProcess(kNoMemoryExitCode);
}
