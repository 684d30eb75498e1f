/*
 * Paints a picture file into a static control over the background its parent chooses. SetImage
 * only stores the path and the area, and OnPaint decodes, fits and draws. The erasing is a free
 * function taking the control, so other picture controls can use it too.
 */
#include "controls/StaticEx_Pre_Pic.h"

#include <utility>

#include "controls/GdiPlusPicture.h"
#include "controls/PictureFit.h"

BEGIN_MESSAGE_MAP(CStaticEx_Pre_Pic, CStatic)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL ErasePictureBackground(CWnd& control, CDC* dc) {
    CRect client;
    control.GetClientRect(&client);
    HBRUSH brush = nullptr;
    // The parent owns the brush it answers with, so it is not deleted here; no parent or a null
    // answer falls back to the button face.
    if (const HWND parent = ::GetParent(control)) {
        brush = reinterpret_cast<HBRUSH>(::SendMessageA(parent, WM_CTLCOLORSTATIC,
                                                        reinterpret_cast<WPARAM>(dc->GetSafeHdc()),
                                                        reinterpret_cast<LPARAM>(control.GetSafeHwnd())));
    }
    ::FillRect(dc->GetSafeHdc(), &client, brush ? brush : ::GetSysColorBrush(COLOR_BTNFACE));
    return TRUE;
}

CStaticEx_Pre_Pic::~CStaticEx_Pre_Pic() = default;

void CStaticEx_Pre_Pic::SetImage(std::string path, int width, int height) {
    m_strPath = std::move(path);
    m_nWidth = width;
    m_nHeight = height;
}

int CStaticEx_Pre_Pic::IsImageFile(const std::string& path) { return IsGdiPictureFile(path) ? 1 : 0; }

void CStaticEx_Pre_Pic::OnPaint() {
    // This comes before the early returns, because an update region left unvalidated would bring
    // WM_PAINT again and again.
    CPaintDC dc(this);
    if (m_strPath.empty()) return;
    const GdiPicture picture(m_strPath);
    if (!picture.IsPicture()) return;
    const auto fit = FitPicture(picture.Width(), picture.Height(), m_nWidth, m_nHeight);
    if (!fit) return;
    CRect client;
    GetClientRect(&client);
    picture.Draw(dc.GetSafeHdc(), client.left + fit->x, client.top + fit->y, fit->width, fit->height);
}
