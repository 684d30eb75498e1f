// The test dialog holding one control of each kind, and pixel helpers that read
// what a control painted back with GetDIBits.
#pragma once

#include "afx/Afx.h"
#include "controls/ButtonST/BtnSTast.h"
#include "controls/ButtonST/BtnSTsys.h"
#include "controls/ButtonST/BtnSTtab.h"
#include "controls/EditEx/EditEx.h"
#include "controls/HyperLink.h"
#include "controls/SkinListCtrl.h"
#include "controls/XPButton.h"
#include "controls/xySplitterWnd.h"

#include <functional>
#include <string>
#include <vector>

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> colours;  // top-down rows
    COLORREF At(int x, int y) const {
        return colours.at(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
    }
};

// A 32-bit memory canvas; Read() takes its pixels back with GetDIBits.
class Canvas {
public:
    Canvas(int w, int h);
    ~Canvas();
    CDC& dc() { return m_dc; }
    Pixels Read() const;

private:
    int m_w, m_h;
    CDC m_dc;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
};

// Paints an owner-drawn control the way its parent asks it to: WM_DRAWITEM to
// the parent, reflected to the control, on a memory canvas.
Pixels RenderOwnerDrawn(CWnd& control, UINT itemState = 0);
// What the window shows on the screen.
Pixels CaptureWindow(HWND wnd);
// Colour i of the 256-step gradient ramp from `from` to `to`.
COLORREF Ramp(COLORREF from, COLORREF to, int i);
void PumpMessages();
// Live GDI objects of this process.
int GdiObjectCount();
void SaveBmp(const std::string& path, const Pixels& pixels);

class CControlsTestDlg : public CDialog {
public:
    CControlsTestDlg();
    CXPButton m_xp, m_xp2;
    CBtnSTtab m_tab, m_tab2, m_check;
    CBtnSTsys m_close, m_min;
    CBtnSTast m_ast;
    CHyperLink m_link;
    CEditEx m_edit;
    CxSplitterWnd m_splitter;
    CSkinListCtrl m_list;
    int m_nSplitterMoves = 0;
    WPARAM m_lastSplitterDistance = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnPaint();
    LRESULT OnSplitterMoved(WPARAM wp, LPARAM lp);
    DECLARE_MESSAGE_MAP()
};

// The test dialog, made once and shown for every test of the suite.
CControlsTestDlg& SharedDialog();
