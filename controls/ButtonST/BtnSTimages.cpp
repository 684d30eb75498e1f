// Icons and bitmaps of the owner-drawn buttons: loading, measuring, masks,
// grey copies, placement against the text and drawing.
#include "controls/ButtonST/BtnSTbase.h"

#include "controls/BoxRectConversion.h"

namespace {
HICON LoadIconId(int id) {
    return static_cast<HICON>(
        ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
}

// A marker, not a real icon: -2 cast to a handle is only compared against, then swapped for a grey
// icon, so it must not reach DestroyIcon.
HICON AutoGrayHandle() { return reinterpret_cast<HICON>(static_cast<INT_PTR>(BTNST_AUTO_GRAY)); }
}  // namespace

// With `free` false the slots merely forget their handles. Emptying them after deletion keeps a
// later call from deleting the same objects twice.
void CBtnSTBase::FreeImages(BOOL free) {
    if (free) {
        for (ButtonIconImage& icon : m_Icons) {
            if (icon.hIcon) ::DestroyIcon(icon.hIcon);
        }
        for (ButtonBitmapImage& bmp : m_Bitmaps) {
            if (bmp.hBitmap) ::DeleteObject(bmp.hBitmap);
            if (bmp.hMask) ::DeleteObject(bmp.hMask);
        }
    }
    m_Icons[0] = m_Icons[1] = ButtonIconImage{};
    m_Bitmaps[0] = m_Bitmaps[1] = ButtonBitmapImage{};
}

DWORD CBtnSTBase::SetIcon(int inId, int outId) {
    HICON in = LoadIconId(inId);
    HICON out = nullptr;
    if (outId == BTNST_AUTO_GRAY) out = AutoGrayHandle();
    else if (outId != 0) out = LoadIconId(outId);
    return SetIconHandles(in, out);
}

bool CBtnSTBase::MeasureIcon(HICON icon, ButtonIconImage& out) {
    ICONINFO info{};
    if (!::GetIconInfo(icon, &info)) return false;
    out.hIcon = icon;
    // An ordinary icon's hot spot is its centre.
    out.dwWidth = info.xHotspot * 2;
    // A 32 by 32 icon has its hot spot at 16, 16, so doubling gives 32.
    out.dwHeight = info.yHotspot * 2;
    // GetIconInfo creates new copies of both bitmaps for the caller, so every measurement would
    // leak them without this.
    if (info.hbmMask) ::DeleteObject(info.hbmMask);
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
    return true;
}

// Takes ownership of the handles, which FreeImages destroys when the images are next replaced. The
// current images go first, so do not pass a handle the button already holds. A null `in` just
// clears the slots.
DWORD CBtnSTBase::SetIconHandles(HICON in, HICON out) {
    FreeImages(TRUE);
    if (!in) {
        // The out icon is ignored too; the grey marker owns nothing, a real handle is ours now.
        if (out && out != AutoGrayHandle()) ::DestroyIcon(out);
        return BTNST_OK;
    }
    // Stored before measuring so that FreeImages can destroy the icon if MeasureIcon fails.
    m_Icons[0].hIcon = in;
    if (!MeasureIcon(in, m_Icons[0])) {
        FreeImages(TRUE);
        return BTNST_INVALIDRESOURCE;
    }
    if (out) {
        // MakeGreyIcon answers null for an icon without a colour bitmap; the call then fails and
        // the in icon is dropped as well.
        if (out == AutoGrayHandle()) out = MakeGreyIcon(in);
        m_Icons[1].hIcon = out;
        if (!out || !MeasureIcon(out, m_Icons[1])) {
            FreeImages(TRUE);
            return BTNST_INVALIDRESOURCE;
        }
    }
    if (m_hWnd) Invalidate();
    return BTNST_OK;
}

DWORD CBtnSTBase::SetBitmapImages(int inId, COLORREF inTransparent, int outId, COLORREF outTransparent) {
    const auto load = [](int id) {
        return id ? static_cast<HBITMAP>(
                        ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR))
                  : nullptr;
    };
    return SetBitmapHandles(load(inId), inTransparent, load(outId), outTransparent);
}

bool CBtnSTBase::StoreBitmap(int slot, HBITMAP bitmap, COLORREF transparent, DWORD& error) {
    ButtonBitmapImage& image = m_Bitmaps[slot];
    // The handle enters the slot before anything can fail, so the caller's FreeImages deletes it
    // on either error.
    image.hBitmap = bitmap;
    image.crTransparent = transparent;
    BITMAP bm{};
    if (!::GetObjectA(bitmap, sizeof bm, &bm)) {
        error = BTNST_INVALIDRESOURCE;
        return false;
    }
    image.dwWidth = static_cast<DWORD>(bm.bmWidth);
    image.dwHeight = static_cast<DWORD>(bm.bmHeight);
    image.hMask = MakeBitmapMask(bitmap, image.dwWidth, image.dwHeight, transparent);
    if (!image.hMask) {
        error = BTNST_FAILEDMASK;
        return false;
    }
    return true;
}

DWORD CBtnSTBase::SetBitmapHandles(HBITMAP in, COLORREF inTransparent, HBITMAP out, COLORREF outTransparent) {
    FreeImages(TRUE);
    if (in) {
        DWORD error = BTNST_OK;
        if (!StoreBitmap(0, in, inTransparent, error) || (out && !StoreBitmap(1, out, outTransparent, error))) {
            FreeImages(TRUE);
            return error;
        }
    } else if (out) {
        ::DeleteObject(out);
    }
    if (m_hWnd) Invalidate();
    return BTNST_OK;
}

// Returns a 1-bit mask and also edits `source`: its transparent pixels turn black, which the
// AND-then-OR drawing in DrawBitmapImage depends on.
HBITMAP CBtnSTBase::MakeBitmapMask(HBITMAP source, DWORD w, DWORD h, COLORREF transparent) {
    HBITMAP mask = ::CreateBitmap(static_cast<int>(w), static_cast<int>(h), 1, 1, nullptr);
    if (!mask) return nullptr;
    HDC srcDc = ::CreateCompatibleDC(nullptr);
    HDC maskDc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ oldSrc = ::SelectObject(srcDc, source);
    HGDIOBJ oldMask = ::SelectObject(maskDc, mask);
    // Copying colour to monochrome makes pixels equal to the background colour 1 and the rest 0.
    // The second copy expands 1 to black and 0 to white, so its AND blackens the transparent
    // pixels and keeps the others. With magenta as `transparent`, a magenta pixel gets mask 1 and
    // becomes black; a red one gets mask 0 and stays red.
    const COLORREF oldBk = ::SetBkColor(srcDc, transparent);
    ::BitBlt(maskDc, 0, 0, static_cast<int>(w), static_cast<int>(h), srcDc, 0, 0, SRCCOPY);
    ::SetTextColor(srcDc, RGB(255, 255, 255));
    ::SetBkColor(srcDc, RGB(0, 0, 0));
    ::BitBlt(srcDc, 0, 0, static_cast<int>(w), static_cast<int>(h), maskDc, 0, 0, SRCAND);
    ::SetBkColor(srcDc, oldBk);
    ::SelectObject(srcDc, oldSrc);
    ::SelectObject(maskDc, oldMask);
    ::DeleteDC(srcDc);
    ::DeleteDC(maskDc);
    return mask;
}

HICON CBtnSTBase::MakeGreyIcon(HICON icon) {
    ICONINFO info{};
    if (!::GetIconInfo(icon, &info)) return nullptr;
    HICON grey = nullptr;
    HDC windowDc = ::GetDC(m_hWnd);
    HDC srcDc = ::CreateCompatibleDC(windowDc);
    HDC dstDc = ::CreateCompatibleDC(windowDc);
    BITMAP bm{};
    if (srcDc && dstDc && info.hbmColor && ::GetObjectA(info.hbmColor, sizeof bm, &bm)) {
        const int w = static_cast<int>(info.xHotspot * 2);
        const int h = static_cast<int>(info.yHotspot * 2);
        HBITMAP greyBmp = ::CreateBitmap(w, h, bm.bmPlanes, bm.bmBitsPixel, nullptr);
        HGDIOBJ oldSrc = ::SelectObject(srcDc, info.hbmColor);
        HGDIOBJ oldDst = ::SelectObject(dstDc, greyBmp);
        ::BitBlt(dstDc, 0, 0, w, h, srcDc, 0, 0, SRCCOPY);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const COLORREF c = ::GetPixel(dstDc, x, y);
                if (c == 0) continue;  // black stays black
                // The weights add up to 1, so the result fits a byte: RGB(200, 100, 50) gives 59.8
                // + 58.7 + 5.7, cut to 124.
                const auto g = static_cast<BYTE>(GetRValue(c) * 0.299 + GetGValue(c) * 0.587 + GetBValue(c) * 0.114);
                ::SetPixel(dstDc, x, y, RGB(g, g, g));
            }
        }
        ::SelectObject(srcDc, oldSrc);
        ::SelectObject(dstDc, oldDst);
        // Reusing the icon's own mask keeps its shape. CreateIconIndirect copies both bitmaps, so
        // they can be deleted afterwards.
        ICONINFO made{TRUE, 0, 0, info.hbmMask, greyBmp};
        grey = ::CreateIconIndirect(&made);
        ::DeleteObject(greyBmp);
    }
    if (info.hbmMask) ::DeleteObject(info.hbmMask);
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
    if (srcDc) ::DeleteDC(srcDc);
    if (dstDc) ::DeleteDC(dstDc);
    ::ReleaseDC(m_hWnd, windowDc);
    return grey;
}

// Slot 0 is the in image, slot 1 the out image. A check box follows m_bPressed alone, so hovering
// does not change its picture. Without an out image, slot 0 serves both states.
int CBtnSTBase::ChooseImage(bool hasOut) const {
    const bool in = m_bCheckBox ? m_bPressed : (m_bPressed || m_bHover);
    if (in) return 0;
    return hasOut ? 1 : 0;
}

// `text` is both input and output: it comes back as PlaceButtonImage leaves it, so the caption
// rectangle is final only after this call. A check box is passed as not pressed.
BoxRect CBtnSTBase::PlaceImage(bool hasText, const CRect& item, CRect& text, int w, int h) {
    BoxRect textBox = ToBox(text);
    CRect client;
    GetClientRect(&client);
    const BoxRect image =
        PlaceButtonImage(m_family, m_byAlign, hasText, ToBox(item), textBox,
                         m_bPressed && !m_bCheckBox, w, h, client.right);
    text = ToRect(textBox);
    return image;
}

void CBtnSTBase::DrawIconImage(CDC* dc, bool hasText, const CRect& item, CRect& text) {
    const ButtonIconImage& icon = m_Icons[ChooseImage(m_Icons[1].hIcon != nullptr)];
    const BoxRect r = PlaceImage(hasText, item, text, static_cast<int>(icon.dwWidth), static_cast<int>(icon.dwHeight));
    const bool greys = m_family == ButtonFamily::Tab || m_family == ButtonFamily::Hyb;
    const UINT state = (greys && m_bDisabled) ? DSS_DISABLED : DSS_NORMAL;
    ::DrawStateA(*dc, nullptr, nullptr, reinterpret_cast<LPARAM>(icon.hIcon), 0, r.left, r.top, r.Width(), r.Height(),
                 DST_ICON | state);
}

void CBtnSTBase::DrawBitmapImage(CDC* dc, bool hasText, const CRect& item, CRect& text) {
    const ButtonBitmapImage& bmp = m_Bitmaps[ChooseImage(m_Bitmaps[1].hBitmap != nullptr)];
    const BoxRect r = PlaceImage(hasText, item, text, static_cast<int>(bmp.dwWidth), static_cast<int>(bmp.dwHeight));
    CDC bmpDc;
    CDC maskDc;
    bmpDc.CreateCompatibleDC(dc);
    maskDc.CreateCompatibleDC(nullptr);
    HGDIOBJ oldBmp = bmpDc.SelectObject(bmp.hBitmap);
    HGDIOBJ oldMask = maskDc.SelectObject(bmp.hMask);
    if (m_bDisabled && m_bGreyDisabledBitmap) {
        CBitmap work;
        work.CreateCompatibleBitmap(dc, r.Width(), r.Height());
        CDC workDc;
        workDc.CreateCompatibleDC(dc);
        HGDIOBJ oldWork = workDc.SelectObject(&work);
        // DSS_DISABLED treats white as empty, so the image is first composed on white. A
        // transparent pixel stays white through the AND and the OR with black; left black, it
        // would show as part of the picture.
        workDc.FillSolidRect(0, 0, r.Width(), r.Height(), RGB(255, 255, 255));
        workDc.BitBlt(0, 0, r.Width(), r.Height(), &maskDc, 0, 0, SRCAND);
        workDc.BitBlt(0, 0, r.Width(), r.Height(), &bmpDc, 0, 0, SRCPAINT);
        // The bitmap has to leave workDc first, because DrawState must select it into a DC of its
        // own.
        workDc.SelectObject(oldWork);
        ::DrawStateA(*dc, nullptr, nullptr, reinterpret_cast<LPARAM>(static_cast<HBITMAP>(work)), 0, r.left, r.top,
                     r.Width(), r.Height(), DST_BITMAP | DSS_DISABLED);
    } else {
        // A monochrome source takes the target's text colour for 0 and background colour for 1, so
        // `dc` needs black text on white here. The AND then clears the opaque pixels, and the OR
        // fills them from the bitmap.
        dc->BitBlt(r.left, r.top, r.Width(), r.Height(), &maskDc, 0, 0, SRCAND);
        dc->BitBlt(r.left, r.top, r.Width(), r.Height(), &bmpDc, 0, 0, SRCPAINT);
    }
    bmpDc.SelectObject(oldBmp);
    maskDc.SelectObject(oldMask);
}
