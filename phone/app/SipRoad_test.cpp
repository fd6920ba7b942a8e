// The main road over SIP: real SIP phones (baresip, run headless with a WAV file as its
// microphone and its keypad driven through its control socket) call the server's SIP lines
// through the SIP exchange, log in with the keypad, dictate and save; the recording lands in the
// user's folder and holds what the phone said. The server runs as installed for the demo, on the
// line simulator's modems with its real engines.

#include "LineSim.h"
#include "Root.h"
#include "TestRoot.h"

#include "CallStand.h"
#include "SipPhone.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cmath>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace dict::test;
using dict::sipline::test::FreeTcpPort;
using dict::sipline::test::MakeTestCertificates;
using dict::sipline::test::Rms;
using dict::sipline::test::SipPhone;

namespace {
constexpr const char* kText = "This is a dictation over a real telephone line. The patient came in on Monday.";
constexpr double kSpeechAt = 30;  // where the speech begins in the phone's microphone file
constexpr double kSpeech = 8;     // its length
constexpr int kRtpTimeoutMs = 3000;

// The loudness of each 20 ms of a sound.
std::vector<double> Envelope(const std::vector<int16_t>& s) {
    std::vector<double> e;
    for (size_t i = 0; i + 160 <= s.size(); i += 160)
        e.push_back(Rms(s, i, 160));
    return e;
}

// The best normalised correlation of the speech's envelope anywhere inside the recording's.
double BestMatch(const std::vector<int16_t>& recording, const std::vector<int16_t>& speech) {
    const std::vector<double> r = Envelope(recording), p = Envelope(speech);
    if (p.empty() || r.size() < p.size() / 2)
        return 0;
    double best = 0;
    for (size_t lag = 0; lag + p.size() / 2 <= r.size(); ++lag) {
        double rp = 0, rr = 0, pp = 0, mr = 0, mp = 0;
        const size_t n = std::min(p.size(), r.size() - lag);
        for (size_t i = 0; i < n; ++i)
            mr += r[lag + i], mp += p[i];
        mr /= static_cast<double>(n), mp /= static_cast<double>(n);
        for (size_t i = 0; i < n; ++i) {
            const double a = r[lag + i] - mr, b = p[i] - mp;
            rp += a * b, rr += a * a, pp += b * b;
        }
        if (rr > 0 && pp > 0)
            best = std::max(best, rp / std::sqrt(rr * pp));
    }
    return best;
}

class SipRoad : public ::testing::Test {
protected:
    void SetUp() override {
        log = root.File("programs.log");
        std::ofstream(dict::ConfigDir() + "/sound.conf") << "backend = virtual\nspeed = 1\n"
                                                            "[wavein \"Line In\"]\nsource = silence\n"
                                                            "[waveout \"Speakers\"]\nfile = played.wav\n";
        ASSERT_EQ(RunProgram({DICT_ENGINE, "/RegServer"}, log), 0) << ReadAll(log);
        ASSERT_EQ(RunProgram({DICT_DEMOINST, "Demo", "1001", "1234"}, log), 0) << ReadAll(log);
        ASSERT_EQ(RunProgram({DICT_DEMOINST, "Kim", "1002", "5678"}, log), 0) << ReadAll(log);
        sim = std::make_unique<dict::linesim::SimProcess>(
            "ring_ms = 100\nmax_rings = 200\nconnect_ms = 20\n"
            "[modem \"Voice Modem 1\"]\nport = ttyS0\n[modem \"Voice Modem 2\"]\nport = ttyS1\n");
        ASSERT_TRUE(sim->Running()) << sim->Error();
        if (serverFirst)
            StartServer();
        if (HasFatalFailure())
            return;
        StartExchange("[line \"Voice Modem 1\"]\nuser = 201\n[line \"Voice Modem 2\"]\nuser = 202\n");
        if (HasFatalFailure())
            return;
        speech = Speech(root.Path(), kText, kSpeech);
        ASSERT_FALSE(speech.empty()) << "espeak-ng and sox make the caller's speech";
        // the phone's microphone: quiet while the caller logs in, then the speech, then quiet
        microphone = root.File("microphone.wav");
        const std::string cmd = "sox -n -r 8000 -b 16 -c 1 '" + root.File("lead.wav") + "' trim 0 " +
                                std::to_string(static_cast<int>(kSpeechAt)) + " && sox -n -r 8000 -b 16 -c 1 '" +
                                root.File("tail.wav") + "' trim 0 60 && sox '" + root.File("lead.wav") + "' '" +
                                root.Path() + "/speech.wav' '" + root.File("tail.wav") + "' '" + microphone + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // The server; back when it answers calls on both lines.
    void StartServer() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        server = std::make_unique<Child>(std::vector<std::string>{DICT_RINGMOOR}, root.File("ringmoor.log"));
        std::string status;
        const auto start = Clock::now();
        auto open = [&] { return LinesListening(2, &status); };
        while (!open() && Since(start) < 30 && server->Alive())
            Sleep(100);
        ASSERT_TRUE(open()) << status << server->Ending() << ReadAll(root.File("ringmoor.log"));
    }
    // (Re)starts the SIP exchange with the given line sections; back when it listens.
    void StartExchange(const std::string& lines) {
        exchange.reset();
        address.clear();
        ::unlink(root.File("sipline.log").c_str());
        std::ofstream(dict::ConfigDir() + "/sipline.conf")
            << "listen = 127.0.0.1:0\nrtp_ports = 20000-29999\nrtp_timeout_ms = " << kRtpTimeoutMs << "\n"
            << lines;
        exchange = std::make_unique<Child>(std::vector<std::string>{DICT_SIPLINE, "serve"}, root.File("sipline.log"));
        for (int i = 0; i < 100 && address.empty(); ++i) {
            const std::string text = ReadAll(root.File("sipline.log"));
            const size_t at = text.find("listening on ");
            const size_t end = text.find('\n', at);
            if (at != std::string::npos && end != std::string::npos)
                address = text.substr(at + 13, end - at - 13);
            Sleep(100);
        }
        ASSERT_FALSE(address.empty()) << ReadAll(root.File("sipline.log"));
    }
    // Waits until the text shows up in a log file.
    static bool WaitText(const std::string& path, const std::string& text, double seconds) {
        const auto start = Clock::now();
        while (ReadAll(path).find(text) == std::string::npos) {
            if (Since(start) > seconds)
                return false;
            Sleep(100);
        }
        return true;
    }

    void TearDown() override {
        registrar.reset();
        exchange.reset();
        server.reset();
        for (pid_t p : EnginesOfRoot(root.Path(), DICT_ENGINE))
            ::kill(p, SIGKILL);
    }

    // Calls the line, logs in and starts a recording; the heard sample where the recording began.
    size_t LogInAndRecord(SipPhone& phone, const std::string& line, const std::string& id,
                          const std::string& password) {
        EXPECT_TRUE(phone.Dial("sip:" + line + "@" + address)) << phone.Log();
        return AnsweredLogInAndRecord(phone, id, password);
    }
    // The same for a call dialled already: waits for the answer.
    size_t AnsweredLogInAndRecord(SipPhone& phone, const std::string& id, const std::string& password) {
        size_t at = phone.WaitPrompt(0, 40000);
        EXPECT_GT(at, 0u) << "the greeting is heard\n" << phone.Log() << ReadAll(root.File("sipline.log"));
        EXPECT_TRUE(phone.Keys(id + "#"));
        at = phone.WaitPrompt(at, 15000);
        EXPECT_GT(at, 0u) << "Password";
        EXPECT_TRUE(phone.Keys(password + "#"));
        at = phone.WaitPrompt(at, 15000);
        EXPECT_GT(at, 0u) << "Options";
        EXPECT_TRUE(phone.Keys("1"));
        at = phone.WaitPrompt(at, 15000);
        EXPECT_GT(at, 0u) << "BeginRecording";
        EXPECT_LT(at, static_cast<size_t>((kSpeechAt - 1) * 8000)) << "the recording begins before the speech";
        return at;
    }

    // After the speech the phone saves with the keypad (the server says so) and hangs up.
    void SaveAndHangUp(SipPhone& phone) {
        while (phone.Heard().size() < static_cast<size_t>((kSpeechAt + kSpeech + 1.5) * 8000) &&
               phone.Alive())
            Sleep(100);
        const size_t end = phone.Heard().size();
        EXPECT_TRUE(phone.Keys("#"));
        EXPECT_GT(phone.WaitPrompt(end, 15000), 0u) << "Saved";
        EXPECT_TRUE(phone.HangUp());
    }

    // The saved recordings of a user (the demo's naming: <name>_<number>_<date>_<time>.wav).
    std::vector<std::string> Recordings(const std::string& name) const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(root.File("data/ringmoor"), ec)) {
            const std::string file = e.path().filename().string();
            if (file.rfind(name + "_", 0) == 0 && file.size() > 4 && file.compare(file.size() - 4, 4, ".wav") == 0)
                found.push_back(e.path().string());
        }
        return found;
    }
    std::vector<std::string> WaitRecording(const std::string& name, double seconds) const {
        const auto start = Clock::now();
        std::vector<std::string> found;
        while ((found = Recordings(name)).empty() && Since(start) < seconds)
            Sleep(200);
        Sleep(500);
        return found;
    }
    // The recording as 16-bit PCM (the demo records MS ADPCM; sox decodes it).
    std::vector<int16_t> Decoded(const std::string& path) {
        const std::string pcm = path + ".pcm.wav";
        std::vector<int16_t> samples;
        if (std::system(("sox '" + path + "' -b 16 -e signed-integer '" + pcm + "' >/dev/null 2>&1").c_str()) == 0)
            ReadWav(pcm, &samples, nullptr);
        return samples;
    }
    // The user's recording holds the phone's speech.
    void CheckRecording(const std::string& name) {
        const std::vector<std::string> found = WaitRecording(name, 30);
        ASSERT_EQ(found.size(), 1u) << ReadAll(root.File("ringmoor.log"));
        const std::vector<int16_t> rec = Decoded(found[0]);
        ASSERT_FALSE(rec.empty()) << found[0];
        const double seconds = static_cast<double>(rec.size()) / 8000;
        EXPECT_GT(seconds, kSpeech - 1) << found[0];
        EXPECT_LT(seconds, kSpeech + 20) << found[0];
        EXPECT_GT(BestMatch(rec, speech), 0.8) << "the recording holds what the phone said";
    }

    TestRoot root;
    std::string log, address, microphone;
    std::vector<int16_t> speech;
    std::unique_ptr<dict::linesim::SimProcess> sim;
    std::unique_ptr<Child> server, exchange, registrar;
    bool serverFirst = true; // the server starts before the SIP exchange
};

// The server starts once the test has called.
class SipRoadServerLater : public SipRoad {
protected:
    SipRoadServerLater() { serverFirst = false; }
};
} // namespace

// One phone: the greeting and the prompts are heard, the keypad logs in, the dictation is saved
// with the keypad and filed under the user, and the phone hangs up.
TEST_F(SipRoad, APhoneDictatesAndSavesWithTheKeypad) {
    SipPhone phone(root.File("phone1"), microphone);
    ASSERT_TRUE(phone.Alive()) << phone.Log();
    const size_t began = LogInAndRecord(phone, "201", "1001", "1234");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(began, 0u);
    SaveAndHangUp(phone);
    CheckRecording("Demo");
    const std::vector<int16_t> heard = phone.Heard();
    EXPECT_GT(Rms(heard, 0, began), 300) << "the phone heard the prompts";
    EXPECT_NE(ReadAll(root.File("sipline.log")).find("the caller hung up"), std::string::npos);
}

// A phone calls while the server is not running yet: the call rings on until the server has opened
// its line, which answers it; the dictation is saved as on any call.
TEST_F(SipRoadServerLater, ACallRingingBeforeTheServerStartsIsAnswered) {
    SipPhone phone(root.File("phone1"), microphone);
    ASSERT_TRUE(phone.Alive()) << phone.Log();
    ASSERT_TRUE(phone.Dial("sip:201@" + address)) << phone.Log();
    ASSERT_TRUE(WaitText(root.File("sipline.log"), "call from", 10)) << ReadAll(root.File("sipline.log"));
    StartServer();
    ASSERT_FALSE(HasFatalFailure());
    const size_t began = AnsweredLogInAndRecord(phone, "1001", "1234");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(began, 0u);
    SaveAndHangUp(phone);
    CheckRecording("Demo");
}

// Two phones on two lines at once, each as its own user.
TEST_F(SipRoad, TwoPhonesOnTwoLinesAtOnce) {
    SipPhone first(root.File("phone1"), microphone), second(root.File("phone2"), microphone);
    auto dictate = [&](SipPhone& phone, const char* line, const char* id, const char* password) {
        const size_t began = LogInAndRecord(phone, line, id, password);
        if (began)
            SaveAndHangUp(phone);
    };
    std::thread other([&] { dictate(second, "202", "1002", "5678"); });
    dictate(first, "201", "1001", "1234");
    other.join();
    CheckRecording("Demo");
    CheckRecording("Kim");
}

// A phone that vanishes without a goodbye: its RTP stops, the exchange hangs the line up after the
// time-out, and the recording is saved as after a hang-up.
TEST_F(SipRoad, APhoneThatVanishesIsHungUpAndItsRecordingKept) {
    SipPhone phone(root.File("phone1"), microphone);
    ASSERT_GT(LogInAndRecord(phone, "201", "1001", "1234"), 0u);
    while (phone.Heard().size() < static_cast<size_t>((kSpeechAt + kSpeech + 0.5) * 8000) && phone.Alive())
        Sleep(100);
    phone.Kill();
    const std::vector<std::string> found = WaitRecording("Demo", 30);
    ASSERT_EQ(found.size(), 1u) << ReadAll(root.File("sipline.log")) << ReadAll(root.File("ringmoor.log"));
    EXPECT_GT(BestMatch(Decoded(found[0]), speech), 0.8);
    EXPECT_NE(ReadAll(root.File("sipline.log")).find("no sound from the caller"), std::string::npos)
        << ReadAll(root.File("sipline.log"));
}

// Calls over TCP and over TLS (the exchange with its certificate) are answered like any, and the
// recordings hold what the phones said.
TEST_F(SipRoad, CallsOverTcpAndTlsAreAnsweredAndRecorded) {
    const std::string certs = root.File("certs");
    ASSERT_TRUE(MakeTestCertificates(certs)) << ReadAll(certs + "/make.log");
    StartExchange("tls_listen = 127.0.0.1:0\ntls_certificate = " + certs +
                  "/good.pem\n[line \"Voice Modem 1\"]\nuser = 201\n[line \"Voice Modem 2\"]\nuser = 202\n");
    ASSERT_FALSE(HasFatalFailure());
    const std::string text = ReadAll(root.File("sipline.log"));
    const size_t at = text.find("listening for TLS on ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string tlsAddress = text.substr(at + 21, text.find('\n', at) - at - 21);

    SipPhone overTcp(root.File("phone1"), microphone), overTls(root.File("phone2"), microphone);
    auto dictate = [&](SipPhone& phone, const std::string& uri, const char* id, const char* password) {
        if (!phone.Dial(uri)) {
            ADD_FAILURE() << uri << phone.Log();
            return;
        }
        if (AnsweredLogInAndRecord(phone, id, password))
            SaveAndHangUp(phone);
    };
    std::thread other([&] { dictate(overTls, "sip:202@" + tlsAddress + ";transport=tls", "1002", "5678"); });
    dictate(overTcp, "sip:201@" + address + ";transport=tcp", "1001", "1234");
    other.join();
    CheckRecording("Demo");
    CheckRecording("Kim");
    const std::string log = ReadAll(root.File("sipline.log"));
    EXPECT_NE(log.find("for \"Voice Modem 1\" over TCP"), std::string::npos) << log;
    EXPECT_NE(log.find("for \"Voice Modem 2\" over TLS"), std::string::npos) << log;
}

// Only calls addressed to a configured line are answered.
TEST_F(SipRoad, ACallToAnUnknownUserIsRefused) {
    SipPhone phone(root.File("phone1"), microphone);
    phone.Dial("sip:999@" + address);
    Sleep(2000);
    EXPECT_NE(phone.Log().find("404"), std::string::npos) << phone.Log();
    std::string status;
    ASSERT_TRUE(dict::linesim::Control("status", &status));
    EXPECT_EQ(status.find("offering"), std::string::npos) << status;
}

// A line registered at a registrar (a real one: kamailio, with digest authentication against the
// password stored protected in the registry) takes the calls the registrar routes to it; a line
// whose password the registrar refuses is closed on the exchange and its calls are turned away.
TEST_F(SipRoad, ALineRegistersWithItsPasswordAndTakesCallsThroughTheRegistrar) {
    const int port = FreeTcpPort();
    std::ofstream(root.File("registrar.cfg"))
        << "#!KAMAILIO\ndebug=2\nlog_stderror=yes\nfork=no\nlisten=udp:127.0.0.1:" << port
        << "\nmpath=\"/usr/lib/x86_64-linux-gnu/kamailio/modules/\"\n"
           "loadmodule \"tm.so\"\nloadmodule \"sl.so\"\nloadmodule \"pv.so\"\nloadmodule \"siputils.so\"\n"
           "loadmodule \"usrloc.so\"\nloadmodule \"registrar.so\"\nloadmodule \"auth.so\"\n"
           "loadmodule \"xlog.so\"\nloadmodule \"textops.so\"\n"
           "request_route {\n"
           "  if (is_method(\"REGISTER\")) {\n"
           "    if ($au != \"202\" || !pv_www_authenticate(\"$td\", \"s3cret\", \"0\")) {\n"
           "      xlog(\"L_NOTICE\", \"refused $fu\\n\"); www_challenge(\"$td\", \"0\"); exit;\n"
           "    }\n"
           "    save(\"location\"); xlog(\"L_NOTICE\", \"registered $tu\\n\"); exit;\n"
           "  }\n"
           "  if (is_method(\"INVITE\") && !has_totag()) {\n"
           "    if (!lookup(\"location\")) { sl_send_reply(\"404\", \"Not Found\"); exit; }\n"
           "    t_relay(); exit;\n"
           "  }\n"
           "  if (has_totag() || is_method(\"ACK|CANCEL\")) { t_relay(); exit; }\n"
           "  sl_send_reply(\"403\", \"Forbidden\");\n"
           "}\n";
    registrar = std::make_unique<Child>(
        std::vector<std::string>{"/usr/sbin/kamailio", "-f", root.File("registrar.cfg"), "-DD", "-E", "-w",
                                 root.Path(), "-P", root.File("registrar.pid")},
        root.File("registrar.log"));
    auto store = [&](const char* line, const char* password) {
        const std::string cmd = std::string("echo '") + password + "' | '" + DICT_SIPLINE + "' password '" + line +
                                "' >>'" + log + "' 2>&1";
        return std::system(cmd.c_str()) == 0;
    };
    ASSERT_TRUE(store("Voice Modem 2", "s3cret"));
    ASSERT_TRUE(store("Voice Modem 1", "wrong"));
    const std::string at = "sip:127.0.0.1:" + std::to_string(port);
    StartExchange("[line \"Voice Modem 1\"]\nuser = 202x\nauth_user = 202\nregistrar = " + at +
                  "\n[line \"Voice Modem 2\"]\nuser = 202\nregistrar = " + at + "\n");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitText(root.File("registrar.log"), "registered sip:202@", 20)) << ReadAll(root.File("registrar.log"));
    EXPECT_EQ(ReadAll(root.File("sipline.log")).find("s3cret"), std::string::npos) << "no password in the log";
    EXPECT_EQ(ReadAll(root.File("registrar.log")).find("s3cret"), std::string::npos) << "digest, not the password";

    // the wrong password: refused, and the line is closed while it is
    ASSERT_TRUE(WaitText(root.File("sipline.log"), "line \"Voice Modem 1\": the registrar refused it", 20))
        << ReadAll(root.File("sipline.log"));
    EXPECT_TRUE(WaitText(root.File("sipline.log"), "line \"Voice Modem 1\" is closed on the exchange", 10))
        << ReadAll(root.File("sipline.log"));
    {
        SipPhone refused(root.File("phone2"), microphone);
        ASSERT_TRUE(refused.Dial("sip:202x@" + address));
        EXPECT_TRUE(WaitText(root.File("phone2/baresip.log"), "486", 10)) << refused.Log();
    }

    // a call to the registered user goes through the registrar to the line
    SipPhone phone(root.File("phone1"), microphone);
    ASSERT_TRUE(phone.Dial("sip:202@127.0.0.1:" + std::to_string(port)));
    EXPECT_TRUE(WaitText(root.File("sipline.log"), "call on \"Voice Modem 2\" answered", 30))
        << ReadAll(root.File("sipline.log")) << ReadAll(root.File("registrar.log"));
    EXPECT_GT(phone.WaitPrompt(0, 20000), 0u) << "the greeting is heard through the registrar's route";
    EXPECT_TRUE(phone.HangUp());
    EXPECT_TRUE(WaitText(root.File("sipline.log"), "call on \"Voice Modem 2\" ends", 10));
}
