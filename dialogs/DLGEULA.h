// "END-USER LICENSE AGREEMENT": the agreement, a rich text of the program's
// resources, in a read-only rich-edit control the user can scroll and select;
// it opens at the top of the text, and Enter or Esc closes it.
#pragma once

#include "afx/Afx.h"
#include "controls/RichEditCtrlGS.h"

class CDLGEULA : public CDialog {
public:
    explicit CDLGEULA(CWnd* parent = nullptr);
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()

private:
    CRichEditCtrlGS m_text;
};
