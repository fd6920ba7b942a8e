// Opening WAV files, reading through the edit list, the edit operations and the work file.

#include "WaveFile.h"

#include "ErrorRecord.h"
#include "TestRoot.h"
#include "WavFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace wavtest;

namespace {
// Nobody sits at these tests: every box is answered and its text kept.
struct AnswerBoxes : ::testing::Environment {
    // Google Test calls SetUp once before the first test and TearDown once after the last, so one
    // recorder serves the whole run. Its texts pile up from test to test, which is why a test that
    // counts messages clears them first.
    void SetUp() override { box = std::make_unique<BoxRecorder>(); }
    void TearDown() override { box.reset(); }
    std::unique_ptr<BoxRecorder> box;
};
// Registered while globals are initialised, so it is in place before the tests run. The framework
// takes ownership of the object and deletes it; nothing here may free it.
const auto* const g_answerBoxes = ::testing::AddGlobalTestEnvironment(new AnswerBoxes);

// Members are destroyed in reverse order, so the sound object goes before the root that its file
// was written under. Keep root declared ahead of wf.
struct Opened {
    dict::test::TestRoot root;
    CWaveFile wf;
    std::string path;
    BOOL Open(const Bytes& image, const char* name = "a.wav") {
        path = root.File(name);
        WriteFile(path, image);
        // theLastError is shared by all the tests; clearing it here means that a point read after
        // Open was set by this open and not by an earlier case.
        theLastError.Clear();
        return wf.OpenWFile(path.c_str()) == 1;
    }
};
// A WAV file sox makes at 8000 Hz, 16-bit (channels and effect as given): its bytes, and where its
// data chunk is (npos when none).
Bytes MadeBySox(dict::test::TestRoot& root, const std::string& channels, const std::string& effect,
                size_t* data) {
    // The name is fixed, so a second call with the same root overwrites the first file. The bytes
    // are returned as a copy and stay valid.
    const std::string made = root.File("made.wav");
    // EXPECT and not ASSERT, because the ASSERT macros need a function that returns void. A failed
    // sox run therefore goes on, and callers check *data against npos before using it as an
    // offset.
    EXPECT_EQ(0, RunCmd("sox -n -r 8000 -b 16 " + channels + " '" + made + "' " + effect));
    Bytes whole = ReadFile(made);
    *data = FindChunk(whole, "data");
    return whole;
}
} // namespace

TEST(WavRead, OpensSoxFilesAndReadsTheirAudio) {
    Opened o;
    std::string path = o.root.File("sox.wav");
    // Half a second at 8000 samples of 2 bytes gives the numbers below: 0.5 * 8000 * 2 = 8000
    // bytes of audio, at 16000 bytes per second.
    ASSERT_EQ(0, RunCmd("sox -n -r 8000 -b 16 -c 1 '" + path + "' synth 0.5 sine 440"));
    ASSERT_EQ(1, o.wf.OpenWFile(path.c_str()));
    EXPECT_EQ(8000u, o.wf.GetLength());
    EXPECT_EQ(16000u, o.wf.GetAvgBytes());
    EXPECT_EQ(2u, o.wf.GetBlockAlign());
    EXPECT_DOUBLE_EQ(0.5, o.wf.GetLenSec());
    Bytes file = ReadFile(path);
    size_t data = FindChunk(file, "data");
    ASSERT_NE(std::string::npos, data);
    Bytes audio = ReadAll(o.wf);
    // The audio starts 8 bytes behind the chunk's position, after its id and size. The range ends
    // after 8000 bytes, so whatever sox may write behind the data does not count.
    EXPECT_EQ(
        Bytes(file.begin() + static_cast<long>(data) + 8, file.begin() + static_cast<long>(data) + 8 + 8000),
        audio);
}

// Each layout must give the same audio; what differs is the in-place flag. In these cases it is
// TRUE when an 18-byte fmt is followed directly by the data and nothing else is in the file. The
// letter case of the ids does not matter.
TEST(WavRead, LayoutCasesAndTheInPlaceFlag) {
    Bytes audio = Ramp(100);
    Bytes info;
    Add4(info, "INFO");
    AddChunk(info, "ICMT", Bytes{'a', 'b', 'c', 0});
    struct Case {
        const char* name;
        Bytes image;
        BOOL inPlace;
    } cases[] = {
        {"18-byte fmt, nothing before data", Riff([&] {
             Bytes c;
             AddChunk(c, "fmt ", PcmFmt(1, 8000, 16));
             AddChunk(c, "data", audio);
             return c;
         }()),
         TRUE},
        {"16-byte fmt", Riff([&] {
             Bytes c;
             AddChunk(c, "fmt ", PcmFmt(1, 8000, 16, 16));
             AddChunk(c, "data", audio);
             return c;
         }()),
         FALSE},
        {"mixed case ids",
         Riff(
             [&] {
                 Bytes c;
                 AddChunk(c, "FMT ", PcmFmt(1, 8000, 16));
                 AddChunk(c, "Data", audio);
                 return c;
             }(),
             "riff", "wave"),
         TRUE},
        {"fact behind data", Riff([&] {
             Bytes c;
             AddChunk(c, "fmt ", PcmFmt(1, 8000, 16));
             AddChunk(c, "data", audio);
             AddChunk(c, "fact", Bytes(4, 0));
             return c;
         }()),
         FALSE},
        {"unknown chunk before data", Riff([&] {
             Bytes c;
             AddChunk(c, "fmt ", PcmFmt(1, 8000, 16));
             // Three bytes is an odd size, so a pad byte follows. The reader must step over 4
             // bytes here or it would look for the data chunk one byte too early.
             AddChunk(c, "junk", Bytes(3, 1));
             AddChunk(c, "data", audio);
             return c;
         }()),
         FALSE},
        {"LIST before data", Riff([&] {
             Bytes c;
             AddChunk(c, "fmt ", PcmFmt(1, 8000, 16));
             AddChunk(c, "LIST", info);
             AddChunk(c, "data", audio);
             return c;
         }()),
         FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o;
        ASSERT_TRUE(o.Open(c.image));
        EXPECT_EQ(c.inPlace, o.wf.GetInPlace());
        // Reading is checked for the layouts that are not in place too: the flag must not change
        // what ReadAll delivers.
        EXPECT_EQ(audio, ReadAll(o.wf));
    }
}

TEST(WavRead, WrongRiffSizeOddDataAndAMissingLastPad) {
    // odd data with its pad, then INFO: found; the RIFF size field is wrong and not used
    Bytes c;
    // 8-bit mono has a block of 1 byte, so an odd length such as 101 is still a whole number of
    // blocks and nothing is rounded off.
    AddChunk(c, "fmt ", PcmFmt(1, 8000, 8));
    AddChunk(c, "data", Ramp(101));
    Bytes info;
    Add4(info, "INFO");
    AddChunk(info, "ICMT", Bytes{'a', 'b', 'c', 0});
    // The four bytes are the number 3, low byte first, which GetPartCount must give back below.
    AddChunk(info, "ISBS", Bytes{3, 0, 0, 0});
    AddChunk(c, "LIST", info);
    Bytes image = Riff(c);
    PutLE32(&image[4], 12345678);
    Opened o;
    ASSERT_TRUE(o.Open(image));
    EXPECT_EQ(101u, o.wf.GetLength());
    EXPECT_STREQ("abc", o.wf.GetFileNotes());
    EXPECT_EQ(3, o.wf.GetPartCount());

    // a last chunk of odd size without its pad byte
    Bytes d;
    AddChunk(d, "fmt ", PcmFmt(1, 8000, 8));
    // The last argument leaves out the pad byte, so the file ends on the 51st audio byte. The
    // reader must accept that end and still count all 51.
    AddChunk(d, "data", Ramp(51), true);
    Opened o2;
    ASSERT_TRUE(o2.Open(Riff(d)));
    EXPECT_EQ(51u, o2.wf.GetLength());
}

// Each case damages one thing and names the error point where the open must stop. Whatever the
// damage, a failed open has to leave a text for the user, no open file and an empty piece list.
TEST(WavRead, DamagedFilesFailWithTheOpenError) {
    Bytes audio = Ramp(20);
    Bytes adpcmFmt; // IMA ADPCM fmt that announces 40 extra bytes but has 2
    Add16(adpcmFmt, 0x11);
    Add16(adpcmFmt, 1);
    Add32(adpcmFmt, 8000);
    Add32(adpcmFmt, 4055);
    Add16(adpcmFmt, 256);
    Add16(adpcmFmt, 4);
    // With 40 extra bytes the fmt would need 16 + 2 + 40 = 58 bytes, but the chunk holds 16 + 2 +
    // 2 = 20. Trusting this field would mean reading past the chunk.
    Add16(adpcmFmt, 40);
    Add16(adpcmFmt, 505);
    struct Case {
        const char* name;
        Bytes image;
        const char* tag;
    } cases[] = {
        {"too short", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}, "CWaveFile::OpenWAVFile_2"},
        {"not WAVE", Riff(Bytes{}, "RIFF", "AVI "), "CWaveFile::OpenWAVFile_3"},
        {"only the header", Riff(Bytes{}), "CWaveFile::OpenWAVFile_8"},
        {"no fmt", Riff([&] {
             Bytes c;
             AddChunk(c, "data", audio);
             return c;
         }()),
         "CWaveFile::OpenWAVFile_8"},
        {"torn chunk header", Riff([&] {
             Bytes c;
             AddChunk(c, "fmt ", PcmFmt(1, 8000, 16));
             // One byte where a chunk header of 8 is due: the fmt has been read by then, so the
             // failure comes from the torn header.
             c.push_back('d');
             return c;
         }()),
         "CWaveFile::OpenWAVFile_4"},
        {"fmt past the end",
         [&] {
             Bytes c;
             AddChunk(c, "fmt ", PcmFmt(1, 8000, 16));
             Bytes r = Riff(c);
             // The fmt body is 18 bytes and the last 5 go, so 13 are left while the chunk header
             // still says 18.
             r.resize(r.size() - 5);
             return r;
         }(),
         "CWaveFile::OpenWAVFile_5"},
        {"zero byte rate",
         [&] {
             Bytes f = PcmFmt(1, 8000, 16);
             // Offset 8 in the fmt is the average bytes per second, behind the tag (2), the
             // channels (2) and the sample rate (4).
             PutLE32(&f[8], 0);
             Bytes c;
             AddChunk(c, "fmt ", f);
             AddChunk(c, "data", audio);
             return Riff(c);
         }(),
         "CWaveFile::OpenWAVFile_7"},
        {"extra size beyond its chunk", Riff([&] {
             Bytes c;
             AddChunk(c, "fmt ", adpcmFmt);
             AddChunk(c, "data", audio);
             return c;
         }()),
         "CWaveFile::OpenWAVFile_10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o;
        EXPECT_FALSE(o.Open(c.image));
        EXPECT_EQ(std::string(c.tag), theLastError.GetPoint().GetString());
        EXPECT_FALSE(theLastError.GetText().IsEmpty());
        EXPECT_FALSE(o.wf.GetOpenedFile().IsOpen());
        EXPECT_EQ(0, o.wf.GetSegs().GetSize());
    }
}

TEST(WavRead, NonRiffFilesAndShortFiles) {
    Opened o;
    // Two bytes are fewer than a four-letter file id, so this stops at an earlier point than a
    // file of full length with an unknown start.
    EXPECT_FALSE(o.Open(Bytes{'a', 'b'}));
    EXPECT_STREQ("CWaveFile::OpenWFile_1", theLastError.GetPoint());
    Opened o2;
    EXPECT_FALSE(o2.Open(Bytes(64, 'x'), "plain.txt"));
    EXPECT_STREQ("CWaveFile::OpenWFile_3", theLastError.GetPoint());
    // A bare object is used here because Opened::Open would first create the file that has to be
    // missing.
    CWaveFile wf;
    dict::test::TestRoot root;
    EXPECT_EQ(0, wf.OpenWFile(root.File("missing.wav").c_str()));
    EXPECT_STREQ("CWaveFile::OpenWFile_4", theLastError.GetPoint());
}

TEST(WaveEdit, CutCopyInsertKeepTheBytesInOrder) {
    Bytes c;
    AddChunk(c, "fmt ", PcmFmt(1, 8000, 16));
    Bytes audio = Ramp(1000);
    AddChunk(c, "data", audio);
    Opened o;
    ASSERT_TRUE(o.Open(Riff(c)));
    // Pieces store offsets from the start of the file, while edit positions count from the start
    // of the sound. This is the distance between the two, needed to check srcOffset.
    DWORD dataAt = o.wf.GetAudioOffset();

    // 10 bytes from the middle: two pieces left, one removed
    auto cut = o.wf.CutSegs(500, 10);
    ASSERT_TRUE(cut);
    ASSERT_EQ(2, o.wf.GetSegs().GetSize());
    ASSERT_EQ(1, cut->GetSize());
    EXPECT_EQ(dataAt + 500, (*cut)[0].srcOffset);
    EXPECT_EQ(990u, o.wf.GetLength());
    Bytes expect(audio.begin(), audio.begin() + 500);
    expect.insert(expect.end(), audio.begin() + 510, audio.end());
    EXPECT_EQ(expect, ReadAll(o.wf));

    // pasted back at the start: the removed bytes lead
    EXPECT_EQ(10u, o.wf.InsertSegs(0, cut.get()));
    Bytes front(audio.begin() + 500, audio.begin() + 510);
    front.insert(front.end(), expect.begin(), expect.end());
    EXPECT_EQ(front, ReadAll(o.wf));

    // at a piece's end: appended without a split; behind the end: nothing
    INT_PTR before = o.wf.GetSegs().GetSize();
    // Position 10 is the border between the pasted piece and the one behind it, so the list grows
    // by exactly one piece. Cutting a piece in two would have added a further one.
    EXPECT_EQ(10u, o.wf.InsertSegs(10, cut.get()));
    EXPECT_EQ(before + 1, o.wf.GetSegs().GetSize());
    // Positions past the end and a null list insert nothing and return 0; neither is an error the
    // caller has to catch.
    EXPECT_EQ(0u, o.wf.InsertSegs(o.wf.GetLength() + 2, cut.get()));
    EXPECT_EQ(0u, o.wf.InsertSegs(0, nullptr));

    // copy: the clipboard run is found where it lies
    EXPECT_EQ(100u, o.wf.CopySegs(200, 100));
    double s = 0, e = 0;
    EXPECT_TRUE(o.wf.FindClipRange(&s, &e));
    EXPECT_DOUBLE_EQ(200.0 / 16000, s);
    EXPECT_DOUBLE_EQ(300.0 / 16000, e);

    // the whole sound, then nothing left to cut
    DWORD all = o.wf.GetLength();
    auto everything = o.wf.CutSegs(0, all);
    ASSERT_TRUE(everything);
    EXPECT_EQ(all, CWaveFile::GetSegsLen(everything.get()));
    EXPECT_EQ(0, o.wf.GetSegs().GetSize());
    // On an empty sound a cut returns no list at all, so callers must test the pointer before they
    // use it.
    EXPECT_FALSE(o.wf.CutSegs(0, 10));
    EXPECT_FALSE(o.wf.CutSegs(0, 0));
    // Reading with no pieces gives 0 bytes and also sets an error point, so the return value alone
    // does not tell an end from a failure.
    o.wf.SeekWave(0, 0);
    BYTE b;
    EXPECT_EQ(0u, o.wf.ReadWave(&b, 1));
    EXPECT_STREQ("CWaveFile::ReadWave_1", theLastError.GetPoint());
}

TEST(WaveEdit, CutLeavingLessThanABlockEmptiesTheSoundAndAlignRounds) {
    Bytes c;
    AddChunk(c, "fmt ", PcmFmt(2, 8000, 16)); // block 4
    AddChunk(c, "data", Ramp(400));
    Opened o;
    ASSERT_TRUE(o.Open(Riff(c)));
    // Positions go to the nearest multiple of 4, and one exactly halfway goes down: 3 becomes 4,
    // but 2 becomes 0, 6 becomes 4 and 398 becomes 396.
    struct {
        DWORD in, out;
    } aligns[] = {{0, 0}, {3, 4}, {2, 0}, {6, 4}, {398, 396}, {400, 400}, {401, 400}};
    for (auto a : aligns) {
        DWORD p = a.in;
        o.wf.AlignPos(&p);
        EXPECT_EQ(a.out, p) << a.in;
    }
    // Of 400 bytes one would remain, less than the 4-byte block. The edit drops it, so the length
    // is 0 and no piece holds part of a block.
    auto cut = o.wf.CutSegs(1, 399);
    EXPECT_EQ(0, o.wf.GetSegs().GetSize());
    EXPECT_EQ(0u, o.wf.GetLength());
}

TEST(WaveFile, NotesTitleAndWorkFile) {
    Bytes c;
    AddChunk(c, "fmt ", PcmFmt(1, 8000, 16));
    AddChunk(c, "data", Ramp(200));
    Opened o;
    ASSERT_TRUE(o.Open(Riff(c), "note.WAV"));
    // Setting the notes to what they already are must not mark the file as changed; a real change
    // sets the notes flag and no other.
    o.wf.SetFileNotes("", TRUE);
    EXPECT_EQ(0, o.wf.GetModified());
    o.wf.SetFileNotes("x", TRUE);
    EXPECT_EQ(WFMOD_NOTES, o.wf.GetModified());
    // The second argument decides whether the extension stays; it is removed in capitals as well.
    EXPECT_STREQ("note", o.wf.GetFileName(TRUE, FALSE));
    EXPECT_STREQ("note.WAV", o.wf.GetFileName(TRUE, TRUE));
    // This is the size of the whole file with its headers, not the 200 bytes of audio.
    EXPECT_EQ(Riff(c).size(), o.wf.GetFileSize());
    CWaveFile fresh;
    EXPECT_STREQ("Untitled.wav", fresh.GetFileName(TRUE, TRUE));
    EXPECT_FALSE(fresh.CreateWorkFile(FALSE)); // no format yet

    // appended audio joins the sound from the work file
    Bytes more = Ramp(30);
    DWORD at = 0;
    // AppendWork stores the bytes and reports in at where they lie in the work file. They become
    // part of the sound when a piece that points there is inserted, so at has to go into the piece
    // unchanged.
    ASSERT_TRUE(o.wf.AppendWork(more.data(), 30, &at));
    CString work = o.wf.GetWorkFile().GetFilePath();
    EXPECT_NE(std::string::npos, std::string(work.GetString()).find("/Snd"));
    WaveSegArray piece;
    piece.Add(WaveSeg{0, 30, at, 1});
    EXPECT_EQ(30u, o.wf.InsertSegs(o.wf.GetLength(), &piece));
    Bytes all = ReadAll(o.wf);
    // 200 bytes from the opened file and 30 from the work file: one read runs across both sources.
    ASSERT_EQ(230u, all.size());
    EXPECT_EQ(more, Bytes(all.begin() + 200, all.end()));
}

// A pipe, a device or a folder is refused at once by the open that every path goes through
// (open, insert, append); a folder is named as one.
TEST(WavRead, NonRegularFilesAreRefusedAtOnce) {
    dict::test::TestRoot root;
    const std::string pipe = root.File("pipe.wav");
    // Opening a pipe for reading normally blocks until somebody opens it for writing, and nobody
    // does here. That is why each try below runs in its own thread with a time limit.
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    const std::string folder = root.File("folder.wav");
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
    struct Case {
        std::string path;
        std::string text;
    } cases[] = {
        {pipe, "The file \"" + pipe + "\" is not a valid sound file."},
        {"/dev/zero", "The file \"/dev/zero\" is not a valid sound file."},
        {folder, "\"" + folder + "\" is a folder, not a sound file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Round 0 opens the path directly. Round 1 inserts it at byte 50 of a good 100-byte sound,
        // which must keep its length when the insert is refused.
        for (int how = 0; how < 2; ++how) {
            // The error is set in this thread but checked in the test's thread after get(), so
            // theLastError has to be visible across threads.
            auto run = std::async(std::launch::async, [&] {
                theLastError.Clear();
                if (how == 0) {
                    CWaveFile wf;
                    return wf.OpenWFile(c.path.c_str()) == 0;
                }
                Opened target;
                if (!target.Open(Riff([] {
                        Bytes b;
                        AddChunk(b, "fmt ", PcmFmt(1, 8000, 16));
                        AddChunk(b, "data", Ramp(100));
                        return b;
                    }())))
                    return false;
                // Cleared again so that the point checked below comes from InsFile and not from
                // opening the target.
                theLastError.Clear();
                return target.wf.InsFile(c.path.c_str(), 50) == 0 && target.wf.GetLength() == 100;
            });
            // The future from std::async waits in its destructor, so leaving with the open still
            // blocked would hang the run. Opening the write end lets a waiting reader go on;
            // O_NONBLOCK makes this open fail instead of blocking when there is no reader.
            if (run.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                // release the waiting open so that the test can end, then fail
                int w = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                run.wait();
                if (w >= 0)
                    ::close(w);
                FAIL() << "the open waited";
            }
            EXPECT_TRUE(run.get()) << how;
            EXPECT_STREQ("CWaveFile::OpenWFile_5", theLastError.GetPoint());
            EXPECT_EQ(c.text, theLastError.GetText().GetString());
        }
    }
}

// What a writer that stopped early leaves: a data chunk, a RIFF size or a chunk behind the data
// that claims more than the file holds. The whole blocks that are there open, the user is told,
// the sound counts as changed, and a save writes a header that other programs agree with.
TEST(WavRead, CutShortFilesOpenWithTheirWholeBlocksAndSaveWhole) {
    dict::test::TestRoot root;
    size_t data = 0;
    // 16-bit stereo: a block of 4 bytes
    const Bytes whole = MadeBySox(root, "-c 2", "synth 1 sine 440 sine 660", &data);
    ASSERT_NE(std::string::npos, data);
    Bytes audio(whole.begin() + static_cast<long>(data) + 8,
                whole.begin() + static_cast<long>(data) + 8 + 32000);
    Bytes info;
    Add4(info, "INFO");
    AddChunk(info, "ICMT", Bytes{'n', 0});
    const std::string cutText =
        "was cut short: it holds less sound than its header says. "
        "The sound that is there has been opened; saving the file gives it a correct header.";
    const std::string unfinishedText =
        "was not finished: its header says it holds less sound than it does. "
        "All the sound that is there has been opened; saving the file gives it a correct header.";
    // what a recorder killed before its first header update leaves: the sizes it wrote first
    auto unfinished = [&](DWORD riffSize, size_t audioBytes) {
        // The header is kept as sox wrote it, followed by audioBytes of sound; then both sizes are
        // overwritten. Offset 4 is the RIFF size, and data + 4 is the size field of the data
        // chunk.
        Bytes r(whole.begin(), whole.begin() + static_cast<long>(data) + 8 + static_cast<long>(audioBytes));
        PutLE32(&r[4], riffSize);
        PutLE32(&r[data + 4], 0);
        return r;
    };
    // length is what must open, and unfinished picks the message. An empty sound's file would end
    // at data + 8, and a RIFF size leaves out its own first 8 bytes, so its value is data. Of
    // 30003 bytes, 7500 whole blocks remain, which is 30000.
    struct Case {
        const char* name;
        Bytes image;
        DWORD length;
        bool unfinished = false;
    } cases[] = {
        {"data size 0 and RIFF size 0", unfinished(0, 32000), 32000, true},
        {"data size 0 and RIFF size 4", unfinished(4, 32000), 32000, true},
        {"data size 0 and the RIFF size of an empty sound", unfinished(static_cast<DWORD>(data), 32000),
         32000, true},
        {"data size 0, cut inside a block", unfinished(0, 30003), 30000, true},
        {"data cut inside a block",
         [&] {
             // 20001 bytes are 5000 blocks and one byte over; the extra byte is dropped, giving
             // 20000.
             Bytes r(whole.begin(), whole.begin() + static_cast<long>(data) + 8 + 20001);
             return r;
         }(),
         20000},
        {"stream header: both sizes all bits set",
         [&] {
             Bytes r(whole.begin(), whole.begin() + static_cast<long>(data) + 8 + 32000);
             PutLE32(&r[4], 0xFFFFFFFFu);
             PutLE32(&r[data + 4], 0xFFFFFFFFu);
             return r;
         }(),
         32000},
        {"a LIST behind the data cut",
         [&] {
             Bytes c;
             AddChunk(c, "fmt ", PcmFmt(2, 8000, 16));
             AddChunk(c, "data", audio);
             AddChunk(c, "LIST", info);
             Bytes r = Riff(c);
             // The audio is complete here and the last 3 bytes of the LIST are gone. Damage behind
             // the data is enough for the file to count as cut short.
             r.resize(r.size() - 3);
             return r;
         }(),
         32000},
        {"a recording whose header was last brought up to date at 20000 bytes",
         [&] {
             Bytes c;
             AddChunk(c, "fmt ", PcmFmt(2, 8000, 16));
             AddChunk(c, "data", Bytes(audio.begin(), audio.begin() + 20000));
             Bytes r = Riff(c);
             // The 10002 extra bytes follow without a chunk header, behind the end that both sizes
             // give. They count as sound: 30002 bytes are 7500 blocks and 2 bytes over, so 30000
             // open.
             r.insert(r.end(), audio.begin() + 20000, audio.begin() + 30002);
             return r;
         }(),
         30000},
        {"only the RIFF size too big",
         [&] {
             Bytes c;
             AddChunk(c, "fmt ", PcmFmt(2, 8000, 16));
             AddChunk(c, "data", audio);
             Bytes r = Riff(c);
             // A correct value would be r.size() - 8. The data size is right, so the RIFF size
             // alone has to trigger the message.
             PutLE32(&r[4], static_cast<DWORD>(r.size() + 100));
             return r;
         }(),
         32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o;
        // The recorder keeps texts from earlier opens and tests; without this the count of exactly
        // one below would not hold.
        BoxRecorder::Texts().clear();
        ASSERT_TRUE(o.Open(c.image, "cut.wav")) << theLastError.GetText();
        EXPECT_EQ(c.length, o.wf.GetLength());
        EXPECT_TRUE(o.wf.IsCutShort());
        EXPECT_TRUE(o.wf.GetModified() & WFMOD_AUDIO);
        ASSERT_EQ(1u, BoxRecorder::Texts().size());
        EXPECT_EQ("The file \"" + o.path + "\" " + (c.unfinished ? unfinishedText : cutText),
                  BoxRecorder::Texts()[0]);
        EXPECT_EQ(Bytes(audio.begin(), audio.begin() + c.length), ReadAll(o.wf));

        // saved onto itself: the header now tells the truth, to sox and ffprobe as well
        ASSERT_TRUE(o.wf.SaveFile(o.path.c_str(), FALSE)) << theLastError.GetText();
        Bytes f = ReadFile(o.path);
        // A RIFF size does not count the id and the size field itself, which are 8 bytes.
        EXPECT_EQ(f.size() - 8, GetLE32(&f[4]));
        size_t d = FindChunk(f, "data");
        ASSERT_NE(std::string::npos, d);
        EXPECT_EQ(c.length, GetLE32(&f[d + 4]));
        // Both tools count samples per channel and not bytes: 30000 bytes in blocks of 4 are 7500.
        const std::string frames = std::to_string(c.length / 4);
        EXPECT_EQ(frames + "\n", Capture("soxi -s '" + o.path + "' 2>/dev/null"));
        EXPECT_EQ(frames + "\n",
                  Capture("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 '" + o.path + "'"));
        // Emptied again so that the check below covers just the second open, which must be silent
        // now that the header is right.
        BoxRecorder::Texts().clear();
        CWaveFile again;
        ASSERT_EQ(1, again.OpenWFile(o.path.c_str()));
        EXPECT_FALSE(again.IsCutShort());
        EXPECT_TRUE(BoxRecorder::Texts().empty());
        EXPECT_EQ(Bytes(audio.begin(), audio.begin() + c.length), ReadAll(again));
    }
}

// A file that is whole as its header says: a data size of 0 that is really an empty sound, and a
// tag appended behind the RIFF end, stay what the header says, with no message.
TEST(WavRead, TagsBehindTheRiffEndAndEmptySoundsAreNoAudio) {
    dict::test::TestRoot root;
    size_t data = 0;
    const Bytes whole = MadeBySox(root, "-c 1", "synth 0.5 sine 440", &data);
    ASSERT_NE(std::string::npos, data);
    const Bytes audio(whole.begin() + static_cast<long>(data) + 8, whole.end());
    // audio was taken up to the end of the file, so this also proves that sox wrote nothing behind
    // the data. Otherwise the appended tags would not start right after the sound.
    ASSERT_EQ(8000u, audio.size());
    // The RIFF size stays as it was, so the tag lies outside the RIFF. That sets it apart from a
    // file whose chunks are cut.
    auto appended = [&](const Bytes& tag) {
        Bytes r = whole;
        r.insert(r.end(), tag.begin(), tag.end());
        return r;
    };
    Bytes id3v1(128, 0);
    // 22 is the 3 letters of the mark plus the 19 of the title, without the closing zero; the rest
    // of the 128 bytes is already zero.
    std::memcpy(id3v1.data(), "TAGDictation of Monday", 22);
    Bytes id3v1Untitled(128, 0);
    std::memcpy(id3v1Untitled.data(), "TAG", 3);
    Bytes ape(64, 0);
    std::memcpy(ape.data(), "APETAGEX", 8);
    // The 10-byte header ends in the size of what follows, 20, so the whole tag is 30 bytes.
    Bytes id3v2 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    id3v2.resize(30, 0);
    Bytes info;
    Add4(info, "INFO");
    AddChunk(info, "ICMT", Bytes{'n', 'o', 't', 'e', 0});
    Bytes empty;
    AddChunk(empty, "fmt ", PcmFmt(1, 8000, 16));
    // A data size of 0 with bytes behind it looks like an unfinished recording, but here the RIFF
    // size covers the LIST as well. Taking the LIST for sound would turn the notes into noise.
    AddChunk(empty, "data", Bytes());
    AddChunk(empty, "LIST", info);
    struct Case {
        const char* name;
        Bytes image;
        Bytes audio;
    } const cases[] = {
        {"ID3v1 tag", appended(id3v1), audio},
        {"ID3v1 tag without a title", appended(id3v1Untitled), audio},
        {"APE tag", appended(ape), audio},
        {"ID3v2 tag", appended(id3v2), audio},
        {"an empty sound with its notes behind", Riff(empty), Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o;
        BoxRecorder::Texts().clear();
        ASSERT_TRUE(o.Open(c.image)) << theLastError.GetText();
        EXPECT_EQ(c.audio, ReadAll(o.wf));
        EXPECT_FALSE(o.wf.IsCutShort());
        EXPECT_FALSE(o.wf.GetModified() & WFMOD_AUDIO);
        EXPECT_TRUE(BoxRecorder::Texts().empty());
    }
    // The empty sound is opened once more because its notes are checked for this case alone: the
    // chunk behind the data must still be read.
    Opened o;
    ASSERT_TRUE(o.Open(Riff(empty)));
    EXPECT_STREQ("note", o.wf.GetFileNotes());
}

// WAVE_FORMAT_EXTENSIBLE of a plain PCM (ffmpeg writes it above 48 kHz) reads as that PCM; what
// the engine cannot play keeps its refusal.
TEST(WavRead, ExtensiblePcmReadsAsPcm) {
    dict::test::TestRoot root;
    struct Case {
        const char* name;
        std::string cmd;
        WORD channels;
        DWORD rate;
    } const cases[] = {
        {"ffmpeg 96 kHz", "ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.5:r=96000 -c:a pcm_s16le ", 1,
         96000},
        {"ffmpeg stereo 88.2 kHz",
         "ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.5:r=88200 -ac 2 -c:a pcm_s16le ", 2, 88200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = root.File(std::to_string(c.rate) + ".wav");
        ASSERT_EQ(0, RunCmd(c.cmd + "'" + path + "'"));
        Bytes file = ReadFile(path);
        // With fmt as the first chunk, its format tag is at 12 bytes of RIFF header plus 8 of
        // chunk header, which is 20. Without this check a tool that wrote the plain layout would
        // let the test pass without testing anything.
        ASSERT_EQ(0xFFFEu, GetLE16(&file[20])); // the tools did write the extensible layout
        CWaveFile wf;
        ASSERT_EQ(1, wf.OpenWFile(path.c_str())) << theLastError.GetText();
        ASSERT_EQ(WAVE_FORMAT_PCM, wf.GetWFmt()->wFormatTag);
        EXPECT_EQ(c.channels, wf.GetWFmt()->nChannels);
        EXPECT_EQ(c.rate, wf.GetWFmt()->nSamplesPerSec);
        EXPECT_EQ(16, wf.GetWFmt()->wBitsPerSample);
        // The format held in memory is the plain one, without the extension, so code that uses it
        // sees no trace of the extensible layout. The header on disk still has it, which fits the
        // in-place flag being FALSE.
        EXPECT_EQ(0, wf.GetWFmt()->cbSize);
        EXPECT_FALSE(wf.GetInPlace());
        size_t data = FindChunk(file, "data");
        EXPECT_EQ(Bytes(file.begin() + static_cast<long>(data) + 8, file.end()), ReadAll(wf));
    }
    // what the engine cannot play keeps its refusal and its text: four channels (sox writes them
    // extensible), a sub-format that is not a plain one
    std::string quad = root.File("quad.wav");
    ASSERT_EQ(0, RunCmd("sox -n -r 8000 -b 16 -c 4 '" + quad + "' synth 0.5 sine 440"));
    CWaveFile wf;
    EXPECT_EQ(0, wf.OpenWFile(quad.c_str()));
    EXPECT_EQ("The file \"" + quad + "\" has an unsupported wave format.",
              std::string(theLastError.GetText()));
    // sample formats of more bits, as ffmpeg (extensible) and sox (plain) write them: the text says
    // which format it is
    const struct {
        std::string cmd;
        const char* named;
    } wide[] = {
        {"ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.5:r=8000 -c:a pcm_s24le ", "24-bit PCM"},
        {"ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.5:r=8000 -c:a pcm_s32le ", "32-bit PCM"},
        {"ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.5:r=8000 -c:a pcm_f32le ",
         "32-bit floating-point PCM"},
        {"ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.5:r=8000 -c:a pcm_f64le ",
         "64-bit floating-point PCM"},
        {"sox -n -r 8000 -b 24 -c 1 -e signed-integer {} synth 0.5 sine 440", "24-bit PCM"},
        {"sox -n -r 8000 -b 32 -c 1 -e floating-point {} synth 0.5 sine 440", "32-bit floating-point PCM"},
    };
    for (const auto& w : wide) {
        SCOPED_TRACE(w.cmd);
        const std::string file = root.File("wide.wav");
        std::string cmd = w.cmd;
        // sox wants the output file ahead of the effect, so those commands mark its place with {};
        // the ffmpeg commands take it at the end.
        const size_t at = cmd.find("{}");
        if (at == std::string::npos)
            cmd += "'" + file + "'";
        else
            cmd.replace(at, 2, "'" + file + "'");
        ASSERT_EQ(0, RunCmd(cmd));
        CWaveFile refused;
        EXPECT_EQ(0, refused.OpenWFile(file.c_str()));
        EXPECT_EQ("The file \"" + file + "\" has an unsupported wave format. " + w.named +
                      " is not supported.",
                  std::string(theLastError.GetText()));
    }
    Bytes fmt = PcmFmt(1, 8000, 16, 16);
    PutLE16(&fmt[0], 0xFFFE);
    // 22 counts what follows it: 2 bytes of valid bits, 4 of channel mask and 16 of sub-format.
    // The sizes agree, so the refusal below comes from the sub-format and not from a damaged
    // chunk.
    Add16(fmt, 22);
    Add16(fmt, 16);
    Add32(fmt, 4);
    Bytes guid = {0x99, 0x12, 0, 0, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), guid.begin(), guid.end());
    Bytes c;
    AddChunk(c, "fmt ", fmt);
    AddChunk(c, "data", Ramp(100));
    Opened o;
    EXPECT_FALSE(o.Open(Riff(c)));
    // The point is the same as for a file without a fmt. The text names no format here, unlike the
    // wide PCM files above.
    EXPECT_STREQ("CWaveFile::OpenWAVFile_8", theLastError.GetPoint());
    EXPECT_EQ("The file \"" + o.path + "\" has an unsupported wave format.",
              std::string(theLastError.GetText()));
}
