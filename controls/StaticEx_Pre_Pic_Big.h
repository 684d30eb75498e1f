// The picture of the "View As Image" viewer: loads a picture file once to
// learn its size, and draws it at that size from its top-left corner on
// every paint, decoding the file again each time.
#pragma once

#include <string>

#include "afx/Afx.h"

class CStaticEx_Pre_Pic_Big : public CStatic {
public:
    CStaticEx_Pre_Pic_Big() = default;
    ~CStaticEx_Pre_Pic_Big() override;
    // Keeps the UTF-8 path. 0 with the picture's size in the control and in
    // `width` and `height`; -1, leaving both alone, when the file does not
    // decode as a picture.
    int LoadImage(std::string path, int* width, int* height);

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()

private:
    std::string m_strPath;
    int m_nWidth = 0;
    int m_nHeight = 0;
};
