// "View As Image": the previewed picture at its own size, in a window fitted
// to it and centred on the window it was opened from, or filling the work
// area when the picture is as large as it. Esc and Enter close it.
#pragma once

#include <string>

#include "afx/Afx.h"
#include "controls/StaticEx_Pre_Pic_Big.h"

class CDLGBigPic : public CDialog {
public:
    explicit CDLGBigPic(CWnd* parent = nullptr);
    // The picture file (UTF-8) the viewer loads when it opens.
    void SetPicturePath(std::string path);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()

private:
    std::string m_strPath;
    int m_nWidth = 0;
    int m_nHeight = 0;
    CStaticEx_Pre_Pic_Big m_picture;
};
