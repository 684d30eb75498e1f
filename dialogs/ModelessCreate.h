// The main window's modeless companions (the side panel, the wait box) are
// made here: one that cannot be allocated or created ends the program.
#pragma once

#include <memory>
#include <new>

#include "afx/Afx.h"

// Shows the out-of-memory message (owned by `messageOwner`) and ends the
// program with exit code 9.
[[noreturn]] void ExitNoMemoryForWindow(CWnd* messageOwner);

// Allocates a dialog and makes its window from `templateId`, owned by
// `owner`; a failure of either ends the program as ExitNoMemoryForWindow does,
// so no half-made window is ever used.
template <class Dialog>
std::unique_ptr<Dialog> CreateModelessOrExit(UINT templateId, CWnd* owner) {
    std::unique_ptr<Dialog> dialog(new (std::nothrow) Dialog(nullptr));
    if (!dialog || !dialog->Create(templateId, owner)) {
        dialog.reset();
        ExitNoMemoryForWindow(owner);
    }
    return dialog;
}
