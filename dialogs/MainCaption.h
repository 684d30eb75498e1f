// The main window's caption, by which the side panel, the dialogs that stand
// in for it and the tests find it.
#pragma once

inline constexpr const char* kMainCaption = "Velmaris Data Recovery";
