// Drives a modal dialog from inside its own loop: a thread timer runs one step
// each tick against the dialog found by its caption, the way a user would act
// on it between two messages.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/System.h"

using ModalStep = std::function<void(HWND dialog)>;

class ModalScript {
public:
    ModalScript(std::string caption, std::vector<ModalStep> steps);
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;
    std::size_t StepsRun() const;

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    UINT_PTR m_timer = 0;
};

// Helpers for the steps.
void PressButton(HWND dialog, int id);
// Posts the key as the keyboard would, so the dialog's loop sees it first.
void PostKey(HWND control, UINT key);
// A press and release at a client point, posted.
void PostClick(HWND control, POINT p);

HTREEITEM FindTreeItem(HWND tree, const std::string& text);
std::string TreeItemText(HWND tree, HTREEITEM item);
int TreeStateIndex(HWND tree, HTREEITEM item);
// A point on the item's check box, found with the tree's own hit test.
POINT TreeStateIconPoint(HWND tree, HTREEITEM item);
POINT TreeLabelPoint(HWND tree, HTREEITEM item);
// The item's label, in tree client coordinates, scrolled into view.
RECT TreeLabelRect(HWND tree, HTREEITEM item);

// Every message box the dialogs show while it lives, answered with OK.
class MessageBoxes {
public:
    MessageBoxes() {
        m_previous = platform::SetMessageBoxHook([this](const platform::MessageBoxCall& call) {
            calls.push_back(call);
            return platform::kIdOk;
        });
    }
    ~MessageBoxes() { platform::SetMessageBoxHook(m_previous); }
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;
    std::vector<platform::MessageBoxCall> calls;

private:
    platform::MessageBoxHook m_previous;
};
