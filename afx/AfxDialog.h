// CDialog: a dialog box from a template of the program's resources, modal with
// its own message loop (so PreTranslateMessage sees every message) or modeless.
#pragma once

#include "afx/AfxWnd.h"

class CDataExchange {
public:
    CDataExchange(CWnd* dlg, BOOL saveAndValidate) : m_pDlgWnd(dlg), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Binds a member control object to the template control with that id, once.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, CString& value);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

    // Runs the dialog until EndDialog; its result, or -1 when it could not be made.
    virtual INT_PTR DoModal();
    // Makes the dialog as a modeless window.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    virtual void DoDataExchange(CDataExchange*) {}
    // Shows the modal dialog once it is made and placed, before its loop runs.
    virtual void ShowModalWindow() { ::ShowWindow(m_hWnd, SW_SHOWNORMAL); }
    // A dialog that waits for the user shows the user's cursor from the
    // moment it shows, and again once each message it serves is done: the
    // wait cursor of work done before or in between never stands over it.
    // A dialog that watches work the program does meanwhile answers false.
    virtual bool WaitsForUser() const { return true; }
    void OnOKCommand() { OnOK(); }
    void OnCancelCommand() { OnCancel(); }
    DECLARE_MESSAGE_MAP()

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

private:
    friend INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
    HWND CreateFromTemplate(UINT templateId, HWND owner);
    void RunModalLoop();
    // Takes the ended dialog from the screen and has its owner show what it
    // covered.
    void HideModalWindow(HWND owner);

    bool m_bModal = false;
    bool m_bEndModal = false;
    int m_nModalResult = -1;
};
