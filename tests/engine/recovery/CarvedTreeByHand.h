// Carved trees made by hand, in the shape the deep scan leaves them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/recovery/ResultNodes.h"

// Adds a node as the last child of `parent`; the tree frees it.
inline CarvedFileNode* AddCarved(CarvedFileNode* parent, const std::string& name, int attribute,
                                 std::uint32_t size = 0) {
    CarvedFileNode* node = AppendChild(parent, LastChild(parent), MakeNode<CarvedFileNode>());
    node->name = name;
    node->attribute = attribute;
    node->size = size;
    return node;
}
