#include "controls/StaticEx_Disk_Partitioin_Recovery.h"

#include <vector>

#include "controls/DiskMapPaint.h"
#include "controls/DiskMapRegions.h"
#include "controls/TitleBanner.h"
#include "engine/disk/MyPartition.h"

namespace {

constexpr int kRecoveryBlockTop = 6;
constexpr int kRecoveryBlockBottom = 60;
constexpr std::size_t kRecoveryCaptionChars = 255;
constexpr int kRecoveryTextHeight = 15;
constexpr int kRecoveryLabelBottom = 64;
// The label's diagonal gradient, from its bottom-right corner to its top-left.
constexpr int kDiagonalGradient = 3;
constexpr COLORREF kLabelBottomRight = RGB(102, 153, 204);
constexpr COLORREF kLabelTopLeft = RGB(51, 102, 204);
constexpr COLORREF kLabelFrame = RGB(211, 211, 211);
constexpr COLORREF kLabelCorner = RGB(229, 229, 229);

std::uint64_t RecoveryDiskSectors(int disk) {
    const std::int64_t count = g_MyPartition.GetDiskSectorCount(disk);
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

std::vector<std::uint64_t> RegionSectors(const std::vector<DiskMapRegion>& regions) {
    std::vector<std::uint64_t> sectors;
    sectors.reserve(regions.size());
    for (const DiskMapRegion& r : regions) sectors.push_back(r.sectors);
    return sectors;
}

}  // namespace

BEGIN_MESSAGE_MAP(CStaticEx_Disk_Partitioin_Recovery, CStatic)
    ON_WM_CREATE()
    ON_WM_LBUTTONDOWN()
    ON_WM_PAINT()
    ON_MESSAGE(WM_RBUTTONDBLCLK, OnRButtonDblClk)
    ON_WM_RBUTTONDOWN()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CStaticEx_Disk_Partitioin_Recovery::~CStaticEx_Disk_Partitioin_Recovery() { DestroyBlocks(); }

int CStaticEx_Disk_Partitioin_Recovery::OnCreate(LPCREATESTRUCTA create) {
    if (CStatic::OnCreate(create) == -1) return -1;
    BuildBlocks();
    return 0;
}

int CStaticEx_Disk_Partitioin_Recovery::Relayout(std::string_view, std::string_view, std::string_view) {
    BuildBlocks();
    return 1;
}

// The list may hold more records than the map has slots: the layout and the
// walk both stop at the last slot.
void CStaticEx_Disk_Partitioin_Recovery::BuildBlocks() {
    DestroyBlocks();
    if (!GetSafeHwnd()) return;
    const std::vector<DiskMapRegion> regions = ReadFoundMapRegions(m_nDiskIndex);
    CRect c;
    GetClientRect(&c);
    const std::vector<DiskMapSpan> spans =
        LayOutDiskMap(c.Width(), RecoveryDiskSectors(m_nDiskIndex), RegionSectors(regions));
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const DiskMapRegion& region = regions[i];
        DiskMapSlot& slot = m_slots[i];
        slot.name = region.name;
        slot.disk = region.disk;
        slot.driveLetter = region.driveLetter;
        slot.start = region.start;
        slot.block = std::make_unique<CStaticEx>();
        const CRect r(spans[i].left, c.top + kRecoveryBlockTop, spans[i].right, c.top + kRecoveryBlockBottom);
        slot.block->Create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, r, this, kRecoveryMapBlockId);
        slot.block->SetInfo(region.capacity, region.used, region.free, region.name, region.detail, region.fileSystem);
        slot.block->SetState(kBlockNormal);
        slot.block->SetKey(m_nDiskIndex, region.start);
    }
}

void CStaticEx_Disk_Partitioin_Recovery::DestroyBlocks() {
    for (DiskMapSlot& slot : m_slots) {
        if (slot.block && slot.block->GetSafeHwnd()) slot.block->DestroyWindow();
        slot = DiskMapSlot{};
    }
}

void CStaticEx_Disk_Partitioin_Recovery::OnDestroy() {
    Default();
    DestroyBlocks();
}

int CStaticEx_Disk_Partitioin_Recovery::SetDisk(int disk, int style, std::uint64_t diskId) {
    m_nShownDisk = disk;
    m_nStyle = style;
    m_nDiskId = diskId;
    return 0;
}

int CStaticEx_Disk_Partitioin_Recovery::SetCaption(std::string_view text) {
    m_strCaption.assign(text.substr(0, kRecoveryCaptionChars));
    return 2;
}

CStaticEx* CStaticEx_Disk_Partitioin_Recovery::BlockAt(int i) const {
    if (i < 0 || i >= kDiskMapSlots) return nullptr;
    return m_slots[static_cast<std::size_t>(i)].block.get();
}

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
    DrawGradientStrip(dc, CRect(c.left + 2, c.top + 2, c.right - 2, c.top + kRecoveryLabelBottom), kLabelBottomRight,
                      kLabelTopLeft, kDiagonalGradient);
    DrawRoundedFrame(dc, c, kLabelFrame, kLabelCorner, false);

    CFont bold;
    CFont light;
    MakeMapFont(bold, kRecoveryTextHeight, FW_BOLD, "Arial");
    MakeMapFont(light, kRecoveryTextHeight, FW_LIGHT, "Arial");
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    HGDIOBJ oldFont = dc.SelectObject(&bold);
    dc.TextOut(54, 10, ("Disk " + std::to_string(m_nShownDisk)).c_str());
    dc.SelectObject(&light);
    dc.TextOut(12, 26, DiskStyleText(m_nStyle));
    dc.TextOut(12, 40, DiskMapCapacityText(m_nDiskIndex, m_nDiskSectors).c_str());
    dc.SelectObject(oldFont);
    dc.SetBkMode(oldMode);
}

// A click on the map outside its blocks has no effect at all.
void CStaticEx_Disk_Partitioin_Recovery::OnLButtonDown(UINT, CPoint) {}

void CStaticEx_Disk_Partitioin_Recovery::OnRButtonDown(UINT, CPoint) {}

LRESULT CStaticEx_Disk_Partitioin_Recovery::OnRButtonDblClk(WPARAM, LPARAM) { return 0; }
