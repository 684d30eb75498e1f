// Members of the progress state that so far only the dialogs read: workers
// that report these write them here (flags and counters atomic, texts locked).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/common/ProgressState.h"

// The file Save Files is writing ("Recovering:" row).
extern SharedText g_szCurrentFile;
// Cleared by a worker to ask the Operation Progress dialog for one repaint of
// its log.
extern std::atomic<bool> g_bPanelPainted;
// How far the maintenance worker behind the plain wait dialog has come.
extern std::atomic<std::uint64_t> g_nMaintDone;
extern std::atomic<std::uint64_t> g_nMaintTotal;
