/*
 * Makes dialogs from resource templates and runs modal ones with a message loop of their own.
 * CreateFromTemplate hands the CDialog to AfxDlgProc, which ties it to the new window and then
 * calls OnInitDialog. DoModal disables the owner and loops until EndDialog raises a flag, and only
 * then destroys the window. Values pass between members and controls through UpdateData and the
 * DDX functions, whose direction is set by the CDataExchange.
 */
#include "afx/AfxDialog.h"

#include "afx/AfxPlacement.h"
#include "afx/AfxShowNow.h"

namespace {

POINT TopLeftOf(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return {r.left, r.top};
}

}  // namespace

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT msg, WPARAM, LPARAM lp) {
    // Only WM_INITDIALOG carries the object in lParam. FALSE leaves other messages to the default
    // dialog handling.
    if (msg != WM_INITDIALOG) return FALSE;
    auto* dlg = reinterpret_cast<CDialog*>(lp);
    // Attaching comes before OnInitDialog, because its data exchange looks up controls through the
    // dialog's handle.
    dlg->AttachPermanent(hWnd);
    dlg->HookWindowProc(hWnd);
    const POINT before = TopLeftOf(hWnd);
    const BOOL result = dlg->OnInitDialog();
    // A dialog that placed itself keeps its place; the others stand centred
    // on their owner.
    const POINT after = TopLeftOf(hWnd);
    // OnInitDialog may have destroyed the window, hence the check. Only the top-left corner
    // counts: a dialog that merely grew to the right is still centred.
    if (::IsWindow(hWnd) && before.x == after.x && before.y == after.y)
        AfxCentreWindowOn(hWnd, ::GetWindow(hWnd, GW_OWNER));
    // TRUE lets the system set the focus to the first control; FALSE keeps the focus OnInitDialog
    // has set.
    return result;
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOKCommand)
    ON_COMMAND(IDCANCEL, OnCancelCommand)
END_MESSAGE_MAP()

HWND CDialog::CreateFromTemplate(UINT templateId, HWND owner) {
    HINSTANCE inst = AfxGetResourceHandle();
    HRSRC res = ::FindResourceA(inst, MAKEINTRESOURCEA(templateId), MAKEINTRESOURCEA(5) /* RT_DIALOG */);
    HGLOBAL loaded = res ? ::LoadResource(inst, res) : nullptr;
    const void* tmpl = loaded ? ::LockResource(loaded) : nullptr;
    // A failure at any step above ends up as a null template, and DoModal then returns -1.
    if (!tmpl) return nullptr;
    return ::CreateDialogIndirectParamA(inst, static_cast<LPCDLGTEMPLATEA>(tmpl), owner, &AfxDlgProc,
                                        reinterpret_cast<LPARAM>(this));
}

INT_PTR CDialog::DoModal() {
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : ::GetActiveWindow();
    // An owner that was already disabled, say by an outer modal dialog, must stay so afterwards;
    // only what is disabled here is undone.
    const bool disableOwner = owner && ::IsWindowEnabled(owner);
    if (disableOwner) ::EnableWindow(owner, FALSE);
    // These are set before the window is made because OnInitDialog may already call EndDialog. The
    // dialog is then never shown, the loop ends at once and the result is kept.
    m_bModal = true;
    m_bEndModal = false;
    m_nModalResult = -1;
    if (CreateFromTemplate(m_nIDTemplate, owner)) {
        if (WaitsForUser()) AfxRestoreCursor();
        if (!m_bEndModal) ShowModalWindow();
        RunModalLoop();
    }
    // The owner takes input again before the dialog goes; the dialog goes
    // from the screen before the owner takes the keyboard back, so it is not
    // seen changing as it loses it, and what it covered shows again at once,
    // not once the work that follows is done.
    const bool wasActive = m_hWnd && ::GetActiveWindow() == m_hWnd;
    if (disableOwner) ::EnableWindow(owner, TRUE);
    if (m_hWnd) HideModalWindow(owner);
    if (owner && wasActive) ::SetActiveWindow(owner);
    if (m_hWnd) ::DestroyWindow(m_hWnd);
    m_bModal = false;
    return m_nModalResult;
}

void CDialog::HideModalWindow(HWND owner) {
    // A dialog that never came on the screen covered nothing.
    if (!::IsWindowVisible(m_hWnd)) return;
    // Taken in screen coordinates while the dialog is still up, then mapped to the owner's client
    // area to repaint just that part.
    RECT covered{};
    ::GetWindowRect(m_hWnd, &covered);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    if (owner && ::IsWindowVisible(owner)) {
        ::MapWindowPoints(nullptr, owner, reinterpret_cast<POINT*>(&covered), 2);
        ::RedrawWindow(owner, &covered, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
    AfxShowPaintedNow();
}

void CDialog::RunModalLoop() {
    MSG msg{};
    while (!m_bEndModal) {
        // The peek leaves the message in the queue. An empty queue means the loop is idle, and the
        // temporary map is cleared before GetMessage waits.
        if (!::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) CWnd::DeleteTempMap();
        const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // WM_QUIT is posted again so that the outer loop sees it too; this loop has used it
            // up.
            if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!CWnd::WalkPreTranslateTree(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        // A message whose work ended the dialog leaves the cursor to the
        // work that follows.
        if (!m_bEndModal && WaitsForUser()) AfxRestoreCursor();
    }
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    m_bModal = false;
    return CreateFromTemplate(templateId, parent ? parent->m_hWnd : nullptr) != nullptr;
}

// For a modal dialog this only records the result and raises the flag. The window lives on until
// DoModal destroys it, so the calling handler can still use the controls.
void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    if (m_bModal) {
        m_bEndModal = true;
        ::PostMessageA(m_hWnd, WM_NULL, 0, 0);  // wake the modal loop
        return;
    }
    ::EndDialog(m_hWnd, result);
}

// TRUE reads the controls into the members, FALSE fills the controls from them.
BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

// An override should call this first: it runs the exchange in which DDX_Control binds the control
// members.
BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// TRUE means the message was already dispatched, including Tab, Enter and Escape, so the loop must
// not dispatch it again.
BOOL CDialog::PreTranslateMessage(MSG* msg) { return ::IsDialogMessageA(m_hWnd, msg); }

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // DoDataExchange runs on every UpdateData, so a control bound earlier is skipped here.
    if (control.m_hWnd) return;
    control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}

// If the control is missing, saving sets value to 0, whereas DDX_Text leaves its value alone.
void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND item = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (dx->m_bSaveAndValidate) value = static_cast<int>(::SendMessageA(item, BM_GETCHECK, 0, 0));
    else ::SendMessageA(item, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    CWnd* item = dx->m_pDlgWnd->GetDlgItem(id);
    if (!item) return;
    if (dx->m_bSaveAndValidate) item->GetWindowText(value);
    else item->SetWindowText(value);
}
