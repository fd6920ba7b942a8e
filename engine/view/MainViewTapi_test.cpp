// Recording from a voice-modem line of the line simulator: the view places the call when the
// modem's input does not open on-hook, records what the far end says, re-opens the device after
// a set time of sound without losing any of it, and hangs up at the stop.

#include "MainView.h"

#include "AppOptProf.h"
#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "FrameWnd.h"
#include "LineSim.h"
#include "MmBackend.h"
#include "Root.h"
#include "TapiDevs.h"
#include "TestRoot.h"
#include "Thread.h"
#include "UiTest.h"
#include "WaveFileRec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <thread>

using dict::linesim::Caller;
using dict::linesim::CallEvent;
using dict::linesim::SimProcess;

namespace {
class ModemHost : public IMainViewHost {
public:
    BOOL IsPlayerOnly() override { return FALSE; }
    CTapiDevs* GetTapiDevs() override { return &tapi; }
    CTapiDevs tapi;
};

// Noise that never repeats a run of four samples, so that every piece of a recording can be placed.
std::vector<int16_t> Noise(size_t n) {
    std::vector<int16_t> out(n);
    uint32_t seed = 12345;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<int16_t>(static_cast<int>((seed >> 16) % 20000) - 10000 + 1);
    }
    return out;
}

uint64_t Key(const int16_t* p) {
    uint64_t k = 0;
    for (int i = 0; i < 4; ++i)
        k = (k << 16) | static_cast<uint16_t>(p[i]);
    return k;
}

// How many of the spoken samples between the first and the last one recorded are missing from
// the recording (the recording's own samples placed by their runs of four).
size_t Missing(const std::vector<int16_t>& rec, const std::vector<int16_t>& spoken, size_t* found) {
    std::map<uint64_t, size_t> where;
    for (size_t i = 0; i + 4 <= spoken.size(); ++i)
        where[Key(&spoken[i])] = i;
    size_t first = SIZE_MAX, last = 0, placed = 0;
    for (size_t i = 0; i + 4 <= rec.size(); ++i) {
        auto it = where.find(Key(&rec[i]));
        if (it == where.end())
            continue;
        first = std::min(first, it->second);
        last = std::max(last, it->second);
        ++placed;
    }
    *found = placed;
    return placed ? (last - first + 1) - placed : spoken.size();
}

struct ModemFixture {
    dict::test::TestRoot root;
    std::unique_ptr<SimProcess> sim;
    CAppOptProf opts;
    ModemHost host;
    CFrameWnd* frame = nullptr;
    CMainView* view = nullptr;

    ModemFixture() {
        std::ofstream(dict::ConfigDir() + "/sound.conf") << "backend = virtual\nspeed = 0\n"
                                                            "[wavein \"Line In\"]\nsource = silence\n";
        sim = std::make_unique<SimProcess>("ring_ms = 50\nmax_rings = 20\nconnect_ms = 20\n"
                                           "[modem \"Voice Modem\"]\nport = ttyS3\nwavein = VM Rec\n"
                                           "waveout = VM Play\n");
        dict::mm::ResetBackend();
        theLastError.Clear();
        opts.SetProduct("EDITION_DOMSE", "mur");
        opts.SetStr("FoldTemp", root.Path().c_str(), FALSE);
        opts.SetStr("ASWhereFold", root.Path().c_str(), FALSE);
        opts.SetInt("TAPIWaveOut", 3000, FALSE);
        opts.SetInt("TAPIWaveOnce", 50, FALSE);
        dict::audio::SetOptions(&opts);
        host.tapi.InitTD();
        CMainView::SetHost(&host);
    }
    ~ModemFixture() {
        if (frame && ::IsWindow(frame->m_hWnd))
            frame->DestroyWindow();
        dict::ui::test::Pump(10);
        CMainView::SetHost(nullptr);
        dict::audio::SetOptions(nullptr);
    }
    bool Make() {
        frame = new CFrameWnd;
        CCreateContext ctx;
        ctx.m_pNewViewClass = RUNTIME_CLASS(CMainView);
        if (!frame->Create(nullptr, "modem", WS_OVERLAPPEDWINDOW, CFrameWnd::rectDefault, nullptr, nullptr, 0,
                           &ctx))
            return false;
        frame->InitialUpdateFrame(nullptr, FALSE);
        view = dynamic_cast<CMainView*>(
            CWnd::FromHandlePermanent(::GetDlgItem(frame->m_hWnd, AFX_IDW_PANE_FIRST)));
        if (!view || host.tapi.GetListCount() != 1)
            return false;
        view->NewFile(TRUE);
        WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
        const int waveIn = host.tapi.GetWaveInID(0);
        CWSchem& s = view->GetScheme();
        s.DeviceName = host.tapi.GetName(0);
        s.m_waveId = waveIn;
        s.LineID = -1;
        s.SetWFmt(&f);
        CWDevSet& d = view->GetRecDevSet();
        d.Clear();
        d.WDevName = "VM Rec";
        d.m_waveId = waveIn;
        d.TDevName = host.tapi.GetName(0);
        d.m_lineId = host.tapi.GetLineID(0);
        d.UseTDev = TRUE;
        return true;
    }
    bool Until(const std::function<bool()>& done, int ms) {
        const DWORD start = ::GetTickCount();
        while (!done()) {
            if (::GetTickCount() - start > static_cast<DWORD>(ms))
                return false;
            dict::ui::test::Pump(5);
        }
        return true;
    }
    std::vector<int16_t> Sound() {
        CWaveFile* w = view->GetSound();
        std::vector<int16_t> out(w->GetLength() / 2);
        w->SeekWave(0, 0);
        if (!out.empty())
            w->ReadWave(out.data(), static_cast<DWORD>(out.size() * 2));
        return out;
    }
};

} // namespace

TEST(MainViewTapi, RecordsTheFarEndReopeningTheDeviceWithoutGapsAndHangsUp) {
    ModemFixture f;
    ASSERT_TRUE(f.sim->Running()) << f.sim->Error();
    ASSERT_TRUE(f.Make());
    f.opts.SetInt("TAPIReOpen", 1, FALSE);
    f.opts.SetInt("TAPIReTime", 5, FALSE); // the shortest time the option allows
    CMainView* v = f.view;
    // On-hook the modem's input does not open: the view places the call and opens it then.
    ASSERT_TRUE(v->StartRecView(FALSE)) << theLastError.GetPoint() << " " << theLastError.GetText();
    EXPECT_NE(f.host.tapi.GetCallHandle(), 0u);
    Caller far;
    ASSERT_TRUE(far.Dial("Voice Modem"));
    ASSERT_TRUE(far.WaitFor(CallEvent::Connected, 5000));
    // 11 s of distinct samples: the device is re-opened twice while they arrive. Before the first
    // re-open the view is kept busy for a while, so that several filled buffers wait in its queue
    // when it closes the device: they are recorded too.
    const std::vector<int16_t> spoken = Noise(88000);
    std::thread speaker([&] { far.Speak(spoken); });
    f.Until([&] { return v->GetRecBytes() >= 4 * 16000 + 12800; }, 8000);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    f.Until([&] { return false; }, 7000);
    speaker.join();
    f.Until([&] { return false; }, 300);
    v->StopRecView();
    EXPECT_GE(v->GetTapiReopens(), 2) << "re-opened every 5 s of sound";
    EXPECT_FALSE(v->IsRecordingNow());
    EXPECT_EQ(f.host.tapi.GetCallHandle(), 0u) << "the call is dropped at the stop";
    EXPECT_TRUE(far.WaitFor(CallEvent::HungUp, 5000));
    const std::vector<int16_t> rec = f.Sound();
    size_t found = 0;
    const size_t missing = Missing(rec, spoken, &found);
    EXPECT_GT(found, spoken.size() * 9 / 10) << "the far end's samples are in the recording";
    // What a re-open may cost is the moment the device is closed (a few ms each, more on a busy
    // machine), never the buffers it had filled (0.8 s here).
    EXPECT_LT(missing, 2u * 1200) << "samples lost across the re-opens: " << missing;
    f.Until([&] { return !v->GetEventLog().empty(); }, 2000);
    EXPECT_EQ(v->GetEventLog(), std::vector<int>{VIEWDISP_STOPREC});
}

// The far end's last word comes right before the stop (the server stops the recording at "#"): the
// buffer the device was filling and those whose completions still wait in the queue are recorded,
// so that the recording ends with the last sample said.
TEST(MainViewTapi, AStopRightAfterTheLastWordKeepsIt) {
    ModemFixture f;
    ASSERT_TRUE(f.sim->Running()) << f.sim->Error();
    ASSERT_TRUE(f.Make());
    CMainView* v = f.view;
    ASSERT_TRUE(v->StartRecView(FALSE)) << theLastError.GetPoint() << " " << theLastError.GetText();
    Caller far;
    ASSERT_TRUE(far.Dial("Voice Modem"));
    ASSERT_TRUE(far.WaitFor(CallEvent::Connected, 5000));
    // ends 50 ms into a buffer of 100 ms
    const std::vector<int16_t> spoken = Noise(8400);
    std::thread speaker([&] { far.Speak(spoken); });
    f.Until([&] { return v->GetRecBytes() >= 8000; }, 5000);
    speaker.join();
    // the exchange has passed the last word on to the modem, as it has when it passes on the key
    ASSERT_TRUE(dict::linesim::Control("status"));
    v->StopRecView();
    EXPECT_FALSE(v->IsRecordingNow());
    const std::vector<int16_t> rec = f.Sound();
    size_t found = 0;
    EXPECT_EQ(Missing(rec, spoken, &found), 0u);
    const auto last = std::search(rec.begin(), rec.end(), spoken.end() - 4, spoken.end());
    EXPECT_NE(last, rec.end()) << "the last word is in the recording (" << found << " of " << spoken.size()
                               << " samples placed)";
    const auto first = std::search(rec.begin(), rec.end(), spoken.begin(), spoken.begin() + 4);
    EXPECT_NE(first, rec.end()) << "the first word is in the recording";
}
