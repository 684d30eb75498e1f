// Resource ids of the program, shared by the resource script and the code.
#pragma once

// Skinned list header pieces (24-bit bitmaps).
#define IDB_HEADER_RIGHT_EDGE 129
#define IDB_HEADER_STRIP 130
#define IDB_HEADER_LEFT_EDGE 131
// Skinned scroll bar pieces.
#define IDB_HSCROLL_LEFT 132
#define IDB_HSCROLL_CHANNEL 133
#define IDB_HSCROLL_RIGHT 134
#define IDB_HSCROLL_THUMB 135
#define IDB_VSCROLL_TOP 137
#define IDB_VSCROLL_UP 138
#define IDB_VSCROLL_CHANNEL 139
#define IDB_VSCROLL_DOWN 140
#define IDB_VSCROLL_BOTTOM 141
#define IDB_VSCROLL_THUMB 142
// The menu painter passes bitmap 132 as its (unused) banner picture.
#define IDB_MENU_BANNER_PICTURE 132

#define IDC_HAND_POINTER 150

// Check box of the check-in caption strip: out and in.
#define IDI_CHECK_OFF 165
#define IDI_CHECK_ON 166
// Drop button of the check combo box: pressed, at rest, under the pointer.
#define IDI_DROP_PRESSED 167
#define IDI_DROP_REST 168
#define IDI_DROP_HOVER 169
// Caption buttons of the main window.
#define IDI_CAPTION_CLOSE 186
#define IDI_CAPTION_MAXIMIZE 187
#define IDI_CAPTION_MINIMIZE 188
#define IDI_CAPTION_MENU 189

#define IDR_MAIN_MENU 183

// Tip of the Day.
#define IDD_TIP 195
#define IDB_TIP_LIGHTBULB 196
#define IDC_TIP_SHOW_ON_STARTUP 1085
#define IDC_TIP_HEADER 32776
#define IDC_TIP_TEXT 32777
#define IDC_TIP_FOOTER 32778
#define IDC_TIP_FRAME 32779
#define IDC_TIP_STARTUP_CHECK 32780
#define IDC_TIP_TELL_ME_MORE 32781
#define IDC_TIP_NEXT 32782
#define IDS_TIP_FILE_MISSING 32783
#define IDS_TIP_FILE_ERROR 32784
#define IDS_TIP_DID_YOU_KNOW 32785
