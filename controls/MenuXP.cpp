#include "controls/MenuXP.h"

#include "controls/Draw.h"
#include "controls/MenuXPLayout.h"
#include "controls/MenuXPState.h"

#include <algorithm>

CMap<UINT, UINT, CString, const CString&> g_mapIdText;
CMap<UINT, UINT, MenuItemImage, const MenuItemImage&> g_mapIdImage;
CMap<HMENU, HMENU, CString, const CString&> g_mapSubMenuText;
CMap<HMENU, HMENU, MenuItemImage, const MenuItemImage&> g_mapSubMenuImage;
CRect g_rcMenuBarItem;
int g_nMenuDrawCount = 0;

CMenuItemInfo::CMenuItemInfo(HMENU menu, UINT item, BOOL byPosition) {
    m_info.cbSize = sizeof m_info;
    m_info.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_TYPE | MIIM_DATA;
    if (!::GetMenuItemInfoA(menu, item, byPosition, &m_info)) {
        m_info = MENUITEMINFOA{};  // paints as background only
        return;
    }
    if (IsSeparator()) return;
    if (m_info.hSubMenu) {
        g_mapSubMenuText.Lookup(m_info.hSubMenu, m_strText);
        g_mapSubMenuImage.Lookup(m_info.hSubMenu, m_image);
    } else {
        g_mapIdText.Lookup(m_info.wID, m_strText);
        g_mapIdImage.Lookup(m_info.wID, m_image);
    }
}

int CMenuItemInfo::GetCaption(CString& out) const {
    out = CString(MenuCaptionPart(m_strText.str()));
    return out.GetLength();
}

int CMenuItemInfo::GetShortcut(CString& out) const {
    out = CString(MenuShortcutPart(m_strText.str()));
    return out.GetLength();
}

namespace {
int TextWidth(CDC* dc, const CString& text, bool bold) {
    CScopedBold scoped(*dc, bold ? TRUE : FALSE);
    CRect r(0, 0, 0, 0);
    dc->DrawText(text, &r, DT_SINGLELINE | DT_CALCRECT);
    return r.Width();
}
}  // namespace

int CMenuItemInfo::GetCaptionWidth(CDC* dc) const {
    if (IsSeparator()) return 0;
    CString caption;
    GetCaption(caption);
    return TextWidth(dc, CString(MenuCaptionWithoutMnemonic(caption.str())), IsDefault());
}

int CMenuItemInfo::GetShortcutWidth(CDC* dc) const {
    CString shortcut;
    if (IsSeparator() || GetShortcut(shortcut) == 0) return 0;
    return TextWidth(dc, shortcut, IsDefault());
}

int CMenuItemInfo::GetItemHeight(CDC* dc) const {
    TEXTMETRICA tm{};
    dc->GetTextMetrics(&tm);
    return IsSeparator() ? tm.tmHeight / 2 + 2 : tm.tmHeight + 4;
}

void CMenuXP::EnableXPLook(CWnd* wnd, BOOL enable) {
    if (enable) ::SetPropA(*wnd, kMenuXPProperty, reinterpret_cast<HANDLE>(1));
    else ::RemovePropA(*wnd, kMenuXPProperty);
}

BOOL CMenuXP::IsXPLook(CWnd* wnd) { return ::GetPropA(*wnd, kMenuXPProperty) != nullptr; }

void CMenuXP::UpdateMenuBar(CWnd* wnd) {
    if (!IsXPLook(wnd) || !wnd->GetMenu()) return;
    UpdateMenu(wnd, wnd->GetMenu(), TRUE, TRUE);
}

BOOL CMenuXP::IsOwnerDrawn(HMENU menu) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE;
    return ::GetMenuItemInfoA(menu, 0, TRUE, &info) && (info.fType & MFT_OWNERDRAW);
}

void CMenuXP::SetMenuItemImage(UINT commandId, HIMAGELIST imageList, int index) {
    g_mapIdImage.SetAt(commandId, MenuItemImage{imageList, index});
}

namespace {

// Makes one item owner-drawn and records its caption; true when it was converted now.
bool ConvertItem(HMENU menu, int pos, bool menuBar, CDC& dc) {
    char text[256] = {};
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_TYPE;
    info.dwTypeData = text;
    info.cch = sizeof text - 1;
    if (!::GetMenuItemInfoA(menu, static_cast<UINT>(pos), TRUE, &info)) return false;
    if (info.fType & MFT_OWNERDRAW) return false;
    if (menuBar && (info.fType & MFT_BITMAP)) return false;
    const bool separator = (info.fType & MFT_SEPARATOR) != 0;
    // Only the type and data change: the text stays recorded in the maps.
    MENUITEMINFOA converted{};
    converted.cbSize = sizeof converted;
    converted.fMask = MIIM_FTYPE;
    converted.fType = info.fType | MFT_OWNERDRAW;
    if (menuBar) {
        CRect r(0, 0, 1000, 0);
        dc.DrawText(CString(text), &r, DT_CALCRECT | DT_SINGLELINE);
        converted.fMask |= MIIM_DATA;
        converted.dwItemData = static_cast<ULONG_PTR>(r.Width()) << 16;
    }
    ::SetMenuItemInfoA(menu, static_cast<UINT>(pos), TRUE, &converted);
    if (separator) return true;
    if (info.hSubMenu) g_mapSubMenuText.SetAt(info.hSubMenu, CString(text));
    else g_mapIdText.SetAt(info.wID, CString(text));
    return true;
}

void StoreItemData(HMENU menu, int pos, ULONG_PTR data) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    info.dwItemData = data;
    ::SetMenuItemInfoA(menu, static_cast<UINT>(pos), TRUE, &info);
}

}  // namespace

void CMenuXP::UpdateMenu(CWnd* owner, HMENU menu, BOOL look, BOOL menuBar) {
    if (!look) return;
    g_mapSubMenuText.RemoveIf([](HMENU m) { return !::IsMenu(m); });
    g_mapSubMenuImage.RemoveIf([](HMENU m) { return !::IsMenu(m); });

    const int count = ::GetMenuItemCount(menu);
    CWnd* main = AfxGetMainWnd() ? AfxGetMainWnd() : owner;
    CClientDC dc(main);
    CScopedFont font(dc, DEFAULT_GUI_FONT);
    TEXTMETRICA tm{};
    dc.GetTextMetrics(&tm);
    const int itemHeight = MenuItemHeight(tm.tmHeight);
    const int separatorHeight = MenuSeparatorHeight(tm.tmHeight);

    int widestCaption = 0;
    int widestShortcut = 0;
    for (int pos = 0; pos < count; ++pos) {
        ConvertItem(menu, pos, menuBar != FALSE, dc);
        if (menuBar) continue;
        const CMenuItemInfo item(menu, static_cast<UINT>(pos), TRUE);
        widestCaption = std::max(widestCaption, item.GetCaptionWidth(&dc));
        widestShortcut = std::max(widestShortcut, item.GetShortcutWidth(&dc));
    }
    if (menuBar) return;
    for (int pos = 0; pos < count; ++pos) {
        const CMenuItemInfo item(menu, static_cast<UINT>(pos), TRUE);
        StoreItemData(menu, pos,
                      item.IsSeparator() ? static_cast<ULONG_PTR>(separatorHeight)
                                         : PackPopupItemData(widestCaption, widestShortcut, itemHeight));
    }
}

void CMenuXP::MeasureItem(LPMEASUREITEMSTRUCT mis) {
    if (mis->CtlType != ODT_MENU) return;
    const MenuItemSize size = MeasureMenuItemData(static_cast<uint32_t>(mis->itemData));
    mis->itemHeight = static_cast<UINT>(size.height);
    mis->itemWidth = static_cast<UINT>(size.width);
}

BOOL CMenuXP::DrawItem(LPDRAWITEMSTRUCT dis, HWND owner) {
    if (dis->CtlType != ODT_MENU) return FALSE;
    const CRect r(dis->rcItem);
    BOOL selectedBarItem = FALSE;
    {
        COffscreenDC dc(dis->hDC, r);
        const CMenuItemInfo item(reinterpret_cast<HMENU>(dis->hwndItem), dis->itemID, FALSE);
        CScopedFont font(dc, DEFAULT_GUI_FONT);
        selectedBarItem = DrawMenuItem(item, &dc, r, (dis->itemState & ODS_SELECTED) != 0, (dis->itemData & 0xFF) == 0,
                                       (dis->itemState & ODS_HOTLIGHT) != 0, (dis->itemState & ODS_INACTIVE) != 0,
                                       (dis->itemState & ODS_NOACCEL) != 0);
    }
    if (selectedBarItem) {
        CRect first;
        ::GetMenuItemRect(owner, reinterpret_cast<HMENU>(dis->hwndItem), 0, &first);
        ::ClientToScreen(owner, reinterpret_cast<LPPOINT>(&g_rcMenuBarItem.left));
        ::ClientToScreen(owner, reinterpret_cast<LPPOINT>(&g_rcMenuBarItem.right));
        g_rcMenuBarItem.top = first.top;
        g_rcMenuBarItem.bottom = first.bottom;
        char cls[16] = {};
        ::GetClassNameA(owner, cls, sizeof cls);
        if (lstrcmpA(cls, "#32770") == 0) g_rcMenuBarItem.OffsetRect(1, 0);
    }
    ++g_nMenuDrawCount;
    return TRUE;
}

LRESULT CMenuXP::OnMenuChar(HMENU menu, UINT ch, UINT flags) {
    const bool popup = flags == 0 || ((flags & MF_POPUP) && !(flags & MF_SYSMENU));
    if (!popup) return 0;
    std::vector<std::string> captions;
    const int count = ::GetMenuItemCount(menu);
    for (int pos = 0; pos < count; ++pos) {
        CString caption;
        CMenuItemInfo(menu, static_cast<UINT>(pos), TRUE).GetCaption(caption);
        captions.push_back(caption.str());
    }
    const int found = FindMenuMnemonic(captions, static_cast<char>(ch & 0xFF));
    return found < 0 ? 0 : MAKELRESULT(found, MNC_EXECUTE);
}
