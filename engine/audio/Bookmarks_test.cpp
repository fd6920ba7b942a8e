// Bookmarks: reading and writing their chunks, and keeping them consistent with cuts.

#include "Bookmarks.h"

#include "TestRoot.h"
#include "WavFixture.h"
#include "WaveFile.h"

#include <gtest/gtest.h>

using namespace wavtest;

namespace {
// A 10-second 16-bit mono 8000 Hz sound (16000 bytes a second).
struct Sound {
    dict::test::TestRoot root;
    CWaveFile wf;
    explicit Sound(const Bytes& extra = Bytes(), bool extraFirst = false) {
        Bytes c;
        AddChunk(c, "fmt ", PcmFmt(1, 8000, 16));
        if (extraFirst)
            c.insert(c.end(), extra.begin(), extra.end());
        AddChunk(c, "data", Bytes(160000, 0));
        if (!extraFirst)
            c.insert(c.end(), extra.begin(), extra.end());
        WriteFile(root.File("b.wav"), Riff(c));
        EXPECT_EQ(1, wf.OpenWFile(root.File("b.wav").c_str()));
    }
    CBookmarks& B() { return wf.GetBookmarks(); }
};

Bytes Cue(std::initializer_list<std::pair<DWORD, DWORD>> points, const char* chunk = "data") {
    Bytes b;
    Add32(b, static_cast<DWORD>(points.size()));
    for (auto [id, sample] : points) {
        Add32(b, id);
        Add32(b, 0);
        Add4(b, chunk);
        Add32(b, 0);
        Add32(b, 0);
        Add32(b, sample);
    }
    Bytes c;
    AddChunk(c, "cue ", b);
    return c;
}

Bytes Adtl(std::initializer_list<std::pair<DWORD, const char*>> labels, DWORD ltxtId = 0, DWORD ltxtLen = 0) {
    Bytes b;
    Add4(b, "adtl");
    for (auto [id, text] : labels) {
        Bytes l;
        Add32(l, id);
        for (const char* t = text; *t; ++t)
            l.push_back(static_cast<BYTE>(*t));
        l.push_back(0);
        AddChunk(b, "labl", l);
    }
    if (ltxtId) {
        Bytes l;
        Add32(l, ltxtId);
        Add32(l, ltxtLen);
        l.resize(20, 0);
        AddChunk(b, "ltxt", l);
    }
    Bytes c;
    AddChunk(c, "LIST", b);
    return c;
}
} // namespace

TEST(Bookmarks, LoadingCuesLabelsAndIntervals) {
    Bytes extra = Cue({{7, 8000}, {9, 16000}, {11, 100}});
    Bytes bad = Cue({{12, 200}}, "slnt"); // not in "data": ignored
    extra.insert(extra.end(), bad.begin(), bad.end());
    Bytes adtl = Adtl({{7, "first"}, {42, "orphan"}}, 9, 4000);
    extra.insert(extra.end(), adtl.begin(), adtl.end());
    Sound s(extra);
    CBookmarks& b = s.B();
    ASSERT_EQ(3, b.GetListCount());
    // renumbered 1..n in list order; the orphan label is gone
    EXPECT_EQ(1u, b.GetID(0));
    EXPECT_EQ(16000u, b.GetStart(1));
    EXPECT_STREQ("first", b.GetText(1, FALSE));
    EXPECT_EQ(32000u, b.GetStart(2));
    EXPECT_EQ(40000u, b.GetEnd(2)); // 4000 samples of interval
    EXPECT_STREQ("", b.GetText(3, FALSE));
    EXPECT_EQ(200u, b.GetStart(3));
    EXPECT_EQ(4u, BookSerial(b.NewID(0)));

    // labels before their cue points: texts kept, intervals lost
    Bytes first = Adtl({{5, "t"}}, 5, 800);
    Bytes cue = Cue({{5, 800}});
    first.insert(first.end(), cue.begin(), cue.end());
    Sound s2(first, true);
    ASSERT_EQ(1, s2.B().GetListCount());
    EXPECT_STREQ("t", s2.B().GetText(1, FALSE));
    EXPECT_FALSE(s2.B().IsInterval(1));
    EXPECT_FALSE(s2.wf.GetInPlace());
}

TEST(Bookmarks, WrittenChunksForASelectionAndAnotherFormat) {
    Sound s;
    CBookmarks& b = s.B();
    DWORD inside = b.AddBookmark(32000, 48000);
    b.SetText(inside, "ab");
    b.AddBookmark(1000, 0);
    Bytes out = b.MakeChunks(TRUE, 16000, 64000, nullptr, 0);
    ASSERT_EQ(0, std::memcmp(out.data(), "cue ", 4));
    EXPECT_EQ(28u, GetLE32(&out[4]));
    EXPECT_EQ(1u, GetLE32(&out[8]));
    EXPECT_EQ(8000u, GetLE32(&out[12 + 20])); // relative to the selection, in samples
    size_t list = 8 + 28;
    ASSERT_EQ(0, std::memcmp(&out[list], "LIST", 4));
    ASSERT_EQ(0, std::memcmp(&out[list + 8], "adtllabl", 8));
    EXPECT_EQ(7u, GetLE32(&out[list + 16])); // id, "ab", NUL
    EXPECT_EQ(0, out[list + 27]);            // pad
    ASSERT_EQ(0, std::memcmp(&out[list + 28], "ltxt", 4));
    EXPECT_EQ(8000u, GetLE32(&out[list + 40]));
    EXPECT_EQ(out.size() - list - 8, GetLE32(&out[list + 4]));
    EXPECT_EQ(out.size(), b.WriteChunks(nullptr, TRUE, 16000, 64000, nullptr, 0));

    // to a stereo format (block 4, same rate): positions on blocks, none past the limit
    WAVEFORMATEX st{1, 2, 8000, 32000, 4, 16, 0};
    b.AddBookmark(159999, 0);
    Bytes conv = b.MakeChunks(FALSE, 0, 0, &st, 300000);
    DWORD n = GetLE32(&conv[8]);
    ASSERT_EQ(3u, n);
    for (DWORD i = 0; i < n; ++i)
        EXPECT_LE(GetLE32(&conv[12 + 24 * i + 20]), 300000u / 4);
}

TEST(Bookmarks, CutsDeleteWhatTheyRemove) {
    Sound s;
    CBookmarks& b = s.B();
    DWORD a = 16000, n = 16000;
    DWORD userAtA = b.AddBookmark(a, 0);
    // a zero-length delete removes nothing
    b.DeleteRange(a, 0);
    EXPECT_EQ(1, b.GetListCount());
    DWORD resume = b.AddEventBookmark(8, "Resume", a);
    b.SetStart(resume, a);
    DWORD afterResume = 0;
    {
        // a manual point made at a after the resume: a newer serial than the resume's
        afterResume = b.NewID(0);
        b.ApplyChanges([&] {
            BookChangeArray c;
            BookChange ch;
            ch.kind = 1;
            ch.start = ch.end = a;
            ch.id = afterResume;
            c.Add(ch);
            return c;
        }());
    }
    DWORD pause = b.AddEventBookmark(32, "Pause", a + n);
    DWORD inside = b.AddBookmark(a + 8000, 0);
    DWORD around = b.AddBookmark(8000, 48000);
    b.DeleteRange(a, n);
    EXPECT_GE(b.FindIndex(userAtA), 0);      // older than the resume: kept
    EXPECT_EQ(-1, b.FindIndex(afterResume)); // made after the resume: gone
    EXPECT_EQ(-1, b.FindIndex(inside));
    EXPECT_GE(b.FindIndex(around), 0); // contains the range: shortened by the shift
    // the resume and pause marks bound the removed audio and go with it
    EXPECT_EQ(-1, b.FindIndex(resume));
    EXPECT_EQ(-1, b.FindIndex(pause));
    b.ShiftPos(FALSE, a, n, FALSE, nullptr);
    EXPECT_EQ(32000u, b.GetEnd(around));

    // moving an interval onto another one
    DWORD other = b.AddBookmark(96000, 112000);
    DWORD id = around;
    EXPECT_EQ(-1, b.MoveBookmark(&id, 100000, 120000));
    EXPECT_EQ(other, id);
}

TEST(Bookmarks, UndoChangesRestoreTheSnapshot) {
    Sound s;
    CBookmarks& b = s.B();
    DWORD x = b.AddBookmark(1600, 0);
    DWORD y = b.AddBookmark(3200, 0);
    b.SetText(y, "y");
    b.SaveState();
    b.SetText(x, "changed");
    b.SetStart(y, 4800);
    DWORD ids[] = {y};
    b.DeleteIDs(ids, 1);
    DWORD z = b.AddEventBookmark(1, "Start", 6400);
    BookChangeArray changes;
    b.GetChanges(changes);
    b.ApplyChanges(changes);
    EXPECT_EQ(2, b.GetListCount());
    EXPECT_STREQ("", b.GetText(x, FALSE));
    EXPECT_EQ(3200u, b.GetStart(y));
    EXPECT_STREQ("y", b.GetText(y, FALSE));
    EXPECT_EQ(-1, b.FindIndex(z));
}
