/*
 * Turns type numbers into extensions by a table lookup, with one type's file extension overriding
 * its folder name.
 */
#include "engine/carve/DeepScanTypes.h"

#include <array>

namespace engine {

namespace {

// Order must follow DeepScanFileType; a missing entry still compiles, shifting later ones and
// leaving slot 41 empty.
constexpr std::array<std::string_view, kDeepScanTypeCount + 1> kExtensions{
    "",    "doc", "xls", "ppt", "vsd", "flv",  "ani", "mp4", "zip", "rar", "cab",  "max",  "3ds",  "cdr",
    "jpg", "gif", "wmf", "emf", "png", "bmp",  "cur", "ico", "jar", "wma", "wmv",  "mp3",  "mov",  "mid",
    "wav", "avi", "pst", "msi", "htm", "3gp4", "hlp", "chm", "swf", "tif", "docx", "xlsx", "pptx", "maya",
};

}  // namespace

// Checked before the cast, which would turn -1 into a huge index.
std::string_view DeepScanTypeExtension(int type) {
    if (type < 1 || type > kDeepScanTypeCount) return {};
    return kExtensions[static_cast<std::size_t>(type)];
}

std::string_view DeepScanFileExtension(int type) {
    return type == kTypeMaya ? std::string_view("mb") : DeepScanTypeExtension(type);
}

}  // namespace engine
