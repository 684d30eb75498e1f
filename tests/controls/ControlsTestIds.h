/*
 * Gives the test dialog and its child controls the ids by which code binds to them.
 */
#pragma once

#define IDD_CONTROLS_TEST 9001
#define IDC_T_XP 9101
#define IDC_T_XP2 9102
#define IDC_T_TAB 9103
#define IDC_T_TAB2 9104
#define IDC_T_SYS_CLOSE 9105
#define IDC_T_SYS_MIN 9106
#define IDC_T_AST 9107
#define IDC_T_CHECK 9108
#define IDC_T_LINK 9109
#define IDC_T_EDIT 9110
#define IDC_T_TREE 9111
#define IDC_T_SPLITTER 9112
#define IDC_T_LIST 9113
