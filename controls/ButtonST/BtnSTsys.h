// CBtnSTsys: the caption buttons of the main window (close, maximise, minimise,
// menu): two blue bands at rest, a solid red or blue block under the mouse.
#pragma once

#include "controls/ButtonST/BtnSTbase.h"

class CBtnSTsys : public CBtnSTBase {
public:
    CBtnSTsys() : CBtnSTBase(ButtonFamily::Sys) {}
    void SetRedHover(BYTE red) { m_bRedHover = red; }
    BYTE SetUserByte(BYTE value) {
        m_byUser = value;
        return 1;
    }
    BYTE RequestFlash() {
        m_bFlashRequest = 1;
        return 1;
    }

protected:
    void PaintBackground(CDC* dc, CRect& working) override { OnDrawBackground(dc, &working); }
    DWORD OnDrawBackground(CDC* dc, CRect* r) override;
    void OnLButtonUp(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    BYTE m_byUser = 0;
    BYTE m_bFlashRequest = 0;  // the caption buttons never flash
    HICON m_hFlashIcon = nullptr;
    BYTE m_bRedHover = 0;
};
