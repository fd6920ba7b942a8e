// The voice-modem line list and taking a line off-hook, against the real line simulator program:
// which lines are listed, a placed call recorded through the modem's wave input, the modem's
// dialling options, and the codes of refused requests, failed replies and a provider that
// does not answer in time.

#include "TapiDevs.h"

#include "AppOptProf.h"
#include "AudioEnv.h"
#include "AudioDevLink.h"
#include "DebugProt.h"
#include "ErrorRecord.h"
#include "LineSim.h"
#include "MapWDevSet.h"
#include "MmBackend.h"
#include "MmSystem.h"
#include "platform/tapi/testsupport/ModemRecord.h"
#include "Root.h"
#include "TestRoot.h"
#include "WaveDevs.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

using dict::linesim::Caller;
using dict::linesim::CallEvent;
using dict::linesim::Control;
using dict::linesim::SimProcess;

namespace {

// A sound card in front of the modems, so that the modems' wave ids do not start at 0.
void WriteSoundConf() {
    std::ofstream(dict::ConfigDir() + "/sound.conf") << "backend = virtual\nspeed = 0\n"
                                                        "[wavein \"Line In\"]\nsource = silence\n"
                                                        "[waveout \"Speakers\"]\nfile = played.wav\n";
}

const char kOneModem[] = "ring_ms = 150\nmax_rings = 20\nconnect_ms = 20\n"
                         "[modem \"Voice Modem\"]\nport = ttyS3\nwavein = VM Rec\nwaveout = VM Play\n";

// The simulator and the multimedia layer that sees its modems, in a root of the test's own.
struct SimFixture {
    explicit SimFixture(const std::string& settings) {
        WriteSoundConf();
        sim = std::make_unique<SimProcess>(settings);
        dict::mm::ResetBackend();
        theLastError.Clear();
    }
    dict::test::TestRoot root;
    std::unique_ptr<SimProcess> sim;
};

std::string Status() {
    std::string s;
    EXPECT_TRUE(Control("status", &s));
    return s;
}

void Fault(const std::string& key, const std::string& value, const char* modem = "Voice Modem") {
    ASSERT_TRUE(Control("fault " + key + " " + value + " " + modem)) << key;
}

CString WaveInName(int id) {
    WAVEINCAPS caps{};
    if (waveInGetDevCaps(static_cast<UINT>(id), &caps, sizeof caps) != MMSYSERR_NOERROR)
        return CString();
    return CString(caps.szPname);
}

CString WaveOutName(int id) {
    WAVEOUTCAPS caps{};
    if (waveOutGetDevCaps(static_cast<UINT>(id), &caps, sizeof caps) != MMSYSERR_NOERROR)
        return CString();
    return CString(caps.szPname);
}

// The modem's "tapi/line" configuration block as the provider keeps it (a line application of
// the caller's must be initialised).
std::vector<BYTE> DevConfig(DWORD device) {
    std::vector<BYTE> buf(4096);
    auto* vs = reinterpret_cast<VARSTRING*>(buf.data());
    vs->dwTotalSize = static_cast<DWORD>(buf.size());
    if (lineGetDevConfig(device, vs, "tapi/line") != 0)
        return {};
    return std::vector<BYTE>(buf.begin() + vs->dwStringOffset,
                             buf.begin() + vs->dwStringOffset + vs->dwStringSize);
}

DWORD CallState(HCALL call) {
    LINECALLSTATUS cs{};
    cs.dwTotalSize = sizeof cs;
    return lineGetCallStatus(call, &cs) == 0 ? cs.dwCallState : 0;
}

// The call's state once it is `want`, or what it is after 5 s: the off-hook call is placed when the
// request's reply comes, and its state follows in an event of its own.
DWORD CallStateOnce(HCALL call, DWORD want) {
    DWORD state = 0;
    dict::test::WaitUntil([&] { return (state = CallState(call)) == want; });
    return state;
}

// Lines of a hex dump in the details.
int DumpLines(const CString& details) {
    int n = 0;
    for (const char* p = details.GetString(); (p = std::strstr(p, "\r\n")); p += 2)
        ++n;
    return n;
}

int Ms(std::chrono::steady_clock::time_point since) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
            .count());
}
} // namespace

TEST(TapiDevs, ListsVoiceLinesWithAWaveInputByNameAndFindsThem) {
    SimFixture fx("[modem \"Voice Modem\"]\nwavein = VM Rec\nwaveout = VM Play\n"
                  "[modem \"Out Only\"]\nclasses = tapi/line wave/out\n"
                  "[modem \"In Only\"]\nclasses = tapi/line wave/in\nwavein = In Only Rec\n"
                  "[modem \"Data Modem\"]\nmedia = datamodem\n"
                  "[modem \"Old Voice\"]\napi = 0x00010004\nmedia = automatedvoice\nwavein = Old Rec\n"
                  "waveout = Old Play\n"
                  "[modem \"No Classes\"]\nclasses = \n"
                  "[modem \"Held Elsewhere\"]\nbusy_opens = -1\n");
    ASSERT_TRUE(fx.sim->Running()) << fx.sim->Error();
    CTapiDevs devs;
    devs.InitTD();

    // only the voice lines with a wave input; the order is the device ids'
    ASSERT_EQ(devs.GetListCount(), 3);
    struct Row {
        const char* name;
        int lineId;
        const char* waveIn;
        const char* waveOut; // "" none
    } rows[] = {
        {"Voice Modem", 0, "VM Rec", "VM Play"},
        {"In Only", 2, "In Only Rec", ""},
        {"Old Voice", 4, "Old Rec", "Old Play"}, // below 2.0: both asked for, no class list
    };
    for (int i = 0; i < 3; ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(devs.GetName(i), r.name);
        EXPECT_EQ(devs.GetLineID(i), r.lineId) << r.name;
        EXPECT_EQ(WaveInName(devs.GetWaveInID(i)), r.waveIn) << r.name;
        if (*r.waveOut) {
            EXPECT_EQ(WaveOutName(devs.GetWaveOutID(i)), r.waveOut) << r.name;
        } else {
            EXPECT_EQ(devs.GetWaveOutID(i), -1) << r.name;
        }
        EXPECT_EQ(devs.FindByName(r.name), i);
        EXPECT_EQ(devs.FindByWaveIn(devs.GetWaveInID(i)), i);
    }
    EXPECT_EQ(devs.FindByWaveOut(devs.GetWaveOutID(2)), 2);
    EXPECT_GT(devs.GetWaveInID(0), 0) << "behind the sound card's input";

    // look-ups: exact names only; indexes outside the list
    EXPECT_EQ(devs.FindByName("voice modem"), -1);
    EXPECT_EQ(devs.FindByName("Voice Modem "), -1);
    EXPECT_EQ(devs.FindByName("Out Only"), -1);
    EXPECT_EQ(devs.FindByName(nullptr), -1);
    EXPECT_EQ(devs.FindByWaveIn(-1), -1);
    for (int bad : {-1, 3, 1000}) {
        EXPECT_EQ(devs.GetLineID(bad), -1);
        EXPECT_EQ(devs.GetName(bad), "");
        EXPECT_EQ(devs.GetWaveInID(bad), -1);
        EXPECT_EQ(devs.GetWaveOutID(bad), -1);
    }

    // the device stores' link resolves lines through the list
    CAudioDevLink link(nullptr, nullptr, nullptr);
    CString name = "x";
    EXPECT_EQ(link.TapiLineByName("In Only"), -1) << "nothing installed";
    devs.LinkLookups(link);
    EXPECT_EQ(link.TapiLineByName("In Only"), 2);
    EXPECT_EQ(link.TapiLineByName("in only"), -1);
    EXPECT_EQ(link.TapiLineByWaveIn(devs.GetWaveInID(1), name), 2);
    EXPECT_EQ(name, "In Only");
    EXPECT_EQ(link.TapiLineByWaveIn(0, name), -1) << "the sound card's input is no line";
    EXPECT_EQ(name, "");

    // every line was closed again and the build's line application shut down
    EXPECT_EQ(Status().find("opens=1"), std::string::npos) << Status();
    EXPECT_EQ(devs.GetLineAppHandle(), 0u);

    // a rebuild starts afresh; a reset empties the list
    devs.InitTD();
    EXPECT_EQ(devs.GetListCount(), 3);
    devs.ResetTD();
    EXPECT_EQ(devs.GetListCount(), 0);
    EXPECT_FALSE(theLastError.IsSet()) << "the build records nothing";
}

TEST(TapiDevs, ARecordingDeviceSetOnAModemInputRecordsThroughItsLine) {
    SimFixture fx("[modem \"Voice Modem\"]\nwavein = VM Rec\nwaveout = VM Play\n");
    ASSERT_TRUE(fx.sim->Running()) << fx.sim->Error();
    CWaveDevs in, out;
    in.DevInitialize(WAVEDEV_RECORDING);
    out.DevInitialize(WAVEDEV_PLAYBACK);
    CTapiDevs lines;
    lines.InitTD();
    CAudioDevLink link(&in, &out, nullptr);
    lines.LinkLookups(link);
    dict::SetWaveDevLink(&link);
    CAppOptProf store;
    CMapWDevSet& sets = store.GetDevSetsIn();

    CWDevSet modem;
    modem.WDevName = "VM Rec";
    ASSERT_TRUE(sets.CompleteDevSet(modem));
    EXPECT_EQ(modem.TDevName, "Voice Modem");
    EXPECT_EQ(modem.m_lineId, 0);
    EXPECT_TRUE(modem.IsUseTDev());

    CWDevSet card;
    card.WDevName = "Line In";
    ASSERT_TRUE(sets.CompleteDevSet(card));
    EXPECT_EQ(card.TDevName, "");
    EXPECT_FALSE(card.IsUseTDev());

    // stored by name, resolved again when read
    ASSERT_GE(sets.AddDevSet(modem), 0);
    CWDevSet found;
    found.WDevName = "VM Rec";
    ASSERT_TRUE(sets.FindDevSet(found));
    EXPECT_EQ(found.TDevName, "Voice Modem");
    EXPECT_EQ(found.m_lineId, 0);
    EXPECT_TRUE(found.IsUseTDev());
    dict::SetWaveDevLink(nullptr);
}

TEST(TapiDevs, BuildIsTracedWhenTheGeneralTraceIsOpenAndEmptyWithoutSimulator) {
    dict::test::TestRoot root;
    WriteSoundConf();
    theLastError.Clear();
    std::string path = root.File("general.txt");
    {
        CDebugProt trace(path.c_str());
        CTapiDevs devs;
        devs.SetTrace(&trace);
        devs.InitTD(); // no simulator: a telephony service without lines
        EXPECT_EQ(devs.GetListCount(), 0);

        SimProcess sim("[modem \"Voice Modem\"]\nwavein = VM Rec\n[modem \"Data\"]\nmedia = datamodem\n");
        ASSERT_TRUE(sim.Running()) << sim.Error();
        dict::mm::ResetBackend();
        devs.InitTD();
        EXPECT_EQ(devs.GetListCount(), 1);
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string t = text.str();
    // the trace points of both builds, in order
    std::vector<std::string> points = {"CTapiDevs::InitTD_1",
                                       "CTapiDevs::InitTD_2(0, 0, 20002,",
                                       "CTapiDevs::InitTD_14",
                                       "CTapiDevs::InitTD_1",
                                       "CTapiDevs::InitTD_2(0, 2, 20002,",
                                       "CTapiDevs::InitTD_3(0)",
                                       "CTapiDevs::InitTD_4(0, 20002)",
                                       "CTapiDevs::InitTD_5(1268)",
                                       "CTapiDevs::InitTD_6(0)",
                                       "0000: ", // the name's dump
                                       "CTapiDevs::InitTD_7(0, ",
                                       "CTapiDevs::InitTD_8(1024)",
                                       "CTapiDevs::InitTD_9(0)",
                                       "CTapiDevs::InitTD_10(1024)",
                                       "CTapiDevs::InitTD_12",
                                       "CTapiDevs::InitTD_3(1)",
                                       "CTapiDevs::InitTD_13",
                                       "CTapiDevs::InitTD_14"};
    size_t at = 0;
    for (const auto& p : points) {
        size_t f = t.find(p, at);
        ASSERT_NE(f, std::string::npos) << "missing or out of order: " << p << "\n" << t;
        at = f + p.size();
    }
    // the data modem stops after its capabilities: no open follows its number
    size_t data = t.find("CTapiDevs::InitTD_3(1)");
    EXPECT_EQ(t.find("CTapiDevs::InitTD_7", data), std::string::npos);
    // dumps have no time prefix: a dump line starts the line
    EXPECT_NE(t.find("\n0000: "), std::string::npos);
}

// The Debug dialog closes and reopens the general trace while the program runs: the lines write
// to the trace open at each moment, never to one that was closed.
TEST(TapiDevs, WithoutATraceOfItsOwnTheLinesFollowTheGeneralTraceAsItIsReopened) {
    dict::test::TestRoot root;
    WriteSoundConf();
    theLastError.Clear();
    const std::string first = root.File("first.txt"), second = root.File("second.txt");
    std::unique_ptr<CDebugProt> slot = std::make_unique<CDebugProt>(first.c_str());
    dict::audio::SetGeneralTraceSlot(&slot);
    {
        CTapiDevs devs;
        devs.InitTD();
        slot.reset(); // closed by the dialog
        devs.InitTD();
        slot = std::make_unique<CDebugProt>(second.c_str());
        devs.InitTD();
    }
    dict::audio::SetGeneralTraceSlot(nullptr);
    slot.reset();
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string a = read(first), b = read(second);
    // one whole build in each file (its last point once): the build while no trace was open
    // wrote nowhere
    const std::string last = "CTapiDevs::InitTD_14";
    for (const std::string* t : {&a, &b}) {
        const size_t at = t->find(last);
        ASSERT_NE(at, std::string::npos) << *t;
        EXPECT_EQ(t->find(last, at + 1), std::string::npos) << *t;
    }
}

// The exchange stalls in the middle of what the far end says (a loaded machine): the pieces held
// up come late, all at once. The modem's input records what was said whole and in order, with no
// silence put in where the voice was late.
TEST(TapiDevs, VoiceLateInTheMiddleOfSpeechIsRecordedWithoutAGap) {
    SimFixture fx(kOneModem);
    ASSERT_TRUE(fx.sim->Running()) << fx.sim->Error();
    CTapiDevs devs;
    devs.InitTD();
    ASSERT_EQ(devs.GetListCount(), 1);
    ASSERT_TRUE(devs.MakeCall(static_cast<DWORD>(devs.GetLineID(0)), nullptr, 0)) << theLastError.GetPoint();
    WAVEFORMATEX rf{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    HWAVEIN wi = nullptr;
    ASSERT_EQ(waveInOpen(&wi, static_cast<UINT>(devs.GetWaveInID(0)), &rf, 0, 0, CALLBACK_NULL),
              MMSYSERR_NOERROR);
    Caller far;
    ASSERT_TRUE(far.Dial("Voice Modem"));
    ASSERT_TRUE(far.WaitFor(CallEvent::Connected, 5000));
    // 1.5 s of samples none of which is silent, so that a gap shows wherever it falls
    std::vector<int16_t> speech(12000);
    uint32_t seed = 12345;
    for (int16_t& v : speech) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<int16_t>(((seed >> 16) & 0x3FFF) + 1000);
    }
    const auto rec = dict::linesim::RecordBlock(wi, 24000, 8000, [&] {
        std::thread stall([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            fx.sim->Hold(400);
        });
        far.Speak(speech);
        stall.join();
    });
    ASSERT_EQ(rec.size(), 24000u);
    const auto start = std::find(rec.begin(), rec.end(), speech[0]);
    ASSERT_NE(start, rec.end()) << "the speech is in the recording";
    const size_t at = static_cast<size_t>(start - rec.begin());
    ASSERT_GE(rec.size() - at, speech.size()) << "the whole speech is in the recording";
    size_t wrong = 0, firstWrong = 0;
    for (size_t i = 0; i < speech.size(); ++i)
        if (rec[at + i] != speech[i] && wrong++ == 0)
            firstWrong = i;
    EXPECT_EQ(wrong, 0u) << "the first differing sample is at " << static_cast<double>(firstWrong) / 8000
                         << " s";
    EXPECT_TRUE(devs.CloseCall()) << theLastError.GetPoint();
}

TEST(TapiDevs, MakeCallTakesTheLineOffHookAfterTheReplyAndTheWaveInputRecords) {
    SimFixture fx(kOneModem);
    ASSERT_TRUE(fx.sim->Running()) << fx.sim->Error();
    CTapiDevs devs;
    devs.InitTD();
    ASSERT_EQ(devs.GetListCount(), 1);
    int waveIn = devs.GetWaveInID(0);

    // on-hook, the modem's input does not open
    WAVEFORMATEX rf{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    HWAVEIN wi = nullptr;
    EXPECT_EQ(waveInOpen(&wi, static_cast<UINT>(waveIn), &rf, 0, 0, CALLBACK_NULL), MMSYSERR_NOTENABLED);

    ASSERT_TRUE(devs.MakeCall(static_cast<DWORD>(devs.GetLineID(0)), nullptr, 0)) << theLastError.GetPoint();
    EXPECT_FALSE(theLastError.IsSet());
    EXPECT_NE(devs.GetLineAppHandle(), 0u);
    EXPECT_NE(devs.GetLineHandle(), 0u);
    ASSERT_NE(devs.GetCallHandle(), 0u);
    EXPECT_NE(Status().find("call=connected (placed)"), std::string::npos) << Status();
    EXPECT_EQ(CallStateOnce(devs.GetCallHandle(), LINECALLSTATE_CONNECTED),
              static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    EXPECT_EQ(DevConfig(0).at(93), 3) << "schema 0 sets tone and blind dialling";

    // the input opens at once, and what the far end says is recorded
    ASSERT_EQ(waveInOpen(&wi, static_cast<UINT>(waveIn), &rf, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    Caller far;
    ASSERT_TRUE(far.Dial("Voice Modem"));
    ASSERT_TRUE(far.WaitFor(CallEvent::Connected, 5000));
    const auto rec =
        dict::linesim::RecordBlock(wi, 8000, 4000, [&] { far.Speak(dict::linesim::Tone(600, 12000, 1000)); });
    ASSERT_EQ(rec.size(), 8000u);
    EXPECT_GT(dict::linesim::Rms(rec, 4000), 5000);

    // hanging up frees everything; the far end hears it and the line is idle
    EXPECT_TRUE(devs.CloseCall()) << theLastError.GetPoint();
    EXPECT_FALSE(theLastError.IsSet());
    EXPECT_EQ(devs.GetCallHandle(), 0u);
    EXPECT_EQ(devs.GetLineHandle(), 0u);
    EXPECT_EQ(devs.GetLineAppHandle(), 0u);
    EXPECT_TRUE(far.WaitFor(CallEvent::HungUp, 5000));
    EXPECT_NE(Status().find("opens=0 on-hook"), std::string::npos) << Status();
    EXPECT_EQ(waveInOpen(&wi, static_cast<UINT>(waveIn), &rf, 0, 0, CALLBACK_NULL), MMSYSERR_NOTENABLED);

    // a second call closes the first itself
    ASSERT_TRUE(devs.MakeCall(0, nullptr, 2));
    HCALL first = devs.GetCallHandle();
    ASSERT_TRUE(devs.MakeCall(0, nullptr, 2)) << theLastError.GetPoint();
    EXPECT_NE(devs.GetCallHandle(), first);
    EXPECT_NE(Status().find("opens=1 call=connected (placed)"), std::string::npos) << Status();
    // the destructor releases the call's handles
}

TEST(TapiDevs, OnlySchemaZeroSetsTheDiallingOptionsAndOnlyWhenTheBlockHoldsThem) {
    SimFixture fx(kOneModem);
    ASSERT_TRUE(fx.sim->Running()) << fx.sim->Error();
    CTapiDevs devs;
    struct Case {
        const char* what;
        int schema;
        std::vector<std::pair<std::string, std::string>> faults;
        bool preset3; // the byte is 3 already
        bool ok;
        const char* point;
        DWORD code;
        int byte93; // after the call; -1: the block has none
    } cases[] = {
        {"schema 0 sets the byte", 0, {}, false, true, "", 0, 3},
        {"already 3: not written", 0, {{"refuse.setdevconfig", "OPERATIONFAILED"}}, true, true, "", 0, 3},
        {"schema 1 never reads it", 1, {{"refuse.getdevconfig", "OPERATIONFAILED"}}, false, true, "", 0, 0},
        {"schema 2 never reads it", 2, {{"refuse.getdevconfig", "OPERATIONFAILED"}}, false, true, "", 0, 0},
        {"no such class: skipped", 0, {{"devconfig", "none"}}, false, true, "", 0, -1},
        {"unavailable: skipped", 0, {{"refuse.getdevconfig", "OPERATIONUNAVAIL"}}, false, true, "", 0, 0},
        {"a block too short for the byte is left alone",
         0,
         {{"devconfig", "64"}, {"refuse.setdevconfig", "OPERATIONFAILED"}},
         false,
         true,
         "",
         0,
         -1},
        {"reading fails",
         0,
         {{"refuse.getdevconfig", "OPERATIONFAILED"}},
         false,
         false,
         "CTapiDevs::MakeCall_4",
         LINEERR_OPERATIONFAILED,
         0},
        {"writing fails",
         0,
         {{"refuse.setdevconfig", "RESOURCEUNAVAIL"}},
         false,
         false,
         "CTapiDevs::MakeCall_5",
         LINEERR_RESOURCEUNAVAIL,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        theLastError.Clear();
        Fault("devconfig", "128"); // a fresh block of zeros, no faults
        Fault("refuse.getdevconfig", "none");
        Fault("refuse.setdevconfig", "none");
        if (c.preset3) {
            HLINEAPP app = 0;
            DWORD n = 0, v = 0x00020002;
            LINEINITIALIZEEXPARAMS p{};
            p.dwTotalSize = sizeof p;
            p.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
            ASSERT_EQ(lineInitializeEx(&app, nullptr, nullptr, nullptr, &n, &v, &p), 0);
            std::vector<BYTE> block(128, 0);
            block[93] = 3;
            ASSERT_EQ(lineSetDevConfig(0, block.data(), 128, "tapi/line"), 0);
            lineShutdown(app);
        }
        for (const auto& [k, v] : c.faults)
            Fault(k, v);
        EXPECT_EQ(devs.MakeCall(0, nullptr, c.schema), c.ok ? TRUE : FALSE);
        if (c.ok) {
            EXPECT_FALSE(theLastError.IsSet()) << theLastError.GetPoint();
            EXPECT_NE(devs.GetCallHandle(), 0u);
        } else {
            EXPECT_EQ(theLastError.GetPoint(), c.point);
            EXPECT_EQ(theLastError.GetCode(), c.code);
            EXPECT_EQ(theLastError.GetText(), GetTapiErrText(c.code));
            EXPECT_EQ(devs.GetLineAppHandle(), 0u);
        }
        if (!c.ok && std::strcmp(c.point, "CTapiDevs::MakeCall_5") == 0) {
            // the configuration buffer, then the application handle, the version and the line handle
            EXPECT_GT(DumpLines(theLastError.GetDetails()), 3 + 128 / 12);
        }
        // read the block back while a line application is still held (the failed ones hold none)
        HLINEAPP app = 0;
        DWORD n = 0, v = 0x00020002;
        LINEINITIALIZEEXPARAMS p{};
        p.dwTotalSize = sizeof p;
        p.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
        ASSERT_EQ(lineInitializeEx(&app, nullptr, nullptr, nullptr, &n, &v, &p), 0);
        Fault("refuse.getdevconfig", "none");
        std::vector<BYTE> block = DevConfig(0);
        lineShutdown(app);
        if (c.byte93 < 0) {
            EXPECT_LE(block.size(), 93u);
        } else {
            ASSERT_EQ(block.size(), 128u) << "the same size written back";
            EXPECT_EQ(block[93], c.byte93);
        }
        if (std::strcmp(c.what, "a block too short for the byte is left alone") == 0) {
            EXPECT_EQ(block, std::vector<BYTE>(64, 0));
        }
        EXPECT_TRUE(devs.CloseCall());
    }
}

TEST(TapiDevs, RefusedRequestsAndFailedRepliesGiveTheirPointsAndCodesAndReleaseTheLine) {
    SimFixture fx(kOneModem);
    ASSERT_TRUE(fx.sim->Running()) << fx.sim->Error();
    CTapiDevs devs;

    // no line: nothing happens, nothing is recorded
    EXPECT_FALSE(devs.MakeCall(static_cast<DWORD>(-1), nullptr, 0));
    EXPECT_FALSE(theLastError.IsSet());
    EXPECT_TRUE(devs.CloseCall()) << "nothing held";
    EXPECT_FALSE(theLastError.IsSet());

    struct Case {
        const char* fault; // "key value"; "" none
        DWORD device;
        const char* point;
        DWORD code;
    } cases[] = {
        {"", 7, "CTapiDevs::MakeCall_2", LINEERR_BADDEVICEID},
        {"busy_opens 1", 0, "CTapiDevs::MakeCall_3", LINEERR_RESOURCEUNAVAIL},
        {"refuse.makecall OPERATIONFAILED", 0, "CTapiDevs::MakeCall_6", LINEERR_OPERATIONFAILED},
        // the call is taken but its reply fails: not off-hook
        {"reply.makecall RESOURCEUNAVAIL", 0, "CTapiDevs::MakeCall_6", LINEERR_RESOURCEUNAVAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        theLastError.Clear();
        if (*c.fault) {
            std::istringstream f(c.fault);
            std::string k, v;
            f >> k >> v;
            Fault(k, v);
        }
        EXPECT_FALSE(devs.MakeCall(c.device, nullptr, 2));
        EXPECT_EQ(theLastError.GetPoint(), c.point);
        EXPECT_EQ(theLastError.GetCode(), c.code);
        EXPECT_EQ(theLastError.GetText(), GetTapiErrText(c.code));
        EXPECT_EQ(DumpLines(theLastError.GetDetails()), 3) << "application handle, version, line handle";
        EXPECT_EQ(devs.GetLineAppHandle(), 0u);
        EXPECT_EQ(devs.GetLineHandle(), 0u);
        EXPECT_EQ(devs.GetCallHandle(), 0u);
        EXPECT_NE(Status().find("opens=0 on-hook"), std::string::npos) << Status();
        if (*c.fault) {
            std::istringstream f(c.fault);
            std::string k;
            f >> k;
            Fault(k, k == "busy_opens" ? "0" : "none");
        }
    }

    // hanging up: a refused drop and a failed drop reply; the line is released either way
    struct Drop {
        const char* key;
        const char* code;
        DWORD value;
    } drops[] = {{"refuse.drop", "OPERATIONFAILED", LINEERR_OPERATIONFAILED},
                 {"reply.drop", "RESOURCEUNAVAIL", LINEERR_RESOURCEUNAVAIL}};
    for (const auto& d : drops) {
        SCOPED_TRACE(d.key);
        theLastError.Clear();
        ASSERT_TRUE(devs.MakeCall(0, nullptr, 2)) << theLastError.GetPoint();
        Fault(d.key, d.code);
        EXPECT_FALSE(devs.CloseCall());
        EXPECT_EQ(theLastError.GetPoint(), "CTapiDevs::CloseCall_2");
        EXPECT_EQ(theLastError.GetCode(), d.value);
        EXPECT_EQ(DumpLines(theLastError.GetDetails()), 1) << "the call handle";
        EXPECT_EQ(devs.GetLineAppHandle(), 0u);
        EXPECT_EQ(devs.GetLineHandle(), 0u);
        EXPECT_EQ(devs.GetCallHandle(), 0u);
        EXPECT_NE(Status().find("opens=0 on-hook"), std::string::npos) << Status();
        Fault(d.key, "none");
    }

    // a call that is idle already is freed without a drop
    theLastError.Clear();
    ASSERT_TRUE(devs.MakeCall(0, nullptr, 1));
    ASSERT_GT(lineDrop(devs.GetCallHandle(), nullptr, 0), 0);
    ASSERT_EQ(CallStateOnce(devs.GetCallHandle(), LINECALLSTATE_IDLE), static_cast<DWORD>(LINECALLSTATE_IDLE));
    Fault("refuse.drop", "OPERATIONFAILED");
    EXPECT_TRUE(devs.CloseCall()) << theLastError.GetPoint();
    EXPECT_FALSE(theLastError.IsSet());
    EXPECT_EQ(devs.GetLineAppHandle(), 0u);
}

TEST(TapiDevs, ASilentProviderTimesOutInsteadOfHangingTheEngine) {
    // every reply comes two seconds late (a drop's one): later than the waits allow
    SimFixture fx("connect_ms = 2000\n[modem \"Voice Modem\"]\nwavein = VM Rec\n");
    ASSERT_TRUE(fx.sim->Running()) << fx.sim->Error();
    CTapiDevs devs;
    EXPECT_EQ(devs.GetReplyTimeout(), CTapiDevs::kReplyTimeoutMs);

    devs.SetReplyTimeout(200);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(devs.MakeCall(0, nullptr, 2));
    int took = Ms(t0);
    EXPECT_GE(took, 190) << "the time-out is waited out (whole milliseconds, its clock may round down)";
    EXPECT_LT(took, 1900) << "bounded by the time-out, not by the provider";
    EXPECT_EQ(theLastError.GetPoint(), "CTapiDevs::MakeCall_7");
    EXPECT_EQ(theLastError.GetCode(), static_cast<DWORD>(LINEERR_OPERATIONFAILED));
    EXPECT_EQ(devs.GetLineAppHandle(), 0u);
    EXPECT_EQ(devs.GetLineHandle(), 0u);
    EXPECT_EQ(devs.GetCallHandle(), 0u);
    EXPECT_NE(Status().find("opens=0 on-hook"), std::string::npos) << Status();

    // a patient wait gets the call; then the drop's reply (a second) is too late
    devs.SetReplyTimeout(5000);
    theLastError.Clear();
    ASSERT_TRUE(devs.MakeCall(0, nullptr, 2)) << theLastError.GetPoint();
    devs.SetReplyTimeout(200);
    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(devs.CloseCall());
    EXPECT_LT(Ms(t0), 950);
    EXPECT_EQ(theLastError.GetPoint(), "CTapiDevs::CloseCall_6");
    EXPECT_EQ(theLastError.GetCode(), static_cast<DWORD>(LINEERR_OPERATIONFAILED));
    EXPECT_EQ(devs.GetLineAppHandle(), 0u);
    EXPECT_EQ(devs.GetCallHandle(), 0u);
    EXPECT_NE(Status().find("opens=0 on-hook"), std::string::npos) << Status();
}

TEST(TapiDevs, CapabilityBlocksAreReadOnlyWithinTheirUsedSize) {
    // a 2.2 block with a name and a class list behind the fixed part
    auto make = [](const char* classes, size_t classesSize, DWORD used = 0) {
        std::vector<BYTE> b(sizeof(LINEDEVCAPS) + 64, 0);
        LINEDEVCAPS c{};
        c.dwTotalSize = static_cast<DWORD>(b.size());
        c.dwLineNameOffset = sizeof(LINEDEVCAPS);
        c.dwLineNameSize = 6;
        std::memcpy(b.data() + c.dwLineNameOffset, "Modem", 6);
        c.dwDeviceClassesOffset = sizeof(LINEDEVCAPS) + 8;
        c.dwDeviceClassesSize = static_cast<DWORD>(classesSize);
        std::memcpy(b.data() + c.dwDeviceClassesOffset, classes, classesSize);
        c.dwMediaModes = LINEMEDIAMODE_AUTOMATEDVOICE;
        c.dwUsedSize = c.dwNeededSize =
            used ? used : static_cast<DWORD>(c.dwDeviceClassesOffset + classesSize);
        std::memcpy(b.data(), &c, sizeof c);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<BYTE> block;
        DWORD version;
        const char* name;
        bool in, out;
    } cases[] = {
        {"both named", make("tapi/line\0wave/in\0wave/out\0", 28), TAPI_VERSION2_2, "Modem", true, true},
        {"exact names only", make("wave/input\0WAVE/OUT\0", 21), TAPI_VERSION2_2, "Modem", false, false},
        {"the last name without its terminator", make("wave/in\0wave/out", 16), TAPI_VERSION2_2, "Modem",
         true, true},
        {"empty list", make("", 0), TAPI_VERSION2_2, "Modem", false, false},
        {"list beyond the used size: both asked", make("wave/in\0", 8, sizeof(LINEDEVCAPS) + 10),
         TAPI_VERSION2_2, "Modem", true, true},
        {"below 2.0: both asked", make("tapi/line\0", 10), TAPI_VERSION1_4, "Modem", true, true},
        {"name beyond the used size", make("wave/in\0", 8, sizeof(LINEDEVCAPS) + 2), TAPI_VERSION2_2, "",
         true, true},
    };
    for (const auto& c : cases) {
        auto info = dict::audio::ReadLineCaps(c.block.data(), c.block.size(), c.version);
        EXPECT_TRUE(info.automatedVoice) << c.what;
        EXPECT_EQ(info.name, c.name) << c.what;
        EXPECT_EQ(info.askWaveIn, c.in) << c.what;
        EXPECT_EQ(info.askWaveOut, c.out) << c.what;
    }
    // offsets that wrap around, and a block shorter than the fixed part
    auto wrap = make("wave/in\0", 8);
    LINEDEVCAPS c;
    std::memcpy(&c, wrap.data(), sizeof c);
    c.dwDeviceClassesOffset = 0xFFFFFFF0;
    c.dwDeviceClassesSize = 0x20;
    c.dwLineNameOffset = 0xFFFFFFFF;
    std::memcpy(wrap.data(), &c, sizeof c);
    auto info = dict::audio::ReadLineCaps(wrap.data(), wrap.size(), TAPI_VERSION2_2);
    EXPECT_EQ(info.name, "");
    EXPECT_TRUE(info.askWaveIn && info.askWaveOut);
    EXPECT_FALSE(dict::audio::ReadLineCaps(wrap.data(), 100, TAPI_VERSION2_2).automatedVoice);
}
