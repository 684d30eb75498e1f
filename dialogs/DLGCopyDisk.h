// The "Disk Copy" wizard: page -1 picks the source disk, page 0 the target,
// page 1 asks for consent to empty the target and offers "Finish", which
// queues the copy and runs it under the progress dialog.
#pragma once

#include <cstdint>
#include <string>

#include "afx/Afx.h"
#include "controls/StaticEx_Disk.h"
#include "controls/XPButton.h"
#include "dialogs/WizardDialog.h"

class CDLGCopyDisk : public CWizardDialog {
public:
    explicit CDLGCopyDisk(CWnd* parent = nullptr);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnButtonBack();
    void OnButtonNext();
    void OnRadioDeletePartitions();
    void OnRadioKeepPartitions();
    void OnClickDiskList(NMHDR* header, LRESULT* result);
    void OnRclickDiskList(NMHDR* header, LRESULT* result) { OnClickDiskList(header, result); }
    void OnDblclkDiskList(NMHDR* header, LRESULT* result);
    void OnRdblclkDiskList(NMHDR* header, LRESULT* result) { OnDblclkDiskList(header, result); }
    void OnItemchangedDiskList(NMHDR* header, LRESULT* result);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType);
    void OnClose();
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void PaintPage(CDC& dc) override;
    // Start.
    void ComputeLayout();
    void SetUpList();
    // One row per present disk but `leftOut` (-1: none).
    void ListDisks(int leftOut);
    void CreatePageControls();
    void PlaceTemplateControls();
    // Pages.
    void BuildDiskMap(int disk, int id, bool afterClick);
    void SetMessage(const char* text);
    void SetGuide(const char* text);
    void ShowDiskPage(bool show);
    void MarkRow(int row);
    int KeepSelection();
    int DiskOfRow(int row) const;
    void JudgeSource(int row);
    void JudgeTarget(int row);
    void RunFinish();

    int m_nSourceDisk = 0;
    std::uint64_t m_nSourceSectors = 0;
    std::uint64_t m_nTargetSectors = 0;
    std::string m_strSourceSize;
    std::uint64_t m_nCopySectors = 0;
    int m_nShownRow = -3;
    int m_nClickedRow = -4;
    CRect m_rcClient;
    CRect m_rcMap;
    CRect m_rcGuide;
    CRect m_rcConfirm;
    int m_nPage = -1;
    // The wizard itself marks a row: no disk is chosen by that.
    bool m_bMarking = false;
    CImageList m_images;

    CListCtrl m_listDisks;
    CStatic m_textMessage;
    CStatic m_textGuide;
    CStaticEx_Disk m_map;
    CButton m_radioDelete;
    CButton m_radioKeep;
    CXPButton m_btnBack;
    CXPButton m_btnNext;
    CXPButton m_btnCancel;
    CFont m_fontList;
    CFont m_fontText;
    CBrush m_brushFace;
};
