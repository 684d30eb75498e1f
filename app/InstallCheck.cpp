// Start-up check of the files the package installs beside the program.
#include <io.h>

#include <string>

#include "app/KorvaneDlg.h"
#include "engine/disk/StartupFacts.h"
#include "platform/System.h"

namespace {

constexpr int kMissingFilesExitCode = 9;

struct InstallFile {
    const char* folder;
    const char* name;
    const char* extension;
};

// Everything the package ships that the program cannot run without. The run
// times are linked in, so no library copies are shipped or looked for.
constexpr InstallFile kRequiredFiles[] = {
    {"lib\\", "eula", ".txt"},
};

constexpr InstallFile kFont = {"font\\", "calibri", ".ttf"};

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string full(path);
    return full.substr(0, full.find_last_of('\\') + 1);
}

bool Exists(const std::string& path) { return _access(path.c_str(), 0) == 0; }

}  // namespace

void CKorvaneDlg::CheckInstallFiles() {
    const std::string folder = ProgramFolder();
    for (const InstallFile& file : kRequiredFiles) {
        if (Exists(folder + file.folder + file.name + file.extension)) continue;
        const std::string text =
            std::string("Missing ") + file.name + file.extension + ",please reinstall the program.";
        DisableSidePanel();
        ::MessageBoxA(m_hWnd, text.c_str(), "Missing Files!", MB_OK | MB_ICONWARNING);
        EnableSidePanel();
        platform::ExitProcess(kMissingFilesExitCode);
    }
    std::string systemFont = "C:\\Windows\\Fonts\\calibri.ttf";
    if (g_chSystemDrive) systemFont[0] = g_chSystemDrive;
    if (Exists(systemFont)) return;
    if (Exists(folder + kFont.folder + kFont.name + kFont.extension)) return;
    DisableSidePanel();
    ::MessageBoxA(m_hWnd, "Missing font files.The font might be incorrect.Please reinstall the program.",
                  "Missing Font File!", MB_OK | MB_ICONWARNING);
    EnableSidePanel();
}
