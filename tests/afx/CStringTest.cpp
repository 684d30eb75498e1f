/*
 * Checks the afx CString: searching, slicing, formatting, trimming and letter case, then direct
 * writes through its buffer. Positions out of range must give -1 or an empty string.
 */
#include "afx/AfxString.h"

#include <gtest/gtest.h>

namespace {

TEST(CString, SlicesSearchesAndFormats) {
    const CString s("Unable to open hyperlink");
    EXPECT_EQ(s.GetLength(), 24);
    // The first "o" is that of "to", at 8; "open" starts at 10.
    EXPECT_EQ(s.Find('o'), 8);
    EXPECT_EQ(s.Find("open"), 10);
    EXPECT_EQ(s.Find("x"), -1);
    EXPECT_EQ(s.Find('o', 99), -1);
    EXPECT_EQ(s.Left(6), CString("Unable"));
    EXPECT_EQ(s.Mid(10, 4), CString("open"));
    EXPECT_EQ(s.Mid(20), CString("link"));
    EXPECT_EQ(s.Right(4), CString("link"));
    EXPECT_EQ(s.Left(-3), CString(""));
    EXPECT_EQ(s.Mid(30, 2), CString(""));

    CString f;
    f.Format("Unknown Error (%d) occurred.", 4);
    EXPECT_EQ(f, CString("Unknown Error (4) occurred."));
    CString t("Tue Dec  1 10:00:00 2026\n  ");
    t.TrimRight();
    EXPECT_EQ(t, CString("Tue Dec  1 10:00:00 2026"));
    CString u("a&b");
    u.MakeUpper();
    EXPECT_EQ(u, CString("A&B"));
    EXPECT_EQ(CString("arial").CompareNoCase("ARIAL"), 0);
    EXPECT_EQ(CString("Disk ") + "0", CString("Disk 0"));
}

TEST(CString, BufferIsCutAtItsFirstZero) {
    CString s;
    char* p = s.GetBuffer(16);
    p[0] = 'a';
    p[1] = 'b';
    p[2] = '\0';
    // Without an argument the length is measured up to the zero, here 2.
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 2);
    s.GetBuffer(8);
    // An explicit length cuts there instead, so the "ab" kept by GetBuffer becomes "a".
    s.ReleaseBuffer(1);
    EXPECT_EQ(s, CString("a"));
}

}  // namespace
