/*
 * Loads toolbar images for menu items, tells whether a menu belongs to this one, finds the item
 * for a typed letter and derives an item's size from the image size.
 */
#include "afx/BCMenu.h"

#include <cctype>

BOOL BCMenu::LoadToolbar(UINT id) {
    CBitmap strip;
    if (!strip.LoadBitmap(id)) return FALSE;
    if (!m_images.Create(m_cxImage, m_cyImage, ILC_COLOR24 | ILC_MASK, 0, 4)) return FALSE;
    return m_images.Add(strip, m_crImageBack) >= 0;
}

BOOL BCMenu::IsMenu(HMENU menu) const {
    if (!m_hMenu || !menu) return FALSE;
    if (menu == m_hMenu) return TRUE;
    const int n = ::GetMenuItemCount(m_hMenu);
    for (int i = 0; i < n; ++i) {
        // Looks at direct submenus only; a menu nested deeper gives FALSE.
        if (::GetSubMenu(m_hMenu, i) == menu) return TRUE;
    }
    return FALSE;
}

LRESULT BCMenu::FindKeyboardShortcut(UINT ch, UINT, HMENU menu) const {
    const int n = ::GetMenuItemCount(menu);
    const int wanted = std::toupper(static_cast<int>(ch & 0xFF));
    for (int i = 0; i < n; ++i) {
        char text[256] = {};
        ::GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        for (const char* p = text; *p; ++p) {
            // A doubled ampersand is text, not a mnemonic: in "Cut && &Paste" the pair is skipped
            // and P matches.
            if (p[0] == '&' && p[1] == '&') {
                ++p;
                continue;
            }
            if (p[0] == '&' && std::toupper(static_cast<unsigned char>(p[1])) == wanted)
                return MAKELRESULT(i, MNC_EXECUTE);
        }
    }
    // No match gives 0, which is MNC_IGNORE.
    return 0;
}

void BCMenu::MeasureItem(LPMEASUREITEMSTRUCT mis) const {
    mis->itemHeight = static_cast<UINT>(m_cyImage + 6);
    mis->itemWidth = static_cast<UINT>(m_cxImage + 120);
}
