// Reads and clicks the tree and list controls of another process. Messages
// whose arguments point at memory (item texts, rectangles, hit tests) get a
// block of the program's own memory, as a screen reader would do it.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ui {

// A block of memory inside another process; freed on destruction.
class RemoteMemory {
public:
    RemoteMemory(HANDLE process, std::size_t size);
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;
    ~RemoteMemory();

    bool valid() const { return address_ != nullptr; }
    LPARAM param(std::size_t offset = 0) const { return reinterpret_cast<LPARAM>(at(offset)); }
    char* at(std::size_t offset) const { return static_cast<char*>(address_) + offset; }
    bool Write(const void* data, std::size_t size, std::size_t offset = 0) const;
    bool Read(void* data, std::size_t size, std::size_t offset = 0) const;

private:
    HANDLE process_;
    void* address_ = nullptr;
};

// A tree control of the program.
class RemoteTree {
public:
    RemoteTree(HANDLE process, HWND tree) : process_(process), tree_(tree) {}

    HWND window() const { return tree_; }
    HTREEITEM Root() const;
    HTREEITEM Child(HTREEITEM item) const;
    HTREEITEM Next(HTREEITEM item) const;
    HTREEITEM Selected() const;
    std::string Text(HTREEITEM item) const;
    // The text whole, letters the ANSI code page lacks included.
    std::wstring WideText(HTREEITEM item) const;
    // The texts of an item's children, or of the top-level items for null.
    std::vector<std::string> ChildTexts(HTREEITEM parent) const;
    // The first child (top-level item for a null parent) with this text.
    HTREEITEM Find(HTREEITEM parent, const std::string& text) const;
    // The first child whose text begins with `prefix`.
    HTREEITEM FindPrefix(HTREEITEM parent, const std::string& prefix) const;
    // The item's check-box state image (0 none, 1 unticked, 2 partly, 3 ticked).
    int CheckState(HTREEITEM item) const;
    RECT ItemRect(HTREEITEM item, bool textOnly) const;
    // A point of the item, in tree client coordinates, where the tree's own
    // hit test answers `part` (TVHT_ONITEMSTATEICON, TVHT_ONITEMLABEL, ...).
    bool PointOn(HTREEITEM item, UINT part, POINT& point) const;
    // Makes the item visible and clicks its part; false when no such part shows.
    bool Click(HTREEITEM item, UINT part) const;

private:
    HANDLE process_;
    HWND tree_;
};

// A report-view list control of the program.
class RemoteList {
public:
    RemoteList(HANDLE process, HWND list) : process_(process), list_(list) {}

    HWND window() const { return list_; }
    int Count() const;
    // The first selected row, or -1.
    int Selected() const;
    // Selects and focuses a row as the arrow keys would (no click, no preview).
    bool Select(int row) const;
    std::string Text(int row, int column) const;
    // A column's heading.
    std::string Heading(int column) const;
    // Writes a cell's text, as the program itself could (LVM_SETITEMTEXT).
    bool SetText(int row, int column, const std::string& text) const;
    // Every row, each as its column texts.
    std::vector<std::vector<std::string>> Rows(int columns) const;
    // The first row whose column text equals `text`, or -1.
    int FindRow(int column, const std::string& text) const;
    RECT CellRect(int row, int column) const;
    // Clicks at a point of the row's cell, in list client coordinates.
    void ClickAt(int row, int column, int dx, int dy) const;

private:
    HANDLE process_;
    HWND list_;
};

// Marks the whole window to be painted again and waits until its thread has
// painted it: what the screen shows there is the window as it stands.
bool AwaitRepainted(HWND window, DWORD milliseconds);
// A left click at a point of the window's client area: the cursor goes there
// first, so the handlers that read the message's cursor position agree.
void Click(HWND window, POINT client);
// Sends BFFM_SETSELECTIONW with a path to a folder browser of the program.
bool SetBrowserSelection(HANDLE process, HWND browser, const std::wstring& path);

}  // namespace ui
