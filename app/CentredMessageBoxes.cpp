#include "app/CentredMessageBoxes.h"

#include "afx/Afx.h"
#include "app/AppGlobals.h"
#include "platform/System.h"
#include "res/Resource.h"

namespace {

// Sent to the relay window: show the box of the MessageBoxCall at lParam and
// answer its result.
constexpr UINT kShowBoxMessage = WM_APP + 53;
constexpr const char* kRelayClass = "VelmarisMessageBoxRelay";

// The window thread and its message-only window, through which the workers'
// boxes reach it.
struct BoxRelay {
    DWORD thread = 0;
    HWND window = nullptr;
};

BoxRelay& Relay() {
    static BoxRelay relay;
    return relay;
}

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

// The main window of this process while it shows, else null.
HWND FindMainWindow() {
    MainWindowSearch search{::GetCurrentProcessId(), nullptr};
    ::EnumWindows(&MatchMainWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool TakesInput(HWND window) { return window && ::IsWindowVisible(window) && ::IsWindowEnabled(window); }

// The window in front on this thread: the active one, or, while the program
// is not in the foreground, the main window's last active pop-up (the dialog
// in front of it); null when nothing shows.
HWND FrontWindow() {
    const HWND active = ::GetActiveWindow();
    if (TakesInput(active)) return active;
    const HWND main = FindMainWindow();
    if (!main) return active;
    const HWND popup = ::GetLastActivePopup(main);
    return TakesInput(popup) ? popup : main;
}

int ShowHere(const platform::MessageBoxCall& call) {
    HWND owner = static_cast<HWND>(call.owner);
    if (!owner) owner = FrontWindow();
    const HWND around = owner ? ::GetAncestor(owner, GA_ROOT) : FindMainWindow();
    return AfxMessageBoxOn(owner, around, call.text.c_str(), call.caption.c_str(), call.flags);
}

LRESULT CALLBACK RelayProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
    if (message == kShowBoxMessage) return ShowHere(*reinterpret_cast<const platform::MessageBoxCall*>(lp));
    return ::DefWindowProcA(window, message, wp, lp);
}

int ShowCentred(const platform::MessageBoxCall& call) {
    const BoxRelay& relay = Relay();
    if (!relay.window || ::GetCurrentThreadId() == relay.thread) return ShowHere(call);
    return static_cast<int>(::SendMessageA(relay.window, kShowBoxMessage, 0, reinterpret_cast<LPARAM>(&call)));
}

void CreateRelay() {
    WNDCLASSA kind{};
    kind.lpfnWndProc = &RelayProc;
    kind.hInstance = ::GetModuleHandleA(nullptr);
    kind.lpszClassName = kRelayClass;
    ::RegisterClassA(&kind);
    BoxRelay& relay = Relay();
    relay.thread = ::GetCurrentThreadId();
    relay.window = ::CreateWindowExA(0, kRelayClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, kind.hInstance, nullptr);
}

}  // namespace

void InstallCentredMessageBoxes() {
    CreateRelay();
    platform::SetMessageBoxHook(&ShowCentred);
}
