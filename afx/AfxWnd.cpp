/*
 * Ties C++ objects to window handles and routes window messages to the objects' handlers. CreateEx
 * or SubclassWindow enters the handle in a per-thread map and puts AfxWndProc in place of the
 * window's procedure. From there a message goes through WindowProc and OnWndMsg to the message
 * map, may be offered to the child control it is about, and falls to DefWindowProc when nobody
 * takes it. WM_NCDESTROY undoes the binding. The application object runs the message loop, which
 * also drops temporary wrappers when the queue is empty.
 */
#include "afx/AfxWnd.h"

#include "afx/AfxPlacement.h"

#include <memory>
#include <unordered_map>

namespace {

// Window objects are used on the thread that made their windows only.
std::unordered_map<HWND, CWnd*>& PermanentMap() {
    thread_local std::unordered_map<HWND, CWnd*> map;
    return map;
}

std::unordered_map<HWND, std::unique_ptr<CWnd>>& TemporaryMap() {
    thread_local std::unordered_map<HWND, std::unique_ptr<CWnd>> map;
    return map;
}

// The object whose window CreateEx is making; the creation hook binds it to
// the new handle before the window sees its first message.
thread_local CWnd* t_pendingCreate = nullptr;
thread_local HWND t_pendingParent = nullptr;
thread_local const char* t_pendingClass = nullptr;
thread_local HHOOK t_createHook = nullptr;

// Windows that the system makes on its own (an input-method window, say) may
// pass the hook first; only the one CreateEx asked for is taken.
bool IsPendingWindow(const CBT_CREATEWNDA* cbt) {
    const CREATESTRUCTA* cs = cbt->lpcs;
    if (cs->hwndParent != t_pendingParent) return false;
    // lpszClass may be a class atom instead of a string, with a zero high word; such a value must
    // not be read as text and is compared as it stands.
    const bool bothNamed = HIWORD(reinterpret_cast<UINT_PTR>(cs->lpszClass)) != 0 &&
                           HIWORD(reinterpret_cast<UINT_PTR>(t_pendingClass)) != 0;
    if (bothNamed) return lstrcmpiA(cs->lpszClass, t_pendingClass) == 0;
    return cs->lpszClass == t_pendingClass;
}

bool IsCtlColorMessage(UINT msg) { return msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC; }

}  // namespace

LRESULT CALLBACK AfxCbtHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_CREATEWND && t_pendingCreate && IsPendingWindow(reinterpret_cast<CBT_CREATEWNDA*>(lp))) {
        CWnd* wnd = t_pendingCreate;
        // Cleared first, so that a window created from PreSubclassWindow is not taken for this
        // one. The object is in the map before its procedure is installed, because AfxWndProc
        // finds it there.
        t_pendingCreate = nullptr;
        wnd->AttachPermanent(reinterpret_cast<HWND>(wp));
        wnd->PreSubclassWindow();
        wnd->HookWindowProc(reinterpret_cast<HWND>(wp));
    }
    return ::CallNextHookEx(t_createHook, code, wp, lp);
}

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp) {
    CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
    if (!wnd) return ::DefWindowProcA(hWnd, msg, wp, lp);
    // A handler can cause further messages to the same window before it returns; putting the outer
    // one back keeps Default() and GetCurrentMessage() right for the rest of that handler.
    const MSG saved = wnd->m_currentMsg;
    wnd->m_currentMsg = MSG{hWnd, msg, wp, lp, 0, {}};
    const LRESULT result = wnd->WindowProc(msg, wp, lp);
    wnd->m_currentMsg = saved;
    if (msg == WM_NCDESTROY) {
        // WM_NCDESTROY is the last message a window gets, so the handle is let go here.
        // PostNcDestroy follows with m_hWnd already null, and this call does not use wnd after it.
        wnd->UnsubclassWindow();
        wnd->PostNcDestroy();
    }
    return result;
}

CWnd::~CWnd() {
    // Temporary wrappers never destroy the window they stand for. By this point the derived parts
    // are gone, so messages sent during the destruction reach CWnd's own virtual methods, not the
    // overrides.
    if (m_hWnd && !m_bTemporary && FromHandlePermanent(m_hWnd) == this) ::DestroyWindow(m_hWnd);
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) DetachPermanent();
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    auto& map = PermanentMap();
    const auto it = map.find(hWnd);
    return it == map.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    if (!hWnd) return nullptr;
    if (CWnd* wnd = FromHandlePermanent(hWnd)) return wnd;
    // operator[] adds an empty slot for a new handle; a known one gives back the same wrapper
    // until its entry is removed.
    auto& temp = TemporaryMap()[hWnd];
    if (!temp) {
        temp = std::make_unique<CWnd>();
        temp->m_hWnd = hWnd;
        temp->m_bTemporary = true;
    }
    return temp.get();
}

void CWnd::DeleteTempMap() {
    for (auto& [hWnd, wnd] : TemporaryMap()) wnd->m_hWnd = nullptr;
    TemporaryMap().clear();
}

// Makes this the object for hWnd and deletes a temporary wrapper for it, so wrapper pointers that
// FromHandle gave earlier for the same handle no longer hold.
void CWnd::AttachPermanent(HWND hWnd) {
    m_hWnd = hWnd;
    PermanentMap()[hWnd] = this;
    TemporaryMap().erase(hWnd);
}

void CWnd::DetachPermanent() {
    PermanentMap().erase(m_hWnd);
    m_hWnd = nullptr;
}

bool CWnd::HookWindowProc(HWND hWnd) {
    const LONG_PTR old = ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc));
    if (!old) return false;
    // Keeping AfxWndProc itself as m_pfnSuper would make DefWindowProc call back into it without
    // end.
    if (reinterpret_cast<WNDPROC>(old) != &AfxWndProc) m_pfnSuper = reinterpret_cast<WNDPROC>(old);
    return true;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
    if (!hWnd || m_hWnd || FromHandlePermanent(hWnd)) return FALSE;
    AttachPermanent(hWnd);
    PreSubclassWindow();
    if (HookWindowProc(hWnd)) return TRUE;
    DetachPermanent();
    return FALSE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    return SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id)));
}

HWND CWnd::UnsubclassWindow() {
    HWND hWnd = m_hWnd;
    if (!hWnd) return nullptr;
    // Without a saved procedure AfxWndProc stays installed and, no longer finding an object,
    // passes messages to DefWindowProcA.
    if (m_pfnSuper) ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    DetachPermanent();
    return hWnd;
}

BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, const RECT& r,
                    CWnd* parent, UINT id, void* param) {
    if (m_hWnd) return FALSE;
    // A CBT hook on this thread is told of the window before it gets its first message, early
    // enough for WM_NCCREATE and WM_CREATE to reach the object.
    HHOOK hook = ::SetWindowsHookExA(WH_CBT, &AfxCbtHook, nullptr, ::GetCurrentThreadId());
    if (!hook) return FALSE;
    // A handler that runs during creation may call CreateEx again; each level restores the hook
    // handle of the one outside it.
    HHOOK outer = t_createHook;
    t_createHook = hook;
    t_pendingCreate = this;
    t_pendingParent = parent ? parent->m_hWnd : nullptr;
    t_pendingClass = className;
    HMENU menuOrId = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr;
    HWND hWnd =
        ::CreateWindowExA(exStyle, className, windowName, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                          parent ? parent->m_hWnd : nullptr, menuOrId, AfxGetInstanceHandle(), param);
    // Still set if creation failed before the hook saw the window; a later window must not be
    // bound to this object.
    t_pendingCreate = nullptr;
    ::UnhookWindowsHookEx(hook);
    t_createHook = outer;
    if (!hWnd && m_hWnd) DetachPermanent();
    return hWnd != nullptr;
}

BOOL CWnd::Create(const char* className, const char* windowName, DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CreateEx(0, className, windowName, style | WS_CHILD, r, parent, id);
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    // No WM_NCDESTROY will clear the handle of an object outside the permanent map, so it is
    // cleared here; a bound one is cleared by AfxWndProc during the call.
    if (FromHandlePermanent(m_hWnd) != this) {
        const BOOL ok = ::DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
        return ok;
    }
    return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

bool CWnd::WalkPreTranslateTree(MSG* msg) {
    for (HWND hWnd = msg->hwnd; hWnd; hWnd = ::GetParent(hWnd)) {
        if (CWnd* wnd = FromHandlePermanent(hWnd); wnd && wnd->PreTranslateMessage(msg)) return true;
        // GetParent gives the owner of a popup, so the walk stops at the first window without
        // WS_CHILD to stay out of the owner.
        if (!(::GetWindowLongPtrA(hWnd, GWL_STYLE) & WS_CHILD)) break;
    }
    return false;
}

namespace {
BOOL ModifyWindowLong(HWND wnd, int index, DWORD remove, DWORD add, UINT swpFlags) {
    const auto style = static_cast<DWORD>(::GetWindowLongPtrA(wnd, index));
    // Removal comes first, so a bit in both masks ends up set: style 6 with remove 2 and add 3
    // gives 4 | 3 = 7. An unchanged style returns FALSE and skips SetWindowPos.
    const DWORD changed = (style & ~remove) | add;
    if (changed == style) return FALSE;
    ::SetWindowLongPtrA(wnd, index, static_cast<LONG_PTR>(changed));
    if (swpFlags)
        ::SetWindowPos(wnd, nullptr, 0, 0, 0, 0, swpFlags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}
}  // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
    return ModifyWindowLong(m_hWnd, GWL_STYLE, remove, add, swpFlags);
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
    return ModifyWindowLong(m_hWnd, GWL_EXSTYLE, remove, add, swpFlags);
}

void CWnd::ScreenToClient(LPRECT r) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&r->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&r->right));
}

void CWnd::ClientToScreen(LPRECT r) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&r->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&r->right));
}

void CWnd::MoveWindow(LPCRECT r, BOOL repaint) {
    ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
    AfxCentreWindowOn(m_hWnd, alternateOwner ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER));
}

BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
}

void CWnd::GetWindowText(CString& out) const {
    const int n = ::GetWindowTextLengthA(m_hWnd);
    ::GetWindowTextA(m_hWnd, out.GetBuffer(n + 1), n + 1);
    out.ReleaseBuffer();
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

LRESULT CWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    if (!OnWndMsg(msg, wp, lp, &result)) result = DefWindowProc(msg, wp, lp);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (m_pfnSuper) return ::CallWindowProcA(m_pfnSuper, m_hWnd, msg, wp, lp);
    return ::DefWindowProcA(m_hWnd, msg, wp, lp);
}

LRESULT CWnd::Default() {
    const MSG& m = m_currentMsg;
    return DefWindowProc(m.message, m.wParam, m.lParam);
}

// Searches the derived map before its bases, so the first match hides base entries for the same
// message. The ID range includes both ends.
const AFX_MSGMAP_ENTRY* CWnd::FindEntry(const AFX_MSGMAP* map, UINT msg, UINT code, UINT id) {
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            if (e->nMessage == msg && e->nCode == code && id >= e->nID && id <= e->nLastID) return e;
        }
    }
    return nullptr;
}

// The control that a parent's message is about, when it is one of ours.
bool CWnd::ReflectToChild(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    HWND child = nullptr;
    switch (msg) {
        case WM_COMMAND: child = reinterpret_cast<HWND>(lp); break;
        case WM_NOTIFY: child = reinterpret_cast<NMHDR*>(lp)->hwndFrom; break;
        case WM_DRAWITEM: {
            const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            if (dis->CtlType != ODT_MENU) child = dis->hwndItem;
            break;
        }
        case WM_MEASUREITEM: {
            const auto* mis = reinterpret_cast<const MEASUREITEMSTRUCT*>(lp);
            if (mis->CtlType != ODT_MENU) child = ::GetDlgItem(m_hWnd, static_cast<int>(mis->CtlID));
            break;
        }
        default:
            if (IsCtlColorMessage(msg)) child = reinterpret_cast<HWND>(lp);
            break;
    }
    CWnd* wnd = child ? FromHandlePermanent(child) : nullptr;
    // Only a control with a permanent object can take its message back; wnd != this stops a window
    // offering it to itself.
    return wnd && wnd != this && wnd->OnChildNotify(msg, wp, lp, result);
}

BOOL CWnd::OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    if (msg == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
        *result = TRUE;
        return TRUE;
    }
    if (msg == WM_MEASUREITEM) {
        MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lp));
        *result = TRUE;
        return TRUE;
    }
    UINT key = IsCtlColorMessage(msg) ? kAfxCtlColor : msg;
    UINT code = 0;
    if (msg == WM_COMMAND) code = HIWORD(wp);
    if (msg == WM_NOTIFY) code = reinterpret_cast<NMHDR*>(lp)->code;
    // kAfxReflected keeps these entries apart from the ones for messages the window gets as a
    // parent. The ID is passed as 0, so an entry's range has to include 0.
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), kAfxReflected | key, code, 0);
    return e && e->pfn(this, msg, wp, lp, result);
}

bool CWnd::DispatchCommand(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    UINT code = 0;
    UINT id = 0;
    if (msg == WM_COMMAND) {
        code = HIWORD(wp);
        id = LOWORD(wp);
        if (!lp && code == 1) code = 0;  // an accelerator acts as its menu command
    } else {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
        code = hdr->code;
        id = static_cast<UINT>(hdr->idFrom);
    }
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), msg, code, id);
    return e && e->pfn(this, msg, wp, lp, result);
}

BOOL CWnd::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    if (msg == WM_COMMAND || msg == WM_NOTIFY) {
        // Commands and notifications go to the control first and to this window's map only if it
        // declines; the messages below go the other way round.
        if (ReflectToChild(msg, wp, lp, result)) return TRUE;
        return DispatchCommand(msg, wp, lp, result);
    }
    const UINT key = IsCtlColorMessage(msg) ? kAfxCtlColor : msg;
    // A matching entry decides the outcome even when it returns false, so ReflectToChild below is
    // reached only without one.
    if (const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), key, 0, 0)) return e->pfn(this, msg, wp, lp, result);
    return ReflectToChild(msg, wp, lp, result);
}

// Once a map entry leads here OnWndMsg no longer reflects, so the handler offers the item to its
// control itself before the default processing.
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT dis) {
    LRESULT r = 0;
    if (!ReflectToChild(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(dis), &r)) Default();
}

void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT mis) {
    LRESULT r = 0;
    if (!ReflectToChild(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(mis), &r)) Default();
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) {
    const MSG& m = m_currentMsg;
    LRESULT r = 0;
    if (ReflectToChild(m.message, m.wParam, m.lParam, &r)) return reinterpret_cast<HBRUSH>(r);
    return reinterpret_cast<HBRUSH>(Default());
}

namespace {
CWinApp*& CurrentApp() {
    // Created on first use, so a CWinApp defined as a global can register itself whatever the
    // order of initialisation between source files.
    static CWinApp* app = nullptr;
    return app;
}
}  // namespace

CWinApp::CWinApp(const char* appName) : m_hInstance(::GetModuleHandleA(nullptr)), m_pszAppName(appName) {
    CurrentApp() = this;
}

CWinApp::~CWinApp() {
    if (CurrentApp() == this) CurrentApp() = nullptr;
}

int CWinApp::Run() {
    MSG msg{};
    // GetMessage gives 0 for WM_QUIT and -1 for an error; both end the loop.
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (!CWnd::WalkPreTranslateTree(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        // An empty queue is the idle time: temporary wrappers from FromHandle end here, so
        // pointers to them must not be kept across messages.
        if (!::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) CWnd::DeleteTempMap();
    }
    return ExitInstance();
}

CString CWinApp::ProgramFileWithExtension(const char* extension) const {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(m_hInstance, path, MAX_PATH);
    CString file(path);
    // Expects a dot and three characters at the end: "C:\app\tool.exe" has 15 characters, dot is
    // 11, and Left(11) leaves "C:\app\tool". Without the dot there, the extension is added to the
    // whole name.
    const int dot = file.GetLength() - 4;
    if (dot > 0 && file[dot] == '.') file = file.Left(dot);
    return file + extension;
}

UINT CWinApp::GetProfileInt(const char* section, const char* entry, int defaultValue) const {
    return ::GetPrivateProfileIntA(section, entry, defaultValue, ProgramFileWithExtension(".ini"));
}

BOOL CWinApp::WriteProfileInt(const char* section, const char* entry, int value) const {
    CString text;
    text.Format("%d", value);
    return WriteProfileString(section, entry, text);
}

CString CWinApp::GetProfileString(const char* section, const char* entry, const char* defaultValue) const {
    char buf[1024] = {};
    ::GetPrivateProfileStringA(section, entry, defaultValue, buf, sizeof buf, ProgramFileWithExtension(".ini"));
    return CString(buf);
}

BOOL CWinApp::WriteProfileString(const char* section, const char* entry, const char* value) const {
    return ::WritePrivateProfileStringA(section, entry, value, ProgramFileWithExtension(".ini"));
}

void CWinApp::WinHelp(DWORD_PTR data, UINT command) const {
    ::WinHelpA(m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr, ProgramFileWithExtension(".hlp"), command, data);
}

CWinApp* AfxGetApp() { return CurrentApp(); }
HINSTANCE AfxGetInstanceHandle() { return CurrentApp() ? CurrentApp()->m_hInstance : ::GetModuleHandleA(nullptr); }
HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }
CWnd* AfxGetMainWnd() { return CurrentApp() ? CurrentApp()->m_pMainWnd : nullptr; }
