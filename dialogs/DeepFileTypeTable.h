// The file types offered by the "Deep Scan Setting" dialog: six groups under
// one root, each type with its exact text and its carver type number, and the
// turning of ticked texts into the engine's type selection.
#pragma once

#include "engine/carve/DeepScanTypes.h"

#include <array>
#include <span>
#include <string_view>
#include <vector>

struct DeepFileTypeEntry {
    std::string_view text;
    engine::DeepScanFileType type;
};

struct DeepFileTypeGroup {
    std::string_view text;
    std::span<const DeepFileTypeEntry> types;
};

inline constexpr std::string_view kDeepFileTypeRootText = "All Supported Types";

// The groups in the order the tree shows them.
std::span<const DeepFileTypeGroup> DeepFileTypeGroups();

using DeepScanTypeSelection = std::array<int, engine::kDeepScanTypeSlots>;

// Entry t is 1 when the text of type t is among `tickedTexts` (exact,
// case-sensitive); texts of no type are ignored and no slot outside the
// selection is ever written.
DeepScanTypeSelection SelectDeepScanTypes(std::span<const std::string_view> tickedTexts);
