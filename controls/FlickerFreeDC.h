// CFlickerFreeDC: a memory device context over a rectangle of a target; its
// picture reaches the target in one copy when it goes out of scope.
#pragma once

#include <functional>

#include "afx/Afx.h"

class CFlickerFreeDC : public CDC {
public:
    CFlickerFreeDC(CDC* target, const CRect& r);
    ~CFlickerFreeDC() override;

private:
    CDC* m_pTarget;
    CRect m_rect;
    CBitmap m_bitmap;
    HGDIOBJ m_hOldBitmap = nullptr;
};

// A WM_PAINT handler's whole work: `paint` draws the client area into
// memory over `background` (a list view by its own WM_PAINT with that
// memory's DC), and the picture reaches the screen in one copy, `header` (a
// child that paints itself) left out; so no erase ever shows between two
// paints.
void PaintInOneCopy(CWnd& window, HWND header, COLORREF background, const std::function<void(CDC&)>& paint);
