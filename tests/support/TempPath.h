// Names under the system's temporary folder that no other test uses: suites
// run side by side in separate processes (ctest -j, several builds at once),
// so a name must differ between processes as well as within one.
#pragma once

#include <atomic>
#include <filesystem>
#include <random>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace testsupport {

// A path that did not exist a moment ago, "<temp>/<stem>-<pid>-<random>-<n>".
inline std::filesystem::path uniqueTempPath(const std::string& stem) {
    static std::atomic<unsigned> counter{0};
#ifdef _WIN32
    const long pid = _getpid();
#else
    const long pid = ::getpid();
#endif
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        const std::string name = stem + "-" + std::to_string(pid) + "-" + std::to_string(std::random_device{}()) +
                                 "-" + std::to_string(counter++);
        const auto path = base / name;
        std::error_code error;
        if (!std::filesystem::exists(path, error)) return path;
    }
}

// A new, empty folder of its own (made here, so two callers never share it).
inline std::filesystem::path freshTempFolder(const std::string& stem) {
    for (;;) {
        const auto path = uniqueTempPath(stem);
        std::error_code error;
        if (std::filesystem::create_directories(path, error)) return path;
    }
}

}  // namespace testsupport
