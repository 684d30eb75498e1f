/*
 * Runs an owner-drawn button: its handlers keep state flags, and its painting turns them into a
 * face. A draw request reaches DrawItem, which gives DrawFace an off-screen DC; background, edge,
 * picture, caption and focus mark then go on in that order, each over the last. The mouse, focus
 * and enable handlers do not draw but change the hover flag and invalidate. A click toggles the
 * check, or else opens the menu, or else the link. PreSubclassWindow has to run before the first
 * paint, since it reads the button's type and then replaces it with owner drawing.
 */
#include "controls/ButtonST/BtnSTbase.h"

#include "controls/FlickerFreeDC.h"
#include "controls/TitleBanner.h"

#include <shellapi.h>

#include <cstring>

// OnMouseLeave sets this to 1 for the Tab and Sys families and nothing here sets it back, so a
// reader that wants to notice the next leave has to clear it.
BYTE g_bButtonMouseLeft = 0;

namespace {
constexpr UINT kButtonTypeMask = 0x1F;
constexpr int kTooltipMaxWidth = 400;
constexpr UINT_PTR kTooltipId = 1;
// A COLORREF holds blue in its high byte and red in its low one: 0xEFD6A6 is red 166, green 214,
// blue 239.
constexpr COLORREF kFrameBlue = 0xEFD6A6;
constexpr COLORREF kWhite = 0xFFFFFF;
// Room kept free left and right of a caption fitted on one line.
constexpr int kCaptionMargin = 3;
}  // namespace

BEGIN_MESSAGE_MAP(CBtnSTBase, CButton)
    ON_WM_SETCURSOR()
    ON_WM_KILLFOCUS()
    ON_WM_MOUSEMOVE()
    ON_WM_SYSCOLORCHANGE()
    ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
    ON_WM_ACTIVATE()
    ON_WM_ENABLE()
    ON_WM_CANCELMODE()
    ON_WM_GETDLGCODE()
    ON_WM_CTLCOLOR_REFLECT()
    ON_WM_MENUCHAR()
    ON_WM_MEASUREITEM()
    ON_MESSAGE(BM_SETSTYLE, OnSetStyle)
    ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
    ON_MESSAGE(BM_SETCHECK, OnSetCheck)
    ON_MESSAGE(BM_GETCHECK, OnGetCheck)
END_MESSAGE_MAP()

CBtnSTBase::CBtnSTBase(ButtonFamily family) : m_family(family) { SetDefaultColors(FALSE); }

CBtnSTBase::~CBtnSTBase() {
    FreeBackCache();
    FreeImages(TRUE);
    if (m_hOverCursor) ::DestroyCursor(m_hOverCursor);
}

void CBtnSTBase::FreeBackCache() {
    // GDI does not delete a bitmap that is still selected into a DC, so the DC's first bitmap goes
    // back in before m_bmpBack is deleted.
    if (m_dcBack.GetSafeHdc() && m_pOldBackBitmap) m_dcBack.SelectObject(m_pOldBackBitmap);
    m_pOldBackBitmap = nullptr;
    m_bmpBack.DeleteObject();
    // With the DC gone GetSafeHdc answers null, which is what makes PaintParentBackground take a
    // new picture.
    m_dcBack.DeleteDC();
}

void CBtnSTBase::PreSubclassWindow() {
    const UINT style = GetStyle();
    m_nButtonStyle = style & kButtonTypeMask;
    if (style & BS_CHECKBOX) m_bCheckBox = TRUE;
    // The default mark and owner drawing share the same type bits, so the mark would be lost
    // below; m_bDefault carries it from here on.
    if (m_nButtonStyle == BS_DEFPUSHBUTTON) {
        m_bDefault = TRUE;
        m_nButtonStyle = BS_PUSHBUTTON;
    }
    ModifyStyle(kButtonTypeMask, BS_OWNERDRAW, SWP_FRAMECHANGED);
}

BOOL CBtnSTBase::PreTranslateMessage(MSG* msg) {
    // The tooltip is made on the first message and later calls return at once. It has to exist
    // before RelayEvent, which lets it follow the mouse over the button.
    CreateTooltip();
    m_tooltip.RelayEvent(msg);
    return CButton::PreTranslateMessage(msg);
}

LRESULT CBtnSTBase::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    // A double click acts as a second click.
    if (msg == WM_LBUTTONDBLCLK) msg = WM_LBUTTONDOWN;
    return CButton::DefWindowProc(msg, wp, lp);
}

// Light comes from the top left: a raised border has the highlight there, and a pressed one swaps
// the two colours.
DWORD CBtnSTBase::OnDrawBorder(CDC* dc, CRect* r) {
    if (m_bPressed) dc->Draw3dRect(r, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
    else dc->Draw3dRect(r, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
    return BTNST_OK;
}

void CBtnSTBase::DrawItem(LPDRAWITEMSTRUCT dis) {
    CDC screen;
    screen.Attach(dis->hDC);
    {
        // The face is drawn in memory and reaches the screen in one copy: a
        // button repainted as the focus comes or goes never shows what lies
        // under it (a tab's corners are painted from its parent) for a frame.
        // What the face leaves unpainted keeps what the screen shows there.
        const CRect item(dis->rcItem);
        CFlickerFreeDC dc(&screen, item);
        dc.BitBlt(item.left, item.top, item.Width(), item.Height(), &screen, item.left, item.top, SRCCOPY);
        // A new memory DC has the default font and colours, so those set up in the caller's DC are
        // carried over; DrawCaption measures and draws with this font.
        const HGDIOBJ oldFont = dc.SelectObject(::GetCurrentObject(dis->hDC, OBJ_FONT));
        dc.SetTextColor(::GetTextColor(dis->hDC));
        dc.SetBkColor(::GetBkColor(dis->hDC));
        DrawFace(&dc, dis->itemState, item);
        dc.SelectObject(oldFont);
    }
    // The DC belongs to the sender of the draw request, and CDC's destructor would delete it if it
    // were still attached. The block above has closed by now, so the memory DC is destroyed while
    // the screen DC is still usable.
    screen.Detach();
}

void CBtnSTBase::DrawFace(CDC* dc, UINT itemState, const CRect& item) {
    // A checked box looks pressed for as long as it is checked. Another button looks pressed while
    // held down, or while OnClicked has its menu open. These flags come first because the border
    // and caption code read them.
    if (m_bCheckBox) m_bPressed = (itemState & ODS_SELECTED) || m_nCheckState;
    else m_bPressed = (itemState & ODS_SELECTED) || (m_popupMenu.GetSafeHmenu() && m_bMenuShown);
    m_bFocused = (itemState & ODS_FOCUS) != 0;
    m_bDisabled = (itemState & ODS_DISABLED) != 0;

    CRect working = item;
    dc->SetBkMode(TRANSPARENT);
    // The black frame takes the outermost pixel and the rest moves inside it: an item of
    // 0,0,100,30 leaves 1,1,99,29 for the background and the edge.
    if (!m_bFlat && (m_bFocused || m_bDefault)) {
        CBrush black(RGB(0, 0, 0));
        dc->FrameRect(&working, &black);
        working.DeflateRect(1, 1);
    }
    PaintBackground(dc, working);

    if (m_bPressed) {
        if (!m_bFlat) {
            CBrush shadow(::GetSysColor(COLOR_BTNSHADOW));
            dc->FrameRect(&working, &shadow);
        } else if (m_bBorder) {
            OnDrawBorder(dc, &working);
        }
    } else if (m_bFlat) {
        // A flat button at rest has no edge at all; its border appears under the mouse, if it has
        // one.
        if (m_bHover && m_bBorder) OnDrawBorder(dc, &working);
    } else {
        DrawClassicEdge(dc, working);
    }

    CString text;
    GetWindowText(text);
    CRect textRect = item;
    if (m_family == ButtonFamily::Sys) textRect.top += 20;
    if (m_Icons[0].hIcon) DrawIconImage(dc, !text.IsEmpty(), item, textRect);
    if (m_Bitmaps[0].hBitmap) {
        dc->SetBkColor(RGB(255, 255, 255));
        DrawBitmapImage(dc, !text.IsEmpty(), item, textRect);
    }
    if (!text.IsEmpty()) DrawCaption(dc, textRect, text);
    // Until the keyboard is used a window may hide its focus marks; the
    // button then shows none, as the system's own buttons do.
    const bool focusShown = m_bFocused && !(itemState & ODS_NOFOCUSRECT);
    if (focusShown && (!m_bFlat || m_bFlatFocusRect)) {
        CRect focus = working;
        focus.DeflateRect(3, 3);
        dc->DrawFocusRect(&focus);
    }
}

void CBtnSTBase::DrawClassicEdge(CDC* dc, const CRect& r) {
    struct Line {
        int colour;
        int x0, y0, x1, y1, x2, y2;
    };
    // LineTo leaves out its end point, so the ends lie one pixel further: a line up to r.top - 1
    // still paints row r.top. The dark lines come after the highlight and so win the top right and
    // bottom left corners they share with it.
    const Line lines[] = {
        {COLOR_BTNHIGHLIGHT, r.left, r.bottom - 1, r.left, r.top, r.right, r.top},
        {COLOR_3DLIGHT, r.left + 1, r.bottom - 1, r.left + 1, r.top + 1, r.right, r.top + 1},
        {COLOR_3DDKSHADOW, r.left, r.bottom - 1, r.right - 1, r.bottom - 1, r.right - 1, r.top - 1},
        {COLOR_BTNSHADOW, r.left + 1, r.bottom - 2, r.right - 2, r.bottom - 2, r.right - 2, r.top},
    };
    for (const Line& l : lines) {
        CPen pen(PS_SOLID, 1, ::GetSysColor(l.colour));
        HGDIOBJ old = dc->SelectObject(&pen);
        dc->MoveTo(l.x0, l.y0);
        dc->LineTo(l.x1, l.y1);
        dc->LineTo(l.x2, l.y2);
        dc->SelectObject(old);
    }
}

// A caption whose lines do not fit the button's height goes on one line, in
// the button's font made as much narrower as the button's width needs.
// Returns the font to select (null: the button's own one fits).
HFONT CBtnSTBase::FittedCaptionFont(CDC* dc, const CRect& textRect, const CString& text, UINT& format) {
    // DT_CALCRECT draws nothing and grows the copy to the height that the wrapped lines need.
    CRect wrapped = textRect;
    dc->DrawText(text, &wrapped, format | DT_CALCRECT);
    if (wrapped.Height() <= textRect.Height()) return nullptr;
    // The caller's format changes even when null is returned below: a caption that fits on one
    // line in the button's own font still has to be drawn unwrapped.
    format = DT_SINGLELINE | DT_CENTER;
    const int room = textRect.Width() - 2 * kCaptionMargin;
    const CSize extent = dc->GetTextExtent(text);
    // Without room there is no size to scale to; a zero or negative width would give a height of
    // zero or of the opposite sign.
    if (extent.cx <= room || room <= 0) return nullptr;
    LOGFONTA font{};
    if (!::GetObjectA(::GetCurrentObject(*dc, OBJ_FONT), sizeof font, &font)) return nullptr;
    // A height of 0 asks for the default size and would stay 0 when scaled, so the measured height
    // stands in; negative means character height.
    if (font.lfHeight == 0) font.lfHeight = -extent.cy;
    // Height is scaled by room over width: -12 with 60 pixels of room for a text 90 wide gives -8.
    // The product is taken in 64 bits so that it cannot overflow, and width 0 lets the font mapper
    // keep the letters' proportions.
    font.lfHeight = static_cast<LONG>(static_cast<long long>(font.lfHeight) * room / extent.cx);
    font.lfWidth = 0;
    return ::CreateFontIndirectA(&font);
}

void CBtnSTBase::DrawCaption(CDC* dc, CRect textRect, const CString& text) {
    // The caption moves with the pressed face. A check box stays pressed while checked, so its
    // caption keeps its place.
    if (m_bPressed && !m_bCheckBox) textRect.OffsetRect(1, 1);
    UINT format = DT_WORDBREAK | DT_CENTER;
    const HFONT fitted = FittedCaptionFont(dc, textRect, text, format);
    const HGDIOBJ oldFont = fitted ? dc->SelectObject(fitted) : nullptr;
    DrawCaptionText(dc, textRect, text, format);
    if (fitted) {
        // The fitted font has to leave the DC before it is deleted.
        dc->SelectObject(oldFont);
        ::DeleteObject(fitted);
    }
}

void CBtnSTBase::DrawCaptionText(CDC* dc, const CRect& textRect, const CString& text, UINT format) {
    // Measured again because the format and font may have changed since the fitting. The result
    // starts at the top left of textRect, so half the spare room centres it: 60 by 16 in 100 by 40
    // moves by 20 and 12.
    CRect measured = textRect;
    dc->DrawText(text, &measured, format | DT_CALCRECT);
    measured.OffsetRect((textRect.Width() - measured.Width()) / 2, (textRect.Height() - measured.Height()) / 2);
    dc->SetBkMode(TRANSPARENT);
    // A disabled caption looks engraved: a highlight copy one pixel down and right, then the
    // shadow copy over it. The order matters, as the two overlap.
    if (m_bDisabled) {
        measured.OffsetRect(1, 1);
        dc->SetTextColor(::GetSysColor(COLOR_BTNHIGHLIGHT));
        dc->DrawText(text, &measured, format);
        measured.OffsetRect(-1, -1);
        dc->SetTextColor(::GetSysColor(COLOR_BTNSHADOW));
        dc->DrawText(text, &measured, format);
        return;
    }
    const bool in = m_bHover || m_bPressed;
    COLORREF textColour = m_colors[in ? BTNST_COLOR_FG_IN : BTNST_COLOR_FG_OUT];
    // The Hyb family takes red under the mouse or pressed and blue otherwise, whatever m_colors
    // holds.
    if (m_family == ButtonFamily::Hyb) textColour = in ? RGB(255, 0, 0) : RGB(0, 0, 255);
    dc->SetTextColor(textColour);
    dc->SetBkColor(m_colors[in ? BTNST_COLOR_BK_IN : BTNST_COLOR_BK_OUT]);
    dc->DrawText(text, &measured, format);
}

void CBtnSTBase::PaintParentUnder(CDC* dc) {
    CWnd* parent = GetParent();
    if (!parent) return;
    CRect window;
    GetWindowRect(&window);
    parent->ScreenToClient(&window);
    // The parent draws in its own coordinates, so the origin is shifted until the button's corner
    // falls on 0,0: a button at 30,50 shifts by -30,-50. The old origin is put back for the
    // drawing that follows.
    POINT origin{};
    ::OffsetViewportOrgEx(*dc, -window.left, -window.top, &origin);
    parent->SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc->GetSafeHdc()), PRF_CLIENT);
    ::SetViewportOrgEx(*dc, origin.x, origin.y, nullptr);
}

void CBtnSTBase::PaintParentBackground(CDC* dc) {
    CWnd* parent = GetParent();
    CClientDC parentDc(parent);
    CRect client;
    CRect window;
    GetClientRect(&client);
    GetWindowRect(&window);
    parent->ScreenToClient(&window);
    // The picture is copied from the parent's DC once and reused for every later paint. A parent
    // that changes its background shows through only after FreeBackCache.
    if (!m_dcBack.GetSafeHdc()) {
        m_dcBack.CreateCompatibleDC(&parentDc);
        m_bmpBack.CreateCompatibleBitmap(&parentDc, client.Width(), client.Height());
        m_pOldBackBitmap = m_dcBack.SelectObject(&m_bmpBack);
        m_dcBack.BitBlt(0, 0, client.Width(), client.Height(), &parentDc, window.left, window.top, SRCCOPY);
    }
    dc->BitBlt(0, 0, client.Width(), client.Height(), &m_dcBack, 0, 0, SRCCOPY);
}

void CBtnSTBase::DrawBannerBand(CDC* dc, const CRect& band, COLORREF from, COLORREF to) {
    CRect client;
    GetClientRect(&client);
    CDC memDc;
    // The painter ignores the picture; a bitmap the resources do not hold stays empty.
    CBitmap picture;
    picture.LoadBitmap("BANNER_PICTURE");
    TitleBannerParams p;
    p.pDC = dc;
    p.pMemDC = &memDc;
    p.rcBanner = band;
    p.rcPicture = CRect(client.right - 50, client.top + 20, client.right - 18, client.top + 52);
    p.pPicture = &picture;
    p.nTextLeft = client.left + 30;
    p.crFrom = from;
    p.crTo = to;
    p.nDirection = 0;
    p.bBold = 1;
    p.bPicture = 0;
    // The banner painter is a shared object, so its text setting is made before each Draw here and
    // does not depend on an earlier user.
    g_TitleBanner.SetLightText(0);
    g_TitleBanner.Draw(p);
}

void CBtnSTBase::DrawRoundedFrame(CDC* dc, const CRect& c) {
    const int l = c.left, t = c.top, r = c.right, b = c.bottom;
    // The blue outline goes first, then a white one a pixel inside it. End points are not drawn:
    // in a client area 100 wide the top line covers columns 2 to 97, and the pixels outside the
    // rounded corners keep what was there.
    const int lines[2][4][4] = {
        {{l + 2, t, r - 2, t}, {l, t + 2, l, b - 2}, {r - 3, b - 1, l + 1, b - 1}, {r - 1, b - 3, r - 1, t + 1}},
        {{l + 2, t + 1, r - 2, t + 1},
         {l + 1, t + 2, l + 1, b - 2},
         {r - 3, b - 2, l + 1, b - 2},
         {r - 2, b - 3, r - 2, t + 1}},
    };
    const COLORREF colours[2] = {kFrameBlue, kWhite};
    for (int pass = 0; pass < 2; ++pass) {
        CPen pen(PS_SOLID, 1, colours[pass]);
        HGDIOBJ old = dc->SelectObject(&pen);
        for (const auto& line : lines[pass]) {
            dc->MoveTo(line[0], line[1]);
            dc->LineTo(line[2], line[3]);
        }
        dc->SelectObject(old);
    }
    // The lines stop short of the corners; one blue and one white pixel on each diagonal join
    // them.
    const int corners[4][4] = {
        {l + 1, t + 1, l + 2, t + 2},
        {r - 2, t + 1, r - 3, t + 2},
        {l + 1, b - 2, l + 2, b - 3},
        {r - 2, b - 2, r - 3, b - 3},
    };
    for (const auto& corner : corners) {
        dc->SetPixel(corner[0], corner[1], kFrameBlue);
        dc->SetPixel(corner[2], corner[3], kWhite);
    }
}

void CBtnSTBase::EndHover() {
    // Returning early when there is no hover lets the handlers call this freely without causing a
    // repaint.
    if (!m_bFlat || !m_bHover) return;
    m_bHover = FALSE;
    Invalidate();
}

BOOL CBtnSTBase::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
    if (m_hOverCursor) {
        ::SetCursor(m_hOverCursor);
        return TRUE;
    }
    return CButton::OnSetCursor(wnd, hitTest, message);
}

void CBtnSTBase::OnKillFocus(CWnd* newWnd) {
    CButton::OnKillFocus(newWnd);
    EndHover();
}

void CBtnSTBase::OnMouseMove(UINT flags, CPoint point) {
    CButton::OnMouseMove(flags, point);
    CPoint screen = point;
    ClientToScreen(&screen);
    HWND under = ::WindowFromPoint(screen);
    // A press that began elsewhere and is dragged over the button does not light it up.
    if ((flags & MK_LBUTTON) && !m_bHover) return;
    if (!m_bFlat) return;
    // GetActiveWindow is null while another thread's window is active, so the button then does not
    // light up; m_bTrackAlways puts the button's own handle in its place and the test passes.
    HWND active = m_bTrackAlways ? m_hWnd : ::GetActiveWindow();
    if (under == m_hWnd && active) {
        if (m_bHover) return;
        m_bHover = TRUE;
        Invalidate();
        // A leave request is used up by one WM_MOUSELEAVE, so it is made anew whenever a hover
        // begins. Without it the button would stay lit once the mouse had gone.
        TRACKMOUSEEVENT tme{};
        tme.cbSize = sizeof tme;
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = m_hWnd;
        ::_TrackMouseEvent(&tme);
        return;
    }
    EndHover();
}

void CBtnSTBase::OnSysColorChange() {
    CButton::OnSysColorChange();
    // The kept picture shows the parent in the old colours; the next transparent paint takes a new
    // one.
    FreeBackCache();
}

// The FALSE returned on each path lets the reflected BN_CLICKED go on to the parent, which can act
// on the click too.
BOOL CBtnSTBase::OnClicked() {
    SetFocus();
    if (m_bCheckBox) {
        m_nCheckState = !m_nCheckState;
        Invalidate();
        return FALSE;
    }
    if (m_popupMenu.GetSafeHmenu()) {
        CRect r;
        GetWindowRect(&r);
        // TrackPopupMenu returns only when the menu has closed, so the flag and the repaint around
        // it keep the face pressed for exactly that time.
        m_bMenuShown = TRUE;
        Invalidate();
        const UINT cmd = static_cast<UINT>(::TrackPopupMenu(m_popupMenu.GetSubMenu(0),
                                                            TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, r.left,
                                                            r.bottom, 0, m_hWnd, nullptr));
        m_bMenuShown = FALSE;
        Invalidate();
        // The menu sends no command itself under these flags but returns the chosen id, 0 if it
        // was dismissed. Posting lets this handler finish before the owner acts on it.
        if (cmd) ::PostMessageA(m_hMenuOwner, WM_COMMAND, LOWORD(cmd), 0);
        return FALSE;
    }
    if (m_szLink[0]) {
        SHELLEXECUTEINFOA sei{};
        sei.cbSize = sizeof sei;
        sei.fMask = SEE_MASK_FLAG_NO_UI;
        sei.lpVerb = "open";
        sei.lpFile = m_szLink;
        sei.nShow = SW_SHOWMAXIMIZED;
        ::ShellExecuteExA(&sei);
    }
    return FALSE;
}

void CBtnSTBase::OnActivate(UINT state, CWnd* other, BOOL minimized) {
    CButton::OnActivate(state, other, minimized);
    if (state == WA_INACTIVE) EndHover();
}

void CBtnSTBase::OnEnable(BOOL enable) {
    CButton::OnEnable(enable);
    // The focus moves on only inside the active window (where disabling the
    // button has just taken it away): setting it in another window would
    // activate that one, and a panel whose buttons its timer disables would
    // take the keyboard from the dialog the user is in.
    const HWND focus = ::GetFocus();
    const bool activeHere = ::GetActiveWindow() == ::GetAncestor(m_hWnd, GA_ROOT);
    if (!enable && (focus == m_hWnd || (!focus && activeHere))) {
        CWnd* parent = GetParent();
        CWnd* next = parent ? parent->GetNextDlgTabItem(this, FALSE) : nullptr;
        if (next) next->SetFocus();
        else if (parent) parent->SetFocus();
    }
    EndHover();
}

void CBtnSTBase::OnCancelMode() {
    CButton::OnCancelMode();
    EndHover();
}

UINT CBtnSTBase::OnGetDlgCode() {
    UINT code = CButton::OnGetDlgCode();
    // The dialog manager asks this way which button is the default, and an owner-drawn style no
    // longer says so; m_bDefault answers instead.
    code |= m_bDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON;
    return code;
}

// An empty brush keeps the background from being filled, so DrawItem finds the old pixels still
// there to copy.
HBRUSH CBtnSTBase::CtlColor(CDC*, UINT) { return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH)); }

LRESULT CBtnSTBase::OnMenuChar(UINT ch, UINT flags, HMENU menu) {
    if (m_popupMenu.IsMenu(menu)) return m_popupMenu.FindKeyboardShortcut(ch, flags, menu);
    return CButton::OnMenuChar(ch, flags, menu);
}

void CBtnSTBase::OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis) {
    // The item id counts as a menu handle here, so IsMenu first turns away ordinary command ids;
    // only a menu that m_popupMenu knows is measured by it.
    const bool ours = mis->CtlType == ODT_MENU &&
                      ::IsMenu(reinterpret_cast<HMENU>(static_cast<UINT_PTR>(mis->itemID))) &&
                      m_popupMenu.IsMenu(reinterpret_cast<HMENU>(static_cast<UINT_PTR>(mis->itemID)));
    if (ours) {
        m_popupMenu.MeasureItem(mis);
        return;
    }
    CButton::OnMeasureItem(id, mis);
}

// The dialog manager sends this as the default moves between buttons. The type is noted and then
// replaced: 1 (BS_DEFPUSHBUTTON) sets m_bDefault and goes on as 0x0B (BS_OWNERDRAW), without which
// the system would draw the button itself.
LRESULT CBtnSTBase::OnSetStyle(WPARAM wp, LPARAM lp) {
    const UINT type = static_cast<UINT>(wp) & kButtonTypeMask;
    if (type == BS_DEFPUSHBUTTON) m_bDefault = TRUE;
    else if (type == BS_PUSHBUTTON) m_bDefault = FALSE;
    return DefWindowProc(BM_SETSTYLE, (wp & ~static_cast<WPARAM>(kButtonTypeMask)) | BS_OWNERDRAW, lp);
}

LRESULT CBtnSTBase::OnMouseLeave(WPARAM, LPARAM) {
    const bool tellsMainWindow = m_family == ButtonFamily::Tab || m_family == ButtonFamily::Sys;
    if (tellsMainWindow) g_bButtonMouseLeft = 1;
    EndHover();
    // EndHover does not repaint a button that is not flat or was not lit, so these two families
    // are invalidated in any case.
    if (tellsMainWindow) Invalidate();
    return 0;
}

LRESULT CBtnSTBase::OnSetCheck(WPARAM wp, LPARAM) {
    // There is no third state: BST_INDETERMINATE (2) is stored as checked.
    SetCheck(wp == BST_CHECKED || wp == BST_INDETERMINATE ? 1 : 0, TRUE);
    return 0;
}

LRESULT CBtnSTBase::OnGetCheck(WPARAM, LPARAM) { return GetCheck(); }

void CBtnSTBase::CreateTooltip() {
    if (m_tooltip.m_hWnd) return;
    m_tooltip.Create(this);
    // The tooltip starts switched off. A maximum width also lets long texts break into several
    // lines.
    m_tooltip.Activate(FALSE);
    m_tooltip.SetMaxTipWidth(kTooltipMaxWidth);
}
