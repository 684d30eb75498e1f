// The "Disk Range" dialog: the disk and the stretch of it that Full Scan and
// Disk Deep Scan read, picked on a disk map (a partition block, or for Disk
// Deep Scan the whole disk). On "Scan" it leaves the range in
// g_nDeepScanDisk, g_nDeepRangeStart, g_nProgressTotal / g_nProgressRange and
// g_strRangeDiskName (dialogs/DiskRangeChoice.h). Opening it puts the search
// filter back to its defaults; for Full Scan it offers the search filter.
// Everything in it can be done with the keyboard alone: the arrows choose the
// disk in its box, the range among the radios and the block on the map.
#pragma once

#include "afx/Afx.h"
#include "controls/EditEx/EditEx.h"
#include "controls/StaticEx_Disk.h"
#include "controls/XPButton.h"

class CDLGRecoveryDiskRange : public CDialog {
public:
    explicit CDLGRecoveryDiskRange(CWnd* parent = nullptr);
    // Shows the "Search Filter" button (1) or hides it (0); before DoModal.
    void SetShowSearchFilter(BYTE show) { m_bShowSearchFilter = show; }
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnRadioFullDisk();
    void OnRadioSpecifiedRange();
    void OnButtonSearchFilter();
    void OnCloseupComboDisk() { m_bDiskChanged = 1; }
    // A disk picked by the arrow keys in the closed box (an open list says
    // so as it closes up).
    void OnSelchangeComboDisk() {
        if (m_comboDisk.SendMessage(CB_GETDROPPEDSTATE) == 0) m_bDiskChanged = 1;
    }
    void OnTimer(UINT_PTR id);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType);
    void OnClose();
    DECLARE_MESSAGE_MAP()

private:
    bool IsFullScan() const;
    void PlaceWindow();
    void CreateRangeControls();
    void CreateLbaControls();
    void PlaceButtons();
    void BuildDiskMap(int disk, bool selectable);
    void MakeMapSelectable(bool selectable, int mode);
    void SetLbaTexts(const char* first, const char* last);
    void SetLbaTexts(std::uint64_t first, std::uint64_t last);
    void ServePicks();
    void ServeDiskChange();
    void ServeMapPick();
    bool IsFullDiskChecked() const { return m_radioFullDisk.GetCheck() == BST_CHECKED; }

    BYTE m_bShowSearchFilter = 0;
    int m_nDisk = 0;
    BYTE m_bDiskChanged = 0;
    CBrush m_brushFace;
    CBrush m_brushWhite;
    CFont m_font;
    CRect m_rcMap;
    CStaticEx_Disk m_map;
    CEditEx m_editFirst;
    CEditEx m_editLast;
    CXPButton m_btnSearchFilter;
    CXPButton m_btnScan;
    CXPButton m_btnCancel;
    CComboBox m_comboDisk;
    CButton m_groupRange;
    CButton m_radioFullDisk;
    CButton m_radioSpecified;
    CButton m_groupMap;
    CStatic m_textHint;
    CStatic m_textTotal;
    CStatic m_labelFirst;
    CStatic m_labelLast;
};
