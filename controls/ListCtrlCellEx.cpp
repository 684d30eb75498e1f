#include "controls/ListCtrlCellEx.h"

#include "controls/ListCellLayout.h"

#include <memory>

namespace {

constexpr UINT kCtrlC = 3;
constexpr UINT kBackspace = 8;
constexpr UINT kCtrlV = 22;
constexpr UINT kCtrlX = 24;

// The single editors. Their owners are these pointers; the list that uses
// them deletes them when it ends.
std::unique_ptr<CInPlaceCombo>& ComboInstance() {
    static std::unique_ptr<CInPlaceCombo> instance;
    return instance;
}

std::unique_ptr<CInPlaceEdit>& EditInstance() {
    static std::unique_ptr<CInPlaceEdit> instance;
    return instance;
}

CString ClipboardText(HWND owner) {
    if (!::OpenClipboard(owner)) return CString();
    CString text;
    if (HANDLE data = ::GetClipboardData(CF_TEXT)) {
        if (const char* p = static_cast<const char*>(::GlobalLock(data))) {
            text = CString(p, static_cast<int>(strnlen(p, ::GlobalSize(data))));
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

}  // namespace

void SendEndLabelEdit(HWND list, UINT editorId, int row, int column, const CString& text) {
    if (!list) return;
    NMLVDISPINFOA info{};
    info.hdr.hwndFrom = list;
    info.hdr.idFrom = editorId;
    info.hdr.code = LVN_ENDLABELEDITA;
    info.item.mask = LVIF_TEXT;
    info.item.iItem = row;
    info.item.iSubItem = column;
    info.item.pszText = const_cast<char*>(static_cast<const char*>(text));  // lives through the sent call
    info.item.cchTextMax = text.GetLength();
    ::SendMessageA(list, WM_NOTIFY, static_cast<WPARAM>(::GetDlgCtrlID(list)), reinterpret_cast<LPARAM>(&info));
}

// ---- Drop-down list ----------------------------------------------------------

BEGIN_MESSAGE_MAP(CInPlaceCombo, CComboBox)
    ON_WM_CREATE()
    ON_WM_CHAR()
    ON_WM_KILLFOCUS()
    ON_CONTROL_REFLECT(CBN_CLOSEUP, OnCloseUp)
END_MESSAGE_MAP()

CInPlaceCombo* CInPlaceCombo::GetInstance() {
    auto& instance = ComboInstance();
    if (!instance) instance.reset(new CInPlaceCombo);
    return instance.get();
}

void CInPlaceCombo::DeleteInstance() { ComboInstance().reset(); }

CInPlaceCombo::~CInPlaceCombo() {
    if (m_hWnd) SendMessage(WM_CLOSE);
}

BOOL CInPlaceCombo::ShowComboCtrl(DWORD style, const RECT& rect, CWnd* parentList, UINT id, int row, int column,
                                  const std::vector<CString>& strings, const CString& initialText, int initialIndex) {
    m_nRow = row;
    m_nColumn = column;
    m_bCancelled = FALSE;
    m_strings = strings;
    m_strInitialText = initialText;
    if (initialIndex >= 0 || initialText.IsEmpty()) {
        m_strInitialText = initialIndex >= 0 && initialIndex < static_cast<int>(strings.size())
                               ? strings[static_cast<std::size_t>(initialIndex)]
                               : CString();
    }
    if (!m_hWnd && !Create(style, rect, parentList, id)) return FALSE;
    if (initialIndex >= 0 && initialIndex < GetCount()) SetCurSel(initialIndex);
    else SelectString(0, m_strInitialText);
    return TRUE;
}

int CInPlaceCombo::OnCreate(LPCREATESTRUCTA cs) {
    if (CComboBox::OnCreate(cs) == -1) return -1;
    if (CWnd* parent = GetParent()) SetFont(parent->GetFont());
    SetFocus();
    ResetContent();
    for (const CString& s : m_strings) AddString(s);
    return 0;
}

BOOL CInPlaceCombo::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
        ::TranslateMessage(msg);
        ::DispatchMessageA(msg);
        return TRUE;
    }
    return CComboBox::PreTranslateMessage(msg);
}

void CInPlaceCombo::OnChar(UINT ch, UINT repeat, UINT flags) {
    if (ch == VK_ESCAPE || ch == VK_RETURN) {
        if (ch == VK_ESCAPE) m_bCancelled = TRUE;
        if (CWnd* parent = GetParent()) parent->SetFocus();
        return;
    }
    CComboBox::OnChar(ch, repeat, flags);
}

void CInPlaceCombo::OnCloseUp() {
    if (CWnd* parent = GetParent()) parent->SetFocus();
}

void CInPlaceCombo::OnKillFocus(CWnd* next) {
    CComboBox::OnKillFocus(next);
    CString text;
    if (m_bCancelled) text = m_strInitialText;
    else GetWindowText(text);
    SendEndLabelEdit(::GetParent(m_hWnd), static_cast<UINT>(GetDlgCtrlID()), m_nRow, m_nColumn, text);
    PostMessage(WM_CLOSE);
}

// ---- Edit ----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CInPlaceEdit, CEdit)
    ON_WM_CREATE()
    ON_WM_CHAR()
    ON_WM_KILLFOCUS()
    ON_MESSAGE(WM_PASTE, OnPaste)
END_MESSAGE_MAP()

CInPlaceEdit* CInPlaceEdit::GetInstance() {
    auto& instance = EditInstance();
    if (!instance) instance.reset(new CInPlaceEdit);
    return instance.get();
}

void CInPlaceEdit::DeleteInstance() { EditInstance().reset(); }

CInPlaceEdit::~CInPlaceEdit() {
    if (m_hWnd) SendMessage(WM_CLOSE);
}

BOOL CInPlaceEdit::ShowEditCtrl(DWORD style, const RECT& rect, CWnd* parentList, UINT id, int row, int column,
                                const CString& allowed, const CString& initialText) {
    m_nRow = row;
    m_nColumn = column;
    m_strAllowed = allowed;
    m_strInitialText = initialText;
    m_bCancelled = FALSE;
    if (m_hWnd) return TRUE;
    return Create(style, rect, parentList, id);
}

int CInPlaceEdit::OnCreate(LPCREATESTRUCTA cs) {
    if (CEdit::OnCreate(cs) == -1) return -1;
    if (CWnd* parent = GetParent()) SetFont(parent->GetFont());
    ShowWindow(SW_SHOW);
    SetWindowText(m_strInitialText);
    SetSel(0, -1);
    SetFocus();
    return 0;
}

BOOL CInPlaceEdit::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
        if (msg->wParam == VK_ESCAPE) m_bCancelled = TRUE;
        if (CWnd* parent = GetParent()) parent->SetFocus();
        return TRUE;
    }
    return CEdit::PreTranslateMessage(msg);
}

bool CInPlaceEdit::IsAllowed(char ch) const { return m_strAllowed.IsEmpty() || m_strAllowed.Find(ch) >= 0; }

void CInPlaceEdit::OnChar(UINT ch, UINT repeat, UINT flags) {
    const bool editingKey = ch == kBackspace || ch == kCtrlC || ch == kCtrlV || ch == kCtrlX;
    if (!editingKey && !IsAllowed(static_cast<char>(ch))) {
        ::MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    CEdit::OnChar(ch, repeat, flags);
}

LRESULT CInPlaceEdit::OnPaste(WPARAM, LPARAM) {
    if (!m_strAllowed.IsEmpty()) {
        const CString text = ClipboardText(m_hWnd);
        if (text.IsEmpty()) return 0;
        for (int i = 0; i < text.GetLength(); ++i) {
            if (!IsAllowed(text[i])) return 0;
        }
    }
    return Default();
}

void CInPlaceEdit::OnKillFocus(CWnd* next) {
    CEdit::OnKillFocus(next);
    CString text;
    if (m_bCancelled) text = m_strInitialText;
    else GetWindowText(text);
    SendEndLabelEdit(::GetParent(m_hWnd), static_cast<UINT>(GetDlgCtrlID()), m_nRow, m_nColumn, text);
    PostMessage(WM_CLOSE);
}

// ---- Sort header -----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CListCtrlExSortHead, CHeaderCtrl)
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
END_MESSAGE_MAP()

void CListCtrlExSortHead::SetSortColumn(int column, int down) {
    m_nSortColumn = column;
    m_nDown = down;
    HDITEMA item{};
    item.mask = HDI_FORMAT;
    if (GetItem(column, &item)) {
        item.fmt |= HDF_OWNERDRAW;
        SetItem(column, &item);
    }
    Invalidate();
}

void CListCtrlExSortHead::OnCustomDraw(NMHDR*, LRESULT* result) { *result = CDRF_DODEFAULT; }

void CListCtrlExSortHead::DrawItem(LPDRAWITEMSTRUCT dis) {
    CDC dc;
    dc.Attach(dis->hDC);
    const int saved = dc.SaveDC();
    const CRect item(dis->rcItem);
    dc.FillSolidRect(&item, ::GetSysColor(COLOR_BTNFACE));
    const int s = dc.GetTextExtent(" ").cx * 2;

    char text[256] = {};
    HDITEMA hd{};
    hd.mask = HDI_TEXT | HDI_FORMAT;
    hd.pszText = text;
    hd.cchTextMax = sizeof text - 1;
    GetItem(static_cast<int>(dis->itemID), &hd);
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
    if (hd.fmt & HDF_CENTER) format |= DT_CENTER;
    else if (hd.fmt & HDF_RIGHT) format |= DT_RIGHT;
    else format |= DT_LEFT;

    const bool sortColumn = static_cast<int>(dis->itemID) == m_nSortColumn;
    const BoxRect box{item.left, item.top, item.right, item.bottom};
    const BoxRect t = SortHeaderTextRect(box, s, (dis->itemState & ODS_SELECTED) != 0, sortColumn);
    CRect textRect(t.left, t.top, t.right, t.bottom);
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText(text, &textRect, format);

    if (sortColumn) {
        const SortTriangle triangle = SortTriangleStrokes(box, s, m_nDown != 0);
        for (const auto& [strokes, colour] :
             {std::pair{&triangle.highlight, COLOR_BTNHIGHLIGHT}, std::pair{&triangle.shadow, COLOR_BTNSHADOW}}) {
            CPen pen(PS_SOLID, 1, ::GetSysColor(colour));
            HGDIOBJ old = dc.SelectObject(&pen);
            for (const LineSegment& l : *strokes) {
                dc.MoveTo(l.x0, l.y0);
                dc.LineTo(l.x1, l.y1);
            }
            dc.SelectObject(old);
        }
    }
    dc.RestoreDC(saved);
    dc.Detach();
}
