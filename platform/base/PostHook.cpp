/*
 * Forwards posted messages to an installed function kept in an atomic pointer.
 */
#include "PostHook.h"

#include <atomic>

namespace dict {
namespace {
std::atomic<PostMessageFn> g_post{nullptr};
}

void SetPostMessageHook(PostMessageFn fn) { g_post.store(fn); }

BOOL PostToWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // One load serves both the null test and the call.
    PostMessageFn fn = g_post.load();
    if (!fn) {
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return fn(hwnd, msg, wParam, lParam);
}
} // namespace dict
