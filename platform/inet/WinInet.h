#pragma once
// The Internet transfer functions: codes and the server's last response of the calling thread.

#include "WinTypes.h"

#include <string>

#define INTERNET_ERROR_BASE 12000
#define ERROR_INTERNET_TIMEOUT 12002L
#define ERROR_INTERNET_EXTENDED_ERROR 12003L
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007L
#define ERROR_INTERNET_INCORRECT_USER_NAME 12013L
#define ERROR_INTERNET_INCORRECT_PASSWORD 12014L
#define ERROR_INTERNET_LOGIN_FAILURE 12015L
#define ERROR_INTERNET_CANNOT_CONNECT 12029L
#define ERROR_INTERNET_CONNECTION_ABORTED 12030L
#define ERROR_FTP_DROPPED 12111L
#define INTERNET_ERROR_LAST 12156

// The last response text the server sent on this thread, and its code. With a null buffer, or one
// too small, the needed length (terminator included) goes into *length and the call fails with
// ERROR_INSUFFICIENT_BUFFER; otherwise the text is copied, *length becomes its length and the call
// succeeds. Without a response *length is 0 and the call succeeds.
BOOL InternetGetLastResponseInfo(LPDWORD error, LPSTR buffer, LPDWORD length);

namespace dict::inet {
// Records the server's last response for the calling thread (the transfer functions do this).
void SetLastResponse(DWORD error, const std::string& text);
} // namespace dict::inet
