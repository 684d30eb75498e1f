// Helpers of the recovery engine tests: fixture paths, the engine's message
// boxes, waiting for workers, and the NTFS result tree as paths.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/recovery/ResultNodes.h"
#include "platform/System.h"

namespace recoverytest {

// Where the fixture disks put their one partition.
inline constexpr std::uint64_t kPartitionOffset = 2048 * 512;

// A file of $VELMARIS_TEST_DATA/recovery.
std::string fixture(const std::string& name);

// UTF-8 text (as the tools print it) in the ANSI code page (as the engine keeps names).
std::string utf8ToAnsi(const std::string& text);

// Records every message box and turns a process exit into an exception.
class BoxRecorder {
public:
    BoxRecorder();
    ~BoxRecorder();
    std::vector<platform::MessageBoxCall> boxes() const;

private:
    platform::MessageBoxHook previousBox_;
    platform::ExitProcessHook previousExit_;
};

struct ProcessExit {
    std::uint32_t code;
};

// The letter of the first NTFS volume of the image set (0 when none).
char ntfsVolumeLetter();

// Waits until `flag` is clear (the workers always end).
void waitUntilClear(const std::atomic<bool>& flag, const char* what);

// Waits until a holder is free for the results of the next scan's reset.
void waitUntilReleasable();

// A fresh engine session with nothing selected, for a test of the result
// trees; and its end: no disk images, no release running, no mode.
void startTreeSession();
void endTreeSession();

// The nodes below `top` by path ("Docs/Inner/name"), each path once.
std::map<std::string, const NtfsTreeNode*> pathsBelow(const NtfsTreeNode* top);

}  // namespace recoverytest
