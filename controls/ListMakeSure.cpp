#include "controls/ListMakeSure.h"

std::atomic<int> g_nLogBoldRow{0};

void CListMakeSure::PreSubclassWindow() {
    // Wrong styles in a template are told to the developer; the list still works.
    const DWORD style = GetStyle();
    if (style & LVS_OWNERDRAWFIXED)
        ::MessageBoxA(nullptr,
                      "ERROR : You should NOT set the LVS_OWNERDRAWFIXED style for your CListMakeSure in the resources",
                      "Error", MB_OK);
    if ((style & LVS_TYPEMASK) != LVS_REPORT)
        ::MessageBoxA(nullptr, "You should only use CListMakeSure in report view. Please change!",
                      "Why not report view?", MB_OK);
    CCellList::PreSubclassWindow();
}
