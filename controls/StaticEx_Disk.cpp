#include "controls/StaticEx_Disk.h"

#include <vector>

#include "controls/DiskMapPaint.h"
#include "controls/DiskMapPick.h"
#include "controls/DiskMapRegions.h"
#include "controls/Draw.h"

namespace {

constexpr std::size_t kCaptionChars = 255;
// The gradient of the label area runs down this far, unless highlighted.
constexpr int kLabelGradientRows = 64;

TileLook LabelLookOf(int mode) {
    switch (mode) {
        case kMapNormal: return {1, RGB(250, 250, 250), RGB(229, 229, 229), RGB(211, 211, 211), RGB(229, 229, 229)};
        case kMapHighlighted:
            return {2, RGB(240, 240, 240), RGB(182, 206, 224), RGB(168, 214, 239), RGB(168, 214, 239)};
        default: return {1, RGB(220, 220, 220), RGB(51, 102, 204), RGB(220, 220, 220), RGB(220, 220, 220)};
    }
}

}  // namespace

BEGIN_MESSAGE_MAP(CStaticEx_Disk, CStatic)
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONDOWN()
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_LBUTTONDBLCLK()
    ON_MESSAGE(WM_RBUTTONDBLCLK, OnRButtonDblClk)
    ON_WM_DESTROY()
    ON_WM_ERASEBKGND()
    ON_WM_GETDLGCODE()
    ON_WM_KEYDOWN()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_MESSAGE(WM_PARENTNOTIFY, OnParentNotify)
END_MESSAGE_MAP()

CStaticEx_Disk::~CStaticEx_Disk() { DestroyDiskMapBlocks(m_slots); }

int CStaticEx_Disk::OnCreate(LPCREATESTRUCTA create) {
    if (CStatic::OnCreate(create) == -1) return -1;
    BuildBlocks();
    m_nKeyBlock = -1;
    UpdateTabStop();
    return 0;
}

void CStaticEx_Disk::BuildBlocks() {
    BuildDiskMapBlocks(m_slots, *this, ReadDiskMapRegions(m_nDisk), DiskMapDiskSectors(m_nDisk),
                       {0, m_bSelectable ? kBlockNormal : kBlockDisabled, m_nDisk});
}

// The layout may have changed since the blocks were made: only the blocks
// that exist move, and a slot without one stays empty.
void CStaticEx_Disk::MoveBlocks() {
    const std::vector<DiskMapRegion> regions = ReadDiskMapRegions(m_nDisk);
    CRect c;
    GetClientRect(&c);
    const std::vector<DiskMapSpan> spans =
        LayOutDiskMap(c.Width(), DiskMapDiskSectors(m_nDisk), DiskMapRegionSectors(regions));
    for (std::size_t i = 0; i < spans.size(); ++i) {
        DiskMapSlot& slot = m_slots[i];
        slot.name = regions[i].name;
        if (!slot.block || !slot.block->GetSafeHwnd()) continue;
        const CRect r = DiskMapBlockRect(c, spans[i]);
        slot.block->MoveWindow(&r);
        slot.block->Invalidate();
    }
}

void CStaticEx_Disk::OnSize(UINT, int, int) {
    Default();
    MoveBlocks();
}

void CStaticEx_Disk::OnDestroy() {
    Default();
    DestroyDiskMapBlocks(m_slots);
}

int CStaticEx_Disk::SetDisk(int disk, int style, std::uint64_t diskId) {
    m_nDisk = disk;
    m_nStyle = style;
    m_nDiskId = diskId;
    m_nSelectMode = m_bSelectable ? kMapNormal : kMapDisabled;
    return 0;
}

int CStaticEx_Disk::SetCaption(std::string_view text) {
    m_strCaption.assign(text.substr(0, kCaptionChars));
    return 2;
}

CStaticEx* CStaticEx_Disk::BlockAt(int i) const { return DiskMapBlockAt(m_slots, i); }

void CStaticEx_Disk::SetBlockState(CStaticEx& block, int state) {
    if (block.GetState() == state) return;
    block.SetState(state);
    block.Invalidate();
}

void CStaticEx_Disk::SetSelectMode(int mode) {
    m_nSelectMode = mode;
    if (mode != kMapNormal && mode != kMapHighlighted && mode != kMapDisabled) return;
    const int state = mode == kMapDisabled ? kBlockDisabled : kBlockNormal;
    for (DiskMapSlot& slot : m_slots)
        if (slot.block) SetBlockState(*slot.block, state);
    FollowSelection();
}

void CStaticEx_Disk::SelectPartition(int disk, std::uint64_t start) {
    if (!m_bSelectable) {
        for (DiskMapSlot& slot : m_slots)
            if (slot.block) SetBlockState(*slot.block, kBlockDisabled);
        if (m_nSelectMode != kMapDisabled) SetSelectMode(kMapDisabled);
        FollowSelection();
        return;
    }
    if (m_nSelectMode != kMapNormal) SetSelectMode(kMapNormal);
    for (DiskMapSlot& slot : m_slots) {
        if (!slot.block) continue;
        if (slot.disk == disk && slot.start == start) SetBlockState(*slot.block, kBlockSelected);
        else if (slot.block->GetState() == kBlockSelected) SetBlockState(*slot.block, kBlockNormal);
    }
    FollowSelection();
}

bool CStaticEx_Disk::HasSelection() const {
    for (const DiskMapSlot& slot : m_slots)
        if (slot.block && slot.block->GetState() == kBlockSelected) return true;
    return false;
}

void CStaticEx_Disk::ClearSelection() {
    for (DiskMapSlot& slot : m_slots)
        if (slot.block && slot.block->GetState() == kBlockSelected) SetBlockState(*slot.block, kBlockNormal);
    FollowSelection();
}

void CStaticEx_Disk::SetBlocksSelectable(BYTE selectable) {
    for (DiskMapSlot& slot : m_slots) {
        if (!slot.block) continue;
        slot.block->SetSelectable(selectable);
        slot.block->Invalidate();
    }
}

void CStaticEx_Disk::OnPaint() {
    CPaintDC dc(this);
    DrawLabel(dc);
}

void CStaticEx_Disk::DrawLabel(CDC& dc) {
    CRect c;
    GetClientRect(&c);
    const int bottom = m_nSelectMode == kMapHighlighted ? c.bottom - 2 : c.top + kLabelGradientRows;
    PaintTile(dc, c, LabelLookOf(m_nSelectMode), bottom);

    DrawDiskMapLabelTexts(dc, "Verdana", m_nDisk, m_nStyle, DiskMapCapacityText(m_nDisk, m_nDiskSectors));
    if (m_bLabelMarked) DrawFocusMark(dc, LabelMarkRect());
}

void CStaticEx_Disk::OnLButtonDown(UINT, CPoint) {
    if (!m_bSelectable || g_bDiskMapLocked) return;
    TakeFocusOnPress();
    PickMapDisk(true, m_nDisk);
    Default();
}

void CStaticEx_Disk::OnRButtonDown(UINT, CPoint) {
    if (!m_bSelectable || g_bDiskMapLocked) return;
    TakeFocusOnPress();
    PickMapDisk(true, m_nDisk);
    Default();
}

void CStaticEx_Disk::OnLButtonDblClk(UINT, CPoint) { DoubleClickMapDisk(m_bSelectable != 0); }

LRESULT CStaticEx_Disk::OnRButtonDblClk(WPARAM, LPARAM) {
    DoubleClickMapDisk(m_bSelectable != 0);
    return 0;
}
