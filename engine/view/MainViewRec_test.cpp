// The main view's recording from the virtual capture device: the samples that reach the sound
// in the three record modes, pause and resume, the hand-over of a finished recording (Auto Save,
// a named new file), the failures that stop a recording, and the events of each stop in order.

#include "ViewFixture.h"

#include "AppOptProf.h"
#include "FileHelpers.h"
#include "WaveFileRec.h"
#include "WinApp.h"
#include "WindowHooks.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace {
constexpr DWORD kRate = 8000;
constexpr DWORD kSec = kRate * 2;

Bytes Sound(CMainView* v) {
    return SoundOf(v);
}
} // namespace

TEST(MainViewRec, RecordsTheDevicesSamplesIntoANewSound) {
    const Bytes source = Samples(3 * kRate);
    Fixture f(source);
    CMainView* v = f.Make();
    ASSERT_NE(v, nullptr);
    v->NewFile(TRUE);
    f.RecordFromMic();
    EXPECT_TRUE(v->CheckCmd(viewcmd::Record));
    RecordFor(f, kSec);
    EXPECT_FALSE(v->IsRecordingNow());
    const Bytes got = Sound(v);
    EXPECT_GE(got.size(), kSec);
    EXPECT_EQ(got, Captured(source, got.size())) << "the samples in order, none lost or doubled";
    EXPECT_EQ(f.Events(), std::vector<int>{VIEWDISP_STOPREC});
    EXPECT_EQ(v->GetStateLog(), (std::vector<int>{1, 2}));
    EXPECT_EQ(v->GetQueuedBuffers(), 0);
    EXPECT_EQ(v->GetAllocatedBuffers(), 0) << "the capture buffers are freed";
    EXPECT_GT(v->GetRecSeconds(), 0.9);
}

TEST(MainViewRec, InsertOverwriteAndAppendPlaceTheRecording) {
    const Bytes source = Samples(4 * kRate, 7);
    const Bytes old = Samples(kRate, 3); // one second already in the sound
    const struct {
        const char* name;
        BOOL ins, app;
    } modes[] = {{"insert", TRUE, FALSE}, {"overwrite", FALSE, FALSE}, {"append", TRUE, TRUE}};
    for (const auto& m : modes) {
        Fixture f(source);
        CMainView* v = f.Make();
        ASSERT_TRUE(f.Open(old));
        f.RecordFromMic();
        f.opts.SetBool("RecModeIns", m.ins, FALSE);
        f.opts.SetBool("RecModeApp", m.app, FALSE);
        v->SetPos(kSec / 2, TRUE, TRUE);
        RecordFor(f, kSec / 4);
        const Bytes got = Sound(v);
        const size_t rec = static_cast<size_t>(v->RecShared().recBytes.load());
        ASSERT_GT(rec, 0u);
        const Bytes recorded = Captured(source, rec);
        Bytes want;
        if (m.app) {
            want = old;
            want.insert(want.end(), recorded.begin(), recorded.end());
        } else {
            want.assign(old.begin(), old.begin() + kSec / 2);
            want.insert(want.end(), recorded.begin(), recorded.end());
            if (m.ins)
                want.insert(want.end(), old.begin() + kSec / 2, old.end());
            else if (want.size() < old.size())
                want.insert(want.end(), old.begin() + static_cast<long>(want.size()), old.end());
        }
        ASSERT_EQ(got.size(), want.size()) << m.name;
        size_t diff = 0;
        while (diff < got.size() && got[diff] == want[diff])
            ++diff;
        EXPECT_EQ(diff, got.size()) << m.name << ": first difference at byte " << diff << " of "
                                    << got.size();
        EXPECT_EQ(f.Events(), std::vector<int>{VIEWDISP_STOPREC}) << m.name;
        // Undo gives back exactly the sound before the recording (the overwritten audio too),
        // Redo exactly the recorded one, twice over.
        ASSERT_NE(v->GetLastUndo(), nullptr);
        EXPECT_EQ(v->GetLastUndo()->kind, m.app ? 8 : (m.ins ? 6 : 7)) << m.name;
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(v->CheckCmd(viewcmd::Undo)) << m.name;
            v->DoCommand(viewcmd::Undo);
            EXPECT_EQ(Sound(v), old) << m.name << ": undo, round " << round;
            EXPECT_LE(v->GetPos(), old.size()) << m.name;
            ASSERT_TRUE(v->CheckCmd(viewcmd::Redo)) << m.name;
            v->DoCommand(viewcmd::Redo);
            EXPECT_EQ(Sound(v), want) << m.name << ": redo, round " << round;
        }
    }
}

TEST(MainViewRec, PauseWhileRecordingKeepsTheDeviceAndTellsTheFrame) {
    Fixture f(Samples(20 * kRate), 2);
    CMainView* v = f.Make();
    v->NewFile(TRUE);
    f.RecordFromMic();
    ASSERT_TRUE(v->StartRecView(FALSE));
    f.Until([&] { return v->RecShared().recBytes.load() > 0; });
    ::SendMessage(v->m_hWnd, WM_OLEPAUSE, 0, 0);
    EXPECT_TRUE(v->IsPausedNow());
    EXPECT_TRUE(v->CheckCmd(viewcmd::Stop));
    EXPECT_FALSE(v->CheckCmd(viewcmd::Home)) << "no moving while paused";
    const long during = v->RecShared().recBytes.load();
    dict::ui::test::Pump(150);
    EXPECT_GT(v->GetQueuedBuffers(), 0) << "the device keeps running during a pause";
    ::SendMessage(v->m_hWnd, WM_OLERESUME, 0, 0);
    EXPECT_FALSE(v->IsPausedNow());
    f.Until([&] { return v->RecShared().recBytes.load() > during + static_cast<long>(kSec) / 4; });
    ::SendMessage(v->m_hWnd, WM_OLESTOPREC, 0, 0);
    EXPECT_FALSE(v->IsRecordingNow());
    EXPECT_FALSE(v->IsPausedNow());
    EXPECT_EQ(v->GetStateLog(), (std::vector<int>{1, 3, 1, 2}));
    EXPECT_EQ(f.Events(), std::vector<int>{VIEWDISP_STOPREC});
    // About 0.3 s of the paused time is not in the sound (the pause cost no restart).
    EXPECT_LT(v->GetSound()->GetLength(), static_cast<DWORD>(v->GetRecSeconds() * kSec) + kSec);
}

TEST(MainViewRec, ABusyDeviceStopsTheStartWithTheErrorAndStopEvents) {
    Fixture f(Samples(kRate), 20, "EDITION_LUNT",
              "[wavein \"Busy\"]\nbusy = 1\nrates = 8000\nbits = 16\nchannels = 1\n");
    CMainView* v = f.Make();
    v->NewFile(TRUE);
    f.RecordFromMic();
    v->GetRecDevSet().WDevName = "Busy";
    v->GetRecDevSet().m_waveId = 1;
    v->GetScheme().m_waveId = 1;
    EXPECT_FALSE(v->StartRecView(FALSE));
    EXPECT_FALSE(v->IsRecordingNow());
    EXPECT_EQ(f.Events(), (std::vector<int>{VIEWDISP_ERROR, VIEWDISP_STOPREC}));
    EXPECT_NE(theLastError.GetPoint().Find("CMainView::OpenWaveRec_3"), -1) << theLastError.GetPoint();
    EXPECT_EQ(std::string(theLastError.GetText().GetString()),
              "The 'Busy' audio driver is busy - another application is recording audio.");
    EXPECT_EQ(v->GetStateLog(), std::vector<int>{VIEWSTATE_STOPPED}) << "never told the frame it ran";
}

TEST(MainViewRec, SchemeProblemsShowTheirBoxAndStartNothing) {
    Fixture f(Samples(kRate));
    CMainView* v = f.Make();
    v->NewFile(TRUE);
    f.RecordFromMic();
    v->GetScheme().SetWFmt(nullptr);
    // the program's own message box (caption, the hidden engine's rule, the client's error text)
    struct BoxApp : CWinApp {
        std::string shown;
        UINT type = 0;
        int DoMessageBox(LPCTSTR prompt, UINT t, UINT) override {
            shown = prompt;
            type = t;
            return IDOK;
        }
    } app;
    bool platformBox = false;
    dict::ui::SetMessageBoxHook([&](HWND, const char*, const char*, UINT) {
        platformBox = true;
        return IDOK;
    });
    EXPECT_FALSE(v->StartRecView(FALSE));
    dict::ui::SetMessageBoxHook(nullptr);
    EXPECT_FALSE(platformBox) << "the box bypassed the program";
    EXPECT_EQ(app.shown, "You must choose a format.");
    EXPECT_EQ(app.type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_FALSE(v->IsRecordingNow());
    EXPECT_TRUE(f.Events().empty());
}

TEST(MainViewRec, AutoSaveRecordingIsKeptOrDiscardedAndOpened) {
    const Bytes source = Samples(3 * kRate);
    Fixture f(source);
    CMainView* v = f.Make();
    f.opts.SetBool("ASWhenStart", TRUE, FALSE);
    f.opts.SetInt("ASWhereTypeGen", 0, FALSE); // numbered parts
    f.opts.SetInt("ASMinSize", 0, FALSE);
    f.RecordFromMic();
    RecordFor(f, kSec / 2);
    // Outside automation the finished part is opened from disk.
    const CString path = v->GetSound()->GetFilePath();
    ASSERT_FALSE(path.IsEmpty());
    EXPECT_TRUE(IsFileExist(path));
    EXPECT_EQ(Sound(v), Captured(source, Sound(v).size()));
    EXPECT_EQ(WavData(std::string(path.GetString())), Sound(v));
    EXPECT_EQ(v->GetSequence(), 1);
    EXPECT_EQ(f.Events(), std::vector<int>{VIEWDISP_STOPREC});

    // A recording shorter than ASMinSize is deleted and its number given again.
    f.opts.SetInt("ASMinSize", 1000, FALSE);
    RecordFor(f, kSec / 4);
    EXPECT_EQ(v->GetSequence(), 1);
    EXPECT_TRUE(v->GetSound()->GetFilePath().IsEmpty());
    EXPECT_EQ(f.Events(), (std::vector<int>{VIEWDISP_STOPREC, VIEWDISP_STOPREC}));
}

TEST(MainViewRec, InAutomationAutoSavePostsItsEventBeforeTheStopAndKeepsAnEmptySound) {
    Fixture f(Samples(3 * kRate));
    dict::audio::SetAutomationEngine(TRUE);
    CMainView* v = f.Make();
    f.opts.SetBool("ASWhenStart", TRUE, FALSE);
    f.opts.SetInt("ASWhereTypeGen", 0, FALSE); // numbered parts
    f.opts.SetInt("ASMinSize", 0, FALSE);
    f.RecordFromMic();
    RecordFor(f, kSec / 2);
    EXPECT_EQ(f.Events(), (std::vector<int>{VIEWDISP_AUTOSAVE, VIEWDISP_STOPREC}));
    EXPECT_EQ(v->GetSound()->GetLength(), 0u) << "the engine keeps an empty sound";
    const std::string part = f.Folder() + "/mur_000001.wav";
    EXPECT_TRUE(IsFileExist(part.c_str())) << part;
    EXPECT_GE(WavData(part).size(), kSec / 2);
    dict::audio::SetAutomationEngine(FALSE);
}

TEST(MainViewRec, ANamedNewFileIsReopenedFromDiskAfterTheStop) {
    const Bytes source = Samples(3 * kRate);
    Fixture f(source);
    CMainView* v = f.Make();
    const std::string target = f.File("named.wav");
    ASSERT_EQ(::SendMessage(v->m_hWnd, WM_OLENEWFILE, reinterpret_cast<WPARAM>(target.c_str()), 0), S_OK);
    f.RecordFromMic();
    RecordFor(f, kSec / 2);
    EXPECT_EQ(std::string(v->GetSound()->GetFilePath().GetString()), target);
    EXPECT_EQ(WavData(target), Sound(v));
    EXPECT_EQ(Sound(v), Captured(source, Sound(v).size()));
}

// A sound-activation pause that is active when the recording stops is announced before the stop
// event, also when the stop hands the file over (the check is made on the object that recorded).
TEST(MainViewRec, SoundActivationPauseAtTheStopPostsTheResumeEvent) {
    Bytes quiet(kSec * 3, 0);
    for (const bool handOver : {false, true}) {
        Fixture f(quiet);
        CMainView* v = f.Make();
        f.opts.SetBool("SBEnable", TRUE, FALSE);
        if (handOver) {
            const std::string target = f.File("named.wav");
            ::SendMessage(v->m_hWnd, WM_OLENEWFILE, reinterpret_cast<WPARAM>(target.c_str()), 0);
        } else {
            v->NewFile(TRUE);
        }
        f.RecordFromMic();
        ASSERT_TRUE(v->StartRecView(FALSE));
        f.Until([&] {
            RecPipe* p = v->GetSound()->GetRecPipe();
            return p && p->saPaused.load() != 0;
        });
        v->StopRecView();
        // (the pipeline's own sound-pause event, 11, came before)
        std::vector<int> stop;
        for (int e : f.Events())
            if (e != 11)
                stop.push_back(e);
        EXPECT_EQ(stop, (std::vector<int>{VIEWDISP_SOUNDRESUME, VIEWDISP_STOPREC})) << handOver;
    }
}

// A first start, or a sound card gone: the stored scheme names no device of this machine, or no
// input line of its mixer. The view records at once from the default device and, with a mixer,
// from its microphone line, instead of starting with Rec disabled or asking for a line.
TEST(MainViewRec, ASchemeWithoutDeviceOrLineRecordsFromTheDefaults) {
    const Bytes source = Samples(3 * kRate);
    const std::string deskMic = "[wavein \"Desk Mic\"]\nsource = file source.wav\nmixer = Desk Mixer\n"
                                "rates = 8000\nbits = 16\nchannels = 1\n"
                                "[mixer \"Desk Mixer\"]\nrecord_select = mux\n"
                                "record_sources = line:Line In, mic:Microphone\n";
    const struct {
        const char* device;
        int waveId;
    } cases[] = {{"USB Headset", 1}, {"Mic", 0}}; // the default device is the one with a mixer
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        Fixture f(source, 20, "EDITION_LUNT", deskMic);
        auto* store = dynamic_cast<CAppOptProf*>(dict::audio::GetOptions());
        ASSERT_NE(store, nullptr);
        CWSchem stored;
        stored.DeviceName = c.device;
        WAVEFORMATEX pcm = dict::mm::test::Pcm(8000, 16, 1);
        stored.SetWFmt(&pcm);
        const int id = store->GetSchemes().SaveSchem(&stored);
        ASSERT_GE(id, 0);
        store->SetInt("ActiveSchem", id, FALSE);
        CMainView* v = f.Make();
        ASSERT_NE(v, nullptr);
        v->NewFile(TRUE);
        EXPECT_EQ(v->GetScheme().m_waveId, c.waveId);
        EXPECT_TRUE(v->CheckCmd(viewcmd::Record));
        if (c.waveId == 1) {
            EXPECT_NE(v->GetScheme().LineID, -1) << "the microphone line";
        }
        RecordFor(f, kSec);
        const Bytes got = Sound(v);
        EXPECT_GE(got.size(), kSec);
        EXPECT_EQ(got, Captured(source, got.size()));
    }
}
