// The owner-drawn button family: members, message map, hover tracking, the
// painting skeleton, text, focus, tooltip, attached menu, link, cursor, images
// and setters shared by the tab, caption, side-panel and hyperlink buttons.
// Each class supplies its own background.
#pragma once

#include "afx/Afx.h"
#include "afx/BCMenu.h"
#include "controls/ButtonST/ButtonLayout.h"

// Set to 1 by the tab and caption buttons when the mouse leaves them; the main
// window's timer repaints its buttons and clears it.
extern BYTE g_bButtonMouseLeft;

struct ButtonIconImage {
    HICON hIcon = nullptr;
    DWORD dwWidth = 0;
    DWORD dwHeight = 0;
};

struct ButtonBitmapImage {
    HBITMAP hBitmap = nullptr;
    DWORD dwWidth = 0;
    DWORD dwHeight = 0;
    HBITMAP hMask = nullptr;
    COLORREF crTransparent = 0;
};

// Colour slots: background and text while hovered or pressed, otherwise, focused.
enum ButtonColorIndex : BYTE {
    BTNST_COLOR_BK_IN = 0,
    BTNST_COLOR_FG_IN = 1,
    BTNST_COLOR_BK_OUT = 2,
    BTNST_COLOR_FG_OUT = 3,
    BTNST_COLOR_BK_FOCUS = 4,
    BTNST_COLOR_FG_FOCUS = 5,
    BTNST_MAX_COLORS = 6,
};

// Results of the setters.
constexpr DWORD BTNST_OK = 0;
constexpr DWORD BTNST_INVALIDRESOURCE = 1;
constexpr DWORD BTNST_FAILEDMASK = 2;
constexpr DWORD BTNST_INVALIDINDEX = 3;
constexpr DWORD BTNST_INVALIDALIGN = 4;
constexpr DWORD BTNST_BADPARAM = 5;

// The out icon id (or handle) that asks for a grey copy of the in icon.
constexpr int BTNST_AUTO_GRAY = -2;

class CBtnSTBase : public CButton {
public:
    explicit CBtnSTBase(ButtonFamily family);
    ~CBtnSTBase() override;

    DWORD SetFlat(BOOL flat, BOOL repaint = TRUE);
    DWORD SetAlign(BYTE align, BOOL repaint = TRUE);
    DWORD SetCheck(int check, BOOL repaint = TRUE);
    int GetCheck() const { return m_nCheckState; }
    DWORD SetDefaultColors(BOOL repaint = TRUE);
    DWORD SetColor(BYTE index, COLORREF colour, BOOL repaint = TRUE);
    DWORD GetColor(BYTE index, COLORREF* colour) const;
    DWORD ShiftColor(BYTE index, short amount, BOOL repaint = TRUE);
    DWORD SetTrackAlways(BOOL always) {
        m_bTrackAlways = always;
        return BTNST_OK;
    }
    DWORD SetBtnCursor(int cursorId, BOOL repaint = TRUE);
    DWORD SetDrawBorder(BOOL border, BOOL repaint = TRUE);
    DWORD SetFlatFocusRect(BOOL draw, BOOL repaint = TRUE);
    void SetTooltipText(const char* text, BOOL activate = TRUE);
    void SetTooltipTextId(UINT stringId, BOOL activate = TRUE);
    void EnableTooltip(BOOL enable);
    BOOL IsDefault() const { return m_bDefault; }
    void DrawTransparent(BOOL repaint = FALSE);
    DWORD SetLink(const char* link);
    DWORD AttachMenu(UINT menuId, CWnd* owner, UINT drawMode, UINT toolbarId, int imageWidth, int imageHeight,
                     COLORREF imageBack, BOOL repaint = TRUE);

    // Images (icons or bitmaps; setting one kind frees the other).
    DWORD SetIcon(int inId, int outId = 0);
    DWORD SetIconHandles(HICON in, HICON out = nullptr);
    DWORD SetBitmapImages(int inId, COLORREF inTransparent, int outId = 0, COLORREF outTransparent = 0);
    DWORD SetBitmapHandles(HBITMAP in, COLORREF inTransparent, HBITMAP out = nullptr, COLORREF outTransparent = 0);

    // Read-only views for owners and tests.
    BOOL IsHovered() const { return m_bHover; }
    const ButtonIconImage& GetIconImage(int i) const { return m_Icons[i]; }
    const ButtonBitmapImage& GetBitmapImage(int i) const { return m_Bitmaps[i]; }
    HCURSOR GetBtnCursor() const { return m_hOverCursor; }
    CToolTipCtrl& GetTooltip() { return m_tooltip; }
    const char* GetLink() const { return m_szLink; }
    // A byte the owner keeps on the button, and a request for one flash of
    // the families that flash (the side panel's); both answer 1.
    BYTE SetUserByte(BYTE value) {
        m_byUser = value;
        return 1;
    }
    BYTE RequestFlash() {
        m_bFlashRequest = 1;
        return 1;
    }

protected:
    BYTE m_byUser = 0;
    BYTE m_bFlashRequest = 0;

    void PreSubclassWindow() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    virtual DWORD OnDrawBackground(CDC*, CRect*) { return 0; }
    virtual DWORD OnDrawBorder(CDC* dc, CRect* r);
    // Step 4 of the painting: the class's own background.
    virtual void PaintBackground(CDC* dc, CRect& working) = 0;

    // Helpers the classes paint with.
    void PaintParentBackground(CDC* dc);
    // Has the parent paint its client area into `dc` under this button.
    void PaintParentUnder(CDC* dc);
    void DrawBannerBand(CDC* dc, const CRect& band, COLORREF from, COLORREF to);
    static void DrawRoundedFrame(CDC* dc, const CRect& client);
    void EndHover();

    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void OnKillFocus(CWnd* newWnd);
    void OnMouseMove(UINT flags, CPoint point);
    void OnSysColorChange();
    BOOL OnClicked();
    void OnActivate(UINT state, CWnd* other, BOOL minimized);
    void OnEnable(BOOL enable);
    void OnCancelMode();
    UINT OnGetDlgCode();
    HBRUSH CtlColor(CDC* dc, UINT ctlType);
    LRESULT OnMenuChar(UINT ch, UINT flags, HMENU menu);
    void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
    LRESULT OnSetStyle(WPARAM wp, LPARAM lp);
    LRESULT OnMouseLeave(WPARAM wp, LPARAM lp);
    LRESULT OnSetCheck(WPARAM wp, LPARAM lp);
    LRESULT OnGetCheck(WPARAM wp, LPARAM lp);
    DECLARE_MESSAGE_MAP()

    ButtonFamily m_family;
    BOOL m_bGreyDisabledBitmap = TRUE;
    BOOL m_bFlat = TRUE;
    BOOL m_bHover = FALSE;
    BOOL m_bTransparent = FALSE;
    BOOL m_bPressed = FALSE;
    BOOL m_bFocused = FALSE;
    BOOL m_bDisabled = FALSE;
    BOOL m_bDefault = FALSE;
    BOOL m_bCheckBox = FALSE;
    BYTE m_byAlign = kAlignImageLeft;
    BOOL m_bBorder = TRUE;
    BOOL m_bFlatFocusRect = FALSE;
    COLORREF m_colors[BTNST_MAX_COLORS] = {};
    HWND m_hMenuOwner = nullptr;
    BOOL m_bMenuShown = FALSE;
    BCMenu m_popupMenu;
    HCURSOR m_hOverCursor = nullptr;
    CToolTipCtrl m_tooltip;
    CDC m_dcBack;
    CBitmap m_bmpBack;
    HGDIOBJ m_pOldBackBitmap = nullptr;
    BOOL m_bTrackAlways = TRUE;
    int m_nCheckState = 0;
    UINT m_nButtonStyle = 0x1F;
    char m_szLink[260] = {};
    ButtonIconImage m_Icons[2];
    ButtonBitmapImage m_Bitmaps[2];

private:
    void CreateTooltip();
    void FreeBackCache();
    // The whole face (background, border, images, caption, focus) on `dc`.
    void DrawFace(CDC* dc, UINT itemState, const CRect& item);
    void DrawClassicEdge(CDC* dc, const CRect& r);
    void DrawCaption(CDC* dc, CRect textRect, const CString& text);
    void DrawCaptionText(CDC* dc, const CRect& textRect, const CString& text, UINT format);
    static HFONT FittedCaptionFont(CDC* dc, const CRect& textRect, const CString& text, UINT& format);
    void FreeImages(BOOL free);
    HBITMAP MakeBitmapMask(HBITMAP source, DWORD w, DWORD h, COLORREF transparent);
    HICON MakeGreyIcon(HICON icon);
    bool MeasureIcon(HICON icon, ButtonIconImage& out);
    bool StoreBitmap(int slot, HBITMAP bitmap, COLORREF transparent, DWORD& error);
    int ChooseImage(bool hasOut) const;
    BoxRect PlaceImage(bool hasText, const CRect& item, CRect& text, int w, int h);
    void DrawIconImage(CDC* dc, bool hasText, const CRect& item, CRect& text);
    void DrawBitmapImage(CDC* dc, bool hasText, const CRect& item, CRect& text);
};
