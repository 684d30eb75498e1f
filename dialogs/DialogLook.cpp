#include "dialogs/DialogLook.h"

void PaintDialogBands(CDC* dc, const CRect& client, int lineFromBottom) {
    const int line = client.bottom - lineFromBottom;
    dc->FillSolidRect(client.left, client.top, client.Width(), line - client.top, kDialogFace);
    dc->FillSolidRect(client.left, line, client.Width(), 1, kDialogLine);
    dc->FillSolidRect(client.left, line + 1, client.Width(), client.bottom - line - 1, kDialogButtonBand);
}

BOOL CreateDialogFont(CFont& font) {
    return font.CreateFont(15, 0, 0, 0, FW_LIGHT, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial");
}

bool IsDroppedDialogKey(const MSG* msg) {
    if (msg->message != WM_KEYDOWN) return false;
    switch (msg->wParam) {
        case VK_ESCAPE:
        case VK_RETURN:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_UP:
        case VK_DOWN: return true;
        default: return false;
    }
}

bool IsDroppedViewerKey(const MSG* msg) {
    return msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN);
}
