// CMenuXP: the flat owner-drawn look of a window's menus. A window opts in with
// a property and forwards WM_INITMENUPOPUP, WM_MEASUREITEM, WM_DRAWITEM and
// WM_MENUCHAR here; all functions are static, the state process-wide.
#pragma once

#include "afx/Afx.h"

struct MenuItemImage {
    HIMAGELIST hImageList = nullptr;
    int nIndex = 0;
    bool HasImage() const { return hImageList != nullptr && nIndex != -1; }
};

// One item of a menu, as the painter needs it.
class CMenuItemInfo {
public:
    CMenuItemInfo(HMENU menu, UINT item, BOOL byPosition);
    int GetCaption(CString& out) const;
    int GetShortcut(CString& out) const;
    bool IsSeparator() const { return (m_info.fType & MFT_SEPARATOR) != 0; }
    bool IsChecked() const { return (m_info.fState & MFS_CHECKED) != 0; }
    bool IsRadioCheck() const { return (m_info.fType & MFT_RADIOCHECK) != 0; }
    bool IsDisabled() const { return (m_info.fState & MFS_DISABLED) == MFS_DISABLED; }
    bool IsDefault() const { return (m_info.fState & MFS_DEFAULT) != 0; }
    HMENU GetSubMenu() const { return m_info.hSubMenu; }
    UINT GetCommandId() const { return m_info.wID; }
    const MenuItemImage& GetImage() const { return m_image; }
    int GetCaptionWidth(CDC* dc) const;
    int GetShortcutWidth(CDC* dc) const;
    int GetItemHeight(CDC* dc) const;

private:
    MENUITEMINFOA m_info{};
    CString m_strText;
    MenuItemImage m_image;
};

class CMenuXP {
public:
    static void EnableXPLook(CWnd* wnd, BOOL enable);
    static BOOL IsXPLook(CWnd* wnd);
    static void UpdateMenuBar(CWnd* wnd);
    static void UpdateMenu(CWnd* owner, HMENU menu, BOOL look, BOOL menuBar);
    static BOOL IsOwnerDrawn(HMENU menu);
    static void SetMenuItemImage(UINT commandId, HIMAGELIST imageList, int index);
    static void MeasureItem(LPMEASUREITEMSTRUCT mis);
    static BOOL DrawItem(LPDRAWITEMSTRUCT dis, HWND owner);
    static LRESULT OnMenuChar(HMENU menu, UINT ch, UINT flags);
    static BOOL DrawMenuItem(const CMenuItemInfo& item, CDC* dc, const CRect& r, BOOL selected, BOOL menuBar, BOOL hot,
                             BOOL inactive, BOOL noAccel);
    static void InstallHook();
    static void UninstallHook();
};
