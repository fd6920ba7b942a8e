// The thread of one SMTP alert mail.

#include "SmtpThread.h"

#include "DataFile.h"
#include "ErrorRecord.h"
#include "WinUser.h"

#include <algorithm>
#include <mutex>

IMPLEMENT_DYNCREATE(CSmtpThread, CWinThread)

CSmtpThread::CSmtpThread() = default;
CSmtpThread::~CSmtpThread() = default;

BOOL CSmtpThread::InitInstance() {
    // the thread's queue exists before anyone may post the end of the mail to it
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    if (!m_pSocket)
        return FALSE;
    m_pSocket->SetOwnerThread(GetCurrentThreadId());
    m_pSocket->Connect();
    return TRUE;
}

int CSmtpThread::Run() {
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0)
        DispatchMessage(&msg);
    return ExitInstance();
}

int CSmtpThread::ExitInstance() {
    CSMTPAsync* socket = m_pSocket;
    CMailJob* job = socket ? socket->GetJob() : nullptr;
    if (job) {
        // a mail the server accepted counts as sent, even when the goodbye then went wrong
        const BOOL success = socket->IsSuccess() || socket->IsAccepted();
        if (!success || job->FailedMails != 0) {
            std::lock_guard<std::mutex> g(theDataMutex);
            BushPack* prm = theDataFile.GetUserKey(job->UserId, "Prm");
            if (prm) {
                const int now = theDataFile.GetInt(prm, "CME");
                const int next = success ? std::max(0, now - job->FailedMails) : now + 1;
                if (next != now) {
                    theDataFile.SetInt(prm, "CME", next);
                    theDataFile.SaveFile();
                }
            }
        }
    }
    if (socket && !PostMessage(GetErrorWindow(), WM_MESS_SMTP_END, reinterpret_cast<WPARAM>(socket), 0))
        EndSmtpMail(reinterpret_cast<WPARAM>(socket)); // nobody is there to free it
    m_pSocket = nullptr;
    return CWinThread::ExitInstance();
}

int GetFailedMails(int userId) {
    // read on the GUI thread: the data file's own lock only (theDataMutex may be held for a
    // whole FTP session)
    return theDataFile.GetUserInt(userId, "Prm", "CME");
}

BOOL StartSmtpMail(std::unique_ptr<CMailJob> job) {
    if (!job)
        return FALSE;
    job->FailedMails = GetFailedMails(job->UserId);
    auto socket = std::make_unique<CSMTPAsync>();
    if (!socket->Create(0, SOCK_STREAM, FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE)) {
        const DWORD code = static_cast<DWORD>(WSAGetLastError());
        CString op;
        op.LoadString(IDS_OP_SMTP);
        ErrorSlot slot;
        NewErrorRecord(slot, ErrPoint("Frm::OnMessageAlrMail_", 1), code, GetWinErrText(code) + "\r\n" + op,
                       nullptr);
        PostErrorRecord(slot);
        return FALSE;
    }
    auto* thread = new CSmtpThread;
    if (!AfxBeginThread(thread, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED))
        return FALSE; // the socket and the job are freed here
    socket->SetJob(job.release());
    thread->m_pSocket = socket.release();
    thread->ResumeThread();
    return TRUE;
}

void EndSmtpMail(WPARAM wParam) {
    std::unique_ptr<CSMTPAsync> socket(reinterpret_cast<CSMTPAsync*>(wParam));
    if (!socket)
        return;
    std::unique_ptr<CMailJob> job(socket->GetJob());
    socket->SetJob(nullptr);
}
