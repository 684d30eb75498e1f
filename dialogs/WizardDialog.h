// What the wizards share: the banner across their top, the face with the line
// and the button band at its bottom, and their keys: Enter presses "Next" (or
// "Finish"), Esc presses "Cancel", and no other key ends or steps them. The
// arrow and page keys move in the list, combo box, edit or disk map that has
// the focus, and the arrows among the radio buttons of a page, so that every
// page can be done with the keyboard alone; elsewhere they are dropped. The
// button Enter presses is the wizard's default button on every page: the one
// its buttons frame, and the one that takes the focus a page change frees.
#pragma once

#include "afx/Afx.h"
#include "dialogs/DialogKeys.h"

// A wizard's banner (see PaintDialogBanner) and where its button band starts.
struct WizardLook {
    const char* title;
    COLORREF from;
    COLORREF to;
    UINT icon;
    int iconLeft;
    int textLeft;
    int bandLineFromBottom;
};

// The Disk Copy and Copy Partition wizards: the blue banner under `title`,
// and the frame round their lists.
WizardLook CopyWizardLook(const char* title);
inline constexpr COLORREF kCopyWizardListFrame = RGB(170, 170, 170);

class CWizardDialog : public CDialog {
public:
    // `buttons`: the wizard's "Next" and "Cancel" buttons.
    CWizardDialog(UINT templateId, CWnd* parent, const WizardLook& look, DialogKeyButtons buttons = {});
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
    // After a page changed what can take the keyboard: the focus goes to the
    // button Enter presses when it can be pressed; no push button that Enter
    // does not press keeps it (it would look like Enter's); and a focus that
    // went nowhere, or to a control now hidden or switched off, comes back
    // to the wizard, so that Enter and Esc reach it from the moment the page
    // shows. Run after every button's command and on activation; a page that
    // changes its buttons at other times runs it too.
    void SettleFocus();
    // The wizard's Cancel button: ends it as Esc would, through OnCancel.
    void OnButtonCancel() { OnCancel(); }
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    LRESULT OnGetDefId(WPARAM, LPARAM);
    void OnSetFocus(CWnd* old);
    DECLARE_MESSAGE_MAP()

private:
    // Paints what the page shows under the banner; the face needs nothing.
    virtual void PaintPage(CDC&) {}
    // The button Enter presses, while it is shown and enabled; else null.
    HWND PressableEnterButton() const;
    // The wizard window itself takes the focus, and keeps it: the dialog
    // manager would pass it on to the first button of the band.
    void HoldFocusOnWizard();
    bool m_bHoldingFocus = false;

    WizardLook m_look;
    DialogKeyButtons m_keyButtons;
};
