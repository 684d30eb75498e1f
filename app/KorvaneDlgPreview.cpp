// The preview of the file list's current file.
#include "app/KorvaneDlg.h"

int CKorvaneDlg::PreviewFile(int /*row*/) {
    // Nothing is previewed yet.
    return 1;
}
