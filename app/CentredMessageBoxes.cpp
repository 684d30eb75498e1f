#include "app/CentredMessageBoxes.h"

#include "afx/Afx.h"
#include "app/AppGlobals.h"
#include "platform/System.h"
#include "res/Resource.h"

namespace {

struct MainWindowSearch {
    DWORD process = 0;
    HWND found = nullptr;
};

BOOL CALLBACK MatchMainWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<MainWindowSearch*>(param);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner != search->process || !::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER)) return TRUE;
    char caption[64] = {};
    ::GetWindowTextA(window, caption, sizeof caption);
    if (lstrcmpA(caption, kMainCaption) != 0 || !::GetDlgItem(window, IDC_LIST_FILES)) return TRUE;
    search->found = window;
    return FALSE;
}

// The main window of this process while it shows, else null. Looked up
// each time: a worker's box must not read the window objects of the
// interface thread.
HWND FindMainWindow() {
    MainWindowSearch search{::GetCurrentProcessId(), nullptr};
    ::EnumWindows(&MatchMainWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

int ShowCentred(const platform::MessageBoxCall& call) {
    const HWND owner = static_cast<HWND>(call.owner);
    const HWND around = owner ? ::GetAncestor(owner, GA_ROOT) : FindMainWindow();
    return AfxMessageBoxOn(owner, around, call.text.c_str(), call.caption.c_str(), call.flags);
}

}  // namespace

void InstallCentredMessageBoxes() { platform::SetMessageBoxHook(&ShowCentred); }
