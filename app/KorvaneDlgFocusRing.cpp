// The ring the main window draws around the view that holds the keyboard
// focus (the folder tree, the file list, the search line): an empty tree or
// list shows no focused item, and a caret blinks, so the window marks them.
#include "app/KorvaneDlg.h"

namespace {

// The blue of the caption buttons under the mouse.
constexpr COLORREF kFocusRing = 0xDD8B43;

}  // namespace

CWnd* CKorvaneDlg::FocusedRingedView() {
    // The window hides focus marks until the keyboard is used, as the
    // system's own controls do.
    if (SendMessage(WM_QUERYUISTATE) & UISF_HIDEFOCUS) return nullptr;
    const HWND focus = ::GetFocus();
    for (CWnd* view : RingedViews())
        if (focus && view->GetSafeHwnd() == focus) return view;
    return nullptr;
}

std::array<CWnd*, 3> CKorvaneDlg::RingedViews() { return {&m_treeFolders, &m_listFiles, &m_editSearch}; }

// One pixel around the view, on the window's body.
CRect CKorvaneDlg::FocusRingRect(CWnd& view) {
    CRect r;
    view.GetWindowRect(&r);
    ScreenToClient(&r);
    r.InflateRect(1, 1);
    return r;
}

void CKorvaneDlg::PaintFocusRing(CDC& dc) {
    CWnd* view = FocusedRingedView();
    if (!view) return;
    CBrush ring(kFocusRing);
    const CRect r = FocusRingRect(*view);
    dc.FrameRect(&r, &ring);
}

void CKorvaneDlg::RepaintFocusRings() {
    for (CWnd* view : RingedViews()) {
        const CRect r = FocusRingRect(*view);
        InvalidateRect(&r, FALSE);
    }
}

LRESULT CKorvaneDlg::OnUpdateUiState(WPARAM, LPARAM) {
    const LRESULT result = Default();
    RepaintFocusRings();
    return result;
}
