// CFlickerFreeDC: a memory device context over a rectangle of a target; its
// picture reaches the target in one copy when it goes out of scope.
#pragma once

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
