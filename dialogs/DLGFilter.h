// The "Advanced filter" dialog of the Filter command: whether to filter, and
// by an extension group, a size range in KB and a range of one of three
// dates. Every run starts from the same state; OK keeps the settings in the
// dialog object for the command to read.
#pragma once

#include "afx/Afx.h"
#include "afx/DateTimeCtrl.h"
#include "dialogs/FilterSettings.h"

class CDLGFilter : public CDialog {
public:
    explicit CDLGFilter(CWnd* parent = nullptr);
    BOOL PreTranslateMessage(MSG* msg) override;
    // The settings OK stored; 1.
    int GetFilterSettings(AdvancedFilterSettings& settings) const;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnRadioUseFilter();
    void OnRadioDoNotUseFilter();
    void OnCheckByFilename();
    void OnCheckBySize();
    void OnCheckByDate();
    void OnChangeEditSizeFrom();
    void OnChangeEditSizeTo();
    void OnCloseupComboDateKind();
    void OnCloseupDateFrom(NMHDR* header, LRESULT* result);
    void OnCloseupDateTo(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void EnableFilterControls(BOOL enable);
    void EnableByCheckBoxes();
    void Tick(CButton& box);
    bool IsTicked(const CButton& box) const { return box.GetCheck() == BST_CHECKED; }

    AdvancedFilterSettings m_settings;
    BYTE m_bReady = 0;
    CButton m_radioUse;
    CButton m_radioDoNotUse;
    CButton m_checkByName;
    CButton m_checkBySize;
    CButton m_checkByDate;
    CComboBox m_comboDateKind;
    CComboBox m_comboGroup;
    CEdit m_editSizeFrom;
    CEdit m_editSizeTo;
    CDateTimeCtrl m_dateFrom;
    CDateTimeCtrl m_dateTo;
};
