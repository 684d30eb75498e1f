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

// The application: icon, splash, About box, main window.
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_KORVANE_DIALOG 102
#define IDI_APP 128
#define IDD_SPLASH 151
#define IDB_SPLASH 152
#define IDD_RECOVER_PROGRESS 153
#define IDB_ABOUT_LOGO 225
#define IDB_HEADER_PICTURE 237
#define IDC_SPLASH_PICTURE 1001
#define IDC_BTN_FAST_SCAN 1000
#define IDC_BTN_VOLUME_DEEP_SCAN 1002
#define IDC_BTN_DISK_DEEP_SCAN 1003
#define IDC_TREE_FOLDERS 1004
#define IDC_LIST_FILES 1005
#define IDC_EDIT_SEARCH 1006
#define IDC_BTN_SEARCH 1008
#define IDC_RICH_PREVIEW 1009
#define IDC_SPLITTER 1010
#define IDC_PIC_PREVIEW 1035
#define IDC_STATIC_TOTAL_SIZE 1039
#define IDC_BTN_MAXIMIZE 1042
#define IDC_BTN_MINIMIZE 1043
#define IDC_BTN_CLOSE 1044
#define IDC_BTN_MENU 1046
#define IDC_BTN_PANEL_PRESS 1065
#define IDC_BTN_FULL_SCAN 1067
#define IDC_BTN_PARTITION_RECOVERY 1068
#define IDC_BTN_FILTER 1069
#define IDC_BTN_DISK_COPY 1095
#define IDC_PROGRESS_RELEASE 1142
#define IDC_BTN_VIEW 1154
#define IDC_PROGRESS_BAR 1012
#define IDC_PROGRESS_REMAINING 1040
#define IDC_PROGRESS_ELAPSED 1041

// Commands of menu 183.
#define ID_MENU_HELP 32771
#define ID_MENU_EXIT 32772
#define ID_MENU_ABOUT 32773
#define ID_MENU_DOWNLOAD 32810
#define ID_MENU_PRODUCT_PAGE 32813
#define ID_MENU_VIEW_EULA 32816
