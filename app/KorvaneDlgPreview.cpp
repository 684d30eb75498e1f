// The preview of the file list's current file: a picture in the picture box,
// a small file of any other type as text in the rich-edit box, and the View
// button's enlarged picture.
#include <shlobj.h>

#include <cstdio>
#include <memory>
#include <string>

#include "afx/AfxShowNow.h"
#include "app/AppGlobals.h"
#include "app/KorvaneDlg.h"
#include "app/PreviewPlan.h"
#include "app/SelectedSize.h"
#include "dialogs/DLGBigPic.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/Utf.h"

namespace {

constexpr char kLoadingText[] = "Loading file.Please wait...";
constexpr char kTooBigText[] = "File too big to preview.";
constexpr char kBadImageText[] = "Bad image file.";
constexpr int kShellPathBytes = 520;

struct ItemListFree {
    void operator()(ITEMIDLIST* list) const { ::CoTaskMemFree(list); }
};

using ItemList = std::unique_ptr<ITEMIDLIST, ItemListFree>;

struct FileClose {
    // unique_ptr skips the deleter for a null pointer, so a failed open never reaches fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};

using InputFile = std::unique_ptr<std::FILE, FileClose>;

// The shell's folder for the preview's copies, as the shell writes it (ANSI).
bool PreviewFolder(std::string& folder) {
    ITEMIDLIST* raw = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL_COMMON_FAVORITES, &raw)) || !raw) return false;
    // Owned from here on, so the list is freed on both returns below; folder is written only on
    // success.
    const ItemList list(raw);
    char path[kShellPathBytes] = {};
    if (!::SHGetPathFromIDListA(list.get(), path)) return false;
    folder = path;
    return true;
}

InputFile OpenForReading(const std::string& path) {
    const std::u16string wide = platform::Utf8ToUtf16(path);
    return InputFile(::_wfopen(reinterpret_cast<const wchar_t*>(wide.c_str()), L"rb"));
}

// The rich-edit control calls this until it reports 0 bytes read; returning 0 means no error. If
// the control asks for 4096 bytes at a time, a 10000-byte file arrives as 4096, 4096, 1808 and
// then 0.
DWORD CALLBACK EditStreamInCallback(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* read) {
    *read = static_cast<LONG>(std::fread(buffer, 1, static_cast<std::size_t>(wanted), reinterpret_cast<FILE*>(cookie)));
    return 0;
}

}  // namespace

// Extracts the row's file to a copy in the preview folder, then shows that copy. The row's own
// cells supply name, size, type and location from columns 0 to 3, so a change of column order must
// be followed here.
int CKorvaneDlg::PreviewFile(int row) {
    const std::string fileSystem = g_FileRecovery.GetFileSystemName();
    // The grey row of an empty folder, a click beside the rows and a mode
    // without an extraction show nothing, not the file shown before.
    if (row < 0 || row >= m_listFiles.GetItemCount() || !m_listFiles.IsCellEnabled(row, 0) ||
        !CanPreview(g_strRecoveryMode, fileSystem)) {
        ShowPreviewText("");
        return 1;
    }
    const auto size = static_cast<std::uint64_t>(selsize::LeadingDecimal(std::string(m_listFiles.GetItemText(row, 1))));
    const PreviewKind kind = PreviewKindOf(std::string(m_listFiles.GetItemText(row, 2)), size);
    std::string folder;
    if (!PreviewFolder(folder)) {
        m_bPictureShown = 0;
        return 1;
    }
    const std::string name(m_listFiles.GetItemText(row, 0));
    m_bPictureShown = 0;
    const auto location =
        static_cast<std::uint64_t>(selsize::LeadingDecimal(std::string(m_listFiles.GetItemText(row, 3))));
    ShowPreviewText(kLoadingText);
    // Decided before Prepare and ExtractForPreview, so a file that is too big is not extracted.
    if (kind == PreviewKind::TooBig) {
        ShowPreviewText(kTooBigText);
        return 1;
    }
    BeginWaitCursor();
    // The copy must outlast this call: OnButtonView opens it later through m_previewFile.path().
    const std::string& path = m_previewFile.Prepare(folder, name);
    ExtractForPreview(g_strRecoveryMode, fileSystem, path, location, size);
    if (kind == PreviewKind::Picture) {
        ShowExtractedPicture(path);
    } else {
        ShowExtractedText(path);
    }
    InvalidateRect(&m_rcPreview, TRUE);
    m_richPreview.Invalidate();
    AfxRestoreCursor();
    return 1;
}

int CKorvaneDlg::IsPictureFile(const std::string& path) { return CStaticEx_Pre_Pic::IsImageFile(path); }

// Both preview boxes fill m_rcPreview, so showing one means hiding the other. The View button goes
// off too, as there is no picture to enlarge.
void CKorvaneDlg::ShowPreviewText(const char* text) {
    m_richPreview.ShowWindow(SW_SHOW);
    m_richPreview.SetWindowText(text);
    m_richPreview.Invalidate();
    m_picPreview.ShowWindow(SW_HIDE);
    m_btnView.EnableWindow(FALSE);
}

void CKorvaneDlg::ShowExtractedPicture(const std::string& path) {
    // The type column only suggested a picture; the extracted copy itself decides, and one that
    // fails the test gets the bad-image text.
    m_bPictureShown = IsPictureFile(path);
    if (!m_bPictureShown) {
        ShowPreviewText(kBadImageText);
        return;
    }
    m_richPreview.ShowWindow(SW_HIDE);
    m_picPreview.SetImage(path, m_rcPreview.Width(), m_rcPreview.Height());
    m_picPreview.ShowWindow(SW_SHOW);
    m_picPreview.Invalidate();
    m_btnView.EnableWindow(TRUE);
}

void CKorvaneDlg::ShowExtractedText(const std::string& path) {
    // Clears the loading text first, so a copy that cannot be opened leaves an empty box.
    ShowPreviewText("");
    const InputFile file = OpenForReading(path);
    if (!file) return;
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(file.get());
    stream.pfnCallback = EditStreamInCallback;
    // StreamIn runs the callback to the end before it returns, so the file can close when this
    // method leaves.
    m_richPreview.StreamIn(SF_TEXT, stream);
}

void CKorvaneDlg::OnButtonView() {
    CDLGBigPic viewer(this);
    viewer.SetPicturePath(m_previewFile.path());
    DisableSidePanel();
    viewer.DoModal();
    EnableSidePanel();
}

void CKorvaneDlg::DeletePreviewFiles() { m_previewFile.Discard(); }

void CKorvaneDlg::ClearPreview() {
    // The copy, the flag and the View button are reset together: a button left on would open a
    // copy that is gone.
    DeletePreviewFiles();
    m_bPictureShown = 0;
    ShowPreviewText("");
}
