/*
 * Turns a list of regions into child windows on a map and draws the texts beside them.
 * BuildDiskMapBlocks clears the slots, has LayOutDiskMap place the spans, then fills one slot per
 * span with the region's facts and its block. The slots own the blocks, so they must outlive any
 * pointer taken from DiskMapBlockAt.
 */
#include "controls/DiskMapBlocks.h"

#include "controls/DiskMapPaint.h"
#include "engine/disk/DiskRecords.h"

namespace {

constexpr int kLabelTextHeight = 15;

}  // namespace

CRect DiskMapBlockRect(const CRect& client, const DiskMapSpan& span) {
    return CRect(span.left, client.top + kDiskMapBlockTop, span.right, client.top + kDiskMapBlockBottom);
}

void BuildDiskMapBlocks(DiskMapSlots& slots, CWnd& map, const std::vector<DiskMapRegion>& regions,
                        std::uint64_t diskSectors, const DiskMapBlockSetup& setup) {
    DestroyDiskMapBlocks(slots);
    CRect c;
    map.GetClientRect(&c);
    // The layout returns no more spans than there are regions or slots, so i is a valid index into
    // all three.
    const std::vector<DiskMapSpan> spans = LayOutDiskMap(c.Width(), diskSectors, DiskMapRegionSectors(regions));
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const DiskMapRegion& region = regions[i];
        DiskMapSlot& slot = slots[i];
        slot.name = region.name;
        slot.disk = region.disk;
        slot.driveLetter = region.driveLetter;
        slot.start = region.start;
        slot.block = std::make_unique<CStaticEx>();
        slot.block->Create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, DiskMapBlockRect(c, spans[i]), &map, setup.controlId);
        slot.block->SetInfo(region.capacity, region.used, region.free, region.name, region.detail, region.fileSystem);
        slot.block->SetState(setup.state);
        slot.block->SetKey(setup.keyDisk, region.start);
    }
}

void DestroyDiskMapBlocks(DiskMapSlots& slots) {
    for (DiskMapSlot& slot : slots) {
        // The window goes first, while its C++ object still exists; assigning an empty slot then
        // deletes that object and clears the region's facts.
        if (slot.block && slot.block->GetSafeHwnd()) slot.block->DestroyWindow();
        slot = DiskMapSlot{};
    }
}

// An index out of range and an empty slot both give null. The pointer is borrowed and dies at the
// next build or destroy.
CStaticEx* DiskMapBlockAt(const DiskMapSlots& slots, int i) {
    if (i < 0 || i >= kDiskMapSlots) return nullptr;
    return slots[static_cast<std::size_t>(i)].block.get();
}

void DrawDiskMapLabelTexts(CDC& dc, const char* face, int shownDisk, int style, const std::string& capacity) {
    CFont bold;
    CFont light;
    MakeMapFont(bold, kLabelTextHeight, FW_BOLD, face);
    MakeMapFont(light, kLabelTextHeight, FW_LIGHT, face);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    HGDIOBJ oldFont = dc.SelectObject(&bold);
    dc.TextOut(54, 10, ("Disk " + std::to_string(shownDisk)).c_str());
    dc.SelectObject(&light);
    dc.TextOut(12, 26, DiskStyleText(style));
    dc.TextOut(12, 40, capacity.c_str());
    // The caller's font returns before the two local fonts are destroyed.
    dc.SelectObject(oldFont);
    dc.SetBkMode(oldMode);
}
