// State the main window shares with its dialogs and the start-up code.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "afx/Afx.h"
#include "dialogs/MainCaption.h"          // kMainCaption, the main window's caption
#include "engine/common/ProgressState.h"  // g_nFilesFound and the other progress globals
// Defined beside the result tree control (engine/ResultTreeControl.h).
extern std::string g_strRecoveryMode;

extern HANDLE g_hScanThread;
extern int g_nSystemDirDisk;
extern BYTE g_bFirstRepaintDone;
extern std::string g_strPictureFile;
