// The SMTP dialogue of an alert mail.

#include "SMTPAsync.h"

#include "ErrorRecord.h"
#include "FileProt.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "TextHelpers.h"
#include "Thread.h"
#include "WinUser.h"

#include <atomic>
#include <cctype>
#include <ctime>
#include <map>

namespace {

// Milliseconds. The value is read each time a timer starts, so a change applies from the next
// start on and leaves a running timer alone.
std::atomic<UINT> g_replyTimeout{60000};

// The sockets with a running reply timer (GUI thread only).
std::map<UINT_PTR, CSMTPAsync*>& Timers() {
    // The timer callback is static and gets only a timer id; this map leads from the id back to
    // the object. An entry must not outlive its object, which is why the destructor stops the
    // timer.
    static std::map<UINT_PTR, CSMTPAsync*> m;
    return m;
}

CString Res(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

CString HexOfInt(int value) {
    return HexDumpText(&value, 4);
}

// The row number is the value of m_step, so the table, STEP_STARTTLS and the switch in HandleReply
// have to change together. Row 7, for example, holds the 354 awaited after DATA.
struct StepRow {
    int code;
    const char* error;
};
// Expected reply code and error text of every step awaited.
const StepRow kSteps[] = {
    {220, "SMTP server not available"},
    {250, "SMTP server error"},
    {334, "Login error"},
    {334, "Login error"},
    {235, "Login error"},
    {250, "SMTP server error"},
    {250, "SMTP server error"},
    {354, "SMTP server not ready for data"},
    {250, "SMTP server error"},
    {221, "SMTP server didn't terminate session"},
    {220, "SMTP server error"}, // STARTTLS
};

// The date of the head, "%a, %d %b %y %H:%M:%S %Z" in the C locale's names.
// The local time as RFC 5322 writes it: "Sun, 27 Dec 2026 19:43:31 +0100" (four-digit year,
// numeric zone; zone names and two-digit years are only for readers of old mail).
CString HeadDate() {
    // Fixed English names, because a mail date must not follow the language set on the machine.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    const long offset = tm.tm_gmtoff / 60;
    // The sign is taken off before hours and minutes are split, otherwise both parts would carry
    // it. An offset of -12600 seconds is -210 minutes, so zone is 210 and the text becomes -0330.
    const long zone = offset < 0 ? -offset : offset;
    return FormatStr("%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday % 7], tm.tm_mday,
                     months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                     offset < 0 ? '-' : '+', zone / 60, zone % 60);
}

// Whether an EHLO reply lists the STARTTLS extension.
bool OffersStartTls(const std::string& reply) {
    size_t pos = 0;
    while (pos < reply.size()) {
        size_t end = reply.find('\n', pos);
        if (end == std::string::npos)
            end = reply.size();
        std::string line = reply.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Four characters of code and separator plus the eight of STARTTLS make 12, so shorter
        // lines cannot match and substr(4) stays within the line.
        if (line.size() >= 12) {
            std::string word = line.substr(4);
            for (char& c : word)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            while (!word.empty() && (word.back() == ' ' || word.back() == '\t'))
                word.pop_back();
            // The whole rest of the line must match, after upper-casing and cutting trailing
            // blanks, so a longer keyword that merely begins with STARTTLS does not count.
            if (word == "STARTTLS")
                return true;
        }
        pos = end + 1;
    }
    return false;
}

// Length of the first complete reply in the buffer (lines up to LF; the last line's fourth
// character is not '-'), or 0 while it is incomplete.
size_t CompleteReply(const std::string& buf) {
    // Walks line by line until one without the continuation mark. For "250-a\r\n250 b\r\n" the
    // first line has '-' in fourth place, the second a blank, so the answer is 14, the length of
    // both. If the last line still lacks its LF the answer is 0, however many whole lines precede
    // it.
    size_t pos = 0;
    while (pos < buf.size()) {
        size_t end = buf.find('\n', pos);
        if (end == std::string::npos)
            return 0;
        const size_t len = end - pos; // without the LF
        const bool more = len >= 4 && buf[pos + 3] == '-';
        pos = end + 1;
        if (!more)
            return pos;
    }
    return 0;
}

} // namespace

// Each three bytes become one 24-bit number, cut into four 6-bit indexes into the alphabet.
// Missing bytes count as 0 and their characters become '='. "Hi" gives the indexes 18, 6 and 36
// and one filler: "SGk=". Null or empty input gives an empty text.
CString Base64Encode(const BYTE* data, int length) {
    static const char* const abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    if (!data || length <= 0)
        return CString();
    out.reserve(static_cast<size_t>((length + 2) / 3 * 4));
    for (int i = 0; i < length; i += 3) {
        const unsigned b0 = data[i];
        const unsigned b1 = i + 1 < length ? data[i + 1] : 0;
        const unsigned b2 = i + 2 < length ? data[i + 2] : 0;
        const unsigned v = (b0 << 16) | (b1 << 8) | b2;
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += i + 1 < length ? abc[(v >> 6) & 63] : '=';
        out += i + 2 < length ? abc[v & 63] : '=';
    }
    return CString(out.c_str());
}

size_t CSMTPAsync::ReplyLength(const std::string& received) {
    return CompleteReply(received);
}
bool CSMTPAsync::ReplyOffersStartTls(const std::string& reply) {
    return OffersStartTls(reply);
}

CSMTPAsync::CSMTPAsync() = default;

// The timer goes first, so that its callback can no longer find an object that is being destroyed.
CSMTPAsync::~CSMTPAsync() {
    StopTimer();
    Close();
}

void CSMTPAsync::SetReplyTimeout(UINT ms) {
    g_replyTimeout = ms ? ms : 1;
}
UINT CSMTPAsync::GetReplyTimeout() {
    return g_replyTimeout;
}

// Values from the job end up inside a single command or head line. A line break in them would
// start a new line there, so a subject of "a\r\nb" is sent as "ab".
CString CSMTPAsync::OneLine(const CString& text) {
    std::string s;
    for (const char* p = text.GetString(); *p; ++p)
        if (*p != '\r' && *p != '\n')
            s += *p;
    return CString(s.c_str());
}

// In a mail text a line holding just a dot ends the message, so a dot at the start of a line is
// doubled and the receiving server takes one off again. Lone CR or LF also become CR LF, which
// makes every line start visible to this check: "a\n.b" becomes "a\r\n..b".
CString CSMTPAsync::StuffDots(const CString& text) {
    std::string out;
    const char* p = text.GetString();
    // The text follows the blank line after the head, so its first character already stands at the
    // start of a line.
    bool lineStart = true;
    for (; *p; ++p) {
        if (lineStart && *p == '.')
            out += '.';
        lineStart = false;
        if (*p == '\r') {
            out += "\r\n";
            if (p[1] == '\n')
                ++p;
            lineStart = true;
        } else if (*p == '\n') {
            out += "\r\n";
            lineStart = true;
        } else {
            out += *p;
        }
    }
    return CString(out.c_str());
}

// Dumps the job's connection values for an error record. The password is left out and has to stay
// out, since the text goes into the record.
CString CSMTPAsync::JobDetails() const {
    if (!m_job)
        return CString();
    return HexDumpTextStr(m_job->SmtpServer) + HexDumpTextStr(m_job->Sender) +
           HexDumpTextStr(m_job->Recipient) + HexDumpTextStr(m_job->Account) + HexOfInt(m_job->Port) +
           HexOfInt(m_job->Aut) + HexOfInt(m_job->UserId);
}

void CSMTPAsync::Log(const CString& text) {
    if (AppOptions().GetBool("LogSmtpUse"))
        AppSmtpLog().WriteStr(text, TRUE, -1);
}

// Starts the wait for the next reply afresh. Outside the GUI thread it does nothing, which keeps
// the unlocked timer map to one thread; a dialogue on another thread therefore runs without this
// timer.
void CSMTPAsync::StartTimer() {
    if (GetCurrentGuiThreadId() != GetCurrentThreadId())
        return;
    StopTimer();
    m_timer = SetTimer(nullptr, 0, g_replyTimeout, &CSMTPAsync::TimerProc);
    if (m_timer)
        Timers()[m_timer] = this;
}

void CSMTPAsync::StopTimer() {
    if (!m_timer)
        return;
    KillTimer(nullptr, m_timer);
    Timers().erase(m_timer);
    m_timer = 0;
}

// A timer message may still be in the queue when its timer is killed. Its id is no longer in the
// map then, and the message is dropped.
void CSMTPAsync::TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    auto it = Timers().find(id);
    if (it != Timers().end())
        it->second->OnTimeout();
}

void CSMTPAsync::OnTimeout() {
    // Windows timers repeat until they are killed, so this one is stopped before anything else.
    StopTimer();
    if (m_finished)
        return;
    m_errText = Res(IDS_SMTP_NO_RESPONSE);
    NewErrorRecord(m_error, ErrPoint("CSMTPAsync::OnTimer_", 1), WSAETIMEDOUT,
                   m_errText + "\r\n" + Res(IDS_OP_SMTP), HexOfInt(m_step) + JobDetails());
    Finish(FALSE);
}

// A failure of the socket itself: the error text of the code, in connect or receive wording.
void CSMTPAsync::SocketFailure(const char* tag, int point, int code, BOOL connectWording, BOOL withStep) {
    m_errText = GetSockErrText(static_cast<DWORD>(code), connectWording);
    CString text = m_errText;
    if (connectWording) {
        m_errText += " " + Res(IDS_SMTP_NO_CONNECT);
        text += "\r\n" + Res(IDS_SMTP_NO_CONNECT);
    }
    text += "\r\n" + Res(IDS_OP_SMTP);
    NewErrorRecord(m_error, ErrPoint(tag, point), static_cast<DWORD>(code), text,
                   (withStep ? HexOfInt(m_step) : CString()) + JobDetails());
}

// TRUE means connected or still under way, and the dialogue then goes on in OnConnect. FALSE means
// that Finish has already run and the failure has been handed on.
BOOL CSMTPAsync::Connect() {
    Log(FormatStr("(%d)---BEGIN---\r\n", m_job ? m_job->UserId : -1));
    if (!m_job) {
        SocketFailure("CSMTPAsync::Connect_", 1, WSAEINVAL, TRUE, FALSE);
        Finish(FALSE);
        return FALSE;
    }
    if (CAsyncSocket::Connect(m_job->SmtpServer, static_cast<UINT>(m_job->Port)))
        return TRUE;
    const int code = GetLastError();
    // The usual outcome for a non-blocking socket: the connection is being set up and the result
    // comes later.
    if (code == WSAEWOULDBLOCK)
        return TRUE;
    SocketFailure("CSMTPAsync::Connect_", 1, code, TRUE, FALSE);
    Finish(FALSE);
    return FALSE;
}

void CSMTPAsync::OnConnect(int errorCode) {
    if (m_finished)
        return;
    if (errorCode) {
        SocketFailure("CSMTPAsync::OnConnect_", 1, errorCode, TRUE, FALSE);
        Finish(FALSE);
    }
    m_step = 0;
    // In SMTP the server speaks first, so nothing is sent here; the timer covers the wait for its
    // greeting. After a failed connection Finish has set m_finished and no timer is started.
    if (!m_finished)
        StartTimer();
}

void CSMTPAsync::OnReceive(int errorCode) {
    if (m_finished)
        return;
    if (errorCode) {
        SocketFailure("CSMTPAsync::OnReceive_", 2, errorCode, FALSE, TRUE);
        Finish(FALSE);
        return;
    }
    // FALSE means that an error record exists but the dialogue is still open, so this place adds
    // its own point to the record and finishes. Failures that finished the dialogue themselves
    // come back as TRUE, which keeps them from being reported twice.
    if (!GetResponse(m_step)) {
        AddErrorPoint(m_error, ErrPoint("CSMTPAsync::OnReceive_", 1), HexOfInt(m_step) + JobDetails());
        Finish(FALSE);
    }
}

void CSMTPAsync::OnSend(int) {
    if (!m_finished)
        Flush();
}

// Also called by GetResponse when a read returns no bytes. An orderly close has code 0 and is
// recorded as a reset connection. After the final 221 m_finished is set, so the close that
// normally follows is ignored.
void CSMTPAsync::OnClose(int errorCode) {
    if (m_finished)
        return;
    // the server went away before the dialogue was over
    SocketFailure("CSMTPAsync::OnClose_", 1, errorCode ? errorCode : WSAECONNRESET, FALSE, TRUE);
    Finish(FALSE);
}

void CSMTPAsync::OnTlsReady(int errorCode) {
    if (m_finished)
        return;
    if (errorCode) {
        m_errText = "TLS negotiation failed";
        NewErrorRecord(m_error, ErrPoint("CSMTPAsync::OnTlsReady_", 1), static_cast<DWORD>(errorCode),
                       m_errText + "\r\n" + Res(IDS_OP_SMTP),
                       HexDumpTextStr(CString(GetTlsError().c_str())) + JobDetails());
        Finish(FALSE);
        return;
    }
    // Keeps step 1 from asking for STARTTLS a second time if the server lists it again; the next
    // EHLO reply leads on to the login.
    m_tlsDone = TRUE;
    // the extensions are asked for again over the protected connection
    m_step = 1;
    Send_EHLO();
}

BOOL CSMTPAsync::GetResponse(int) {
    char buf[1024];
    const int n = Receive(buf, sizeof buf);
    if (n == SOCKET_ERROR) {
        const int code = GetLastError();
        if (code == WSAEWOULDBLOCK)
            return TRUE;
        m_errText = GetSockErrText(static_cast<DWORD>(code), FALSE);
        NewErrorRecord(m_error, ErrPoint("CSMTPAsync::GetResponse_", 1), static_cast<DWORD>(code),
                       m_errText + "\r\n" + Res(IDS_OP_SMTP), JobDetails());
        return FALSE;
    }
    if (n == 0) {
        OnClose(0);
        return TRUE;
    }
    // The network may split a reply or deliver several at once, so bytes are collected and whole
    // replies cut off the front. Bytes that do not yet make a whole reply restart the timer as
    // well.
    m_reply.append(buf, static_cast<size_t>(n));
    StartTimer();
    for (;;) {
        // Handling a reply can end the dialogue, for instance when sending the next command fails;
        // what is left in the buffer is then not looked at.
        if (m_finished)
            return TRUE;
        const size_t len = CompleteReply(m_reply);
        if (len == 0) {
            // Limits what a server can pile up without ever completing a reply.
            if (m_reply.size() > MAX_REPLY) {
                m_errText = kSteps[m_step >= 0 && m_step <= STEP_STARTTLS ? m_step : 1].error;
                NewErrorRecord(m_error, ErrPoint("CSMTPAsync::GetResponse_", 2), 0,
                               m_errText + "\r\n" + Res(IDS_OP_SMTP),
                               HexDumpText(m_reply.data(), 256) + JobDetails());
                return FALSE;
            }
            return TRUE;
        }
        const std::string reply = m_reply.substr(0, len);
        // The reply is removed before it is handled, because the STARTTLS step takes whatever is
        // still in m_reply as bytes that came after the go-ahead.
        m_reply.erase(0, len);
        if (!HandleReply(reply))
            return FALSE;
    }
}

// Checks the reply against the step and sends the next command. Without login the steps run 0, 1,
// 5, 6, 7, 8, 9. With login 2, 3 and 4 come between 1 and 5, and if the server offers STARTTLS the
// dialogue returns to 1 once after the handshake.
BOOL CSMTPAsync::HandleReply(const std::string& reply) {
    const int user = m_job ? m_job->UserId : -1;
    Log(FormatStr("(%d)%s", user, reply.c_str()));
    // Stays 0 when the reply does not begin with three digits. No row expects 0, so such a reply
    // fails like a wrong code.
    int code = 0;
    if (reply.size() >= 3 && std::isdigit(static_cast<unsigned char>(reply[0])) &&
        std::isdigit(static_cast<unsigned char>(reply[1])) &&
        std::isdigit(static_cast<unsigned char>(reply[2])))
        code = (reply[0] - '0') * 100 + (reply[1] - '0') * 10 + (reply[2] - '0');
    const int step = m_step;
    if (step < 0 || step > STEP_STARTTLS || code != kSteps[step].code) {
        m_errText = kSteps[step >= 0 && step <= STEP_STARTTLS ? step : 1].error;
        NewErrorRecord(m_error, ErrPoint("CSMTPAsync::GetResponse_", 2), static_cast<DWORD>(code),
                       m_errText + "\r\n" + Res(IDS_OP_SMTP),
                       HexDumpText(reply.data(), static_cast<UINT>(reply.size())) + JobDetails());
        return FALSE;
    }
    const BOOL aut = m_job && m_job->Aut == 1;
    switch (step) {
    case 0:
        // As in the other cases, the step moves on before the command is sent: m_step names the
        // reply awaited next, and a failure while sending is recorded with that step.
        m_step = 1;
        Send_EHLO();
        break;
    case 1:
        if (aut && !m_tlsDone && OffersStartTls(reply)) {
            m_step = STEP_STARTTLS;
            SendCmd("STARTTLS\r\n");
        } else if (aut) {
            m_step = 2;
            SendAuthLogin();
        } else {
            m_step = 5;
            MakeHead();
            SendMailFrom();
        }
        break;
    case 2:
        m_step = 3;
        SendAccount();
        break;
    case 3:
        m_step = 4;
        SendPassword();
        break;
    case 4:
        m_step = 5;
        MakeHead();
        SendMailFrom();
        break;
    case 5:
        m_step = 6;
        SendRcptTo();
        break;
    case 6:
        m_step = 7;
        SendData();
        break;
    case 7:
        m_step = 8;
        SendText();
        break;
    case 8:
        // From here on the server has taken the mail, even if the QUIT exchange still goes wrong.
        m_accepted = TRUE;
        m_step = 9;
        SendQuit();
        break;
    case 9:
        Finish(TRUE);
        break;
    case STEP_STARTTLS:
        m_step = STEP_HANDSHAKE;
        if (!m_reply.empty() || !StartTls(m_job ? m_job->SmtpServer.GetString() : "")) {
            // bytes after the go-ahead would be read as the handshake: refuse them
            m_errText = "TLS negotiation failed";
            NewErrorRecord(m_error, ErrPoint("CSMTPAsync::OnTlsReady_", 1),
                           static_cast<DWORD>(GetLastError()), m_errText + "\r\n" + Res(IDS_OP_SMTP),
                           JobDetails());
            Finish(FALSE);
        }
        break;
    default:
        break;
    }
    return TRUE;
}

// Adds to the send queue behind anything not yet gone out, so commands keep their order. The
// optional log text stands in for commands whose real content must not reach the log.
void CSMTPAsync::SendCmd(const CString& text, const char* logText) {
    m_out.append(text.GetString(), static_cast<size_t>(text.GetLength()));
    Flush();
    Log(FormatStr("(%d)%s", m_job ? m_job->UserId : -1, logText ? logText : text.GetString()));
}

void CSMTPAsync::Flush() {
    while (!m_out.empty()) {
        // At most 16384 bytes are offered at a time. The socket may take fewer, and only the n it
        // took leave the queue; when it would block, the rest waits for OnSend.
        const int chunk = static_cast<int>(std::min<size_t>(m_out.size(), 16384));
        const int n = Send(m_out.data(), chunk);
        if (n == SOCKET_ERROR) {
            const int code = GetLastError();
            if (code == WSAEWOULDBLOCK)
                return; // OnSend goes on
            m_out.clear();
            SocketFailure("CSMTPAsync::OnSend_", 1, code, FALSE, TRUE);
            Finish(FALSE);
            return;
        }
        m_out.erase(0, static_cast<size_t>(n));
    }
}

void CSMTPAsync::Send_EHLO() {
    char host[261] = {};
    // The buffer is zeroed and one byte larger than the size passed on, so the name is terminated
    // even if it fills all 260 characters.
    if (gethostname(host, 260) == SOCKET_ERROR) {
        const int code = WSAGetLastError();
        m_errText = GetWinErrText(static_cast<DWORD>(code));
        NewErrorRecord(m_error, ErrPoint("CSMTPAsync::Send_EHLO_", 1), static_cast<DWORD>(code),
                       m_errText + "\r\n" + Res(IDS_OP_SMTP), JobDetails());
        Finish(FALSE);
        return;
    }
    // AUTH and STARTTLS are extensions that a server announces only in reply to EHLO; without
    // login the plain HELO is enough.
    const BOOL aut = m_job && m_job->Aut == 1;
    SendCmd(FormatStr(aut ? "EHLO %s\r\n" : "HELO %s\r\n", OneLine(host).GetString()));
}

void CSMTPAsync::SendAuthLogin() {
    SendCmd("AUTH LOGIN\r\n");
}

void CSMTPAsync::SendAccount() {
    // The job is used without a check because the login steps are reached only when aut is true,
    // and that requires a job.
    const CString& a = m_job->Account;
    SendCmd(FormatStr("%s\r\n",
                      Base64Encode(reinterpret_cast<const BYTE*>(a.GetString()), a.GetLength()).GetString()));
}

void CSMTPAsync::SendPassword() {
    const CString& p = m_job->Password;
    CString line = FormatStr(
        "%s\r\n", Base64Encode(reinterpret_cast<const BYTE*>(p.GetString()), p.GetLength()).GetString());
    SendCmd(line, "********\r\n");
    // the encoded password does not stay in memory longer than needed
    line = CString();
}

// Must run before SendText, which sends m_head and the body. The blank line at the end separates
// head and text. The job's own Body is changed here: it gets a closing line break if it lacks one,
// so an empty body becomes "\r\n".
void CSMTPAsync::MakeHead() {
    m_head = FormatStr("Date: %s\r\nFrom: %s\r\nTo: %s\r\nSubject: %s\r\nX-Mailer: <%s>\r\n\r\n",
                       HeadDate().GetString(), OneLine(m_job->Sender).GetString(),
                       OneLine(m_job->Recipient).GetString(), OneLine(m_job->Subject).GetString(),
                       OneLine(GetProductTitle()).GetString());
    const CString& body = m_job->Body;
    if (body.GetLength() < 2 || body.Right(2) != "\r\n")
        m_job->Body += "\r\n";
}

void CSMTPAsync::SendMailFrom() {
    SendCmd(FormatStr("MAIL From: <%s>\r\n", OneLine(m_job->Sender).GetString()));
}

void CSMTPAsync::SendRcptTo() {
    SendCmd(FormatStr("RCPT TO: <%s>\r\n", OneLine(m_job->Recipient).GetString()));
}

void CSMTPAsync::SendData() {
    SendCmd("DATA\r\n");
}

CString CSMTPAsync::MakeBody() {
    CString text = m_job->Body;
    // The text gets the count including this mail: after 2 failed mails it is given 3. The
    // addition comes before StuffDots so that its lines are treated like the rest.
    if (m_job->FailedMails != 0)
        text += "\r\n" + FormatRes(IDS_SMTP_UPDATED, m_job->FailedMails + 1);
    return StuffDots(text);
}

void CSMTPAsync::SendText() {
    SendCmd(m_head);
    SendCmd(MakeBody());
    // The end mark is sent apart from the body, since StuffDots would double its dot and the
    // server would go on waiting for the end. Head, body and mark together get a single reply, the
    // 250 of step 8.
    SendCmd("\r\n.\r\n");
}

void CSMTPAsync::SendQuit() {
    SendCmd("QUIT\r\n");
}

// Every way out of the dialogue ends here, and only the first call counts. The flag is set before
// the rest, so a callback arriving during the clean-up returns at once.
void CSMTPAsync::Finish(BOOL success) {
    if (m_finished)
        return;
    m_finished = TRUE;
    StopTimer();
    const int user = m_job ? m_job->UserId : -1;
    if (!success) {
        Log(FormatStr("(%d) %s\r\n", user, m_errText.GetString()));
        PostDeliveryError(m_error);
    }
    m_error.reset();
    Log(FormatStr("(%d)---END---\r\n", user));
    // Set before WM_QUIT is posted, so a thread that leaves its message loop on that message finds
    // the result in place. A thread id of 0 means that no loop is to be ended.
    m_success = success;
    Close();
    if (m_threadId)
        PostThreadMessage(m_threadId, WM_QUIT, 0, 0);
}
