#include "dialogs/WizardDialog.h"

#include "dialogs/DialogLook.h"
#include "res/DataBackupResource.h"

WizardLook CopyWizardLook(const char* title) {
    return {title, RGB(102, 153, 204), RGB(51, 102, 204), IDI_COPY_BANNER, 6, 44, 50};
}

BEGIN_MESSAGE_MAP(CWizardDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CWizardDialog::CWizardDialog(UINT templateId, CWnd* parent, const WizardLook& look, DialogKeyButtons buttons)
    : CDialog(templateId, parent), m_look(look), m_keyButtons(buttons) {}

BOOL CWizardDialog::PreTranslateMessage(MSG* msg) {
    if (TakeEnterOrEsc(m_hWnd, msg, m_keyButtons) || IsDroppedMoveKey(msg)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CWizardDialog::OnPaint() {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    PaintDialogBanner(dc, c, m_look.title, m_look.from, m_look.to, m_look.icon, m_look.iconLeft, m_look.textLeft);
    PaintPage(dc);
}

BOOL CWizardDialog::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    PaintDialogBands(dc, client, m_look.bandLineFromBottom);
    return TRUE;
}
