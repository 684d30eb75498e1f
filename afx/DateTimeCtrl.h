// The date picker ("SysDateTimePick32"): a handle plus the messages the
// dialogs send it.
#pragma once

#include "afx/AfxWnd.h"

class CDateTimeCtrl : public CWnd {
public:
    // GDT_VALID with the picked local date and time in `time`.
    DWORD GetTime(SYSTEMTIME& time) const {
        return static_cast<DWORD>(SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)));
    }
    BOOL SetTime(const SYSTEMTIME& time) {
        return static_cast<BOOL>(SendMessage(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time)));
    }
};
