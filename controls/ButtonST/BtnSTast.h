// CBtnSTast: the buttons of the side help panel: a header band and a body band
// in a rounded frame, lighter at the top under the mouse; a one-shot flash on request.
#pragma once

#include "controls/ButtonST/BtnSTbase.h"

class CBtnSTast : public CBtnSTBase {
public:
    CBtnSTast() : CBtnSTBase(ButtonFamily::Ast) {}

protected:
    void PaintBackground(CDC* dc, CRect& working) override;
    DWORD OnDrawBackground(CDC* dc, CRect* r) override;

private:
    void PlayFlash(CDC* dc, const CRect& client);
    HICON m_hFlashIcon = nullptr;  // nothing sets it: the flash shows no icon
};
