// Sizes of the owner-drawn menu items: what the menu converter stores in each
// item's data word and what the measuring step reads back from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The band at the left of a pop-up item ends here; the caption starts at kMenuTextStart.
constexpr int kMenuBandEnd = 22;
constexpr int kMenuTextStart = 30;
constexpr int kMenuExtraWidth = 42;

int MenuItemHeight(int tmHeight);
int MenuSeparatorHeight(int tmHeight);
// Pop-up item: widest caption in bits 16-31, widest shortcut (low 8 bits) in
// bits 8-15, item height in bits 0-7.
uint32_t PackPopupItemData(int widestCaption, int widestShortcut, int itemHeight);

struct MenuItemSize {
    int width = 0;
    int height = 0;
    bool operator==(const MenuItemSize&) const = default;
};
// A zero low byte marks a menu-bar item, which measures its caption plus 4.
MenuItemSize MeasureMenuItemData(uint32_t data);

// Caption proper and shortcut: the text before and after the first tab.
std::string MenuCaptionPart(const std::string& text);
std::string MenuShortcutPart(const std::string& text);
// The caption with its first ampersand removed, as it is measured.
std::string MenuCaptionWithoutMnemonic(const std::string& caption);

// The index of the first caption whose mnemonic (an ampersand not itself
// preceded by one) is ch, case-insensitive; -1 when none is.
int FindMenuMnemonic(const std::vector<std::string>& captions, char ch);
