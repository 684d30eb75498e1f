/*
 * Shows one disk as a painted label and a row of partition blocks, made from the regions that
 * ReadReviewMapRegions returns for m_nDiskIndex. Creating the window and each Relayout run through
 * BuildBlocks, which refills m_slots; destroying the window or the object clears them. The setters
 * only store values and neither rebuild nor repaint, so the disk index has to be set before Create
 * for the first build to use it.
 */
#include "controls/StaticEx_Disk_Partitioin_Recovery.h"

#include "controls/DiskMapPaint.h"
#include "controls/DiskMapRegions.h"
#include "controls/TitleBanner.h"

namespace {

constexpr std::size_t kRecoveryCaptionChars = 255;
constexpr int kRecoveryLabelBottom = 64;
// The label's diagonal gradient, from its bottom-right corner to its top-left.
constexpr int kDiagonalGradient = 3;
constexpr COLORREF kLabelBottomRight = RGB(102, 153, 204);
constexpr COLORREF kLabelTopLeft = RGB(51, 102, 204);
constexpr COLORREF kLabelFrame = RGB(211, 211, 211);
constexpr COLORREF kLabelCorner = RGB(229, 229, 229);

}  // namespace

BEGIN_MESSAGE_MAP(CStaticEx_Disk_Partitioin_Recovery, CStatic)
    ON_WM_CREATE()
    ON_WM_LBUTTONDOWN()
    ON_WM_PAINT()
    ON_MESSAGE(WM_RBUTTONDBLCLK, OnRButtonDblClk)
    ON_WM_RBUTTONDOWN()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CStaticEx_Disk_Partitioin_Recovery::~CStaticEx_Disk_Partitioin_Recovery() { DestroyDiskMapBlocks(m_slots); }

int CStaticEx_Disk_Partitioin_Recovery::OnCreate(LPCREATESTRUCTA create) {
    if (CStatic::OnCreate(create) == -1) return -1;
    BuildBlocks();
    return 0;
}

int CStaticEx_Disk_Partitioin_Recovery::Relayout(std::string_view, std::string_view, std::string_view) {
    BuildBlocks();
    return 1;
}

// The list may hold more records than the map has slots: the regions read
// and the blocks made both stop at the last slot.
void CStaticEx_Disk_Partitioin_Recovery::BuildBlocks() {
    // The blocks are made on this window, so a Relayout without one only clears the slots; it
    // still returns 1.
    if (!GetSafeHwnd()) {
        DestroyDiskMapBlocks(m_slots);
        return;
    }
    BuildDiskMapBlocks(m_slots, *this, ReadReviewMapRegions(m_nDiskIndex), DiskMapDiskSectors(m_nDiskIndex),
                       {kRecoveryMapBlockId, kBlockNormal, m_nDiskIndex});
}

// The destructor makes the same call again, so DestroyDiskMapBlocks has to bear slots that were
// already cleared.
void CStaticEx_Disk_Partitioin_Recovery::OnDestroy() {
    Default();
    DestroyDiskMapBlocks(m_slots);
}

int CStaticEx_Disk_Partitioin_Recovery::SetDisk(int disk, int style, std::uint64_t diskId) {
    m_nShownDisk = disk;
    m_nStyle = style;
    m_nDiskId = diskId;
    return 0;
}

int CStaticEx_Disk_Partitioin_Recovery::SetCaption(std::string_view text) {
    // A caption of 300 characters keeps its first 255; a shorter or empty one is kept whole, since
    // substr stops at the end of the text.
    m_strCaption.assign(text.substr(0, kRecoveryCaptionChars));
    return 2;
}

CStaticEx* CStaticEx_Disk_Partitioin_Recovery::BlockAt(int i) const { return DiskMapBlockAt(m_slots, i); }

int CStaticEx_Disk_Partitioin_Recovery::BlockCount() const {
    int count = 0;
    for (const DiskMapSlot& slot : m_slots) count += slot.block ? 1 : 0;
    return count;
}

void CStaticEx_Disk_Partitioin_Recovery::OnPaint() {
    CPaintDC dc(this);
    DrawLabel(dc);
}

void CStaticEx_Disk_Partitioin_Recovery::DrawLabel(CDC& dc) {
    CRect c;
    GetClientRect(&c);
    g_TitleBanner.SetLightText(0);
    // The gradient leaves 2 pixels at the edges for the frame and ends 64 below the top whatever
    // the height: a client area of 500 by 80 gets a strip from (2, 2) to (498, 64).
    DrawGradientStrip(dc, CRect(c.left + 2, c.top + 2, c.right - 2, c.top + kRecoveryLabelBottom), kLabelBottomRight,
                      kLabelTopLeft, kDiagonalGradient);
    DrawRoundedFrame(dc, c, kLabelFrame, kLabelCorner, false);

    // Two disk numbers are in play: m_nShownDisk is the one handed over for the label, while
    // m_nDiskIndex is the one the capacity and the blocks are looked up by.
    DrawDiskMapLabelTexts(dc, "Arial", m_nShownDisk, m_nStyle, DiskMapCapacityText(m_nDiskIndex, m_nDiskSectors));
}

// A click on the map outside its blocks has no effect at all.
void CStaticEx_Disk_Partitioin_Recovery::OnLButtonDown(UINT, CPoint) {}

void CStaticEx_Disk_Partitioin_Recovery::OnRButtonDown(UINT, CPoint) {}

LRESULT CStaticEx_Disk_Partitioin_Recovery::OnRButtonDblClk(WPARAM, LPARAM) { return 0; }
