/*
 * Prepares, observes and ends the engine's global state for the recovery tests. Message boxes and
 * process exits are caught through hooks, and the boxes land in one locked list that all recorders
 * share. The waits watch flags that background work clears. A tree test runs between the session's
 * start and end, and the end lets a running release finish before it resets the engine.
 */
#include "RecoveryTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NodeStack.h"
#include "platform/DiskImages.h"
#include "platform/Utf.h"
#include "platform/Volumes.h"
#include "tests/support/BoundedWait.h"

namespace recoverytest {

namespace {
std::mutex g_boxesLock;
std::vector<platform::MessageBoxCall> g_boxes;
}  // namespace

std::string fixture(const std::string& name) {
    const char* root = std::getenv("VELMARIS_TEST_DATA");
    return std::string(root ? root : ".") + "/recovery/" + name;
}

std::string utf8ToAnsi(const std::string& text) { return platform::Utf16ToAnsi(platform::Utf8ToUtf16(text)); }

BoxRecorder::BoxRecorder() {
    {
        std::lock_guard lock(g_boxesLock);
        g_boxes.clear();
    }
    // The hook captures nothing, so it can reach only the file-level list. Answering OK lets the
    // calling code go on without a user.
    previousBox_ = platform::SetMessageBoxHook([](const platform::MessageBoxCall& call) {
        std::lock_guard lock(g_boxesLock);
        g_boxes.push_back(call);
        return platform::kIdOk;
    });
    previousExit_ = platform::SetExitProcessHook([](std::uint32_t code) { throw ProcessExit{code}; });
}

BoxRecorder::~BoxRecorder() {
    // Puts back the hooks found at construction, so overlapping recorders must end in reverse
    // order.
    platform::SetMessageBoxHook(previousBox_);
    platform::SetExitProcessHook(previousExit_);
}

std::vector<platform::MessageBoxCall> BoxRecorder::boxes() const {
    std::lock_guard lock(g_boxesLock);
    return g_boxes;
}

char ntfsVolumeLetter() {
    std::vector<char> buffer(512);
    platform::GetLogicalDriveStringsA(buffer);
    // The roots stand one after another, each ended by a zero, and an empty one ends the list:
    // from "C:\" the step is 3 + 1 characters.
    for (const char* root = buffer.data(); *root; root += std::strlen(root) + 1) {
        platform::VolumeInformation info;
        if (platform::GetVolumeInformationA(root, info) && info.FileSystemName == "NTFS") return root[0];
    }
    return 0;
}

void waitUntilClear(const std::atomic<bool>& flag, const char* what) {
    testsupport::waitOrDie(what, [&] { return !flag.load(); });
}

void waitUntilReleasable() {
    testsupport::waitOrDie("a free holder for the old results", [] { return g_FileRecovery.CanReleaseResults(); });
}

void startTreeSession() {
    g_FileRecovery.InitSession();
    g_nSelectedFiles = 0;
    g_nSelectedBytes = 0;
}

void endTreeSession() {
    platform::UseDiskImages("");
    waitUntilClear(g_bReleasing, "the release of old results");
    g_FileRecovery.InitSession();
    g_strRecoveryMode.clear();
}

std::map<std::string, const NtfsTreeNode*> pathsBelow(const NtfsTreeNode* top) {
    std::map<std::string, const NtfsTreeNode*> paths;
    if (!top) return paths;
    WalkTree(top->firstChild, [&](NtfsTreeNode* node) {
        std::string path = node->name;
        // Climbs from the node's parent and puts each folder in front; `top` itself stays out of
        // the path.
        for (const NtfsTreeNode* up = node->parent; up && up != top; up = up->parent)
            path = up->name.str() + "/" + path;
        paths.emplace(path, node);
        return true;
    });
    return paths;
}

}  // namespace recoverytest
