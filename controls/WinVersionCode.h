// The version code of the window tools: 1 Win32s, 2 Windows 95 and other 9x,
// 3 Windows 98, 4 Windows ME, 5 any other NT (3.x, 5.2 and later), 6 NT 4,
// 7 Windows 2000, 8 Windows XP. Callers treat a code below 8 as older than XP.
#pragma once

constexpr int kWinVersionXP = 8;

// platformId: 0 Win32s, 1 Windows 9x, 2 Windows NT (the VER_PLATFORM_* values).
int WinVersionCode(unsigned platformId, unsigned major, unsigned minor);
