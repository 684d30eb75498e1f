// CEditDiskPicBk: an edit control used only as a sunken three-pixel bevel
// behind another control; it paints the bevel and no text.
#pragma once

#include "afx/Afx.h"

class CEditDiskPicBk : public CEdit {
protected:
    void OnPaint();
    DECLARE_MESSAGE_MAP()
};
