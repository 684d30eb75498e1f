// The cell-drawn list on a real desktop: the parent is asked for every cell
// the list shows, finds or reports, and never for a row the list lacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controls/ListMakeSure.h"
#include "controls/QuickList.h"

namespace {

// Checks in real windows how the cell-drawn lists fetch, draw and find text and how they take
// clicks. Each test builds a ListHost, which makes a parent window and a plain list view, then
// attaches a list class to that view with SubclassWindow and detaches it at the end. Cell requests
// travel from the list to HostWnd, which records row and column in this log and answers with a
// text made from them. The tests therefore compare both the answer and the number of requests.
struct ParentLog {
    std::vector<std::pair<int, int>> asked;
};

// A parent window that answers the cell protocol (and, being ours, reflects
// the list's notifications back to it).
class HostWnd : public CWnd {
public:
    ParentLog log;

protected:
    // The answer is written into the caller's ListCell through the pointer in lParam. Row 2,
    // column 0 gives "R2C0"; two ints of at most 11 characters each plus the two letters fit the
    // 32-byte buffer.
    LRESULT OnGetCell(WPARAM, LPARAM lp) {
        auto* cell = reinterpret_cast<ListCell*>(lp);
        log.asked.emplace_back(cell->m_nItem, cell->m_nSubItem);
        char text[32] = {};
        std::snprintf(text, sizeof text, "R%dC%d", cell->m_nItem, cell->m_nSubItem);
        cell->m_strText = text;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(HostWnd, CWnd)
    ON_MESSAGE(WM_LIST_GETCELL, OnGetCell)
END_MESSAGE_MAP()

class ListHost {
public:
    explicit ListHost(DWORD listStyle) {
        // Every test constructs a host, so in a shared process later registrations fail because
        // the class exists. The result is ignored and the first registration serves them.
        WNDCLASSA wc{};
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        wc.lpszClassName = "CellListTestParent";
        ::RegisterClassA(&wc);
        host_.CreateEx(0, "CellListTestParent", "cell list test", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                       CRect(50, 50, 550, 350), nullptr, 0);
        list_ = ::CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | listStyle, 10, 10, 460, 240,
                                  host_.m_hWnd, reinterpret_cast<HMENU>(100), wc.hInstance, nullptr);
    }
    HWND list() const { return list_; }
    ParentLog& log() { return host_.log; }

private:
    HostWnd host_;
    HWND list_ = nullptr;
};

class TestableLog : public CListMakeSure {
public:
    using CListMakeSure::DrawCell;
    using CListMakeSure::IsBoldRow;
};

// The ink of one cell (how much darker than white it is, summed over its
// pixels) drawn into a memory canvas in the list's font.
int InkOfCell(TestableLog& list, ListCell cell) {
    CClientDC screen(&list);
    CDC dc;
    dc.CreateCompatibleDC(&screen);
    CBitmap bitmap;
    // Made compatible with the screen, since a new memory DC holds a monochrome bitmap and would
    // yield another one. The measured cell must lie within 400 x 100: GetPixel outside gives
    // CLR_INVALID, which counts as white.
    bitmap.CreateCompatibleBitmap(&screen, 400, 100);
    HGDIOBJ oldBitmap = dc.SelectObject(&bitmap);
    HGDIOBJ oldFont = dc.SelectObject(list.GetFont());
    list.DrawCell(cell, dc);
    CRect r;
    list.GetCellRect(cell.m_nItem, cell.m_nSubItem, LVIR_BOUNDS, r);
    int ink = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const COLORREF c = dc.GetPixel(x, y);
            // 765 is 3 * 255, so a white pixel adds 0 and a black one 765.
            ink += 765 - (GetRValue(c) + GetGValue(c) + GetBValue(c));
        }
    // The old objects go back first because a bitmap still selected into a DC cannot be deleted,
    // and `bitmap` is destroyed before `dc`.
    dc.SelectObject(oldFont);
    dc.SelectObject(oldBitmap);
    return ink;
}

}  // namespace

TEST(CellList, ParentIsAskedOnlyForRowsTheListHas) {
    ListHost host(0);
    TestableLog list;
    ASSERT_TRUE(list.SubclassWindow(host.list()));
    list.InsertColumn(0, "A", LVCFMT_LEFT, 150);
    list.InsertColumn(1, "B", LVCFMT_CENTER, 150);
    for (int row = 0; row < 3; ++row) list.InsertItem(row, "");
    // Forgets whatever the setup asked for, so the counts below start from zero.
    host.log().asked.clear();

    const ListCell* cell = list.GetCellData(1, 1);
    EXPECT_EQ(cell->m_strText.str(), "R1C1");
    EXPECT_EQ(cell->m_nFormat, 0x8025);  // the centred column
    EXPECT_EQ(host.log().asked.size(), 1u);

    // Valid rows are 0 to 2: the cases are the first row past the end, a negative row, a far row
    // with a valid column, and a valid row with a negative column.
    const struct { int row, column; } outside[] = {{3, 0}, {-1, 0}, {1000, 1}, {0, -1}};
    for (const auto& o : outside) {
        cell = list.GetCellData(o.row, o.column);
        EXPECT_EQ(cell->m_strText.str(), "") << o.row << "," << o.column;
    }
    // Still the single request for (1, 1): none of the outside cells reached the parent.
    EXPECT_EQ(host.log().asked.size(), 1u);

    g_nLogBoldRow = 2;
    EXPECT_TRUE(list.IsBoldRow(2));
    EXPECT_FALSE(list.IsBoldRow(1));

    CFont arial;
    // Without antialiasing the glyph pixels have no grey edges, which keeps the ink sums of the
    // two weights comparable.
    arial.CreateFont(15, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     NONANTIALIASED_QUALITY, DEFAULT_PITCH, "Arial");
    list.SetFont(arial);
    ListCell plain;
    plain.m_nItem = 2;
    plain.m_strText = "Scanning file system";
    ListCell bold = plain;
    bold.m_bBold = 1;
    const int plainInk = InkOfCell(list, plain);
    // At least 20 black pixels' worth of ink, so the comparison with bold cannot pass on a cell
    // that drew nothing.
    EXPECT_GT(plainInk, 20 * 765);
    // Bold must exceed plain by a fifth: 20000 plain needs more than 24000. Both cells name row 2,
    // so the difference has to come from m_bBold.
    EXPECT_GT(InkOfCell(list, bold), plainInk + plainInk / 5);
    plain.m_strText = "";
    EXPECT_EQ(InkOfCell(list, plain), 0);  // an empty cell is only filled
    list.UnsubclassWindow();
}

TEST(CellList, PressesOnRowsWithoutTextOfTheirOwnAreDropped) {
    ListHost host(LVS_SHOWSELALWAYS);
    CListMakeSure list;
    ASSERT_TRUE(list.SubclassWindow(host.list()));
    list.InsertColumn(0, "A", LVCFMT_LEFT, 150);
    list.InsertItem(0, "");
    list.InsertItem(1, "stored");
    auto press = [&](int row) {
        CRect r;
        list.GetItemRect(row, &r, LVIR_BOUNDS);
        // A point 20 pixels into the row and at half its height, in the list's client coordinates.
        const LPARAM at = MAKELPARAM(r.left + 20, (r.top + r.bottom) / 2);
        ::PostMessageA(list.m_hWnd, WM_LBUTTONUP, 0, at);  // ends the list view's drag detection
        ::SendMessageA(list.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        // If the list drops the press, the posted release is still queued; draining it here keeps
        // it from reaching the next press.
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
    };
    press(0);
    EXPECT_EQ(list.GetItemState(0, LVIS_SELECTED), 0u);
    press(1);
    EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED), static_cast<UINT>(LVIS_SELECTED));
    list.UnsubclassWindow();
}

TEST(CellList, OwnerDataTextsAndFindsComeFromTheParent) {
    ListHost host(LVS_OWNERDATA | LVS_SINGLESEL);
    CQuickList list;
    ASSERT_TRUE(list.SubclassWindow(host.list()));
    list.InsertColumn(0, "A", LVCFMT_LEFT, 150);
    ::SendMessageA(list.m_hWnd, LVM_SETITEMCOUNT, 5, 0);
    EXPECT_EQ(list.GetItemText(2, 0).str(), "R2C0");

    LVFINDINFOA find{};
    // The parent's texts run from "R0C0" to "R4C0", so "r3" finds row 3 by the start of its text
    // and regardless of case. A wParam of -1 starts the search at the first row.
    find.flags = LVFI_STRING;
    find.psz = "r3";
    EXPECT_EQ(::SendMessageA(list.m_hWnd, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 3);
    find.psz = "nothing";
    EXPECT_EQ(::SendMessageA(list.m_hWnd, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), -1);
    list.SetFindColumn(-2);  // left to the parent, which answers nothing (row 0)
    find.psz = "r3";
    // The unchanged count afterwards shows that the list fetched no cell of its own for this
    // search; the result 0 is the parent's default reply, unlike the -1 of a failed search above.
    const std::size_t asked = host.log().asked.size();
    EXPECT_EQ(::SendMessageA(list.m_hWnd, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 0);
    EXPECT_EQ(host.log().asked.size(), asked);
    list.UnsubclassWindow();
}
