// CSkinHeaderCtrl: a list's column header painted from bitmap pieces, each
// heading centred in Arial with an end ellipsis.
#pragma once

#include "afx/Afx.h"

class CSkinHeaderCtrl : public CHeaderCtrl {
protected:
    void DrawItem(LPDRAWITEMSTRUCT) override {}
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return FALSE; }
    DECLARE_MESSAGE_MAP()
};
