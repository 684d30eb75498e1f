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

namespace files {

std::u16string oemToUtf16(std::string_view text);
std::u16string ansiToUtf16(std::string_view text);
std::string ansiToUtf8(std::string_view text);
bool createFolder(const std::string& path);
bool isFolder(const std::string& path);
bool folderFreeBytes(const std::string& path, std::uint64_t& freeBytes);
std::unique_ptr<OutputFileObject> createFile(const std::string& path, bool replace);
bool flushFolderFileSystem(const std::string& path, bool& flushed);
bool write(OutputFileObject& file, std::span<const std::uint8_t> bytes, std::uint32_t& written);
bool close(OutputFileObject& file);
bool removeFile(const std::string& path);

}  // namespace files
}  // namespace platform
