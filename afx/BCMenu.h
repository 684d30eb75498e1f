// BCMenu: the owner-drawn pop-up menu that the owner-drawn buttons hold as a
// member. Only what the buttons use: a class-wide draw mode, loading a menu and
// a toolbar's images, and the questions the buttons ask about a menu.
#pragma once

#include "afx/AfxControls.h"

class BCMenu : public CMenu {
public:
    enum DrawMode { STYLE_ORIGINAL = 0, STYLE_XP = 1 };

    static void SetMenuDrawMode(UINT mode) { DrawModeSetting() = mode; }
    static UINT GetMenuDrawMode() { return DrawModeSetting(); }

    void SetBitmapBackground(COLORREF colour) { m_crImageBack = colour; }
    void SetIconSize(int w, int h) {
        m_cxImage = w;
        m_cyImage = h;
    }
    // The toolbar bitmap resource, cut into images of the icon size.
    BOOL LoadToolbar(UINT id);
    // Whether this object holds that menu or one of its sub-menus.
    BOOL IsMenu(HMENU menu) const;
    // WM_MENUCHAR: the item whose mnemonic is ch, with MNC_EXECUTE.
    LRESULT FindKeyboardShortcut(UINT ch, UINT flags, HMENU menu) const;
    void MeasureItem(LPMEASUREITEMSTRUCT mis) const;

private:
    static UINT& DrawModeSetting() {
        static UINT mode = STYLE_ORIGINAL;
        return mode;
    }
    CImageList m_images;
    COLORREF m_crImageBack = RGB(192, 192, 192);
    int m_cxImage = 16;
    int m_cyImage = 15;
};
