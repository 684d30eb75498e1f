// Message maps. A class declares DECLARE_MESSAGE_MAP() and lists its handlers
// between BEGIN_MESSAGE_MAP(Class, Base) and END_MESSAGE_MAP(); each entry
// becomes a small adapter that unpacks the message for the handler. Lookup walks
// the class's table, then its base's, so a derived map overrides a base entry.
#pragma once

#include <windows.h>

class CWnd;

using AfxMsgHandler = bool (*)(CWnd* target, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    AfxMsgHandler pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Keys that are not window messages: every WM_CTLCOLOR* message shares one
// entry, and a notification reflected back to the control that sent it is
// looked up with kAfxReflected added to its message.
constexpr UINT kAfxCtlColor = 0x10000;
constexpr UINT kAfxReflected = 0x40000000;

#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
        using ThisClass [[maybe_unused]] = theClass;                                  \
        using TheBaseClass = baseClass;                                               \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                      \
    { 0, 0, 0, 0, nullptr }                                                    \
    }                                                                          \
    ;                                                                          \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                               \
    }

#define AFX_ENTRY(msg, code, id, lastId, ...)                                                    \
    {msg, code, id, lastId,                                                                      \
     [](CWnd* afxTarget, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) -> bool { \
         [[maybe_unused]] auto* self = static_cast<ThisClass*>(afxTarget);                       \
         (void)message;                                                                          \
         (void)wParam;                                                                           \
         (void)lParam;                                                                           \
         (void)pResult;                                                                          \
         __VA_ARGS__                                                                             \
     }},

#define AFX_DC_FROM_WPARAM \
    CDC afxDc;             \
    afxDc.Attach(reinterpret_cast<HDC>(wParam));

#define ON_WM_CREATE() \
    AFX_ENTRY(WM_CREATE, 0, 0, 0, *pResult = self->OnCreate(reinterpret_cast<LPCREATESTRUCTA>(lParam)); return true;)
#define ON_WM_DESTROY() AFX_ENTRY(WM_DESTROY, 0, 0, 0, self->OnDestroy(); return true;)
#define ON_WM_PAINT() AFX_ENTRY(WM_PAINT, 0, 0, 0, self->OnPaint(); return true;)
#define ON_WM_TIMER() AFX_ENTRY(WM_TIMER, 0, 0, 0, self->OnTimer(static_cast<UINT_PTR>(wParam)); return true;)
#define ON_WM_SIZE() \
    AFX_ENTRY(WM_SIZE, 0, 0, 0, self->OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return true;)
#define ON_WM_CLOSE() AFX_ENTRY(WM_CLOSE, 0, 0, 0, self->OnClose(); return true;)
#define ON_WM_ERASEBKGND()                                                                                      \
    AFX_ENTRY(WM_ERASEBKGND, 0, 0, 0, AFX_DC_FROM_WPARAM* pResult = self->OnEraseBkgnd(&afxDc); afxDc.Detach(); \
              return true;)
#define AFX_MOUSE_ENTRY(msg, fn) \
    AFX_ENTRY(msg, 0, 0, 0, self->fn(static_cast<UINT>(wParam), CPoint(lParam)); return true;)
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_MOUSEWHEEL()                                                                                       \
    AFX_ENTRY(WM_MOUSEWHEEL, 0, 0, 0,                                                                            \
              *pResult = self->OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), CPoint(lParam)); \
              return true;)
#define AFX_KEY_ENTRY(msg, fn) \
    AFX_ENTRY(msg, 0, 0, 0, self->fn(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return true;)
#define ON_WM_KEYDOWN() AFX_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY_ENTRY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() AFX_KEY_ENTRY(WM_CHAR, OnChar)
#define ON_WM_SETCURSOR()                                                                                              \
    AFX_ENTRY(WM_SETCURSOR, 0, 0, 0,                                                                                   \
              *pResult =                                                                                               \
                  self->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam), HIWORD(lParam)); \
              return true;)
#define ON_WM_SETFOCUS() \
    AFX_ENTRY(WM_SETFOCUS, 0, 0, 0, self->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return true;)
#define ON_WM_KILLFOCUS() \
    AFX_ENTRY(WM_KILLFOCUS, 0, 0, 0, self->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return true;)
#define ON_WM_SYSCOLORCHANGE() AFX_ENTRY(WM_SYSCOLORCHANGE, 0, 0, 0, self->OnSysColorChange(); return true;)
#define ON_WM_ACTIVATE()                                                                                          \
    AFX_ENTRY(WM_ACTIVATE, 0, 0, 0,                                                                               \
              self->OnActivate(LOWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), HIWORD(wParam)); \
              return true;)
#define ON_WM_ENABLE() AFX_ENTRY(WM_ENABLE, 0, 0, 0, self->OnEnable(static_cast<BOOL>(wParam)); return true;)
#define ON_WM_CANCELMODE() AFX_ENTRY(WM_CANCELMODE, 0, 0, 0, self->OnCancelMode(); return true;)
#define ON_WM_GETDLGCODE() AFX_ENTRY(WM_GETDLGCODE, 0, 0, 0, *pResult = self->OnGetDlgCode(); return true;)
#define ON_WM_NCCALCSIZE()                                                                                 \
    AFX_ENTRY(WM_NCCALCSIZE, 0, 0, 0,                                                                      \
              self->OnNcCalcSize(static_cast<BOOL>(wParam), reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)); \
              return true;)
#define ON_WM_DRAWITEM()                                                                              \
    AFX_ENTRY(WM_DRAWITEM, 0, 0, 0,                                                                   \
              self->OnDrawItem(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); \
              *pResult = TRUE; return true;)
#define ON_WM_MEASUREITEM()                                                                                 \
    AFX_ENTRY(WM_MEASUREITEM, 0, 0, 0,                                                                      \
              self->OnMeasureItem(static_cast<int>(wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam)); \
              *pResult = TRUE; return true;)
#define ON_WM_INITMENUPOPUP()                                                                         \
    AFX_ENTRY(WM_INITMENUPOPUP, 0, 0, 0,                                                              \
              self->OnInitMenuPopup(reinterpret_cast<HMENU>(wParam), LOWORD(lParam), HIWORD(lParam)); \
              return true;)
#define ON_WM_MENUCHAR()                                                                                    \
    AFX_ENTRY(WM_MENUCHAR, 0, 0, 0,                                                                         \
              *pResult = self->OnMenuChar(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HMENU>(lParam)); \
              return true;)
#define ON_WM_CTLCOLOR()                                                                                  \
    AFX_ENTRY(kAfxCtlColor, 0, 0, 0,                                                                      \
              AFX_DC_FROM_WPARAM HBRUSH afxBrush = self->OnCtlColor(                                      \
                  &afxDc, CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), message - WM_CTLCOLORMSGBOX); \
              afxDc.Detach(); *pResult = reinterpret_cast<LRESULT>(afxBrush); return true;)
// Answered by the control itself; a null brush leaves the message to its parent.
#define ON_WM_CTLCOLOR_REFLECT()                                                                        \
    AFX_ENTRY(kAfxReflected | kAfxCtlColor, 0, 0, 0,                                                    \
              AFX_DC_FROM_WPARAM HBRUSH afxBrush = self->CtlColor(&afxDc, message - WM_CTLCOLORMSGBOX); \
              afxDc.Detach(); *pResult = reinterpret_cast<LRESULT>(afxBrush); return afxBrush != nullptr;)

#define ON_MESSAGE(msg, fn) AFX_ENTRY(msg, 0, 0, 0, *pResult = self->fn(wParam, lParam); return true;)
#define ON_COMMAND(id, fn) AFX_ENTRY(WM_COMMAND, 0, id, id, self->fn(); return true;)
#define ON_CONTROL(code, id, fn) AFX_ENTRY(WM_COMMAND, code, id, id, self->fn(); return true;)
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_NOTIFY(code, id, fn)                                                                                \
    AFX_ENTRY(WM_NOTIFY, static_cast<UINT>(code), id, id, self->fn(reinterpret_cast<NMHDR*>(lParam), pResult); \
              return true;)
#define ON_CONTROL_REFLECT(code, fn) AFX_ENTRY(kAfxReflected | WM_COMMAND, code, 0, 0, self->fn(); return true;)
// The _EX forms let the parent see the notification too when the handler answers FALSE.
#define ON_CONTROL_REFLECT_EX(code, fn) AFX_ENTRY(kAfxReflected | WM_COMMAND, code, 0, 0, return self->fn() != FALSE;)
#define ON_NOTIFY_REFLECT(code, fn)                                     \
    AFX_ENTRY(kAfxReflected | WM_NOTIFY, static_cast<UINT>(code), 0, 0, \
              self->fn(reinterpret_cast<NMHDR*>(lParam), pResult);      \
              return true;)
#define ON_NOTIFY_REFLECT_EX(code, fn)                                  \
    AFX_ENTRY(kAfxReflected | WM_NOTIFY, static_cast<UINT>(code), 0, 0, \
              return self->fn(reinterpret_cast<NMHDR*>(lParam), pResult) != FALSE;)
