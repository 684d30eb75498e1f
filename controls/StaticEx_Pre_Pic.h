// The main window's picture preview: draws a picture file scaled to fit its
// area, proportions kept and centred. It keeps only the path and the area's
// size and decodes the file again on every paint, so a file replaced on disk
// shows its new content at the next paint.
#pragma once

#include <string>

#include "afx/Afx.h"

// Fills a picture control with the colour its parent gives its statics: a
// static that paints itself erases nothing, and what was shown before (the
// text box's "Loading..." under the picture box) would stay beside the picture.
BOOL ErasePictureBackground(CWnd& control, CDC* dc);

class CStaticEx_Pre_Pic : public CStatic {
public:
    CStaticEx_Pre_Pic() = default;
    ~CStaticEx_Pre_Pic() override;
    // A UTF-8 path and the area to fit into; the caller repaints.
    void SetImage(std::string path, int width, int height);
    // 1 when GDI+ decodes the file as a picture, else 0.
    static int IsImageFile(const std::string& path);

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc) { return ErasePictureBackground(*this, dc); }
    DECLARE_MESSAGE_MAP()

private:
    std::string m_strPath;
    int m_nWidth = 0;
    int m_nHeight = 0;
};
