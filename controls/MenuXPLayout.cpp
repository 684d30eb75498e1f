#include "controls/MenuXPLayout.h"

#include <algorithm>
#include <cctype>

int MenuItemHeight(int tmHeight) { return std::max(tmHeight + 2, 16) + 4; }

int MenuSeparatorHeight(int tmHeight) { return tmHeight / 2 + 2; }

uint32_t PackPopupItemData(int widestCaption, int widestShortcut, int itemHeight) {
    return (static_cast<uint32_t>(widestCaption) << 16) | ((static_cast<uint32_t>(widestShortcut) & 0xFF) << 8) |
           (static_cast<uint32_t>(itemHeight) & 0xFF);
}

MenuItemSize MeasureMenuItemData(uint32_t data) {
    const int height = static_cast<int>(data & 0xFF);
    const int caption = static_cast<int>(data >> 16);
    if (height == 0) return {caption + 4, 0};
    return {caption + static_cast<int>((data >> 8) & 0xFF) + kMenuExtraWidth, height};
}

std::string MenuCaptionPart(const std::string& text) { return text.substr(0, text.find('\t')); }

std::string MenuShortcutPart(const std::string& text) {
    const size_t tab = text.find('\t');
    return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

std::string MenuCaptionWithoutMnemonic(const std::string& caption) {
    std::string out = caption;
    if (const size_t amp = out.find('&'); amp != std::string::npos) out.erase(amp, 1);
    return out;
}

int FindMenuMnemonic(const std::vector<std::string>& captions, char ch) {
    const auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    const char wanted = upper(ch);
    for (size_t item = 0; item < captions.size(); ++item) {
        std::string text = captions[item];
        std::transform(text.begin(), text.end(), text.begin(), upper);
        for (int pos = static_cast<int>(text.size()) - 2; pos >= 0; --pos) {
            const bool isMnemonic = text[static_cast<size_t>(pos)] == '&' &&
                                    text[static_cast<size_t>(pos) + 1] == wanted &&
                                    (pos == 0 || text[static_cast<size_t>(pos) - 1] != '&');
            if (isMnemonic) return static_cast<int>(item);
        }
    }
    return -1;
}
