/*
 * Forwards message boxes to an installed function kept in an atomic pointer, or picks a fixed
 * answer by button set while there is none.
 */
#include "MsgBoxHook.h"

#include <atomic>

namespace dict {
namespace {
std::atomic<MessageBoxFn> g_hook{nullptr};
} // namespace

void SetMessageBoxHook(MessageBoxFn fn) {
    g_hook.store(fn);
}

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    // A single load, so the pointer tested is the pointer called even if the hook changes
    // meanwhile.
    if (MessageBoxFn fn = g_hook.load())
        return fn(owner, text, caption, type);
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDOK;
    }
}
} // namespace dict
