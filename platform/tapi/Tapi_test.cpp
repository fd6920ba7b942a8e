// The line functions against the real line simulator program: calls in and out, rings, digits,
// audio through the modems' wave devices, the blocks' sizes, and the faults the simulator injects.

#include "Tapi.h"

#include "LineSim.h"
#include "MmBackend.h"
#include "MmSystem.h"
#include "platform/tapi/testsupport/ModemRecord.h"
#include "Root.h"
#include "Sync.h"
#include "TestRoot.h"
#include "UiTest.h"
#include "WinUser.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>
#include <unistd.h>
#include <sys/wait.h>
#include <csignal>

using dict::linesim::Caller;
using dict::linesim::CallEvent;
using dict::linesim::SimProcess;
using dict::ui::test::Pump;
using dict::ui::test::WaitFor;

namespace {

std::vector<LINEMESSAGE> g_msgs;

void Callback(DWORD hDevice, DWORD msg, DWORD_PTR inst, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) {
    g_msgs.push_back(LINEMESSAGE{hDevice, msg, inst, p1, p2, p3});
}

// Pumps the message loop until a message matching the test has come (searching from `from`).
const LINEMESSAGE* WaitMsg(DWORD msg, DWORD_PTR p1, size_t from = 0, int ms = 5000, bool anyP1 = false) {
    const LINEMESSAGE* found = nullptr;
    auto look = [&] {
        for (size_t i = from; i < g_msgs.size(); ++i)
            if (g_msgs[i].dwMessageID == msg && (anyP1 || g_msgs[i].dwParam1 == p1)) {
                found = &g_msgs[i];
                return true;
            }
        return false;
    };
    if (!look())
        Pump(ms, look);
    return found;
}

// A virtual sound card in front of the modems, so that their wave ids do not start at 0.
void WriteSoundConf() {
    std::ofstream(dict::ConfigDir() + "/sound.conf") << "backend = virtual\nspeed = 0\n"
                                                        "[wavein \"Line In\"]\nsource = silence\n"
                                                        "[waveout \"Speakers\"]\nfile = played.wav\n";
}

const char kOneModem[] =
    "ring_ms = 150\nmax_rings = 20\nconnect_ms = 20\n"
    "[modem \"Voice Modem\"]\nport = ttyS3\nwavein = Voice Modem Rec\nwaveout = Voice Modem Play\n";

// A root of the test's own with the sound card and the simulator of one modem (with the exchange's
// further settings, such as the faults it injects).
struct OneModem {
    dict::test::TestRoot root;
    SimProcess sim;
    explicit OneModem(const std::string& settings = "") : sim((WriteSoundConf(), kOneModem + settings)) {
        dict::mm::ResetBackend();
        g_msgs.clear();
    }
};

struct App {
    HLINEAPP h = 0;
    DWORD devs = 0;
    LONG Init(DWORD options = LINEINITIALIZEEXOPTION_USEHIDDENWINDOW, HANDLE* event = nullptr) {
        DWORD version = 0x00020002;
        LINEINITIALIZEEXPARAMS p{};
        p.dwTotalSize = sizeof p;
        p.dwOptions = options;
        LONG r = lineInitializeEx(&h, nullptr, &Callback, nullptr, &devs, &version, &p);
        if (event)
            *event = p.Handles.hEvent;
        return r;
    }
    ~App() {
        if (h)
            lineShutdown(h);
    }
};

// Reads a growing block as the line application does: starts small, grows to dwNeededSize.
template <typename T, typename F> std::vector<BYTE> Grow(DWORD first, F call, LONG& r) {
    std::vector<BYTE> buf(first);
    for (int i = 0; i < 5; ++i) {
        std::fill(buf.begin(), buf.end(), 0);
        auto* b = reinterpret_cast<T*>(buf.data());
        b->dwTotalSize = static_cast<DWORD>(buf.size());
        r = call(b);
        if (r == static_cast<LONG>(LINEERR_STRUCTURETOOSMALL))
            buf.resize(buf.size() * 2);
        else if (r == 0 && b->dwNeededSize > b->dwTotalSize)
            buf.resize(b->dwNeededSize);
        else
            break;
    }
    return buf;
}

// Opens the first device as its owner for automated voice (at version 2.2 unless told).
LONG OpenAsOwner(HLINEAPP app, HLINE& line, DWORD_PTR instance = 0, DWORD version = 0x00020002) {
    return lineOpen(app, 0, &line, version, 0, instance, LINECALLPRIVILEGE_OWNER,
                    LINEMEDIAMODE_AUTOMATEDVOICE, nullptr);
}

DWORD WaveId(HLINE line, const char* cls) {
    std::vector<BYTE> v(64);
    auto* vs = reinterpret_cast<VARSTRING*>(v.data());
    vs->dwTotalSize = 64;
    EXPECT_EQ(lineGetID(line, 0, 0, LINECALLSELECT_LINE, vs, cls), 0) << cls;
    DWORD id = 0xFFFFFFFF;
    if (vs->dwStringSize == 4)
        std::memcpy(&id, v.data() + vs->dwStringOffset, 4);
    return id;
}
} // namespace

TEST(Lines, AnsweredCallCarriesDigitsAndAudioBothWaysAndHangUpLeavesTheLineIdle) {
    OneModem setup;
    ASSERT_TRUE(setup.sim.Running()) << setup.sim.Error();

    App app;
    ASSERT_EQ(app.Init(), 0);
    ASSERT_EQ(app.devs, 1u);
    DWORD version = 0;
    LINEEXTENSIONID ext;
    ASSERT_EQ(lineNegotiateAPIVersion(app.h, 0, 0, 0xFFFFFFFF, &version, &ext), 0);
    EXPECT_EQ(version, 0x00020002u);
    HLINE line = 0;
    ASSERT_EQ(OpenAsOwner(app.h, line, 77, version), 0);
    // the exchange tells an open line from one that hears the modem ring
    std::string status;
    ASSERT_TRUE(dict::linesim::Control("status", &status));
    EXPECT_NE(status.find("opens=1 on-hook listening=0"), std::string::npos) << status;
    ASSERT_EQ(lineSetStatusMessages(line, 0xFFFFF, 0), 0);
    ASSERT_TRUE(dict::linesim::Control("status", &status));
    EXPECT_NE(status.find("opens=1 on-hook listening=1"), std::string::npos) << status;

    // the modem's wave devices stand behind the sound card's
    DWORD in = WaveId(line, "wave/in"), out = WaveId(line, "wave/out");
    EXPECT_EQ(in, 1u);
    EXPECT_EQ(out, 1u);
    WAVEINCAPS ic{};
    ASSERT_EQ(waveInGetDevCaps(in, &ic, sizeof ic), MMSYSERR_NOERROR);
    EXPECT_STREQ(ic.szPname, "Voice Modem Rec");

    Caller caller;
    ASSERT_TRUE(caller.Dial("Voice Modem"));
    const LINEMESSAGE* m = WaitMsg(LINE_APPNEWCALL, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->hDevice, line);
    EXPECT_EQ(m->dwCallbackInstance, 77u);
    EXPECT_EQ(m->dwParam3, static_cast<DWORD_PTR>(LINECALLPRIVILEGE_OWNER));
    auto call = static_cast<HCALL>(m->dwParam2);
    ASSERT_NE(WaitMsg(LINE_CALLSTATE, LINECALLSTATE_OFFERING), nullptr);

    // rings count up from 1; the application answers at the second
    const LINEMESSAGE* ring = nullptr;
    size_t from = 0;
    for (DWORD n = 1; n <= 2; ++n) {
        ring = WaitMsg(LINE_LINEDEVSTATE, LINEDEVSTATE_RINGING, from);
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->dwParam3, n);
        from = static_cast<size_t>(ring - g_msgs.data()) + 1;
    }
    LONG req = lineAnswer(call, nullptr, 0);
    ASSERT_GT(req, 0);
    const LINEMESSAGE* reply = WaitMsg(LINE_REPLY, static_cast<DWORD_PTR>(req));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->dwParam2, 0u);
    ASSERT_NE(WaitMsg(LINE_CALLSTATE, LINECALLSTATE_CONNECTED), nullptr);
    ASSERT_TRUE(caller.WaitFor(CallEvent::Connected, 5000));
    LINECALLSTATUS cs{};
    cs.dwTotalSize = sizeof cs;
    ASSERT_EQ(lineGetCallStatus(call, &cs), 0);
    EXPECT_EQ(cs.dwCallState, static_cast<DWORD>(LINECALLSTATE_CONNECTED));

    // keys: only once monitored, each as one message with its character
    ASSERT_TRUE(caller.Type("9"));
    // the key reaches the exchange before the monitoring does: a request the exchange answers
    // after the key was sent is answered in the round that takes the key, however late that runs
    std::string exchange;
    ASSERT_TRUE(dict::linesim::Control("status", &exchange));
    ASSERT_EQ(lineMonitorDigits(call, LINEDIGITMODE_DTMF), 0);
    size_t before = g_msgs.size();
    ASSERT_TRUE(caller.Type("1*#", 20));
    std::string typed;
    WaitFor([&] {
        typed.clear();
        for (size_t i = before; i < g_msgs.size(); ++i)
            if (g_msgs[i].dwMessageID == LINE_MONITORDIGITS) {
                EXPECT_EQ(g_msgs[i].hDevice, call);
                EXPECT_EQ(g_msgs[i].dwParam2, static_cast<DWORD_PTR>(LINEDIGITMODE_DTMF));
                typed += static_cast<char>(g_msgs[i].dwParam1 & 0xFF);
            }
        return typed.size() >= 3;
    });
    EXPECT_EQ(typed, "1*#");
    for (const auto& x : g_msgs)
        if (x.dwMessageID == LINE_MONITORDIGITS) {
            EXPECT_NE(x.dwParam1 & 0xFF, static_cast<DWORD_PTR>('9')); // typed before monitoring
        }

    // the application plays a tone at 22050 Hz into the line; the caller hears it
    WAVEFORMATEX pf{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    HWAVEOUT wo = nullptr;
    ASSERT_EQ(waveOutOpen(&wo, out, &pf, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::vector<int16_t> tone(22050 / 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 22050));
    WAVEHDR oh{};
    oh.lpData = reinterpret_cast<LPSTR>(tone.data());
    oh.dwBufferLength = static_cast<DWORD>(tone.size() * 2);
    ASSERT_EQ(waveOutPrepareHeader(wo, &oh, sizeof oh), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(wo, &oh, sizeof oh), MMSYSERR_NOERROR);
    dict::test::WaitUntil([&] { return (oh.dwFlags & WHDR_DONE) != 0; });
    EXPECT_TRUE(oh.dwFlags & WHDR_DONE);
    dict::test::WaitUntil([&] { return caller.Heard().size() >= 3800; });
    auto heard = caller.Heard();
    EXPECT_GE(heard.size(), 3900u); // half a second at 8000 Hz
    EXPECT_GT(dict::linesim::Rms(heard), 5000);
    waveOutUnprepareHeader(wo, &oh, sizeof oh);
    waveOutClose(wo);

    // the caller speaks; the application records it from the modem's wave input
    WAVEFORMATEX rf{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    HWAVEIN wi = nullptr;
    ASSERT_EQ(waveInOpen(&wi, in, &rf, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    const auto rec = dict::linesim::RecordBlock(wi, 8000, 4000,
                                                [&] { caller.Speak(dict::linesim::Tone(600, 12000, 1000)); });
    ASSERT_EQ(rec.size(), 8000u);
    EXPECT_GT(dict::linesim::Rms(rec, 4000), 5000); // the second half carries the voice

    // the caller hangs up; the application drops and frees the call
    ASSERT_TRUE(caller.HangUp());
    ASSERT_NE(WaitMsg(LINE_CALLSTATE, LINECALLSTATE_DISCONNECTED), nullptr);
    LONG drop = lineDrop(call, nullptr, 0);
    ASSERT_GT(drop, 0);
    ASSERT_EQ(lineDeallocateCall(call), 0);
    reply = WaitMsg(LINE_REPLY, static_cast<DWORD_PTR>(drop));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->dwParam2, 0u);
    EXPECT_EQ(lineGetCallStatus(call, &cs), static_cast<LONG>(LINEERR_INVALCALLHANDLE));
    Pump(100);
    for (const auto& x : g_msgs)
        if (x.dwMessageID == LINE_CALLSTATE) {
            EXPECT_NE(x.dwParam1, static_cast<DWORD_PTR>(LINECALLSTATE_IDLE)); // nothing for a freed call
        }

    // the line is idle again: the wave devices are off, and the next call comes in
    HWAVEIN wi2 = nullptr;
    EXPECT_EQ(waveInOpen(&wi2, in, &rf, 0, 0, CALLBACK_NULL), MMSYSERR_NOTENABLED);
    ASSERT_TRUE(dict::linesim::Control("status", &status));
    EXPECT_NE(status.find("on-hook"), std::string::npos) << status;
    Caller second;
    before = g_msgs.size();
    ASSERT_TRUE(second.Dial("1"));
    EXPECT_NE(WaitMsg(LINE_APPNEWCALL, 0, before), nullptr);

    // closing the line lets go of its unanswered call; the exchange rings on for the next owner
    const int rings = second.Rings();
    EXPECT_EQ(lineClose(line), 0);
    // rings go on (two more: one on its way at the close does not count)
    WaitFor([&] { return second.Rings() > rings + 1; });
    EXPECT_FALSE(second.Seen(CallEvent::HungUp));
    EXPECT_GT(second.Rings(), rings + 1);
}

// A call rings before any line is open for it: the owner that opens the line gets it at once (its
// new call and offering messages follow the open) and hears its rings, counted from the first.
// An owner that closes the line before answering leaves the call ringing for the next.
TEST(Lines, ACallRingingBeforeTheLineOpensIsOfferedToEachOwnerThatOpensIt) {
    OneModem setup;
    ASSERT_TRUE(setup.sim.Running()) << setup.sim.Error();
    App app;
    ASSERT_EQ(app.Init(), 0);
    Caller caller;
    ASSERT_TRUE(caller.Dial("Voice Modem"));
    ASSERT_TRUE(caller.WaitFor(CallEvent::Ringing, 5000));
    auto open = [&](HLINE& line, DWORD privilege) {
        return lineOpen(app.h, 0, &line, 0x00020002, 0, 5, privilege, LINEMEDIAMODE_AUTOMATEDVOICE, nullptr);
    };

    // one that only watches the line takes no call
    HLINE watcher = 0;
    ASSERT_EQ(open(watcher, LINECALLPRIVILEGE_MONITOR), 0);
    EXPECT_EQ(WaitMsg(LINE_APPNEWCALL, 0, 0, 400), nullptr);

    // an owner that looks at the line and closes it again
    HLINE look = 0;
    ASSERT_EQ(open(look, LINECALLPRIVILEGE_OWNER), 0);
    const LINEMESSAGE* m = WaitMsg(LINE_APPNEWCALL, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->hDevice, look);
    EXPECT_EQ(m->dwCallbackInstance, 5u);
    ASSERT_NE(WaitMsg(LINE_CALLSTATE, LINECALLSTATE_OFFERING), nullptr);
    ASSERT_EQ(lineClose(look), 0);
    const int rings = caller.Rings();
    // rings go on (two more: one on its way at the close does not count)
    WaitFor([&] { return caller.Rings() > rings + 1; });
    EXPECT_FALSE(caller.Seen(CallEvent::HungUp));
    EXPECT_GT(caller.Rings(), rings + 1);

    // the owner that stays: offered the call, it hears the rings and answers
    size_t from = g_msgs.size();
    HLINE line = 0;
    ASSERT_EQ(open(line, LINECALLPRIVILEGE_OWNER), 0);
    ASSERT_EQ(lineSetStatusMessages(line, 0xFFFFF, 0), 0);
    m = WaitMsg(LINE_APPNEWCALL, 0, from);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->hDevice, line);
    auto call = static_cast<HCALL>(m->dwParam2);
    m = WaitMsg(LINE_CALLSTATE, LINECALLSTATE_OFFERING, from);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->hDevice, call);
    const LINEMESSAGE* ring = WaitMsg(LINE_LINEDEVSTATE, LINEDEVSTATE_RINGING, from);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->hDevice, line);
    EXPECT_GT(ring->dwParam3, static_cast<DWORD_PTR>(rings)); // the exchange's count goes on
    ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
    ASSERT_NE(WaitMsg(LINE_CALLSTATE, LINECALLSTATE_CONNECTED, from), nullptr);
    EXPECT_TRUE(caller.WaitFor(CallEvent::Connected, 5000));
    for (size_t i = 0; i < g_msgs.size(); ++i)
        EXPECT_NE(g_msgs[i].hDevice, watcher) << "message " << i << " went to the watcher";
    ASSERT_EQ(lineClose(watcher), 0);
    ASSERT_EQ(lineClose(line), 0);
    EXPECT_TRUE(caller.WaitFor(CallEvent::HungUp, 5000)); // an answered call ends with its line
}

TEST(Lines, BlocksReportTheirNeededSizeAndIdsFollowTheDeviceClasses) {
    dict::test::TestRoot root;
    WriteSoundConf();
    SimProcess sim("[modem \"Voice Modem\"]\nport = ttyS3\nwavein = VM Rec\nwaveout = VM Play\n"
                   "[modem \"Old Data Modem\"]\nport = \napi = 0x00010004\nmedia = datamodem\n"
                   "classes = tapi/line comm/datamodem\n");
    ASSERT_TRUE(sim.Running()) << sim.Error();
    dict::mm::ResetBackend();
    App app;
    ASSERT_EQ(app.Init(), 0);
    ASSERT_EQ(app.devs, 2u);

    // versions: each device's own highest; bad ranges and devices refused
    DWORD v = 0;
    LINEEXTENSIONID ext;
    EXPECT_EQ(lineNegotiateAPIVersion(app.h, 1, 0, 0xFFFFFFFF, &v, &ext), 0);
    EXPECT_EQ(v, 0x00010004u);
    EXPECT_EQ(lineNegotiateAPIVersion(app.h, 1, 0x00020000, 0x00020002, &v, &ext),
              static_cast<LONG>(LINEERR_INCOMPATIBLEAPIVERSION));
    EXPECT_EQ(lineNegotiateAPIVersion(app.h, 2, 0, 0xFFFFFFFF, &v, &ext),
              static_cast<LONG>(LINEERR_BADDEVICEID));
    EXPECT_EQ(lineNegotiateAPIVersion(app.h + 1, 0, 0, 0xFFFFFFFF, &v, &ext),
              static_cast<LONG>(LINEERR_INVALAPPHANDLE));

    // capabilities: below the fixed part too small; the first try reports what it needs
    LINEDEVCAPS small{};
    small.dwTotalSize = 200;
    EXPECT_EQ(lineGetDevCaps(app.h, 0, 0x00020002, 0, &small), static_cast<LONG>(LINEERR_STRUCTURETOOSMALL));
    std::vector<BYTE> first(268);
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(first.data());
    caps->dwTotalSize = 268;
    ASSERT_EQ(lineGetDevCaps(app.h, 0, 0x00020002, 0, caps), 0);
    EXPECT_GT(caps->dwNeededSize, 268u);
    EXPECT_EQ(caps->dwUsedSize, 268u);
    EXPECT_EQ(caps->dwLineNameSize, 0u);
    LONG r = 0;
    auto full = Grow<LINEDEVCAPS>(
        268, [&](LINEDEVCAPS* b) { return lineGetDevCaps(app.h, 0, 0x00020002, 0, b); }, r);
    ASSERT_EQ(r, 0);
    caps = reinterpret_cast<LINEDEVCAPS*>(full.data());
    EXPECT_EQ(caps->dwUsedSize, caps->dwNeededSize);
    EXPECT_STREQ(reinterpret_cast<const char*>(full.data() + caps->dwLineNameOffset), "Voice Modem");
    EXPECT_TRUE(caps->dwMediaModes & LINEMEDIAMODE_AUTOMATEDVOICE);
    ASSERT_GT(caps->dwDeviceClassesSize, 0u);
    ASSERT_LE(caps->dwDeviceClassesOffset + caps->dwDeviceClassesSize, caps->dwUsedSize);
    std::vector<std::string> classes;
    for (const char* c = reinterpret_cast<const char*>(full.data() + caps->dwDeviceClassesOffset); *c;
         c += std::strlen(c) + 1)
        classes.push_back(c);
    EXPECT_EQ(classes,
              (std::vector<std::string>{"tapi/line", "wave/in", "wave/out", "comm/datamodem/portname"}));
    // a 1.4 block ends before the class list
    auto old = Grow<LINEDEVCAPS>(
        240, [&](LINEDEVCAPS* b) { return lineGetDevCaps(app.h, 1, 0x00010004, 0, b); }, r);
    ASSERT_EQ(r, 0);
    caps = reinterpret_cast<LINEDEVCAPS*>(old.data());
    EXPECT_EQ(caps->dwMediaModes, static_cast<DWORD>(LINEMEDIAMODE_DATAMODEM));
    EXPECT_EQ(caps->dwNeededSize, 240u + 22 + 15); // provider text and "Old Data Modem"
    EXPECT_EQ(lineGetDevCaps(app.h, 1, 0x00020000, 0, caps),
              static_cast<LONG>(LINEERR_INCOMPATIBLEAPIVERSION));

    // opening: owner of a media mode the modem has not is refused
    HLINE line = 0, data = 0;
    EXPECT_EQ(lineOpen(app.h, 1, &data, 0x00010004, 0, 0, LINECALLPRIVILEGE_OWNER,
                       LINEMEDIAMODE_AUTOMATEDVOICE, nullptr),
              static_cast<LONG>(LINEERR_INVALMEDIAMODE));
    EXPECT_EQ(lineOpen(app.h, 0, &line, 0x00020002, 0, 0, 0x8, LINEMEDIAMODE_AUTOMATEDVOICE, nullptr),
              static_cast<LONG>(LINEERR_INVALPRIVSELECT));
    ASSERT_EQ(OpenAsOwner(app.h, line), 0);
    ASSERT_EQ(lineOpen(app.h, 1, &data, 0x00010004, 0, 0, LINECALLPRIVILEGE_NONE, 0, nullptr), 0);

    // the status block
    LINEDEVSTATUS st{};
    st.dwTotalSize = 80;
    EXPECT_EQ(lineGetLineDevStatus(line, &st), static_cast<LONG>(LINEERR_STRUCTURETOOSMALL));
    st.dwTotalSize = sizeof st;
    ASSERT_EQ(lineGetLineDevStatus(line, &st), 0);
    EXPECT_EQ(st.dwNumOpens, 1u);
    EXPECT_EQ(st.dwOpenMediaModes, static_cast<DWORD>(LINEMEDIAMODE_AUTOMATEDVOICE));
    EXPECT_EQ(st.dwUsedSize, 88u);

    // ids: the 24-byte string first reports its need; then each class gives its value
    VARSTRING vs{};
    vs.dwTotalSize = sizeof vs;
    ASSERT_EQ(lineGetID(line, 0, 0, LINECALLSELECT_LINE, &vs, "comm/datamodem/portname"), 0);
    EXPECT_EQ(vs.dwNeededSize, 24u + 6);
    EXPECT_EQ(vs.dwStringSize, 0u);
    auto port = Grow<VARSTRING>(
        24,
        [&](VARSTRING* b) {
            return lineGetID(line, 0, 0, LINECALLSELECT_LINE, b, "comm/datamodem/portname");
        },
        r);
    auto* pv = reinterpret_cast<VARSTRING*>(port.data());
    EXPECT_EQ(pv->dwStringFormat, static_cast<DWORD>(STRINGFORMAT_ASCII));
    EXPECT_STREQ(reinterpret_cast<const char*>(port.data() + pv->dwStringOffset), "ttyS3");
    EXPECT_EQ(WaveId(line, "tapi/line"), 0u);
    EXPECT_EQ(WaveId(line, "wave/in"), 1u);
    EXPECT_EQ(WaveId(line, "wave/out"), 1u);
    struct Case {
        HLINE line;
        DWORD select;
        const char* cls;
        DWORD code;
    } cases[] = {
        {line, LINECALLSELECT_LINE, "wave/midi", LINEERR_INVALDEVICECLASS},
        {data, LINECALLSELECT_LINE, "wave/in", LINEERR_INVALDEVICECLASS},                 // not in its list
        {data, LINECALLSELECT_LINE, "comm/datamodem/portname", LINEERR_INVALDEVICECLASS}, // not in its list
        {line, 0x8, "wave/in", LINEERR_INVALCALLSELECT},
        {line + 1000, LINECALLSELECT_LINE, "wave/in", LINEERR_INVALLINEHANDLE},
    };
    for (const auto& c : cases) {
        VARSTRING x{};
        x.dwTotalSize = sizeof x;
        EXPECT_EQ(lineGetID(c.line, 0, 0, c.select, &x, c.cls), static_cast<LONG>(c.code)) << c.cls;
    }
    vs.dwTotalSize = 20;
    EXPECT_EQ(lineGetID(line, 0, 0, LINECALLSELECT_LINE, &vs, "wave/in"),
              static_cast<LONG>(LINEERR_STRUCTURETOOSMALL));

    // the configuration block of class "tapi/line" goes back as it was written
    auto cfg = Grow<VARSTRING>(
        24, [&](VARSTRING* b) { return lineGetDevConfig(0, b, "tapi/line"); }, r);
    ASSERT_EQ(r, 0);
    auto* cv = reinterpret_cast<VARSTRING*>(cfg.data());
    ASSERT_EQ(cv->dwStringSize, 128u);
    std::vector<BYTE> block(cfg.begin() + cv->dwStringOffset, cfg.begin() + cv->dwStringOffset + 128);
    block[93] = 3;
    ASSERT_EQ(lineSetDevConfig(0, block.data(), 128, "tapi/line"), 0);
    cfg = Grow<VARSTRING>(
        24, [&](VARSTRING* b) { return lineGetDevConfig(0, b, "tapi/line"); }, r);
    cv = reinterpret_cast<VARSTRING*>(cfg.data());
    EXPECT_EQ(cfg[cv->dwStringOffset + 93], 3);
    VARSTRING x{};
    x.dwTotalSize = sizeof x;
    EXPECT_EQ(lineGetDevConfig(0, &x, "comm/datamodem"), static_cast<LONG>(LINEERR_INVALDEVICECLASS));
    EXPECT_EQ(lineGetDevConfig(5, &x, "tapi/line"), static_cast<LONG>(LINEERR_BADDEVICEID));
}

TEST(Lines, InjectedFaultsGiveTheirCodes) {
    OneModem setup(
        "busy_opens = 2\nrefuse.monitordigits = OPERATIONUNAVAIL\nreply.answer = RESOURCEUNAVAIL\n");
    ASSERT_TRUE(setup.sim.Running()) << setup.sim.Error();
    App app;
    ASSERT_EQ(app.Init(), 0);
    HLINE line = 0;
    auto open = [&] { return OpenAsOwner(app.h, line); };
    // a modem held elsewhere: busy twice, then free
    EXPECT_EQ(open(), static_cast<LONG>(LINEERR_RESOURCEUNAVAIL));
    EXPECT_EQ(open(), static_cast<LONG>(LINEERR_RESOURCEUNAVAIL));
    ASSERT_EQ(open(), 0);

    // without line-state messages no rings arrive; the answer is taken, but its reply fails
    Caller caller;
    ASSERT_TRUE(caller.Dial("Voice Modem"));
    const LINEMESSAGE* m = WaitMsg(LINE_APPNEWCALL, 0);
    ASSERT_NE(m, nullptr);
    auto call = static_cast<HCALL>(m->dwParam2);
    ASSERT_TRUE(caller.WaitFor(CallEvent::Ringing, 5000));
    LONG req = lineAnswer(call, nullptr, 0);
    ASSERT_GT(req, 0);
    const LINEMESSAGE* reply = WaitMsg(LINE_REPLY, static_cast<DWORD_PTR>(req));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->dwParam2, static_cast<DWORD_PTR>(LINEERR_RESOURCEUNAVAIL));
    Pump(300);
    EXPECT_FALSE(caller.Seen(CallEvent::Connected));
    for (const auto& x : g_msgs)
        EXPECT_NE(x.dwMessageID, static_cast<DWORD>(LINE_LINEDEVSTATE));
    // refused at once: the answer (changed while running) and digit monitoring
    ASSERT_TRUE(dict::linesim::Control("fault refuse.answer OPERATIONFAILED Voice Modem"));
    EXPECT_EQ(lineAnswer(call, nullptr, 0), static_cast<LONG>(LINEERR_OPERATIONFAILED));
    ASSERT_TRUE(dict::linesim::Control("fault refuse.answer none Voice Modem"));
    ASSERT_TRUE(dict::linesim::Control("fault reply.answer none Voice Modem"));
    ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
    ASSERT_NE(WaitMsg(LINE_CALLSTATE, LINECALLSTATE_CONNECTED), nullptr);
    EXPECT_EQ(lineMonitorDigits(call, LINEDIGITMODE_DTMF), static_cast<LONG>(LINEERR_OPERATIONUNAVAIL));
    EXPECT_EQ(lineMonitorDigits(call, 0x10), static_cast<LONG>(LINEERR_INVALDIGITMODE));
    EXPECT_EQ(lineAnswer(call, "uui", 3), static_cast<LONG>(LINEERR_USERUSERINFOTOOBIG));

    // the exchange closes the line: the call ends, the handle is gone, the line opens again
    size_t before = g_msgs.size();
    ASSERT_TRUE(dict::linesim::Control("close Voice Modem"));
    m = WaitMsg(LINE_CLOSE, 0, before);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->hDevice, line);
    EXPECT_TRUE(caller.WaitFor(CallEvent::HungUp, 5000));
    EXPECT_EQ(lineSetStatusMessages(line, 0xFFFFF, 0), static_cast<LONG>(LINEERR_INVALLINEHANDLE));
    EXPECT_EQ(lineDrop(call, nullptr, 0), static_cast<LONG>(LINEERR_INVALCALLHANDLE));
    ASSERT_EQ(open(), 0);

    // the device is removed: closed, then removed; it opens no more
    before = g_msgs.size();
    ASSERT_TRUE(dict::linesim::Control("remove 1"));
    EXPECT_NE(WaitMsg(LINE_CLOSE, 0, before), nullptr);
    m = WaitMsg(LINE_REMOVE, 0, before);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->dwParam1, 0u);
    EXPECT_EQ(open(), static_cast<LONG>(LINEERR_NODEVICE));
    Caller late;
    ASSERT_TRUE(late.Dial("Voice Modem"));
    EXPECT_TRUE(late.WaitFor(CallEvent::Unknown, 5000));
}

TEST(Lines, EventOptionQueuesMessagesForLineGetMessageAndPlacesCalls) {
    OneModem setup;
    ASSERT_TRUE(setup.sim.Running()) << setup.sim.Error();
    App app;
    HANDLE event = nullptr;
    ASSERT_EQ(app.Init(LINEINITIALIZEEXOPTION_USEEVENT, &event), 0);
    ASSERT_NE(event, nullptr);
    LINEMESSAGE msg{};
    EXPECT_EQ(lineGetMessage(app.h, &msg, 50), static_cast<LONG>(LINEERR_OPERATIONFAILED));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    HLINE line = 0;
    ASSERT_EQ(OpenAsOwner(app.h, line, 5), 0);
    HCALL call = 0;
    LONG req = lineMakeCall(line, &call, ",", 0, nullptr);
    ASSERT_GT(req, 0);
    ASSERT_NE(call, 0u);
    ASSERT_EQ(WaitForSingleObject(event, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_EQ(lineGetMessage(app.h, &msg, 0), 0);
    EXPECT_EQ(msg.dwMessageID, static_cast<DWORD>(LINE_REPLY));
    EXPECT_EQ(msg.dwParam1, static_cast<DWORD_PTR>(req));
    EXPECT_EQ(msg.dwParam2, 0u);
    EXPECT_EQ(msg.dwCallbackInstance, 5u);
    DWORD last = 0;
    while (last != LINECALLSTATE_CONNECTED && lineGetMessage(app.h, &msg, 5000) == 0)
        if (msg.dwMessageID == LINE_CALLSTATE) {
            EXPECT_EQ(msg.hDevice, call);
            last = static_cast<DWORD>(msg.dwParam1);
        }
    ASSERT_EQ(last, static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)); // read empty: reset

    // the far end picks up and hears the line; a second placed call finds the line in use
    Caller far;
    ASSERT_TRUE(far.Dial("Voice Modem"));
    ASSERT_TRUE(far.WaitFor(CallEvent::Connected, 5000));
    HCALL other = 0;
    EXPECT_EQ(lineMakeCall(line, &other, "", 0, nullptr), static_cast<LONG>(LINEERR_RESOURCEUNAVAIL));

    // dropping: the status goes idle at once, and the call can be freed before its messages,
    // which are then never read (the exchange sends the idle state after the drop's reply)
    LINECALLSTATUS cs{};
    cs.dwTotalSize = sizeof cs;
    EXPECT_EQ(lineDeallocateCall(call), static_cast<LONG>(LINEERR_INVALCALLSTATE));
    const LONG drop = lineDrop(call, nullptr, 0);
    ASSERT_GT(drop, 0);
    ASSERT_EQ(lineGetCallStatus(call, &cs), 0);
    EXPECT_EQ(cs.dwCallState, static_cast<DWORD>(LINECALLSTATE_IDLE));
    bool dropReplied = false;
    while (!dropReplied && lineGetMessage(app.h, &msg, 5000) == 0)
        dropReplied = msg.dwMessageID == LINE_REPLY && msg.dwParam1 == static_cast<DWORD_PTR>(drop);
    ASSERT_TRUE(dropReplied);
    EXPECT_EQ(WaitForSingleObject(event, 5000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the idle state queued";
    EXPECT_EQ(lineDeallocateCall(call), 0);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    while (lineGetMessage(app.h, &msg, 100) == 0)
        EXPECT_FALSE(msg.dwMessageID == LINE_CALLSTATE && msg.hDevice == call) << "a freed call's message";
    EXPECT_TRUE(far.WaitFor(CallEvent::HungUp, 5000));

    // a placed call whose request fails has no handle after its reply
    ASSERT_TRUE(dict::linesim::Control("fault reply.makecall OPERATIONFAILED Voice Modem"));
    HCALL failed = 0;
    req = lineMakeCall(line, &failed, "123", 0, nullptr);
    ASSERT_GT(req, 0);
    bool replied = false;
    while (!replied && lineGetMessage(app.h, &msg, 5000) == 0)
        replied = msg.dwMessageID == LINE_REPLY && msg.dwParam1 == static_cast<DWORD_PTR>(req);
    ASSERT_TRUE(replied);
    EXPECT_EQ(msg.dwParam2, static_cast<DWORD_PTR>(LINEERR_OPERATIONFAILED));
    EXPECT_EQ(lineGetCallStatus(failed, &cs), static_cast<LONG>(LINEERR_INVALCALLHANDLE));
}

TEST(Lines, ASimulatorThatDiesClosesTheLinesAndNoneMeansNoDevices) {
    dict::test::TestRoot root;
    WriteSoundConf();
    {
        App none;
        ASSERT_EQ(none.Init(), 0);
        EXPECT_EQ(none.devs, 0u);
        HLINE l = 0;
        EXPECT_EQ(OpenAsOwner(none.h, l), static_cast<LONG>(LINEERR_BADDEVICEID));
    }
    SimProcess sim(kOneModem);
    ASSERT_TRUE(sim.Running()) << sim.Error();
    g_msgs.clear();
    App app;
    ASSERT_EQ(app.Init(), 0);
    HLINE line = 0;
    ASSERT_EQ(OpenAsOwner(app.h, line), 0);
    sim.Kill();
    const LINEMESSAGE* m = WaitMsg(LINE_CLOSE, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->hDevice, line);
    EXPECT_EQ(OpenAsOwner(app.h, line), static_cast<LONG>(LINEERR_OPERATIONFAILED));

    // bad arguments of the start
    HLINEAPP h = 0;
    DWORD n = 0, v = 0x00010004;
    LINEINITIALIZEEXPARAMS p{};
    p.dwTotalSize = sizeof p;
    p.dwOptions = LINEINITIALIZEEXOPTION_USEHIDDENWINDOW;
    EXPECT_EQ(lineInitializeEx(&h, nullptr, &Callback, nullptr, &n, &v, &p),
              static_cast<LONG>(LINEERR_INCOMPATIBLEAPIVERSION));
    v = 0x00020002;
    EXPECT_EQ(lineInitializeEx(&h, nullptr, nullptr, nullptr, &n, &v, &p),
              static_cast<LONG>(LINEERR_INVALPOINTER));
    p.dwTotalSize = 12;
    EXPECT_EQ(lineInitializeEx(&h, nullptr, &Callback, nullptr, &n, &v, &p),
              static_cast<LONG>(LINEERR_STRUCTURETOOSMALL));
    EXPECT_EQ(lineShutdown(0x1234), static_cast<LONG>(LINEERR_INVALAPPHANDLE));
}

namespace {
// One modem and its line application: the application opens the modem's line as its owner, a
// caller dials it, and the application answers; the call is connected at both ends.
struct AnsweredCall {
    OneModem setup;
    App app;
    HLINE line = 0;
    HCALL call = 0;
    Caller caller;
    void Answer() {
        ASSERT_TRUE(setup.sim.Running()) << setup.sim.Error();
        ASSERT_EQ(app.Init(), 0);
        ASSERT_EQ(OpenAsOwner(app.h, line), 0);
        ASSERT_TRUE(caller.Dial("1"));
        const LINEMESSAGE* m = WaitMsg(LINE_APPNEWCALL, 0);
        ASSERT_NE(m, nullptr);
        call = static_cast<HCALL>(m->dwParam2);
        ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
        ASSERT_NE(WaitMsg(LINE_CALLSTATE, LINECALLSTATE_CONNECTED), nullptr);
        ASSERT_TRUE(caller.WaitFor(CallEvent::Connected, 5000));
    }
};

// Samples that are never 0, each telling its place.
std::vector<int16_t> PlacedVoice(size_t samples) {
    std::vector<int16_t> voice(samples);
    for (size_t i = 0; i < voice.size(); ++i)
        voice[i] = static_cast<int16_t>(1000 + (i * 37) % 20000);
    return voice;
}

// A line's wave input read the engine's way: many small buffers of 100 ms, each taken and given back
// as soon as it is full, until the time is over or the stop says so.
class BufferedInput {
public:
    explicit BufferedInput(HLINE line, int buffers = 8) : m_buffers(buffers) {
        WAVEFORMATEX rf{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
        m_open = waveInOpen(&m_wi, WaveId(line, "wave/in"), &rf, 0, 0, CALLBACK_NULL);
        for (int i = 0; i < m_buffers && m_open == MMSYSERR_NOERROR; ++i) {
            m_hdr[i].lpData = reinterpret_cast<LPSTR>(m_blocks[i].data());
            m_hdr[i].dwBufferLength = 1600;
            EXPECT_EQ(waveInPrepareHeader(m_wi, &m_hdr[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
            EXPECT_EQ(waveInAddBuffer(m_wi, &m_hdr[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
    }
    BufferedInput(const BufferedInput&) = delete;
    BufferedInput& operator=(const BufferedInput&) = delete;
    ~BufferedInput() {
        if (m_open != MMSYSERR_NOERROR)
            return;
        waveInReset(m_wi);
        for (auto& h : m_hdr)
            waveInUnprepareHeader(m_wi, &h, sizeof(WAVEHDR));
        waveInClose(m_wi);
    }
    MMRESULT Opened() const { return m_open; }
    void Start() { EXPECT_EQ(waveInStart(m_wi), MMSYSERR_NOERROR); }
    // Starts the input and records for the time given or until stop() is true.
    template <typename Stop> std::vector<int16_t> Record(std::chrono::milliseconds most, Stop stop) {
        std::vector<int16_t> recorded;
        Start();
        const auto until = std::chrono::steady_clock::now() + most;
        for (int& next = m_next; std::chrono::steady_clock::now() < until && !stop();) {
            WAVEHDR& h = m_hdr[next];
            if (!(h.dwFlags & WHDR_DONE)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            recorded.insert(recorded.end(), m_blocks[next].begin(),
                            m_blocks[next].begin() + h.dwBytesRecorded / 2);
            h.dwFlags &= ~WHDR_DONE;
            h.dwBytesRecorded = 0;
            EXPECT_EQ(waveInAddBuffer(m_wi, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
            next = (next + 1) % m_buffers;
        }
        return recorded;
    }
    // The stop of a line application at a key: every buffer comes back at once with what it holds,
    // taken in order from the one recorded next.
    std::vector<int16_t> Reset() {
        std::vector<int16_t> recorded;
        EXPECT_EQ(waveInReset(m_wi), MMSYSERR_NOERROR);
        for (int k = 0; k < m_buffers; ++k, m_next = (m_next + 1) % m_buffers) {
            const WAVEHDR& h = m_hdr[m_next];
            EXPECT_TRUE(h.dwFlags & WHDR_DONE);
            recorded.insert(recorded.end(), m_blocks[m_next].begin(),
                            m_blocks[m_next].begin() + h.dwBytesRecorded / 2);
        }
        return recorded;
    }

private:
    const int m_buffers;
    int m_next = 0;
    HWAVEIN m_wi = nullptr;
    MMRESULT m_open = MMSYSERR_ERROR;
    std::vector<std::vector<int16_t>> m_blocks =
        std::vector<std::vector<int16_t>>(m_buffers, std::vector<int16_t>(800));
    std::vector<WAVEHDR> m_hdr = std::vector<WAVEHDR>(m_buffers);
};

// The voice, every sample in order, in what was recorded from its place `at` on.
void ExpectTheWholeVoiceAt(const std::vector<int16_t>& recorded, size_t at,
                           const std::vector<int16_t>& voice) {
    ASSERT_GE(recorded.size() - at, voice.size()) << "the whole voice was recorded";
    size_t wrong = 0, firstWrong = voice.size();
    for (size_t i = 0; i < voice.size(); ++i)
        if (recorded[at + i] != voice[i] && wrong++ == 0)
            firstWrong = i;
    EXPECT_EQ(wrong, 0u) << "first differing sample " << firstWrong << " of " << voice.size();
}

// The voice, every sample in order, in what was recorded (after what came before it).
void ExpectTheWholeVoice(const std::vector<int16_t>& recorded, const std::vector<int16_t>& voice) {
    const auto first = std::find(recorded.begin(), recorded.end(), voice[0]);
    ASSERT_NE(first, recorded.end()) << "the voice was recorded";
    ExpectTheWholeVoiceAt(recorded, static_cast<size_t>(first - recorded.begin()), voice);
}
} // namespace

// The caller's voice comes in 20 ms pieces whose arrival wanders (every fifth piece 19 ms late, as
// on a busy machine): the modem's wave input still gives every sample, in order, with no silence
// put in between.
TEST(Lines, TheCallersVoiceArrivesWholeAndInOrderThoughItsPiecesComeUnevenly) {
    AnsweredCall call;
    ASSERT_NO_FATAL_FAILURE(call.Answer());

    const std::vector<int16_t> voice = PlacedVoice(16000); // two seconds
    {
        BufferedInput input(call.line);
        ASSERT_EQ(input.Opened(), MMSYSERR_NOERROR);
        std::thread speaker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const auto start = std::chrono::steady_clock::now();
            for (size_t k = 0; k * 160 < voice.size(); ++k) {
                std::this_thread::sleep_until(start +
                                              std::chrono::milliseconds(20 * k + (k % 5 == 4 ? 19 : 0)));
                call.caller.Speak(
                    std::vector<int16_t>(voice.begin() + k * 160, voice.begin() + (k + 1) * 160), 0);
            }
        });
        const std::vector<int16_t> recorded = input.Record(std::chrono::seconds(4), [] { return false; });
        speaker.join();
        ExpectTheWholeVoice(recorded, voice);
    }
    EXPECT_EQ(lineClose(call.line), 0);
}

// The whole engine is held three times for 400 ms while the caller speaks, as a loaded machine
// holds a busy process (a child stops and resumes this test's process): the wave input catches up
// with the line afterwards, so that a recording stopped right after the caller's last word holds
// every word.
TEST(Lines, AWaveInputHeldByABusyMachineCatchesUpWithTheLine) {
    AnsweredCall call;
    ASSERT_NO_FATAL_FAILURE(call.Answer());

    const std::vector<int16_t> voice = PlacedVoice(24000); // three seconds
    {
        BufferedInput input(call.line);
        ASSERT_EQ(input.Opened(), MMSYSERR_NOERROR);
        const pid_t self = ::getpid();
        const pid_t holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            for (int k = 0; k < 3; ++k) {
                ::usleep(500000);
                ::kill(self, SIGSTOP);
                ::usleep(400000);
                ::kill(self, SIGCONT);
            }
            ::_exit(0);
        }
        std::atomic<bool> spoken{false};
        std::thread speaker([&] {
            call.caller.Speak(voice);
            spoken = true;
        });
        // after the last word the line takes 400 ms to stop the recording ("#" and its way to the engine)
        auto stopAt = std::chrono::steady_clock::time_point::max();
        const std::vector<int16_t> recorded = input.Record(std::chrono::seconds(10), [&] {
            if (spoken && stopAt == std::chrono::steady_clock::time_point::max())
                stopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
            return std::chrono::steady_clock::now() >= stopAt;
        });
        speaker.join();
        int status = 0;
        ::waitpid(holder, &status, 0);
        ExpectTheWholeVoice(recorded, voice);
    }
    EXPECT_EQ(lineClose(call.line), 0);
}

// A busy line application opens the wave input for a recording a second and a half after the beep
// before it has ended: the recording still begins where the beep ended, so that a caller who
// speaks at once loses no word; what the caller said during the beep is not in it.
TEST(Lines, ARecordingOpenedLateBeginsWhereThePlaybackBeforeItEnded) {
    AnsweredCall call;
    ASSERT_NO_FATAL_FAILURE(call.Answer());

    // the beep: a fifth of a second, while the caller says something that is not dictation
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    HWAVEOUT wo = nullptr;
    ASSERT_EQ(waveOutOpen(&wo, WaveId(call.line, "wave/out"), &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::vector<int16_t> beep = dict::linesim::Tone(1000, 8000, 200);
    WAVEHDR oh{};
    oh.lpData = reinterpret_cast<LPSTR>(beep.data());
    oh.dwBufferLength = static_cast<DWORD>(beep.size() * 2);
    ASSERT_EQ(waveOutPrepareHeader(wo, &oh, sizeof oh), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(wo, &oh, sizeof oh), MMSYSERR_NOERROR);
    ASSERT_TRUE(call.caller.Speak(std::vector<int16_t>(800, -7777), 0));
    dict::test::WaitUntil([&] { return (oh.dwFlags & WHDR_DONE) != 0; });
    ASSERT_TRUE(oh.dwFlags & WHDR_DONE);
    waveOutUnprepareHeader(wo, &oh, sizeof oh);
    waveOutClose(wo);
    // the exchange has seen the playback end before the caller speaks
    std::string status;
    ASSERT_TRUE(dict::linesim::Control("status", &status));

    // the caller speaks at once, for two seconds
    const std::vector<int16_t> voice = PlacedVoice(16000);
    std::thread speaker([&] { call.caller.Speak(voice); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    HWAVEIN wi = nullptr;
    ASSERT_EQ(waveInOpen(&wi, WaveId(call.line, "wave/in"), &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    const auto rec = dict::linesim::RecordBlock(wi, 24000, 8000);
    speaker.join();
    ASSERT_EQ(rec.size(), 24000u);
    EXPECT_EQ(std::count(rec.begin(), rec.end(), -7777), 0) << "what was said during the beep";
    const auto first = std::find_if(rec.begin(), rec.end(), [](int16_t v) { return v != 0; });
    ASSERT_NE(first, rec.end()) << "the voice was recorded";
    EXPECT_EQ(*first, voice[0]) << "the recording begins with the caller's first word";
    const size_t at = static_cast<size_t>(first - rec.begin());
    EXPECT_LT(at, 800u) << "the recording begins where the beep ended";
    ExpectTheWholeVoiceAt(rec, at, voice);
    EXPECT_EQ(lineClose(call.line), 0);
}

// The exchange stops in the middle of the caller's speech (a loaded machine holds it): the wave
// input waits for the speech's next piece, and a close meanwhile ends that wait at once instead of
// holding the line application until the piece counts as lost.
TEST(Lines, AWaveInputWaitingForTheCallersNextPieceClosesAtOnce) {
    AnsweredCall call;
    ASSERT_NO_FATAL_FAILURE(call.Answer());
    auto& [setup, app, line, answered, caller] = call;

    std::vector<int16_t> voice(16000, 1234);
    std::thread speaker([&] { caller.Speak(voice); });
    std::chrono::steady_clock::duration closing{};
    {
        auto input = std::make_unique<BufferedInput>(line);
        ASSERT_EQ(input->Opened(), MMSYSERR_NOERROR);
        std::thread holder([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            setup.sim.Hold(3000);
        });
        const std::vector<int16_t> recorded =
            input->Record(std::chrono::milliseconds(900), [] { return false; });
        EXPECT_NE(std::find(recorded.begin(), recorded.end(), 1234), recorded.end()) << "the speech began";
        const auto start = std::chrono::steady_clock::now();
        input.reset();
        closing = std::chrono::steady_clock::now() - start;
        holder.join();
    }
    speaker.join();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(closing).count(), 1000)
        << "the close waited for the late piece";
    EXPECT_EQ(lineClose(line), 0);
}

// The caller's last word comes right before "#", and the line application stops the recording at
// the key: the buffers come back at once with every sample the caller said, the last one included,
// though the device's period and its hold-back behind the line had not yet run out.
TEST(Lines, AStopAtAKeyHandsOverEverythingTheCallerSaidBeforeIt) {
    AnsweredCall call;
    ASSERT_NO_FATAL_FAILURE(call.Answer());
    ASSERT_EQ(lineMonitorDigits(call.call, LINEDIGITMODE_DTMF), 0);

    for (const int ms : {1030, 1090}) { // ends 30 and 90 ms into the period of a 100 ms buffer
        SCOPED_TRACE(ms);
        const std::vector<int16_t> voice = PlacedVoice(static_cast<size_t>(ms) * 8);
        const size_t from = g_msgs.size();
        BufferedInput input(call.line, 40);
        ASSERT_EQ(input.Opened(), MMSYSERR_NOERROR);
        input.Start();
        std::thread speaker([&] {
            call.caller.Speak(voice);
            call.caller.Type("#");
        });
        const LINEMESSAGE* key = WaitMsg(LINE_MONITORDIGITS, 0, from, 10000, true);
        const std::vector<int16_t> recorded = input.Reset();
        speaker.join();
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->dwParam1 & 0xFF, static_cast<DWORD_PTR>('#'));
        ExpectTheWholeVoice(recorded, voice);
    }
    EXPECT_EQ(lineClose(call.line), 0);
}
