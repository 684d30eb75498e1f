/*
 * Holds the file types on offer for a deep scan in named groups, and turns ticked texts into one
 * flag per type. A display text is also the key of its type: DeepFileTypeGroups gives the texts
 * out, and SelectDeepScanTypes expects the same characters back.
 */
#include "dialogs/DeepFileTypeTable.h"

namespace {

using namespace engine;

constexpr DeepFileTypeEntry kOffice[] = {
    {"*.doc  (MS Word XP/2003 Documents)", kTypeDoc},     {"*.docx  (MS Word 2007 Documents)", kTypeDocx},
    {"*.xls  (MS Word XP/2003 Spreadsheets)", kTypeXls},  {"*.xlsx  (MS Word 2007 Spreadsheets)", kTypeXlsx},
    {"*.ppt  (MS Word XP/2003 Presentations)", kTypePpt}, {"*.pptx  (MS Word 2007 Presentations)", kTypePptx},
    {"*.pst  (MS outlook Data Files)", kTypePst},
};
constexpr DeepFileTypeEntry kPictures[] = {
    {"*.jpg  (JPEG Images)", kTypeJpg},
    {"*.gif  (GIF Animated Images)", kTypeGif},
    {"*.png  (Portable Network Graphics)", kTypePng},
    {"*.bmp  (Bitmap Images)", kTypeBmp},
    {"*.cur  (Cursor Files)", kTypeCur},
    {"*.ico  (Icon Files)", kTypeIco},
    {"*.emf  (EMF Files)", kTypeEmf},
    {"*.wmf  (Windows Meta Files)", kTypeWmf},
    {"*.tif  (TIFF Images)", kTypeTif},
};
constexpr DeepFileTypeEntry kMusics[] = {
    {"*.mp3  (Digital Audio)", kTypeMp3},
    {"*.wma  (Windows Media Audio Files)", kTypeWma},
    {"*.mid  (MIDI Sequence)", kTypeMid},
    {"*.wav  (Wave Sound)", kTypeWav},
};
constexpr DeepFileTypeEntry kVideos[] = {
    {"*.mov  (Quick Time File Format)", kTypeMov},
    {"*.mp4  (MPEG-4 Files)", kTypeMp4},
    {"*.avi  (Video Clip)", kTypeAvi},
    {"*.wmv  (Windows Media Audio/Video Files)", kTypeWmv},
    {"*.3gp4  (3gp4 Files)", kType3gp4},
};
// Spacing is part of the key: the .rar text has one space after the extension where its neighbours
// have two, and a ticked text with two would not match.
constexpr DeepFileTypeEntry kCompressed[] = {
    {"*.zip  (Compressed(zipped) Folder)", kTypeZip},
    {"*.rar (WinRAR Compressed Files)", kTypeRar},
    {"*.cab  (Cabinet Files)", kTypeCab},
    {"*.jar  (JAR Files)", kTypeJar},
};
constexpr DeepFileTypeEntry kOther[] = {
    {"*.vsd  (VSD Files)", kTypeVsd},
    {"*.flv (FLV Files)", kTypeFlv},
    {"*.ani  (Animated Cursor)", kTypeAni},
    {"*.max  (MAX Files)", kTypeMax},
    {"*.3ds (3DS Files)", kType3ds},
    {"*.cdr  (CorelDraw Files)", kTypeCdr},
    {"*.msi  (Windows Installer Package)", kTypeMsi},
    {"*.hlp  (Help Files)", kTypeHlp},
    {"*.chm  (Compiled HTML Help Files)", kTypeChm},
    {"*.swf  (Shockwave Flash Object)", kTypeSwf},
    {"*.ma  (MAYA Files)", kTypeMaya},
};

// Group titles are not compared with ticked texts, so a ticked title selects nothing by itself;
// the entries under it have to be passed too.
constexpr DeepFileTypeGroup kGroups[] = {
    {"Office Files   *.*", kOffice}, {"Pictures   *.*", kPictures},           {"Musics   *.*", kMusics},
    {"Video/Films   *.*", kVideos},  {"Compressed Files   *.*", kCompressed}, {"Other Files   *.*", kOther},
};

}  // namespace

// The span points at a table that lives as long as the program, so callers may keep it.
std::span<const DeepFileTypeGroup> DeepFileTypeGroups() { return kGroups; }

DeepScanTypeSelection SelectDeepScanTypes(std::span<const std::string_view> tickedTexts) {
    // The empty braces set each slot to 0, so types that were not ticked stay off.
    DeepScanTypeSelection selection{};
    for (std::string_view text : tickedTexts) {
        for (const DeepFileTypeGroup& group : kGroups) {
            for (const DeepFileTypeEntry& entry : group.types) {
                const auto slot = static_cast<std::size_t>(entry.type);
                // Ticking "*.gif  (GIF Animated Images)" sets the slot numbered kTypeGif to 1. A
                // text that matches no entry is passed over, a repeated one sets the same 1 again,
                // and a type number beyond the array is skipped.
                if (entry.text == text && slot < selection.size()) selection[slot] = 1;
            }
        }
    }
    return selection;
}
