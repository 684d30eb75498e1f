// CBtnSTsys: the caption buttons of the main window (close, maximise, minimise,
// menu): two blue bands at rest, a solid red or blue block under the mouse.
#pragma once

#include "controls/ButtonST/BtnSTbase.h"

class CBtnSTsys : public CBtnSTBase {
public:
    CBtnSTsys() : CBtnSTBase(ButtonFamily::Sys) {}
    void SetRedHover(BYTE red) { m_bRedHover = red; }

protected:
    void PaintBackground(CDC* dc, CRect& working) override { OnDrawBackground(dc, &working); }
    DWORD OnDrawBackground(CDC* dc, CRect* r) override;
    void OnLButtonUp(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    HICON m_hFlashIcon = nullptr;
    BYTE m_bRedHover = 0;
};
