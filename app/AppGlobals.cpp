#include "app/AppGlobals.h"

HANDLE g_hScanThread = nullptr;
int g_nSystemDirDisk = -1;
BYTE g_bFirstRepaintDone = 0;
std::string g_strPictureFile;
