// Saving: the layout written, files read back by sox and ffmpeg, the in-place rewrite, the work
// file's header, what a failed or killed save leaves behind, and what a save keeps of files
// written by other programs (INFO fields, marker notes and regions, exact sample counts), read
// back by sox, ffprobe and a chunk walker of the test's own.

#include "WaveFile.h"

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "MsgBoxHook.h"
#include "TestRoot.h"
#include "WindowHooks.h"
#include "WavFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <dirent.h>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wavtest;

namespace {
// Nobody sits at these tests: the disk-full question ("free some space and retry") is answered
// with Cancel, as a user who gives up would, whether or not the window layer is linked in.
int AnswerCancel(HWND, const char*, const char*, UINT) { return IDCANCEL; }
struct AnswerBoxes : ::testing::Environment {
    void SetUp() override {
        dict::SetMessageBoxHook(&AnswerCancel);
        dict::ui::SetMessageBoxHook(&AnswerCancel);
    }
};
const auto* const g_answerBoxes = ::testing::AddGlobalTestEnvironment(new AnswerBoxes);

Bytes Pcm(size_t audioBytes, WORD bits = 16, DWORD rate = 8000) {
    Bytes c;
    AddChunk(c, "fmt ", PcmFmt(1, rate, bits));
    AddChunk(c, "data", Ramp(audioBytes));
    return Riff(c);
}

int CountMatching(const std::string& folder, const std::string& part, const std::string& ext) {
    int n = 0;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string s = e->d_name;
            if (s.find(part) != std::string::npos && s.size() > ext.size() &&
                s.compare(s.size() - ext.size(), ext.size(), ext) == 0)
                ++n;
        }
        ::closedir(d);
    }
    return n;
}

int CountFiles(const std::string& folder, const char* ext) {
    return CountMatching(folder, "", ext);
}
} // namespace

TEST(WavSave, PcmLayoutNotesAndOddData) {
    dict::test::TestRoot root;
    std::string src = root.File("src.wav");
    WriteFile(src, Pcm(24001, 8)); // odd audio: 1.5 s at 8000 Hz 8-bit mono, plus one byte
    CWaveFile wf;
    ASSERT_EQ(1, wf.OpenWFile(src.c_str()));
    wf.SetFileNotes("ab", TRUE);
    std::string out = root.File("out.wav");
    ASSERT_TRUE(wf.SaveFile(out.c_str(), FALSE));
    Bytes f = ReadFile(out);
    // "fmt " of 18 bytes with extra size 0, then "fact" with the sample count
    ASSERT_EQ(0, std::memcmp(&f[12], "fmt ", 4));
    EXPECT_EQ(18u, GetLE32(&f[16]));
    EXPECT_EQ(0u, GetLE16(&f[36]));
    ASSERT_EQ(0, std::memcmp(&f[38], "fact", 4));
    EXPECT_EQ(24001u, GetLE32(&f[46]));
    ASSERT_EQ(0, std::memcmp(&f[50], "data", 4));
    EXPECT_EQ(24001u, GetLE32(&f[54])); // the pad byte is not counted
    size_t after = 58 + 24001;
    EXPECT_EQ(0, f[after]);
    // "ICMT", 3, "ab", NUL and a pad byte
    size_t list = after + 1;
    ASSERT_EQ(0, std::memcmp(&f[list], "LIST", 4));
    ASSERT_EQ(0, std::memcmp(&f[list + 8], "INFOICMT", 8));
    EXPECT_EQ(3u, GetLE32(&f[list + 16]));
    EXPECT_EQ(Bytes({'a', 'b', 0, 0}), Bytes(f.begin() + static_cast<long>(list) + 20, f.end()));
    EXPECT_EQ(f.size() - 8, GetLE32(&f[4]));
    EXPECT_EQ(2, CountFiles(root.Path(), ".wav")); // only src and out
    EXPECT_EQ(0, CountFiles(root.Path(), ".tmp"));

    // sox and ffmpeg read it back: same sample count, same samples
    EXPECT_EQ("24001\n", Capture("soxi -s '" + out + "' 2>/dev/null"));
    std::string raw = root.File("back.raw");
    ASSERT_EQ(0, RunCmd("ffmpeg -v error -y -i '" + out + "' -f u8 -acodec pcm_u8 '" + raw + "'"));
    EXPECT_EQ(Ramp(24001), ReadFile(raw));
}

TEST(WavSave, SoxFileEditedAndSavedKeepsEveryByteInOrder) {
    dict::test::TestRoot root;
    std::string src = root.File("speech.wav");
    ASSERT_EQ(0, RunCmd("sox -n -r 8000 -b 16 -c 1 '" + src + "' synth 2 sine 300:900"));
    CWaveFile wf;
    ASSERT_EQ(1, wf.OpenWFile(src.c_str()));
    Bytes file = ReadFile(src);
    size_t data = FindChunk(file, "data") + 8;
    Bytes audio(file.begin() + static_cast<long>(data), file.begin() + static_cast<long>(data) + 32000);
    auto cut = wf.CutSegs(10000, 6000); // cut 6000 bytes, paste them at 2000
    wf.InsertSegs(2000, cut.get());
    wf.SetModified(WFMOD_AUDIO, 0);
    DWORD id = wf.GetBookmarks().AddBookmark(16000, 0);
    ASSERT_NE(0u, id);
    wf.GetBookmarks().SetText(id, "mark");
    ASSERT_TRUE(wf.SaveFile(src.c_str(), FALSE)); // onto itself
    Bytes expect(audio.begin(), audio.begin() + 2000);
    expect.insert(expect.end(), audio.begin() + 10000, audio.begin() + 16000);
    expect.insert(expect.end(), audio.begin() + 2000, audio.begin() + 10000);
    expect.insert(expect.end(), audio.begin() + 16000, audio.end());
    std::string raw = root.File("back.raw");
    ASSERT_EQ(0, RunCmd("ffmpeg -v error -y -i '" + src + "' -f s16le -acodec pcm_s16le '" + raw + "'"));
    EXPECT_EQ(expect, ReadFile(raw));
    EXPECT_EQ("16000\n", Capture("soxi -s '" + src + "' 2>/dev/null"));

    CWaveFile back;
    ASSERT_EQ(1, back.OpenWFile(src.c_str()));
    ASSERT_EQ(1, back.GetBookmarks().GetListCount());
    DWORD bid = back.GetBookmarks().GetID(0);
    EXPECT_EQ(16000u, back.GetBookmarks().GetStart(bid));
    EXPECT_STREQ("mark", back.GetBookmarks().GetText(bid, FALSE));
}

// A piece of the sound whose place in the new file lies where its source lies within a memory
// page is copied by the kernel from where the buffer's last block leaves it; the pieces before
// and after it go through the buffer. Together they give every byte in order.
TEST(WavSave, PiecesCopiedByTheKernelAndThroughTheBufferKeepEveryByte) {
    dict::test::TestRoot root;
    const size_t audioBytes = 3u << 20;
    const std::string src = root.File("long.wav"), plain = root.File("plain.wav"),
                      out = root.File("edited.wav");
    WriteFile(src, Pcm(audioBytes));
    const Bytes file = ReadFile(src);
    const size_t srcData = FindChunk(file, "data") + 8;
    const Bytes audio(file.begin() + static_cast<long>(srcData),
                      file.begin() + static_cast<long>(srcData + audioBytes));
    auto savedAudio = [&](const std::string& path, size_t* at) {
        const Bytes saved = ReadFile(path);
        *at = FindChunk(saved, "data") + 8;
        return Bytes(saved.begin() + static_cast<long>(*at),
                     saved.begin() + static_cast<long>(std::min(saved.size(), *at + audioBytes)));
    };
    size_t outData = 0;
    {
        CWaveFile whole; // where a save puts the audio
        ASSERT_EQ(1, whole.OpenWFile(src.c_str()));
        whole.SetModified(WFMOD_AUDIO, 0);
        ASSERT_TRUE(whole.SaveFile(plain.c_str(), FALSE));
        EXPECT_EQ(audio, savedAudio(plain, &outData));
    }
    // Cut at p and pasted at q, the piece goes from srcData + p in the source to outData + q.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const DWORD q = 2000, length = (1u << 20) + 6;
    const DWORD p = static_cast<DWORD>(q + 2 * page + (outData + page - srcData % page) % page);
    CWaveFile wf;
    ASSERT_EQ(1, wf.OpenWFile(src.c_str()));
    auto cut = wf.CutSegs(p, length);
    wf.InsertSegs(q, cut.get());
    wf.SetModified(WFMOD_AUDIO, 0);
    ASSERT_TRUE(wf.SaveFile(out.c_str(), FALSE));
    Bytes expect(audio.begin(), audio.begin() + q);
    expect.insert(expect.end(), audio.begin() + p, audio.begin() + p + length);
    expect.insert(expect.end(), audio.begin() + q, audio.begin() + p);
    expect.insert(expect.end(), audio.begin() + p + length, audio.end());
    size_t at = 0;
    EXPECT_TRUE(savedAudio(out, &at) == expect);
    EXPECT_EQ(0u, (srcData + p - (at + q)) % page);
}

TEST(WavSave, InPlaceRewriteKeepsTheAudioAndWritesNewTrailingChunks) {
    dict::test::TestRoot root;
    std::string path = root.File("p.wav");
    {
        CWaveFile wf;
        WriteFile(root.File("src.wav"), Pcm(4000));
        ASSERT_EQ(1, wf.OpenWFile(root.File("src.wav").c_str()));
        wf.SetFileNotes("a long first note that will become shorter", TRUE);
        wf.GetBookmarks().AddBookmark(1000, 2000);
        ASSERT_TRUE(wf.SaveFile(path.c_str(), FALSE));
    }
    Bytes before = ReadFile(path);
    CWaveFile wf;
    ASSERT_EQ(1, wf.OpenWFile(path.c_str()));
    ASSERT_TRUE(wf.GetInPlace());
    ino_t inode = 0;
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    inode = st.st_ino;
    wf.SetFileNotes("short", TRUE);
    ASSERT_TRUE(wf.SaveFile(path.c_str(), FALSE));
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(inode, st.st_ino); // the same file, rewritten behind its audio
    Bytes after = ReadFile(path);
    size_t data = FindChunk(after, "data");
    ASSERT_EQ(FindChunk(before, "data"), data);
    // everything up to the end of the audio is as it was, apart from the RIFF size
    EXPECT_EQ(Bytes(before.begin() + 8, before.begin() + static_cast<long>(data) + 8 + 4000),
              Bytes(after.begin() + 8, after.begin() + static_cast<long>(data) + 8 + 4000));
    EXPECT_EQ(after.size() - 8, GetLE32(&after[4]));
    EXPECT_EQ("2000\n", Capture("soxi -s '" + path + "' 2>/dev/null"));
    CWaveFile back;
    ASSERT_EQ(1, back.OpenWFile(path.c_str()));
    EXPECT_STREQ("short", back.GetFileNotes());
    ASSERT_EQ(1, back.GetBookmarks().GetListCount());
    EXPECT_TRUE(back.GetBookmarks().IsInterval(back.GetBookmarks().GetID(0)));
}

TEST(WavSave, WorkFileHeaderCountsOnlyTheAudio) {
    dict::test::TestRoot root;
    WriteFile(root.File("src.wav"), Pcm(10, 8));
    CWaveFile wf;
    ASSERT_EQ(1, wf.OpenWFile(root.File("src.wav").c_str()));
    Bytes odd = Ramp(7);
    ASSERT_TRUE(wf.AppendWork(odd.data(), 7, nullptr));
    wf.UpdateWorkHdr(TRUE);
    Bytes w = ReadFile(wf.GetWorkFile().GetFilePath().GetString());
    size_t data = FindChunk(w, "data");
    ASSERT_NE(std::string::npos, data);
    EXPECT_EQ(7u, GetLE32(&w[data + 4]));
    EXPECT_EQ(w.size() - 8, GetLE32(&w[4]));
}

TEST(WavSave, RefusalsLeaveTheTargetAsItWas) {
    dict::test::TestRoot root;
    std::string src = root.File("src.wav");
    WriteFile(src, Pcm(2000));
    BoxRecorder boxes;
    CWaveFile wf;
    ASSERT_EQ(1, wf.OpenWFile(src.c_str()));
    // a selection onto its own file (silently), and a missing folder (a stop box names it)
    EXPECT_FALSE(wf.SaveFile(src.c_str(), TRUE));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_FALSE(wf.SaveFile(root.File("nowhere/x.wav").c_str(), FALSE));
    ASSERT_EQ(1u, boxes.Texts().size());
    EXPECT_EQ("The folder '" + root.File("nowhere") + "' for saving this file is not found.",
              boxes.Texts()[0]);
    // cancelled through the abort flag: the target unchanged, no temporary file behind
    std::string target = root.File("t.wav");
    WriteFile(target, Bytes{'o', 'l', 'd'});
    g_WaitCancel.abort = true;
    EXPECT_FALSE(wf.SaveFile(target.c_str(), FALSE));
    g_WaitCancel.abort = false;
    EXPECT_EQ(Bytes({'o', 'l', 'd'}), ReadFile(target));
    EXPECT_EQ(0, CountFiles(root.Path(), ".tmp"));
    EXPECT_TRUE(wf.GetOpenedFile().IsOpen());
}

// A disk that fills while the temporary file is written (the file-size limit of a child process
// stands in for the full disk). The user is asked to free space: Cancel fails the save, leaves the
// target untouched and nothing behind; Retry, once space is free, writes the block again and the
// save completes with every byte.
std::string g_box;
int g_boxes = 0;
bool g_retry = false;
int DiskFullBox(HWND, const char* text, const char*, UINT type) {
    g_box = text ? text : "";
    ++g_boxes;
    if (!g_retry || g_boxes > 1 || (type & 0xF) != MB_RETRYCANCEL)
        return IDCANCEL;
    rlimit lim{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &lim); // the user freed some space
    return IDRETRY;
}

TEST(WavSave, DiskFullAsksAndEitherFailsCleanlyOrContinues) {
    dict::test::TestRoot root;
    std::string src = root.File("src.wav");
    Bytes image = Pcm(300000);
    WriteFile(src, image);
    for (bool retry : {false, true}) {
        SCOPED_TRACE(retry ? "retry" : "cancel");
        std::string target = root.File("t.wav");
        Bytes old = Pcm(100);
        WriteFile(target, old);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            g_retry = retry;
            dict::SetMessageBoxHook(DiskFullBox);
            CWaveFile wf;
            if (wf.OpenWFile(src.c_str()) != 1)
                ::_exit(3);
            rlimit lim{100000, RLIM_INFINITY}; // a soft limit, which the box can lift again
            ::setrlimit(RLIMIT_FSIZE, &lim);
            BOOL ok = wf.SaveFile(target.c_str(), FALSE);
            bool asked = g_boxes == 1 && g_box.find("If you want to continue, free ") != std::string::npos &&
                         g_box.find(" disk space and press 'Retry'.") != std::string::npos;
            if (!asked)
                ::_exit(4);
            ::_exit(ok == (retry ? TRUE : FALSE) ? 0 : 5);
        }
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status)) << "3 open, 4 no or a wrong question, 5 wrong result";
        EXPECT_EQ(0, CountFiles(root.Path(), ".tmp"));
        if (!retry) {
            EXPECT_EQ(old, ReadFile(target));
        } else {
            // the engine's own layout of the same audio: an 18-byte "fmt " and a "fact" chunk
            Bytes now = ReadFile(target);
            ASSERT_EQ(image.size() + 12, now.size());
            EXPECT_TRUE(std::equal(image.end() - 300000, image.end(), now.end() - 300000));
            EXPECT_EQ("150000\n", Capture("soxi -s '" + target + "' 2>/dev/null"));
        }
    }
}

namespace {
// The size of the first file in folder whose name holds part and ends in ext; -1 if there is none.
long long SizeOfMatching(const std::string& folder, const std::string& part, const std::string& ext) {
    long long size = -1;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string s = e->d_name;
            struct stat st {};
            if (s.find(part) != std::string::npos && s.size() > ext.size() &&
                s.compare(s.size() - ext.size(), ext.size(), ext) == 0 &&
                ::stat((folder + "/" + s).c_str(), &st) == 0) {
                size = st.st_size;
                break;
            }
        }
        ::closedir(d);
    }
    return size;
}

long long FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}
} // namespace

// A save killed at any moment leaves the target whole (the old file or the new one) and at most
// its own temporary file, which the first save of a later process removes; leftovers never take
// the numbers of a save, not even all 999 names of the plain numbering.
// The kill moments follow what the saving child has done, not the clock, so that a busy machine
// still sees kills in each stage: in the middle of writing the temporary file (stopped first, so
// that the file is known to be there when the kill lands), and after the new file is in place.
TEST(WavSave, KilledSaveLeavesTheOldOrTheNewFileAndNothingThatBlocks) {
    dict::test::TestRoot root;
    std::string src = root.File("src.wav");
    WriteFile(src, Pcm(4000000));
    std::string target = root.File("t.wav");
    Bytes old = Pcm(1000);
    Bytes audio = Ramp(4000000);
    const std::string prefix = dict::audio::GetFilePrefix().GetString();
    for (int n = 1; n <= 999; ++n)
        WriteFile(root.File(prefix + std::to_string(n) + ".tmp"), Bytes{1});
    enum Stage { WritingTemp, NewInPlace };
    struct Moment {
        Stage stage;
        long long tempBytes; // for WritingTemp: how much of the temporary file is written
    };
    const Moment moments[] = {{WritingTemp, 0},       {WritingTemp, 1000000}, {WritingTemp, 2000000},
                              {WritingTemp, 3000000}, {WritingTemp, 4000000}, {NewInPlace, 0},
                              {NewInPlace, 0},        {WritingTemp, 0},       {WritingTemp, 2500000},
                              {NewInPlace, 0},        {WritingTemp, 500000},  {NewInPlace, 0}};
    const long long newSize = 4000000 + 58;
    int sawOld = 0, sawNew = 0, killedMidSave = 0;
    for (int round = 0; round < static_cast<int>(std::size(moments)); ++round) {
        const Moment m = moments[round];
        SCOPED_TRACE("round " + std::to_string(round));
        WriteFile(target, old);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CWaveFile wf;
            if (wf.OpenWFile(src.c_str()) != 1)
                ::_exit(3);
            for (;;)
                wf.SaveFile(target.c_str(), FALSE);
        }
        const std::string mine = "~" + std::to_string(pid) + "-";
        bool reached = false;
        int status = 0;
        bool ended = false;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             !reached && !ended && std::chrono::steady_clock::now() < until;) {
            if (m.stage == NewInPlace) {
                reached = FileSize(target) == newSize;
            } else if (SizeOfMatching(root.Path(), mine, ".tmp") >= m.tempBytes) {
                // stopped, the child cannot finish this save before the kill: is the file still there?
                ::kill(pid, SIGSTOP);
                ::waitpid(pid, &status, WUNTRACED);
                reached = CountMatching(root.Path(), mine, ".tmp") > 0;
                if (!reached)
                    ::kill(pid, SIGCONT);
            }
            ended = !reached && ::waitpid(pid, &status, WNOHANG) == pid;
            if (!reached)
                ::usleep(200);
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(reached) << "the saving child " << (ended ? "ended" : "never got") << " to the stage";
        killedMidSave += CountMatching(root.Path(), mine, ".tmp");
        Bytes now = ReadFile(target);
        if (now == old) {
            EXPECT_EQ(WritingTemp, m.stage);
            ++sawOld;
            continue;
        }
        ASSERT_EQ(4000000u + 58, now.size());
        ASSERT_TRUE(std::equal(audio.begin(), audio.end(), now.begin() + 58));
        CWaveFile check;
        ASSERT_EQ(1, check.OpenWFile(target.c_str()));
        ASSERT_EQ(4000000u, check.GetLength());
        ++sawNew;
    }
    std::printf("old %d, new %d, killed while writing the temporary file %d\n", sawOld, sawNew,
                killedMidSave);
    EXPECT_GT(sawNew, 0);        // some round got as far as the new file
    EXPECT_GT(killedMidSave, 0); // and some kill came in the middle of a save
    // What a new process's first save does first (a child after a killed one may have done it
    // already; this process has saved before); then a save goes through.
    int left = CountMatching(root.Path(), "~", ".tmp");
    EXPECT_EQ(left, dict::audio::CleanStaleSaveTemps());
    EXPECT_EQ(0, CountMatching(root.Path(), "~", ".tmp"));
    CWaveFile wf;
    ASSERT_EQ(1, wf.OpenWFile(src.c_str()));
    wf.SetFileNotes("saved", TRUE);
    EXPECT_TRUE(wf.SaveFile(target.c_str(), FALSE)) << theLastError.GetText();
    EXPECT_EQ(0, CountMatching(root.Path(), "~", ".tmp"));
    EXPECT_EQ(999, CountMatching(root.Path(), prefix, ".tmp")); // not ours to remove, and no hindrance
}

namespace {
std::string Id(const BYTE* p) {
    return std::string(reinterpret_cast<const char*>(p), 4);
}

// A walker that knows nothing of the engine: the top-level chunks, the cue points and the
// sub-chunks of LIST "adtl" and LIST "INFO".
struct Walk {
    struct Cue {
        DWORD id, position, sampleOffset;
        std::string chunk;
    };
    struct Sub {
        std::string id;
        DWORD cue;
        Bytes body; // after the cue id
    };
    std::vector<std::string> chunks;
    std::vector<Cue> cues;
    std::vector<Sub> adtl;
    std::map<std::string, std::string> info;
    DWORD fact = 0xFFFFFFFFu;
    bool sound = true; // every size fits its container

    explicit Walk(const Bytes& f) {
        size_t p = 12;
        while (p + 8 <= f.size()) {
            std::string id = Id(&f[p]);
            DWORD size = GetLE32(&f[p + 4]);
            if (p + 8 + size > f.size()) {
                sound = false;
                break;
            }
            const BYTE* b = &f[p + 8];
            chunks.push_back(id == "LIST" && size >= 4 ? "LIST " + Id(b) : id);
            if (id == "fact" && size >= 4)
                fact = GetLE32(b);
            if (id == "cue " && size >= 4)
                for (DWORD i = 0, n = GetLE32(b); i < n && 4 + 24 * (i + 1) <= size; ++i) {
                    const BYTE* c = b + 4 + 24 * i;
                    cues.push_back({GetLE32(c), GetLE32(c + 4), GetLE32(c + 20), Id(c + 8)});
                }
            if (id == "LIST" && size >= 4)
                for (size_t q = 4; q + 8 <= size;) {
                    DWORD sub = GetLE32(b + q + 4);
                    if (q + 8 + sub > size) {
                        sound = false;
                        break;
                    }
                    const BYTE* sb = b + q + 8;
                    if (Id(b) == "adtl" && sub >= 4)
                        adtl.push_back({Id(b + q), GetLE32(sb), Bytes(sb + 4, sb + sub)});
                    if (Id(b) == "INFO")
                        info[Id(b + q)] = std::string(reinterpret_cast<const char*>(sb),
                                                      strnlen(reinterpret_cast<const char*>(sb), sub));
                    q += 8 + sub + (sub & 1);
                }
            p += 8 + size + (size & 1);
        }
    }
    const Sub* Find(const std::string& id, DWORD cue) const {
        for (const Sub& s : adtl)
            if (s.id == id && s.cue == cue)
                return &s;
        return nullptr;
    }
};

std::string Text(const Bytes& b) {
    return std::string(reinterpret_cast<const char*>(b.data()),
                       strnlen(reinterpret_cast<const char*>(b.data()), b.size()));
}

std::string Probe(const std::string& path, const std::string& entries) {
    return Capture("ffprobe -v error -show_entries " + entries + " -of default=nw=1 '" + path + "'");
}

} // namespace

// ffmpeg's title, artist and software fields live in LIST "INFO": a save keeps them beside the
// notes, in a stream save and again in an in-place rewrite; sox and ffprobe agree on the length.
TEST(WavKeep, InfoFieldsOfOtherProgramsSurviveEverySave) {
    dict::test::TestRoot root;
    std::string src = root.File("tagged.wav");
    ASSERT_EQ(0, RunCmd("ffmpeg -v error -y -f lavfi -i sine=f=440:d=1.25:r=8000 -ac 1 -c:a pcm_s16le "
                        "-metadata title='Board minutes' -metadata artist='A. Speaker' '" +
                        src + "'"));
    ASSERT_EQ("Board minutes", Walk(ReadFile(src)).info["INAM"]);
    CWaveFile wf;
    ASSERT_EQ(1, wf.OpenWFile(src.c_str()));
    wf.SetFileNotes("checked", TRUE);
    std::string out = root.File("out.wav");
    ASSERT_TRUE(wf.SaveFile(out.c_str(), FALSE)) << theLastError.GetText();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "rewritten in place" : "stream save");
        Walk w(ReadFile(out));
        EXPECT_TRUE(w.sound);
        EXPECT_EQ("Board minutes", w.info["INAM"]);
        EXPECT_EQ("A. Speaker", w.info["IART"]);
        EXPECT_EQ(1u, w.info.count("ISFT"));
        EXPECT_EQ(round ? "shorter" : "checked", w.info["ICMT"]);
        std::string tags = Probe(out, "format_tags=title,artist,comment");
        EXPECT_NE(std::string::npos, tags.find("TAG:title=Board minutes")) << tags;
        EXPECT_NE(std::string::npos, tags.find("TAG:artist=A. Speaker")) << tags;
        EXPECT_EQ("10000\n", Capture("soxi -s '" + out + "' 2>/dev/null"));
        EXPECT_EQ("duration_ts=10000\n", Probe(out, "stream=duration_ts"));
        if (round == 0) {
            CWaveFile again;
            ASSERT_EQ(1, again.OpenWFile(out.c_str()));
            ASSERT_TRUE(again.GetInPlace());
            struct stat before {};
            ::stat(out.c_str(), &before);
            again.SetFileNotes("shorter", TRUE);
            ASSERT_TRUE(again.SaveFile(out.c_str(), FALSE));
            struct stat after {};
            ::stat(out.c_str(), &after);
            EXPECT_EQ(before.st_ino, after.st_ino); // rewritten in place, not copied
        }
    }
}

// The fact chunk tells the samples there are, not the byte count's guess: ADPCM and GSM files of
// sox (whose last block is padded) saved whole, and with a block cut out, give ffprobe the sound's
// length; sox counts by the blocks and agrees within the padding of one block.
TEST(WavKeep, FactCountIsExactForCodedFiles) {
    dict::test::TestRoot root;
    struct Case {
        const char* name;
        const char* encoding;
        DWORD samplesPerBlock;
    } const cases[] = {{"ima", "ima-adpcm", 505}, {"ms", "ms-adpcm", 500}, {"gsm", "gsm-full-rate", 320}};
    const DWORD frames = 10960; // 1.37 s at 8000 Hz
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string src = root.File(std::string(c.name) + ".wav");
        ASSERT_EQ(0, RunCmd("sox -n -r 8000 -c 1 -e " + std::string(c.encoding) + " '" + src +
                            "' synth 1.37 sine 440 vol 0.5"));
        ASSERT_EQ(frames, Walk(ReadFile(src)).fact);
        for (int cut = 0; cut < 2; ++cut) {
            SCOPED_TRACE(cut ? "a block cut out" : "whole");
            CWaveFile wf;
            ASSERT_EQ(1, wf.OpenWFile(src.c_str())) << theLastError.GetText();
            if (cut) {
                DWORD block = wf.GetBlockAlign();
                ASSERT_NE(nullptr, wf.CutSegs(block * 3, block).get());
                wf.SetModified(WFMOD_AUDIO, 0);
            }
            wf.SetFileNotes("n", TRUE);
            std::string out = root.File(std::string(c.name) + (cut ? "-cut" : "") + ".out.wav");
            ASSERT_TRUE(wf.SaveFile(out.c_str(), FALSE)) << theLastError.GetText();
            const DWORD expect = frames - (cut ? c.samplesPerBlock : 0);
            EXPECT_EQ(expect, Walk(ReadFile(out)).fact);
            EXPECT_EQ("duration_ts=" + std::to_string(expect) + "\n", Probe(out, "stream=duration_ts"));
            long sox = std::atol(Capture("soxi -s '" + out + "' 2>/dev/null").c_str());
            EXPECT_GE(sox, static_cast<long>(expect));
            EXPECT_LT(sox, static_cast<long>(expect + c.samplesPerBlock));
        }
    }
}

// Markers as another editor writes them: cue points with ids of its own, "labl" names, "note"
// texts, "ltxt" regions with a purpose and a text, and a sub-chunk kind the engine does not know.
// Names and notes become the bookmarks' texts, regions their intervals; a save writes the cue
// position as well as the sample offset and gives back what it read under the new ids.
TEST(WavKeep, MarkersOfOtherEditorsAreReadAndKept) {
    dict::test::TestRoot root;
    auto sub = [](Bytes& list, const char* id, DWORD cue, const Bytes& rest) {
        Bytes b;
        Add32(b, cue);
        b.insert(b.end(), rest.begin(), rest.end());
        AddChunk(list, id, b);
    };
    auto text = [](const char* t) { return Bytes(t, t + std::strlen(t) + 1); };
    Bytes cue;
    Add32(cue, 2);
    for (DWORD id : {7u, 9u}) {
        DWORD sample = id == 7 ? 1000 : 3000;
        Add32(cue, id);
        Add32(cue, sample);
        Add4(cue, "data");
        Add32(cue, 0);
        Add32(cue, 0);
        Add32(cue, sample);
    }
    Bytes adtl;
    Add4(adtl, "adtl");
    sub(adtl, "labl", 7, text("Intro"));
    sub(adtl, "note", 7, text("speaker one"));
    sub(adtl, "labl", 9, text("Region"));
    Bytes ltxt;
    Add32(ltxt, 2000); // samples
    Add4(ltxt, "rgn ");
    Add16(ltxt, 49);
    Add16(ltxt, 9);
    Add16(ltxt, 0);
    Add16(ltxt, 1252);
    Bytes rt = text("region text");
    ltxt.insert(ltxt.end(), rt.begin(), rt.end());
    sub(adtl, "ltxt", 9, ltxt);
    sub(adtl, "file", 9, Bytes{'m', 'e', 'd', 'i', 1, 2, 3});
    Bytes c;
    AddChunk(c, "fmt ", PcmFmt(1, 8000, 16));
    AddChunk(c, "data", Ramp(16000));
    AddChunk(c, "cue ", cue);
    AddChunk(c, "LIST", adtl);
    std::string src = root.File("marked.wav");
    WriteFile(src, Riff(c));

    CWaveFile wf;
    ASSERT_EQ(1, wf.OpenWFile(src.c_str()));
    CBookmarks& b = wf.GetBookmarks();
    ASSERT_EQ(2, b.GetListCount());
    DWORD intro = b.GetID(0), region = b.GetID(1);
    EXPECT_EQ(2000u, b.GetStart(intro));
    EXPECT_FALSE(b.IsInterval(intro));
    EXPECT_STREQ("Intro\r\nspeaker one", b.GetText(intro, FALSE));
    EXPECT_STREQ("Intro", b.GetText(intro, TRUE));
    EXPECT_EQ(6000u, b.GetStart(region));
    EXPECT_EQ(10000u, b.GetEnd(region));
    EXPECT_STREQ("Region", b.GetText(region, FALSE));

    // the text of the region is the user's now; the intro keeps its name and note
    b.SetText(region, "Changed");
    wf.SetModified(WFMOD_BOOKS, 0);
    std::string out = root.File("out.wav");
    ASSERT_TRUE(wf.SaveFile(out.c_str(), FALSE));
    Walk w(ReadFile(out));
    ASSERT_TRUE(w.sound);
    ASSERT_EQ(2u, w.cues.size());
    for (const Walk::Cue& q : w.cues) {
        EXPECT_EQ("data", q.chunk);
        EXPECT_EQ(q.sampleOffset, q.position); // the position in samples, as players read it
    }
    EXPECT_EQ(1000u, w.cues[0].sampleOffset);
    EXPECT_EQ(3000u, w.cues[1].sampleOffset);
    DWORD i1 = w.cues[0].id, i2 = w.cues[1].id;
    ASSERT_NE(nullptr, w.Find("labl", i1));
    EXPECT_EQ("Intro", Text(w.Find("labl", i1)->body));
    ASSERT_NE(nullptr, w.Find("note", i1));
    EXPECT_EQ("speaker one", Text(w.Find("note", i1)->body));
    ASSERT_NE(nullptr, w.Find("labl", i2));
    EXPECT_EQ("Changed", Text(w.Find("labl", i2)->body));
    const Walk::Sub* lt = w.Find("ltxt", i2);
    ASSERT_NE(nullptr, lt);
    ASSERT_GE(lt->body.size(), 16u);
    EXPECT_EQ(2000u, GetLE32(&lt->body[0]));
    EXPECT_EQ("rgn ", Id(&lt->body[4]));
    EXPECT_EQ(1252u, GetLE16(&lt->body[14]));
    EXPECT_EQ("region text", Text(Bytes(lt->body.begin() + 16, lt->body.end())));
    ASSERT_NE(nullptr, w.Find("file", i2));
    EXPECT_EQ((Bytes{'m', 'e', 'd', 'i', 1, 2, 3}), w.Find("file", i2)->body);

    // read back by the engine: the same texts and places
    CWaveFile back;
    ASSERT_EQ(1, back.OpenWFile(out.c_str()));
    ASSERT_EQ(2, back.GetBookmarks().GetListCount());
    EXPECT_STREQ("Intro\r\nspeaker one", back.GetBookmarks().GetText(back.GetBookmarks().GetID(0), FALSE));
    EXPECT_STREQ("Changed", back.GetBookmarks().GetText(back.GetBookmarks().GetID(1), FALSE));
    EXPECT_EQ(10000u, back.GetBookmarks().GetEnd(back.GetBookmarks().GetID(1)));
}

// An in-place rewrite killed at any moment leaves a file whose RIFF size never claims more than
// the file holds, that opens whole (not as a file cut short) with every byte of its audio.
TEST(WavKeep, KilledInPlaceRewriteLeavesAConsistentFile) {
    dict::test::TestRoot root;
    std::string path = root.File("p.wav");
    {
        std::string src = root.File("src.wav");
        ASSERT_EQ(0, RunCmd("sox -n -r 8000 -b 16 -c 1 '" + src + "' synth 1 sine 300"));
        CWaveFile wf;
        ASSERT_EQ(1, wf.OpenWFile(src.c_str()));
        wf.SetFileNotes("start", TRUE);
        ASSERT_TRUE(wf.SaveFile(path.c_str(), FALSE));
    }
    Bytes audio = [&] {
        Bytes f = ReadFile(path);
        size_t d = FindChunk(f, "data");
        return Bytes(f.begin() + static_cast<long>(d), f.begin() + static_cast<long>(d) + 8 + 16000);
    }();
    for (int round = 0; round < 10; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; ++i) {
                CWaveFile wf;
                if (wf.OpenWFile(path.c_str()) != 1 || !wf.GetInPlace())
                    ::_exit(3);
                // a long tail and a short one in turn: the file grows and shrinks
                wf.SetFileNotes(i & 1 ? "short" : std::string(20000 + i % 7, 'x').c_str(), TRUE);
                wf.SaveFile(path.c_str(), FALSE);
            }
        }
        ::usleep(static_cast<useconds_t>(5000 + round * 3000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
        Bytes f = ReadFile(path);
        ASSERT_LE(GetLE32(&f[4]) + 8ull, f.size()) << "round " << round;
        size_t d = FindChunk(f, "data");
        ASSERT_NE(std::string::npos, d);
        EXPECT_EQ(audio,
                  Bytes(f.begin() + static_cast<long>(d), f.begin() + static_cast<long>(d) + 8 + 16000));
        CWaveFile check;
        ASSERT_EQ(1, check.OpenWFile(path.c_str())) << "round " << round;
        // a kill while the new tail is written can leave that tail torn (the file then says it was
        // cut short): the audio is whole all the same
        EXPECT_EQ(16000u, check.GetLength()) << "round " << round;
    }
}

// The ID3v2 tag in front of a raw MP3 file's frames (title, software ...) is written back in
// front of the frames by a save, whole, so that other programs still show it.
TEST(WavKeep, Id3v2TagOfARawMp3FileSurvivesASave) {
    dict::test::TestRoot root;
    std::string src = root.File("take.mp3");
    ASSERT_EQ(0,
              RunCmd("ffmpeg -v error -y -f lavfi -i sine=f=440:d=2:r=16000 -ac 1 -c:a libmp3lame -b:a 32k "
                     "-metadata title='Tagged take' '" +
                     src + "'"));
    Bytes file = ReadFile(src);
    ASSERT_EQ(0, std::memcmp(file.data(), "ID3", 3));
    const size_t tag = 10 + ((file[6] << 21) | (file[7] << 14) | (file[8] << 7) | file[9]);
    CWaveFile wf;
    ASSERT_EQ(1, wf.OpenWFile(src.c_str())) << theLastError.GetText();
    ASSERT_TRUE(wf.IsMP3File(FALSE));
    EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<long>(tag)), wf.GetKeptHead());
    wf.SetModified(WFMOD_AUDIO, 0); // a stream save, not the in-place tag rewrite
    std::string out = root.File("out.mp3");
    ASSERT_TRUE(wf.SaveFile(out.c_str(), FALSE)) << theLastError.GetText();
    Bytes saved = ReadFile(out);
    ASSERT_GT(saved.size(), tag);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<long>(tag)),
              Bytes(saved.begin(), saved.begin() + static_cast<long>(tag)));
    EXPECT_EQ("TAG:title=Tagged take\n", Probe(out, "format_tags=title"));
    // the frames follow the tag as they were
    EXPECT_EQ(Bytes(file.begin() + static_cast<long>(wf.GetAudioOffset()), file.end()),
              Bytes(saved.begin() + static_cast<long>(tag), saved.end()));
}
