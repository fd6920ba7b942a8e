#pragma once
// The Internet transfer functions: the FTP subset (a session, a connection to an FTP server,
// creating and changing folders, uploading a file), their codes, and the server's last response
// of the calling thread.
//
// A connection logs in at once and keeps its control connection; folder names and remote file
// names relative to the current folder are taken as the server does. TLS (explicit, "AUTH TLS")
// is used whenever the server offers it, with the server's certificate checked against the
// system's trusted authorities (or the file set with dict::inet::SetTrustedCaFile); a server
// that does not offer it is used in the clear. A failure sets the last error to one of the
// codes below; a command the server refuses gives ERROR_INTERNET_EXTENDED_ERROR with the
// server's reply in InternetGetLastResponseInfo.

#include "WinTypes.h"

#include <string>

using HINTERNET = void*;
using INTERNET_PORT = WORD;

#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3
#define INTERNET_DEFAULT_FTP_PORT 21
#define INTERNET_INVALID_PORT_NUMBER 0
#define INTERNET_SERVICE_FTP 1
#define INTERNET_SERVICE_GOPHER 2
#define INTERNET_SERVICE_HTTP 3
#define INTERNET_FLAG_PASSIVE 0x08000000
#define FTP_TRANSFER_TYPE_UNKNOWN 0x00000000
#define FTP_TRANSFER_TYPE_ASCII 0x00000001
#define FTP_TRANSFER_TYPE_BINARY 0x00000002

#define INTERNET_ERROR_BASE 12000
#define ERROR_INTERNET_OUT_OF_HANDLES 12001L
#define ERROR_INTERNET_INTERNAL_ERROR 12004L
#define ERROR_INTERNET_INVALID_URL 12005L
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006L
#define ERROR_INTERNET_INVALID_OPERATION 12016L
#define ERROR_INTERNET_OPERATION_CANCELLED 12017L
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018L
#define ERROR_INTERNET_INCORRECT_HANDLE_STATE 12019L
#define ERROR_INTERNET_CONNECTION_RESET 12031L
#define ERROR_INTERNET_SEC_CERT_DATE_INVALID 12037L
#define ERROR_INTERNET_SEC_CERT_CN_INVALID 12038L
#define ERROR_FTP_TRANSFER_IN_PROGRESS 12110L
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

// A session: the agent names this program to servers. Only direct access is supported (the
// pre-configured kind is taken as direct); a proxy gives ERROR_INVALID_PARAMETER.
HINTERNET InternetOpen(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags);
// Connects to the FTP server and logs in (port 0: 21; an empty user: "anonymous"). Without
// INTERNET_FLAG_PASSIVE the data connections are active (the server connects back).
HINTERNET InternetConnect(HINTERNET session, LPCSTR serverName, INTERNET_PORT serverPort, LPCSTR userName,
                          LPCSTR password, DWORD service, DWORD flags, DWORD_PTR context);
BOOL FtpCreateDirectory(HINTERNET connect, LPCSTR directory);
BOOL FtpSetCurrentDirectory(HINTERNET connect, LPCSTR directory);
// The current folder as the server names it; sizes as for InternetGetLastResponseInfo.
BOOL FtpGetCurrentDirectory(HINTERNET connect, LPSTR directory, LPDWORD length);
// Uploads the local file under the remote name (ASCII or binary; unknown is binary).
BOOL FtpPutFile(HINTERNET connect, LPCSTR localFile, LPCSTR newRemoteFile, DWORD flags, DWORD_PTR context);
// Renames a remote file (RNFR, RNTO): whether an existing file of the new name is replaced is the
// server's choice, as in the protocol.
BOOL FtpRenameFile(HINTERNET connect, LPCSTR existing, LPCSTR newName);
// Deletes a remote file (DELE).
BOOL FtpDeleteFile(HINTERNET connect, LPCSTR fileName);
// Sends one command on the control connection, from the current folder; TRUE when the server's
// reply is not an error (a code below 400). Only commands without a data transfer: expectResponse must be
// FALSE and command handle null. A command with a line break is refused (ERROR_INVALID_PARAMETER).
BOOL FtpCommand(HINTERNET connect, BOOL expectResponse, DWORD flags, LPCSTR command, DWORD_PTR context,
                HINTERNET* commandHandle);
// Closes a connection, or a session with every connection made through it.
BOOL InternetCloseHandle(HINTERNET handle);

namespace dict::inet {
// A file of trusted certificate authorities (PEM) used in place of the system's; empty: the
// system's. Taken by connections made afterwards.
void SetTrustedCaFile(const std::string& path);

// Records the server's last response for the calling thread (the transfer functions do this).
void SetLastResponse(DWORD error, const std::string& text);
} // namespace dict::inet
