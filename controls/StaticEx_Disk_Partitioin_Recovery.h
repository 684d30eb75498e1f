// CStaticEx_Disk_Partitioin_Recovery: the disk map of the Partition Recovery
// wizard. It draws the disk being searched, with one partition block per
// record of the disk engine's found-partition list (the disk as it is while
// no found partition is chosen: nothing would change), laid out as the disk-map
// bar lays out its regions. The owner rebuilds it (Relayout) while the search
// runs and whenever the proposed layout changes. The map itself ignores the
// mouse; only its blocks record picks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "afx/Afx.h"
#include "controls/DiskMapBlocks.h"
#include "controls/DiskMapLayout.h"
#include "controls/StaticEx.h"

// The control id the owner gives the map, and the one its blocks get.
inline constexpr UINT kRecoveryMapId = 1032;
inline constexpr UINT kRecoveryMapBlockId = 32788;

class CStaticEx_Disk_Partitioin_Recovery : public CStatic {
public:
    CStaticEx_Disk_Partitioin_Recovery() = default;
    ~CStaticEx_Disk_Partitioin_Recovery() override;

    // Before Create: the disk whose sector size and count the map uses, and
    // the key disk of its blocks.
    int SetDiskIndex(int disk) {
        m_nDiskIndex = disk;
        return 2;
    }
    // After Create, for the label area.
    int SetDisk(int disk, int style, std::uint64_t diskId);
    int SetDiskSize(std::uint64_t sectors) {
        m_nDiskSectors = sectors;
        return 2;
    }
    int SetCaption(std::string_view text);

    // Throws the blocks away and builds them again from the found-partition
    // list. The texts (the owner's chosen row) do not enter the layout.
    int Relayout(std::string_view name, std::string_view capacity, std::string_view fileSystem);

    // The block of slot `i`, or null (for tests and the wizard's checks).
    CStaticEx* BlockAt(int i) const;
    int BlockCount() const;
    const std::string& GetCaption() const { return m_strCaption; }

protected:
    int OnCreate(LPCREATESTRUCTA create);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnPaint();
    LRESULT OnRButtonDblClk(WPARAM wp, LPARAM lp);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void BuildBlocks();
    void DrawLabel(CDC& dc);

    DiskMapSlots m_slots;
    int m_nShownDisk = 0;
    int m_nStyle = 0;
    int m_nDiskIndex = 0;
    std::string m_strCaption;
    std::uint64_t m_nDiskSectors = 0;
    std::uint64_t m_nDiskId = 0;
};
