/*
 * Drives the in-place edit and combo box with real windows and messages, and checks the sort
 * header's drawing on the screen. CEditorHost plays the list: an editor opened on it reports its
 * end by LVN_ENDLABELEDIT, and OnEnd stores row, column and text in ended, where the tests look.
 * Each editor class has one instance, fetched with GetInstance and reusable after its window
 * closes, until DeleteInstance removes it.
 */
#include "ControlsTestSupport.h"

#include "controls/ListCtrlCellEx.h"
#include "controls/ListCtrlEx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The message map and the calls that show an editor must use the same id, or the notification
// would not reach OnEnd.
constexpr UINT kEditorId = 77;

struct Ended {
    int row, column;
    std::string text;
    bool fromHost;
    bool operator==(const Ended&) const = default;
};

// Stands in for the list an editor works on: hears LVN_ENDLABELEDIT.
class CEditorHost : public CWnd {
public:
    std::vector<Ended> ended;

protected:
    // The text is copied into a std::string, because the notification's pointer need not outlive
    // the call. hwndFrom is expected to be the host itself, not the editor, and cchTextMax the
    // length without the terminating null.
    void OnEnd(NMHDR* hdr, LRESULT* result) {
        const auto* info = reinterpret_cast<const NMLVDISPINFOA*>(hdr);
        ended.push_back({info->item.iItem, info->item.iSubItem, info->item.pszText, hdr->hwndFrom == m_hWnd});
        EXPECT_EQ(info->item.cchTextMax, static_cast<int>(std::strlen(info->item.pszText)));
        *result = 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CEditorHost, CWnd)
    ON_NOTIFY(LVN_ENDLABELEDITA, kEditorId, OnEnd)
END_MESSAGE_MAP()

void PutOnClipboard(HWND owner, const char* text) {
    ASSERT_TRUE(::OpenClipboard(owner));
    ::EmptyClipboard();
    // CF_TEXT data ends with a null, so the terminator is counted in.
    const std::size_t n = std::strlen(text) + 1;
    // The clipboard wants movable memory and owns the block once SetClipboardData succeeds, so it
    // is not freed here.
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, n);
    std::memcpy(::GlobalLock(block), text, n);
    ::GlobalUnlock(block);
    ::SetClipboardData(CF_TEXT, block);
    ::CloseClipboard();
}

std::string TextOf(CWnd& wnd) {
    CString text;
    wnd.GetWindowText(text);
    return text.str();
}

class InPlaceEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.CreateEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, CRect(60, 300, 460, 400), nullptr, 0));
        ::SetForegroundWindow(host.m_hWnd);
        host.SetFocus();
    }
    void TearDown() override {
        // Waiting messages are delivered while their windows still exist; the editors go before
        // the host that is their parent.
        PumpMessages();
        CInPlaceEdit::DeleteInstance();
        CInPlaceCombo::DeleteInstance();
        host.DestroyWindow();
    }
    // The key is posted, not sent, so that it passes through PumpMessages and its pre-translate
    // step before it is dispatched.
    void Key(CWnd& wnd, UINT key) {
        wnd.PostMessage(WM_KEYDOWN, key, 0);
        PumpMessages();
    }
    CEditorHost host;
};

// Escape reports the text given to ShowEditCtrl, even after the window text was changed; Enter
// reports the current text.
TEST_F(InPlaceEditorTest, EditEndsWithTheFirstTextOnEscapeAndTheTypedTextOnEnter) {
    CInPlaceEdit* edit = CInPlaceEdit::GetInstance();
    EXPECT_EQ(CInPlaceEdit::GetInstance(), edit);  // one instance
    ASSERT_TRUE(edit->ShowEditCtrl(WS_CHILD | WS_BORDER, CRect(0, 0, 100, 20), &host, kEditorId, 4, 2, "", "first"));
    EXPECT_EQ(TextOf(*edit), "first");
    edit->SetWindowText("changed");
    Key(*edit, VK_ESCAPE);
    EXPECT_EQ(host.ended, (std::vector<Ended>{{4, 2, "first", true}}));
    EXPECT_EQ(edit->GetSafeHwnd(), nullptr);  // closed itself

    ASSERT_TRUE(edit->ShowEditCtrl(WS_CHILD | WS_BORDER, CRect(0, 0, 100, 20), &host, kEditorId, 5, 1, "", "first"));
    edit->SetWindowText("typed");
    Key(*edit, VK_RETURN);
    ASSERT_EQ(host.ended.size(), 2u);
    EXPECT_EQ(host.ended[1], (Ended{5, 1, "typed", true}));
}

TEST_F(InPlaceEditorTest, AllowedCharactersLimitTypingAndPastingButNotEditingKeys) {
    CInPlaceEdit* edit = CInPlaceEdit::GetInstance();
    ASSERT_TRUE(edit->ShowEditCtrl(WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, CRect(0, 0, 200, 20), &host, kEditorId, 0, 0,
                                   "0123456789", "12"));
    edit->SetSel(2, 2);
    for (char ch : {'a', '3', 'Z', '4'}) edit->SendMessage(WM_CHAR, static_cast<WPARAM>(ch));
    EXPECT_EQ(TextOf(*edit), "1234");
    edit->SendMessage(WM_CHAR, 8);  // backspace passes
    EXPECT_EQ(TextOf(*edit), "123");
    // A paste with one forbidden character is refused as a whole: the 9 is not inserted either.
    PutOnClipboard(host.m_hWnd, "9x");
    edit->SendMessage(WM_PASTE);
    EXPECT_EQ(TextOf(*edit), "123");
    PutOnClipboard(host.m_hWnd, "56");
    edit->SendMessage(WM_PASTE);
    EXPECT_EQ(TextOf(*edit), "12356");
    edit->SendMessage(WM_CHAR, 22);  // Ctrl+V passes the filter (the edit pastes it as usual)

    CInPlaceEdit::DeleteInstance();
    CInPlaceEdit* any = CInPlaceEdit::GetInstance();
    ASSERT_TRUE(
        any->ShowEditCtrl(WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, CRect(0, 0, 200, 20), &host, kEditorId, 0, 0, "", ""));
    // This second editor takes letters and punctuation as well, typed or pasted.
    for (char ch : {'a', '3'}) any->SendMessage(WM_CHAR, static_cast<WPARAM>(ch));
    PutOnClipboard(host.m_hWnd, "x!");
    any->SendMessage(WM_PASTE);
    EXPECT_EQ(TextOf(*any), "a3x!");
}

// The last argument of ShowComboCtrl chooses the entry by index; with -1 the text argument is
// looked up in the strings instead, so exFAT selects entry 2. Escape reports the entry chosen at
// opening, FAT32, although entry 2 was selected since.
TEST_F(InPlaceEditorTest, DropDownOffersItsStringsAndEndsLikeTheEdit) {
    CInPlaceCombo* combo = CInPlaceCombo::GetInstance();
    const std::vector<CString> strings = {"NTFS", "FAT32", "exFAT"};
    ASSERT_TRUE(combo->ShowComboCtrl(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL, CRect(0, 0, 120, 120),
                                     &host, kEditorId, 2, 3, strings, "", 1));
    ASSERT_EQ(combo->GetCount(), 3);
    EXPECT_EQ(combo->GetCurSel(), 1);
    combo->SetCurSel(2);
    Key(*combo, VK_ESCAPE);
    EXPECT_EQ(host.ended, (std::vector<Ended>{{2, 3, "FAT32", true}}));

    ASSERT_TRUE(combo->ShowComboCtrl(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL, CRect(0, 0, 120, 120),
                                     &host, kEditorId, 0, 0, strings, "exFAT", -1));
    EXPECT_EQ(combo->GetCurSel(), 2);  // found by its text
    combo->SetCurSel(0);
    Key(*combo, VK_RETURN);
    ASSERT_EQ(host.ended.size(), 2u);
    EXPECT_EQ(host.ended[1].text, "NTFS");
}

TEST(SortHeader, OnlyTheSortColumnIsOwnerDrawnAndShowsItsTriangle) {
    CEditorHost host;
    ASSERT_TRUE(host.CreateEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, CRect(60, 450, 560, 550), nullptr, 0));
    CListCtrlEx list;
    const HWND hwnd = ::CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 500, 100,
                                        host.m_hWnd, reinterpret_cast<HMENU>(1087), nullptr, nullptr);
    ASSERT_TRUE(list.SubclassWindow(hwnd));
    for (int c = 0; c < 3; ++c) {
        CListCtrlExColumn column;
        column.nColumn = c;
        column.strHeading = "Heading";
        column.nWidth = 160;
        list.InsertColumn(column);
    }
    CListCtrlExSortHead header;
    ASSERT_TRUE(header.SubclassWindow(list.GetHeaderCtrl()));
    header.SetSortColumn(1, 1);
    auto ownerDrawn = [&](int i) {
        HDITEMA item{};
        item.mask = HDI_FORMAT;
        header.GetItem(i, &item);
        return (item.fmt & HDF_OWNERDRAW) != 0;
    };
    EXPECT_FALSE(ownerDrawn(0));
    EXPECT_TRUE(ownerDrawn(1));
    EXPECT_FALSE(ownerDrawn(2));

    const Pixels px = CaptureWindow(header.m_hWnd);
    CRect item1, item2;
    header.GetItemRect(1, &item1);
    header.GetItemRect(2, &item2);
    const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
    // Counts shadow-coloured pixels from 40 to 4 pixels short of the item's right edge, which
    // leaves out the edge itself.
    auto shadows = [&](const CRect& r) {
        int n = 0;
        for (int y = r.top; y < r.bottom && y < px.height; ++y) {
            for (int x = r.right - 40; x < r.right - 4; ++x) n += px.At(x, y) == shadow;
        }
        return n;
    };
    // Item 2 is not the sort column, so its count stands for the shadow pixels an item has without
    // a triangle.
    EXPECT_GT(shadows(item1), shadows(item2) + 3);  // the triangle's shadow strokes
    header.UnsubclassWindow();
    host.DestroyWindow();
}

}  // namespace
