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

}  // namespace

OutputFileObject::~OutputFileObject() {
    if (open) ::CloseHandle(handleOf(*this));
}

namespace files {

std::u16string oemToUtf16(std::string_view text) {
    const std::wstring wide = widen(text, CP_OEMCP);
    return std::u16string(wide.begin(), wide.end());
}

std::u16string ansiToUtf16(std::string_view text) {
    const std::wstring wide = widen(text, CP_ACP);
    return std::u16string(wide.begin(), wide.end());
}

std::string ansiToUtf8(std::string_view text) {
    const std::wstring wide = widen(text, CP_ACP);
    if (wide.empty()) return {};
    const int length = static_cast<int>(wide.size());
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), size, nullptr, nullptr);
    return out;
}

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

bool flushFolderFileSystem(const std::string& path, bool& flushed) {
    flushed = false;
    wchar_t mount[MAX_PATH] = {};
    if (!::GetVolumePathNameW(widePath(path).c_str(), mount, MAX_PATH)) return false;
    // A drive's root ("X:\") names a volume this program may open; a share's does not.
    if (!(mount[0] && mount[1] == L':' && mount[2] == L'\\' && mount[3] == 0)) return true;
    const std::wstring volume = std::wstring(L"\\\\.\\") + mount[0] + L':';
    const HANDLE handle = ::CreateFileW(volume.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return true;
    const bool ok = ::FlushFileBuffers(handle) != 0;
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    // A volume whose driver takes no flush (Wine's drives) has none to give.
    if (!ok && (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED)) return true;
    if (!ok) {
        ::SetLastError(error);
        return false;
    }
    flushed = true;
    return true;
}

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
