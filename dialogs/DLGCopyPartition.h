// The "Copy Partition" wizard: the user picks a partition of any disk, then an
// unallocated region (on the same disk or another) for its copy, then Finish;
// the copy is queued, run under the progress dialog, and the disks are read
// again. One virtual list shows every disk's partitions; the wizard keeps the
// row texts and answers the list's cell requests from them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "afx/Afx.h"
#include "controls/QuickList.h"
#include "controls/XPButton.h"
#include "dialogs/WizardDialog.h"

struct CopyPartitionRows;

class CDLGCopyPartition : public CWizardDialog {
public:
    explicit CDLGCopyPartition(CWnd* parent = nullptr);
    ~CDLGCopyPartition() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnButtonBack();
    void OnButtonNext();
    void OnClickPartitionList(NMHDR* hdr, LRESULT* result);
    void OnItemchangedPartitionList(NMHDR* hdr, LRESULT* result);
    LRESULT OnListGetCellData(WPARAM wp, LPARAM lp);
    LRESULT OnListCellClick(WPARAM wp, LPARAM lp);
    LRESULT OnListNavigateTest(WPARAM wp, LPARAM lp);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType);
    void OnTimer(UINT_PTR id);
    void OnClose();
    DECLARE_MESSAGE_MAP()

private:
    void PaintPage(CDC& dc) override;
    void PlaceWindow();
    void PlaceControls();
    void CreateColumns();
    void FillPartitionList();
    void SelectRow(int row);
    void SetMessage(const std::string& text);
    void PlaceMessage(const std::string& text);
    void SetGuide(const char* text);
    // The guide's place: one line above the list, or the list's room on the
    // last page.
    void PlaceGuide(bool tall);
    std::string PlanSummary() const;
    void EnableNext(bool enable);
    void ServeSourceClick(int row);
    void ServeTargetClick(int row);
    void RunFinish();
    bool CheckFinishInputs();

    int m_nSourceStyle = 0;
    int m_nTargetStyle = 0;
    std::string m_szSourceName;
    std::string m_szSourceFs;
    // As the list names it (FAT12 where the engine says FAT16).
    std::string m_szSourceFsShown;
    int m_nSourceDisk = 0;
    std::uint64_t m_nSourceStart = 0;
    std::uint64_t m_nSourceSectors = 0;
    int m_nSourceKind = 0;
    std::unique_ptr<CopyPartitionRows> m_Rows;
    std::string m_strTargetStyle;
    int m_nTargetKind = 0;
    int m_nNewPartitionKind = 0;
    std::uint64_t m_nSourceRegionSectors = 0;
    std::uint64_t m_nTargetRegionSectors = 0;
    int m_nPage = -1;
    bool m_bFocusListOnTick = true;
    // The wizard itself selects a row: nothing is chosen by that.
    bool m_bSelecting = false;

    CQuickList m_list;
    CXPButton m_btnBack;
    CXPButton m_btnNext;
    CXPButton m_btnCancel;
    CStatic m_textGuide;
    CStatic m_textMessage;
    CFont m_font;
    CBrush m_brushFace;
    CImageList m_images;
};
