// Every message box of the program stands centred on the window it belongs
// to: its owner, or, for a box without one (the engines' messages, from any
// thread), the main window.
#pragma once

// Installs the message-box hook that places them so; once, at start-up.
void InstallCentredMessageBoxes();
