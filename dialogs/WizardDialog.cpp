#include "dialogs/WizardDialog.h"

#include "dialogs/DialogLook.h"
#include "res/DataBackupResource.h"

namespace {

// The wizards' push buttons are owner-drawn buttons of their own.
bool IsOwnPushButton(HWND dialog, HWND window) {
    if (::GetParent(window) != dialog) return false;
    char name[16] = {};
    ::GetClassNameA(window, name, sizeof name);
    return lstrcmpiA(name, "Button") == 0 && (::GetWindowLongA(window, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW;
}

}  // namespace

WizardLook CopyWizardLook(const char* title) {
    return {title, RGB(102, 153, 204), RGB(51, 102, 204), IDI_COPY_BANNER, 6, 44, 50};
}

BEGIN_MESSAGE_MAP(CWizardDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_MESSAGE(DM_GETDEFID, OnGetDefId)
    ON_WM_SETFOCUS()
END_MESSAGE_MAP()

CWizardDialog::CWizardDialog(UINT templateId, CWnd* parent, const WizardLook& look, DialogKeyButtons buttons)
    : CDialog(templateId, parent), m_look(look), m_keyButtons(buttons) {}

BOOL CWizardDialog::PreTranslateMessage(MSG* msg) {
    if (TakeEnterOrEsc(m_hWnd, msg, m_keyButtons) || TakeMoveKeys(m_hWnd, msg)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CWizardDialog::OnPaint() {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    PaintDialogBanner(dc, c, m_look.title, m_look.from, m_look.to, m_look.icon, m_look.iconLeft, m_look.textLeft);
    PaintPage(dc);
}

BOOL CWizardDialog::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    PaintDialogBands(dc, client, m_look.bandLineFromBottom);
    return TRUE;
}

// The button Enter presses, named to whoever asks for the default button
// (the buttons, to frame it); none where Enter presses nothing.
LRESULT CWizardDialog::OnGetDefId(WPARAM, LPARAM) {
    if (m_keyButtons.enter == 0) return 0;
    return MAKELONG(m_keyButtons.enter, DC_HASDEFID);
}

HWND CWizardDialog::PressableEnterButton() const {
    const HWND enter = m_keyButtons.enter ? ::GetDlgItem(m_hWnd, m_keyButtons.enter) : nullptr;
    return enter && ::IsWindowVisible(enter) && ::IsWindowEnabled(enter) ? enter : nullptr;
}

// The wizard itself gets the focus when a page change hides the control that
// held it; the dialog manager would pass it on to the first button of the
// band ("< Back" or "Cancel"), which Enter does not press. It goes to the
// button Enter presses, where that one can take it; else the wizard keeps it
// unless the dialog manager finds a control that is no such button.
void CWizardDialog::OnSetFocus(CWnd* old) {
    if (const HWND enter = PressableEnterButton()) {
        ::SetFocus(enter);
        return;
    }
    if (m_bHoldingFocus) return;
    CDialog::OnSetFocus(old);
    if (IsOwnPushButton(m_hWnd, ::GetFocus())) HoldFocusOnWizard();
}

void CWizardDialog::HoldFocusOnWizard() {
    m_bHoldingFocus = true;
    ::SetFocus(m_hWnd);
    m_bHoldingFocus = false;
}

void CWizardDialog::SettleFocus() {
    if (!::IsWindow(m_hWnd) || ::GetActiveWindow() != m_hWnd) return;
    const HWND focus = ::GetFocus();
    const bool inPage =
        focus && (focus == m_hWnd || ::IsChild(m_hWnd, focus)) && ::IsWindowVisible(focus) && ::IsWindowEnabled(focus);
    if (inPage && !IsOwnPushButton(m_hWnd, focus)) return;
    if (const HWND enter = PressableEnterButton()) {
        if (focus != enter) ::SetFocus(enter);
        return;
    }
    if (focus != m_hWnd) HoldFocusOnWizard();
}

// A page may enable its "Next" or "Finish" only after it has hidden what held
// the focus, which then went to another button of the band or nowhere; a
// click on one of them leaves it there too. Once a button's command is done,
// and whenever the wizard is active again, the focus is settled.
BOOL CWizardDialog::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    const BOOL handled = CDialog::OnWndMsg(msg, wp, lp, result);
    const bool command = msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED;
    const bool activated = msg == WM_ACTIVATE && LOWORD(wp) != WA_INACTIVE;
    if (command || activated) SettleFocus();
    return handled;
}
