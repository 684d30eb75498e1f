// The system's mount tool, which switches automatic mounting of new volumes
// on, run from the system folder by its full path (never found through the
// search path), or the fallback program beside the executable where the
// system has none. Commands are built from fixed texts only.
#include <cstdio>
#include <string>

#include "engine/disk/DiskConstants.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/StartupFacts.h"
#include "platform/System.h"
#include "platform/Volumes.h"

namespace {

// The longest command line the tool is run with (a 260-character buffer).
constexpr std::size_t kMaxCommandChars = 259;
// How long a run of the tool may take before it is given up.
constexpr std::uint32_t kMountToolTimeoutMs = 30000;

std::string mountvolPath() { return std::string{UpperAscii(g_chSystemDrive)} + ":\\Windows\\System32\\mountvol.exe"; }

// A program path as one command-line token, whatever blanks it holds.
std::string quoted(const std::string& path) { return '"' + path + '"'; }

}  // namespace

bool CMyPartition::IsMountvolPresent() { return platform::FileExists(mountvolPath()); }

void CMyPartition::GetMountHelperPath(std::string& path) {
    const std::string program = platform::GetModuleFileNameA();
    const auto slash = program.find_last_of('\\');
    const std::string folder = slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
    path = folder + (g_b64BitOs ? "mount64" : "mount32") + ".exe";
}

int CMyPartition::EnableAutoMount() {
    std::string helper;
    if (!IsMountvolPresent()) GetMountHelperPath(helper);
    RunHiddenProcess(quoted(helper.empty() ? mountvolPath() : helper) + " /E");
    return 1;
}

void CMyPartition::RunHiddenProcess(std::string_view commandLine) {
    // A longer command would have been cut short: it is not run at all.
    if (commandLine.size() > kMaxCommandChars) return;
    std::uint32_t exitCode = 0;
    if (!platform::RunProcessAndWait(commandLine, exitCode, kMountToolTimeoutMs))
        std::printf("Last error %u\n", static_cast<unsigned>(platform::GetLastError()));
}

int CMyPartition::PrepareVolumeMount(std::string_view /*volumeDevice*/, std::string_view /*volumeName*/) { return 0; }
