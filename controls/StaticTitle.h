// CStaticTitle: a static control that paints nothing.
#pragma once

#include "afx/Afx.h"

class CStaticTitle : public CStatic {
protected:
    void OnPaint() { CPaintDC dc(this); }
    DECLARE_MESSAGE_MAP()
};
