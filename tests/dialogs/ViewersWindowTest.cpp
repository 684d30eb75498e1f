// The picture previews, "View As Image" and the agreement viewer on a real
// desktop (Wine under a virtual display), with GDI+ and the rich-edit
// control as the program starts them.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <tuple>

#include "ModalScript.h"
#include "TestPictures.h"
#include "afx/Afx.h"
#include "controls/GdiPlusPicture.h"
#include "controls/RichEditCtrlGS.h"
#include "controls/StaticEx_Pre_Pic.h"
#include "dialogs/BigPicLayout.h"
#include "dialogs/DLGBigPic.h"
#include "dialogs/DLGEULA.h"
#include "res/Resource.h"

namespace {

// The three colours differ from one another by at least 160 in some channel, far beyond Near's
// default tolerance of 8, so a match names exactly one of them.
constexpr COLORREF kRed = RGB(220, 20, 30);
constexpr COLORREF kBlue = RGB(20, 40, 210);
constexpr COLORREF kGreen = RGB(30, 200, 40);

// GDI+ and the rich-edit library for the whole suite, as at start-up.
class ProgramLibraries : public ::testing::Environment {
public:
    void SetUp() override {
        // The rich-edit window class exists only once its library is loaded, so this has to come
        // before a test creates such a control.
        AfxInitRichEdit();
        session_.emplace();
        ASSERT_TRUE(session_->started());
    }
    void TearDown() override { session_.reset(); }

private:
    // Optional, so that GDI+ starts in SetUp and ends in TearDown, not with the construction and
    // destruction of this object.
    std::optional<GdiPlusSession> session_;
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so nothing here deletes it.
const auto* const kLibraries = ::testing::AddGlobalTestEnvironment(new ProgramLibraries);

RECT WorkAreaRect() {
    RECT work{};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// A window holding one preview box of the given area at (10, 10).
class PreviewHost {
public:
    // The host is larger than the box by 40 and 60 pixels, which leaves room for the box's offset
    // of 10 and for the caption. It is made topmost because Shot reads the screen itself, where a
    // window lying over the box would be captured instead.
    PreviewHost(int width, int height) {
        const CRect frame(100, 100, 100 + width + 40, 100 + height + 60);
        host_.CreateEx(0, "STATIC", "preview host", WS_POPUP | WS_VISIBLE | WS_CAPTION, frame, nullptr, 0);
        box_.Create("", WS_VISIBLE, CRect(10, 10, 10 + width, 10 + height), &host_, IDC_PIC_PREVIEW);
        ::SetWindowPos(host_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    CStaticEx_Pre_Pic& box() { return box_; }
    ScreenPixels Shot() {
        // Marks the whole box for repainting, so a shot shows its present state even when SetImage
        // was not called since the last one.
        box_.Invalidate(TRUE);
        return CaptureClient(box_);
    }

private:
    CWnd host_;
    // Declared after the host, so the child box is destroyed before its parent.
    CStaticEx_Pre_Pic box_;
};

TEST(PicturePreview, DrawsThePictureFittedAndCentredInItsArea) {
    TempFolder folder("preview-box");
    const std::string wide = folder / "wide.bmp";
    ASSERT_TRUE(WriteBmp(wide, 400, 100, [](int x, int) { return x < 200 ? kRed : kBlue; }));
    const std::string square = folder / "square.bmp";
    ASSERT_TRUE(WriteBmp(square, 50, 50, [](int, int) { return kRed; }));
    PreviewHost host(200, 200);
    host.box().SetImage(square, 200, 200);
    // Row 10 is red only if the 50 x 50 square is enlarged to fill the box; at its own size,
    // centred, it would cover rows 75 to 124.
    EXPECT_TRUE(Near(host.Shot().At(50, 10), kRed));
    // What the square left above and below the wide picture is erased.
    host.box().SetImage(wide, 200, 200);
    const ScreenPixels shot = host.Shot();
    ASSERT_EQ(shot.width, 200);
    // Scale 0.5: 200 x 50 at (0, 75).
    EXPECT_TRUE(Near(shot.At(50, 100), kRed));
    // The colours meet at source column 200, which lands on column 100 at half scale, so columns
    // 50 and 150 lie on either side of the seam.
    EXPECT_TRUE(Near(shot.At(150, 100), kBlue));
    EXPECT_TRUE(Near(shot.At(50, 77), kRed));
    EXPECT_TRUE(Near(shot.At(50, 122), kRed));
    // The picture covers rows 75 to 124. The probes stay a few rows away from both edges, where
    // scaling may blend colours.
    for (int y : {10, 70, 128, 190}) EXPECT_FALSE(Near(shot.At(50, y), kRed)) << "row " << y;
}

TEST(PicturePreview, NothingToDrawLeavesTheBoxEmpty) {
    TempFolder folder("preview-empty");
    const std::string square = folder / "square.bmp";
    const std::string text = folder / "notes.txt";
    ASSERT_TRUE(WriteBmp(square, 20, 20, [](int, int) { return kGreen; }));
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // IsImageFile looks at it.
    std::ofstream(text) << "not a picture";
    EXPECT_EQ(CStaticEx_Pre_Pic::IsImageFile(square), 1);
    EXPECT_EQ(CStaticEx_Pre_Pic::IsImageFile(text), 0);
    EXPECT_EQ(CStaticEx_Pre_Pic::IsImageFile(folder / "missing.png"), 0);
    PreviewHost host(120, 80);
    const auto green = [](const ScreenPixels& shot) {
        int count = 0;
        for (COLORREF c : shot.colours) count += Near(c, kGreen) ? 1 : 0;
        return count;
    };
    EXPECT_EQ(green(host.Shot()), 0) << "no path yet";
    // A zero width, a zero height and a file that is no picture must each draw nothing.
    for (const auto& [path, w, h] :
         {std::tuple{square, 0, 80}, std::tuple{square, 120, 0}, std::tuple{text, 120, 80}}) {
        host.box().SetImage(path, w, h);
        EXPECT_EQ(green(host.Shot()), 0) << path << " " << w << "x" << h;
    }
    host.box().SetImage(square, 120, 80);
    // A 20 x 20 picture fitted into 120 x 80 becomes 80 x 80, or 6400 pixels, of which more than
    // 3200 must be green; unscaled it would give only 400. This also shows that the zero counts
    // above did not come from a host that never paints.
    EXPECT_GT(green(host.Shot()), 80 * 80 / 2);
}

TEST(PicturePreview, AFileReplacedOnDiskShowsItsNewContentAtTheNextPaint) {
    TempFolder folder("preview-replaced");
    const std::string path = folder / "photo.bmp";
    ASSERT_TRUE(WriteBmp(path, 60, 60, [](int, int) { return kRed; }));
    PreviewHost host(60, 60);
    host.box().SetImage(path, 60, 60);
    EXPECT_TRUE(Near(host.Shot().At(30, 30), kRed));
    // SetImage is not called again, so the blue below can only come from the box reading the file
    // anew. The write itself fails if the box holds the file against writing.
    ASSERT_TRUE(WriteBmp(path, 60, 60, [](int, int) { return kBlue; })) << "the box keeps the file open";
    EXPECT_TRUE(Near(host.Shot().At(30, 30), kBlue));
}

// Runs "View As Image" on `path` and reports its window and picture rectangles.
struct ViewerShot {
    RECT window{};
    RECT picture{};
    // Pixel (3, 3) of the picture control, a little inside its edge. It stays black when the
    // captured area is too small to have one.
    COLORREF corner = 0;
};

// The window the viewer is opened from, off the screen's centre.
class ViewerOwner {
public:
    ViewerOwner() {
        owner_.CreateEx(0, "STATIC", "viewer owner", WS_POPUP | WS_VISIBLE | WS_CAPTION, CRect(40, 30, 640, 530),
                        nullptr, 0);
    }
    CWnd& window() { return owner_; }
    RECT rect() const {
        RECT r{};
        ::GetWindowRect(owner_, &r);
        return r;
    }

private:
    CWnd owner_;
};

// Opens the viewer from `owner`; Esc closes it, as Enter would.
ViewerShot ViewPicture(const std::string& path, CWnd* owner = nullptr) {
    ViewerShot shot;
    // The script is set up before DoModal, which blocks until the dialog closes; its step runs
    // while the dialog is open and fills the shot by reference.
    ModalScript script("View As Image", {[&](HWND d) {
                                             ::GetWindowRect(d, &shot.window);
                                             const HWND picture = ::GetDlgItem(d, IDC_BIGPIC_PICTURE);
                                             ::GetWindowRect(picture, &shot.picture);
                                             const ScreenPixels pixels = CaptureClient(picture);
                                             if (pixels.width > 4 && pixels.height > 4) shot.corner = pixels.At(3, 3);
                                             PostKey(d, VK_ESCAPE);
                                         }});
    CDLGBigPic viewer(owner);
    viewer.SetPicturePath(path);
    EXPECT_EQ(viewer.DoModal(), IDCANCEL);
    // Without this check a step that never ran would pass unnoticed as a shot full of zeros.
    EXPECT_EQ(script.StepsRun(), 1u);
    return shot;
}

TEST(BigPictureViewer, FitsASmallPictureAndCentresItOnItsOwner) {
    TempFolder folder("bigpic-small");
    const std::string path = folder / "photo.bmp";
    ASSERT_TRUE(WriteBmp(path, 320, 200, [](int, int) { return kBlue; }));
    ViewerOwner owner;
    const RECT around = owner.rect();
    const ViewerShot shot = ViewPicture(path, &owner.window());
    // Left plus right is twice the centre, so a tolerance of 1 allows half a pixel. The owner
    // gives 40 + 640 = 680, which a viewer 328 wide meets by running from 176 to 504.
    EXPECT_NEAR(shot.window.left + shot.window.right, around.left + around.right, 1);
    EXPECT_NEAR(shot.window.top + shot.window.bottom, around.top + around.bottom, 1);
    // The window is 8 wider and 24 taller than the picture: 320 + 8 here, and 200 + 24 for the
    // height.
    EXPECT_EQ(shot.window.right - shot.window.left, 328);
    EXPECT_EQ(shot.window.bottom - shot.window.top, 224);
    EXPECT_EQ(shot.picture.right - shot.picture.left, 320);
    EXPECT_EQ(shot.picture.bottom - shot.picture.top, 200);
    EXPECT_TRUE(Near(shot.corner, kBlue));
}

TEST(BigPictureViewer, APictureLargerThanTheWorkAreaFillsIt) {
    TempFolder folder("bigpic-large");
    const std::string path = folder / "poster.bmp";
    const RECT work = WorkAreaRect();
    const int w = work.right - work.left + 200;
    const int h = work.bottom - work.top + 100;
    // The picture exceeds the work area by 200 x 100, and only its top-left 50 x 50 is green. A
    // view cropped around the middle would start at source column 100 and show red in its corner.
    ASSERT_TRUE(WriteBmp(path, w, h, [](int x, int y) { return x < 50 && y < 50 ? kGreen : kRed; }));
    const ViewerShot shot = ViewPicture(path);
    EXPECT_EQ(shot.window.left, work.left);
    EXPECT_EQ(shot.window.top, work.top);
    EXPECT_EQ(shot.window.right, work.right);
    EXPECT_EQ(shot.window.bottom, work.bottom);
    // The picture takes the full width of the work area, without the 8 pixels that surround a
    // small one.
    EXPECT_EQ(shot.picture.right - shot.picture.left, work.right - work.left);
    EXPECT_TRUE(Near(shot.corner, kGreen))
        << "the picture's own top-left corner shows, unscaled: " << std::hex << shot.corner;
}

TEST(BigPictureViewer, APictureThatDoesNotLoadGivesTheSmallestViewer) {
    TempFolder folder("bigpic-bad");
    const ViewerShot shot = ViewPicture(folder / "missing.jpg");
    // With the same 8 and 24 pixels around the picture, 108 x 124 leaves an area of 100 x 100.
    EXPECT_EQ(shot.window.right - shot.window.left, 108);
    EXPECT_EQ(shot.window.bottom - shot.window.top, 124);
}

std::string SelectedText(HWND edit) {
    // EM_GETSELTEXT is given no buffer size, so this suits short selections such as the 11
    // characters the agreement test expects.
    char text[256] = {};
    ::SendMessageA(edit, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(text));
    return text;
}

TEST(AgreementViewer, OpensAtTheTopReadOnlyWithSourceCodeSelectedAndEnterCloses) {
    std::string text;
    std::string selected;
    BOOL enabled = FALSE;
    // The starting values here and around differ from the expected ones, so a value that was never
    // read fails its check.
    int isProtected = -2;
    LRESULT firstLine = -1;
    bool focus = false;
    ModalScript script("END-USER LICENSE AGREEMENT",
                       {[&](HWND d) {
                            const HWND edit = ::GetDlgItem(d, IDC_EULA_TEXT);
                            char buffer[8192] = {};
                            ::GetWindowTextA(edit, buffer, sizeof buffer);
                            text = buffer;
                            selected = SelectedText(edit);
                            enabled = ::IsWindowEnabled(edit);
                            // FromHandlePermanent finds only a control that has a lasting C++
                            // object attached and gives null otherwise, in which case isProtected
                            // keeps its -2.
                            auto* control = static_cast<CRichEditCtrlGS*>(CWnd::FromHandlePermanent(edit));
                            if (control) isProtected = control->IsSelectionProtected();
                            firstLine = ::SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
                            focus = ::GetFocus() == ::GetDlgItem(d, IDOK);
                            // The key goes to the text, not to the focused Close button, so the
                            // test covers Enter pressed inside the agreement. It comes last
                            // because the readings above need the dialog open.
                            PostKey(edit, VK_RETURN);
                        }});
    CDLGEULA viewer;
    EXPECT_EQ(viewer.DoModal(), IDOK);
    EXPECT_EQ(script.StepsRun(), 1u);
    EXPECT_EQ(firstLine, 0) << "the viewer opens away from the top of the text";
    EXPECT_TRUE(focus) << "the viewer opens with the focus elsewhere than on Close";
    EXPECT_NE(text.find("End-User License Agreement"), std::string::npos) << text;
    // A control word in the visible text would mean that the RTF source was inserted without being
    // parsed.
    EXPECT_EQ(text.find("\\rtf"), std::string::npos) << "the rich text was shown as plain text";
    EXPECT_EQ(selected, "source code");
    EXPECT_TRUE(enabled);
    EXPECT_EQ(isProtected, 1);
}

TEST(RichEditText, PlainTextAndRichTextByTheirPrefix) {
    CWnd host;
    host.CreateEx(0, "STATIC", "rich host", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0);
    // Declared after the host, so the edit control goes first. The host stays hidden, as the text
    // is read from the control and not from the screen.
    CRichEditCtrlGS edit;
    ASSERT_TRUE(edit.Create(ES_MULTILINE, CRect(0, 0, 300, 200), &host, 1));
    const auto shown = [&] {
        CString text;
        edit.GetWindowText(text);
        return std::string(text);
    };
    // The upper-case prefix must count as rich text too. The space after \b ends the control word
    // and is not part of the text, which leaves "bold words".
    edit.SetText(CString("{\\RTF1\\ansi {\\b bold} words}"));
    EXPECT_EQ(shown(), "bold words");
    // The prefix without its version digit is not rich text, so it appears as typed.
    edit.SetText(CString("{\\rtf"));
    EXPECT_EQ(shown(), "{\\rtf");
    edit.LoadRTFResource(9999);  // no such resource: nothing changes
    EXPECT_EQ(shown(), "{\\rtf");
    // From 0 to -1 selects the whole text. The protection calls below work on the selection, and
    // two toggles must bring it back to 0.
    edit.SetSel(0, -1);
    EXPECT_EQ(edit.IsSelectionProtected(), 0);
    edit.ToggleSelectionProtected();
    EXPECT_EQ(edit.IsSelectionProtected(), 1);
    edit.ToggleSelectionProtected();
    EXPECT_EQ(edit.IsSelectionProtected(), 0);
}

}  // namespace
