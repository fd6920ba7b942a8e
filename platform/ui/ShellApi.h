#pragma once
// The shell's calls the programs use: the notification-area (tray) icon and opening
// documents, folders and web addresses with the desktop's handler (xdg-open).

#include "WinUser.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct NOTIFYICONDATA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    CHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    CHAR szInfo[256];
    UINT uTimeout;
    CHAR szInfoTitle[64];
    DWORD dwInfoFlags;
};
using PNOTIFYICONDATA = NOTIFYICONDATA*;
using NOTIFYICONDATAA = NOTIFYICONDATA;

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004

// Adds, changes or removes a tray icon. Where the desktop has no tray the calls still succeed
// and keep the icon's state. Mouse events on the icon reach the window as its callback
// message (wParam: the icon id, lParam: the mouse message).
BOOL Shell_NotifyIcon(DWORD message, PNOTIFYICONDATA data);

// Opens file (a document, a folder or an address such as "https:" or "mailto:") with the
// desktop's handler, or runs it with parameters when it is a program; no shell is involved.
// More than 32 on success, else an error code (SE_ERR_...).
HINSTANCE ShellExecute(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                       INT showCmd);

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

namespace dict::ui {
// What the layer keeps of a tray icon.
struct TrayIconState {
    UINT callbackMessage = 0;
    HICON icon = nullptr;
    std::string tip;
    bool shown = false; // a real tray icon is showing
};
std::optional<TrayIconState> TrayIcon(HWND hwnd, UINT id);
// Delivers a mouse event on a tray icon as the desktop would (tests; lParam is the message).
void ClickTrayIcon(HWND hwnd, UINT id, UINT mouseMessage);

// Tests see the programs ShellExecute would start here instead of starting them: the
// program, its arguments and the working folder; the hook gives whether it started.
using ShellLauncher = std::function<bool(const std::string& program, const std::vector<std::string>& args,
                                         const std::string& dir)>;
void SetShellLauncher(ShellLauncher launcher);
} // namespace dict::ui
