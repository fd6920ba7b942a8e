// DSS import through the decoder module: the binding, decoding G.723.1 files into PCM with index
// marks and header notes, the background decode, cancel, refusals, and a DSS file inserted.

#include "WaveFile.h"

#include "AppOptProf.h"
#include "AudioEnv.h"
#include "DssFixture.h"
#include "ErrorRecord.h"
#include "FileDSS.h"
#include "TestRoot.h"
#include "engine/audio/testsupport/TestWaveView.h"
#include "WaveEdit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace dsstest;
using wavtest::ReadAll;

namespace {
// Runs the DSS import against the decoder module at DICT_DSSCORE_PATH with files built by the
// fixture. DssEnv sets up the process-wide options, binding, error reporter and wait flags, and
// takes them down again. With the automation engine on, OpenWFile decodes at once and returns 1;
// with a view and the engine off it returns 2, and the outcome arrives as an end message that
// WaitEnd collects. The reporter counts its calls, so tests can tell a reported failure from a
// silent cancel.
std::atomic<int> g_reports{0};
// May be called on the decode worker, which is why the counter is atomic.
void CountReport() {
    ++g_reports;
}

// The worker calls these overrides while the test thread reads the fields, so all of them are
// atomic.
class DssView : public dict::test::EndsWaveView {
public:
    void ProgressSet(int percent) override {
        last = percent;
        // exchange lets the abort fire once only. The decode loop tests for a cancel before it
        // sets progress, so one more block is decoded before the flag is seen.
        if (abortAtFirst.exchange(false))
            g_WaitCancel.abort = true;
    }
    void BeginProgress(BOOL on, UINT) override { began = on; }
    // Limits the wait to 20 seconds, so a lost end message cannot hang the test.
    std::vector<BOOL> WaitEnd() { return EndsWaveView::WaitEnd(std::chrono::seconds(20)); }
    std::atomic<int> last{-1};
    std::atomic<bool> abortAtFirst{false};
    std::atomic<bool> began{false};
};

// Make one per test and declare sounds after it, so that they are destroyed before the view and
// options they use.
struct DssEnv {
    dict::test::TestRoot root;
    CAppOptProf opts;
    CFileDSS dss;
    DssView view;
    DssEnv() {
        opts.SetProduct("EDITION_DOMSE", "mur");
        opts.SetStr("FoldTemp", root.File("").c_str(), FALSE);
        opts.SetBool("DSSEnableBM", TRUE, FALSE);
        opts.SetBool("DSSEnableHDR", TRUE, FALSE);
        dict::audio::SetOptions(&opts);
        dict::audio::SetFilePrefix("mur");
        dict::audio::SetErrorReporter(CountReport);
        g_reports = 0;
        g_WaitState = 0;
        g_WaitCancel.pause = g_WaitCancel.abort = false;
        // The library path has to be set before Bind or InitDSS loads the module.
        CFileDSS::SetLibraryPath(DICT_DSSCORE_PATH);
        theLastError.Clear();
    }
    // Runs before the members are destroyed, so the globals do not keep pointers to a dead dss or
    // opts.
    ~DssEnv() {
        g_WaitState = 0;
        dict::audio::SetAutomationEngine(FALSE);
        dict::audio::SetDSSBinding(nullptr);
        dict::audio::SetErrorReporter(nullptr);
        dict::audio::SetOptions(nullptr);
        CFileDSS::SetLibraryPath("");
    }
    // Kept out of the constructor so that a test can examine loading by itself or run with no
    // binding.
    bool Bind() {
        if (!dss.InitDSS())
            return false;
        dict::audio::SetDSSBinding(&dss);
        return true;
    }
    // A second call with the same name replaces the file, which the tests with several images rely
    // on.
    std::string Put(const Bytes& b, const char* name = "note.dss") {
        std::string p = root.File(name);
        wavtest::WriteFile(p, b);
        return p;
    }
};

// Root mean square of little-endian 16-bit samples between two byte offsets. from must be even to
// stay on sample borders; an empty range gives 0.
double Rms16(const Bytes& b, size_t from, size_t to) {
    double s = 0;
    size_t n = 0;
    for (size_t i = from; i + 1 < std::min(to, b.size()); i += 2, ++n) {
        double v = static_cast<int16_t>(b[i] | (b[i + 1] << 8));
        s += v * v;
    }
    return n ? std::sqrt(s / static_cast<double>(n)) : 0;
}
} // namespace

TEST(DssBinding, ModuleFromAFixedPathWithItsEntryPoints) {
    DssEnv env;
    ASSERT_TRUE(env.dss.InitDSS()) << theLastError.GetPoint();
    EXPECT_TRUE(env.dss.m_pDecodeToPCM && env.dss.m_pGetExtIndexMark && env.dss.m_pGetHeaderInfoEx &&
                env.dss.m_pCloseDecoder);
    EXPECT_EQ(0, env.dss.InitDecoder());
    EXPECT_TRUE(env.dss.m_bInit);
    // This is the value before a file is opened; OpenDSSFile sets its own before playback.
    EXPECT_EQ(0x20005u, env.dss.m_dwParam);
    env.dss.CloseDSS();
    EXPECT_EQ(nullptr, env.dss.m_hLib);
    EXPECT_FALSE(env.dss.m_bInit);

    struct Case {
        const char* name;
        const char* path;
        // Point 1 stands for a library that did not load, point 2 for one that loaded but lacks
        // the entry points. Either way the handle must end up null.
        const char* point;
    } cases[] = {
        {"a bare name is never searched for", "libdsscore.so", "CFileDSS::InitDSS_1"},
        {"no module there", "/nonexistent/libdsscore.so", "CFileDSS::InitDSS_1"},
        {"a module without the entry points", "/lib/x86_64-linux-gnu/libm.so.6", "CFileDSS::InitDSS_2"},
    };
    for (const Case& c : cases) {
        CFileDSS::SetLibraryPath(c.path);
        theLastError.Clear();
        CFileDSS d;
        EXPECT_FALSE(d.InitDSS()) << c.name;
        EXPECT_EQ(CString(c.point), theLastError.GetPoint()) << c.name;
        EXPECT_EQ(nullptr, d.m_hLib) << c.name;
        EXPECT_EQ(nullptr, d.m_pInitDecoder) << c.name;
    }
    // without a binding a ".dss" file is not a sound file
    std::string p = env.Put(Bytes(2000, 1));
    // env.dss was closed and never bound, so OpenWFile finds no decoder to hand the file to.
    CWaveFile wf;
    EXPECT_EQ(0, wf.OpenWFile(p.c_str()));
    EXPECT_EQ(CString("CWaveFile::OpenWFile_3"), theLastError.GetPoint());
}

TEST(DssImport, DecodesWithIndexMarksAndNotes) {
    DssEnv env;
    ASSERT_TRUE(env.Bind()) << theLastError.GetPoint();
    Bytes frames = G7231Frames(env.root.File(""), 3.0, 400);
    ASSERT_FALSE(frames.empty());
    std::string path = env.Put(MakeDss(frames, DssFields{}));
    dict::audio::SetAutomationEngine(TRUE); // decoded at once
    CWaveFile wf;
    ASSERT_EQ(1, wf.OpenWFile(path.c_str())) << theLastError.GetText();
    const WAVEFORMATEX* f = wf.GetWFmt();
    EXPECT_EQ(WAVE_FORMAT_PCM, f->wFormatTag);
    EXPECT_EQ(8000u, f->nSamplesPerSec);
    EXPECT_EQ(16000u, f->nAvgBytesPerSec);
    EXPECT_EQ(2, f->nBlockAlign);
    // A block is 240 samples of 2 bytes.
    EXPECT_EQ(0u, wf.GetLength() % 480) << "whole decoded blocks";
    EXPECT_GE(wf.GetLenSec(), 3.0);
    // Three seconds are 100 blocks of 30 ms; the upper bound leaves room for about 23 more.
    EXPECT_LE(wf.GetLenSec(), 3.7);
    EXPECT_EQ(CString(path.c_str()), wf.GetSourceName());
    EXPECT_EQ(CString("note"), wf.GetFileName(FALSE, FALSE));
    EXPECT_FALSE(wf.GetOpenedFile().IsOpen());
    EXPECT_TRUE(wf.GetWorkFile().IsOpen());
    // the sine is there
    Bytes pcm = ReadAll(wf);
    // At 16000 bytes per second this range is the second second, well away from both ends of the
    // sound.
    EXPECT_GT(Rms16(pcm, 16000, 32000), 1000.0);

    const CBookmarks& b = wf.GetBookmarks();
    ASSERT_EQ(2, b.GetListCount());
    EXPECT_EQ(CString("01"), b.GetText(b.GetID(0), FALSE));
    // Positions are in bytes: 24000 is 1.5 s and 40000 below is 2.5 s at 16000 bytes per second.
    EXPECT_EQ(24000u, b.GetStart(b.GetID(0)));
    EXPECT_EQ(CString("02"), b.GetText(b.GetID(1), FALSE));
    EXPECT_EQ(40000u, b.GetStart(b.GetID(1)));

    CString notes = wf.GetFileNotes();
    // Finding the text at 0 checks the order of the lines as well as their content.
    EXPECT_EQ(0, notes.Find("Job Number: 42\r\nAuthor ID: JOHN\r\nCreated Date: ")) << notes.GetString();
    int created = notes.Find("Created Date: "), completed = notes.Find("Completed Date: ");
    ASSERT_GT(completed, created);
    // Each year is searched for only in its own line, so swapped dates would fail. 2049 and 1950
    // are the two sides of the two-digit year rule.
    EXPECT_NE(-1, notes.Mid(created, completed - created).Find("2049")) << notes.GetString();
    EXPECT_NE(-1, notes.Mid(completed).Find("1950")) << notes.GetString();
    EXPECT_NE(-1, notes.Find("\r\nNotes: Check this\r\n")) << notes.GetString();
    EXPECT_EQ(0, wf.GetModified() & WFMOD_NOTES) << "the notes do not mark the sound changed";
    EXPECT_EQ(0, g_reports.load());
}

TEST(DssImport, OptionsAndEmptyHeaderFields) {
    DssEnv env;
    ASSERT_TRUE(env.Bind());
    Bytes frames = G7231Frames(env.root.File(""), 1.0, 300);
    ASSERT_FALSE(frames.empty());
    DssFields bare;
    bare.job = 0;
    // Blanks only: trimming makes the author empty, so its line has to disappear.
    bare.author = "    ";
    bare.notes = "";
    bare.marks = std::vector<DWORD>(20, 100);
    bare.markCount = 300; // more than the header holds: clamped
    dict::audio::SetAutomationEngine(TRUE);
    {
        CWaveFile wf;
        ASSERT_EQ(1, wf.OpenWFile(env.Put(MakeDss(frames, bare)).c_str()));
        CString notes = wf.GetFileNotes();
        EXPECT_EQ(0, notes.Find("Created Date: ")) << notes.GetString();
        // Replace returns the number of line ends it changed, which here is the number of lines.
        EXPECT_EQ(2, notes.Replace("\r\n", "\n")) << "two date lines only";
        EXPECT_EQ(1, wf.GetBookmarks().GetListCount()) << "sixteen marks at one time make one bookmark";
    }
    // With both options off, the same import has to leave marks and notes empty although the file
    // contains them.
    env.opts.SetBool("DSSEnableBM", FALSE, FALSE);
    env.opts.SetBool("DSSEnableHDR", FALSE, FALSE);
    {
        CWaveFile wf;
        ASSERT_EQ(1, wf.OpenWFile(env.Put(MakeDss(frames, DssFields{})).c_str()));
        EXPECT_EQ(0, wf.GetBookmarks().GetListCount());
        EXPECT_TRUE(wf.IsFileNotesEmpty());
    }
}

TEST(DssImport, InvalidFilesAreRefused) {
    DssEnv env;
    ASSERT_TRUE(env.Bind());
    DssFields unknownCodec;
    unknownCodec.codec = 9;
    Bytes badMagic = MakeDss(Bytes(100, 0), DssFields{});
    // The mark "dss" takes bytes 1 to 3, so this spoils its middle letter.
    badMagic[2] = 'x';
    struct Case {
        const char* name;
        Bytes image;
    } cases[] = {
        {"no dss mark", badMagic},
        {"unknown codec", MakeDss(Bytes(100, 0), unknownCodec)},
        {"shorter than its header", Bytes{3, 'd', 's', 's', 0, 0}},
    };
    dict::audio::SetAutomationEngine(TRUE);
    for (const Case& c : cases) {
        theLastError.Clear();
        g_reports = 0;
        CWaveFile wf;
        EXPECT_EQ(0, wf.OpenWFile(env.Put(c.image).c_str())) << c.name;
        // All three cases must be refused by the call that sets the file, with the invalid-file
        // text and not a general module error.
        EXPECT_EQ(CString("CWaveFile::OpenDSSFile_3"), theLastError.GetPoint()) << c.name;
        EXPECT_NE(-1, theLastError.GetText().Find("is an invalid DSS file.")) << c.name;
        // Exactly one report: OpenWFile must not add a second to the one made by OpenDSSFile.
        EXPECT_EQ(1, g_reports.load()) << c.name;
        EXPECT_FALSE(wf.GetWorkFile().IsOpen()) << c.name;
        EXPECT_EQ(0u, wf.GetLength()) << c.name;
    }
}

TEST(DssImport, BackgroundDecodeAndCancel) {
    for (bool cancel : {false, true}) {
        DssEnv env;
        ASSERT_TRUE(env.Bind());
        Bytes frames = G7231Frames(env.root.File(""), 2.0, 500);
        ASSERT_FALSE(frames.empty());
        std::string path = env.Put(MakeDss(frames, DssFields{}));
        // Set before the open, because the worker may reach its first progress call before
        // OpenWFile returns.
        env.view.abortAtFirst = cancel;
        auto wf = std::make_unique<CWaveFile>(&env.view);
        ASSERT_EQ(2, wf->OpenWFile(path.c_str())) << "decoded on the worker";
        EXPECT_TRUE(env.view.began.load());
        std::vector<BOOL> ends = env.view.WaitEnd();
        // Comparing the whole vector also proves that only one end message came.
        EXPECT_EQ(std::vector<BOOL>{cancel ? 0 : 1}, ends);
        EXPECT_EQ(WAIT_DSS, g_WaitState.load()) << "the view resets the state when it handles the end";
        g_WaitState = 0;
        if (cancel) {
            EXPECT_EQ(0, g_reports.load()) << "a cancel reports nothing";
            EXPECT_FALSE(wf->GetWorkFile().IsOpen()) << "no work file is left";
            EXPECT_EQ(0u, wf->GetLength());
        } else {
            // The final 100 is set after marks and notes, so it shows that the import ran to its
            // end.
            EXPECT_EQ(100, env.view.last.load());
            EXPECT_GE(wf->GetLenSec(), 2.0);
        }
        g_WaitCancel.abort = false;
    }
}

TEST(DssImport, InsertedFileIsDecodedOnTheInsertWorker) {
    DssEnv env;
    ASSERT_TRUE(env.Bind());
    Bytes frames = G7231Frames(env.root.File(""), 1.0, 500);
    ASSERT_FALSE(frames.empty());
    std::string dss = env.Put(MakeDss(frames, DssFields{}));
    std::string wav = env.root.File("a.wav");
    // Half a second of 16-bit mono at 8000 Hz is 8000 bytes, in the same format as the decoded DSS
    // sound, so the insert needs no conversion.
    ASSERT_EQ(0, wavtest::RunCmd("sox -n -r 8000 -b 16 -c 1 '" + wav + "' synth 0.5 sine 300"));
    CWaveFile wf(&env.view);
    ASSERT_EQ(1, wf.OpenWFile(wav.c_str()));
    // This state makes InsFile post the end message, while the DSS decode inside it, which posts
    // only for WAIT_DSS, stays silent.
    g_WaitState = WAIT_INSERT;
    ASSERT_TRUE(wf.InsFileThread(dss.c_str(), 4000));
    std::vector<BOOL> ends = env.view.WaitEnd();
    g_WaitState = 0;
    ASSERT_EQ(1u, ends.size()) << "one end message, for the insert";
    // One second of decoded sound is 16000 bytes, and the decoder's whole blocks bring it above
    // that.
    EXPECT_GT(ends[0], 16000);
    EXPECT_EQ(8000u + static_cast<DWORD>(ends[0]), wf.GetLength());
}
