// The main road over SIP: real SIP phones (baresip, run headless with a WAV file as its
// microphone and its keypad driven through its control socket) call the server's SIP lines
// through the SIP exchange, log in with the keypad, dictate and save; the recording lands in the
// user's folder and holds what the phone said. The server runs as installed for the demo, on the
// line simulator's modems with its real engines.

#include "LineSim.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "Root.h"
#include "TestRoot.h"

#include "CallStand.h"
#include "SipPhone.h"
#include "TestPhone.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cmath>
#include <csignal>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>

using namespace dict::test;
using dict::sipline::test::FreeTcpPort;
using dict::sipline::test::MakeTestCertificates;
using dict::sipline::test::Rms;
using dict::sipline::test::SipPhone;
using dict::sipline::test::TestPhone;

namespace {
constexpr const char* kText =
    "This is a dictation over a real telephone line. The patient came in on Monday.";
constexpr double kSpeechAt = 30; // where the speech begins in the phone's microphone file
constexpr double kSpeech = 8;    // its length
constexpr int kRtpTimeoutMs = 3000;

// The loudness of each 20 ms of a sound.
std::vector<double> Envelope(const std::vector<int16_t>& s) {
    std::vector<double> e;
    for (size_t i = 0; i + 160 <= s.size(); i += 160)
        e.push_back(Rms(s, i, 160));
    return e;
}

// Where in the recording the speech lies best (in seconds), and how well it matches there.
std::pair<double, double> SpeechAt(const std::vector<int16_t>& recording,
                                   const std::vector<int16_t>& speech) {
    const std::vector<double> r = Envelope(recording), p = Envelope(speech);
    double best = 0;
    size_t at = 0;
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
        if (rr > 0 && pp > 0 && rp / std::sqrt(rr * pp) > best)
            best = rp / std::sqrt(rr * pp), at = lag;
    }
    return {static_cast<double>(at) * 0.02, best};
}

// The best normalised correlation of the speech's envelope anywhere inside the recording's.
double BestMatch(const std::vector<int16_t>& recording, const std::vector<int16_t>& speech) {
    return SpeechAt(recording, speech).second;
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
                                std::to_string(static_cast<int>(kSpeechAt)) +
                                " && sox -n -r 8000 -b 16 -c 1 '" + root.File("tail.wav") +
                                "' trim 0 60 && sox '" + root.File("lead.wav") + "' '" + root.Path() +
                                "/speech.wav' '" + root.File("tail.wav") + "' '" + microphone + "'";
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
        exchange = std::make_unique<Child>(std::vector<std::string>{DICT_SIPLINE, "serve"},
                                           root.File("sipline.log"));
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
    template <class Phone>
    size_t LogInAndRecord(Phone& phone, const std::string& line, const std::string& id,
                          const std::string& password) {
        EXPECT_TRUE(phone.Dial("sip:" + line + "@" + address)) << phone.Log();
        return AnsweredLogInAndRecord(phone, id, password);
    }
    // The same for a call dialled already: waits for the answer.
    template <class Phone>
    size_t AnsweredLogInAndRecord(Phone& phone, const std::string& id, const std::string& password) {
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
        EXPECT_LT(at, static_cast<size_t>((kSpeechAt - 1) * 8000))
            << "the recording begins before the speech";
        return at;
    }

    // After the speech the phone saves with the keypad (the server says so) and hangs up.
    // after: how long after the speech the key is pressed.
    template <class Phone> void SaveAndHangUp(Phone& phone, double after = 1.5) {
        while (phone.Heard().size() < static_cast<size_t>((kSpeechAt + kSpeech + after) * 8000) &&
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
            if (file.rfind(name + "_", 0) == 0 && file.size() > 4 &&
                file.compare(file.size() - 4, 4, ".wav") == 0 &&
                file.find(".pcm.") == std::string::npos) // not the test's own decoded copy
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
        if (std::system(
                ("sox '" + path + "' -b 16 -e signed-integer '" + pcm + "' >/dev/null 2>&1").c_str()) == 0)
            ReadWav(pcm, &samples, nullptr);
        return samples;
    }
    // The speech as the phone really sent it (its sound as it went to the encoder): a phone
    // starved on a busy machine may send less than its microphone file holds, and the recording
    // is judged against what went on the wire, not against what the phone meant to send.
    std::vector<int16_t> SentSpeech(const SipPhone& phone) const {
        const std::vector<int16_t> sent = phone.Sent();
        EXPECT_GT(sent.size(), speech.size()) << "the phone's sound-file module keeps what it sends";
        const auto [at, match] = SpeechAt(sent, speech);
        const size_t from = std::min(sent.size(), static_cast<size_t>(std::lround(at * 8000)));
        if (match < 0.8)
            std::printf("the phone sent only this much of its speech: %.2f\n", match);
        if (sent.size() - from < speech.size() / 2)
            return speech; // no dump to judge by
        return std::vector<int16_t>(sent.begin() + static_cast<long>(from),
                                    sent.begin() +
                                        static_cast<long>(std::min(sent.size(), from + speech.size())));
    }
    // The user's recording holds the phone's speech (what it said: the microphone's, unless given).
    void CheckRecording(const std::string& name, const std::vector<int16_t>* said = nullptr) {
        const std::vector<std::string> found = WaitRecording(name, 30);
        ASSERT_EQ(found.size(), 1u) << ReadAll(root.File("ringmoor.log"));
        const std::vector<int16_t> rec = Decoded(found[0]);
        ASSERT_FALSE(rec.empty()) << found[0];
        const double seconds = static_cast<double>(rec.size()) / 8000;
        EXPECT_GT(seconds, kSpeech - 1) << found[0];
        EXPECT_LT(seconds, kSpeech + 20) << found[0];
        EXPECT_GT(BestMatch(rec, said ? *said : speech), 0.8) << "the recording holds what the phone said";
    }

    // The user's one recording holds the whole speech, from its first word to its last.
    void CheckSpeechWhole(const std::string& name, const std::vector<int16_t>* said = nullptr) {
        const std::vector<std::string> found = WaitRecording(name, 30);
        ASSERT_EQ(found.size(), 1u) << ReadAll(root.File("ringmoor.log"));
        const std::vector<int16_t> rec = Decoded(found[0]);
        const auto [at, match] = SpeechAt(rec, said ? *said : speech);
        EXPECT_GT(match, 0.8) << "the recording holds what the phone said";
        EXPECT_GE(static_cast<double>(rec.size()) / 8000, at + kSpeech - 0.1)
            << "the last word is in it (the speech at " << at << " s of " << found[0] << ")";
    }
    // A recording holds the whole speech.
    void CheckWhole(const std::string& path) {
        const std::vector<int16_t> rec = Decoded(path);
        const auto [at, match] = SpeechAt(rec, speech);
        EXPECT_GT(match, 0.8) << path;
        EXPECT_GE(static_cast<double>(rec.size()) / 8000, at + kSpeech - 0.1) << path;
    }
    // The microphone's samples (lead, speech, tail) for a hand-made phone.
    std::vector<int16_t> Microphone() {
        std::vector<int16_t> mic;
        ReadWav(microphone, &mic, nullptr);
        return mic;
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
    const std::vector<int16_t> sent = SentSpeech(phone);
    CheckRecording("Demo", &sent);
    // its keys went as RFC 4733 events (baresip's own way), which take no sound time: the speech
    // is whole up to the save
    CheckSpeechWhole("Demo", &sent);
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
// time-out, and the recording is saved as after a hang-up, with its words but without the
// time-out's silence.
TEST_F(SipRoad, APhoneThatVanishesIsHungUpAndItsRecordingKept) {
    SipPhone phone(root.File("phone1"), microphone);
    ASSERT_GT(LogInAndRecord(phone, "201", "1001", "1234"), 0u);
    while (phone.Heard().size() < static_cast<size_t>((kSpeechAt + kSpeech + 0.5) * 8000) && phone.Alive())
        Sleep(100);
    phone.Kill();
    const std::vector<std::string> found = WaitRecording("Demo", 30);
    ASSERT_EQ(found.size(), 1u) << ReadAll(root.File("sipline.log")) << ReadAll(root.File("ringmoor.log"));
    const std::vector<int16_t> rec = Decoded(found[0]);
    const auto [at, match] = SpeechAt(rec, speech);
    EXPECT_GT(match, 0.8);
    EXPECT_LT(static_cast<double>(rec.size()) / 8000, at + kSpeech + kRtpTimeoutMs / 2000.0)
        << "the time-out's silence is cut (the speech at " << at << " s of " << found[0] << ")";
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
// whose password the registrar refuses is closed on the exchange and its calls are turned away
// as unavailable (480), not busy.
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
        const std::string cmd = std::string("echo '") + password + "' | '" + DICT_SIPLINE + "' password '" +
                                line + "' >>'" + log + "' 2>&1";
        return std::system(cmd.c_str()) == 0;
    };
    ASSERT_TRUE(store("Voice Modem 2", "s3cret"));
    ASSERT_TRUE(store("Voice Modem 1", "wrong"));
    const std::string at = "sip:127.0.0.1:" + std::to_string(port);
    StartExchange("[line \"Voice Modem 1\"]\nuser = 202x\nauth_user = 202\nregistrar = " + at +
                  "\n[line \"Voice Modem 2\"]\nuser = 202\nregistrar = " + at + "\n");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitText(root.File("registrar.log"), "registered sip:202@", 20))
        << ReadAll(root.File("registrar.log"));
    EXPECT_EQ(ReadAll(root.File("sipline.log")).find("s3cret"), std::string::npos)
        << "no password in the log";
    EXPECT_EQ(ReadAll(root.File("registrar.log")).find("s3cret"), std::string::npos)
        << "digest, not the password";

    // the wrong password: refused, and the line is closed while it is
    ASSERT_TRUE(WaitText(root.File("sipline.log"), "line \"Voice Modem 1\": the registrar refused it", 20))
        << ReadAll(root.File("sipline.log"));
    EXPECT_TRUE(WaitText(root.File("sipline.log"), "line \"Voice Modem 1\" is closed on the exchange", 10))
        << ReadAll(root.File("sipline.log"));
    {
        SipPhone refused(root.File("phone2"), microphone);
        ASSERT_TRUE(refused.Dial("sip:202x@" + address));
        EXPECT_TRUE(WaitText(root.File("phone2/baresip.log"), "480 Temporarily Unavailable", 10))
            << refused.Log();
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

// A phone sending 40 ms packets, its keys as RFC 4733 events beside its sound: the dictation is
// recorded whole, at real time (sound held back would be missing at the save).
TEST_F(SipRoad, A40msPhoneWithTelephoneEventKeysIsRecordedWhole) {
    TestPhone phone(Microphone(), 40);
    const size_t began = LogInAndRecord(phone, "201", "1001", "1234");
    ASSERT_GT(began, 0u) << phone.Log() << ReadAll(root.File("sipline.log"));
    SaveAndHangUp(phone, 0.9); // soon after the last word: speech held back would miss the save
    CheckSpeechWhole("Demo");
    // the exchange's answer says what it sends and takes
    EXPECT_NE(phone.FarSdp().find("a=ptime:40\r\n"), std::string::npos) << phone.FarSdp();
    EXPECT_NE(phone.FarSdp().find("a=maxptime:60\r\n"), std::string::npos) << phone.FarSdp();
}

// A phone that hangs up (BYE) right after its last word: nothing of the dictation is cut. Its
// INVITE has no SDP (a late offer): the exchange offers in its 200 and takes the answer from the ACK.
TEST_F(SipRoad, AHangUpRightAfterTheLastWordKeepsIt) {
    TestPhone phone(Microphone(), 20, true);
    const size_t began = LogInAndRecord(phone, "201", "1001", "1234");
    ASSERT_GT(began, 0u) << phone.Log();
    while (phone.MicAt() < static_cast<size_t>((kSpeechAt + kSpeech + 0.1) * 8000) && phone.Alive())
        Sleep(20);
    ASSERT_TRUE(phone.HangUp()) << phone.Log();
    CheckSpeechWhole("Demo");
}

// A phone that moves its media to another port by re-INVITE in the middle of the dictation, and
// one that goes on hold (re-INVITE "sendonly", then no RTP) for longer than the RTP time-out and
// comes back: neither call is dropped, no RTP goes to the phone on hold, nothing said is lost.
TEST_F(SipRoad, AReInviteThatMovesTheMediaOrHoldsTheCallLosesNothing) {
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "hold" : "move");
        for (const auto& f : Recordings("Demo"))
            fs::remove(f);
        // the last call's line is free again: a phone calling before hears busy
        std::string status;
        ASSERT_TRUE(WaitUntil([&] { return LinesOnHook(&status); }, 30000))
            << status << ReadAll(root.File("ringmoor.log"));
        TestPhone phone(Microphone());
        const size_t began = LogInAndRecord(phone, "201", "1001", "1234");
        ASSERT_GT(began, 0u) << phone.Log();
        if (hold) {
            // on hold, longer than the time-out (the caller says nothing meanwhile)
            ASSERT_TRUE(phone.Hold()) << phone.Log();
            Sleep(500);
            const unsigned before = phone.HeardOnHold();
            Sleep(kRtpTimeoutMs + 1000);
            EXPECT_EQ(phone.HeardOnHold(), before) << "no RTP towards a phone on hold";
            ASSERT_FALSE(phone.Ended()) << "a phone on hold is not hung up";
            ASSERT_TRUE(phone.Resume()) << phone.Log();
        } else {
            while (phone.MicAt() < static_cast<size_t>((kSpeechAt + kSpeech / 2) * 8000) && phone.Alive())
                Sleep(20);
            ASSERT_TRUE(phone.MoveMedia()) << phone.Log();
        }
        SaveAndHangUp(phone, 0.9);
        CheckSpeechWhole("Demo");
        EXPECT_TRUE(
            WaitText(root.File("sipline.log"), hold ? "is taken off hold" : "the caller's sound moves to", 5))
            << ReadAll(root.File("sipline.log"));
    }
}

namespace {
// A second complete server in a root of its own: its simulator, its `ringmoor` with its engines,
// its SIP exchange. While it lives, the layer's root is its own (the programs it starts keep it).
struct SecondServer {
    TestRoot root;
    std::unique_ptr<dict::linesim::SimProcess> sim;
    std::unique_ptr<Child> server, exchange;
    std::string address;
    ~SecondServer() {
        exchange.reset();
        server.reset();
        for (pid_t p : EnginesOfRoot(root.Path(), DICT_ENGINE))
            ::kill(p, SIGKILL);
        sim.reset();
    }
};

// The server's recordings copied into the folder too (the copy step of every save).
void CopyInto(const std::string& folder) {
    const char kKey[] = "Software\\Quorvan\\Ringmoor";
    dict::phone::SetProductKey(kKey);
    ErrorSlot slot;
    CRegOpt options;
    ASSERT_TRUE(options.ReadRegOpt(slot, CString(kKey) + "\\Options", HKEY_CURRENT_USER));
    options.SetBool("CopyIsCopyFold", TRUE);
    options.SetStr("CopyFold", folder.c_str());
    ASSERT_TRUE(options.WriteRegOpt(slot));
}

// The lines' SIP users, the same on every server behind the proxy.
constexpr const char* kLines = "[line \"Voice Modem 1\"]\nuser = 201\n[line \"Voice Modem 2\"]\nuser = 202\n";

// Whether a SIP peer at the port answers a request within `seconds` (any response).
bool Answers(int port, double seconds) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    timeval tv{0, 200000};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof me;
    ::bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&me), &len);
    const std::string at = "127.0.0.1:" + std::to_string(port);
    const std::string request =
        "OPTIONS sip:" + at + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(ntohs(me.sin_port)) +
        ";branch=z9hG4bKprobe\r\nMax-Forwards: 70\r\nFrom: <sip:test@127.0.0.1>;tag=t\r\nTo: "
        "<sip:" +
        at + ">\r\nCall-ID: probe@127.0.0.1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    bool answered = false;
    const auto start = Clock::now();
    while (!answered && Since(start) < seconds) {
        ::sendto(s, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        char buf[2048];
        answered = ::recv(s, buf, sizeof buf, 0) > 12 && std::string(buf, 8) == "SIP/2.0 ";
    }
    ::close(s);
    return answered;
}

// The recordings of a server's Root.
std::vector<std::string> RootRecordings(const std::string& root) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root + "/data/ringmoor/Root", ec)) {
        const std::string f = e.path().filename().string();
        if ((f.rfind("Demo_", 0) == 0 || f.rfind("Kim_", 0) == 0) && f.find(".pcm.") == std::string::npos &&
            e.path().extension() == ".wav")
            found.push_back(e.path().string());
    }
    return found;
}
} // namespace

// Several servers behind one SIP proxy: kamailio's dispatcher (probing with OPTIONS on) in front of
// two complete servers, each in its own root. Calls spread over both; the second is stopped, the
// probe takes it out, and the next calls all go to the first; every recording is filed whole in its
// server's Root and reaches the copy folder both share.
TEST_F(SipRoadServerLater, TwoServersBehindADispatcherShareTheCallsAndOneStoppedIsTakenOut) {
    const std::string copies = root.File("copies");
    fs::create_directories(copies);
    CopyInto(copies);
    ASSERT_FALSE(HasFatalFailure());
    StartServer();
    ASSERT_FALSE(HasFatalFailure());
    const std::string first = address;

    auto b = std::make_unique<SecondServer>();
    {
        const std::string blog = b->root.File("programs.log");
        std::ofstream(dict::ConfigDir() + "/sound.conf") << "backend = virtual\nspeed = 1\n"
                                                            "[wavein \"Line In\"]\nsource = silence\n";
        ASSERT_EQ(RunProgram({DICT_ENGINE, "/RegServer"}, blog), 0) << ReadAll(blog);
        ASSERT_EQ(RunProgram({DICT_DEMOINST, "Demo", "1001", "1234"}, blog), 0) << ReadAll(blog);
        ASSERT_EQ(RunProgram({DICT_DEMOINST, "Kim", "1002", "5678"}, blog), 0) << ReadAll(blog);
        CopyInto(copies);
        ASSERT_FALSE(HasFatalFailure());
        b->sim = std::make_unique<dict::linesim::SimProcess>(
            "ring_ms = 100\nmax_rings = 200\nconnect_ms = 20\n"
            "[modem \"Voice Modem 1\"]\nport = ttyS0\n[modem \"Voice Modem 2\"]\nport = ttyS1\n");
        ASSERT_TRUE(b->sim->Running()) << b->sim->Error();
        b->server =
            std::make_unique<Child>(std::vector<std::string>{DICT_RINGMOOR}, b->root.File("ringmoor.log"));
        const auto start = Clock::now();
        while (!LinesListening(2) && Since(start) < 30 && b->server->Alive())
            Sleep(100);
        ASSERT_TRUE(LinesListening(2)) << ReadAll(b->root.File("ringmoor.log"));
        std::ofstream(dict::ConfigDir() + "/sipline.conf")
            << "listen = 127.0.0.1:0\nrtp_ports = 30000-39999\nrtp_timeout_ms = " << kRtpTimeoutMs << "\n"
            << kLines;
        b->exchange = std::make_unique<Child>(std::vector<std::string>{DICT_SIPLINE, "serve"},
                                              b->root.File("sipline.log"));
        ASSERT_TRUE(WaitText(b->root.File("sipline.log"), "listening on 127.0.0.1:", 10))
            << ReadAll(b->root.File("sipline.log"));
        const std::string text = ReadAll(b->root.File("sipline.log"));
        const size_t at = text.find("listening on ") + 13;
        b->address = text.substr(at, text.find('\n', at) - at);
    }

    // the proxy: kamailio's dispatcher over both, probing every second
    const int port = FreeTcpPort();
    std::ofstream(root.File("dispatcher.list")) << "1 sip:" << first << "\n1 sip:" << b->address << "\n";
    std::ofstream(root.File("proxy.cfg"))
        << "#!KAMAILIO\ndebug=2\nlog_stderror=yes\nfork=yes\nchildren=2\ndisable_tcp=yes\nlisten=udp:127.0.0."
           "1:"
        << port
        << "\nmpath=\"/usr/lib/x86_64-linux-gnu/kamailio/modules/\"\n"
           "loadmodule \"tm.so\"\nloadmodule \"sl.so\"\nloadmodule \"pv.so\"\nloadmodule \"maxfwd.so\"\n"
           "loadmodule \"textops.so\"\nloadmodule \"siputils.so\"\nloadmodule \"xlog.so\"\n"
           "loadmodule \"dispatcher.so\"\n"
           "modparam(\"tm\", \"fr_timer\", 2000)\n"
           "modparam(\"dispatcher\", \"list_file\", \""
        << root.File("dispatcher.list")
        << "\")\n"
           "modparam(\"dispatcher\", \"ds_ping_interval\", 1)\n"
           "modparam(\"dispatcher\", \"ds_probing_mode\", 1)\n"
           "modparam(\"dispatcher\", \"ds_probing_threshold\", 1)\n"
           "modparam(\"dispatcher\", \"ds_inactive_threshold\", 1)\n"
           "request_route {\n"
           "  if (!mf_process_maxfwd_header(\"10\")) { sl_send_reply(\"483\", \"Too Many Hops\"); exit; }\n"
           "  if (has_totag()) { if (is_method(\"ACK\") && t_check_trans()) t_relay(); exit; }\n"
           "  if (is_method(\"CANCEL\")) { if (t_check_trans()) t_relay(); exit; }\n"
           "  if (!is_method(\"INVITE\")) { sl_send_reply(\"405\", \"Method Not Allowed\"); exit; }\n"
           "  if (!ds_select_dst(\"1\", \"4\")) { sl_send_reply(\"503\", \"Service Unavailable\"); exit; }\n"
           "  xlog(\"L_NOTICE\", \"call for $rU to $du\\n\");\n"
           "  t_on_failure(\"NEXT\");\n"
           "  t_relay();\n"
           "}\n"
           "failure_route[NEXT] {\n"
           "  if (t_is_canceled()) exit;\n"
           "  if (t_check_status(\"480|486|503\") || t_branch_timeout()) {\n"
           "    if (t_check_status(\"503\") || t_branch_timeout()) ds_mark_dst(\"ip\");\n"
           "    if (ds_next_dst()) { xlog(\"L_NOTICE\", \"call for $rU on to $du\\n\"); "
           "t_on_failure(\"NEXT\"); t_relay(); }\n"
           "  }\n"
           "}\n"
           "event_route[dispatcher:dst-down] { xlog(\"L_NOTICE\", \"server down $ru\\n\"); }\n"
           "event_route[dispatcher:dst-up] { xlog(\"L_NOTICE\", \"server up $ru\\n\"); }\n";
    registrar = std::make_unique<Child>(std::vector<std::string>{"/usr/sbin/kamailio", "-f",
                                                                 root.File("proxy.cfg"), "-DD", "-E", "-w",
                                                                 root.Path(), "-P", root.File("proxy.pid")},
                                        root.File("proxy.log"));
    const std::string proxy = "127.0.0.1:" + std::to_string(port);
    const std::string plog = root.File("proxy.log");
    ASSERT_TRUE(Answers(port, 10)) << "the proxy answers\n" << ReadAll(plog);
    Sleep(1500); // the first probes answered

    // one call on each line at once; round robin: one on each server. In the first round both
    // callers are the same user (each server then files its first recording under the same
    // name); in the second, when both calls reach one server, two users.
    const std::vector<int16_t> mic = Microphone();
    auto round = [&](const char* what, bool sameUser) {
        SCOPED_TRACE(what);
        TestPhone one(mic), two(mic);
        auto dictate = [&](TestPhone& phone, const char* line, const char* id, const char* password) {
            if (LogInAndRecord(phone, line, id, password))
                SaveAndHangUp(phone, 0.9);
        };
        address = proxy;
        std::thread other(
            [&] { sameUser ? dictate(two, "202", "1001", "1234") : dictate(two, "202", "1002", "5678"); });
        dictate(one, "201", "1001", "1234");
        other.join();
    };
    round("both servers", true);
    EXPECT_TRUE(WaitText(plog, "to sip:" + first, 1)) << ReadAll(plog);
    EXPECT_TRUE(WaitText(plog, "to sip:" + b->address, 1)) << ReadAll(plog);
    const auto wait = [](const std::string& folder, size_t n) {
        const auto start = Clock::now();
        while (RootRecordings(folder).size() < n && Since(start) < 30)
            Sleep(200);
        Sleep(500);
        return RootRecordings(folder);
    };
    ASSERT_EQ(wait(root.Path(), 1).size(), 1u) << ReadAll(root.File("ringmoor.log"));
    ASSERT_EQ(wait(b->root.Path(), 1).size(), 1u) << ReadAll(b->root.File("ringmoor.log"));

    // the second server's exchange stops: the probe takes it out, and both calls go to the first
    b->exchange.reset();
    ASSERT_TRUE(WaitText(plog, "server down sip:" + b->address, 15)) << ReadAll(plog);
    round("the first server alone", false);
    const std::vector<std::string> filedFirst = wait(root.Path(), 3),
                                   filedSecond = RootRecordings(b->root.Path());
    EXPECT_EQ(filedFirst.size(), 3u) << ReadAll(plog) << ReadAll(root.File("ringmoor.log"));
    EXPECT_EQ(filedSecond.size(), 1u);
    for (const auto& f : filedFirst)
        CheckWhole(f);
    for (const auto& f : filedSecond)
        CheckWhole(f);

    // every recording of both servers reaches the shared copy folder, whole: a copy never
    // replaces another server's recording of the same name (two recordings of the same bytes, as
    // two test phones playing one file may make, may stand there once or twice: a copy whose bytes
    // are already under its name counts as made)
    std::set<std::string> filed;
    for (const auto* list : {&filedFirst, &filedSecond})
        for (const auto& f : *list)
            filed.insert(ReadAll(f));
    std::vector<std::string> copied;
    std::set<std::string> copiedBytes;
    const auto start = Clock::now();
    do {
        copied.clear();
        copiedBytes.clear();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(copies, ec))
            if (e.path().extension() == ".wav" && e.path().string().find(".pcm.") == std::string::npos) {
                copied.push_back(e.path().string());
                copiedBytes.insert(ReadAll(e.path().string()));
            }
        Sleep(200);
    } while (copiedBytes != filed && Since(start) < 30);
    std::string names;
    for (const auto& f : copied)
        names += fs::path(f).filename().string() + "\n";
    EXPECT_TRUE(copiedBytes == filed) << "every recording of both servers in the copy folder, and each copy "
                                         "one of them byte for byte\n"
                                      << names;
    for (const auto& f : copied)
        CheckWhole(f);
}
