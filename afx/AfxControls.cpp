/*
 * Turns method calls on list, tree, combo and tooltip controls into the ANSI control messages,
 * packing the arguments into the structure each message expects. SendMessage returns only once the
 * control has handled the message, so these structures and text buffers can live on the stack. The
 * tooltip methods build their structure through one shared helper, so a tool is named the same way
 * in each call. The image list and menu code manages owned handles instead: a handle is destroyed
 * before it is replaced, and cleared afterwards.
 */
#include "afx/AfxControls.h"

#include <cstring>
#include <string>

int CListCtrl::InsertColumn(int i, const char* heading, int format, int width) {
    LVCOLUMNA col{};
    // A negative width, the default, leaves LVCF_WIDTH out, so the control ignores cx and picks
    // the width itself.
    col.mask = LVCF_TEXT | LVCF_FMT | (width >= 0 ? LVCF_WIDTH : 0);
    col.fmt = format;
    col.cx = width;
    // The field is non-const because the same structure also serves for reading text; an insert
    // only reads from it.
    col.pszText = const_cast<char*>(heading);
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&col)));
}

// Returns the row's actual index, or -1 on failure. In a sorting list it can differ from i, so
// later calls for this row should use the result.
int CListCtrl::InsertItem(int i, const char* text) {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = const_cast<char*>(text);
    return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

// The row goes in wParam and the cell in iSubItem; this message needs no mask. The row must
// already exist, as setting text never creates one.
BOOL CListCtrl::SetItemText(int i, int sub, const char* text) {
    LVITEMA item{};
    item.iSubItem = sub;
    item.pszText = const_cast<char*>(text);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)));
}

CString CListCtrl::GetItemText(int i, int sub) const {
    // Holds 259 characters and the terminator; longer text is cut. The zero fill makes a failed
    // read come back as an empty string.
    char buf[260] = {};
    LVITEMA item{};
    item.iSubItem = sub;
    item.pszText = buf;
    item.cchTextMax = sizeof buf;
    SendMessage(LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    return CString(buf);
}

int CListCtrl::InsertItem(int i, const char* text, int image) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = i;
    item.iImage = image;
    item.pszText = const_cast<char*>(text);
    return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::GetSubItemRect(int i, int sub, int area, LPRECT r) const {
    // The message takes its input through the rectangle: the column in top and the area code in
    // left. Both are overwritten by the answer, so they must be set before each call.
    r->top = sub;
    r->left = area;
    return static_cast<BOOL>(SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r)));
}

// Only bits set in mask change: state 0 with mask LVIS_SELECTED deselects the row and leaves its
// focus alone. An index of -1 applies the change to all rows.
BOOL CListCtrl::SetItemState(int i, UINT state, UINT mask) {
    LVITEMA item{};
    item.state = state;
    item.stateMask = mask;
    return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::GetItemRect(int i, LPRECT r, UINT code) const {
    // The code saying which part of the row is wanted travels in left, which the answer then
    // overwrites.
    r->left = static_cast<LONG>(code);
    return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r)));
}

HTREEITEM CTreeCtrl::InsertItem(const char* text, HTREEITEM parent, HTREEITEM after) {
    TVINSERTSTRUCTA ins{};
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT;
    ins.item.pszText = const_cast<char*>(text);
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
}

HTREEITEM CTreeCtrl::InsertItem(const char* text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after) {
    TVINSERTSTRUCTA ins{};
    ins.hParent = parent;
    ins.hInsertAfter = after;
    // The control reads only the fields named in the mask, so both image bits are needed for the
    // two indexes to count.
    ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = const_cast<char*>(text);
    ins.item.iImage = image;
    ins.item.iSelectedImage = selectedImage;
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
}

// The caller's mask decides which arguments count. With TVIF_TEXT | TVIF_PARAM, for instance, the
// images and state are ignored and data is stored.
HTREEITEM CTreeCtrl::InsertItem(UINT mask, const char* text, int image, int selectedImage, UINT state, UINT stateMask,
                                LPARAM data, HTREEITEM parent, HTREEITEM after) {
    TVINSERTSTRUCTA ins{};
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = mask;
    ins.item.pszText = const_cast<char*>(text);
    ins.item.iImage = image;
    ins.item.iSelectedImage = selectedImage;
    ins.item.state = state;
    ins.item.stateMask = stateMask;
    ins.item.lParam = data;
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
}

BOOL CTreeCtrl::SetItemData(HTREEITEM h, DWORD_PTR data) {
    TVITEMA item{};
    item.mask = TVIF_PARAM;
    item.hItem = h;
    item.lParam = static_cast<LPARAM>(data);
    return static_cast<BOOL>(SendMessage(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM h) const {
    TVITEMA item{};
    item.mask = TVIF_PARAM;
    item.hItem = h;
    // A failed read gives 0, which the caller can't tell from a stored 0.
    if (!SendMessage(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return 0;
    return static_cast<DWORD_PTR>(item.lParam);
}

CString CTreeCtrl::GetItemText(HTREEITEM h) const {
    char buf[260] = {};
    TVITEMA item{};
    item.mask = TVIF_TEXT;
    item.hItem = h;
    item.pszText = buf;
    item.cchTextMax = sizeof buf;
    SendMessage(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return CString(buf);
}

HTREEITEM CTreeCtrl::HitTest(POINT p, UINT* flags) const {
    TVHITTESTINFO info{};
    info.pt = p;
    const auto item = reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    // The flags are filled in by the message, so they are copied out after it; they tell where the
    // point fell even when no item was hit.
    if (flags) *flags = info.flags;
    return item;
}

BOOL CTreeCtrl::SetItemState(HTREEITEM h, UINT state, UINT mask) {
    TVITEMA item{};
    item.mask = TVIF_STATE;
    item.hItem = h;
    item.state = state;
    item.stateMask = mask;
    return static_cast<BOOL>(SendMessage(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

// FALSE means the item isn't visible, for example under a collapsed parent, and r then holds no
// usable rectangle.
BOOL CTreeCtrl::GetItemRect(HTREEITEM h, LPRECT r, BOOL textOnly) const {
    std::memcpy(r, &h, sizeof h);  // the message reads the item from the rectangle's first bytes
    return static_cast<BOOL>(SendMessage(TVM_GETITEMRECT, static_cast<WPARAM>(textOnly), reinterpret_cast<LPARAM>(r)));
}

CString CComboBox::GetLBText(int i) const {
    const int length = static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(i)));
    // CB_ERR is negative, so a bad index ends here, before it could become a buffer size.
    if (length < 0) return CString();
    // The reported length leaves out the terminator: a text of 5 characters needs 6 bytes.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    return CString(text.c_str());
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    // A tooltip places and sizes itself when it shows, so the starting rectangle doesn't matter.
    const RECT none{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
    return CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | style, none, parent, 0);
}

namespace {
// The window and toolId together identify a tool, so updating or reading a tip needs the same pair
// that AddTool was given. wnd must not be null.
TOOLINFOA MakeToolInfo(CWnd* wnd, UINT_PTR toolId, const char* text) {
    TOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V2_SIZE;  // understood by every common-controls version
    ti.hwnd = wnd->m_hWnd;
    ti.uId = toolId;
    ti.hinst = AfxGetResourceHandle();
    ti.lpszText = const_cast<char*>(text);
    return ti;
}
}  // namespace

BOOL CToolTipCtrl::AddTool(CWnd* wnd, const char* text, LPCRECT r, UINT_PTR toolId) {
    TOOLINFOA ti = MakeToolInfo(wnd, toolId, text);
    // With no flags, toolId is a plain number and the tooltip doesn't subclass the window, so it
    // learns of mouse moves only through RelayEvent.
    ti.uFlags = 0;
    if (r) ti.rect = *r;
    else ::GetClientRect(wnd->m_hWnd, &ti.rect);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::UpdateTipText(const char* text, CWnd* wnd, UINT_PTR toolId) {
    TOOLINFOA ti = MakeToolInfo(wnd, toolId, text);
    SendMessage(TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
}

CString CToolTipCtrl::GetText(CWnd* wnd, UINT_PTR toolId) const {
    char buf[1024] = {};
    // Here the text pointer is the destination: the control writes the tip into buf.
    TOOLINFOA ti = MakeToolInfo(wnd, toolId, buf);
    SendMessage(TTM_GETTEXTA, sizeof buf, reinterpret_cast<LPARAM>(&ti));
    return CString(buf);
}

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
    // Dropping the old list first allows repeated calls; if creation then fails, the object is
    // left empty.
    DeleteImageList();
    m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList != nullptr;
}

BOOL CImageList::DeleteImageList() {
    if (!m_hImageList) return FALSE;
    const BOOL ok = ImageList_Destroy(m_hImageList);
    // Clearing the handle lets the destructor run after an explicit delete without destroying the
    // list twice.
    m_hImageList = nullptr;
    return ok;
}

// The new menu is loaded before Attach destroys the old one. A failed load still drops the old
// menu and returns FALSE.
BOOL CMenu::LoadMenu(UINT id) { return Attach(::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id))); }

BOOL CMenu::DestroyMenu() {
    if (!m_hMenu) return FALSE;
    const BOOL ok = ::DestroyMenu(m_hMenu);
    m_hMenu = nullptr;
    return ok;
}

BOOL AfxInitRichEdit() {
    // Initialised on the first call only, so a failed load is remembered and not tried again.
    static HMODULE library = ::LoadLibraryA("riched32.dll");  // kept for the life of the process
    return library != nullptr;
}
