/*
 * Compares window classes without case and looks through the top-level windows for one of a given
 * class. With nothing to skip, a single FindWindow does the search; otherwise EnumWindows calls
 * FindOtherProc with a FindOther on the caller's stack, which carries the request in and the found
 * handle out.
 */
#include "WndHelpers.h"

#include "Remote.h"

#include <algorithm>
#include <optional>
#include <strings.h>
#include <vector>

BOOL IsWndClass(HWND hwnd, LPCTSTR className) {
    char name[32];
    // A null name, or a handle whose class cannot be read, counts as no match.
    if (!className || ::GetClassName(hwnd, name, sizeof name) <= 0)
        return FALSE;
    return ::strcasecmp(name, className) == 0 ? TRUE : FALSE;
}

namespace {
struct FindOther {
    LPCTSTR className;
    HWND skip;
    HWND found;
    std::optional<std::vector<HWND>> remote;  // the other processes' windows of the class, asked once
};

BOOL FindOtherProc(HWND hwnd, LPARAM lParam) {
    auto* f = reinterpret_cast<FindOther*>(lParam);
    // TRUE goes on to the next window, so the skipped one does not end the search.
    if (hwnd == f->skip)
        return TRUE;
    bool match;
    if (dict::ui::IsRemoteHandle(hwnd)) {
        // a window of another process: its class is known to that process
        if (!f->remote)
            f->remote = dict::ui::RemoteWindowsOfClass(f->className);
        match = std::find(f->remote->begin(), f->remote->end(), hwnd) != f->remote->end();
    } else {
        char name[256];
        match = ::GetClassName(hwnd, name, sizeof name) > 0 && ::strcasecmp(name, f->className) == 0;
    }
    if (match) {
        f->found = hwnd;
        return FALSE;  // the first one ends the search
    }
    return TRUE;
}
} // namespace

CWnd* FindOtherWnd(LPCTSTR className, HWND skip) {
    if (!className)
        return nullptr;
    if (!skip)
        return CWnd::FromHandle(::FindWindow(className, nullptr));
    FindOther f{className, skip, nullptr, std::nullopt};
    ::EnumWindows(&FindOtherProc, reinterpret_cast<LPARAM>(&f));
    return CWnd::FromHandle(f.found);
}
