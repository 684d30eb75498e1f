/*
 * Shows one picture file in a window sized by PlaceBigPicture; the path has to be set before the
 * dialog opens, because OnInitDialog loads it.
 */
#include "dialogs/DLGBigPic.h"

#include <utility>

#include "dialogs/BigPicLayout.h"
#include "res/Resource.h"

BEGIN_MESSAGE_MAP(CDLGBigPic, CDialog)
END_MESSAGE_MAP()

CDLGBigPic::CDLGBigPic(CWnd* parent) : CDialog(IDD_BIGPIC, parent) {}

void CDLGBigPic::SetPicturePath(std::string path) { m_strPath = std::move(path); }

void CDLGBigPic::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, IDC_BIGPIC_PICTURE, m_picture); }

BOOL CDLGBigPic::OnInitDialog() {
    // The base call runs DoDataExchange, which attaches m_picture to its control; loading and
    // moving the picture depend on that.
    CDialog::OnInitDialog();
    m_nWidth = kBigPicMinSide;
    m_nHeight = kBigPicMinSide;
    m_picture.LoadImage(m_strPath, &m_nWidth, &m_nHeight);
    const RECT work = AfxWorkArea();
    const BigPicPlacement place = PlaceBigPicture(
        m_nWidth, m_nHeight, WorkArea{work.left, work.top, work.right - work.left, work.bottom - work.top});
    // CRect takes edges, not sizes: a 300 by 200 picture that fits the work area gets a window of
    // 308 by 224.
    const CRect window(place.x, place.y, place.x + place.width, place.y + place.height);
    MoveWindow(&window);
    // A viewer smaller than the work area stands centred on the window it
    // was opened from.
    if (place.width < work.right - work.left || place.height < work.bottom - work.top) CenterWindow();
    const CRect picture(0, 0, place.pictureWidth, place.pictureHeight);
    m_picture.MoveWindow(&picture);
    return TRUE;
}
