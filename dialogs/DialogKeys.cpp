#include "dialogs/DialogKeys.h"

#include <algorithm>
#include <vector>

#include "dialogs/DialogLook.h"

namespace {

// Bit 30 of a key message: the key was already down (a repeat).
constexpr LPARAM kKeyWasDown = 1 << 30;

bool IsShownAndEnabled(HWND window) { return window && ::IsWindowVisible(window) && ::IsWindowEnabled(window); }

// The focus lies in a combo box whose list is dropped down.
bool InDroppedCombo(HWND dialog) {
    for (HWND window = ::GetFocus(); window && window != dialog; window = ::GetParent(window)) {
        char name[16] = {};
        ::GetClassNameA(window, name, sizeof name);
        if (lstrcmpiA(name, "ComboBox") == 0) return ::SendMessageA(window, CB_GETDROPPEDSTATE, 0, 0) != 0;
    }
    return false;
}

void Press(HWND dialog, HWND button) {
    if (!IsShownAndEnabled(button)) return;
    ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
}

bool IsShownRadio(HWND window) {
    return ::IsWindowVisible(window) && ::IsWindowEnabled(window) &&
           (::GetWindowLongA(window, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
}

// The control with the focus moves by the arrow and page keys itself.
bool FocusTakesMoveKeys(HWND dialog, const MSG* msg) {
    const HWND focus = ::GetFocus();
    if (!focus || !::IsChild(dialog, focus)) return false;
    const LRESULT code = ::SendMessageA(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    return (code & DLGC_WANTARROWS) != 0;
}

// The next shown radio button takes the focus and is chosen on an arrow key
// pressed on one; false when the message is no arrow key-down or the focus is
// on no such button.
bool MoveAmongRadios(HWND dialog, const MSG* msg) {
    if (msg->message != WM_KEYDOWN) return false;
    const bool back = msg->wParam == VK_UP || msg->wParam == VK_LEFT;
    if (!back && msg->wParam != VK_DOWN && msg->wParam != VK_RIGHT) return false;
    const HWND focus = ::GetFocus();
    if (!focus || ::GetParent(focus) != dialog || !IsShownRadio(focus)) return false;
    std::vector<HWND> radios;
    for (HWND w = ::GetWindow(dialog, GW_CHILD); w; w = ::GetWindow(w, GW_HWNDNEXT))
        if (IsShownRadio(w)) radios.push_back(w);
    const auto at = std::find(radios.begin(), radios.end(), focus);
    if (at == radios.end()) return false;
    const std::size_t here = static_cast<std::size_t>(at - radios.begin());
    const HWND next = radios[(here + (back ? radios.size() - 1 : 1)) % radios.size()];
    ::SetFocus(next);
    if (::SendMessageA(next, BM_GETCHECK, 0, 0) != BST_CHECKED) ::SendMessageA(next, BM_CLICK, 0, 0);
    return true;
}

}  // namespace

bool TakeEnterOrEsc(HWND dialog, const MSG* msg, DialogKeyButtons buttons) {
    if (msg->message != WM_KEYDOWN || (msg->wParam != VK_RETURN && msg->wParam != VK_ESCAPE)) return false;
    // A dialog that a modal one of its own has disabled may keep the focus on
    // its control until that one shows: a key typed ahead (a second Enter)
    // presses nothing here, never opens the same dialog a second time.
    if (!::IsWindowEnabled(dialog)) return true;
    if (InDroppedCombo(dialog)) return false;
    if (msg->lParam & kKeyWasDown) return true;
    if (msg->wParam == VK_ESCAPE) {
        if (buttons.esc) Press(dialog, ::GetDlgItem(dialog, buttons.esc));
        return true;
    }
    if (buttons.enter) Press(dialog, ::GetDlgItem(dialog, buttons.enter));
    return true;
}

bool TakeMoveKeys(HWND dialog, const MSG* msg) {
    return MoveAmongRadios(dialog, msg) || (IsDroppedMoveKey(msg) && !FocusTakesMoveKeys(dialog, msg));
}
