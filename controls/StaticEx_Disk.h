// CStaticEx_Disk: one physical disk as a bar, a label area with the disk's
// number, style and size, then one partition block (CStaticEx) per region of
// its newest layout. A press outside the blocks picks the whole disk; the
// dialog that holds the bar polls the pick state and tells the bar which
// block to show as selected. While its blocks can be picked it takes the
// keyboard too: a tab stop whose arrow keys, Home and End pick a block as a
// click on it does, with the focus frame on the block the keys stand on (round
// the label area while no block is picked, the bar standing for the whole
// disk).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "afx/Afx.h"
#include "controls/DiskMapBlocks.h"
#include "controls/DiskMapLayout.h"
#include "controls/StaticEx.h"

// The label area's look: 0 normal, 1 highlighted (the whole disk), 2 disabled.
enum DiskMapMode : int { kMapNormal = 0, kMapHighlighted = 1, kMapDisabled = 2 };

class CStaticEx_Disk : public CStatic {
public:
    CStaticEx_Disk() = default;
    ~CStaticEx_Disk() override;

    // Set up before Create, in this order.
    int SetDiskIndex(int disk) {
        m_nDisk = disk;
        return 2;
    }
    void SetSelectable(BYTE selectable);
    // After Create.
    int SetDisk(int disk, int style, std::uint64_t diskId);
    int SetDiskSize(std::uint64_t sectors) {
        m_nDiskSectors = sectors;
        return 2;
    }
    int SetCaption(std::string_view text);

    void SetSelectMode(int mode);
    void SelectPartition(int disk, std::uint64_t start);
    bool HasSelection() const;
    void ClearSelection();
    void SetBlocksSelectable(BYTE selectable);

    int GetSelectMode() const { return m_nSelectMode; }
    // The block of slot `i`, or null (for tests and the dialogs' checks).
    CStaticEx* BlockAt(int i) const;

protected:
    int OnCreate(LPCREATESTRUCTA create);
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    LRESULT OnRButtonDblClk(WPARAM wp, LPARAM lp);
    void OnDestroy();
    BOOL OnEraseBkgnd(CDC*) { return FALSE; }
    // The keyboard (StaticEx_DiskKeys.cpp).
    UINT OnGetDlgCode() { return DLGC_WANTARROWS; }
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnSetFocus(CWnd* old);
    void OnKillFocus(CWnd* next);
    LRESULT OnParentNotify(WPARAM wp, LPARAM lp);
    DECLARE_MESSAGE_MAP()

private:
    void BuildBlocks();
    void MoveBlocks();
    void DrawLabel(CDC& dc);
    void SetBlockState(CStaticEx& block, int state);
    // The keyboard (StaticEx_DiskKeys.cpp).
    bool TakesKeys() const;
    void UpdateTabStop();
    void TakeFocusOnPress();
    int BlockCount() const;
    // The keys stand on the block the dialog shows picked, or on none.
    void FollowSelection();
    void ShowFocusMarks(bool focused);
    CRect LabelMarkRect() const;

    BYTE m_bSelectable = 0;
    DiskMapSlots m_slots;
    int m_nStyle = 0;
    int m_nSelectMode = kMapNormal;
    int m_nDisk = 0;
    std::string m_strCaption;
    std::uint64_t m_nDiskSectors = 0;
    std::uint64_t m_nDiskId = 0;
    // The slot of the block the keys stand on; -1 for none.
    int m_nKeyBlock = -1;
    bool m_bLabelMarked = false;
};
