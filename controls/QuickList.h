// The partition list of the Copy Partition dialog: an owner-data report list
// whose cells come from the parent, with bold marker rows and a gradient
// separator under the name of each present disk.
#pragma once

#include "controls/CellList.h"
#include "controls/SkinHeaderCtrl.h"
#include "controls/SkinScrollbars.h"

inline constexpr int kCopyRowDisks = 64;
// Per disk number: the row of its blank first row, of its name row and of its
// blank separator row (-1: none). The Copy Partition dialog fills them.
extern int g_nCopyRowIndex[kCopyRowDisks];
extern int g_nCopyRowPart[kCopyRowDisks];
extern int g_nCopyRowDisk[kCopyRowDisks];

class CQuickList : public CCellList {
protected:
    void PreSubclassWindow() override;
    bool IsBoldRow(int row) const override;
    int TextInset() const override { return 20; }
    bool TakesFocusOnPress() const override { return true; }
    void PaintOverList(CDC& dc) override;

private:
    CSkinHeaderCtrl m_header;
    // Built with the list; no window is made for them, so the list keeps its
    // standard scroll bars.
    CSkinVerticleScrollbar m_scrollVertical;
    CSkinHorizontalScrollbar m_scrollHorizontal;
};
