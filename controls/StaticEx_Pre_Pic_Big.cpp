/*
 * Draws a picture file unscaled from the control's corner, at the size LoadImage found.
 */
#include "controls/StaticEx_Pre_Pic_Big.h"

#include <utility>

#include "controls/GdiPlusPicture.h"
#include "controls/StaticEx_Pre_Pic.h"

BEGIN_MESSAGE_MAP(CStaticEx_Pre_Pic_Big, CStatic)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CStaticEx_Pre_Pic_Big::~CStaticEx_Pre_Pic_Big() = default;

int CStaticEx_Pre_Pic_Big::LoadImage(std::string path, int* width, int* height) {
    // The path is replaced before the decode, so after a failed load OnPaint draws nothing while
    // that file stays unreadable.
    m_strPath = std::move(path);
    const GdiPicture picture(m_strPath);
    if (!picture.IsPicture()) return -1;
    m_nWidth = picture.Width();
    m_nHeight = picture.Height();
    if (width) *width = m_nWidth;
    if (height) *height = m_nHeight;
    return 0;
}

void CStaticEx_Pre_Pic_Big::OnPaint() {
    CPaintDC dc(this);
    if (m_strPath.empty()) return;
    const GdiPicture picture(m_strPath);
    if (!picture.IsPicture()) return;
    // The stored size is used, not the fresh one: a file replaced on disk keeps the old extent
    // until the next LoadImage.
    picture.Draw(dc.GetSafeHdc(), 0, 0, m_nWidth, m_nHeight);
}

BOOL CStaticEx_Pre_Pic_Big::OnEraseBkgnd(CDC* dc) { return ErasePictureBackground(*this, dc); }
