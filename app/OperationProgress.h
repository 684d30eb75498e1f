// The Operation Progress dialog as the main window runs it. Apart from the
// dialog's own header, whose log list and the main window's file list each
// bring their own cell types.
#pragma once

#include "afx/Afx.h"

// Runs the dialog modally in front of `owner` until the running worker clears
// the busy flag or the user cancels; `volume` ("E:") fills the device row,
// null leaves it empty. Returns what DoModal returned.
INT_PTR RunOperationProgress(CWnd* owner, const char* volume);
