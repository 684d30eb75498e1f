// The family's setters: flags, colours, cursor, tooltip, link and attached menu.
#include "controls/ButtonST/BtnSTbase.h"

#include <cstring>

namespace {
// Setters may run before the window exists; the member then changes without a repaint.
void RepaintIf(CWnd* wnd, BOOL repaint) {
    if (repaint && wnd->m_hWnd) wnd->Invalidate();
}
}  // namespace

DWORD CBtnSTBase::SetFlat(BOOL flat, BOOL repaint) {
    m_bFlat = flat;
    RepaintIf(this, repaint);
    return BTNST_OK;
}

// An alignment the family does not accept leaves the current one in place.
DWORD CBtnSTBase::SetAlign(BYTE align, BOOL repaint) {
    if (!IsButtonAlignAccepted(m_family, align)) return BTNST_INVALIDALIGN;
    m_byAlign = align;
    RepaintIf(this, repaint);
    return BTNST_OK;
}

// Any nonzero value is stored as 1. A button that is not a check box ignores the call but still
// answers BTNST_OK.
DWORD CBtnSTBase::SetCheck(int check, BOOL repaint) {
    if (m_bCheckBox) {
        m_nCheckState = check != 0;
        RepaintIf(this, repaint);
    }
    return BTNST_OK;
}

DWORD CBtnSTBase::SetDefaultColors(BOOL repaint) {
    // Even slots are backgrounds and odd ones text, so slot 2 gets the button face and slot 3 the
    // button text. The values are copies taken at this moment.
    for (int i = 0; i < BTNST_MAX_COLORS; ++i) m_colors[i] = ::GetSysColor(i % 2 == 0 ? COLOR_BTNFACE : COLOR_BTNTEXT);
    RepaintIf(this, repaint);
    return BTNST_OK;
}

DWORD CBtnSTBase::SetColor(BYTE index, COLORREF colour, BOOL repaint) {
    if (index >= BTNST_MAX_COLORS) return BTNST_INVALIDINDEX;
    m_colors[index] = colour;
    RepaintIf(this, repaint);
    return BTNST_OK;
}

DWORD CBtnSTBase::GetColor(BYTE index, COLORREF* colour) const {
    if (index >= BTNST_MAX_COLORS) return BTNST_INVALIDINDEX;
    *colour = m_colors[index];
    return BTNST_OK;
}

DWORD CBtnSTBase::ShiftColor(BYTE index, short amount, BOOL repaint) {
    if (index >= BTNST_MAX_COLORS) return BTNST_INVALIDINDEX;
    // A colour channel spans 0 to 255, so a shift of 255 either way already covers its whole
    // range.
    if (amount < -255 || amount > 255) return BTNST_BADPARAM;
    m_colors[index] = ShiftColorValue(m_colors[index], amount);
    RepaintIf(this, repaint);
    return BTNST_OK;
}

// The old cursor is destroyed before the new one loads, so a failed load leaves none. An id of 0
// removes the cursor without a repaint.
DWORD CBtnSTBase::SetBtnCursor(int cursorId, BOOL repaint) {
    if (m_hOverCursor) ::DestroyCursor(m_hOverCursor);
    m_hOverCursor = nullptr;
    if (cursorId == 0) return BTNST_OK;
    m_hOverCursor = static_cast<HCURSOR>(
        ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(cursorId), IMAGE_CURSOR, 0, 0, LR_DEFAULTCOLOR));
    RepaintIf(this, repaint);
    return m_hOverCursor ? BTNST_OK : BTNST_INVALIDRESOURCE;
}

DWORD CBtnSTBase::SetDrawBorder(BOOL border, BOOL repaint) {
    m_bBorder = border;
    RepaintIf(this, repaint);
    return BTNST_OK;
}

DWORD CBtnSTBase::SetFlatFocusRect(BOOL draw, BOOL repaint) {
    m_bFlatFocusRect = draw;
    RepaintIf(this, repaint);
    return BTNST_OK;
}

void CBtnSTBase::SetTooltipText(const char* text, BOOL activate) {
    if (!text) return;
    CreateTooltip();
    // The tool is registered once, as id 1 with the client area of that moment; later calls change
    // only its text and activation.
    if (m_tooltip.GetToolCount() == 0) {
        CRect client;
        GetClientRect(&client);
        m_tooltip.AddTool(this, text, &client, 1);
    }
    m_tooltip.UpdateTipText(text, this, 1);
    m_tooltip.Activate(activate);
}

void CBtnSTBase::SetTooltipTextId(UINT stringId, BOOL activate) {
    CString text;
    text.LoadString(stringId);
    // A missing or empty string leaves the current tooltip as it is.
    if (!text.IsEmpty()) SetTooltipText(text, activate);
}

void CBtnSTBase::EnableTooltip(BOOL enable) {
    if (m_tooltip.m_hWnd && m_tooltip.GetToolCount() > 0) m_tooltip.Activate(enable);
}

void CBtnSTBase::DrawTransparent(BOOL repaint) {
    m_bTransparent = TRUE;
    FreeBackCache();
    RepaintIf(this, repaint);
}

DWORD CBtnSTBase::SetLink(const char* link) {
    std::memset(m_szLink, 0, sizeof m_szLink);
    // strncpy adds no terminator when it fills its limit, so at most 259 characters are copied and
    // the zeroed last byte ends the string. A null link clears it.
    if (link) std::strncpy(m_szLink, link, sizeof m_szLink - 1);
    return BTNST_OK;
}

DWORD CBtnSTBase::AttachMenu(UINT menuId, CWnd* owner, UINT drawMode, UINT toolbarId, int imageWidth, int imageHeight,
                             COLORREF imageBack, BOOL repaint) {
    // The old menu goes before the new one loads, so a `menuId` of 0 simply detaches it and a
    // failed load leaves the button without a menu.
    if (m_popupMenu.GetSafeHmenu()) {
        m_popupMenu.DestroyMenu();
        m_hMenuOwner = nullptr;
        m_bMenuShown = FALSE;
    }
    if (menuId) {
        BCMenu::SetMenuDrawMode(drawMode);
        if (!m_popupMenu.LoadMenu(menuId)) return BTNST_INVALIDRESOURCE;
        if (toolbarId) {
            m_popupMenu.SetBitmapBackground(imageBack);
            m_popupMenu.SetIconSize(imageWidth, imageHeight);
            if (!m_popupMenu.LoadToolbar(toolbarId)) {
                // A menu whose toolbar images failed to load is not kept.
                m_popupMenu.DestroyMenu();
                return BTNST_INVALIDRESOURCE;
            }
        }
        // Keeping the window handle rather than the pointer lets the caller pass a temporary CWnd.
        m_hMenuOwner = owner ? owner->m_hWnd : nullptr;
    }
    RepaintIf(this, repaint);
    return BTNST_OK;
}
