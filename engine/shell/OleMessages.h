#pragma once
// The window messages by which the automation methods ask the main view (and, for the tray
// icon, the main frame) to act, and the request block of an append. The handler's result is
// the method's HRESULT. All are sent, except WM_OLEFIREEVENT, which is only posted.

#include "CString.h"
#include "WinUser.h"

constexpr UINT WM_OLESTANDWIZ = WM_USER + 100; // wParam owner window, lParam double* level
constexpr UINT WM_OLERECORD = WM_USER + 101;
constexpr UINT WM_OLESTOPREC = WM_USER + 102;
constexpr UINT WM_OLEOPENFILE = WM_USER + 103; // wParam const char* path
constexpr UINT WM_OLENEWFILE = WM_USER + 104;  // wParam const char* name or 0
constexpr UINT WM_OLESAVEAS = WM_USER + 105;   // wParam const char* path
constexpr UINT WM_OLEPLAY = WM_USER + 106;
constexpr UINT WM_OLESTOPPLAY = WM_USER + 107;
constexpr UINT WM_OLEPAUSE = WM_USER + 108;
constexpr UINT WM_OLERESUME = WM_USER + 109;
constexpr UINT WM_OLEHOME = WM_USER + 110;
constexpr UINT WM_OLEEND = WM_USER + 111;
constexpr UINT WM_OLESTEPLEFT = WM_USER + 112;
constexpr UINT WM_OLESTEPRIGHT = WM_USER + 113;
constexpr UINT WM_OLESETPOS = WM_USER + 114;     // wParam double* seconds
constexpr UINT WM_OLETRAYADD = WM_USER + 115;    // to the main frame
constexpr UINT WM_OLETRAYDEL = WM_USER + 116;    // to the main frame
constexpr UINT WM_OLESETRECVOL = WM_USER + 117;  // wParam percent
constexpr UINT WM_OLEGETRECVOL = WM_USER + 118;  // wParam LONG* percent
constexpr UINT WM_OLEAPPENDFILE = WM_USER + 119; // wParam LONG* result, lParam OleAppendReq*
constexpr UINT WM_OLEFIREEVENT = WM_USER + 120;  // posted; wParam the DISPID
constexpr UINT WM_OLERESETFILE = WM_USER + 121;

// An append request, built on the caller's stack. A maximum of 0 or less is no limit.
struct OleAppendReq {
    CString source;
    LONG maxSeconds = 0;
    LONG maxBytes = 0;
    LONG maxParts = 0;
};
