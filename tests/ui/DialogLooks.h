// What the screen shows of a dialog of the program, read from outside as a
// user sees it: which of its buttons wears the default button's frame, and
// which of its texts are cut off by the room they were given.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ui {

// The ids of the dialog's visible owner-drawn push buttons whose thick blue
// default frame shows on the screen.
std::vector<int> FramedButtons(HWND dialog);

// The texts of the dialog's visible static texts that need more room than
// their control has, each drawn with `font` as a static draws it (wrapped
// unless it is a no-wrap static), each with the room it has and needs.
std::vector<std::string> ClippedTexts(HWND dialog, HFONT font);

// "Arial", 15 pixels high, light: the font of the wizards' texts.
class WizardFont {
public:
    WizardFont();
    WizardFont(const WizardFont&) = delete;
    WizardFont& operator=(const WizardFont&) = delete;
    ~WizardFont();
    HFONT get() const { return font_; }

private:
    HFONT font_;
};

}  // namespace ui
