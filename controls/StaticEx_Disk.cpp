#include "controls/StaticEx_Disk.h"

#include <vector>

#include "controls/DiskMapPaint.h"
#include "controls/DiskMapPick.h"
#include "controls/DiskMapRegions.h"
#include "engine/disk/MyPartition.h"

namespace {

constexpr int kBlockTop = 6;
constexpr int kBlockBottom = 60;
constexpr std::size_t kCaptionChars = 255;

constexpr int kTextHeight = 15;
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

std::vector<std::uint64_t> SectorsOf(const std::vector<DiskMapRegion>& regions) {
    std::vector<std::uint64_t> sectors;
    sectors.reserve(regions.size());
    for (const DiskMapRegion& r : regions) sectors.push_back(r.sectors);
    return sectors;
}

std::uint64_t DiskSectors(int disk) {
    const std::int64_t count = g_MyPartition.GetDiskSectorCount(disk);
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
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
END_MESSAGE_MAP()

CStaticEx_Disk::~CStaticEx_Disk() { DestroyBlocks(); }

int CStaticEx_Disk::OnCreate(LPCREATESTRUCTA create) {
    if (CStatic::OnCreate(create) == -1) return -1;
    BuildBlocks();
    return 0;
}

void CStaticEx_Disk::BuildBlocks() {
    DestroyBlocks();
    const std::vector<DiskMapRegion> regions = ReadDiskMapRegions(m_nDisk);
    CRect c;
    GetClientRect(&c);
    const std::vector<DiskMapSpan> spans = LayOutDiskMap(c.Width(), DiskSectors(m_nDisk), SectorsOf(regions));
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const DiskMapRegion& region = regions[i];
        DiskMapSlot& slot = m_slots[i];
        slot.name = region.name;
        slot.disk = region.disk;
        slot.driveLetter = region.driveLetter;
        slot.start = region.start;
        slot.block = std::make_unique<CStaticEx>();
        const CRect r(spans[i].left, c.top + kBlockTop, spans[i].right, c.top + kBlockBottom);
        slot.block->Create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, r, this, 0);
        slot.block->SetInfo(region.capacity, region.used, region.free, region.name, region.detail, region.fileSystem);
        slot.block->SetState(m_bSelectable ? kBlockNormal : kBlockDisabled);
        slot.block->SetKey(m_nDisk, region.start);
    }
}

// The layout may have changed since the blocks were made: only the blocks
// that exist move, and a slot without one stays empty.
void CStaticEx_Disk::MoveBlocks() {
    const std::vector<DiskMapRegion> regions = ReadDiskMapRegions(m_nDisk);
    CRect c;
    GetClientRect(&c);
    const std::vector<DiskMapSpan> spans = LayOutDiskMap(c.Width(), DiskSectors(m_nDisk), SectorsOf(regions));
    for (std::size_t i = 0; i < spans.size(); ++i) {
        DiskMapSlot& slot = m_slots[i];
        slot.name = regions[i].name;
        if (!slot.block || !slot.block->GetSafeHwnd()) continue;
        const CRect r(spans[i].left, c.top + kBlockTop, spans[i].right, c.top + kBlockBottom);
        slot.block->MoveWindow(&r);
        slot.block->Invalidate();
    }
}

void CStaticEx_Disk::DestroyBlocks() {
    for (DiskMapSlot& slot : m_slots) {
        if (slot.block && slot.block->GetSafeHwnd()) slot.block->DestroyWindow();
        slot = DiskMapSlot{};
    }
}

void CStaticEx_Disk::OnSize(UINT, int, int) {
    Default();
    MoveBlocks();
}

void CStaticEx_Disk::OnDestroy() {
    Default();
    DestroyBlocks();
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

CStaticEx* CStaticEx_Disk::BlockAt(int i) const {
    if (i < 0 || i >= kDiskMapSlots) return nullptr;
    return m_slots[static_cast<std::size_t>(i)].block.get();
}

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
}

void CStaticEx_Disk::SelectPartition(int disk, std::uint64_t start) {
    if (!m_bSelectable) {
        for (DiskMapSlot& slot : m_slots)
            if (slot.block) SetBlockState(*slot.block, kBlockDisabled);
        if (m_nSelectMode != kMapDisabled) SetSelectMode(kMapDisabled);
        return;
    }
    if (m_nSelectMode != kMapNormal) SetSelectMode(kMapNormal);
    for (DiskMapSlot& slot : m_slots) {
        if (!slot.block) continue;
        if (slot.disk == disk && slot.start == start) SetBlockState(*slot.block, kBlockSelected);
        else if (slot.block->GetState() == kBlockSelected) SetBlockState(*slot.block, kBlockNormal);
    }
}

bool CStaticEx_Disk::HasSelection() const {
    for (const DiskMapSlot& slot : m_slots)
        if (slot.block && slot.block->GetState() == kBlockSelected) return true;
    return false;
}

void CStaticEx_Disk::ClearSelection() {
    for (DiskMapSlot& slot : m_slots)
        if (slot.block && slot.block->GetState() == kBlockSelected) SetBlockState(*slot.block, kBlockNormal);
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

    CFont bold;
    CFont light;
    MakeMapFont(bold, kTextHeight, FW_BOLD);
    MakeMapFont(light, kTextHeight, FW_LIGHT);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    HGDIOBJ oldFont = dc.SelectObject(&bold);
    dc.TextOut(54, 10, ("Disk " + std::to_string(m_nDisk)).c_str());
    dc.SelectObject(&light);
    dc.TextOut(12, 26, DiskStyleText(m_nStyle));
    dc.TextOut(12, 40, DiskMapCapacityText(m_nDisk, m_nDiskSectors).c_str());
    dc.SelectObject(oldFont);
    dc.SetBkMode(oldMode);
}

void CStaticEx_Disk::OnLButtonDown(UINT, CPoint) {
    if (!m_bSelectable || g_bDiskMapLocked) return;
    PickMapDisk(true, m_nDisk);
    Default();
}

void CStaticEx_Disk::OnRButtonDown(UINT, CPoint) {
    if (!m_bSelectable || g_bDiskMapLocked) return;
    PickMapDisk(true, m_nDisk);
    Default();
}

void CStaticEx_Disk::OnLButtonDblClk(UINT, CPoint) { DoubleClickMapDisk(m_bSelectable != 0); }

LRESULT CStaticEx_Disk::OnRButtonDblClk(WPARAM, LPARAM) {
    DoubleClickMapDisk(m_bSelectable != 0);
    return 0;
}
