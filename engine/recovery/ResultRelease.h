// Freeing result trees and entry tables, and the background release of the
// results that a new scan retires.
#pragma once

#include "engine/recovery/NtfsScanTypes.h"
#include "engine/recovery/ResultNodes.h"

// Frees the nodes below `root` and leaves the root without children.
void FreeChildren(FatTreeNode* root);
void FreeChildren(NtfsTreeNode* root);
void FreeChildren(CarvedFileNode* root);
