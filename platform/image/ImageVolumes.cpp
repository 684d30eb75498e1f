// The volume calls served from the image backend's table.
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Files.h"
#include "platform/System.h"
#include "platform/VolumeBackend.h"
#include "platform/image/ImageBackend.h"
#include "platform/image/ImageSet.h"
#include "platform/image/ImageText.h"
#include "platform/image/VolumeProbe.h"

namespace platform::image {
namespace {

// GetVolumeInformation's file-system flags: case-preserved and Unicode names
// on FAT; NTFS adds case-sensitive search, ACLs, compression, quotas, sparse
// files, reparse points, object ids, encryption and named streams.
constexpr std::uint32_t kFatFlags = 0x00000006;
constexpr std::uint32_t kNtfsFlags = 0x000700FF;
constexpr std::uint32_t kMaximumComponentLength = 255;


// The letter of "X:", "X:\" (and "x:/"); nullopt for anything else.
std::optional<char> driveLetterOf(std::string_view path, bool rootRequired) {
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return std::nullopt;
    if (path.size() == 2 && !rootRequired) return upper(path[0]);
    if (path.size() == 3 && (path[2] == '\\' || path[2] == '/')) return upper(path[0]);
    return std::nullopt;
}

std::optional<PartitionRef> partitionOfRoot(std::string_view rootPath) {
    ensureLoaded();
    const auto letter = driveLetterOf(rootPath, false);
    Win32Error error = kErrorPathNotFound;
    if (!letter) {
        SetLastError(kErrorInvalidName);
        return std::nullopt;
    }
    auto partition = ImageSet::instance().resolveLetter(*letter, error);
    if (!partition) SetLastError(error == kErrorFileNotFound ? kErrorPathNotFound : error);
    return partition;
}

std::optional<VolumeFacts> factsOfRoot(std::string_view rootPath, VolumeFactsWanted wanted) {
    const auto partition = partitionOfRoot(rootPath);
    if (!partition) return std::nullopt;
    auto facts =
        probeVolume(*partition->disk, partition->info.StartingOffset, partition->info.PartitionLength, wanted);
    if (!facts) SetLastError(kErrorUnrecognizedVolume);
    return facts;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// The drive letter of a DOS path "X:", "X:\..." (or "\??\X:\..." as a
// raw DOS device target gives it).
std::optional<char> dosDriveOf(std::string_view path) {
    if (path.starts_with("\\??\\")) path.remove_prefix(4);
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return std::nullopt;
    if (path.size() > 2 && path[2] != '\\' && path[2] != '/') return std::nullopt;
    return upper(path[0]);
}

// Follows the letters that the DOS device table defines with a path (as
// subst does) to the letter of a volume; the letter itself otherwise.
char followSubstitutes(char letter) {
    for (int hop = 0; hop < 26; ++hop) {
        const auto target = ImageSet::instance().dosDevice(letter);
        const auto next = target ? dosDriveOf(*target) : std::nullopt;
        if (!next) return letter;
        letter = *next;
    }
    return letter;
}

// The shares tests stand in: a UNC root and the letter of the volume served.
struct StandInShares {
    std::mutex mutex;
    std::vector<std::pair<std::string, char>> shares;
};

StandInShares& standInShares() {
    static StandInShares shares;
    return shares;
}

// The letter of the volume a stand-in share of `folder` serves.
std::optional<char> sharedVolumeOf(std::string_view folder) {
    auto& table = standInShares();
    std::lock_guard lock(table.mutex);
    for (const auto& [root, letter] : table.shares) {
        if (folder.size() < root.size() || CompareStringIgnoreCase(folder.substr(0, root.size()), root) != kCstrEqual)
            continue;
        if (folder.size() == root.size() || folder[root.size()] == '\\') return letter;
    }
    return std::nullopt;
}

// The folder's path in the images' terms: its final path on the host where
// it can be opened; off Windows, where the host has no drive letters, a path
// that names one is taken as it is.
std::optional<std::string> finalPathOf(std::string_view folder) {
    HostFolderPlace place;
    if (LocateHostFolder(folder, place)) return place.finalPath;
    if (kPathSeparator == '/' && dosDriveOf(folder)) return std::string(folder);
    return std::nullopt;
}

// mountvol's arguments: "X: /D" (or "X:\ /D") removes the letter,
// "X:\ \\?\Volume{...}\" gives the volume that letter, "/E" enables
// automount and "/N" disables it. Exit code 0 when done, 1 otherwise.
std::uint32_t runMountTool(std::string_view arguments) {
    const std::string args = trimmed(arguments);
    const std::string lower = lowered(args);
    auto& set = ImageSet::instance();
    if (lower == "/e" || lower == "/n") {
        set.setAutoMount(lower == "/e");
        return 0;
    }
    const auto space = args.find(' ');
    if (space == std::string::npos) return 1;
    const auto letter = driveLetterOf(std::string_view(args).substr(0, space), false);
    const std::string rest = trimmed(std::string_view(args).substr(space));
    if (!letter) return 1;
    if (lowered(rest) == "/d") return set.deleteMountPoint(*letter) ? 0 : 1;
    return set.setMountPoint(*letter, rest) ? 0 : 1;
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// How CreateProcess splits a command line without an application name: a
// quoted program path up to its closing quote, else up to the first blank.
std::pair<std::string, std::string> splitProgram(const std::string& command) {
    if (!command.empty() && command.front() == '"') {
        const auto close = command.find('"', 1);
        if (close == std::string::npos) return {command.substr(1), {}};
        return {command.substr(1, close - 1), command.substr(close + 1)};
    }
    const auto blank = command.find(' ');
    if (blank == std::string::npos) return {command, {}};
    return {command.substr(0, blank), command.substr(blank + 1)};
}

std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    return lowered(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The mount tool run by its own path: the system folder's mountvol.exe, or the
// fallback program beside the executable.
std::optional<std::uint32_t> runMountProgram(const std::string& command) {
    const auto [program, arguments] = splitProgram(command);
    const std::string name = fileNameOf(program);
    const bool systemTool = CompareStringIgnoreCase(program, GetSystemDirectoryA() + "\\mountvol.exe") == kCstrEqual;
    if (!systemTool && name != "mount32.exe" && name != "mount64.exe") return std::nullopt;
    return runMountTool(arguments);
}

class ImageVolumes final : public VolumeBackend {
public:
    std::uint32_t getLogicalDriveStrings(std::span<char> buffer) const override {
        ensureLoaded();
        std::string strings;
        for (char letter : ImageSet::instance().definedLetters()) {
            strings += letter;
            strings += ":\\";
            strings += '\0';
        }
        if (strings.size() + 1 > buffer.size()) return static_cast<std::uint32_t>(strings.size() + 1);
        std::memcpy(buffer.data(), strings.data(), strings.size());
        buffer[strings.size()] = '\0';
        return static_cast<std::uint32_t>(strings.size());
    }

    std::uint32_t getDriveType(std::string_view rootPath) const override {
        ensureLoaded();
        const auto letter = driveLetterOf(rootPath, true);
        if (!letter || !ImageSet::instance().dosDevice(*letter)) return kDriveNoRootDir;
        return kDriveFixed;
    }

    bool getVolumeInformation(std::string_view rootPath, VolumeInformation& info) const override {
        const auto facts = factsOfRoot(rootPath, VolumeFactsWanted::Name);
        if (!facts) return false;
        info.VolumeName = facts->label;
        info.VolumeSerialNumber = facts->serial;
        info.MaximumComponentLength = kMaximumComponentLength;
        info.FileSystemFlags = facts->fileSystem == "NTFS" ? kNtfsFlags : kFatFlags;
        info.FileSystemName = facts->fileSystem;
        return true;
    }

    bool getDiskFreeSpaceEx(std::string_view rootPath, DiskFreeSpace& space) const override {
        const auto facts = factsOfRoot(rootPath, VolumeFactsWanted::Space);
        if (!facts) return false;
        space.TotalNumberOfBytes = facts->totalBytes;
        space.TotalNumberOfFreeBytes = facts->freeBytes;
        space.FreeBytesAvailableToCaller = facts->freeBytes;
        return true;
    }

    bool queryDosDevice(std::string_view deviceName, std::string& targetPath) const override {
        ensureLoaded();
        const auto letter = driveLetterOf(deviceName, false);
        const auto target = letter ? ImageSet::instance().dosDevice(*letter) : std::nullopt;
        if (!target) {
            SetLastError(kErrorFileNotFound);
            return false;
        }
        targetPath = *target;
        return true;
    }

    bool defineDosDevice(std::uint32_t flags, std::string_view deviceName, std::string_view targetPath) const override {
        ensureLoaded();
        const auto letter = driveLetterOf(deviceName, false);
        if (!letter || deviceName.size() != 2) {
            SetLastError(kErrorInvalidParameter);
            return false;
        }
        auto& set = ImageSet::instance();
        if (flags & kDddRemoveDefinition) {
            std::optional<std::string_view> exact;
            if ((flags & kDddExactMatchOnRemove) || !targetPath.empty()) exact = targetPath;
            if (set.removeDosDevice(*letter, exact)) return true;
            SetLastError(kErrorFileNotFound);
            return false;
        }
        set.defineDosDevice(*letter, std::string(targetPath));
        return true;
    }

    bool getVolumePathName(std::string_view path, std::string& volumePath) const override {
        const auto letter = driveLetterOf(path.substr(0, 2), false);
        if (!letter || (path.size() > 2 && path[2] != '\\' && path[2] != '/')) {
            SetLastError(kErrorInvalidName);
            return false;
        }
        volumePath = std::string(1, *letter) + ":\\";
        return true;
    }

    bool getFolderVolume(std::string_view folder, FolderVolume& volume) const override {
        ensureLoaded();
        if (const auto served = sharedVolumeOf(folder)) {
            volume.Remote = true;
            VolumeInformation info;
            if (getVolumeInformation(std::string(1, *served) + ":\\", info))
                volume.VolumeSerialNumber = info.VolumeSerialNumber;
            return true;
        }
        const auto path = finalPathOf(folder);
        if (!path) return false;
        const auto drive = dosDriveOf(*path);
        if (!drive) {
            volume.OnListedDisk = false;
            return true;
        }
        const char letter = followSubstitutes(*drive);
        const std::string root = std::string(1, letter) + ":\\";
        if (!ImageSet::instance().dosDevice(letter) || letter == kSystemLetter) {
            volume.OnListedDisk = false;
            return true;
        }
        // A letter that leads nowhere (its disk was pulled) names no volume.
        getVolumeNameForVolumeMountPoint(root, volume.VolumeName);
        VolumeInformation info;
        if (getVolumeInformation(root, info)) volume.VolumeSerialNumber = info.VolumeSerialNumber;
        return true;
    }

    bool getVolumeNameForVolumeMountPoint(std::string_view mountPoint, std::string& volumeName) const override {
        ensureLoaded();
        const auto letter = driveLetterOf(mountPoint, true);
        Win32Error error = kErrorInvalidParameter;
        const auto partition = letter ? ImageSet::instance().resolveLetter(*letter, error) : std::nullopt;
        if (!partition) {
            SetLastError(error);
            return false;
        }
        volumeName = ImageSet::instance().volumeNameOf(*partition);
        return true;
    }

    bool setVolumeMountPoint(std::string_view mountPoint, std::string_view volumeName) const override {
        ensureLoaded();
        const auto letter = driveLetterOf(mountPoint, true);
        if (!letter) {
            SetLastError(kErrorInvalidParameter);
            return false;
        }
        return ImageSet::instance().setMountPoint(*letter, volumeName);
    }

    bool deleteVolumeMountPoint(std::string_view mountPoint) const override {
        ensureLoaded();
        const auto letter = driveLetterOf(mountPoint, true);
        if (!letter) {
            SetLastError(kErrorInvalidParameter);
            return false;
        }
        return ImageSet::instance().deleteMountPoint(*letter);
    }

    // The commands the table understands finish at once, well within any time limit.
    bool runProcessAndWait(std::string_view commandLine, std::uint32_t& exitCode,
                           std::uint32_t /*timeoutMs*/) const override {
        ensureLoaded();
        const std::string command = trimmed(commandLine);
        const std::string lower = lowered(command);
        for (std::string_view shell : {"cmd.exe /c ", "cmd /c "}) {
            if (!startsWith(lower, shell)) continue;
            const std::string inner = trimmed(std::string_view(command).substr(shell.size()));
            const std::string innerLower = lowered(inner);
            if (startsWith(innerLower, "mountvol ")) {
                exitCode = runMountTool(std::string_view(inner).substr(9));
                return true;
            }
            if (startsWith(innerLower, "mkdir ")) {
                std::string folder = trimmed(std::string_view(inner).substr(6));
                if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
                    folder = folder.substr(1, folder.size() - 2);
                std::error_code error;
                std::filesystem::create_directories(folder, error);
                exitCode = error ? 1 : 0;
                return true;
            }
        }
        if (const auto code = runMountProgram(command)) {
            exitCode = *code;
            return true;
        }
        // An unquoted path with blanks: CreateProcess tries ever longer prefixes.
        for (std::string_view helper : {"mount32.exe", "mount64.exe"}) {
            const auto at = lower.find(helper);
            if (at == std::string::npos) continue;
            exitCode = runMountTool(std::string_view(command).substr(at + helper.size()));
            return true;
        }
        SetLastError(kErrorFileNotFound);
        return false;
    }

    bool fileExists(std::string_view path) const override {
        const std::string mountTool = GetSystemDirectoryA() + "\\mountvol.exe";
        if (CompareStringIgnoreCase(path, mountTool) == kCstrEqual) return true;
        std::error_code error;
        return std::filesystem::exists(std::filesystem::path(std::string(path)), error);
    }

    void broadcastVolumeChange(std::uint32_t event, std::uint32_t unitMask) const override {
        ImageSet::instance().broadcast(event, unitMask);
    }
};

}  // namespace

const VolumeBackend& volumeBackend() {
    static const ImageVolumes backend;
    return backend;
}

}  // namespace platform::image

namespace platform {

void ShareImageVolumeForTest(std::string uncRoot, char letter) {
    auto& table = image::standInShares();
    std::lock_guard lock(table.mutex);
    if (!letter) {
        table.shares.clear();
        return;
    }
    table.shares.emplace_back(std::move(uncRoot), image::upper(letter));
}

}  // namespace platform
