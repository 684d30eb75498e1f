#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

// A whole file's bytes (an empty container when it cannot be opened), read as
// one block: test code runs unoptimised, where an image read character by
// character through stream iterators takes seconds.
template <typename Bytes = std::string>
Bytes fileBytes(const std::filesystem::path& path) {
    Bytes bytes;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return bytes;
    bytes.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace testsupport
