// The file preview without a window: what a clicked row is shown as, and the
// extraction that copies its file out of the scanned device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Files this large or larger are not extracted for a preview.
inline constexpr std::uint64_t kPicturePreviewLimit = 3145728;
inline constexpr std::uint64_t kTextPreviewLimit = 15360;

enum class PreviewKind { Picture, Text, TooBig };

// By the type column (compared after lower-casing, so "JPG" is a picture and
// "jpeg" is not) and the whole 64-bit size.
PreviewKind PreviewKindOf(std::string_view type, std::uint64_t size);

// Whether the mode and file-system name have an extraction routine.
bool CanPreview(std::string_view mode, std::string_view fileSystem);

// Copies the file at `location` (first cluster, MFT record or byte offset,
// as the list shows it) into `path` with the engine's routine for the mode
// and file-system name. False, with nothing written, when the pair has no
// routine.
bool ExtractForPreview(std::string_view mode, std::string_view fileSystem, const std::string& path,
                       std::uint64_t location, std::uint64_t size);
