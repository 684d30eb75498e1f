/*
 * Drives real windows through the afx classes to check how messages find their handler: maps that
 * chain from a derived class to its base, clicks reflected to a control before its parent, and
 * keys offered to PreTranslateMessage in a modal loop. The small window classes count what reaches
 * them or return distinct numbers, and the tests compare those after sending messages. The dialog
 * tests need a template with id IDD_AFX_TEST that holds the button and the edit box.
 */
#include "AfxTestIds.h"
#include "afx/Afx.h"

#include <gtest/gtest.h>

namespace {

// Windows leaves the WM_APP range to applications, so these cannot collide with messages the
// STATIC window class handles itself.
constexpr UINT kAskBase = WM_APP + 1;
constexpr UINT kAskOverridden = WM_APP + 2;
constexpr UINT kFinish = WM_APP + 3;

class CBaseWnd : public CWnd {
protected:
    LRESULT OnAskBase(WPARAM, LPARAM) { return 1; }
    LRESULT OnAskOverridden(WPARAM, LPARAM) { return 2; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
    ON_MESSAGE(kAskBase, OnAskBase)
    ON_MESSAGE(kAskOverridden, OnAskOverridden)
END_MESSAGE_MAP()

class CDerivedWnd : public CBaseWnd {
protected:
    // Not virtual: it answers 20 only because the derived map's entry is searched before the base
    // map's.
    LRESULT OnAskOverridden(WPARAM, LPARAM) { return 20; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDerivedWnd, CBaseWnd)
    ON_MESSAGE(kAskOverridden, OnAskOverridden)
END_MESSAGE_MAP()

TEST(MessageMap, DerivedEntriesWinAndBaseEntriesStillAnswer) {
    CDerivedWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, "STATIC", "", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
    EXPECT_EQ(wnd.SendMessage(kAskOverridden), 20);
    EXPECT_EQ(wnd.SendMessage(kAskBase), 1);
    EXPECT_EQ(CWnd::FromHandle(wnd.m_hWnd), &wnd);
    // Kept aside because DestroyWindow clears m_hWnd, and the handle map is still to be checked
    // for this value.
    const HWND hWnd = wnd.m_hWnd;
    wnd.DestroyWindow();
    EXPECT_EQ(wnd.m_hWnd, nullptr);  // detached when the window went
    EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), nullptr);
}

// A button that sees its own clicks first; `passOn` lets the parent see them too.
class CReflectingButton : public CButton {
public:
    int m_nClicks = 0;
    BOOL m_bPassOn = FALSE;

protected:
    // TRUE ends the routing at the button, FALSE lets the notification go on to the parent's map.
    BOOL OnClicked() {
        ++m_nClicks;
        return !m_bPassOn;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CReflectingButton, CButton)
    ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
END_MESSAGE_MAP()

class CTestDialog : public CDialog {
public:
    CTestDialog() : CDialog(IDD_AFX_TEST) {}
    CReflectingButton m_button;
    CEdit m_edit;
    int m_nParentClicks = 0;
    int m_nEscapesSwallowed = 0;
    int m_nCancels = 0;
    bool m_bBoundAtInit = false;
    bool m_bEndFromInit = false;

    // Takes Esc before the dialog's own key handling, which would otherwise turn it into a cancel.
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
            ++m_nEscapesSwallowed;
            return TRUE;
        }
        return CDialog::PreTranslateMessage(msg);
    }

protected:
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, IDC_AFX_BUTTON, m_button);
        DDX_Control(dx, IDC_AFX_EDIT, m_edit);
    }
    BOOL OnInitDialog() override {
        // The base call runs DoDataExchange, which binds both controls, so the handles can be
        // checked only after it.
        CDialog::OnInitDialog();
        m_bBoundAtInit = m_button.m_hWnd != nullptr && m_edit.m_hWnd != nullptr;
        if (m_bEndFromInit) {
            // Posted, not sent: both wait in the queue until the modal loop runs, and Esc comes
            // out before the message that ends the dialog.
            m_edit.PostMessage(WM_KEYDOWN, VK_ESCAPE, 0);
            PostMessage(kFinish);
        }
        return TRUE;
    }
    void OnCancel() override {
        ++m_nCancels;
        CDialog::OnCancel();
    }
    void OnButton() { ++m_nParentClicks; }
    LRESULT OnFinish(WPARAM, LPARAM) {
        // 42 is neither IDOK (1) nor IDCANCEL (2), so DoModal can return it only through this
        // call.
        EndDialog(42);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestDialog, CDialog)
    ON_BN_CLICKED(IDC_AFX_BUTTON, OnButton)
    ON_MESSAGE(kFinish, OnFinish)
END_MESSAGE_MAP()

TEST(Dialog, ModalLoopOffersKeysToPreTranslateMessageAndEndsWithTheResult) {
    CTestDialog dlg;
    dlg.m_bEndFromInit = true;
    EXPECT_EQ(dlg.DoModal(), 42);
    EXPECT_TRUE(dlg.m_bBoundAtInit);
    EXPECT_EQ(dlg.m_nEscapesSwallowed, 1);
    EXPECT_EQ(dlg.m_nCancels, 0);  // Esc never reached the dialog
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_button.m_hWnd, nullptr);
}

TEST(Dialog, NotificationsReachTheControlFirstAndTheParentWhenPassedOn) {
    CTestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_AFX_TEST));
    const auto click = [&] {
        // Builds the WM_COMMAND a button sends its parent: id in the low word, notification code
        // in the high word, control handle in lParam.
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_AFX_BUTTON, BN_CLICKED),
                        reinterpret_cast<LPARAM>(dlg.m_button.m_hWnd));
    };
    click();
    EXPECT_EQ(dlg.m_button.m_nClicks, 1);
    EXPECT_EQ(dlg.m_nParentClicks, 0);
    dlg.m_button.m_bPassOn = TRUE;
    click();
    EXPECT_EQ(dlg.m_button.m_nClicks, 2);
    EXPECT_EQ(dlg.m_nParentClicks, 1);

    // No CWnd object owns the desktop window, so FromHandle has to make a temporary one, while the
    // permanent map still answers null. The pointer must not be used after DeleteTempMap.
    CWnd* temporary = CWnd::FromHandle(::GetDesktopWindow());
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(::GetDesktopWindow()), nullptr);
    CWnd::DeleteTempMap();
    dlg.DestroyWindow();
}

TEST(Controls, RichEditWindowsCanBeMadeOnceItsLibraryIsLoaded) {
    // Loading the library registers the rich edit window class; without that class Create has
    // nothing to instantiate.
    ASSERT_TRUE(AfxInitRichEdit());
    CDerivedWnd host;
    ASSERT_TRUE(host.CreateEx(0, "STATIC", "", WS_POPUP, CRect(0, 0, 100, 100), nullptr, 0));
    CRichEditCtrl rich;
    EXPECT_TRUE(rich.Create(WS_VISIBLE | ES_MULTILINE, CRect(0, 0, 90, 90), &host, 1));
}

}  // namespace
