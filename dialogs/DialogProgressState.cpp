/*
 * Defines the program-wide progress values, with flag and counters starting cleared.
 */
#include "dialogs/DialogProgressState.h"

SharedText g_szCurrentFile;
std::atomic<bool> g_bPanelPainted{false};
std::atomic<std::uint64_t> g_nMaintDone{0};
std::atomic<std::uint64_t> g_nMaintTotal{0};
