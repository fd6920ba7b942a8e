// Saving: the layout written, files read back by sox and ffmpeg, the in-place rewrite, the work
// file's header, and what a failed or killed save leaves behind.

#include "WaveFile.h"

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "MsgBoxHook.h"
#include "TestRoot.h"
#include "WindowHooks.h"
#include "WavFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <dirent.h>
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

int CountFiles(const std::string& folder, const char* ext) {
    int n = 0;
    DIR* d = ::opendir(folder.c_str());
    while (dirent* e = d ? ::readdir(d) : nullptr) {
        std::string s = e->d_name;
        if (s.size() > 4 && s.substr(s.size() - 4) == ext)
            ++n;
    }
    if (d)
        ::closedir(d);
    return n;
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

// A save killed at any moment leaves the target whole: the old file or the new one.
TEST(WavSave, KilledSaveLeavesTheOldOrTheNewFile) {
    dict::test::TestRoot root;
    std::string src = root.File("src.wav");
    WriteFile(src, Pcm(4000000));
    std::string target = root.File("t.wav");
    Bytes old = Pcm(1000);
    WriteFile(target, old);
    Bytes audio = Ramp(4000000);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 12; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CWaveFile wf;
            if (wf.OpenWFile(src.c_str()) != 1)
                ::_exit(3);
            for (;;)
                wf.SaveFile(target.c_str(), FALSE);
        }
        ::usleep(static_cast<useconds_t>(20000 + round * 15000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        Bytes now = ReadFile(target);
        if (now == old) {
            ++sawOld;
            continue;
        }
        ASSERT_EQ(4000000u + 58, now.size()) << "round " << round;
        ASSERT_TRUE(std::equal(audio.begin(), audio.end(), now.begin() + 58)) << "round " << round;
        CWaveFile check;
        ASSERT_EQ(1, check.OpenWFile(target.c_str()));
        ASSERT_EQ(4000000u, check.GetLength());
        ++sawNew;
    }
    EXPECT_GT(sawNew, 0); // some round got as far as the new file
}
