#pragma once
// The SMTP dialogue of one alert mail: an asynchronous socket made on the GUI thread, driven by
// the server's replies through a fixed sequence of steps (greeting, HELO/EHLO, optional
// STARTTLS and AUTH LOGIN, MAIL, RCPT, DATA, the text, QUIT). The mail thread only starts the
// connection and waits for the end.
//
// Replies are read up to their CR LF, a multi-line reply as a whole. A server that stays
// silent longer than the reply time-out, or that closes the connection, ends the mail with a
// failure. Every failure is recorded once, written to the SMTP log and posted to the main window.

#include "AsyncSocket.h"
#include "CString.h"
#include "ErrorRecords.h"
#include "MailJob.h"
#include "WinTypes.h"

#include <string>

constexpr UINT IDS_SMTP_NO_CONNECT = 58271;  // "Unable to connect to server."
constexpr UINT IDS_SMTP_NO_RESPONSE = 58272; // "Server did not respond."
constexpr UINT IDS_OP_SMTP = 58275;          // "(Operation: Use SMTP to send email directly to mail server)"
constexpr UINT IDS_SMTP_UPDATED = 58343;     // "Attention! %d recording(s) have been updated."

// Posted to the main window when a mail thread ends: wParam = the CSMTPAsync (which holds its job).
#ifndef WM_MESS_SMTP_END
#define WM_MESS_SMTP_END (0x0400 + 7)
#endif

// RFC 4648 Base64, standard alphabet, "=" padding, no line breaks.
CString Base64Encode(const BYTE* data, int length);

class CSMTPAsync : public CAsyncSocket {
public:
    // Steps past the table's own: the STARTTLS reply, and the TLS handshake.
    static constexpr int STEP_STARTTLS = 10;
    static constexpr int STEP_HANDSHAKE = 11;
    // Most bytes one reply may have.
    static constexpr size_t MAX_REPLY = 64 * 1024;

    CSMTPAsync();
    ~CSMTPAsync() override;

    // The job is not owned (the main window frees it with the socket object).
    void SetJob(CMailJob* job) { m_job = job; }
    CMailJob* GetJob() const { return m_job; }
    void SetOwnerThread(DWORD id) { m_threadId = id; }
    int GetStep() const { return m_step; }
    BOOL IsSuccess() const { return m_success; }
    // The server took the mail (its reply to the message text), whatever became of the goodbye.
    BOOL IsAccepted() const { return m_accepted; }
    BOOL IsFinished() const { return m_finished; }

    // Logs BEGIN and starts the connection to the job's server.
    BOOL Connect();
    void OnConnect(int errorCode) override;
    void OnReceive(int errorCode) override;
    void OnSend(int errorCode) override;
    void OnClose(int errorCode) override;
    void OnTlsReady(int errorCode) override;

    // Reads what the server sent and handles every complete reply.
    BOOL GetResponse(int step);

    void Send_EHLO();
    void SendAuthLogin();
    void SendAccount();
    void SendPassword();
    void SendMailFrom();
    void SendRcptTo();
    void SendData();
    void SendText();
    void SendQuit();
    void MakeHead();
    CString MakeBody();
    void Finish(BOOL success);

    // The details of every failure: the job's fields in hex (never the password).
    CString JobDetails() const;

    // How long the client waits for a reply (ms; default 60 s).
    static void SetReplyTimeout(UINT ms);
    static UINT GetReplyTimeout();

    // Puts a point in front of every line that starts with one, after making every line end in
    // CR LF.
    static CString StuffDots(const CString& text);
    // Length of the first complete reply in the received bytes (0 while incomplete), and
    // whether an EHLO reply lists STARTTLS.
    static size_t ReplyLength(const std::string& received);
    static bool ReplyOffersStartTls(const std::string& reply);
    // Takes CR and LF out of a value that goes into a header line or a command.
    static CString OneLine(const CString& text);

private:
    BOOL HandleReply(const std::string& reply);
    // Queues a command, sends what the socket takes and logs it (logText in place of the text).
    void SendCmd(const CString& text, const char* logText = nullptr);
    void Flush();
    void Log(const CString& text);
    void StartTimer();
    void StopTimer();
    static void TimerProc(HWND, UINT, UINT_PTR id, DWORD);
    void OnTimeout();
    void SocketFailure(const char* tag, int point, int code, BOOL connectWording, BOOL withStep);

    ErrorSlot m_error;
    CString m_head;
    CString m_errText;
    int m_step = -1;
    std::string m_reply; // received bytes not yet taken as a reply
    DWORD m_threadId = 0;
    CMailJob* m_job = nullptr;
    BOOL m_success = FALSE;
    BOOL m_accepted = FALSE;
    BOOL m_finished = FALSE;
    BOOL m_tlsDone = FALSE;
    std::string m_out; // bytes waiting for the socket
    UINT_PTR m_timer = 0;
};
