// Every message box of the program stands in front of the window the user
// has before them, centred on it. A box without an owner (the engines'
// messages) is owned by the window in front on the window thread: the
// progress or wait dialog that waits for the worker raising it, a wizard, or
// the main window. A box asked for on a worker thread is shown by the window
// thread, which owns every window of the program; the worker waits for the
// answer.
#pragma once

// Installs the message-box hook that shows them so; once, at start-up, on
// the window thread.
void InstallCentredMessageBoxes();
