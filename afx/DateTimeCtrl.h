// CDateTimeCtrl: the date picker ("SysDateTimePick32"), with only the calls
// the dialogs make. Its window class is registered by the common controls'
// date classes (ICC_DATE_CLASSES) before a template holding one is made.
#pragma once

#include "afx/AfxWnd.h"

class CDateTimeCtrl : public CWnd {
public:
    // The picker's date and time (local); GDT_VALID, or GDT_NONE / GDT_ERROR.
    DWORD GetTime(SYSTEMTIME* time) const {
        return static_cast<DWORD>(SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(time)));
    }
    BOOL SetTime(const SYSTEMTIME* time) {
        return static_cast<BOOL>(SendMessage(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(time)));
    }
};
