// Where Save Files writes, decided without a window: the fresh folder for the
// recovered files below the folder the user chose, and which of the engine's
// save workers fits the current results.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/recovery/FileRecovery.h"
#include "platform/FileTime.h"

// "RecoveredFiles(YYYYMMDDhhmmssmmm)": every field zero-padded, so that the
// digits of two different times never coincide.
std::string RecoveredFolderName(const platform::SystemTime& time);

// The folder a save writes into, made new: its text (UTF-8, for the save
// worker, ending with the separator), or the Windows error of the failed
// creation.
struct RecoveredFolder {
    bool made = false;
    std::string path;
    std::uint32_t error = 0;
};
// Creates RecoveredFolderName(time) inside `chosenFolder` (UTF-8, as the
// folder browser gives it in UTF-16, whatever the ANSI code page holds); when that name is
// taken, the name with "_2", "_3", ... appended. Never opens a folder that
// already exists.
RecoveredFolder CreateRecoveredFolder(std::string_view chosenFolder, const platform::SystemTime& time);

// One of the engine's seven save starters.
using SaveStarter = void (CFileRecovery::*)(std::string_view, SharedText*, std::atomic<std::uint64_t>*,
                                            std::atomic<bool>*);
// The starter for the results of `mode` (the recovery mode text) and the
// engine's file-system name, compared exactly; null when none fits.
SaveStarter ChooseSaveStarter(std::string_view mode, std::string_view fileSystem);
