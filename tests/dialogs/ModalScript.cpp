/*
 * Runs a list of steps against a modal dialog while the dialog's own loop is blocking the test,
 * and gives those steps ways to press, type, click and read tree views. The constructor starts a
 * thread timer, the modal loop dispatches it, and each tick that finds the dialog runs the next
 * step. A timer callback gets no pointer to its script, so the progress lives in one static state,
 * and only one script can be alive at a time. Create it before the dialog is run and keep it until
 * the dialog returns.
 */
#include "ModalScript.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A script whose dialog has not closed this long after its last step (or
// has not come up this long after the script began) will never end: the
// modal loop would wait for ever.
constexpr DWORD kStuckMs = 60000;

// The next index is also the number of steps begun. The lastChange tick count is set when the
// script starts and after each finished step, and the time-out is measured from it.
struct ScriptState {
    std::string caption;
    std::vector<ModalStep> steps;
    std::size_t next = 0;
    bool running = false;
    DWORD lastChange = 0;
};

// Ends the whole process, since a failed assertion could not get the test out of a modal loop that
// nothing will close.
[[noreturn]] void GiveUp(const ScriptState& s, const char* why) {
    std::fprintf(stderr, "\nHANG: the dialog \"%s\" %s (%zu of %zu steps run)\n", s.caption.c_str(), why, s.next,
                 s.steps.size());
    // _Exit runs no destructors or exit handlers and need not flush the streams, so both are
    // flushed here or the test log could lose its end.
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(3);
}

ScriptState& State() {
    static ScriptState state;
    return state;
}

}  // namespace

ModalScript::ModalScript(std::string caption, std::vector<ModalStep> steps) {
    ScriptState& s = State();
    s.caption = std::move(caption);
    s.steps = std::move(steps);
    s.next = 0;
    s.running = false;
    s.lastChange = ::GetTickCount();
    // Without a window the timer belongs to this thread and the system picks its id, which has to
    // be kept for KillTimer.
    m_timer = ::SetTimer(nullptr, 0, 150, &ModalScript::Tick);
}

// A timer message already queued can still reach Tick after KillTimer; with the steps cleared it
// finds none to run.
ModalScript::~ModalScript() {
    ::KillTimer(nullptr, m_timer);
    State().steps.clear();
}

std::size_t ModalScript::StepsRun() const { return State().next; }

void CALLBACK ModalScript::Tick(HWND, UINT, UINT_PTR, DWORD) {
    ScriptState& s = State();
    if (s.running) return;
    const HWND dialog = ::FindWindowA("#32770", s.caption.c_str());
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    const bool stuck = ::GetTickCount() - s.lastChange > kStuckMs;
    // A dialog that is gone is the normal end here; only one still open after the time-out is
    // given up on.
    if (s.next >= s.steps.size()) {
        if (dialog && stuck) GiveUp(s, "is still open after its last step");
        return;
    }
    if (!dialog) {
        if (stuck) GiveUp(s, "never came up");
        return;
    }
    s.running = true;  // a step may pump messages (a sent command ends the loop)
    // Counted before it runs, so a step that closes the dialog is already included in StepsRun.
    const std::size_t step = s.next++;
    s.steps[step](dialog);
    s.running = false;
    s.lastChange = ::GetTickCount();
}

void PressButton(HWND dialog, int id) {
    ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

// The last argument carries the key's flags: a repeat count of 1, and for the release also the two
// top bits, which mark a key that was down and is now going up.
void PostKey(HWND control, UINT key) {
    ::PostMessageA(control, WM_KEYDOWN, key, 1);
    ::PostMessageA(control, WM_KEYUP, key, 0xC0000001);
}

// Both messages are queued before the control sees the first, because a tree view may wait for the
// release inside its own handling of the press.
void PostClick(HWND control, POINT p) {
    ::PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    ::PostMessageA(control, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}

std::string TreeItemText(HWND tree, HTREEITEM item) {
    char buf[260] = {};
    TVITEMA tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buf;
    tv.cchTextMax = sizeof buf;
    ::SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
    return buf;
}

namespace {

HTREEITEM Next(HWND tree, HTREEITEM item, UINT code) {
    return reinterpret_cast<HTREEITEM>(::SendMessageA(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}

// Depth first: an item, then everything below it, then its next sibling, so the first exact match
// from the top wins. A null first item, as a leaf's child is, ends the recursion.
HTREEITEM FindBelow(HWND tree, HTREEITEM first, const std::string& text) {
    for (HTREEITEM item = first; item; item = Next(tree, item, TVGN_NEXT)) {
        if (TreeItemText(tree, item) == text) return item;
        if (HTREEITEM found = FindBelow(tree, Next(tree, item, TVGN_CHILD), text)) return found;
    }
    return nullptr;
}

}  // namespace

// Scrolling comes first because the tree gives no rectangle for an item hidden under a collapsed
// parent.
RECT TreeLabelRect(HWND tree, HTREEITEM item) {
    ::SendMessageA(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
    RECT r{};
    std::memcpy(&r, &item, sizeof item);  // the message reads the item from the rectangle's first bytes
    ::SendMessageA(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
    return r;
}

HTREEITEM FindTreeItem(HWND tree, const std::string& text) {
    return FindBelow(tree, Next(tree, nullptr, TVGN_ROOT), text);
}

// Bits 12 to 15 of the state hold the image's index, so 0x2000 gives 2; 0 means the item has no
// state image.
int TreeStateIndex(HWND tree, HTREEITEM item) {
    return static_cast<int>(
        (::SendMessageA(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_STATEIMAGEMASK) >> 12) & 0xF);
}

// Walks left from the label, one pixel at a time at mid-height, until the tree reports this item's
// state icon, so no icon widths are assumed. The result is (-1, -1) if none is met.
POINT TreeStateIconPoint(HWND tree, HTREEITEM item) {
    const RECT label = TreeLabelRect(tree, item);
    const int y = (label.top + label.bottom) / 2;
    for (int x = label.left - 1; x >= 0; --x) {
        TVHITTESTINFO info{};
        info.pt = {x, y};
        ::SendMessageA(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
        if (info.hItem == item && (info.flags & TVHT_ONITEMSTATEICON)) return info.pt;
    }
    return {-1, -1};
}

POINT TreeLabelPoint(HWND tree, HTREEITEM item) {
    const RECT label = TreeLabelRect(tree, item);
    return {(label.left + label.right) / 2, (label.top + label.bottom) / 2};
}
