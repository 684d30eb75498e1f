// What each build provides for Files.h.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace platform {

// An open output file of the build's own kind (a HANDLE or a descriptor);
// its destructor closes what is still open.
class OutputFileObject {
public:
    explicit OutputFileObject(std::intptr_t handle) : handle(handle) {}
    ~OutputFileObject();
    OutputFileObject(const OutputFileObject&) = delete;
    OutputFileObject& operator=(const OutputFileObject&) = delete;

    std::intptr_t handle;
    bool open = true;
};

// A volume held open for flushing (a HANDLE or a descriptor); closed by its
// destructor.
class VolumeFlushObject {
public:
    explicit VolumeFlushObject(std::intptr_t handle) : handle(handle) {}
    ~VolumeFlushObject();
    VolumeFlushObject(const VolumeFlushObject&) = delete;
    VolumeFlushObject& operator=(const VolumeFlushObject&) = delete;

    std::intptr_t handle;
};

namespace files {

std::u16string oemToUtf16(std::string_view text);
std::u16string ansiToUtf16(std::string_view text);
std::string ansiToUtf8(std::string_view text);
bool createFolder(const std::string& path);
bool isFolder(const std::string& path);
bool folderFreeBytes(const std::string& path, std::uint64_t& freeBytes);
std::unique_ptr<OutputFileObject> createFile(const std::string& path, bool replace);
bool locateFolder(const std::string& path, HostFolderPlace& place);
std::unique_ptr<VolumeFlushObject> openVolumeFlush(const std::string& path);
bool flushVolume(VolumeFlushObject& volume);
bool flushFile(OutputFileObject& file);
bool write(OutputFileObject& file, std::span<const std::uint8_t> bytes, std::uint32_t& written);
bool close(OutputFileObject& file);
bool removeFile(const std::string& path);

}  // namespace files
}  // namespace platform
