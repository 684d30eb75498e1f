/*
 * Works tree and list controls of another process by sending them window messages. Where a message
 * takes a pointer, the request is written into a RemoteMemory block inside that process, with any
 * text buffer straight behind the structure; the message then carries the block's address, and the
 * answer is copied back. Items and rows are looked up by asking the control afresh, since no
 * result is cached. Clicks take another way: the real cursor is moved, the control is given time
 * to take the move, and then a press and a release are posted to it.
 */
#include "RemoteControls.h"

#include <shlobj.h>

namespace ui {

namespace {

// Room for one text with its terminating zero; the wide read counts it in characters instead of
// bytes. Longer texts come back cut to 1023.
constexpr std::size_t kTextBytes = 1024;
constexpr DWORD kMoveTakenMs = 5000;
constexpr DWORD kMoveTakenPollMs = 5;

// A move of the pointer reaches the window's thread as input, which it takes
// after the messages posted to it: a press posted before the thread has taken
// the move may be followed by the move, without the button held, and a list
// view takes that as the end of the press and sends no click for the
// release. The thread paints only once it has taken its input, so the move
// is taken once the window has painted what is marked here. A hidden window
// paints nothing, and is not waited for.
void AwaitMoveTaken(HWND window) {
    if (!::IsWindowVisible(window)) return;
    // The result is dropped: a window that has not painted in time is clicked all the same.
    AwaitRepainted(window, kMoveTakenMs);
}

}  // namespace

// The update region stays non-empty until the window's thread paints, so polling it tells when
// that has happened.
bool AwaitRepainted(HWND window, DWORD milliseconds) {
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE);
    // The time is the sum of the sleeps asked for, not a clock: 5000 ms at 5 ms each is 1000
    // sleeps, and longer in real time if sleeps overrun.
    for (DWORD waited = 0; ::GetUpdateRect(window, nullptr, FALSE); waited += kMoveTakenPollMs) {
        if (waited >= milliseconds) return false;
        ::Sleep(kMoveTakenPollMs);
    }
    return true;
}

// The process handle is borrowed and must stay open until the destructor has run. A failed
// allocation leaves the address null, which Write and Read answer with false.
RemoteMemory::RemoteMemory(HANDLE process, std::size_t size) : process_(process) {
    address_ = ::VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

RemoteMemory::~RemoteMemory() {
    // MEM_RELEASE demands a size of 0 and gives back the whole reservation.
    if (address_) ::VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
}

bool RemoteMemory::Write(const void* data, std::size_t size, std::size_t offset) const {
    SIZE_T done = 0;
    // The address is tested first, because at() on a null block would yield a small bogus address.
    // A partial copy counts as a failure.
    return address_ && ::WriteProcessMemory(process_, at(offset), data, size, &done) && done == size;
}

bool RemoteMemory::Read(void* data, std::size_t size, std::size_t offset) const {
    SIZE_T done = 0;
    // Callers that drop this result rely on the zeroes they put in their buffer beforehand.
    return address_ && ::ReadProcessMemory(process_, at(offset), data, size, &done) && done == size;
}

// ---- tree ----

HTREEITEM RemoteTree::Root() const {
    // This message carries no pointer, so no remote block is needed. The handle returned means
    // something only to this tree and is passed back to it unchanged.
    return reinterpret_cast<HTREEITEM>(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0));
}

HTREEITEM RemoteTree::Child(HTREEITEM item) const {
    return reinterpret_cast<HTREEITEM>(
        ::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
}

HTREEITEM RemoteTree::Next(HTREEITEM item) const {
    return reinterpret_cast<HTREEITEM>(
        ::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
}

HTREEITEM RemoteTree::Selected() const {
    return reinterpret_cast<HTREEITEM>(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_CARET, 0));
}

// An empty string stands for a failure as well as for an item without text.
std::string RemoteTree::Text(HTREEITEM item) const {
    RemoteMemory memory(process_, sizeof(TVITEMA) + kTextBytes);
    TVITEMA request{};
    request.mask = TVIF_TEXT | TVIF_HANDLE;
    request.hItem = item;
    // An address in the other process: the control writes there, and this side must not
    // dereference it.
    request.pszText = memory.at(sizeof(TVITEMA));
    request.cchTextMax = static_cast<int>(kTextBytes);
    if (!memory.Write(&request, sizeof request)) return {};
    if (!::SendMessageA(tree_, TVM_GETITEMA, 0, memory.param())) return {};
    char text[kTextBytes] = {};
    // One byte less than the buffer is read, so its last zero stays and the text is terminated
    // even if the control filled all of its room.
    memory.Read(text, sizeof text - 1, sizeof(TVITEMA));
    return text;
}

std::wstring RemoteTree::WideText(HTREEITEM item) const {
    // The buffer holds 1024 characters, so it takes 2048 bytes behind the structure.
    RemoteMemory memory(process_, sizeof(TVITEMW) + kTextBytes * sizeof(wchar_t));
    TVITEMW request{};
    request.mask = TVIF_TEXT | TVIF_HANDLE;
    request.hItem = item;
    request.pszText = reinterpret_cast<wchar_t*>(memory.at(sizeof(TVITEMW)));
    request.cchTextMax = static_cast<int>(kTextBytes);
    if (!memory.Write(&request, sizeof request)) return {};
    if (!::SendMessageW(tree_, TVM_GETITEMW, 0, memory.param())) return {};
    wchar_t text[kTextBytes] = {};
    memory.Read(text, (kTextBytes - 1) * sizeof(wchar_t), sizeof(TVITEMW));
    return text;
}

std::vector<std::string> RemoteTree::ChildTexts(HTREEITEM parent) const {
    std::vector<std::string> texts;
    for (HTREEITEM item = parent ? Child(parent) : Root(); item; item = Next(item)) texts.push_back(Text(item));
    return texts;
}

HTREEITEM RemoteTree::Find(HTREEITEM parent, const std::string& text) const {
    // Direct children only, compared exactly and with case. Each candidate costs a full round trip
    // through Text.
    for (HTREEITEM item = parent ? Child(parent) : Root(); item; item = Next(item))
        if (Text(item) == text) return item;
    return nullptr;
}

HTREEITEM RemoteTree::FindPrefix(HTREEITEM parent, const std::string& prefix) const {
    for (HTREEITEM item = parent ? Child(parent) : Root(); item; item = Next(item))
        if (Text(item).rfind(prefix, 0) == 0) return item;
    return nullptr;
}

int RemoteTree::CheckState(HTREEITEM item) const {
    const auto state = ::SendMessageA(tree_, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_STATEIMAGEMASK);
    // The state image index sits in bits 12 to 15: a state of 0x3000 gives 3, ticked.
    return static_cast<int>((state & TVIS_STATEIMAGEMASK) >> 12);
}

RECT RemoteTree::ItemRect(HTREEITEM item, bool textOnly) const {
    RemoteMemory memory(process_, sizeof(RECT));
    RECT rect{};
    // The zeroed rectangle goes in first and the item handle over its front; the other order would
    // wipe the handle out.
    memory.Write(&rect, sizeof rect);
    memory.Write(&item, sizeof item);  // the message takes the item in the rectangle
    if (!::SendMessageA(tree_, TVM_GETITEMRECT, textOnly ? TRUE : FALSE, memory.param())) return RECT{};
    memory.Read(&rect, sizeof rect);
    return rect;
}

// Walks along the middle line of the row, asking the control's own hit test pixel by pixel. If the
// part covers x 20 to 35 in a row from 0 to 16, the first hit is 20, the run ends at 35 and the
// point is (27, 8).
bool RemoteTree::PointOn(HTREEITEM item, UINT part, POINT& point) const {
    const RECT row = ItemRect(item, false);
    const RECT text = ItemRect(item, true);
    // An item that is not displayed, such as one below a collapsed parent, has an empty rectangle.
    if (row.bottom <= row.top) return false;
    RemoteMemory memory(process_, sizeof(TVHITTESTINFO));
    const int y = (row.top + row.bottom) / 2;
    for (int x = row.left; x < text.right; ++x) {
        TVHITTESTINFO test{};
        test.pt = {x, y};
        memory.Write(&test, sizeof test);
        const auto hit = reinterpret_cast<HTREEITEM>(::SendMessageA(tree_, TVM_HITTEST, 0, memory.param()));
        // The part that was hit comes back in the flags of the remote structure, so it has to be
        // read again after the message.
        memory.Read(&test, sizeof test);
        if (hit == item && (test.flags & part) != 0) {
            // The middle of the part's run of pixels: clear of its edges.
            int end = x;
            while (end + 1 < text.right) {
                TVHITTESTINFO further{};
                further.pt = {end + 1, y};
                memory.Write(&further, sizeof further);
                ::SendMessageA(tree_, TVM_HITTEST, 0, memory.param());
                memory.Read(&further, sizeof further);
                if ((further.flags & part) == 0) break;
                ++end;
            }
            point = {(x + end) / 2, y};
            return true;
        }
    }
    return false;
}

bool RemoteTree::Click(HTREEITEM item, UINT part) const {
    ::SendMessageA(tree_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
    POINT point{};
    if (!PointOn(item, part, point)) return false;
    // The prefix reaches the free function, which the method of the same name hides. The click is
    // only posted, so callers wait for its effect themselves.
    ui::Click(tree_, point);
    return true;
}

// ---- list ----

int RemoteList::Count() const { return static_cast<int>(::SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0)); }

// Only the bits named in the mask change, and other selected rows are not cleared here. A row of
// -1 would address all rows.
bool RemoteList::Select(int row) const {
    RemoteMemory memory(process_, sizeof(LVITEMA));
    LVITEMA state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    if (!memory.Write(&state, sizeof state)) return false;
    return ::SendMessageA(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), memory.param()) != 0;
}

int RemoteList::Selected() const {
    // Starting from -1 includes row 0 in the search.
    return static_cast<int>(::SendMessageA(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

std::string RemoteList::Text(int row, int column) const {
    RemoteMemory memory(process_, sizeof(LVITEMA) + kTextBytes);
    LVITEMA request{};
    // The structure names just the column; the row travels in the message's first parameter.
    request.iSubItem = column;
    request.pszText = memory.at(sizeof(LVITEMA));
    request.cchTextMax = static_cast<int>(kTextBytes);
    if (!memory.Write(&request, sizeof request)) return {};
    ::SendMessageA(list_, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), memory.param());
    char text[kTextBytes] = {};
    memory.Read(text, sizeof text - 1, sizeof(LVITEMA));
    return text;
}

std::string RemoteList::Heading(int column) const {
    RemoteMemory memory(process_, sizeof(LVCOLUMNA) + kTextBytes);
    LVCOLUMNA request{};
    request.mask = LVCF_TEXT;
    request.pszText = memory.at(sizeof(LVCOLUMNA));
    request.cchTextMax = static_cast<int>(kTextBytes);
    if (!memory.Write(&request, sizeof request)) return {};
    ::SendMessageA(list_, LVM_GETCOLUMNA, static_cast<WPARAM>(column), memory.param());
    char text[kTextBytes] = {};
    memory.Read(text, sizeof text - 1, sizeof(LVCOLUMNA));
    return text;
}

bool RemoteList::SetText(int row, int column, const std::string& text) const {
    RemoteMemory memory(process_, sizeof(LVITEMA) + text.size() + 1);
    LVITEMA request{};
    request.iSubItem = column;
    request.pszText = memory.at(sizeof(LVITEMA));
    // Both parts must be in place before the message goes out, since the control follows the text
    // pointer while handling it.
    if (!memory.Write(&request, sizeof request) || !memory.Write(text.c_str(), text.size() + 1, sizeof(LVITEMA)))
        return false;
    return ::SendMessageA(list_, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), memory.param()) != FALSE;
}

std::vector<std::vector<std::string>> RemoteList::Rows(int columns) const {
    std::vector<std::vector<std::string>> rows;
    // The count is taken once, so rows added during the reading are left out.
    for (int row = 0, count = Count(); row < count; ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < columns; ++column) cells.push_back(Text(row, column));
        rows.push_back(std::move(cells));
    }
    return rows;
}

int RemoteList::FindRow(int column, const std::string& text) const {
    for (int row = 0, count = Count(); row < count; ++row)
        if (Text(row, column) == text) return row;
    return -1;
}

RECT RemoteList::CellRect(int row, int column) const {
    RemoteMemory memory(process_, sizeof(RECT));
    RECT rect{};
    // The message takes its question in the rectangle itself: the column in top, the wanted area
    // in left. For column 0 the bounds are those of the whole row.
    rect.top = column;
    rect.left = LVIR_BOUNDS;
    memory.Write(&rect, sizeof rect);
    if (!::SendMessageA(list_, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), memory.param())) return RECT{};
    memory.Read(&rect, sizeof rect);
    return rect;
}

void RemoteList::ClickAt(int row, int column, int dx, int dy) const {
    ::SendMessageA(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    // Measured after the scrolling, which may have moved the row.
    const RECT cell = CellRect(row, column);
    ui::Click(list_, POINT{cell.left + dx, cell.top + dy});
}

// ---- input ----

void Click(HWND window, POINT client) {
    // The cursor is set in screen coordinates, while the posted messages carry client coordinates.
    POINT screen = client;
    ::ClientToScreen(window, &screen);
    ::SetCursorPos(screen.x, screen.y);
    AwaitMoveTaken(window);
    const LPARAM at = MAKELPARAM(client.x, client.y);
    ::PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageA(window, WM_LBUTTONUP, 0, at);
}

bool SetBrowserSelection(HANDLE process, HWND browser, const std::wstring& path) {
    // The terminating zero is counted: a path of 8 characters takes 18 bytes.
    const std::size_t bytes = (path.size() + 1) * sizeof(wchar_t);
    RemoteMemory memory(process, bytes);
    if (!memory.Write(path.c_str(), bytes)) return false;
    ::SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, memory.param());
    // Tells that the message was sent, not that the browser took the path. SendMessage returns
    // once the message is handled, so the block may be freed here.
    return true;
}

}  // namespace ui
