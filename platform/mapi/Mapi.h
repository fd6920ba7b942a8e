#pragma once
// Simple MAPI's MAPISendMail. With MAPI_DIALOG the user's mail composer opens with the
// message (xdg-email); without, a local sendmail sends it. When the layer's configuration
// folder holds "mail.conf" with the line "outbox=1", every mail is written instead as an
// .eml file (with its attachments, MIME) into the "outbox" folder of the layer's data folder.

#include "WinTypes.h"

#include <string>

#define SUCCESS_SUCCESS 0
#define MAPI_USER_ABORT 1
#define MAPI_E_FAILURE 2
#define MAPI_E_LOGIN_FAILURE 3
#define MAPI_E_INSUFFICIENT_MEMORY 5
#define MAPI_E_ATTACHMENT_NOT_FOUND 11
#define MAPI_E_ATTACHMENT_OPEN_FAILURE 12
#define MAPI_E_BAD_RECIPTYPE 15
#define MAPI_E_INVALID_RECIPS 25
#define MAPI_ORIG 0
#define MAPI_TO 1
#define MAPI_CC 2
#define MAPI_BCC 3
#define MAPI_LOGON_UI 0x00000001
#define MAPI_DIALOG 0x00000008

using LHANDLE = ULONG_PTR;
struct MapiRecipDesc {
    ULONG ulReserved;
    ULONG ulRecipClass;
    LPSTR lpszName;
    LPSTR lpszAddress;
    ULONG ulEIDSize;
    LPVOID lpEntryID;
};
struct MapiFileDesc {
    ULONG ulReserved;
    ULONG flFlags;
    ULONG nPosition;
    LPSTR lpszPathName;
    LPSTR lpszFileName;
    LPVOID lpFileType;
};
struct MapiMessage {
    ULONG ulReserved;
    LPSTR lpszSubject;
    LPSTR lpszNoteText;
    LPSTR lpszMessageType;
    LPSTR lpszDateReceived;
    LPSTR lpszConversationID;
    ULONG flFlags;
    MapiRecipDesc* lpOriginator;
    ULONG nRecipCount;
    MapiRecipDesc* lpRecips;
    ULONG nFileCount;
    MapiFileDesc* lpFiles;
};
using LPMAPISENDMAIL = ULONG (*)(LHANDLE, ULONG_PTR, MapiMessage*, ULONG, ULONG);

ULONG MAPISendMail(LHANDLE session, ULONG_PTR uiParam, MapiMessage* message, ULONG flags, ULONG reserved);

namespace dict::mapi {
// Whether mail can be sent here (a composer, a sendmail or the outbox).
bool MailAvailable();
// The folder .eml files go to when the outbox is on.
std::string OutboxDir();
// Whether the text of mail.conf turns the outbox on (a line "outbox=1").
bool MailConfOutbox(const std::string& text);
} // namespace dict::mapi

namespace dict::mapi {
// Opens the user's mail program on a "mailto:" link to the address (a fixed prefix; an
// address with control characters or spaces is refused). In the outbox mode the link is
// written to the outbox as "mailto.txt" instead. False when it could not be opened.
bool OpenMailto(const std::string& address);
} // namespace dict::mapi
