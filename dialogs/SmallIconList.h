// The 16 x 16 icon lists of the program's folder trees and file lists.
#pragma once

#include <initializer_list>

#include "afx/Afx.h"

// Makes `list` (8-bit colour with mask, room for 4, no growth) holding the
// icon resources `ids` in their order.
void MakeSmallIconList(CImageList& list, std::initializer_list<int> ids);
