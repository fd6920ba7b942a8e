// Inserting and pasting sound into a CWaveFile, the CF_WAVE image both ways, the clipboard list
// rendered to a file, and the background worker with its pause and abort.

#include "WaveFile.h"

#include "AppOptProf.h"
#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "MsgBoxHook.h"
#include "TestRoot.h"
#include "engine/audio/testsupport/TestWaveView.h"
#include "WavFixture.h"
#include "WaveEdit.h"
#include "WinUser.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <thread>

using namespace wavtest;

namespace {
// A view that records what the sound tells it, from whatever thread.
class EditView : public dict::test::EndsWaveView {
public:
    // Counts calls and ignores the percentage. The copy loop looks for a pause before it sets
    // progress, so a pause raised here holds the worker at the next block, after one has been
    // copied.
    void ProgressSet(int) override {
        ++progress;
        if (pauseAtFirstProgress.exchange(false))
            g_WaitCancel.pause = true;
    }
    // Counted, not just flagged, so that a test can demand exactly one notification.
    void PostBooksChanged() override { ++booksChanged; }
    // Ten seconds bound the wait for a worker that never ends.
    std::vector<BOOL> WaitEnd() { return EndsWaveView::WaitEnd(std::chrono::seconds(10)); }

    std::atomic<int> progress{0};
    std::atomic<int> booksChanged{0};
    std::atomic<bool> pauseAtFirstProgress{false};
};

// Filled by the hook, possibly on the worker and without a lock, so tests read it only after the
// end message.
std::vector<std::string> g_boxes;
int RecordBox(HWND, const char* text, const char*, UINT) {
    // Answering at once keeps a message box from blocking the run.
    g_boxes.emplace_back(text);
    return IDOK;
}

// Holds the options and process-wide hooks for one test. Sounds are declared after it, so they are
// destroyed while the view and the folder still exist.
struct EditEnv {
    dict::test::TestRoot root;
    CAppOptProf opts;
    EditView view;
    EditEnv() {
        opts.SetProduct("EDITION_DOMSE", "mur");
        // A subfolder of its own keeps the source files, which lie in the root, out of the
        // TempFiles count.
        opts.SetStr("FoldTemp", root.File("tmp").c_str(), FALSE);
        ::mkdir(root.File("tmp").c_str(), 0700);
        dict::audio::SetOptions(&opts);
        dict::audio::SetFilePrefix("mur");
        dict::SetMessageBoxHook(RecordBox);
        g_boxes.clear();
        g_WaitState = 0;
        g_WaitCancel.pause = false;
        g_WaitCancel.abort = false;
        theLastError.Clear();
    }
    ~EditEnv() {
        // The hook and options are withdrawn before the members they refer to are destroyed.
        g_WaitState = 0;
        dict::SetMessageBoxHook(nullptr);
        dict::audio::SetOptions(nullptr);
    }
    // The defaults give one byte per sample at 8000 Hz, so in most tests byte offsets equal sample
    // numbers and 800 bytes last 0.1 s.
    std::string Wav(const char* name, const Bytes& audio, WORD bits = 8, DWORD rate = 8000) {
        Bytes c;
        AddChunk(c, "fmt ", PcmFmt(1, rate, bits));
        AddChunk(c, "data", audio);
        std::string p = root.File(name);
        WriteFile(p, Riff(c));
        return p;
    }
    // Files left in the engine's temporary folders (the work folder below FoldTemp included).
    int TempFiles() {
        int n = 0;
        std::vector<std::string> dirs = {root.File("tmp")};
        // The list grows while it is walked, which is how subfolders get visited. An index stays
        // usable after push_back, where an iterator might not.
        for (size_t i = 0; i < dirs.size(); ++i) {
            DIR* d = ::opendir(dirs[i].c_str());
            if (!d)
                continue;
            while (dirent* e = ::readdir(d)) {
                std::string name = e->d_name;
                if (name == "." || name == "..")
                    continue;
                // "saves" holds the announcements of this process's save files, no sound
                if (e->d_type == DT_DIR && name != "saves")
                    dirs.push_back(dirs[i] + "/" + name);
                else if (e->d_type != DT_DIR)
                    ++n;
            }
            ::closedir(d);
        }
        return n;
    }
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes v;
    for (const Bytes& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

// There is no range check: from + n must not exceed the size of b.
Bytes Slice(const Bytes& b, size_t from, size_t n) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

// The caller owns the block and frees it. Movable memory has to be locked to get an address, and
// the unlock leaves it as a clipboard block would arrive.
HGLOBAL ToGlobal(const Bytes& b) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, b.size());
    std::memcpy(GlobalLock(h), b.data(), b.size());
    GlobalUnlock(h);
    return h;
}

// The same RIFF image that Wav writes to disk, but in memory for the paste tests.
Bytes Image(const Bytes& audio, WORD bits = 8, DWORD rate = 8000) {
    Bytes c;
    AddChunk(c, "fmt ", PcmFmt(1, rate, bits));
    AddChunk(c, "data", audio);
    return Riff(c);
}
} // namespace

TEST(WaveInsert, FileOfTheSameFormatWithBookmarks) {
    // The ramp shows where each byte came from, while the constant block marks the inserted part.
    Bytes a = Ramp(3000), b(1000, 0x55);
    struct Case {
        const char* name;
        DWORD at;
        Bytes expect;
    } cases[] = {
        {"at the start", 0, Concat({b, a})},
        {"in the middle", 1200, Concat({Slice(a, 0, 1200), b, Slice(a, 1200, 1800)})},
        {"at the end", 3000, Concat({a, b})},
    };
    for (const Case& c : cases) {
        EditEnv env;
        CWaveFile wf(&env.view);
        ASSERT_EQ(1, wf.OpenWFile(env.Wav("a.wav", a).c_str()));
        // bookmarks stand at least a tenth of a second apart
        DWORD before = c.at ? wf.GetBookmarks().AddBookmark(c.at - 800, c.at - 800) : 0;
        DWORD at = wf.GetBookmarks().AddBookmark(c.at, c.at);
        std::string bPath = env.Wav("b.wav", b);
        // Called directly with the wait state at 0, which is why no end message may follow.
        EXPECT_EQ(1000u, wf.InsFile(bPath.c_str(), c.at)) << c.name;
        EXPECT_EQ(c.expect, ReadAll(wf)) << c.name;
        EXPECT_EQ(c.at + 1000, wf.GetBookmarks().GetStart(at))
            << c.name << ": a bookmark at the position moves";
        if (c.at) {
            EXPECT_EQ(c.at - 800, wf.GetBookmarks().GetStart(before)) << c.name << ": one before it stays";
        }
        EXPECT_EQ(1, env.view.booksChanged.load()) << c.name;
        EXPECT_EQ(0u, env.view.EndCount()) << c.name << ": no background operation, no end message";
        EXPECT_EQ(1, env.TempFiles()) << c.name << ": only the work file";
    }
}

TEST(WaveInsert, OtherFormatIsConvertedFirst) {
    EditEnv env;
    CWaveFile wf(&env.view);
    ASSERT_EQ(1, wf.OpenWFile(env.Wav("a.wav", Bytes(800, 0x80)).c_str()));
    // 0.1 s of 16-bit 8000 Hz becomes 0.1 s of 8-bit
    Bytes loud;
    for (int i = 0; i < 800; ++i) {
        // Low byte first, the samples alternate between -16384 and 16384, so the inserted part is
        // far from silence.
        loud.push_back(0x00);
        loud.push_back(i % 2 ? 0x40 : 0xC0);
    }
    std::string b = env.Wav("b.wav", loud, 16);
    DWORD n = wf.InsFile(b.c_str(), 400);
    // 1600 bytes of 16-bit sound are 800 samples, hence 800 bytes at 8 bits; the converter may
    // miss that by 8 samples, or 1 ms.
    EXPECT_NEAR(800.0, n, 8.0);
    EXPECT_EQ(800 + n, wf.GetLength());
    Bytes all = ReadAll(wf);
    // The last byte before the insert is still 8-bit silence, 0x80, so nothing spilled over the
    // border.
    EXPECT_EQ(0x80, all[399]);
    EXPECT_NE(0x80, all[400 + n / 2]) << "the converted audio is there";
    EXPECT_EQ(1, env.TempFiles()) << "the intermediate files are gone, the work file stays";
}

TEST(WavePaste, OwnClipboardListNeedsNoAudioCopy) {
    EditEnv env;
    CWaveFile wf(&env.view);
    Bytes a = Ramp(2000);
    ASSERT_EQ(1, wf.OpenWFile(env.Wav("a.wav", a).c_str()));
    ASSERT_EQ(300u, wf.CopySegs(100, 300));
    DWORD mark = wf.GetBookmarks().AddBookmark(1500, 1500);
    EXPECT_TRUE(wf.PasteClipThread(nullptr, 1000));
    // The message comes although the wait state is 0, because the paste without a handle posts it
    // unconditionally.
    EXPECT_EQ((std::vector<BOOL>{300}), env.view.WaitEnd());
    // The 300 copied bytes stand between the two halves of the sound, and the original at 100
    // stays in place.
    EXPECT_EQ(Concat({Slice(a, 0, 1000), Slice(a, 100, 300), Slice(a, 1000, 1000)}), ReadAll(wf));
    EXPECT_FALSE(wf.GetWorkFile().IsOpen()) << "no audio was written";
    // The bookmark at 1500 lies behind the insert at 1000 and moves by 300.
    EXPECT_EQ(1800u, wf.GetBookmarks().GetStart(mark));
}

TEST(WavePaste, ImageReader) {
    Bytes audio = Ramp(10);
    auto chunks = [](std::initializer_list<std::pair<const char*, Bytes>> list) {
        Bytes c;
        // Odd chunks stay unpadded here: after a 16-byte fmt and a 3-byte junk chunk, the data
        // begins at 12 + 24 + 11 + 8 = 55.
        for (auto& [id, body] : list)
            AddChunk(c, id, body, true);
        return c;
    };
    Bytes imaFmt = {0x11, 0, 1, 0, 0x40, 0x1F, 0, 0, 0xD7, 0x0F, 0, 0, 0, 1, 4, 0, 2, 0, 0xF9, 1};
    // One byte short of the 20, so the extra bytes the format announces are not all there.
    Bytes imaShort = Slice(imaFmt, 0, 19);
    Bytes riffTooBig = Riff(chunks({{"fmt ", PcmFmt(1, 8000, 8)}, {"data", audio}}));
    // The RIFF size field is at offset 4; the value claims far more than the block holds.
    PutLE32(&riffTooBig[4], 0x7FFFFFF0);
    Bytes dataPastBlock = Riff(chunks({{"fmt ", PcmFmt(1, 8000, 8)}, {"data", audio}}));
    // The data size sits 14 bytes before the end, 4 for itself and 10 of audio. Claiming 11 points
    // one byte past the block.
    PutLE32(&dataPastBlock[dataPastBlock.size() - 14], 11);
    Bytes cut = Riff(chunks({{"fmt ", PcmFmt(1, 8000, 8)}, {"data", audio}}));
    // The correct value would be the size minus 8; 4 less puts the end of the RIFF chunk inside
    // the 10 audio bytes.
    PutLE32(&cut[4], static_cast<DWORD>(cut.size() - 8 - 4)); // RIFF ends inside the audio
    // Length and offset are compared only in rows that expect a format. The usual offset 46 is 12
    // for the RIFF header, 8 + 18 for fmt and 8 for the data chunk's header.
    struct Case {
        const char* name;
        Bytes image;
        bool format;
        DWORD length;
        DWORD offset;
    } cases[] = {
        {"PCM", Riff(chunks({{"fmt ", PcmFmt(1, 8000, 8)}, {"data", audio}})), true, 10, 46},
        {"16-byte PCM fmt and a chunk before data",
         Riff(chunks({{"fmt ", PcmFmt(1, 8000, 8, 16)}, {"junk", Bytes(3)}, {"data", audio}})), true, 10, 55},
        {"lower-case ids", Riff(chunks({{"FMT ", PcmFmt(1, 8000, 8)}, {"DATA", audio}}), "riff", "wave"),
         true, 10, 46},
        {"IMA ADPCM with its extra bytes", Riff(chunks({{"fmt ", imaFmt}, {"data", audio}})), true, 10, 48},
        {"extra bytes missing", Riff(chunks({{"fmt ", imaShort}, {"data", audio}})), false, 0, 0},
        {"data before fmt", Riff(chunks({{"data", audio}, {"fmt ", PcmFmt(1, 8000, 8)}})), false, 10, 20},
        {"empty data", Riff(chunks({{"fmt ", PcmFmt(1, 8000, 8)}, {"data", Bytes()}})), true, 0, 46},
        {"no data chunk", Riff(chunks({{"fmt ", PcmFmt(1, 8000, 8)}})), true, 0, 0},
        {"RIFF size beyond the block: the block decides", riffTooBig, true, 10, 46},
        {"data chunk past the block", dataPastBlock, false, 0, 0},
        {"RIFF size ends inside the data", cut, false, 0, 0},
        {"fmt of size 0", Riff(chunks({{"fmt ", Bytes()}, {"data", audio}})), false, 0, 0},
        {"not WAVE", Riff(chunks({{"fmt ", PcmFmt(1, 8000, 8)}}), "RIFF", "AVI "), false, 0, 0},
        {"eleven bytes", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from 99 shows that an expected 0 was really written by the reader.
        DWORD len = 99, off = 99;
        WFmtPtr f = CWaveFile::ReadWFileHdrFromBytes(c.image.data(), c.image.size(), &len, &off);
        EXPECT_EQ(c.format, f != nullptr) << c.name;
        if (c.format) {
            EXPECT_EQ(c.length, len) << c.name;
            EXPECT_EQ(c.offset, off) << c.name;
        }
    }
    // through a global block: its own size bounds the walk
    HGLOBAL h = ToGlobal(riffTooBig);
    DWORD len = 0, off = 0;
    EXPECT_TRUE(CWaveFile::ReadWFileHdrFromMem(h, &len, &off));
    EXPECT_EQ(10u, len);
    GlobalFree(h);
    theLastError.Clear();
    // The handle was freed just above, so the reader must detect a dead block and record the point
    // instead of reading it.
    EXPECT_FALSE(CWaveFile::ReadWFileHdrFromMem(h, &len, &off)) << "a freed block";
    EXPECT_EQ(CString("CWaveFile::ReadWFileHdrFromMem_1"), theLastError.GetPoint());
}

TEST(WavePaste, ImageFromAnotherProgram) {
    Bytes a = Ramp(1000), b(500, 0x33);
    // Built by hand because Image puts fmt first in every case.
    Bytes fmtAfterData;
    AddChunk(fmtAfterData, "data", b);
    AddChunk(fmtAfterData, "fmt ", PcmFmt(1, 8000, 8));
    struct Case {
        const char* name;
        Bytes image;
        DWORD result;
        const char* box;
    } cases[] = {
        {"same format", Image(b), 500, nullptr},
        {"other format, converted", Image(Bytes(1000, 0), 16), 500, nullptr},
        {"data of 0 bytes", Image(Bytes()), 0, "The Clipboard is empty."},
        {"fmt after data", Riff(fmtAfterData), 0,
         "Unexpected error while inserting data from the Clipboard."},
        {"unknown format",
         [] {
             Bytes c;
             Bytes f = PcmFmt(1, 8000, 8);
             // Changes the format tag only, so the header still parses and the refusal must come
             // from the checks on the format.
             f[0] = 0x77;
             AddChunk(c, "fmt ", f);
             AddChunk(c, "data", Bytes(10));
             return Riff(c);
         }(),
         0, "Unexpected error while inserting data from the Clipboard."},
    };
    for (const Case& c : cases) {
        EditEnv env;
        CWaveFile wf(&env.view);
        ASSERT_EQ(1, wf.OpenWFile(env.Wav("a.wav", a).c_str()));
        DWORD mark = wf.GetBookmarks().AddBookmark(600, 600);
        // A nonzero wait state is needed, or neither InsFile nor PasteClip would post the end
        // message waited for below.
        g_WaitState = WAIT_PASTE;
        HGLOBAL h = ToGlobal(c.image);
        ASSERT_TRUE(wf.PasteClipThread(h, 200)) << c.name;
        // Every row must give exactly one message, whether the paste stops early or goes on into
        // InsFile.
        EXPECT_EQ(std::vector<BOOL>{static_cast<BOOL>(c.result)}, env.view.WaitEnd()) << c.name;
        g_WaitState = 0;
        // The worker reads the block, so it is freed only after the end message.
        GlobalFree(h);
        EXPECT_EQ(1000 + c.result, wf.GetLength()) << c.name;
        // With 500 bytes pasted the mark goes from 600 to 1100; if PasteClip shifted it again
        // after InsFile, it would stand at 1600.
        EXPECT_EQ(600 + c.result, wf.GetBookmarks().GetStart(mark)) << c.name << ": moved once";
        if (c.box) {
            EXPECT_EQ(std::vector<std::string>{c.box}, g_boxes) << c.name;
        } else {
            EXPECT_TRUE(g_boxes.empty()) << c.name;
        }
        // Picks the "same format" row by its first letter. The converted row also gives 500 bytes,
        // but its audio is not compared byte for byte.
        if (c.result == 500 && c.name[0] == 's') {
            EXPECT_EQ(Concat({Slice(a, 0, 200), b, Slice(a, 200, 800)}), ReadAll(wf)) << c.name;
        }
        // The one file allowed is the work file, which a paste refused early may never have
        // created.
        EXPECT_LE(env.TempFiles(), 1) << c.name << ": the pasted image's file is gone";
    }
}

TEST(WaveClipboard, RenderImageAndFile) {
    EditEnv env;
    CWaveFile wf(&env.view);
    Bytes a = Ramp(4000);
    ASSERT_EQ(1, wf.OpenWFile(env.Wav("a.wav", a).c_str()));

    theLastError.Clear();
    // A sound without a copied range has nothing to render and must say so through the error
    // record.
    EXPECT_EQ(nullptr, wf.CopyRenderToClip()) << "nothing copied yet";
    EXPECT_EQ(CString("CWaveFile::CopyRenderToClip_1"), theLastError.GetPoint());

    // two pieces: cut a hole so that the copied range spans two segments
    auto hole = wf.CutSegs(600, 100);
    ASSERT_TRUE(hole);
    ASSERT_EQ(1000u, wf.CopySegs(100, 1000));
    // The copied range takes 500 bytes before the hole and 500 after it, from 100 to 599 and from
    // 700 to 1199 of the original.
    Bytes expect = Concat({Slice(a, 100, 500), Slice(a, 700, 500)});

    HGLOBAL h = wf.CopyRenderToClip();
    ASSERT_TRUE(h);
    WavHdrOffs offs;
    // Made only to learn the header's length and the offsets of its size fields; the values are
    // checked in the rendered block.
    std::vector<BYTE> hdr = MakeWavHeader(wf.GetWFmt(), &offs);
    ASSERT_EQ(hdr.size() + 1000, GlobalSize(h));
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(h));
    // A RIFF size does not count its own first 8 bytes.
    EXPECT_EQ(GlobalSize(h) - 8, GetLE32(p + offs.riffSize));
    // The fact chunk counts samples, which equals the byte count only because the sound is 8-bit
    // mono.
    EXPECT_EQ(1000u, GetLE32(p + offs.factCount));
    EXPECT_EQ(1000u, GetLE32(p + offs.dataSize));
    EXPECT_EQ(expect, Bytes(p + hdr.size(), p + hdr.size() + 1000));
    GlobalUnlock(h);
    DWORD len = 0, off = 0;
    // The paste reader must accept what the copy side renders, with the audio beginning right
    // behind the header.
    WFmtPtr f = CWaveFile::ReadWFileHdrFromMem(h, &len, &off);
    ASSERT_TRUE(f);
    EXPECT_TRUE(IsEqualWFmt(f.get(), wf.GetWFmt()));
    EXPECT_EQ(1000u, len);
    EXPECT_EQ(hdr.size(), off);
    GlobalFree(h);

    CString path = wf.CopyRenderToFile();
    ASSERT_FALSE(path.IsEmpty());
    EXPECT_EQ(CString("wav"), path.Right(3));
    CWaveFile back;
    ASSERT_EQ(1, back.OpenWFile(path));
    EXPECT_EQ(expect, ReadAll(back));
    // An outside tool confirms the sample count, so an error shared by this writer and reader
    // would still show up.
    EXPECT_EQ("1000", Capture("soxi -s '" + std::string(path) + "' | tr -d '\\n'"));
    std::vector<CString> rendered = dict::audio::TakeRenderedFiles();
    // The rendered file must be on the engine's list, once and alone.
    EXPECT_EQ(std::vector<CString>{path}, rendered);
}

TEST(WaveWorker, InsertRunsInTheBackgroundAndEndsOnce) {
    EditEnv env;
    CWaveFile wf(&env.view);
    ASSERT_EQ(1, wf.OpenWFile(env.Wav("a.wav", Ramp(1000)).c_str()));
    // 300000 bytes need five blocks of 65536, which explains the minimum of five progress calls
    // below.
    std::string b = env.Wav("b.wav", Bytes(300000, 0x40));
    g_WaitState = WAIT_INSERT;
    ASSERT_TRUE(wf.InsFileThread(b.c_str(), 500));
    EXPECT_EQ(std::vector<BOOL>{300000}, env.view.WaitEnd());
    g_WaitState = 0;
    // The length is read only after the end message, when the worker has finished its insert.
    EXPECT_EQ(301000u, wf.GetLength());
    EXPECT_GE(env.view.progress.load(), 5) << "progress in 64 KB steps";
}

TEST(WaveWorker, PauseHoldsAndAbortLeavesTheSoundAsItWas) {
    for (bool abort : {false, true}) {
        EditEnv env;
        CWaveFile wf(&env.view);
        Bytes a = Ramp(1000);
        ASSERT_EQ(1, wf.OpenWFile(env.Wav("a.wav", a).c_str()));
        DWORD mark = wf.GetBookmarks().AddBookmark(700, 700);
        // Seven blocks, so the loop comes back to its pause check after the first one.
        std::string b = env.Wav("b.wav", Bytes(400000, 0x40));
        // Set before the worker starts, or its first progress call could pass unpaused.
        env.view.pauseAtFirstProgress = true;
        g_WaitState = WAIT_INSERT;
        ASSERT_TRUE(wf.InsFileThread(b.c_str(), 500));
        // the worker stops at its first block and stays there
        dict::test::WaitUntil([] { return g_WaitCancel.pause != 0; });
        ASSERT_TRUE(g_WaitCancel.pause);
        // The view counts the call before it raises the pause flag, so the first call is already
        // in this number.
        int seen = env.view.progress;
        // Long enough for a worker that ignored the pause to show more progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        EXPECT_EQ(seen, env.view.progress.load()) << "paused";
        EXPECT_EQ(0u, env.view.EndCount());
        if (abort)
            g_WaitCancel.abort = true;
        else
            g_WaitCancel.pause = false;
        std::vector<BOOL> ends = env.view.WaitEnd();
        g_WaitState = 0;
        EXPECT_FALSE(g_WaitCancel.pause) << "the worker clears the pause flag at its end";
        if (abort) {
            EXPECT_EQ(std::vector<BOOL>{0}, ends);
            // The first block was already appended to the work file, but no segment refers to it,
            // so the sound reads as before.
            EXPECT_EQ(a, ReadAll(wf)) << "sound unchanged";
            EXPECT_EQ(700u, wf.GetBookmarks().GetStart(mark));
            EXPECT_EQ(0, env.view.booksChanged.load());
            EXPECT_FALSE(theLastError.IsSet()) << "a cancel records nothing";
        } else {
            EXPECT_EQ(std::vector<BOOL>{400000}, ends);
            EXPECT_EQ(401000u, wf.GetLength());
            // The mark at 700 lies behind the insert at 500 and moves by all 400000 bytes.
            EXPECT_EQ(400700u, wf.GetBookmarks().GetStart(mark));
        }
        g_WaitCancel.abort = false;
    }
}

TEST(WaveWorker, SaveRunsInTheBackground) {
    EditEnv env;
    CWaveFile wf(&env.view);
    Bytes a = Ramp(5000);
    ASSERT_EQ(1, wf.OpenWFile(env.Wav("a.wav", a).c_str()));
    std::string out = env.root.File("out.wav");
    g_WaitState = 3;
    ASSERT_TRUE(wf.SaveFileThread(out.c_str(), FALSE));
    // The output is opened only after this message, because until then the worker may still be
    // writing it.
    EXPECT_EQ(std::vector<BOOL>{TRUE}, env.view.WaitEnd());
    g_WaitState = 0;
    CWaveFile back;
    ASSERT_EQ(1, back.OpenWFile(out.c_str()));
    // Reading the file back checks the saved audio itself, which the end message alone does not
    // prove.
    EXPECT_EQ(a, ReadAll(back));
}
