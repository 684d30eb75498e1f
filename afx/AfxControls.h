// The control classes: a window handle plus methods named after the messages
// they send. Creation goes through CWnd::CreateEx with the system class name.
#pragma once

#include "afx/AfxWnd.h"

#include <richedit.h>

// A label or icon. The default id is for statics that are never looked up, so several can share
// it.
class CStatic : public CWnd {
public:
    BOOL Create(const char* text, DWORD style, const RECT& r, CWnd* parent, UINT id = 0xFFFF) {
        return CreateEx(0, "STATIC", text, style | WS_CHILD, r, parent, id);
    }
    // Returns the icon shown before, or null. The control shows an icon only if it was made with
    // the SS_ICON style.
    HICON SetIcon(HICON icon) {
        return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
    }
};

class CButton : public CWnd {
public:
    BOOL Create(const char* text, DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CreateEx(0, "BUTTON", text, style | WS_CHILD, r, parent, id);
    }
    // 0 is unchecked, 1 checked and 2 indeterminate, the last only for three-state buttons.
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
    // A set of bits that mixes the check state with the pushed and focus flags, so test it with a
    // mask, not for equality.
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    // The low 16 bits hold the button's own style and the high ones the general window style:
    // 0x50010003 gives 3, BS_AUTOCHECKBOX.
    UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
};

class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CreateEx(WS_EX_CLIENTEDGE, "EDIT", "", style | WS_CHILD, r, parent, id);
    }
    // SetSel(0, -1) selects the whole text; a start of -1 removes the selection.
    void SetSel(int start, int end) { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end); }
    // Limits what the user can type or paste; text set by the program may still be longer.
    void SetLimitText(UINT n) { SendMessage(EM_LIMITTEXT, n); }
};

class CComboBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CreateEx(0, "COMBOBOX", "", style | WS_CHILD, r, parent, id);
    }
    // Returns the new entry's index, negative on failure. With CBS_SORT the entry goes to its
    // sorted place, so use the result instead of assuming the end.
    int AddString(const char* s) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    // -1 when no entry is selected, so check it before passing it to GetLBText.
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    // An index of -1 clears the selection, and the result is then -1 as well though nothing
    // failed. The parent gets no CBN_SELCHANGE for a change made here.
    int SetCurSel(int i) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(i))); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    // Matches the beginning of an entry, ignoring case, so "Art" also finds "Article". The search
    // starts after startAfter and wraps round; -1 searches from the first entry.
    int SelectString(int startAfter, const char* s) {
        return static_cast<int>(
            SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(startAfter), reinterpret_cast<LPARAM>(s)));
    }
    CString GetLBText(int i) const;
};

class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CreateEx(0, PROGRESS_CLASSA, "", style | WS_CHILD, r, parent, id);
    }
    // The full 32-bit limits travel separately, one in each message parameter, so the range isn't
    // held to 16 bits.
    void SetRange32(int lo, int hi) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lo), hi); }
    // Returns the previous position, not the new one; a value outside the range is brought to the
    // nearest limit.
    int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
};

// Has no Create of its own: it works on a header that already exists, such as the one whose handle
// CListCtrl::GetHeaderCtrl returns.
class CHeaderCtrl : public CWnd {
public:
    int GetItemCount() const { return static_cast<int>(SendMessage(HDM_GETITEMCOUNT)); }
    // item->mask must be set before the call, as it picks the fields to fill. To read the text,
    // the caller also supplies the buffer and its size.
    BOOL GetItem(int i, HDITEMA* item) const {
        return static_cast<BOOL>(SendMessage(HDM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item)));
    }
    BOOL GetItemRect(int i, LPRECT r) const {
        return static_cast<BOOL>(SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r)));
    }
    BOOL SetItem(int i, HDITEMA* item) {
        return static_cast<BOOL>(SendMessage(HDM_SETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item)));
    }
};

// A list view, used mostly in its report form. Columns come first; InsertItem then makes a row and
// fills its column 0, and SetItemText fills the other cells of that row. Rows are known by index,
// so inserting or deleting one shifts those after it.
class CListCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CreateEx(0, WC_LISTVIEWA, "", style | WS_CHILD, r, parent, id);
    }
    int InsertColumn(int i, const char* heading, int format = LVCFMT_LEFT, int width = -1);
    int InsertItem(int i, const char* text);
    BOOL SetItemText(int item, int sub, const char* text);
    CString GetItemText(int item, int sub) const;
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    // Only the bits in mask come back: with LVIS_SELECTED the result is non-zero just for a
    // selected row.
    UINT GetItemState(int i, UINT mask) const {
        return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(i), mask));
    }
    BOOL SetItemState(int i, UINT state, UINT mask);
    BOOL GetItemRect(int i, LPRECT r, UINT code) const;
    // The distances are relative and in pixels; the report view moves vertically by whole rows, so
    // a small cy may have no visible effect.
    BOOL Scroll(CSize s) { return static_cast<BOOL>(SendMessage(LVM_SCROLL, static_cast<WPARAM>(s.cx), s.cy)); }
    HWND GetHeaderCtrl() const { return reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)); }
    // The zero wParam means no mask, so ex replaces the whole extended style. To add one flag,
    // pass it together with those to keep; the previous set is returned.
    DWORD SetExtendedStyle(DWORD ex) { return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ex)); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    // Cells, columns, hit tests and images of the report view.
    int InsertColumn(int i, const LVCOLUMNA* col) {
        // col->mask must name each field that is filled in, or the control ignores it.
        return static_cast<int>(SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(col)));
    }
    BOOL GetColumn(int i, LVCOLUMNA* col) const {
        return static_cast<BOOL>(SendMessage(LVM_GETCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(col)));
    }
    BOOL SetColumnWidth(int i, int cx) {
        return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i), cx));
    }
    BOOL DeleteColumn(int i) { return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(i))); }
    // Later rows move up by one, so delete several from the highest index down: for rows 2 and 5,
    // take 5 first.
    BOOL DeleteItem(int i) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(i))); }
    int InsertItem(int i, const char* text, int image);
    BOOL GetSubItemRect(int item, int sub, int area, LPRECT r) const;
    // The caller puts a point in client coordinates into info->pt; the result is the row, or -1
    // for none. Use SubItemHitTest when the column matters, which it reports in info->iSubItem.
    int HitTest(LVHITTESTINFO* info) const {
        return static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
    int SubItemHitTest(LVHITTESTINFO* info) const {
        return static_cast<int>(SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
    // Returns the list used before. Without the LVS_SHAREIMAGELISTS style the control destroys its
    // image lists when it goes, so a list still owned by a CImageList needs that style.
    HIMAGELIST SetImageList(HIMAGELIST list, int kind) {
        return reinterpret_cast<HIMAGELIST>(
            SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(list)));
    }
    HIMAGELIST GetImageList(int kind) const {
        return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(kind)));
    }
    BOOL SetBkColor(COLORREF c) { return static_cast<BOOL>(SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(c))); }
    BOOL SetTextColor(COLORREF c) {
        return static_cast<BOOL>(SendMessage(LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(c)));
    }
    // Colours only the background behind the text; SetBkColor colours the control's own
    // background. Neither message repaints rows by itself.
    BOOL SetTextBkColor(COLORREF c) {
        return static_cast<BOOL>(SendMessage(LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(c)));
    }
    int GetSelectionMark() const { return static_cast<int>(SendMessage(LVM_GETSELECTIONMARK)); }
    // The search begins after start, so -1 includes row 0. Passing each result back as start with
    // LVNI_SELECTED walks all selected rows until -1 comes back.
    int GetNextItem(int start, UINT flags) const {
        return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), static_cast<LPARAM>(flags)));
    }
};

// Items are known by handle, not index. To walk the tree, start at GetRootItem, go down with
// GetChildItem and across with GetNextSiblingItem; a null handle ends each level. A handle is
// valid until its item or one of its ancestors is deleted.
class CTreeCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CreateEx(WS_EX_CLIENTEDGE, WC_TREEVIEWA, "", style | WS_CHILD, r, parent, id);
    }
    HTREEITEM InsertItem(const char* text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    CString GetItemText(HTREEITEM item) const;
    HTREEITEM GetRootItem() const { return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_ROOT)); }
    HTREEITEM GetChildItem(HTREEITEM item) const {
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
    }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const {
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
    }
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const {
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_PREVIOUS, reinterpret_cast<LPARAM>(item)));
    }
    // Null for a top-level item, which is how a climb towards the root ends.
    HTREEITEM GetParentItem(HTREEITEM item) const {
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(item)));
    }
    HTREEITEM GetSelectedItem() const { return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_CARET)); }
    // Null clears the selection. The parent is notified and may refuse the change, which gives
    // FALSE.
    BOOL SelectItem(HTREEITEM item) {
        return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)));
    }
    BOOL Expand(HTREEITEM item, UINT code) {
        return static_cast<BOOL>(SendMessage(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
    }
    UINT GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
    // The number of rows that fit in the window, which can exceed GetCount() when the tree holds
    // few items.
    UINT GetVisibleCount() const { return static_cast<UINT>(SendMessage(TVM_GETVISIBLECOUNT)); }
    HTREEITEM HitTest(POINT p, UINT* flags = nullptr) const;
    UINT GetItemState(HTREEITEM item, UINT mask) const {
        return static_cast<UINT>(SendMessage(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask));
    }
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
    // Unlike the list view, a tree never destroys its image lists, so the caller keeps ownership
    // and must keep the list alive while the tree uses it.
    HIMAGELIST SetImageList(HIMAGELIST list, int kind) {
        return reinterpret_cast<HIMAGELIST>(
            SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(list)));
    }
    BOOL GetItemRect(HTREEITEM item, LPRECT r, BOOL textOnly) const;
    BOOL DeleteAllItems() {
        // Deleting TVI_ROOT stands for deleting every item.
        return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
    }
    HTREEITEM InsertItem(const char* text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after);
    // The item carrying `data` from the start (TVIF_PARAM).
    HTREEITEM InsertItem(UINT mask, const char* text, int image, int selectedImage, UINT state, UINT stateMask,
                         LPARAM data, HTREEITEM parent, HTREEITEM after);
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
    DWORD_PTR GetItemData(HTREEITEM item) const;
    // The item's check box is its state image: 1 unchecked, 2 checked.
    BOOL SetCheck(HTREEITEM item, BOOL checked = TRUE) {
        // The state image index sits in bits 12 to 15, so unchecked becomes 0x1000 and checked
        // 0x2000. The mask keeps the other state bits, such as selection and expansion, unchanged.
        return SetItemState(item, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), TVIS_STATEIMAGEMASK);
    }
    // For callers that need the whole answer: info->pt goes in, in client coordinates, and the
    // item and flags come back in the same structure.
    HTREEITEM HitTest(TVHITTESTINFO* info) const {
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
    // Takes all the item's descendants with it, so their handles are dead too.
    BOOL DeleteItem(HTREEITEM item) {
        return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
    }
};

// Loads the rich-edit control's library (once) so that "RICHEDIT" windows can be made.
BOOL AfxInitRichEdit();
// The program hosts no ActiveX controls: nothing to prepare.
inline void AfxEnableControlContainer() {}

// AfxInitRichEdit must have succeeded before Create, since loading the library is what registers
// the window class.
class CRichEditCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CreateEx(0, RICHEDIT_CLASS10A, "", style | WS_CHILD, r, parent, id);
    }
    // Runs stream.pfnCallback repeatedly inside this call until it delivers no more bytes or
    // reports an error. Returns the characters read; check stream.dwError afterwards for a
    // failure.
    long StreamIn(int format, EDITSTREAM& stream) {
        return static_cast<long>(
            SendMessage(EM_STREAMIN, static_cast<WPARAM>(format), reinterpret_cast<LPARAM>(&stream)));
    }
    void SetSel(long start, long end) {
        // The range has 32-bit positions, so it reaches past the first 64K characters; 0 to -1
        // selects everything.
        CHARRANGE range{start, end};
        SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    }
    long GetTextLength() const { return static_cast<long>(SendMessage(WM_GETTEXTLENGTH)); }
    // The selection's format; the mask tells which attributes it has throughout.
    DWORD GetSelectionCharFormat(CHARFORMATA& format) const {
        // The control tells the structure's version by its size, so it is set here and callers
        // needn't do so.
        format.cbSize = sizeof format;
        return static_cast<DWORD>(SendMessage(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format)));
    }
    // Only attributes named in format.dwMask change. A format from GetSelectionCharFormat should
    // therefore have its mask reduced to what is meant to change.
    BOOL SetSelectionCharFormat(CHARFORMATA& format) {
        format.cbSize = sizeof format;
        return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format)));
    }
    // The first character of the match, or -1; `find.chrgText` gets its range.
    long FindText(DWORD flags, FINDTEXTEXA& find) const {
        return static_cast<long>(SendMessage(EM_FINDTEXTEX, flags, reinterpret_cast<LPARAM>(&find)));
    }
};

// The order of use is Create, then AddTool for each area, then RelayEvent for the mouse messages
// of the tools' windows. Without the last step no tip appears.
class CToolTipCtrl : public CWnd {
public:
    BOOL Create(CWnd* parent, DWORD style = 0);
    BOOL AddTool(CWnd* wnd, const char* text, LPCRECT r, UINT_PTR toolId);
    void UpdateTipText(const char* text, CWnd* wnd, UINT_PTR toolId);
    // Allows or suppresses tips as a whole; it shows none at once, and the tools stay registered.
    void Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(activate)); }
    void RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    // Setting a width also lets tips break into several lines, newlines included; -1 goes back to
    // a single line. Returns the previous width.
    int SetMaxTipWidth(int w) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, w)); }
    int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
    CString GetText(CWnd* wnd, UINT_PTR toolId) const;
};

// Sole owner of its image list handle. Copying is forbidden because two owners would each destroy
// the same list.
class CImageList {
public:
    CImageList() = default;
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;
    ~CImageList() { DeleteImageList(); }
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    // The list keeps its own copy of the image, so the caller still owns the icon. Returns the new
    // index, or -1 on failure.
    int Add(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }
    // Pixels of the mask colour become transparent. A wide bitmap is cut into images: 64 pixels at
    // a width of 16 add four, and the index of the first is returned.
    int Add(HBITMAP bmp, COLORREF mask) { return ImageList_AddMasked(m_hImageList, bmp, mask); }
    BOOL DeleteImageList();
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    HIMAGELIST m_hImageList = nullptr;
};

// Owns its menu handle, and destroying a menu also destroys its submenus. Call Detach once
// something else owns the menu, such as a window it was set on or a menu it was appended to.
class CMenu {
public:
    CMenu() = default;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
    virtual ~CMenu() { DestroyMenu(); }
    BOOL LoadMenu(UINT id);
    BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
    // With MF_POPUP, id is the submenu's handle and the submenu then belongs to this menu. The
    // defaults let a separator be added with flags alone.
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const char* text = nullptr) {
        return ::AppendMenuA(m_hMenu, flags, id, text);
    }
    // Destroys the menu held so far, so menu must not be that same handle.
    BOOL Attach(HMENU menu) {
        DestroyMenu();
        m_hMenu = menu;
        return menu != nullptr;
    }
    // Gives up ownership without destroying, so the caller must see that the returned menu is
    // destroyed.
    HMENU Detach() {
        HMENU m = m_hMenu;
        m_hMenu = nullptr;
        return m;
    }
    BOOL DestroyMenu();
    HMENU GetSafeHmenu() const { return m_hMenu; }
    // The submenu stays owned by this menu, so it must not be destroyed separately. Null when the
    // entry at pos opens none.
    HMENU GetSubMenu(int pos) const { return ::GetSubMenu(m_hMenu, pos); }
    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    HMENU m_hMenu = nullptr;
};
