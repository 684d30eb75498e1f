// Copies and comparisons of disk images that pass over their holes. The
// fixtures' images are mostly holes (a 64 MiB disk holds a few MiB of
// tables and volumes); a copy or a comparison that reads every byte spends
// most of a sweep's time on zeros, and a copy that writes them all makes
// the system write tens of megabytes to disk for each. What these give is
// what reading every byte gives: a hole reads as zeros, and bytes the
// system keeps as data are copied and compared whatever they hold.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sparsefiles {

#if !defined(_WIN32)

// An open file, closed with its owner.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// The stretches [begin, end) of a file of `size` bytes that the system keeps
// as data; the whole file where it tells none apart.
inline std::vector<std::pair<std::uint64_t, std::uint64_t>> dataStretches(int fd, std::uint64_t size) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches;
    for (off_t at = 0; static_cast<std::uint64_t>(at) < size;) {
        const off_t begin = ::lseek(fd, at, SEEK_DATA);
        if (begin < 0) {
            if (errno == ENXIO) break;  // holes to the end
            return {{0, size}};
        }
        off_t end = ::lseek(fd, begin, SEEK_HOLE);
        if (end < 0) return {{0, size}};
        end = std::min<off_t>(end, static_cast<off_t>(size));
        stretches.emplace_back(begin, end);
        at = end;
    }
    return stretches;
}

// The stretches where either of two files of `size` bytes holds data.
inline std::vector<std::pair<std::uint64_t, std::uint64_t>> eitherData(int a, int b, std::uint64_t size) {
    auto all = dataStretches(a, size);
    const auto more = dataStretches(b, size);
    all.insert(all.end(), more.begin(), more.end());
    std::sort(all.begin(), all.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& stretch : all) {
        if (!merged.empty() && stretch.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, stretch.second);
        else merged.push_back(stretch);
    }
    return merged;
}

inline bool readFully(int fd, char* into, std::size_t count, std::uint64_t at) {
    while (count > 0) {
        const ssize_t got = ::pread(fd, into, count, static_cast<off_t>(at));
        if (got <= 0) return false;
        into += got;
        at += static_cast<std::uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

inline bool writeFully(int fd, const char* from, std::size_t count, std::uint64_t at) {
    while (count > 0) {
        const ssize_t put = ::pwrite(fd, from, count, static_cast<off_t>(at));
        if (put <= 0) return false;
        from += put;
        at += static_cast<std::uint64_t>(put);
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

inline constexpr std::size_t kChunkBytes = 1 << 20;

#endif

// Copies `from` to `to` (replacing it) with the same bytes, its holes left
// holes; false when it cannot.
inline bool copyFile(const std::string& from, const std::string& to) {
#if defined(_WIN32)
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    return !error;
#else
    const Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat facts {};
    if (!source || ::fstat(source.get(), &facts) != 0) return false;
    const Fd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, facts.st_mode & 07777));
    if (!target || ::ftruncate(target.get(), facts.st_size) != 0) return false;
    const auto size = static_cast<std::uint64_t>(facts.st_size);
    std::vector<char> chunk(kChunkBytes);
    for (auto [at, end] : dataStretches(source.get(), size))
        while (at < end) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, chunk.size()));
            if (!readFully(source.get(), chunk.data(), count, at) || !writeFully(target.get(), chunk.data(), count, at))
                return false;
            at += count;
        }
    return true;
#endif
}

// Whether two files hold the same bytes.
inline bool sameBytes(const std::string& a, const std::string& b) {
#if defined(_WIN32)
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    while (x && y) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
    }
    return !x && !y;
#else
    const Fd x(::open(a.c_str(), O_RDONLY | O_CLOEXEC)), y(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat xs {
    }, ys{};
    if (!x || !y || ::fstat(x.get(), &xs) != 0 || ::fstat(y.get(), &ys) != 0) return false;
    if (xs.st_size != ys.st_size) return false;
    std::vector<char> p(kChunkBytes), q(kChunkBytes);
    // Where neither holds data, both read as zeros.
    for (auto [at, end] : eitherData(x.get(), y.get(), static_cast<std::uint64_t>(xs.st_size)))
        while (at < end) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kChunkBytes));
            if (!readFully(x.get(), p.data(), count, at) || !readFully(y.get(), q.data(), count, at) ||
                !std::equal(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(count), q.begin()))
                return false;
            at += count;
        }
    return true;
#endif
}

}  // namespace sparsefiles
