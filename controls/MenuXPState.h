// The process-wide state of the owner-drawn menus, shared by its source files.
#pragma once

#include "controls/MenuXP.h"

extern CMap<UINT, UINT, CString, const CString&> g_mapIdText;
extern CMap<UINT, UINT, MenuItemImage, const MenuItemImage&> g_mapIdImage;
extern CMap<HMENU, HMENU, CString, const CString&> g_mapSubMenuText;
extern CMap<HMENU, HMENU, MenuItemImage, const MenuItemImage&> g_mapSubMenuImage;
extern CRect g_rcMenuBarItem;
extern int g_nMenuDrawCount;
extern HHOOK g_hMenuHook;
extern int g_nMenuHookRefs;

constexpr const char* kMenuXPProperty = "XPWndProp_MenuXP";
constexpr const char* kMenuOldProcProperty = "XPWndProp_OldProc";
