// The carved-file tree that the deep scan builds: "Recovered Files", one
// folder per carved type below it (a further one whenever a type's folders
// are full), and the carved files below their folder, newest first.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/recovery/ResultNodes.h"

// A folder holds at most this many files.
inline constexpr int kCarvedFilesPerFolder = 501;

// A new, empty folder of `type` named "recovered_<ext>_files"; a type outside
// 1..41 gives an empty name. Ends the process when memory runs out.
OwnedNode<CarvedFileNode> NewTypeFolderNode(int type);

// A new file node, unlinked. The name is cut to 255 characters and the
// extension to 5. Ends the process when memory runs out.
OwnedNode<CarvedFileNode> NewCarvedFileNode(int type, std::uint64_t location, std::uint32_t size, int fileNumber,
                                            std::string_view extension, std::string_view name);

// Files one carved file under `recovered` ("Recovered Files"): in front of the
// first folder of its type that is not full, or of a new folder of the type
// that goes in front of all folders. Returns 1.
int AddCarvedFile(CarvedFileNode* recovered, int type, std::uint64_t location, std::uint32_t size, int fileNumber,
                  std::string_view extension, std::string_view name);

// "recovered_<ext>_file(n).<file ext>".
std::string CarvedFileName(int type, int fileNumber);

// Appends "(lowest-highest)" of its file numbers to the name of `folder` when
// it holds files.
void AppendRangeSuffix(CarvedFileNode* folder);
