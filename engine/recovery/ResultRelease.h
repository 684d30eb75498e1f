// Freeing result trees and entry tables, and the background release of the
// results that a new scan retires.
#pragma once

#include "engine/recovery/NtfsScanTypes.h"
#include "engine/recovery/ResultNodes.h"

// Free the whole tree below `*root`, the root included, and clear the pointer;
// a null root is passed over. Return 0.
int FreeFatTree(FatTreeNode** root);
int FreeNtfsTree(NtfsTreeNode** root);
int FreeCarvedTree(CarvedFileNode** root);

// Frees the nodes below `root` and leaves the root without children.
void FreeNtfsChildren(NtfsTreeNode* root);

// Frees every entry chain and the table, and clears the pointer. Returns 0.
int FreeNtfsEntryTable(NtfsEntryTable** table);
