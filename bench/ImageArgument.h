// The command line of the benchmark programs that work on one disk image:
// the image first, then the program's own arguments.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/DiskImages.h"

namespace bench {

// The image named first, set up as disk 0; its size in bytes. nullopt, after
// the usage line, when fewer than `arguments` were given; nullopt too when
// the image cannot be used.
inline std::optional<std::uint64_t> UseImageArgument(int argc, char** argv, int arguments, const char* usage) {
    if (argc < arguments + 1) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        return std::nullopt;
    }
    std::error_code error;
    const std::uint64_t bytes = std::filesystem::file_size(argv[1], error);
    if (error || !platform::UseDiskImages(argv[1])) return std::nullopt;
    return bytes;
}

}  // namespace bench
