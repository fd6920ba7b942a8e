// The main view's answers to the automation requests, sent to it as the automation object sends
// them, with the client's option values in the object's own pack: results, the client's error
// texts, the events in order, and what each request did to the sound.

#include "ViewFixture.h"

#include "BushNode.h"
#include "ErrorRecord.h"
#include "FileHelpers.h"
#include "MurCore.h"
#include "ServerHolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace viewtest;

namespace {
// Requests are sent to a live view through its window, and the tests compare the HRESULT, the
// client's error text, the event log and the state of the sound. The fixture starts the automation
// server before a view is made, because the handlers read the client's options from the server's
// object; the program's own options are a separate store. A request is answered within the send,
// while recording and playback run on and have to be waited for. The usual sound is 8000 Hz,
// 16-bit, mono, so one second is 8000 * 2 = 16000 bytes.
constexpr DWORD kSec = 16000;

// Two recording lines, so that the volume test can tell a line chosen by default from one named by
// the client. A device joins this mixer by giving its name.
const char* kMixer = "[mixer \"Virtual Mixer\"]\nrecord_sources = mic:Microphone, line:Line In\n"
                     "play_sources = wave:Wave\n";

// Adds a running automation server to the view fixture. core stays null if the server did not
// start, so each test asserts started before it uses the helpers.
struct OleFixture : Fixture {
    explicit OleFixture(double speed = 20, const std::string& extra = "")
        : Fixture(Samples(4 * 8000), speed, "EDITION_DOMSE", extra) {
        dict::audio::SetAutomationEngine(TRUE);
        started = InitServer();
        if (started)
            core = GetServerHolder()->GetObject();
    }
    ~OleFixture() {
        // The window goes before the server, since the view's handlers reach into the server's
        // object. The cleared pointer leaves no destroyed frame behind for the base fixture's own
        // clean-up.
        if (frame && ::IsWindow(frame->m_hWnd))
            frame->DestroyWindow();
        frame = nullptr;
        if (started)
            ExitServer();
        dict::audio::SetAutomationEngine(FALSE);
    }
    void Set(const char* name, const char* text) {
        core->GetOptPack().AddNode(std::make_unique<BushNode>(name, text));
    }
    void SetFormat() {
        WAVEFORMATEX fmt = dict::mm::test::Pcm(8000, 16, 1);
        // 18 bytes is a whole WAVEFORMATEX with no extra data behind it.
        core->GetOptPack().AddNode(std::make_unique<BushNode>("OleWaveFmt", &fmt, 18, 0));
    }
    HRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) {
        // SendMessage returns only when the handler has finished, so errors and results can be
        // checked at once. The cast brings the wider window result back to the 32-bit HRESULT.
        return static_cast<HRESULT>(::SendMessage(view->m_hWnd, msg, w, l));
    }
    std::string ErrText() const { return core->GetErrText().GetString(); }

    bool started = false;
    CMurCore* core = nullptr;
};
} // namespace

TEST(MainViewOle, RecordNeedsTheClientsFormatAndFolder) {
    OleFixture f;
    ASSERT_TRUE(f.started);
    ASSERT_NE(f.Make(), nullptr);
    // The scheme has a format of its own, but only the client's counts.
    f.RecordFromMic();
    // No device is named, so the default one is resolved and the request gets as far as the
    // missing format.
    EXPECT_EQ(f.Send(WM_OLERECORD), E_INVALIDARG);
    EXPECT_EQ(f.ErrText(), "The wave format is not specified.");
    f.SetFormat();
    // With a format in place, the unknown device is what refuses the request.
    f.Set("OleWaveRecDev", "No such device");
    EXPECT_EQ(f.Send(WM_OLERECORD), E_INVALIDARG);
    EXPECT_EQ(f.ErrText(), "The 'No such device' wave device is not enabled.");
    // A folder that cannot be made: its text, a line break and the system's reason.
    f.core->GetOptPack().Clear();
    f.SetFormat();
    const std::string blocker = f.File("blocker");
    wavtest::WriteFile(blocker, Bytes{1});
    // The parent of this folder is a plain file, so no directory can be made below it.
    f.opts.SetStr("ASWhereFold", (blocker + "/sub").c_str(), FALSE);
    EXPECT_EQ(f.Send(WM_OLERECORD), E_INVALIDARG);
    // rfind from position 0 tests the start of the text only, because the system's reason after
    // the line break is not fixed here.
    EXPECT_EQ(f.ErrText().rfind("The folder '" + blocker + "/sub' cannot be created.\r\n", 0), 0u)
        << f.ErrText();
    EXPECT_FALSE(f.view->IsRecordingNow());
    // Each refusal came before the recording was started, so neither a start nor a stop event was
    // posted.
    EXPECT_TRUE(f.Events().empty());
}

TEST(MainViewOle, RecordCreatesTheFolderRecordsAndPostsStartThenStop) {
    OleFixture f;
    ASSERT_TRUE(f.started);
    CMainView* v = f.Make();
    f.SetFormat();
    f.Set("OleWaveRecDev", "Mic");
    // Two levels are missing, so the parent folder has to be made as well.
    const std::string folder = f.File("new/deeper");
    f.opts.SetStr("ASWhereFold", folder.c_str(), FALSE);
    ASSERT_EQ(f.Send(WM_OLERECORD), S_OK) << f.ErrText();
    EXPECT_TRUE(IsDirExist(folder.c_str()));
    EXPECT_TRUE(v->IsRecordingNow());
    EXPECT_EQ(v->GetScheme().DeviceName, "Mic");
    EXPECT_FALSE(v->GetRecDevSet().UseTDev);
    // Waits for half a second of audio, 8000 bytes, so that the later length check has something
    // recorded to find.
    ASSERT_TRUE(f.Until([&] { return v->GetRecBytes() >= kSec / 2; }));
    // A second start while recording only posts a stop event.
    EXPECT_EQ(f.Send(WM_OLERECORD), S_OK);
    EXPECT_EQ(f.Send(WM_OLESTOPREC), S_OK);
    EXPECT_EQ(f.Send(WM_OLESTOPREC), S_OK) << "stopping what does not run";
    // The second record request accounts for one stop event, so the two stop requests together add
    // just one: stopping an idle view posts nothing.
    EXPECT_EQ(f.Events(), (std::vector<int>{VIEWDISP_STARTREC, VIEWDISP_STOPREC, VIEWDISP_STOPREC}));
    EXPECT_GE(v->GetSound()->GetLength(), kSec / 2);
}

// A start that fails once under way is reported by its events (error, then stop) and not by a
// start event; the request itself succeeded.
TEST(MainViewOle, RecordThatCannotOpenTheDevicePostsNoStartEvent) {
    OleFixture f(20, "[wavein \"Busy\"]\nbusy = 1\nrates = 8000\nbits = 16\nchannels = 1\n");
    ASSERT_TRUE(f.started);
    CMainView* v = f.Make();
    f.SetFormat();
    f.Set("OleWaveRecDev", "Busy");
    // The device is found by name, so resolving passes and the failure comes while starting. That
    // start runs the stop path, and the handler then answers S_OK without a start event.
    EXPECT_EQ(f.Send(WM_OLERECORD), S_OK);
    EXPECT_FALSE(v->IsRecordingNow());
    EXPECT_EQ(f.Events(), (std::vector<int>{VIEWDISP_ERROR, VIEWDISP_STOPREC}));
}

TEST(MainViewOle, PlayPostsStartAndStopOrOnlyStopWhenThereIsNothingToPlay) {
    OleFixture f(0);
    ASSERT_TRUE(f.started);
    CMainView* v = f.Make();
    // An empty sound: only the stop event.
    EXPECT_EQ(f.Send(WM_OLEPLAY), S_OK);
    // The sound has length 0, so the handler goes straight to its stop event without resolving a
    // device.
    EXPECT_EQ(f.Events(), std::vector<int>{VIEWDISP_STOPPLAY});
    ASSERT_TRUE(f.Open(Samples(8000)));
    f.Set("PlayDev", "Speakers");
    EXPECT_EQ(f.Send(WM_OLEPLAY), S_OK);
    // The sound plays to its end by itself; the third event is the stop posted there.
    ASSERT_TRUE(f.Until([&] { return v->GetEventLog().size() >= 3; }));
    EXPECT_EQ(f.Events(), (std::vector<int>{VIEWDISP_STOPPLAY, VIEWDISP_STARTPLAY, VIEWDISP_STOPPLAY}));
    // At the end: S_OK, a stop event and no start event.
    EXPECT_EQ(v->GetPos(), v->GetSound()->GetLength());
    // The position is 16000 and a block is 2 bytes: 16002 is past the length, so nothing is
    // started.
    EXPECT_EQ(f.Send(WM_OLEPLAY), S_OK);
    EXPECT_EQ(f.Events().back(), VIEWDISP_STOPPLAY);
    EXPECT_EQ(f.Events().size(), 4u);
    f.Set("PlayDev", "Headphones");
    // Back to the start, or the request would end at the position check and never look at the
    // device.
    v->SetPos(0, TRUE, TRUE);
    f.core->GetOptPack().Clear();
    f.Set("PlayDev", "Headphones");
    // The device is refused before the start event is posted.
    EXPECT_EQ(f.Send(WM_OLEPLAY), E_INVALIDARG);
    EXPECT_EQ(f.ErrText(), "The 'Headphones' wave device is not enabled.");
}

TEST(MainViewOle, OpenNewSaveAndPosition) {
    OleFixture f;
    ASSERT_TRUE(f.started);
    CMainView* v = f.Make();
    const std::string missing = f.File("missing.wav");
    EXPECT_EQ(f.Send(WM_OLEOPENFILE, reinterpret_cast<WPARAM>(missing.c_str())), E_INVALIDARG);
    EXPECT_EQ(f.ErrText(), "The file '" + missing + "' is not found.");
    // A named pipe with no writer: refused at once, not waited on.
    const std::string pipe = f.File("pipe.wav");
    // Opening this pipe for reading would block until a writer came, so the test would hang if the
    // handler opened it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(f.Send(WM_OLEOPENFILE, reinterpret_cast<WPARAM>(pipe.c_str())), E_INVALIDARG);
    EXPECT_EQ(f.ErrText(), "The file \"" + pipe + "\" is not a valid sound file.");
    const std::string folder = f.File("folder.wav");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(f.Send(WM_OLEOPENFILE, reinterpret_cast<WPARAM>(folder.c_str())), E_INVALIDARG);
    EXPECT_EQ(f.ErrText(), "\"" + folder + "\" is a folder, not a sound file.");
    const Bytes samples = Samples(2 * 8000);
    wavtest::WriteFile(f.File("Take.wav"), Wav(samples));
    const std::string path = f.File("Take.wav");
    EXPECT_EQ(f.Send(WM_OLEOPENFILE, reinterpret_cast<WPARAM>(path.c_str())), S_OK);
    CWaveFile* opened = v->GetSound();
    EXPECT_EQ(opened->GetLength(), samples.size());
    // The same file in another letter case: nothing reopened.
    const std::string upper = f.File("TAKE.WAV");
    EXPECT_EQ(f.Send(WM_OLEOPENFILE, reinterpret_cast<WPARAM>(upper.c_str())), E_INVALIDARG)
        << "no such file on a case-sensitive file system";
    // The missing file is refused before the view is stopped or anything is opened, so the same
    // sound object is still there.
    EXPECT_EQ(v->GetSound(), opened);
    double sec = 0.5;
    EXPECT_EQ(f.Send(WM_OLESETPOS, reinterpret_cast<WPARAM>(&sec)), S_OK);
    EXPECT_EQ(v->GetPos(), kSec / 2);
    // 99 seconds would be byte 1584000; the position stops at the end of the sound, 32000.
    sec = 99;
    f.Send(WM_OLESETPOS, reinterpret_cast<WPARAM>(&sec));
    EXPECT_EQ(v->GetPos(), samples.size());
    sec = -1;
    f.Send(WM_OLESETPOS, reinterpret_cast<WPARAM>(&sec));
    EXPECT_EQ(v->GetPos(), 0u);
    const std::string copy = f.File("copy.wav");
    EXPECT_EQ(f.Send(WM_OLESAVEAS, reinterpret_cast<WPARAM>(copy.c_str())), S_OK);
    EXPECT_EQ(WavData(copy), samples);
    // A null name makes an empty sound that has no new file name set.
    EXPECT_EQ(f.Send(WM_OLENEWFILE, 0), S_OK);
    EXPECT_EQ(v->GetSound()->GetLength(), 0u);
    EXPECT_FALSE(v->GetSound()->GetNewFile());
    EXPECT_EQ(f.Send(WM_OLENEWFILE, reinterpret_cast<WPARAM>(copy.c_str())), S_OK);
    EXPECT_EQ(std::string(v->GetSound()->GetNewFileName().GetString()), copy);
}

TEST(MainViewOle, RecordingVolumeChecksItsRangeAndUsesTheLineOfTheMixer) {
    OleFixture f(
        20, std::string("[wavein \"Card\"]\nmixer = Virtual Mixer\nrates = 8000\nbits = 16\nchannels = 1\n") +
                kMixer);
    ASSERT_TRUE(f.started);
    f.Make();
    // -1 travels through WPARAM and is a negative LONG again in the handler. The range is checked
    // before any device is looked up, so no device needs naming yet.
    for (LONG bad : {-1, 101}) {
        EXPECT_EQ(f.Send(WM_OLESETRECVOL, static_cast<WPARAM>(bad)), E_INVALIDARG);
        EXPECT_EQ(f.ErrText(), "The parameter 'iVolumeProc' is not valid.");
    }
    EXPECT_EQ(f.Send(WM_OLEGETRECVOL, 0), E_INVALIDARG);
    // "Mic" has no mixer: nothing changes and the value is left alone.
    f.Set("OleWaveRecDev", "Mic");
    // A value no volume can have, so an untouched result is recognised.
    LONG value = 1234;
    EXPECT_EQ(f.Send(WM_OLEGETRECVOL, reinterpret_cast<WPARAM>(&value)), S_OK);
    EXPECT_EQ(value, 1234);
    // "Card" has one: the microphone line is chosen when no line is named.
    f.core->GetOptPack().Clear();
    f.Set("OleWaveRecDev", "Card");
    EXPECT_EQ(f.Send(WM_OLESETRECVOL, 100), S_OK) << f.ErrText();
    EXPECT_EQ(f.Send(WM_OLEGETRECVOL, reinterpret_cast<WPARAM>(&value)), S_OK);
    // 100 is set as 65535 and read as 100.49, cut to 100.
    EXPECT_EQ(value, 100);
    EXPECT_EQ(f.Send(WM_OLESETRECVOL, 40), S_OK);
    EXPECT_EQ(f.Send(WM_OLEGETRECVOL, reinterpret_cast<WPARAM>(&value)), S_OK);
    // 40 is set as 26214 and read as 40.49, cut to 40, so a round trip gives back the same
    // percent.
    EXPECT_EQ(value, 40);
    // A named line is accepted; its level is not compared, only that it can be read.
    f.Set("OleMixerRecLine", "Line In");
    EXPECT_EQ(f.Send(WM_OLEGETRECVOL, reinterpret_cast<WPARAM>(&value)), S_OK);
    f.core->GetOptPack().Clear();
    f.Set("OleWaveRecDev", "Card");
    // A name the mixer does not have is refused, not replaced by the default line.
    f.Set("OleMixerRecLine", "Phono");
    EXPECT_EQ(f.Send(WM_OLESETRECVOL, 50), E_INVALIDARG);
    EXPECT_EQ(f.ErrText(), "The 'Phono' recording line is not enabled.");
}

TEST(MainViewOle, AppendFileLimitsCodesAndTheBookmarkOfTheJoin) {
    OleFixture f;
    ASSERT_TRUE(f.started);
    CMainView* v = f.Make();
    wavtest::WriteFile(f.File("more.wav"), Wav(Samples(4000, 2)));
    {
        // Without a sound nothing is appended, and the result is still written.
        v->SetSound(nullptr);
        OleAppendReq req;
        req.source = f.File("more.wav").c_str();
        // 77 is no result code, so a result the handler failed to write would show.
        LONG result = 77;
        EXPECT_EQ(f.Send(WM_OLEAPPENDFILE, reinterpret_cast<WPARAM>(&result), reinterpret_cast<LPARAM>(&req)),
                  S_OK);
        EXPECT_EQ(result, 0);
        // Each of these requests accepts a view without a sound and answers S_OK.
        EXPECT_EQ(f.Send(WM_OLERESETFILE), S_OK);
        double sec = 1;
        EXPECT_EQ(f.Send(WM_OLESETPOS, reinterpret_cast<WPARAM>(&sec)), S_OK);
        EXPECT_EQ(f.Send(WM_OLEPLAY), S_OK);
        EXPECT_FALSE(v->CheckCmd(viewcmd::Record));
    }
    // One second of sound, 16000 bytes: this is the length that every refused append must leave.
    ASSERT_TRUE(f.Open(Samples(8000, 1)));
    wavtest::WriteFile(f.File("empty.wav"), Wav(Bytes{}));
    // Same sample size but twice the rate, which is enough to make the formats differ.
    wavtest::WriteFile(f.File("other.wav"), Wav(Samples(4000), 16000));
    // a pipe without a writer and a folder: refused at once, each with its text
    ASSERT_EQ(::mkfifo(f.File("pipe.wav").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(f.File("folder.wav").c_str(), 0700), 0);
    // One refused append a row: the limits given, then the expected answer. A limit of 1 second is
    // met exactly by the 1-second sound, and 100 bytes is far exceeded. text is set where the
    // reason left in theLastError is checked too.
    struct Case {
        const char* source;
        LONG maxSeconds, maxBytes, maxParts;
        HRESULT hr;
        LONG result;
        const char* text = nullptr;
    } cases[] = {
        {"missing.wav", 0, 0, 0, E_FAIL, 0},
        {"other.wav", 0, 0, 0, E_ABORT, 4},
        {"empty.wav", 0, 0, 0, E_ABORT, 5},
        {"more.wav", 1, 0, 0, E_ABORT, 1},
        {"more.wav", 0, 100, 0, E_ABORT, 2},
        {"pipe.wav", 0, 0, 0, E_FAIL, 0, "The file \"%s\" is not a valid sound file."},
        {"folder.wav", 0, 0, 0, E_FAIL, 0, "\"%s\" is a folder, not a sound file."},
    };
    for (const Case& c : cases) {
        OleAppendReq req;
        req.source = f.File(c.source).c_str();
        req.maxSeconds = c.maxSeconds;
        req.maxBytes = c.maxBytes;
        req.maxParts = c.maxParts;
        LONG result = 77;
        EXPECT_EQ(f.Send(WM_OLEAPPENDFILE, reinterpret_cast<WPARAM>(&result), reinterpret_cast<LPARAM>(&req)),
                  c.hr)
            << c.source;
        EXPECT_EQ(result, c.result) << c.source;
        if (c.text) {
            // Read from theLastError and not from the client's text, because the append handler
            // sets no client error.
            EXPECT_STREQ(theLastError.GetText(), FormatStr(c.text, f.File(c.source).c_str()));
        }
        EXPECT_EQ(v->GetSound()->GetLength(), kSec) << "nothing appended: " << c.source;
    }
    // Appended: one bookmark at the old end, one part more, modified; the parts limit now reached.
    OleAppendReq req;
    req.source = f.File("more.wav").c_str();
    // The part count is still 0, so a limit of 1 lets this append through. It then becomes 1, the
    // limit is met, and the answer is S_OK with code 3.
    req.maxParts = 1;
    LONG result = 77;
    EXPECT_EQ(f.Send(WM_OLEAPPENDFILE, reinterpret_cast<WPARAM>(&result), reinterpret_cast<LPARAM>(&req)),
              S_OK);
    EXPECT_EQ(result, 3);
    CWaveFile* w = v->GetSound();
    // 16000 bytes plus the 8000 appended.
    EXPECT_EQ(w->GetLength(), kSec + kSec / 2);
    EXPECT_EQ(w->GetPartCount(), 1);
    EXPECT_TRUE(w->GetModified() & WFMOD_AUDIO);
    ASSERT_EQ(w->GetBookmarks().GetListCount(), 1);
    const DWORD id = w->GetBookmarks().GetID(0);
    // The bookmark stands at byte 16000, where the old sound ended and the new part begins.
    EXPECT_EQ(w->GetBookmarks().GetStart(id), kSec);
    const std::string text = w->GetBookmarks().GetText(id, FALSE).GetString();
    // Only the fixed end of the label is looked for, since the time before it changes from run to
    // run.
    EXPECT_NE(text.find(" - new message"), std::string::npos) << text;
    // With the parts at the limit nothing more is appended.
    EXPECT_EQ(f.Send(WM_OLEAPPENDFILE, reinterpret_cast<WPARAM>(&result), reinterpret_cast<LPARAM>(&req)),
              E_ABORT);
    // The same request again is refused in advance: E_ABORT with 3, where the append before gave
    // S_OK with 3.
    EXPECT_EQ(result, 3);
    EXPECT_EQ(w->GetLength(), kSec + kSec / 2);
    // Reset: no audio, no bookmarks, modified.
    w->ClearModified();
    EXPECT_EQ(f.Send(WM_OLERESETFILE), S_OK);
    EXPECT_EQ(w->GetLength(), 0u);
    EXPECT_EQ(w->GetBookmarks().GetListCount(), 0);
    EXPECT_TRUE(w->GetModified() & WFMOD_AUDIO);
    EXPECT_EQ(v->GetPos(), 0u);
}

TEST(MainViewOle, StandWizWithoutTheWizardAnswersAsCancelled) {
    OleFixture f;
    ASSERT_TRUE(f.started);
    f.Make();
    // Starts at 5, so the 0 found afterwards shows that the handler cleared it although no level
    // was measured.
    double level = 5;
    EXPECT_EQ(f.Send(WM_OLESTANDWIZ, 0, reinterpret_cast<LPARAM>(&level)), S_OK);
    EXPECT_EQ(level, 0.0);
}
