/*
 * Walks a dialog's direct children with window calls and tests the visible ones, one function by a
 * screen pixel, the other by measuring text. Each borrows the screen's device context and releases
 * it before returning. The caller owns the font and must keep it alive while texts are measured.
 */
#include "DialogLooks.h"

namespace ui {

namespace {

// The default frame's left line: three pixels wide in this colour, centred
// on the body's left edge (inside the button's sunken edge).
constexpr COLORREF kDefaultFrameLeft = RGB(153, 198, 252);

bool IsClass(HWND window, const char* name) {
    char found[32] = {};
    ::GetClassNameA(window, found, sizeof found);
    return lstrcmpiA(found, name) == 0;
}

std::string TextOf(HWND window) {
    char text[2048] = {};
    ::GetWindowTextA(window, text, sizeof text);
    return text;
}

}  // namespace

std::vector<int> FramedButtons(HWND dialog) {
    std::vector<int> framed;
    HDC screen = ::GetDC(nullptr);
    for (HWND w = ::GetWindow(dialog, GW_CHILD); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(w) || !IsClass(w, "Button")) continue;
        if ((::GetWindowLongA(w, GWL_STYLE) & BS_TYPEMASK) != BS_OWNERDRAW) continue;
        RECT client{};
        ::GetClientRect(w, &client);
        // With a two-pixel edge this is x = 3, halfway down the button; the screen's context needs
        // it in screen coordinates.
        POINT inside{::GetSystemMetrics(SM_CXEDGE) + 1, client.bottom / 2};
        ::ClientToScreen(w, &inside);
        // The match is exact and reads what is really displayed, so a button covered at this point
        // is not reported.
        if (::GetPixel(screen, inside.x, inside.y) == kDefaultFrameLeft) framed.push_back(::GetDlgCtrlID(w));
    }
    ::ReleaseDC(nullptr, screen);
    return framed;
}

std::vector<std::string> ClippedTexts(HWND dialog, HFONT font) {
    std::vector<std::string> clipped;
    HDC dc = ::GetDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, font);
    for (HWND w = ::GetWindow(dialog, GW_CHILD); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(w) || !IsClass(w, "Static")) continue;
        const LONG style = ::GetWindowLongA(w, GWL_STYLE);
        const LONG type = style & SS_TYPEMASK;
        const bool wraps = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
        if (!wraps && type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE) continue;
        const std::string text = TextOf(w);
        if (text.empty()) continue;
        RECT room{};
        ::GetClientRect(w, &room);
        // A wrapping text keeps its width and grows downwards, though an overlong word still
        // widens the result; others start at zero width and grow rightwards.
        RECT needed{0, 0, wraps ? room.right : 0, 0};
        UINT format = DT_CALCRECT | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
        format |= wraps ? DT_WORDBREAK : DT_SINGLELINE;
        ::DrawTextA(dc, text.c_str(), -1, &needed, format);
        // An exact fit counts as whole: 100x15 needed in 100x15 passes, 101x15 is reported.
        if (needed.right <= room.right && needed.bottom <= room.bottom) continue;
        clipped.push_back("\"" + text + "\": " + std::to_string(room.right) + "x" + std::to_string(room.bottom) +
                          " for " + std::to_string(needed.right) + "x" + std::to_string(needed.bottom));
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
    return clipped;
}

// A positive height asks for the character cell, internal leading included.
WizardFont::WizardFont()
    : font_(::CreateFontA(15, 0, 0, 0, FW_LIGHT, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial")) {}

WizardFont::~WizardFont() {
    if (font_) ::DeleteObject(font_);
}

}  // namespace ui
