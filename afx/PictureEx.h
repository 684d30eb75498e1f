// CPictureEx: a picture static control. The splash window holds one and loads
// no picture into it, so it shows its parent's background.
#pragma once

#include "afx/AfxControls.h"

class CPictureEx : public CStatic {
public:
    BOOL Load(const char*) { return FALSE; }
    BOOL Draw() { return FALSE; }
    void Stop() {}
    void UnLoad() {}
};
