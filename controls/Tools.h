// Window tools: the cached Windows version code and a mouse enter/leave tracker.
#pragma once

#include "afx/Afx.h"
#include "controls/WinVersionCode.h"

// The version code (see WinVersionCode.h), asked once per process; a failed
// query answers 0 and is asked again next time.
int GetWinVersion();

class CMouseTracker {
public:
    enum Options : WORD { kRepaintOwner = 1, kRecalcFrame = 2 };
    void Init(HWND owner, WORD options) {
        m_hOwner = owner;
        m_wOptions = options;
        m_bInside = 0;
    }
    void Reset() { m_bInside = 0; }
    bool IsInside() const { return m_bInside != 0; }
    // TRUE when the mouse has just entered.
    BOOL OnMouseMove(HWND wnd = nullptr);
    // TRUE when the leave belongs to the tracked window.
    BOOL OnMouseLeave(HWND wnd = nullptr);

private:
    void ApplyOptions() const;
    static void TrackLeave(HWND wnd, DWORD flags);
    HWND m_hOwner = nullptr;
    HWND m_hTracked = nullptr;
    WORD m_wOptions = 0;
    BYTE m_bInside = 0;
};
