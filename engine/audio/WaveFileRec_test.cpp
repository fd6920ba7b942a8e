// The recording pipeline end to end: capture buffers in, the sound (or its part files) out, with
// every stage combination, the automatic bookmarks and events, failures and stopping.

#include "RecHarness.h"

#include <gtest/gtest.h>

#include "DebugProt.h"
#include "MsAcm.h"
#include "WavRepair.h"
#include "WaitUntil.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>

using namespace rectest;
using dict::mm::test::Pcm;
using dict::mm::test::SoundRoot;

namespace {
const char* kConf = R"(
speed = 0
[wavein "Mic"]
rates = 8000 16000 44100
bits = 16
channels = 1
source = file src.wav
[wavein "Wide"]
rates = 16000
bits = 16
channels = 1
)";

struct Rec {
    SoundRoot sound{kConf};
    dict::test::TestRoot root;
    Harness h{root.Path()};
    CWaveFile wf{&h};
    Rec() { theLastError.Clear(); }
    // Starts, feeds and stops; returns what StopRec returns.
    DWORD Record(const Bytes& audio, DWORD startPos = 0) {
        EXPECT_TRUE(wf.StartRecWF(startPos, FALSE)) << theLastError.GetText().GetString();
        FeedDirect(wf, h, audio);
        if (h.failed)
            wf.AbortRecThreads();
        return wf.StopRec();
    }
    std::vector<Bookmark> Books() {
        const BookmarkArray& l = wf.GetBookmarks().GetList();
        return std::vector<Bookmark>(l.begin(), l.end());
    }
};

[[maybe_unused]] Bytes Slice(const Bytes& b, double from, double to, DWORD bytesPerSec = 16000) {
    size_t a = static_cast<size_t>(from * bytesPerSec), e = static_cast<size_t>(to * bytesPerSec);
    a -= a % 2;
    e -= e % 2;
    return Bytes(b.begin() + static_cast<long>(a), b.begin() + static_cast<long>(std::min(e, b.size())));
}

[[maybe_unused]] bool Contains(const Bytes& hay, const Bytes& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// The codec manager's own conversion of a whole block, as the reference for a converting stage.
Bytes Convert(const Bytes& in, const WAVEFORMATEX* src, const WAVEFORMATEX* dst) {
    WFmtPtr s = CopyWFmt(src), d = CopyWFmt(dst);
    HACMSTREAM st = nullptr;
    EXPECT_EQ(0u, acmStreamOpen(&st, nullptr, s.get(), d.get(), nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME));
    DWORD outSize = 0;
    acmStreamSize(st, static_cast<DWORD>(in.size()), &outSize, ACM_STREAMSIZEF_SOURCE);
    Bytes src2(in), out(outSize + 64);
    ACMSTREAMHEADER hd{};
    hd.cbStruct = sizeof hd;
    hd.pbSrc = src2.data();
    hd.cbSrcLength = static_cast<DWORD>(src2.size());
    hd.pbDst = out.data();
    hd.cbDstLength = static_cast<DWORD>(out.size());
    acmStreamPrepareHeader(st, &hd, 0);
    acmStreamConvert(st, &hd, ACM_STREAMCONVERTF_END);
    out.resize(hd.cbDstLengthUsed);
    acmStreamUnprepareHeader(st, &hd, 0);
    acmStreamClose(st, 0);
    return out;
}
} // namespace

// Every converting combination delivers all of the captured audio, in order.
TEST(RecPipeline, LongRecordingsArriveWholeThroughEveryConversion) {
    struct Case {
        const char* what;
        int device;
        bool mulaw;
        bool rec1;
        BOOL doubleSpeed = FALSE;
    } cases[] = {
        {"PCM straight through", 0, false, false},
        {"file format converted by the writer", 0, true, false},
        {"capture resampled by the writer", 1, false, false},
        {"both conversions", 1, true, true},
        {"double speed: the capture at twice the rate", 0, false, true, TRUE},
    };
    const Bytes audio = Pattern({{'s', 40}, {'-', 5}, {'s', 15}}); // one minute at 8 kHz
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rec r;
        r.h.device = c.device;
        WFmtPtr mu = MuLaw8k();
        if (c.mulaw)
            r.h.SetFormat(*mu);
        ASSERT_TRUE(r.wf.StartRecWF(0, c.doubleSpeed)) << theLastError.GetText().GetString();
        ASSERT_EQ(c.rec1, r.wf.GetRecPipe()->runRec1);
        WAVEFORMATEX capt = *r.wf.GetRecPipe()->rec1Fmt;
        // The capture is what the device delivers: twice the rate on the wide device.
        const WAVEFORMATEX pcm8 = Pcm(8000, 16, 1);
        const bool same = IsEqualWFmt(&pcm8, &capt) != FALSE;
        Bytes captured = same ? audio : Convert(audio, &pcm8, &capt);
        FeedDirect(r.wf, r.h, captured);
        DWORD grown = r.wf.StopRec();
        EXPECT_FALSE(r.h.failed) << theLastError.GetPoint().GetString() << " "
                                 << theLastError.GetText().GetString();
        Bytes got = SoundBytes(r.wf);
        EXPECT_EQ(grown, got.size());
        if (same) {
            Bytes want = c.mulaw ? Convert(audio, &capt, mu.get()) : audio;
            ASSERT_EQ(want.size(), got.size());
            EXPECT_TRUE(want == got) << "the recorded audio differs";
        } else {
            // Resampled twice: the length matches within one conversion unit per stage.
            const double bps = c.mulaw ? 8000 : 16000;
            EXPECT_NEAR(60.0, got.size() / bps, 0.25);
        }
        EXPECT_EQ(1u, r.h.undo.size());
        EXPECT_EQ(8, r.h.undo[0]->kind);
        EXPECT_EQ(got.size(), r.h.undo[0]->end);
    }
}

namespace {
void LevelOptions(CAppOptProf& o) {
    o.SetBool("SBEnable", TRUE, FALSE);
    o.SetDouble("SBSizeAtom", 0.1, FALSE);
    o.SetDouble("SBSizeWnd", 1.0, FALSE);
    o.SetDouble("SBSizePause", 4.0, FALSE);
    o.SetDouble("SBNoisePeak", 90.0, FALSE);
    o.SetDouble("SBNoiseLevel", 4.0, FALSE);
    o.SetBool("BookCreateBMA", TRUE, FALSE);
    o.SetInt("BookEventBMA", 255, FALSE);
}

// Auto-save from the start, splitting at pauses of 3 seconds; the level options too.
void AutoSaveOptions(CAppOptProf& o) {
    LevelOptions(o);
    o.SetBool("ASWhenStart", TRUE, FALSE);
    o.SetInt("ASWhenPause", 1, FALSE);
    o.SetDouble("ASPauseSize", 3.0, FALSE);
}

// Tone detection on a single 350 Hz beep of at least half a second.
void ToneOptions(CAppOptProf& o) {
    o.SetBool("DTEnable", TRUE, FALSE);
    o.SetInt("DTFreq1", 350, FALSE);
    o.SetInt("DTFreq2", 0, FALSE);
    o.SetDouble("DTSizeTone", 0.5, FALSE);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::pair<int, DWORD>> KindsAndPositions(Rec& r) {
    std::vector<std::pair<int, DWORD>> out;
    for (const Bookmark& b : r.Books())
        out.emplace_back(BookKind(b.id), b.start);
    return out;
}
} // namespace

// Level-based sound activation: a long pause loses its middle, short ones are kept, the sound
// before the first pause can be dropped; the marks land where the cut is.
TEST(RecSoundActivation, LongPausesLoseTheirMiddleAndAreMarked) {
    Rec r;
    LevelOptions(r.h.opts);
    const std::string tracePath = r.root.File("trace.txt");
    CDebugProt trace(tracePath.c_str());
    dict::audio::SetSoundTrace(&trace);
    const Bytes src = Pattern({{'s', 3}, {'-', 12}, {'s', 3}});
    r.Record(src);
    dict::audio::SetSoundTrace(nullptr);
    ASSERT_FALSE(r.h.failed) << theLastError.GetPoint().GetString();
    // 2 s of the pause are kept on each side of the cut.
    EXPECT_TRUE(Join({Slice(src, 0, 5), Slice(src, 13, 18)}) == SoundBytes(r.wf));
    std::vector<std::pair<int, DWORD>> want = {{1, 0}, {6, 80000}, {4, 80000}, {3, 160000}};
    EXPECT_EQ(want, KindsAndPositions(r)); // start, pause, resume, stop
    EXPECT_EQ(
        (std::vector<int>{RECDISP_SOUNDPART, RECDISP_SOUNDPAUSE, RECDISP_SOUNDPART, RECDISP_SOUNDRESUME}),
        r.h.Events());
    std::vector<Msg> frame = r.h.FrameMessages();
    ASSERT_EQ(2u, frame.size());
    EXPECT_EQ(4u, frame[0].w);
    EXPECT_EQ(1u, frame[1].w);
    EXPECT_EQ(2, r.h.shared.recParts.load());

    // The trace: the settings, one line per atom, a line per window; passed atoms are marked
    // with "#" and their events in place.
    const Bytes tb = wavtest::ReadFile(tracePath);
    const std::string t(tb.begin(), tb.end());
    EXPECT_NE(std::string::npos, t.find(" CWaveFile::Stand_thread_proc_1\r\n"));
    EXPECT_NE(std::string::npos, t.find("Size atom wnd\t= 0.10 sec.\r\n"));
    EXPECT_NE(std::string::npos, t.find("Noise level\t= 4.00 % (0xA3D)\r\n"));
    EXPECT_NE(std::string::npos, t.find("NoiseAtom= 10 (100.00%) this is SILENCE\r\n"));
    EXPECT_NE(std::string::npos, t.find("\t    1\t+\t#\r\n")); // the first atom, with the start
    EXPECT_NE(std::string::npos, t.find("\t   28\t \t#\r\n")); // the cut: pause and resume
    size_t passed = 0;
    for (size_t at = 0; (at = t.find("\t#\r\n", at)) != std::string::npos; ++at)
        ++passed;
    EXPECT_EQ(100u, passed); // the 10 s that were recorded
    EXPECT_EQ(t.size() - 32, t.rfind("CWaveFile::Stand_thread_proc_2\r\n"));
}

TEST(RecSoundActivation, ShortPausesStayAndThePartBeforeThePauseCanBeSkipped) {
    {
        Rec r;
        LevelOptions(r.h.opts);
        const Bytes src = Pattern({{'s', 3}, {'-', 3}, {'s', 3}});
        r.Record(src);
        EXPECT_TRUE(src == SoundBytes(r.wf));
        EXPECT_EQ((std::vector<int>{RECDISP_SOUNDPART}), r.h.Events());
    }
    {
        Rec r;
        LevelOptions(r.h.opts);
        r.h.opts.SetBool("SBSkipPart0", TRUE, FALSE);
        const Bytes src = Pattern({{'s', 3}, {'-', 6}, {'s', 3}});
        r.Record(src);
        // The oldest silence goes while the part has no sound: the last 4 s of it stay.
        EXPECT_TRUE(Slice(src, 5, 12) == SoundBytes(r.wf));
        std::vector<std::pair<int, DWORD>> books = KindsAndPositions(r);
        ASSERT_FALSE(books.empty());
        EXPECT_EQ((std::pair<int, DWORD>{1, 0}), books[0]); // the kept audio starts the recording
    }
}

// A manual pause inside a sound-activation pause ends it; the silence after its mark is dropped.
TEST(RecSoundActivation, ManualPauseDuringASoundPause) {
    Rec r;
    LevelOptions(r.h.opts);
    const Bytes before = Pattern({{'s', 3}, {'-', 8}});
    Bytes after = Pattern({{'s', 3}});
    for (BYTE& b : after)
        b = static_cast<BYTE>(b ^ 0x33);
    ASSERT_TRUE(r.wf.StartRecWF(0, FALSE));
    FeedDirect(r.wf, r.h, before);
    FILETIME now{}, times[8] = {};
    GetSystemTimeAsFileTime(&now);
    times[1] = times[4] = now;
    const DWORD chunk = r.wf.GetRecBufSize();
    for (size_t at = 0; at < after.size(); at += chunk) {
        DWORD ev = at ? 0 : RECEV_PAUSE_MANUAL | RECEV_RESUME_MANUAL;
        r.wf.QueueStandBuf(after.data() + at, chunk, ev, &now, times);
    }
    r.wf.StopRec();
    // The sound and the 2 s of silence before the cut stay; then the audio after the resume.
    EXPECT_TRUE(Join({Slice(before, 0, 5), after}) == SoundBytes(r.wf));
    std::vector<int> ev = r.h.Events();
    EXPECT_EQ(
        (std::vector<int>{RECDISP_SOUNDPART, RECDISP_SOUNDPAUSE, RECDISP_SOUNDRESUME, RECDISP_SOUNDPART}),
        ev);
    std::vector<std::pair<int, DWORD>> books = KindsAndPositions(r);
    EXPECT_NE(books.end(),
              std::find(books.begin(), books.end(), std::pair<int, DWORD>{5, 80000})); // pause [manual]
    EXPECT_NE(books.end(),
              std::find(books.begin(), books.end(), std::pair<int, DWORD>{2, 80000})); // resume [manual]
}

// The abandonment event counts silence without cutting anything.
TEST(RecSoundActivation, AbandonmentEventsEveryTenSecondsOfSilence) {
    Rec r;
    r.h.opts.SetInt("ASAbandonTime", 10, FALSE);
    r.h.opts.SetDouble("SBSizeAtom", 0.1, FALSE);
    const Bytes src = Pattern({{'s', 2}, {'-', 25}, {'s', 1}});
    r.Record(src);
    EXPECT_TRUE(src == SoundBytes(r.wf));
    std::vector<int> ev = r.h.Events();
    EXPECT_EQ(2, std::count(ev.begin(), ev.end(), RECDISP_ABANDON));
}

// Tone detection decides the pauses: the beep is cut to the pause length; behind it, SBlite cuts
// a long silence by level.
TEST(RecToneDetection, BeepsAreCutAndSilenceSkippingRunsBehind) {
    const double atom = 1024.0 / 8000;
    {
        Rec r;
        ToneOptions(r.h.opts);
        const Bytes src = Pattern({{'s', 24 * atom}, {'t', 16 * atom, 350}, {'s', 24 * atom}});
        r.Record(src);
        ASSERT_FALSE(r.wf.GetRecPipe()->runSlite);
        const DWORD a = 2048;
        Bytes want(src.begin(), src.begin() + 26 * a);
        want.insert(want.end(), src.begin() + 38 * a, src.end());
        EXPECT_TRUE(want == SoundBytes(r.wf)) << SoundBytes(r.wf).size() << " bytes";
    }
    {
        Rec r;
        LevelOptions(r.h.opts);
        ToneOptions(r.h.opts);
        const Bytes src = Pattern(
            {{'s', 24 * atom}, {'t', 16 * atom, 350}, {'s', 24 * atom}, {'-', 96 * atom}, {'s', 24 * atom}});
        r.Record(src);
        ASSERT_TRUE(r.wf.GetRecPipe()->runSlite);
        Bytes got = SoundBytes(r.wf);
        const DWORD a = 2048;
        ASSERT_GT(got.size(), 26u * a);
        EXPECT_TRUE(Bytes(src.begin(), src.begin() + 26 * a) == Bytes(got.begin(), got.begin() + 26 * a));
        // Of the 96 silent atoms 32 are kept around the cut (the pause length, in whole windows of
        // 8 atoms), plus the 4 at each edge that share a window with sound.
        EXPECT_EQ((52u + 40u + 24u) * a, got.size());
        EXPECT_TRUE(Bytes(src.end() - 24 * a, src.end()) == Bytes(got.end() - 24 * a, got.end()));
        std::vector<int> ev = r.h.Events();
        EXPECT_GE(std::count(ev.begin(), ev.end(), RECDISP_SOUNDPAUSE), 2);
        bool resumeMark = false;
        for (auto& kp : KindsAndPositions(r))
            resumeMark = resumeMark || kp.first == 7; // resume after a skipped silence
        EXPECT_TRUE(resumeMark);
    }
}

// Auto-save splitting: one file per part, a part shorter than the minimum is deleted and its
// number given again, and the first file exists only from the first sound on.
TEST(RecAutoSave, PartsAtLongPausesWithShortPartsDeleted) {
    Rec r;
    AutoSaveOptions(r.h.opts);
    r.h.opts.SetInt("ASMinSize", 7, FALSE);
    const Bytes src = Pattern({{'s', 5}, {'-', 5}, {'s', 1}, {'-', 5}, {'s', 6}});
    ASSERT_TRUE(r.wf.StartRecWF(0, FALSE)) << theLastError.GetText().GetString();
    const std::string p1 = r.root.File("part000001.wav"), p2 = r.root.File("part000002.wav");
    EXPECT_FALSE(wavtest::ReadFile(p1).size()) << "the first file waits for the first sound";
    FeedDirect(r.wf, r.h, src);
    r.wf.StopRec();
    ASSERT_FALSE(r.h.failed) << theLastError.GetPoint().GetString();
    EXPECT_TRUE(Slice(src, 0, 8) == WavData(p1));
    EXPECT_TRUE(Slice(src, 14, 22) == WavData(p2));
    EXPECT_FALSE(wavtest::ReadFile(r.root.File("part000003.wav")).size());
    std::vector<std::pair<WPARAM, LPARAM>> saves;
    for (const Msg& m : r.h.ViewMessages())
        if (m.msg == WM_AUTOSAVEFILE)
            saves.emplace_back(m.w, m.l);
    std::vector<std::pair<WPARAM, LPARAM>> want = {{0, 1}, {1, 0}, {0, 0}, {1, 0}, {0, 1}, {1, 0}};
    EXPECT_EQ(want, saves);
    EXPECT_EQ(0, r.h.shared.discardPart.load());
}

// Splitting driven by the abandonment timer alone: the first part is the file made at the start.
TEST(RecAutoSave, SplitsWithOnlyTheAbandonmentTimer) {
    Rec r;
    r.h.opts.SetBool("ASWhenStart", TRUE, FALSE);
    r.h.opts.SetInt("ASWhenPause", 1, FALSE);
    r.h.opts.SetDouble("ASPauseSize", 3.0, FALSE);
    r.h.opts.SetInt("ASAbandonTime", 60, FALSE);
    r.h.opts.SetDouble("SBSizeAtom", 0.1, FALSE);
    ASSERT_TRUE(r.wf.StartRecWF(0, FALSE));
    const std::string p1 = r.root.File("part000001.wav"), p2 = r.root.File("part000002.wav");
    EXPECT_TRUE(wavtest::ReadFile(p1).size()) << "the first part file exists from the start";
    const Bytes src = Pattern({{'s', 3}, {'-', 5}, {'s', 3}});
    FeedDirect(r.wf, r.h, src);
    r.wf.StopRec();
    ASSERT_FALSE(r.h.failed) << theLastError.GetPoint().GetString();
    // Nothing is cut without sound activation: the 2 s of pause after the split open part 2.
    EXPECT_TRUE(Slice(src, 0, 6) == WavData(p1));
    EXPECT_TRUE(Slice(src, 6, 11) == WavData(p2));
}

// A next part file that cannot be created ends the recording with its error; the parts before it
// are complete.
TEST(RecAutoSave, ThePartFileCannotBeCreated) {
    Rec r;
    AutoSaveOptions(r.h.opts);
    r.h.badFolderFrom = 2;
    const Bytes src = Pattern({{'s', 3}, {'-', 5}, {'s', 3}});
    ASSERT_TRUE(r.wf.StartRecWF(0, FALSE));
    FeedDirect(r.wf, r.h, src);
    dict::test::WaitUntil([&] { return r.h.failed != 0; });
    ASSERT_TRUE(r.h.failed);
    EXPECT_NE(std::string::npos, theLastError.GetPoint().str().find("CWaveFile::AutoSaveNextFile_1"))
        << theLastError.GetPoint().GetString();
    r.wf.AbortRecThreads();
    r.wf.StopRec();
    EXPECT_TRUE(Slice(src, 0, 6) == WavData(r.root.File("part000001.wav")));
    EXPECT_EQ(1, r.h.Count(WM_AUTOSAVEFILE, 0) - 1); // one part closed after the start's empty file
}

// A part file that cannot be opened ends the recording with its error instead of losing audio.
TEST(RecAutoSave, NoNameForTheNextPartFailsTheRecording) {
    Rec r;
    AutoSaveOptions(r.h.opts);
    ASSERT_TRUE(r.wf.StartRecWF(0, FALSE));
    r.h.noMoreNames = true;
    FeedDirect(r.wf, r.h, Pattern({{'s', 3}}));
    dict::test::WaitUntil([&] { return r.h.failed != 0; });
    EXPECT_TRUE(r.h.failed);
    r.wf.AbortRecThreads();
    EXPECT_EQ(0u, r.wf.StopRec());
}

// The view's side with the virtual capture device, unpaced: the GUI thread only queues the
// buffers, so the stages fall far behind; the stop drains them with its progress display.
TEST(RecPipeline, CaptureFromTheDeviceAndStopWhileEveryStageIsBusy) {
    Rec r;
    dict::mm::test::MessageQueue q;
    WAVEFORMATEX cd = Pcm(44100, 16, 1);
    r.h.SetFormat(cd);
    LevelOptions(r.h.opts);
    r.h.opts.SetDouble("SBSizePause", 1000.0, FALSE); // sound activation runs, but nothing is cut
    const Bytes src = Pattern({{'s', 40}, {'-', 5}, {'s', 15}}, 44100);
    wavtest::Bytes wav;
    {
        Bytes chunks;
        wavtest::AddChunk(chunks, "fmt ", wavtest::PcmFmt(1, 44100, 16));
        wavtest::AddChunk(chunks, "data", src);
        wav = wavtest::Riff(chunks);
    }
    wavtest::WriteFile(r.sound.File("src.wav"), wav);
    ASSERT_TRUE(r.wf.StartRecWF(0, FALSE)) << theLastError.GetText().GetString();
    const WAVEFORMATEX* capt = r.wf.GetRecPipe()->rec1Fmt.get();
    HWAVEIN hw = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR,
              waveInOpen(&hw, 0, capt, reinterpret_cast<DWORD_PTR>(dict::mm::test::TestWindow()), 0,
                         CALLBACK_WINDOW));
    const DWORD bufSize = r.wf.GetRecBufSize();
    std::vector<Bytes> data(4, Bytes(bufSize));
    std::vector<WAVEHDR> hdr(4);
    for (size_t i = 0; i < hdr.size(); ++i) {
        hdr[i].lpData = reinterpret_cast<LPSTR>(data[i].data());
        hdr[i].dwBufferLength = bufSize;
        ASSERT_EQ(MMSYSERR_NOERROR, waveInPrepareHeader(hw, &hdr[i], sizeof hdr[i]));
        ASSERT_EQ(MMSYSERR_NOERROR, waveInAddBuffer(hw, &hdr[i], sizeof hdr[i]));
    }
    ASSERT_EQ(MMSYSERR_NOERROR, waveInStart(hw));
    size_t captured = 0;
    dict::mm::test::Posted p;
    while (captured < src.size() && q.Next(p)) {
        if (p.msg != MM_WIM_DATA)
            continue;
        WAVEHDR* hd = reinterpret_cast<WAVEHDR*>(p.lParam);
        DWORD n = static_cast<DWORD>(std::min<size_t>(hd->dwBytesRecorded, src.size() - captured));
        FILETIME now{}, times[8] = {};
        GetSystemTimeAsFileTime(&now);
        DWORD ev = captured == 0 ? RECEV_START : 0;
        times[0] = now;
        r.wf.QueueStandBuf(hd->lpData, n, ev, &now, times);
        captured += n;
        waveInAddBuffer(hw, hd, sizeof *hd);
    }
    waveInReset(hw);
    for (WAVEHDR& hd : hdr)
        waveInUnprepareHeader(hw, &hd, sizeof hd);
    waveInClose(hw);
    ASSERT_EQ(src.size(), captured);
    DWORD grown = r.wf.StopRec();
    EXPECT_FALSE(r.h.failed) << theLastError.GetPoint().GetString();
    EXPECT_EQ(src.size(), grown);
    EXPECT_TRUE(src == SoundBytes(r.wf));
    EXPECT_GE(r.h.progressShown, 1); // the drain showed "Convert:"
    EXPECT_GE(r.h.lastPercent, 0);
    EXPECT_LE(r.h.lastPercent, 100);
    EXPECT_EQ(0, r.h.shared.progressSteps.load());
}

// A stage that fails stops the recording with its error; the audio written so far is kept.
TEST(RecPipeline, AStageFailureEndsTheRecordingAndKeepsTheAudioSoFar) {
    Rec r;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit lim = old;
    lim.rlim_cur = 1500000;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const Bytes src = Pattern({{'s', 120}});
    ASSERT_TRUE(r.wf.StartRecWF(0, FALSE));
    const DWORD chunk = r.wf.GetRecBufSize();
    for (size_t at = 0; at < src.size() && !r.h.failed; at += chunk) {
        r.wf.QueueRecBuf(src.data() + at, chunk, at ? 0 : RECEV_START, nullptr, nullptr);
        if ((at / chunk) % 8 == 7)
            ::Sleep(5); // about the pace of a fast device: the queue stays in memory
    }
    dict::test::WaitUntil([&] { return r.h.failed != 0; });
    ASSERT_TRUE(r.h.failed);
    // The view's handler of the failure: abort every stage, then stop.
    r.wf.AbortRecThreads();
    DWORD kept = r.wf.StopRec();
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_NE(std::string::npos, theLastError.GetPoint().str().find("CWaveFile::Rec2_thread_proc_8"))
        << theLastError.GetPoint().GetString() << " " << theLastError.GetText().GetString();
    EXPECT_GT(kept, 1000000u);
    Bytes got = SoundBytes(r.wf);
    ASSERT_EQ(kept, got.size());
    EXPECT_TRUE(Bytes(src.begin(), src.begin() + got.size()) == got);
}

// The spill files of the recording stages carry their process: those of a recorder killed in the
// middle of a recording go at the next start, and a folder full of the numbered names that
// recorders of earlier versions left never stops a recording.
TEST(RecPipeline, SpillFilesOfKilledRecordersNeverStopARecording) {
    Rec r;
    CString folder;
    ASSERT_EQ(0u, dict::audio::GetWorkFolder(folder));
    const std::string dir = folder.GetString();
    const std::string prefix = dict::audio::GetFilePrefix().GetString();
    for (int n = 1; n <= 999; ++n)
        wavtest::WriteFile(dir + "/" + prefix + std::to_string(n) + ".tmp", Bytes{1});
    auto count = [&](const std::string& stem) {
        int found = 0;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name; // the spill files (a recorder's work file stays)
                found += n.rfind(stem, 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0;
            }
            ::closedir(d);
        }
        return found;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!r.wf.StartRecWF(0, FALSE))
            ::_exit(3);
        for (;;)
            r.wf.QueueRecBuf(Pattern({{'s', 1}}).data(), r.wf.GetRecBufSize(), 0, nullptr, nullptr);
    }
    const std::string stem = prefix + "~" + std::to_string(child) + "-";
    for (int i = 0; i < 500 && count(stem) == 0; ++i)
        ::Sleep(10);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_GT(count(stem), 0) << "the killed recorder left its spill files";

    const Bytes src = Pattern({{'s', 4}});
    EXPECT_EQ(src.size(), r.Record(src)) << theLastError.GetText().GetString();
    EXPECT_FALSE(r.h.failed);
    EXPECT_TRUE(src == SoundBytes(r.wf));
    // what a recorder does at its start and before its first spill file
    dict::audio::CleanStaleSaveTemps();
    EXPECT_EQ(0, count(stem));
}

// A recorder killed in the middle of a recording leaves its work file, which holds the audio
// recorded so far behind a header that a repair makes right: what the next start offers back.
TEST(RecPipeline, AKilledRecordersWorkFileHoldsWhatWasRecorded) {
    Rec r;
    CString folder;
    ASSERT_EQ(0u, dict::audio::GetWorkFolder(folder));
    const Bytes src = Pattern({{'s', 6}});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dict::audio::SetAutomationEngine(FALSE); // the interactive recorder
        if (!r.wf.StartRecWF(0, FALSE))
            ::_exit(3);
        const DWORD chunk = r.wf.GetRecBufSize();
        for (size_t at = 0; at + chunk <= src.size(); at += chunk)
            r.wf.QueueRecBuf(src.data() + at, chunk, at ? 0 : RECEV_START, nullptr, nullptr);
        ::Sleep(1500); // the stages write it out
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recorder ran to its kill";
    const std::vector<CString> left =
        dict::audio::FindLeftWorkFiles(folder, dict::audio::GetFilePrefix(), ".wav");
    ASSERT_EQ(1u, left.size());
    ULONGLONG audio = 0;
    ASSERT_TRUE(RepairWavHeader(left[0], &audio));
    EXPECT_GT(audio, src.size() / 2);
    CWaveFile check;
    ASSERT_EQ(1, check.OpenWFile(left[0]));
    const Bytes got = SoundBytes(check);
    ASSERT_EQ(got.size(), audio);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), src.begin())) << "what was recorded, in order";
    ::unlink(left[0]);
}

// What the stop cuts and how the record modes place the new audio.
TEST(RecFinish, TailCutsAndSkippedLastPart) {
    struct Case {
        const char* what;
        double tail;   // RecDelTail seconds, 0 off
        bool skipLast; // SBSkipPart1 with sound activation
        std::vector<Piece> pieces;
        double keptSec; // -1: up to the last resume mark
    } cases[] = {
        {"tail of one second", 1.0, false, {{'s', 3}}, 2.0},
        {"tail longer than the recording", 10.0, false, {{'s', 3}}, 0.0},
        {"no resume: nothing kept", 0, true, {{'s', 3}}, 0.0},
        {"cut back to the last resume", 0, true, {{'s', 3}, {'-', 6}, {'s', 3}, {'-', 6}, {'s', 2}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rec r;
        if (c.tail > 0) {
            r.h.opts.SetBool("RecDelTail", TRUE, FALSE);
            r.h.opts.SetDouble("RecSizeTail", c.tail, FALSE);
        }
        if (c.skipLast) {
            LevelOptions(r.h.opts);
            r.h.opts.SetBool("SBSkipPart1", TRUE, FALSE);
        }
        const Bytes src = Pattern(c.pieces);
        DWORD grown = r.Record(src);
        Bytes got = SoundBytes(r.wf);
        EXPECT_EQ(grown, got.size());
        if (c.keptSec >= 0) {
            EXPECT_EQ(static_cast<size_t>(c.keptSec * 16000), got.size());
            EXPECT_TRUE(Slice(src, 0, c.keptSec) == got);
            EXPECT_EQ(c.keptSec > 0 ? 1u : 0u, r.h.undo.size());
        } else {
            // The second pause mark sits one byte before the end; nothing lies at or after it.
            ASSERT_GT(got.size(), 0u);
            int pauses = 0;
            for (auto& [kind, at] : KindsAndPositions(r)) {
                if (kind == 6)
                    ++pauses;
                if (kind != 3) { // "Stop Recording" is added at the new end
                    EXPECT_LT(at, got.size()) << "kind " << kind;
                }
            }
            EXPECT_EQ(2, pauses);
            std::vector<std::pair<int, DWORD>> books = KindsAndPositions(r);
            EXPECT_NE(books.end(), std::find(books.begin(), books.end(),
                                             std::pair<int, DWORD>{6, static_cast<DWORD>(got.size() - 1)}));
            // Both pauses are cut to 4 s; the second pause's mark lies 2 s into it.
            EXPECT_EQ(16000u * (3 + 4 + 3 + 2), got.size());
        }
    }
}

TEST(RecFinish, OverwriteAndInsertPlaceTheNewAudio) {
    const Bytes first = Pattern({{'s', 4}});
    Bytes second = Pattern({{'s', 3}});
    for (BYTE& b : second)
        b = static_cast<BYTE>(b ^ 0x5A); // different from the first
    {
        Rec r;
        ASSERT_EQ(first.size(), r.Record(first));
        r.h.opts.SetBool("RecModeApp", FALSE, FALSE);
        r.h.opts.SetBool("RecModeIns", FALSE, FALSE);
        EXPECT_EQ(16000u, r.Record(second, 32000)); // overwrite from 2 s: one second beyond the old end
        EXPECT_TRUE(Join({Slice(first, 0, 2), second}) == SoundBytes(r.wf));
        ASSERT_EQ(2u, r.h.undo.size());
        EXPECT_EQ(7, r.h.undo[1]->kind);
        EXPECT_EQ(32000u, r.h.undo[1]->start);
        EXPECT_EQ(80000u, r.h.undo[1]->end);
    }
    {
        Rec r;
        ASSERT_EQ(first.size(), r.Record(first));
        r.h.opts.SetBool("RecModeApp", FALSE, FALSE);
        r.h.opts.SetBool("RecModeIns", TRUE, FALSE);
        EXPECT_EQ(second.size(), r.Record(second, 32000));
        EXPECT_TRUE(Join({Slice(first, 0, 2), second, Slice(first, 2, 4)}) == SoundBytes(r.wf));
        EXPECT_EQ(6, r.h.undo[1]->kind);
        EXPECT_EQ(32000u, r.h.pos); // the view stays at the start in insert mode
    }
}

// Events start a new unit: a half-filled unit is written first, so the marks land exactly on the
// block that carried them; pause marks that coincide with a start or resume make no bookmark.
TEST(RecPipeline, EventsLandOnTheirBlockAndCoincidingPausesAreDropped) {
    struct Case {
        DWORD events;
        std::vector<int> kinds; // bookmark kinds at the event's block
    } cases[] = {
        {RECEV_RESUME_MANUAL | RECEV_PAUSE_MANUAL | RECEV_PAUSE_SOUND, {5, 2}},
        {RECEV_START | RECEV_PAUSE_MANUAL | RECEV_PAUSE_SOUND, {1}},
        {RECEV_RESUME_SOUND | RECEV_PAUSE_SOUND, {6, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events);
        Rec r;
        r.h.opts.SetBool("BookCreateBMA", TRUE, FALSE);
        r.h.opts.SetInt("BookEventBMA", 255, FALSE);
        const Bytes src = Pattern({{'s', 1}});
        ASSERT_TRUE(r.wf.StartRecWF(0, FALSE));
        FILETIME now{}, times[8] = {};
        GetSystemTimeAsFileTime(&now);
        for (FILETIME& t : times)
            t = now;
        r.wf.QueueRecBuf(src.data(), 800, 0, nullptr, nullptr); // half a unit of 0.1 s
        r.wf.QueueRecBuf(src.data() + 800, 3200, c.events, &now, times);
        r.wf.QueueRecBuf(src.data() + 4000, static_cast<DWORD>(src.size() - 4000), 0, nullptr, nullptr);
        r.wf.StopRec();
        EXPECT_TRUE(src == SoundBytes(r.wf));
        std::vector<int> kinds;
        for (auto& [kind, at] : KindsAndPositions(r)) {
            if (kind == 3)
                continue; // the stop
            EXPECT_EQ(800u, at) << "kind " << kind;
            kinds.push_back(kind);
        }
        EXPECT_EQ(c.kinds, kinds);
    }
}

// A new sound recorded as MPEG layer-3 takes the MP3 settings of the options (file type, tag).
TEST(RecPipeline, ANewMp3SoundTakesTheMp3SettingsOfTheOptions) {
    struct Mp3Harness : Harness {
        using Harness::Harness;
        std::vector<BYTE> format;
        const WAVEFORMATEX* GetRecFormat() override {
            return reinterpret_cast<const WAVEFORMATEX*>(format.data());
        }
    };
    SoundRoot sound{kConf};
    dict::test::TestRoot root;
    Mp3Harness h{root.Path()};
    DWORD max = 0;
    acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &max);
    h.format.assign(std::max<DWORD>(max, 64), 0);
    auto* mp3 = reinterpret_cast<WAVEFORMATEX*>(h.format.data());
    mp3->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    WAVEFORMATEX pcm = Pcm(8000, 16, 1);
    ASSERT_EQ(MMSYSERR_NOERROR, acmFormatSuggest(nullptr, &pcm, mp3, static_cast<DWORD>(h.format.size()),
                                                 ACM_FORMATSUGGESTF_WFORMATTAG));
    h.opts.SetInt("MP3TypeFile", 0, FALSE);
    h.opts.SetBool("MP3UseTag", TRUE, FALSE);
    h.opts.SetStr("MP3TagTitle", "Morning dictation", FALSE);
    CWaveFile wf{&h};
    ASSERT_EQ(wf.GetMP3Opt().MP3UseTag, FALSE);
    const BOOL started = wf.StartRecWF(0, FALSE);
    if (started)
        wf.StopRec();
    ASSERT_TRUE(wf.GetWFmt());
    EXPECT_EQ(wf.GetWFmt()->wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(wf.GetMP3Opt().MP3TypeFile, 0);
    EXPECT_EQ(wf.GetMP3Opt().MP3UseTag, TRUE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(wf.GetMP3Opt().tag) + 3, 17), "Morning dictation");
}
