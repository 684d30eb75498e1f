// Folders and files that the program writes: the recovered files and the
// preview's copy. Paths are UTF-8 texts, so that names the OEM and ANSI code
// pages cannot hold still reach the disk whole; on Windows they go to the wide
// calls (CreateDirectoryW, CreateFileW), elsewhere to the host's own.
//
// A call here stands for one Win32 call and reports like it: true on success;
// false with the Windows error number as the thread's last error otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Win32Error.h"

namespace platform {

inline constexpr Win32Error kErrorFileExists = 80;
inline constexpr Win32Error kErrorDiskFull = 112;

// The separator of the host's paths: '\' on Windows, '/' elsewhere.
#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// MultiByteToWideChar(CP_OEMCP): a text of the OEM code page as UTF-16.
std::u16string OemToUtf16(std::string_view text);
// MultiByteToWideChar(CP_ACP): a text of the ANSI code page (as the result
// trees hold names) as UTF-16.
std::u16string AnsiToUtf16(std::string_view text);
// A path in the ANSI code page (what the folder dialogs give) as UTF-8; off
// Windows paths are taken as UTF-8 already.
std::string AnsiToUtf8(std::string_view text);

// CreateDirectoryW(path, nullptr). Fails with kErrorAlreadyExists when the
// name is taken (by a folder or a file), kErrorPathNotFound when the parent
// is missing, kErrorAccessDenied where writing is refused.
bool CreateFolder(std::string_view path);
// GetFileAttributesW(path) names a folder.
bool IsFolder(std::string_view path);
// GetDiskFreeSpaceExW(folder): the free bytes of the host file system that
// holds `folder` (all of them, not only those the caller's quota allows).
// The disk images never answer here: the recovered files go to the host.
bool GetFolderFreeBytes(std::string_view folder, std::uint64_t& freeBytes);

class OutputFileObject;  // one backend's open file

// A file opened for writing; closed on destruction. Empty when the create
// failed: test with valid().
class OutputFile {
public:
    OutputFile() noexcept;
    explicit OutputFile(std::unique_ptr<OutputFileObject> object) noexcept;
    OutputFile(OutputFile&&) noexcept;
    OutputFile& operator=(OutputFile&&) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    bool valid() const noexcept { return object_ != nullptr; }
    OutputFileObject* object() const noexcept { return object_.get(); }
    // CloseHandle; false (with the error) when the system could not finish
    // the file, so that a caller can count it as failed.
    bool close();

private:
    std::unique_ptr<OutputFileObject> object_;
};

// CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0):
// a new empty file; never replaces one (kErrorFileExists).
OutputFile CreateNewFile(std::string_view path);
// CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0).
OutputFile CreateOrReplaceFile(std::string_view path);

// DeleteFileW(path): removes a file this program wrote (a closed one).
bool DeleteOutputFile(std::string_view path);

// Where a folder of the host really lies, found by opening it: links,
// junctions, substituted drives and folders that a volume is mounted in are
// followed as the system follows them.
struct HostFolderPlace {
    // The folder's own path once every link is followed (UTF-8): "D:\Saved" or
    // "\\server\share\Saved" on Windows, an absolute path elsewhere.
    std::string finalPath;
    // "\\?\Volume{guid}\" of the volume of this machine that holds it; empty
    // on a share, and wherever the system names no volume for it.
    std::string volumeName;
    bool remote = false;                  // it lies on a share
    std::optional<std::uint32_t> serial;  // the serial number of the volume that holds it
};
// Opens `folder` (CreateFileW with FILE_FLAG_BACKUP_SEMANTICS, then
// GetFinalPathNameByHandleW and GetFileInformationByHandle; realpath
// elsewhere). False, with the error, when it cannot be opened.
bool LocateHostFolder(std::string_view folder, HostFolderPlace& place);

class VolumeFlushObject;  // one backend's open volume

// The volume that holds a folder, held open so that all the system caches of
// it can be written out to the medium: FlushFileBuffers on the volume
// (\\?\Volume{guid}) on Windows, syncfs of its file system elsewhere.
class VolumeFlush {
public:
    VolumeFlush() noexcept;
    explicit VolumeFlush(std::unique_ptr<VolumeFlushObject> object) noexcept;
    VolumeFlush(VolumeFlush&&) noexcept;
    VolumeFlush& operator=(VolumeFlush&&) noexcept;
    VolumeFlush(const VolumeFlush&) = delete;
    VolumeFlush& operator=(const VolumeFlush&) = delete;
    ~VolumeFlush();

    bool valid() const noexcept { return object_ != nullptr; }
    // Returns once the volume's cached writes are on the medium; false with
    // the error when it says they may not be.
    bool flush();

private:
    std::unique_ptr<VolumeFlushObject> object_;
};

// The volume that holds `folder`, opened for flushing. Empty where there is
// none to be had: a share, a volume this program may not open (a flush of a
// volume needs an administrator's rights), one whose driver takes no flush
// (Wine's drives: the volume opens, its flush fails with
// kErrorInvalidFunction; on Windows the volume is flushed once as it opens,
// to know). Each written file must then be flushed itself.
VolumeFlush OpenVolumeFlush(std::string_view folder);

// FlushFileBuffers on one written file (fsync elsewhere): its data and its
// own record are on the medium when it returns true.
bool FlushOutputFile(const OutputFile& file);

// WriteFile at the file's end. `written` says how much reached the file, also
// when the call fails part way (a full disk: kErrorDiskFull).
bool WriteFile(const OutputFile& file, std::span<const std::uint8_t> bytes, std::uint32_t& written);

// Tests: write failures that a real disk would give. After `bytes` more bytes
// every write stops short with kErrorDiskFull (nullopt lifts the limit).
void LimitFileWritesForTest(std::optional<std::uint64_t> bytes);
// After every write, `written` hears the bytes written since it was set
// (null: nobody), on the writer's thread.
void NotifyFileWritesForTest(std::function<void(std::uint64_t written)> written);
// Creating folders or files whose path begins with `prefix` fails with
// kErrorAccessDenied, as below a read-only folder (empty: none).
void DenyCreationForTest(std::string prefix);
// Every VolumeFlush::flush fails with `error` (kErrorSuccess: none fails).
void FailFolderFlushesForTest(Win32Error error);
// OpenVolumeFlush gives none, as for a folder on a share or on a volume this
// program may not open.
void RefuseVolumeFlushesForTest(bool refuse);
// Every FlushOutputFile fails with `error` (kErrorSuccess: none fails);
// kErrorInvalidFunction stands for a target that takes no flush at all.
void FailFileFlushesForTest(Win32Error error);
// Every write first calls `hold` on the writer's thread (null: none), so
// that a test can hold a save half way through a file.
void HoldFileWritesForTest(std::function<void()> hold);

}  // namespace platform
