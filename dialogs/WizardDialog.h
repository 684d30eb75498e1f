// What the wizards share: the banner across their top, the face with the line
// and the button band at its bottom, and their keys: Enter presses "Next" (or
// "Finish"), Esc presses "Cancel", and no other key ends or steps them.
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
    // The wizard's Cancel button: ends it as Esc would, through OnCancel.
    void OnButtonCancel() { OnCancel(); }
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()

private:
    // Paints what the page shows under the banner; the face needs nothing.
    virtual void PaintPage(CDC&) {}

    WizardLook m_look;
    DialogKeyButtons m_keyButtons;
};
