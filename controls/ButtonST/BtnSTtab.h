// CBtnSTtab: the tab-style button of the main window's mode buttons (and the
// check box of the check-in caption strip): two soft bands in a rounded frame,
// in a hover, selected or normal look.
#pragma once

#include "controls/ButtonST/BtnSTbase.h"

class CBtnSTtab : public CBtnSTBase {
public:
    CBtnSTtab() : CBtnSTBase(ButtonFamily::Tab) {}
    BYTE SetSelected(BYTE selected) {
        m_bSelected = selected;
        return 1;
    }
    BYTE SetMarked(BYTE marked) {
        m_bMarked = marked;
        return 1;
    }
    BYTE IsSelected() const { return m_bSelected; }

protected:
    void PaintBackground(CDC* dc, CRect& working) override;
    DWORD OnDrawBackground(CDC* dc, CRect* r) override;

private:
    BYTE m_bMarked = 0;    // nothing reads it
    BYTE m_bSelected = 0;  // an owner that never sets it gets the normal look
};
