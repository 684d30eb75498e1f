// Output files through the wide Windows calls, so that any name the file
// system takes can be written.
#include <windows.h>

#include <string>

#include "platform/FilesBackend.h"

namespace platform {
namespace {

// Past this length a path needs the "\\?\" form to reach the wide calls whole.
constexpr std::size_t kShortPathChars = 240;

std::wstring widen(std::string_view text, UINT codePage) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int size = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) ::MultiByteToWideChar(codePage, 0, text.data(), length, out.data(), size);
    return out;
}

std::wstring widePath(const std::string& path) {
    std::wstring wide = widen(path, CP_UTF8);
    const bool drivePath = wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\';
    if (wide.size() >= kShortPathChars && drivePath) wide.insert(0, L"\\\\?\\");
    return wide;
}

HANDLE handleOf(const OutputFileObject& file) { return reinterpret_cast<HANDLE>(file.handle); }

std::string narrowUtf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int length = static_cast<int>(wide.size());
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), size, nullptr, nullptr);
    return out;
}

// A handle closed when it goes.
struct ScopedHandle {
    HANDLE handle;
    explicit ScopedHandle(HANDLE h) : handle(h) {}
    ~ScopedHandle() {
        if (valid()) ::CloseHandle(handle);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    bool valid() const { return handle != INVALID_HANDLE_VALUE; }
};

// GetFinalPathNameByHandleW came with Vista: looked up, so that the program
// still starts where it is missing.
using FinalPathCall = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
FinalPathCall finalPathCall() {
    static const auto call = reinterpret_cast<FinalPathCall>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
    return call;
}

constexpr DWORD kVolumeNameDos = 0x0;   // VOLUME_NAME_DOS
constexpr DWORD kVolumeNameGuid = 0x1;  // VOLUME_NAME_GUID

// "\\?\D:\x", "\\?\UNC\server\share\x" or "\\?\Volume{guid}\x"; empty when the
// system cannot say (no such call, or no volume GUID for a share).
std::wstring finalPathOf(HANDLE handle, DWORD flags) {
    const FinalPathCall call = finalPathCall();
    if (!call) return {};
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = call(handle, path.data(), static_cast<DWORD>(path.size()), flags);
    if (length >= path.size()) {
        path.assign(length + 1, L'\0');
        length = call(handle, path.data(), static_cast<DWORD>(path.size()), flags);
    }
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    return path;
}

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";

// "\\?\Volume{guid}\" at the head of a path in the GUID form.
std::wstring volumeNameOfGuidPath(const std::wstring& path) {
    const std::size_t close = path.find(L"}\\");
    if (path.compare(0, kLongPrefix.size(), kLongPrefix) != 0 || close == std::wstring::npos) return {};
    return path.substr(0, close + 2);
}

DWORD volumeSerialOf(const wchar_t* root) {
    DWORD serial = 0;
    if (!::GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) return 0;
    return serial;
}

// Before Vista: the volume of the path as written, kept only when the folder
// that opened lies on it (a link may lead elsewhere: the serials then differ).
void placeByPath(const std::wstring& path, DWORD serial, HostFolderPlace& place) {
    wchar_t full[MAX_PATH * 2] = {};
    if (::GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr) == 0) return;
    place.finalPath = narrowUtf8(full);
    wchar_t mount[MAX_PATH * 2] = {};
    if (!::GetVolumePathNameW(full, mount, MAX_PATH * 2)) return;
    place.remote = (mount[0] == L'\\' && mount[1] == L'\\') || ::GetDriveTypeW(mount) == DRIVE_REMOTE;
    wchar_t volume[MAX_PATH] = {};
    if (place.remote || !::GetVolumeNameForVolumeMountPointW(mount, volume, MAX_PATH)) return;
    if (volumeSerialOf(mount) == serial) place.volumeName = narrowUtf8(volume);
}

}  // namespace

OutputFileObject::~OutputFileObject() {
    if (open) ::CloseHandle(handleOf(*this));
}

VolumeFlushObject::~VolumeFlushObject() { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }

namespace files {

std::u16string oemToUtf16(std::string_view text) {
    const std::wstring wide = widen(text, CP_OEMCP);
    return std::u16string(wide.begin(), wide.end());
}

std::u16string ansiToUtf16(std::string_view text) {
    const std::wstring wide = widen(text, CP_ACP);
    return std::u16string(wide.begin(), wide.end());
}

std::string ansiToUtf8(std::string_view text) { return narrowUtf8(widen(text, CP_ACP)); }

bool createFolder(const std::string& path) { return ::CreateDirectoryW(widePath(path).c_str(), nullptr) != 0; }

bool isFolder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(widePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool folderFreeBytes(const std::string& path, std::uint64_t& freeBytes) {
    ULARGE_INTEGER available{}, total{}, free{};
    if (!::GetDiskFreeSpaceExW(widePath(path).c_str(), &available, &total, &free)) return false;
    freeBytes = free.QuadPart;
    return true;
}

std::unique_ptr<OutputFileObject> createFile(const std::string& path, bool replace) {
    const HANDLE handle = ::CreateFileW(widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<OutputFileObject>(reinterpret_cast<std::intptr_t>(handle));
}

bool locateFolder(const std::string& path, HostFolderPlace& place) {
    const std::wstring wide = widePath(path);
    const ScopedHandle folder(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.valid()) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(folder.handle, &info)) return false;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::SetLastError(ERROR_DIRECTORY);
        return false;
    }
    place.serial = info.dwVolumeSerialNumber;
    if (!finalPathCall()) {
        placeByPath(wide, info.dwVolumeSerialNumber, place);
        return true;
    }
    const std::wstring dos = finalPathOf(folder.handle, kVolumeNameDos);
    const std::wstring guid = finalPathOf(folder.handle, kVolumeNameGuid);
    if (dos.compare(0, kUncPrefix.size(), kUncPrefix) == 0) {
        place.remote = true;
        place.finalPath = "\\\\" + narrowUtf8(std::wstring_view(dos).substr(kUncPrefix.size()));
    } else if (dos.compare(0, kLongPrefix.size(), kLongPrefix) == 0) {
        place.finalPath = narrowUtf8(std::wstring_view(dos).substr(kLongPrefix.size()));
    } else {
        // A volume without a letter has only its GUID form.
        place.finalPath = narrowUtf8(guid);
    }
    if (!place.remote) place.volumeName = narrowUtf8(volumeNameOfGuidPath(guid));
    return true;
}

std::unique_ptr<VolumeFlushObject> openVolumeFlush(const std::string& path) {
    HostFolderPlace place;
    if (!locateFolder(path, place)) return nullptr;
    if (place.volumeName.empty()) {
        ::SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // The volume itself, not its root folder: no trailing backslash.
    std::wstring volume = widen(place.volumeName, CP_UTF8);
    volume.pop_back();
    const HANDLE handle = ::CreateFileW(volume.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    auto object = std::make_unique<VolumeFlushObject>(reinterpret_cast<std::intptr_t>(handle));
    // A driver that takes no flush (Wine's drives) says so only when asked.
    if (!::FlushFileBuffers(handle)) return nullptr;
    return object;
}

bool flushVolume(VolumeFlushObject& volume) { return ::FlushFileBuffers(reinterpret_cast<HANDLE>(volume.handle)) != 0; }

bool flushFile(OutputFileObject& file) { return ::FlushFileBuffers(handleOf(file)) != 0; }

bool write(OutputFileObject& file, std::span<const std::uint8_t> bytes, std::uint32_t& written) {
    written = 0;
    while (written < bytes.size()) {
        DWORD done = 0;
        const auto ask = static_cast<DWORD>(bytes.size() - written);
        if (!::WriteFile(handleOf(file), bytes.data() + written, ask, &done, nullptr)) {
            written += done;
            return false;
        }
        if (done == 0) {
            ::SetLastError(ERROR_DISK_FULL);
            return false;
        }
        written += done;
    }
    return true;
}

bool close(OutputFileObject& file) {
    file.open = false;
    return ::CloseHandle(handleOf(file)) != 0;
}

bool removeFile(const std::string& path) { return ::DeleteFileW(widePath(path).c_str()) != 0; }

}  // namespace files
}  // namespace platform
