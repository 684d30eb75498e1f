// The volume calls through the real Windows API.
#include <windows.h>
#include <dbt.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/VolumeBackend.h"

namespace platform::win {
namespace {

// 260 + 1 = 261 characters, the largest size GetVolumeInformationA needs for a label or file
// system name.
constexpr DWORD kPathChars = MAX_PATH + 1;
// Applies to each window in turn, not to the whole broadcast: three windows that do not answer can
// hold the caller for about three seconds.
constexpr UINT kBroadcastTimeoutMs = 1000;

// Makes a null-terminated copy. Used as text(x).c_str() inside a call, the temporary lives until
// that call returns; the pointer must not be stored.
std::string text(std::string_view view) { return std::string(view); }

class WinVolumes final : public VolumeBackend {
public:
    // Fills the buffer with roots such as "C:\", each null-terminated, and a further null at the
    // end. Two drives return 8 and need 9 characters; a result larger than the buffer is the size
    // required, and 0 means failure.
    std::uint32_t getLogicalDriveStrings(std::span<char> buffer) const override {
        return ::GetLogicalDriveStringsA(static_cast<DWORD>(buffer.size()), buffer.data());
    }

    std::uint32_t getDriveType(std::string_view rootPath) const override {
        return ::GetDriveTypeA(text(rootPath).c_str());
    }

    bool getVolumeInformation(std::string_view rootPath, VolumeInformation& info) const override {
        char name[kPathChars] = {}, fileSystem[kPathChars] = {};
        DWORD serial = 0, component = 0, flags = 0;
        if (!::GetVolumeInformationA(text(rootPath).c_str(), name, kPathChars, &serial, &component, &flags, fileSystem,
                                     kPathChars))
            return false;
        info = {name, serial, component, flags, fileSystem};
        return true;
    }

    // The first figure is what the calling user may still use; with quotas it can be smaller than
    // the free space of the volume, the last one.
    bool getDiskFreeSpaceEx(std::string_view rootPath, DiskFreeSpace& space) const override {
        ULARGE_INTEGER available{}, total{}, free{};
        if (!::GetDiskFreeSpaceExA(text(rootPath).c_str(), &available, &total, &free)) return false;
        space = {available.QuadPart, total.QuadPart, free.QuadPart};
        return true;
    }

    bool queryDosDevice(std::string_view deviceName, std::string& targetPath) const override {
        std::vector<char> buffer(kPathChars);
        if (!::QueryDosDeviceA(text(deviceName).c_str(), buffer.data(), static_cast<DWORD>(buffer.size())))
            return false;
        // The result is a list of null-terminated strings with the current mapping first;
        // assigning from a char pointer stops at the first null and so keeps just that one.
        targetPath = buffer.data();
        return true;
    }

    bool defineDosDevice(std::uint32_t flags, std::string_view deviceName, std::string_view targetPath) const override {
        // Named rather than temporary because the call below both tests it and takes its pointer.
        const std::string target = text(targetPath);
        // An empty target becomes null, which together with the remove flag takes away the
        // device's current mapping.
        return ::DefineDosDeviceA(flags, text(deviceName).c_str(), target.empty() ? nullptr : target.c_str());
    }

    bool getVolumePathName(std::string_view path, std::string& volumePath) const override {
        char name[kPathChars] = {};
        if (!::GetVolumePathNameA(text(path).c_str(), name, kPathChars)) return false;
        volumePath = name;
        return true;
    }

    // The volume is filled only when LocateHostFolder succeeds.
    bool getFolderVolume(std::string_view folder, FolderVolume& volume) const override {
        HostFolderPlace place;
        if (!LocateHostFolder(folder, place)) return false;
        volume.Remote = place.remote;
        volume.VolumeName = place.volumeName;
        volume.VolumeSerialNumber = place.serial;
        return true;
    }

    // Windows wants the mount point with a trailing backslash, and returns the name in the form
    // "\\?\Volume{GUID}\", also with one. setVolumeMountPoint needs both of its names in that form
    // of ending.
    bool getVolumeNameForVolumeMountPoint(std::string_view mountPoint, std::string& volumeName) const override {
        char name[kPathChars] = {};
        if (!::GetVolumeNameForVolumeMountPointA(text(mountPoint).c_str(), name, kPathChars)) return false;
        volumeName = name;
        return true;
    }

    bool setVolumeMountPoint(std::string_view mountPoint, std::string_view volumeName) const override {
        return ::SetVolumeMountPointA(text(mountPoint).c_str(), text(volumeName).c_str());
    }

    bool deleteVolumeMountPoint(std::string_view mountPoint) const override {
        return ::DeleteVolumeMountPointA(text(mountPoint).c_str());
    }

    // Runs a command with a hidden window and waits at most timeoutMs. True means the process
    // ended by itself, whatever its exit code; exitCode is untouched otherwise.
    bool runProcessAndWait(std::string_view commandLine, std::uint32_t& exitCode,
                           std::uint32_t timeoutMs) const override {
        // CreateProcessA takes a writable command line. With no application name given, the
        // program is the first word of it, so a path with spaces needs quotes.
        std::string command = text(commandLine);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
        startup.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION process{};
        if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE, nullptr,
                              nullptr, &startup, &process))
            return false;
        // Any other outcome, a failed wait included, counts as a timeout and terminates the
        // process.
        const bool ended = ::WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0;
        DWORD code = 0;
        if (ended) ::GetExitCodeProcess(process.hProcess, &code);
        else ::TerminateProcess(process.hProcess, 1);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        // Comes after the handles are closed, since those calls could overwrite the last error.
        if (!ended) {
            ::SetLastError(ERROR_TIMEOUT);
            return false;
        }
        exitCode = code;
        return true;
    }

    // True for folders too; false also when the attributes cannot be read.
    bool fileExists(std::string_view path) const override {
        return ::GetFileAttributesA(text(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    // Tells the shell about each drive separately, then all top-level windows once with the full
    // mask. Any event but arrival is announced to the shell as a removal.
    void broadcastVolumeChange(std::uint32_t event, std::uint32_t unitMask) const override {
        const LONG shellEvent = event == kDbtDeviceArrival ? SHCNE_DRIVEADD : SHCNE_DRIVEREMOVED;
        for (int bit = 0; bit < 26; ++bit) {
            // Bit 0 is A. A mask of 0x14 has bits 2 and 4 set and so gives "C:\" and "E:\".
            if (!(unitMask & (1u << bit))) continue;
            const char root[] = {static_cast<char>('A' + bit), ':', '\\', 0};
            ::SHChangeNotify(shellEvent, SHCNF_PATHA, root, nullptr);
        }
        DEV_BROADCAST_VOLUME record{};
        record.dbcv_size = sizeof record;
        record.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        record.dbcv_unitmask = unitMask;
        DWORD_PTR result = 0;
        ::SendMessageTimeoutA(HWND_BROADCAST, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&record), SMTO_NORMAL,
                              kBroadcastTimeoutMs, &result);
    }
};

}  // namespace

const VolumeBackend& volumeBackend() {
    // Built on first use, once even with several threads, and kept until the program ends, so
    // callers may hold the reference.
    static const WinVolumes backend;
    return backend;
}

}  // namespace platform::win
