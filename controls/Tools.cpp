/*
 * Answers the Windows version from a cache and reports when the mouse enters or leaves a group of
 * windows. The tracker requests the leave notice for one window at a time, kept in m_hTracked.
 */
#include "controls/Tools.h"

int GetWinVersion() {
    static int cached = 0;
    // 0 doubles as "not known yet", so only a non-zero code ends the asking.
    if (cached) return cached;
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!::GetVersionExA(&info)) return 0;
    cached = WinVersionCode(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion);
    return cached;
}

void CMouseTracker::TrackLeave(HWND wnd, DWORD flags) {
    TRACKMOUSEEVENT tme{};
    tme.cbSize = sizeof tme;
    tme.dwFlags = flags;
    tme.hwndTrack = wnd;
    tme.dwHoverTime = 0;
    ::_TrackMouseEvent(&tme);
}

void CMouseTracker::ApplyOptions() const {
    if (m_wOptions & kRepaintOwner) ::InvalidateRect(m_hOwner, nullptr, FALSE);
    if (m_wOptions & kRecalcFrame) {
        ::SetWindowPos(m_hOwner, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    }
}

BOOL CMouseTracker::OnMouseMove(HWND wnd) {
    if (!wnd) wnd = m_hOwner;
    if (m_bInside) {
        // Passing from one window to another is no new entry: the notice moves along and the state
        // stays inside.
        if (wnd == m_hTracked) return FALSE;
        TrackLeave(m_hTracked, TME_CANCEL | TME_LEAVE);
        TrackLeave(wnd, TME_LEAVE);
        m_hTracked = wnd;
        return FALSE;
    }
    m_bInside = 1;
    ApplyOptions();
    TrackLeave(wnd, TME_LEAVE);
    m_hTracked = wnd;
    return TRUE;
}

BOOL CMouseTracker::OnMouseLeave(HWND wnd) {
    if (!wnd) wnd = m_hOwner;
    // A late leave from a window no longer tracked must not end the inside state.
    if (wnd != m_hTracked) return FALSE;
    m_bInside = 0;
    ApplyOptions();
    return TRUE;
}
