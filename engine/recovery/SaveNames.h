// Names of saved files and folders. Every name read from a disk is outside
// input: it is cleaned into one plain name that cannot climb out of, or
// reach past, the folder it is written in; names that meet in one folder
// (Windows does not tell letter case apart) get a numbered suffix.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

// Names are cut to this many UTF-16 units (and UTF-8 bytes), what file
// systems hold for one name.
inline constexpr std::size_t kMaxNameUnits = 255;

// One plain file or folder name, UTF-8: path separators, ':', '*', '?', '"',
// '<', '>', '|' and control characters become '_'; trailing dots and blanks
// go (so "." and ".." become "_"); a device name of Windows (CON, PRN, AUX,
// NUL, COM0-9, LPT0-9, with any extension) gets a leading '_'; an empty name
// becomes "_"; a name too long is cut, keeping its extension.
std::string CleanFileName(std::u16string_view name);

// A name in the ANSI code page (as the result trees hold names), cleaned.
std::string CleanAnsiFileName(std::string_view ansiName);

// "name (n).ext": the n-th name of a file whose cleaned name is taken,
// within the length limit.
std::string NumberedName(std::string_view name, unsigned number);

// Hands out the names of one save: each (folder, name) once, whatever the
// letter case.
class OutputNames {
public:
    // A name for `cleanName` in `folder` that nothing of this save uses yet
    // (`cleanName` itself when it is free).
    std::string claim(const std::string& folder, const std::string& cleanName);
    // Marks a name of `folder` as used by something already on the disk.
    void reserve(const std::string& folder, const std::string& name);

private:
    std::set<std::string> used_;
};

// The path (UTF-8) of the preview's copy of a file named `ansiName`: inside
// `folder` (ANSI, as the system gives its temporary folder), cleaned.
std::string PreviewFilePath(std::string_view folder, std::string_view ansiName);
