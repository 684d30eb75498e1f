// A control's text as the settings dialogs read it into their settings.
#pragma once

#include <string>

#include "afx/Afx.h"

inline std::string TextOf(const CWnd& control) {
    CString text;
    control.GetWindowText(text);
    return std::string(text);
}
