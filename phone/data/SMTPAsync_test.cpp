// The SMTP alert mail against real servers on 127.0.0.1: aiosmtpd with and without AUTH LOGIN
// and STARTTLS, and servers of our own that split their replies, close, stay silent or refuse.

#include "SMTPAsync.h"

#include "DataFile.h"
#include "FileProt.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "SmtpThread.h"
#include "TestRoot.h"
#include "UiTest.h"
#include "WinUser.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <csignal>
#include <netinet/in.h>
#include <cstdio>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

int g_ended = 0; // ends not yet counted: several may come in one round of the pump
// Points of the posted error records in order of arrival. MainProc fills it for the whole process,
// so SetUp and the looping tests empty it to keep one case's records out of the next.
std::vector<std::string> g_points;

// Plays the main window for the mail code: it takes the end of each mail and the posted errors
// while Pump runs the messages. Without a pump neither g_ended nor g_points changes.
LRESULT MainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_MESS_SMTP_END) {
        // The mail is wound up before its end is counted, so a test that has seen the count can go
        // on to check the counter and the log.
        EndSmtpMail(w);
        ++g_ended;
        return 0;
    }
    if (m == WM_MESS_ERROR) {
        // An error message may yield no record; only those with one leave a point.
        PostedError e = TakePostedError(w, l);
        if (e.record)
            g_points.push_back(e.record->GetPoint().GetString());
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// One server process of the test script.
class Server {
public:
    // Starts the script with its standard output on a pipe and blocks until the first line
    // arrives. "PORT 2525" there gives m_port 2525; a failed pipe, an early exit or other text
    // leaves it 0, which the tests can check.
    Server(const std::string& mode, const std::string& outdir, const std::vector<std::string>& extra = {}) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::vector<std::string> args = {"/usr/bin/python3", DICT_SMTP_SERVER, mode, outdir};
        args.insert(args.end(), extra.begin(), extra.end());
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            // execv wants writable, zero-terminated strings and a null pointer at the end of the
            // list. The pointers refer into args, which therefore must not change after this.
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and stdio buffers the
            // child copied from the test process, which would otherwise run or be written twice.
            _exit(127);
        }
        // The parent must give up its write end: while it is open, fgets would see no end of file
        // if the child died before naming its port, and would wait forever.
        close(fds[1]);
        FILE* f = fdopen(fds[0], "r");
        char line[64] = {};
        if (f && fgets(line, sizeof line, f))
            std::sscanf(line, "PORT %d", &m_port);
        // The read end stays open as long as the server lives, so that later output of the script
        // does not hit a broken pipe.
        m_out = f;
    }
    ~Server() {
        // After a failed fork or pipe m_pid is -1, and kill(-1, ...) would signal every process
        // this user may signal.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            // Collects the killed child, so that no zombie is left and the process is gone before
            // the next server starts.
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out)
            fclose(m_out);
    }
    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    FILE* m_out = nullptr;
};

// Returns the bytes unchanged, CR LF included, which the header and log checks rely on. A missing
// file gives an empty string.
std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class SmtpMail : public ::testing::Test {
protected:
    void SetUp() override {
        outdir = root.File("mails");
        fs::create_directories(outdir);
        AppOptions().SetBool("LogSmtpUse", TRUE);
        AppOptions().SetStr("LogEventFile", root.File("event.log").c_str());
        ASSERT_TRUE(AppSmtpLog().InitProt(root.File("smtp.log").c_str(), LOG_OPEN_KEEP));
        theDataFile.SetFolder(root.Path().c_str());
        ASSERT_TRUE(theDataFile.Open());
        WNDCLASS wc{};
        wc.lpfnWndProc = MainProc;
        wc.lpszClassName = "SmtpTestMain";
        RegisterClass(&wc);
        wnd = CreateWindowEx(0, "SmtpTestMain", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(wnd, nullptr);
        SetErrorWindow(wnd);
        // Shortens the 60 s default so that the silent server fails its mail well within the wait
        // in Send.
        CSMTPAsync::SetReplyTimeout(1500);
        // The trust file is a static setting that outlives a test. Clearing it keeps a certificate
        // trusted by one test from being accepted in the next, on which the untrusted certificate
        // case depends.
        CAsyncSocket::SetTlsTrustFile(nullptr);
        g_points.clear();
    }
    void TearDown() override {
        theDataFile.Close();
        AppSmtpLog().CloseProt();
        // Errors are detached from the window before it is destroyed, so none is directed to a
        // dead handle.
        SetErrorWindow(nullptr);
        DestroyWindow(wnd);
    }

    // A complete job for user 7, the same user whose counter Cme reads and whose number stands as
    // "(7)" in the SMTP log. Tests change single fields before they hand it to Send.
    std::unique_ptr<CMailJob> Job(int port, int aut, const char* password = "secret") {
        auto job = std::make_unique<CMailJob>();
        job->MailType = MAIL_TYPE_SMTP;
        job->UserId = 7;
        job->Recipient = "office@example.org";
        job->Subject = "New recording from Bob";
        job->Body = "A recording arrived.";
        job->SmtpServer = "127.0.0.1";
        job->Sender = "ringmoor@example.org";
        job->Account = "alice";
        job->Password = password;
        job->Port = port;
        job->Aut = aut;
        return job;
    }

    // Sends the job and waits until the thread has ended it.
    void Send(std::unique_ptr<CMailJob> job, int count = 1) {
        g_ended = 0;
        int ended = 0;
        // Ownership of the job goes to the mail code here; the caller has nothing left to inspect
        // afterwards.
        ASSERT_TRUE(StartSmtpMail(std::move(job)));
        // Each look moves g_ended into the local sum and zeroes it, so two ends handled in one
        // round count as 2 and none is counted twice.
        dict::ui::test::Pump(20000, [&] {
            ended += g_ended;
            g_ended = 0;
            return ended >= count;
        });
        // Equality also catches a mail that reports its end more than once.
        ASSERT_EQ(ended, count);
        // Lets messages still queued behind the last end reach MainProc, so that g_points is
        // complete when the test looks at it.
        dict::ui::test::Pump(50);
    }

    // Contents of the files whose names begin with "msg-" (rfind from position 0 is a prefix
    // test). Directory order is unspecified, so an index means something only when there is
    // exactly one mail.
    std::vector<std::string> Mails() {
        std::vector<std::string> v;
        for (auto& e : fs::directory_iterator(outdir))
            if (e.path().filename().string().rfind("msg-", 0) == 0)
                v.push_back(ReadAll(e.path()));
        return v;
    }
    // User 7's count of failed mails: a failure adds one, an accepted mail sets it back to 0. The
    // lock is needed because the data file is shared with other threads.
    int Cme() {
        std::lock_guard<std::mutex> g(theDataMutex);
        return theDataFile.GetInt(theDataFile.GetUserKey(7, "Prm"), "CME");
    }
    // Saves at once, so the file on disk and the data in memory start from the same count.
    void SetCme(int n) {
        std::lock_guard<std::mutex> g(theDataMutex);
        theDataFile.SetInt(theDataFile.GetUserKey(7, "Prm"), "CME", n);
        theDataFile.SaveFile();
    }
    // The records of the mail's own points (others, such as the settings layer's, are not the mail's).
    size_t MailPoints() {
        size_t n = 0;
        for (const std::string& p : g_points)
            n += p.rfind("CSMTPAsync", 0) == 0 || p.rfind("Frm::", 0) == 0;
        return n;
    }
    std::string Log() { return ReadAll(root.File("smtp.log")); }
    std::string MakeCert() {
        const std::string key = root.File("key.pem"), cert = root.File("cert.pem");
        const std::string cmd =
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + key + "' -out '" + cert +
            "' -days 1 -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return cert;
    }

    dict::test::TestRoot root;
    std::string outdir;
    HWND wnd = nullptr;
};

} // namespace

// The last case has bytes above 0x7f, which a signed char would spoil: ff fe is 111111 111111
// 1110, padded to 63, 63, 56, hence "//4" and one "=".
TEST(SmtpText, Base64FollowsTheStandardVectors) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"},
                 {"\xff\xfe", "//4="}};
    for (const auto& c : cases)
        EXPECT_STREQ(
            Base64Encode(reinterpret_cast<const BYTE*>(c.in), static_cast<int>(strlen(c.in))).GetString(),
            c.out)
            << c.in;
}

// A line holding just a point ends the message text in SMTP, so such points are doubled. In
// "x\r.\r\n" the lone CR first becomes CR LF; only then does the point begin a line and get its
// double.
TEST(SmtpText, EveryLineStartingWithAPointIsStuffed) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {".\r\n", "..\r\n"},         {"a\r\n.\r\nb", "a\r\n..\r\nb"}, {".hidden\r\n", "..hidden\r\n"},
        {"a\n.b\n", "a\r\n..b\r\n"}, // bare line ends become CR LF first
        {"a.b\r\n", "a.b\r\n"},      {"x\r.\r\n", "x\r\n..\r\n"}};
    for (const auto& c : cases)
        EXPECT_STREQ(CSMTPAsync::StuffDots(c.in).GetString(), c.out) << c.in;
    // The line break is dropped without a space in its place, so the rest stays part of the same
    // value instead of starting a header.
    EXPECT_STREQ(CSMTPAsync::OneLine("Hi\r\nBcc: x@y").GetString(), "HiBcc: x@y");
}

TEST_F(SmtpMail, ArrivesExactlyOnceThroughEveryKindOfServer) {
    const std::string cert = MakeCert();
    const std::string key = root.File("key.pem");
    struct Case {
        const char* name;
        std::string mode;
        std::vector<std::string> args;
        int aut;
    };
    const Case cases[] = {
        {"plain", "aiosmtpd", {}, 0},
        {"auth", "aiosmtpd", {"--auth"}, 1},
        {"auth+starttls", "aiosmtpd", {"--auth", "--starttls", cert, key}, 1},
        {"split replies", "split", {}, 1},
    };
    // Trusts the certificate just made; without this the STARTTLS case would end at the handshake.
    CAsyncSocket::SetTlsTrustFile(cert.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one directory, and the check for exactly one mail needs it empty.
        for (auto& e : fs::directory_iterator(outdir))
            fs::remove(e.path());
        Server server(c.mode, outdir, c.args);
        ASSERT_GT(server.Port(), 0);
        auto job = Job(server.Port(), c.aut);
        job->Subject = "New recording\r\nBcc: intruder@example.org";
        job->Body = "First line\r\n.\r\n.hidden text\r\nlast";
        Send(std::move(job));
        const auto mails = Mails();
        ASSERT_EQ(mails.size(), 1u);
        const std::string& m = mails[0];
        EXPECT_NE(m.find("Subject: New recordingBcc: intruder@example.org\r\n"), std::string::npos) << m;
        EXPECT_EQ(m.find("\r\nBcc:"), std::string::npos);
        EXPECT_NE(m.find("To: office@example.org\r\n"), std::string::npos);
        // The points were doubled on the way and are single again in the stored mail: "." travels
        // as ".." and ".hidden text" as "..hidden text". The last line, given without a line end,
        // arrives with one.
        EXPECT_NE(m.find("\r\n\r\nFirst line\r\n.\r\n.hidden text\r\nlast\r\n"), std::string::npos) << m;
        // With no earlier failures on the counter the body gets no added notice.
        EXPECT_EQ(m.find("Attention!"), std::string::npos);
        EXPECT_EQ(Cme(), 0);
        EXPECT_EQ(MailPoints(), 0u) << Log();
        g_points.clear();
    }
    // One log runs through all four cases, so each line looked for need only come from one of
    // them.
    const std::string log = Log();
    EXPECT_NE(log.find("(7)---BEGIN---\r\n"), std::string::npos);
    EXPECT_NE(log.find("(7)---END---\r\n"), std::string::npos);
    EXPECT_NE(log.find("(7)STARTTLS\r\n"), std::string::npos);
    EXPECT_NE(log.find("(7)HELO "), std::string::npos);
    EXPECT_NE(log.find("(7)********\r\n"), std::string::npos);
    // A multi-line reply is logged as one entry, with the user prefix before its first line only.
    EXPECT_NE(log.find("(7)250-test.local greets you\r\n250-SIZE 10000000\r\n250 8BITMIME\r\n"),
              std::string::npos);
    // neither the password nor its encoded form is ever logged
    EXPECT_EQ(log.find("secret"), std::string::npos);
    EXPECT_EQ(log.find("c2VjcmV0"), std::string::npos);
}

// A server reached over IPv6, by its address.
TEST_F(SmtpMail, ArrivesOverIPv6) {
    // The child inherits the environment at the fork, so the variable is needed only while the
    // constructor runs; removing it keeps later servers on their usual address.
    setenv("SMTP_TEST_HOST", "::1", 1);
    Server server("aiosmtpd", outdir);
    unsetenv("SMTP_TEST_HOST");
    if (server.Port() == 0)
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    auto job = Job(server.Port(), 0);
    job->SmtpServer = "::1";
    Send(std::move(job));
    ASSERT_EQ(Mails().size(), 1u);
    EXPECT_NE(Mails()[0].find("A recording arrived."), std::string::npos);
    // (the test's Set store has no key to write the log's clear time to: only the mail's points count)
    for (const std::string& p : g_points)
        EXPECT_EQ(p.find("CSMTPAsync"), std::string::npos) << p;
}

// The Date header as RFC 5322 asks a writer for it: a four-digit year and a numeric zone, east and
// west of Greenwich (by POSIX zone rules, which need no zone files), naming the time of sending.
TEST_F(SmtpMail, TheDateHeaderHasAFourDigitYearAndANumericZone) {
    const char* const oldTz = getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv; after that oldTz serves only
    // to tell unset from empty.
    const std::string saved = oldTz ? oldTz : "";
    const struct {
        const char* tz;
        const char* zone;
        int offset;
    } cases[] = {{"XST-5:30", "+0530", 330}, {"YST9:45", "-0945", -585}, {"UTC0", "+0000", 0}};
    // POSIX zone strings count westward: "XST-5:30" lies east, +0530 or 330 minutes, and "YST9:45"
    // west, -(9 * 60 + 45) = -585.
    Server server("aiosmtpd", outdir);
    ASSERT_GT(server.Port(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        for (auto& e : fs::directory_iterator(outdir))
            fs::remove(e.path());
        setenv("TZ", c.tz, 1);
        tzset();
        const std::time_t before = std::time(nullptr);
        Send(Job(server.Port(), 0));
        const std::time_t after = std::time(nullptr);
        const auto mails = Mails();
        ASSERT_EQ(mails.size(), 1u);
        std::smatch m;
        const std::regex date("\\r\\nDate: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), (\\d{2}) "
                              "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (\\d{4}) "
                              "(\\d{2}):(\\d{2}):(\\d{2}) ([+-]\\d{4})\\r\\n");
        // The added line break lets the pattern match a Date header on the very first line too.
        // The string needs a name because the matches in m point into it.
        const std::string head = "\r\n" + mails[0];
        ASSERT_TRUE(std::regex_search(head, m, date)) << mails[0];
        EXPECT_EQ(m[8].str(), c.zone);
        static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
        std::tm tm{};
        tm.tm_mday = std::stoi(m[2].str());
        // Three letters a month: "Mar" is found at 6, and 6 / 3 = 2 is March in the zero-based
        // tm_mon.
        tm.tm_mon = static_cast<int>(months.find(m[3].str()) / 3);
        tm.tm_year = std::stoi(m[4].str()) - 1900;
        tm.tm_hour = std::stoi(m[5].str());
        tm.tm_min = std::stoi(m[6].str());
        tm.tm_sec = std::stoi(m[7].str());
        // timegm takes the fields as UTC whatever TZ says. Taking off the zone's offset, 330 * 60
        // = 19800 s for +0530, then gives the true moment, which must lie between before and
        // after.
        const std::time_t local = timegm(&tm);
        const std::time_t sent = local - c.offset * 60;
        EXPECT_GE(sent, before);
        EXPECT_LE(sent, after);
        std::tm check{};
        // The weekday belongs to the local date, which can differ from the UTC date, so it is
        // worked out from local and not from sent.
        gmtime_r(&local, &check);
        EXPECT_EQ(m[1].str(), std::string("SunMonTueWedThuFriSat").substr(check.tm_wday * 3, 3));
    }
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(SmtpMail, AFailureIsLoggedPostedAndCounted) {
    const std::string cert = MakeCert();
    const std::string key = root.File("key.pem");
    // a port nobody listens on
    int refusedPort = 0;
    {
        // Binding to port 0 lets the system choose a free port, and getsockname tells which. Once
        // the socket is closed nobody listens there and a connection is refused.
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        refusedPort = ntohs(a.sin_port);
        close(s);
    }
    struct Case {
        const char* name;
        std::string mode;
        std::vector<std::string> args;
        int aut;
        const char* password;
        const char* point;
        const char* logText;
    };
    // The refused recipient and the wrong password end at the same point, so only the log text
    // tells them apart. The certificate case relies on SetUp having cleared the trust file.
    const Case cases[] = {
        {"closes mid-dialogue",
         "close",
         {},
         1,
         "secret",
         "CSMTPAsync::OnClose_1",
         "The virtual circuit was reset"},
        {"never answers", "silent", {}, 1, "secret", "CSMTPAsync::OnTimer_1", "Server did not respond."},
        {"refuses the recipient",
         "reject",
         {},
         0,
         "secret",
         "CSMTPAsync::GetResponse_2",
         "SMTP server error"},
        {"wrong password", "split", {}, 1, "wrong", "CSMTPAsync::GetResponse_2", "Login error"},
        {"untrusted certificate",
         "aiosmtpd",
         {"--auth", "--starttls", cert, key},
         1,
         "secret",
         "CSMTPAsync::OnTlsReady_1",
         "TLS negotiation failed"},
        {"nobody listening",
         "",
         {},
         0,
         "secret",
         "CSMTPAsync::OnConnect_1",
         "The attempt to connect was rejected. Unable to connect to server."},
    };
    // Starting above zero shows that a failure adds to the count instead of setting it to 1; the
    // six cases take it from 2 to 8.
    int expected = 2;
    SetCme(expected);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_points.clear();
        std::unique_ptr<Server> server;
        int port = refusedPort;
        if (!c.mode.empty()) {
            server = std::make_unique<Server>(c.mode, outdir, c.args);
            port = server->Port();
        }
        Send(Job(port, c.aut, c.password));
        EXPECT_TRUE(Mails().empty());
        EXPECT_EQ(Cme(), ++expected);
        ASSERT_EQ(MailPoints(), 1u);
        EXPECT_TRUE(std::any_of(g_points.begin(), g_points.end(), [&](const std::string& p) {
            return p.find(c.point) != std::string::npos;
        })) << g_points[0];
        // The log keeps growing over the cases, but each expected text differs, so an earlier case
        // cannot satisfy a later one. The space after "(7)" sets these lines apart from dialogue
        // lines such as "(7)STARTTLS".
        EXPECT_NE(Log().find(std::string("(7) ") + c.logText), std::string::npos) << Log();
    }
}

TEST_F(SmtpMail, TheNextMailTellsOfEarlierFailuresAndResetsTheCounter) {
    Server server("aiosmtpd", outdir);
    SetCme(3);
    Send(Job(server.Port(), 0));
    const auto mails = Mails();
    ASSERT_EQ(mails.size(), 1u);
    // The notice tells the counter plus one, 3 + 1 = 4, as this mail's own recording is included.
    // It follows the body after a blank line.
    EXPECT_NE(mails[0].find("A recording arrived.\r\n\r\nAttention! 4 recording(s) have been updated."),
              std::string::npos)
        << mails[0];
    EXPECT_EQ(Cme(), 0) << Log();
}

// The server took the mail and then closed without its goodbye: the failure is reported, but the
// mail was delivered, so it is not counted as one that failed (and the count it told of is reset).
TEST_F(SmtpMail, AnAcceptedMailIsNotCountedAsFailed) {
    Server server("noquit", outdir);
    SetCme(2);
    g_points.clear();
    Send(Job(server.Port(), 0));
    const auto mails = Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].find("Attention! 3 recording(s) have been updated."), std::string::npos) << mails[0];
    // Record and counter part ways here: the missing goodbye still gives its one record, while the
    // count goes by the server's acceptance of the text.
    EXPECT_EQ(MailPoints(), 1u);
    EXPECT_EQ(Cme(), 0) << Log();
}

// The three mails are started before any message is pumped, so their dialogues can overlap. Each
// end has to add to the value the one before it left; a stale read would lose a failure and end
// below 3.
TEST_F(SmtpMail, OverlappingFailuresOfOneUserAreAllCounted) {
    Server server("close", outdir);
    g_ended = 0;
    int ended = 0;
    ASSERT_TRUE(StartSmtpMail(Job(server.Port(), 1)));
    ASSERT_TRUE(StartSmtpMail(Job(server.Port(), 1)));
    ASSERT_TRUE(StartSmtpMail(Job(server.Port(), 1)));
    dict::ui::test::Pump(20000, [&] {
        ended += g_ended;
        g_ended = 0;
        return ended >= 3;
    });
    ASSERT_EQ(ended, 3);
    EXPECT_EQ(Cme(), 3);
    // and the data file on disk says so
    theDataFile.Close();
    // Reopening reads the count back from the file. This test never calls SetCme, so the saving
    // must have been done by the mail code.
    ASSERT_TRUE(theDataFile.Open());
    EXPECT_EQ(Cme(), 3);
}
