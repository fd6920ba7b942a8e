#pragma once
// The thread of one SMTP alert mail: it starts the connection of its socket object, waits in its
// message loop while the GUI thread carries the dialogue, and at the end updates the user's
// failed-mail counter "CME" in the data file and posts WM_MESS_SMTP_END to the main window.
//
// The counter is changed from its current value in the data file under theDataMutex, so mails
// of one user that overlap lose no update: a failure adds one, a success takes away the
// failures its text announced.

#include "MailJob.h"
#include "RuntimeClass.h"
#include "SMTPAsync.h"
#include "Thread.h"

#include <memory>

class CSmtpThread : public CWinThread {
    DECLARE_DYNCREATE(CSmtpThread)
public:
    CSmtpThread();
    ~CSmtpThread() override;

    BOOL InitInstance() override;
    // Waits in the thread's message loop for the end of the mail.
    int Run() override;
    int ExitInstance() override;

    CSMTPAsync* m_pSocket = nullptr; // not owned: the main window frees it on WM_MESS_SMTP_END
};

// The user's failed-mail counter "CME" (0 when the data file has none).
int GetFailedMails(int userId);

// The SMTP branch of the main window's e-mail job handler: fills the job's failed-mail count,
// starts a suspended CSmtpThread, makes the socket object on this (the GUI) thread, hands it the
// job and resumes the thread. When the socket cannot be made a record with point
// "Frm::OnMessageAlrMail_" 1 is posted and nothing is sent; FALSE then (the job is freed).
BOOL StartSmtpMail(std::unique_ptr<CMailJob> job);

// The main window's WM_MESS_SMTP_END handler: frees the socket object and its job.
void EndSmtpMail(WPARAM wParam);
