// CBtnSThyb: a hyperlink-style button: a plain light fill, red text under the
// mouse and blue otherwise, and an image-in-the-corner alignment.
#pragma once

#include "controls/ButtonST/BtnSTbase.h"

class CBtnSThyb : public CBtnSTBase {
public:
    CBtnSThyb() : CBtnSTBase(ButtonFamily::Hyb) {}
    BYTE SetValue1(BYTE v) {
        m_byValue1 = v;
        return 1;
    }
    BYTE SetValue2(BYTE v) {
        m_byValue2 = v;
        return 1;
    }
    BYTE SetValue3(BYTE v) {
        m_byValue3 = v;
        return 1;
    }

protected:
    void PaintBackground(CDC* dc, CRect& working) override;
    DWORD OnDrawBackground(CDC* dc, CRect* r) override;

private:
    BYTE m_byValue1 = 0;  // stored for the owner; the button reads none of the three
    BYTE m_byValue2 = 0;
    BYTE m_byValue3 = 0;
};
