// Small helpers the program's dialogs share: the keys they swallow, the
// drag by the client area and the brushes of labels drawn on a solid
// background.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "afx/Afx.h"

// True for a key-down of one of `keys`: dialogs that no key may close or
// scroll drop these in PreTranslateMessage.
inline bool IsKeyDownOf(const MSG* msg, std::initializer_list<WPARAM> keys) {
    if (msg->message != WM_KEYDOWN) return false;
    for (WPARAM key : keys)
        if (msg->wParam == key) return true;
    return false;
}

// The buttons that Enter and Esc press in a dialog whose own buttons are not
// IDOK and IDCANCEL (0: the key presses nothing).
struct DialogKeyButtons {
    int enter = IDOK;
    int esc = IDCANCEL;
};

// Enter and Esc for dialogs whose buttons carry ids of their own: Enter
// presses `buttons.enter` wherever the focus is (a page change may leave it
// on "Back"), Esc presses `buttons.esc`; a hidden or disabled button is not
// pressed. A key held down (its repeats) presses nothing, so holding Enter
// never steps on through the pages; the list of a dropped-down combo box
// takes both keys itself; a disabled dialog (one that a modal dialog of its
// own stands over) presses nothing. True when the key-down was taken, pressed or
// dropped; false for any other message.
bool TakeEnterOrEsc(HWND dialog, const MSG* msg, DialogKeyButtons buttons);

// The arrow and page keys of a dialog done with the keyboard alone: the
// arrows choose among the radio buttons `dialog` shows, as within a group
// (each page of the wizards and the range dialog holds one such choice, and
// Tab reaches only its checked button; the next one takes the focus and is
// chosen, as a click would choose it); the control with the focus that moves
// by them itself (a list, a combo box, an edit, a disk map) takes them;
// elsewhere they are dropped. True when the message is taken here: a move
// among the radios, or a key dropped.
bool TakeMoveKeys(HWND dialog, const MSG* msg);

// True when the screen point of a WM_NCHITTEST lies in the client area of
// `wnd`: dialogs that drag by their whole window answer HTCAPTION there.
inline bool HitsClientArea(CWnd& wnd, LPARAM lp) {
    CPoint point(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
    CRect client;
    wnd.GetClientRect(&client);
    wnd.ClientToScreen(&client);
    return client.PtInRect(point) != FALSE;
}

// Transparent text on a solid brush for the listed labels; one brush per
// label, made on first use and kept for the life of the object (the dialogs
// keep theirs for the life of the process).
template <std::size_t N>
class LabelBrushes {
public:
    LabelBrushes(const int (&ids)[N], COLORREF colour) : colour_(colour) {
        for (std::size_t i = 0; i < N; ++i) ids_[i] = ids[i];
    }
    // The brush for `wnd`, or null when it is none of the labels.
    HBRUSH For(CDC* dc, CWnd* wnd) {
        const int id = wnd ? wnd->GetDlgCtrlID() : 0;
        for (std::size_t i = 0; i < N; ++i) {
            if (id != ids_[i]) continue;
            if (!brushes_[i].GetSafeHandle()) brushes_[i].CreateSolidBrush(colour_);
            dc->SetBkMode(TRANSPARENT);
            return brushes_[i];
        }
        return nullptr;
    }

private:
    int ids_[N] = {};
    CBrush brushes_[N];
    COLORREF colour_;
};
