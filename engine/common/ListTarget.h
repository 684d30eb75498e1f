// The few control calls the disk engine makes when it fills a window's combo
// box or list, so the engine itself stays free of window code; the Windows
// build binds them to the real controls.
#pragma once

#include <string_view>

class ComboTarget {
public:
    virtual ~ComboTarget() = default;
    virtual void AddString(std::string_view text) = 0;
    virtual void SetWindowText(std::string_view text) = 0;
};

class ListTarget {
public:
    virtual ~ListTarget() = default;
    virtual int GetItemCount() const = 0;
    virtual int InsertItem(int index, std::string_view text) = 0;
};
