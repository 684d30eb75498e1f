// CHyperLink: a static text that acts as a web link: link, visited and hover
// colours, underline modes, a tooltip with its target, opening with the shell.
#pragma once

#include "afx/Afx.h"

class CHyperLink : public CStatic {
public:
    CHyperLink();
    ~CHyperLink() override;

    void SetURL(const CString& url);
    CString GetURL() const { return m_strUrl; }
    void SetUnderline(int mode);
    int GetUnderline() const { return m_nUnderlineMode; }
    void SetLinkColors(COLORREF link, COLORREF visited, COLORREF hover);
    COLORREF GetLinkColor() const { return m_crLink; }
    COLORREF GetVisitedColor() const { return m_crVisited; }
    COLORREF GetHoverColor() const { return m_crHover; }
    void SetVisited(BOOL visited = TRUE);
    BOOL GetVisited() const { return m_bVisited; }
    void SetLinkCursor(HCURSOR cursor);
    HCURSOR GetLinkCursor() const { return m_hOverCursor; }
    void SetAutoSize(BOOL autoSize = TRUE);
    BOOL GetAutoSize() const { return m_bAutoSize; }
    BOOL IsHovered() const { return m_bHover; }
    // The shell's result: above 32 for success.
    static INT_PTR OpenLink(const char* url, int showCmd);

    BOOL DestroyWindow() override;
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void PreSubclassWindow() override;
    HBRUSH CtlColor(CDC* dc, UINT ctlType);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void OnMouseMove(UINT flags, CPoint point);
    void OnTimer(UINT_PTR id);
    void OnClicked();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    void FitWindowToText();
    void LoadHandCursor();
    static void ShowOpenError(INT_PTR result);

    COLORREF m_crLink = RGB(0, 0, 238);
    COLORREF m_crVisited = RGB(85, 26, 139);
    COLORREF m_crHover = RGB(255, 0, 0);
    BOOL m_bHover = FALSE;
    BOOL m_bVisited = FALSE;
    int m_nUnderlineMode = -1;
    BOOL m_bAutoSize = TRUE;
    CString m_strUrl;
    CFont m_fontUnderline;
    CFont m_fontPlain;
    HCURSOR m_hOverCursor = nullptr;
    CToolTipCtrl m_tooltip;
    UINT m_nTimerId = 100;
};
