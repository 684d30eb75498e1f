#include "dialogs/DLGEULA.h"

#include "res/Resource.h"

namespace {

// The words the viewer points the reader to.
constexpr char kMarkedWords[] = "source code";
// FR_DOWN of the find messages: from the start towards the end.
constexpr DWORD kFindForward = 0x1;

}  // namespace

BEGIN_MESSAGE_MAP(CDLGEULA, CDialog)
END_MESSAGE_MAP()

CDLGEULA::CDLGEULA(CWnd* parent) : CDialog(IDD_EULA, parent) {}

void CDLGEULA::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, IDC_EULA_TEXT, m_text); }

BOOL CDLGEULA::OnInitDialog() {
    CDialog::OnInitDialog();
    m_text.LoadRTFResource(IDR_EULA_RTF);
    m_text.SetSel(0, -1);
    m_text.ToggleSelectionProtected();
    m_text.EnableWindow(TRUE);
    FINDTEXTEXA find{};
    find.chrg = {0, -1};
    find.lpstrText = kMarkedWords;
    if (m_text.FindText(kFindForward, find) >= 0) {
        m_text.SetSel(find.chrgText.cpMin, find.chrgText.cpMax);
    } else {
        m_text.SetSel(0, 0);
    }
    // Selecting scrolled the words into view; the reader starts at the top.
    m_text.SendMessage(WM_VSCROLL, SB_TOP, 0);
    return TRUE;
}

BOOL CDLGEULA::PreTranslateMessage(MSG* msg) {
    // The text keeps Enter and Esc for itself; in this viewer they close it,
    // as they do everywhere else in it.
    if (msg->message == WM_KEYDOWN && msg->hwnd == m_text.GetSafeHwnd()) {
        if (msg->wParam == VK_RETURN) {
            OnOK();
            return TRUE;
        }
        if (msg->wParam == VK_ESCAPE) {
            OnCancel();
            return TRUE;
        }
    }
    return CDialog::PreTranslateMessage(msg);
}
