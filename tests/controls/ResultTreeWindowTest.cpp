// The result tree control on a real window under Wine, after a Fast Scan of
// the FAT32 volume of disk32.img: mouse clicks on labels and boxes, Space,
// and an expand from the keyboard, as a user makes them.
#include <gtest/gtest.h>

#include <string>

#include "afx/Afx.h"
#include "controls/MutiTreeCtrl.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"
#include "platform/System.h"
#include "tests/engine/recovery/FatScanTestSupport.h"
#include "tests/support/BoundedWait.h"

namespace {

const std::string kPlaceholder(kPlaceholderText);

// Handles messages until the queue is empty, so those that a handler posts meanwhile are dealt
// with before it returns. A message that WalkPreTranslateTree takes goes no further: it is neither
// translated nor dispatched.
void Pump() {
    MSG msg{};
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (CWnd::WalkPreTranslateTree(&msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}

class ResultTreeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The recovery session, the selection totals and the refresh flags are globals that
        // outlive a test, so each test starts by clearing what the one before it may have left.
        g_FileRecovery.InitSession();
        g_nSelectedFiles = 0;
        g_nSelectedBytes = 0;
        g_hTreeHitItem = nullptr;
        g_bFileListRefresh = 0;
        g_nFileListRefreshKind = 0;
        ASSERT_TRUE(platform::UseDiskImages(fatscantest::fixture("fatscan", "disk32.img")));
        const char letter = fatscantest::volumeLetter("FAT32");
        ASSERT_NE(letter, 0);
        // The scan has to come before FillFatTreeFastScan below, which builds the tree from what
        // g_FileRecovery holds.
        ASSERT_NE(fatscantest::fastScan(platform::volumeDeviceName(letter), true), nullptr);
        g_strRecoveryMode = kModeFastScan;

        ASSERT_TRUE(host_.CreateEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 400), nullptr, 0));
        ASSERT_TRUE(tree_.Create(WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_CHECKBOXES,
                                 CRect(0, 0, 380, 380), &host_, 1004));
        g_FileRecovery.FillFatTreeFastScan(tree_);
        tree_.SetFocus();
        Pump();
    }
    // The windows go first, then the images. The wait for g_bReleasing to fall comes before
    // InitSession, so that no new session starts while old results are still being released.
    void TearDown() override {
        tree_.DestroyWindow();
        host_.DestroyWindow();
        platform::UseDiskImages("");
        testsupport::waitOrDie("the release of old results", [] { return !g_bReleasing.load(); });
        g_FileRecovery.InitSession();
        g_strRecoveryMode.clear();
    }

    // Walks down from the root, one part of the path at a time, comparing whole labels. For
    // "Old/Inner" it looks for "Old", moves on from index 4 and looks for "Inner". An empty path
    // gives the root and a part without a match gives null. An unopened folder holds just its
    // placeholder, so "Old/Inner" is found only once Old has been read.
    HTREEITEM item(const std::string& path) const {
        HTREEITEM current = tree_.GetRootItem();
        std::size_t from = 0;
        while (current && from < path.size()) {
            const std::size_t slash = path.find('/', from);
            const std::string text = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
            HTREEITEM child = tree_.GetChildItem(current);
            while (child && std::string(tree_.GetItemText(child)) != text) child = tree_.GetNextSiblingItem(child);
            current = child;
            from = slash == std::string::npos ? path.size() : slash + 1;
        }
        return current;
    }
    // Ends each label with a newline, so that one string comparison checks the names, their number
    // and their order.
    std::string children(HTREEITEM parent) const {
        std::string out;
        for (HTREEITEM c = tree_.GetChildItem(parent); c; c = tree_.GetNextSiblingItem(c))
            out += std::string(tree_.GetItemText(c)) + "\n";
        return out;
    }
    // The tree view keeps the check box as a state image index in the high bits of the item state;
    // the shift turns it into the plain number that the kState constants are compared with.
    int box(HTREEITEM h) const { return static_cast<int>(tree_.GetItemState(h, kStateImageMask) >> kStateImageShift); }

    // A point on the item's label, or on its check box.
    CPoint labelPoint(HTREEITEM h) const {
        // TRUE asks for the rectangle of the text alone, so a point just inside its left edge is
        // on the label and not on the box or the button.
        CRect r;
        EXPECT_TRUE(tree_.GetItemRect(h, &r, TRUE));
        return CPoint(r.left + 3, r.CenterPoint().y);
    }
    CPoint boxPoint(HTREEITEM h) const {
        // Starts on the label and steps left a pixel at a time until the hit test names this
        // item's state icon, so no box size or indent is assumed. If it runs past the left edge,
        // the test is marked as failed and the point returned has x = -1.
        CPoint p = labelPoint(h);
        for (; p.x >= 0; --p.x) {
            UINT flags = 0;
            if (tree_.HitTest(p, &flags) == h && (flags & TVHT_ONITEMSTATEICON)) return p;
        }
        ADD_FAILURE() << "no box";
        return p;
    }
    void click(CPoint p) {
        const LPARAM at = MAKELPARAM(p.x, p.y);
        // Posted, as the mouse does: the control waits for the button-up
        // inside its button-down.
        tree_.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        tree_.PostMessage(WM_LBUTTONUP, 0, at);
        Pump();
    }
    void key(UINT vk) {
        tree_.PostMessage(WM_KEYDOWN, vk, 1);
        // Bits 30 and 31 are set as Windows sets them for a key going up, with a repeat count of
        // 1.
        tree_.PostMessage(WM_KEYUP, vk, 0xC0000001);
        Pump();
    }

    CWnd host_;
    CMutiTreeCtrl tree_;
};

TEST_F(ResultTreeWindowTest, ALabelClickOpensTheFolderAndAsksForItsFiles) {
    const HTREEITEM old = item("Old");
    ASSERT_NE(old, nullptr);
    // A folder not yet opened has one placeholder child, which the click replaces with the real
    // subfolders.
    EXPECT_EQ(children(old), kPlaceholder + "\n");
    click(labelPoint(old));
    EXPECT_EQ(g_hTreeHitItem, old);
    EXPECT_EQ(g_bFileListRefresh, 1);
    EXPECT_EQ(g_nFileListRefreshKind, 3);
    EXPECT_EQ(children(old), "Inner\n");
    EXPECT_EQ(tree_.GetSelectedItem(), old);
    EXPECT_EQ(g_FileRecovery.GetFoundFatNode()->name, "Old");
}

TEST_F(ResultTreeWindowTest, ABoxClickTicksOnceAndSpaceUnticksLikeAClick) {
    const HTREEITEM old = item("Old");
    click(boxPoint(old));
    EXPECT_EQ(g_nFileListRefreshKind, 1);
    // The control's own toggle on the same click is held back.
    EXPECT_EQ(box(old), kStateChecked);
    // Inner can be found here only because the tick read Old's subfolders, though Old was never
    // opened by a label click.
    EXPECT_EQ(box(item("Old/Inner")), kStateChecked);
    EXPECT_EQ(box(tree_.GetRootItem()), kStatePartlyChecked);
    // Old's own deleted file and the one in Inner, which the tick read.
    EXPECT_EQ(g_nSelectedFiles, 2);
    // Kept so that the second Space can be shown to bring back exactly the same total.
    const std::int64_t ticked = g_nSelectedBytes;
    EXPECT_GT(ticked, 0);

    // Cleared so that the 1 expected below can come only from the Space key and not from the
    // earlier click.
    g_bFileListRefresh = 0;
    tree_.SelectItem(old);
    key(VK_SPACE);
    EXPECT_EQ(box(old), kStateUnchecked);
    EXPECT_EQ(box(item("Old/Inner")), kStateUnchecked);
    EXPECT_EQ(box(tree_.GetRootItem()), kStateUnchecked);
    EXPECT_EQ(g_nSelectedFiles, 0);
    EXPECT_EQ(g_nSelectedBytes, 0);
    EXPECT_EQ(g_bFileListRefresh, 1);
    EXPECT_EQ(g_nFileListRefreshKind, 2);
    EXPECT_EQ(g_hTreeHitItem, old);

    key(VK_SPACE);
    EXPECT_EQ(box(old), kStateChecked);
    EXPECT_EQ(g_nSelectedBytes, ticked);
}

TEST_F(ResultTreeWindowTest, AKeyboardExpandOpensTheExpandedItemNotTheOneUnderTheMouse) {
    const HTREEITEM docs = item("Docs");
    const HTREEITEM old = item("Old");
    click(labelPoint(docs));
    // The mouse rests on Docs; the keyboard opens Old.
    tree_.SelectItem(old);
    // The right arrow expands the selected item, which is now Old, while g_hTreeHitItem still
    // holds Docs from the click.
    key(VK_RIGHT);
    EXPECT_EQ(children(old), "Inner\n");
    EXPECT_EQ(tree_.GetItemState(old, TVIS_EXPANDED) & TVIS_EXPANDED, static_cast<UINT>(TVIS_EXPANDED));
    // The file list still shows Docs, and its ticks still reach Docs.
    EXPECT_EQ(g_FileRecovery.GetFoundFatNode()->name, "Docs");
    EXPECT_EQ(g_hTreeHitItem, docs);
}

TEST_F(ResultTreeWindowTest, AClickOnEmptySpaceIsSwallowed) {
    const HTREEITEM docs = item("Docs");
    tree_.SelectItem(docs);
    // The point is inside the 380 by 380 tree but below its last item. The selection must stay on
    // Docs, and the refresh flag must keep the 0 that SetUp gave it.
    click(CPoint(300, 370));
    EXPECT_EQ(g_hTreeHitItem, nullptr);
    EXPECT_EQ(g_bFileListRefresh, 0);
    EXPECT_EQ(tree_.GetSelectedItem(), docs);
}

}  // namespace
