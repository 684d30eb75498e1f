#include "RecoveryTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NodeStack.h"
#include "platform/DiskImages.h"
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

std::string utf8ToOem(const std::string& text) {
    std::u16string wide;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t code = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k) code = (code << 6) | (text[i + k] & 0x3F);
        i += extra + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            wide += static_cast<char16_t>(0xD800 + (code >> 10));
            wide += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            wide += static_cast<char16_t>(code);
        }
    }
    return platform::Utf16ToOem(wide);
}

BoxRecorder::BoxRecorder() {
    {
        std::lock_guard lock(g_boxesLock);
        g_boxes.clear();
    }
    previousBox_ = platform::SetMessageBoxHook([](const platform::MessageBoxCall& call) {
        std::lock_guard lock(g_boxesLock);
        g_boxes.push_back(call);
        return platform::kIdOk;
    });
    previousExit_ = platform::SetExitProcessHook([](std::uint32_t code) { throw ProcessExit{code}; });
}

BoxRecorder::~BoxRecorder() {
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
        for (const NtfsTreeNode* up = node->parent; up && up != top; up = up->parent)
            path = up->name.str() + "/" + path;
        paths.emplace(path, node);
        return true;
    });
    return paths;
}

}  // namespace recoverytest
