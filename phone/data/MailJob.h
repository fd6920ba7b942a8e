#pragma once
// The e-mail job of a saved recording: what the call session hands the main window when the
// user's alert by e-mail is on. The server fields are filled only for SMTP mails.

#include "CString.h"

// Mail types.
constexpr int MAIL_TYPE_SYSTEM = 1; // the system's mail interface
constexpr int MAIL_TYPE_SMTP = 2;

constexpr UINT IDS_MAIL_ID_TOKEN = 58291; // "&id": replaced by the user's name in subject and body

class CMailJob {
public:
    int FailedMails = 0; // the user's "CME" counter when the job was started
    int MailType = MAIL_TYPE_SMTP;
    int UserId = -1;
    CString Recipient;
    CString Subject;
    CString Body;
    CString SmtpServer;
    CString Sender;
    CString Account;
    CString Password;
    int Port = 25;
    int Aut = 0; // 1: AUTH LOGIN
};
