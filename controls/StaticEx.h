// CStaticEx: one tile of a disk map, the partition block. It paints the
// region's name, file system and size over a framed gradient with a small
// used-space bar, and turns a click into the disk-map pick state
// (controls/DiskMapPick.h); a click never changes its own look: the dialog
// hosting the map tells the bar what to show as selected. Where its bar holds
// the keyboard on it, it wears the focus frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "afx/Afx.h"

// What the block's look shows: 0 normal, 1 selected, 2 disabled.
enum PartitionBlockState : int { kBlockNormal = 0, kBlockSelected = 1, kBlockDisabled = 2 };

class CStaticEx : public CStatic {
public:
    CStaticEx() = default;

    // The texts keep at most kBlockTextChars characters each. Returns 2.
    int SetInfo(std::uint64_t capacity, std::uint64_t used, std::uint64_t free, std::string_view name,
                std::string_view detail, std::string_view fileSystem);
    int SetKey(int disk, std::uint64_t start);
    void SetState(int state) { m_nState = state; }
    int GetState() const { return m_nState; }
    void SetSelectable(BYTE selectable) { m_bSelectable = selectable; }
    // Records the pick that a press on the block records; true when the pick
    // state took it (the block and its map take picks, and picks are on).
    bool Pick();
    // The focus frame inside the tile; repaints only on a change.
    void SetFocusMark(bool shown);
    int GetKeyDisk() const { return m_nKeyDisk; }
    std::uint64_t GetKeyStart() const { return m_nKeyStart; }

    static constexpr std::size_t kBlockTextChars = 511;

protected:
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    BOOL OnEraseBkgnd(CDC*) { return FALSE; }
    DECLARE_MESSAGE_MAP()

private:
    void Draw(CDC& dc);
    void DrawTexts(CDC& dc, const CRect& c);
    void DrawUsedBar(CDC& dc, const CRect& c);

    BYTE m_bSelectable = 1;
    bool m_bFocusMark = false;
    int m_nState = kBlockNormal;
    int m_nKeyDisk = 0;
    std::uint64_t m_nKeyStart = 0;
    std::uint64_t m_nCapacity = 1000;
    std::uint64_t m_nUsed = 500;
    std::uint64_t m_nFree = 500;
    std::string m_strName;
    std::string m_strDetail;
    std::string m_strFileSystem;
};
