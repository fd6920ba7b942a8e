/*
 * Keeps the server's last reply and its code separately for each thread, so one thread's transfer
 * does not replace what another is about to read.
 */
#include "WinInet.h"

#include <cstring>

namespace {
struct LastResponse {
    DWORD error = 0;
    std::string text;
};
thread_local LastResponse t_last;
} // namespace

BOOL InternetGetLastResponseInfo(LPDWORD error, LPSTR buffer, LPDWORD length) {
    if (!length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (error)
        *error = t_last.error;
    if (t_last.text.empty()) {
        if (buffer && *length > 0)
            buffer[0] = '\0';
        *length = 0;
        return TRUE;
    }
    const DWORD needed = static_cast<DWORD>(t_last.text.size() + 1);
    // The terminator counts here: a reply of 5 characters needs 6 bytes, yet *length comes back as
    // 5 on success.
    if (!buffer || *length < needed) {
        *length = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, t_last.text.c_str(), needed);
    *length = needed - 1;
    return TRUE;
}

namespace dict::inet {
void SetLastResponse(DWORD error, const std::string& text) {
    t_last.error = error;
    t_last.text = text;
}
} // namespace dict::inet
