#include "dialogs/DialogKeys.h"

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
