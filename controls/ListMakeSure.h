// The operation log list: a report list of blank rows whose cells come from
// the parent's log records; the row g_nLogBoldRow is drawn bold.
#pragma once

#include <atomic>

#include "controls/CellList.h"

// The log row drawn bold; the Operation Progress dialog sets it.
extern std::atomic<int> g_nLogBoldRow;

class CListMakeSure : public CCellList {
protected:
    void PreSubclassWindow() override;
    bool IsBoldRow(int row) const override { return row == g_nLogBoldRow.load(); }
    int TextInset() const override { return 5; }
};
