/*
 * Checks the shared routines against real folders and files under a root made by each test that
 * needs one, and against the codec manager. Error checks follow one pattern: a slot starts empty,
 * is handed to the routine, and must stay empty after success or hold a record with an exact tag
 * after failure. A filled slot keeps its record, so a test checks for emptiness before the step
 * meant to fail, or takes a new slot. The tags, codes and detail texts are compared literally, so
 * changing one in a routine means changing it here.
 */
#include "Utils.h"

#include "FileApi.h"
#include "FileHelpers.h"
#include "PcmFormat.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

using dict::test::Pcm;

namespace {
// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next call looks at it. A file that cannot be opened is not reported, so the folder must exist
// already.
void WriteBytes(const std::string& path, size_t count) {
    std::ofstream(path, std::ios::binary) << std::string(count, 'x');
}

TEST(CreateFoldUp, MakesTheMissingLevelsTopDownAndLeavesExistingFoldersAlone) {
    dict::test::TestRoot root;
    ErrorSlot slot;
    // None of the three levels exists yet, so one call has to make a, then a/b, then a/b/c.
    const std::string deep = root.File("a/b/c");
    ASSERT_TRUE(CreateFoldUp(slot, deep.c_str()));
    EXPECT_FALSE(slot);
    EXPECT_TRUE(IsDirExist(deep.c_str()));
    // Existing, with and without trailing slash.
    EXPECT_TRUE(CreateFoldUp(slot, (deep + "/").c_str()));
    EXPECT_TRUE(CreateFoldUp(slot, deep.c_str()));
    EXPECT_FALSE(slot);
}

TEST(CreateFoldUp, RefusesRelativePathsWithBadPathName) {
    for (const char* path : {"rel/dir", "", "./x", "C:dir"}) {
        // A new slot for each path, so that the record of one refusal cannot satisfy the checks of
        // the next.
        ErrorSlot slot;
        EXPECT_FALSE(CreateFoldUp(slot, path)) << path;
        ASSERT_TRUE(slot) << path;
        // The number at the end of the tag tells the failures apart: _1 for a path refused as not
        // absolute, _2 for a level that could not be made.
        EXPECT_EQ(CString("CreateFoldUp_1"), slot->GetPoint());
        EXPECT_EQ(161u, slot->GetCode());
        EXPECT_EQ(HexDumpTextSz(path), slot->GetDetails());
    }
}

TEST(CreateFoldUp, TakesBackTheUpperLevelWhenALowerOneCannotBeMade) {
    dict::test::TestRoot root;
    // "up" can be made; the level below it cannot (its name is longer than the file system allows).
    const std::string up = root.File("up");
    // Usual Linux file systems allow 255 bytes in one name, so 300 fail while the level above
    // succeeds.
    const std::string low = up + "/" + std::string(300, 'n');
    ErrorSlot slot;
    EXPECT_FALSE(CreateFoldUp(slot, low.c_str()));
    ASSERT_TRUE(slot);
    EXPECT_EQ(CString("CreateFoldUp_2"), slot->GetPoint());
    const DWORD missing = 2;
    // The path is expected twice, followed by the raw bytes of a DWORD holding 2; a constant of
    // another width would change the dump.
    EXPECT_EQ(HexDumpTextSz(low.c_str()) + HexDumpTextSz(low.c_str()) + HexDumpText(&missing, sizeof missing),
              slot->GetDetails());
    EXPECT_FALSE(IsDirExist(up.c_str())) << "the level made in this call is removed again";
    // Taking back stops at folders that were there before the call.
    EXPECT_TRUE(IsDirExist(root.Path().c_str()));
}

TEST(CreateFoldUp, AFileInTheWayIsAFailureNotAMadeLevel) {
    dict::test::TestRoot root;
    // The path "blocker" exists but is a file, so finding the name taken must not pass for a
    // folder already made.
    WriteBytes(root.File("blocker"), 1);
    ErrorSlot slot;
    EXPECT_FALSE(CreateFoldUp(slot, root.File("blocker/sub").c_str()));
    ASSERT_TRUE(slot);
    EXPECT_EQ(CString("CreateFoldUp_2"), slot->GetPoint());
}

TEST(RemoveFoldUp, RemovesDeepestFirstAndStopsAtTheRoot) {
    dict::test::TestRoot root;
    ErrorSlot slot;
    ASSERT_TRUE(CreateFoldUp(slot, root.File("x/y/z").c_str()));
    // Two levels take away z and then y, so x is left.
    ASSERT_TRUE(RemoveFoldUp(slot, root.File("x/y/z").c_str(), 2));
    EXPECT_FALSE(IsDirExist(root.File("x/y").c_str()));
    EXPECT_TRUE(IsDirExist(root.File("x").c_str()));
    // A folder that cannot go (not empty) is a failure with both paths in the details.
    WriteBytes(root.File("x/keep"), 1);
    EXPECT_FALSE(RemoveFoldUp(slot, root.File("x").c_str(), 1));
    ASSERT_TRUE(slot);
    EXPECT_EQ(CString("RemoveFoldUp_1"), slot->GetPoint());
    // The root itself is never touched, however many levels are asked for.
    ErrorSlot none;
    // A new slot, because the other one still holds the record of the refused removal.
    EXPECT_TRUE(RemoveFoldUp(none, "/", 5));
    EXPECT_FALSE(none);
}

TEST(GetSizeFold, CountsEveryFileDirectlyInTheFolder) {
    dict::test::TestRoot root;
    const std::string dir = root.File("user");
    ErrorSlot slot;
    // Starting from 99 shows that a missing folder sets the size to 0 and does not merely leave it
    // alone.
    ULONGLONG size = 99;
    EXPECT_TRUE(GetSizeFold(slot, dir.c_str(), size));
    EXPECT_EQ(0u, size) << "a missing folder counts 0";
    ASSERT_TRUE(CreateFoldUp(slot, (dir + "/sub").c_str()));
    // "!" sorts before "." and ".." : the first entry listed is a file and must count too.
    WriteBytes(dir + "/!first.wav", 100);
    WriteBytes(dir + "/b.wav", 20);
    WriteBytes(dir + "/sub/deep.wav", 5000);
    EXPECT_TRUE(GetSizeFold(slot, dir.c_str(), size));
    // 100 + 20 = 120; the 5000 bytes in the sub-folder stay out.
    EXPECT_EQ(120u, size);
    EXPECT_TRUE(GetSizeFold(slot, (dir + "/").c_str(), size));
    EXPECT_EQ(120u, size);
    EXPECT_FALSE(slot);
}

TEST(GetUniqueFileName, GivesEachCallerItsOwnNameEvenAcrossThreads) {
    dict::test::TestRoot root;
    // 8 threads with 10 names each need 80 numbers, well within 1 to 999, so no caller runs out.
    constexpr int kThreads = 8, kEach = 10;
    std::vector<std::vector<std::string>> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread appends only to its own list, and the outer vector has its full size
            // before the first thread starts, so no lock is needed.
            for (int i = 0; i < kEach; ++i) {
                ErrorSlot slot;
                CString path;
                // A failed call adds nothing here; it shows later as a total below 80.
                if (GetUniqueFileName(slot, root.Path().c_str(), "~klev", &path))
                    names[t].push_back(path.GetString());
            }
        });
    for (auto& th : threads)
        th.join();
    std::set<std::string> all;
    for (const auto& list : names)
        for (const auto& n : list) {
            EXPECT_TRUE(all.insert(n).second) << "given twice: " << n;
            EXPECT_TRUE(IsFileExist(n.c_str()));
        }
    EXPECT_EQ(static_cast<size_t>(kThreads * kEach), all.size());
    // Counting begins at 1, so one of the callers must have got this name.
    EXPECT_EQ(1u, all.count(root.File("~klev1.tmp")));
}

TEST(GetUniqueFileName, WithoutAnOutPathOnlyTestsTheFolder) {
    dict::test::TestRoot root;
    ErrorSlot slot;
    EXPECT_TRUE(GetUniqueFileName(slot, root.Path().c_str(), "t", nullptr));
    EXPECT_FALSE(IsFileExist(root.File("t1.tmp").c_str()));
    EXPECT_FALSE(GetUniqueFileName(slot, root.File("missing").c_str(), "t", nullptr));
    ASSERT_TRUE(slot);
    EXPECT_EQ(CString("GetUniqueFileName"), slot->GetPoint());
    EXPECT_EQ(3u, slot->GetCode());
    // The folder went in without a trailing slash, but the record shows it with one.
    EXPECT_EQ(HexDumpTextSz((root.File("missing") + "/").c_str()), slot->GetDetails());
}

TEST(DeleteAppFile, MissingFilesAreSuccessOtherFailuresAreRecorded) {
    dict::test::TestRoot root;
    ErrorSlot slot;
    WriteBytes(root.File("f.wav"), 3);
    EXPECT_TRUE(DeleteAppFile(slot, root.File("f.wav").c_str()));
    EXPECT_FALSE(IsFileExist(root.File("f.wav").c_str()));
    EXPECT_TRUE(DeleteAppFile(slot, root.File("f.wav").c_str()));
    EXPECT_FALSE(slot);
    // A folder exists but cannot be deleted as a file, which gives a failure other than "not
    // there".
    ASSERT_TRUE(CreateFoldUp(slot, root.File("dir").c_str()));
    EXPECT_FALSE(DeleteAppFile(slot, root.File("dir").c_str()));
    ASSERT_TRUE(slot);
    EXPECT_EQ(CString("App::DeleteFile"), slot->GetPoint());
    EXPECT_EQ(HexDumpTextSz(root.File("dir").c_str()), slot->GetDetails());
}

TEST(PathRoutines, SplitPathExGivesSevenParts) {
    const PathPartsEx p = SplitPathEx("/rec/anna/Anna_0007.wav");
    EXPECT_EQ(CString(), p.drive);
    EXPECT_EQ(CString("/rec/anna/"), p.dir);
    EXPECT_EQ(CString("Anna_0007"), p.fname);
    EXPECT_EQ(CString(".wav"), p.ext);
    EXPECT_EQ(CString("/rec/anna/"), p.fold);
    EXPECT_EQ(CString("/rec/anna"), p.foldNoSlash);
    EXPECT_EQ(CString("Anna_0007.wav"), p.fileName);
    // Without a slash the directory stays empty; no "./" is made up.
    const PathPartsEx bare = SplitPathEx("notes");
    EXPECT_EQ(CString(), bare.dir);
    EXPECT_EQ(CString("notes"), bare.fileName);
    EXPECT_EQ(CString(), bare.ext);
}

TEST(PathRoutines, TrailingSlashes) {
    struct Case {
        const char* in;
        int flag;
        const char* out;
    } cases[] = {{"/a", 1, "/a/"}, {"/a/", 1, "/a/"}, {"/a/", 0, "/a"},
                 {"/a", 0, "/a"},  {"", 1, ""},       {"", 0, ""}};
    for (const auto& c : cases) {
        CString s(c.in);
        SetTrailSlashStr(s, c.flag);
        EXPECT_EQ(CString(c.out), s) << c.in << " " << c.flag;
        // The old content shows that an empty source really writes the empty text. The longest
        // result, "/a/", takes 4 of the 8 bytes with its end zero.
        char buf[8] = "junk";
        SetTrailSlashBuf(c.in, c.flag, buf, sizeof buf);
        EXPECT_STREQ(c.out, buf);
    }
    char small[4] = "abc";
    // "/abc/" needs 6 bytes with its end zero and the buffer has 4; a cut-off path would name
    // another folder.
    SetTrailSlashBuf("/abc", 1, small, sizeof small);
    EXPECT_STREQ("", small) << "a result that does not fit gives the empty text";
    char kept[4] = "abc";
    SetTrailSlashBuf(nullptr, 1, kept, sizeof kept);
    SetTrailSlashBuf("/x", 1, kept, 0);
    EXPECT_STREQ("abc", kept);
}

TEST(PathRoutines, BadFileCharacters) {
    EXPECT_STREQ("*?\"<>|:", GetBadFileChars());
    // The colon is tried as first, third and fourth character here; the good texts below have it
    // second, as after a drive letter.
    for (const char* bad : {"a*b", "a?", "\"q\"", "<", ">", "a|b", "ab:c", ":x", "abc:"})
        EXPECT_TRUE(HasBadFileChars(bad)) << bad;
    for (const char* good : {"C:x", "Anna_0007.wav", "", "a:"})
        EXPECT_FALSE(HasBadFileChars(good)) << good;
}

TEST(WaveFormats, EqualityComparesPcmByItsFirst14Bytes) {
    WAVEFORMATEX a = Pcm(8000, 16), b = Pcm(8000, 16);
    // The first 14 bytes end with nBlockAlign, so cbSize and wBitsPerSample lie behind the
    // compared part, while the sample rate changed below lies inside it.
    b.cbSize = 22;
    b.wBitsPerSample = 12; // not compared for PCM
    EXPECT_TRUE(IsEqualWFmt(&a, &b));
    b.nSamplesPerSec = 11025;
    EXPECT_FALSE(IsEqualWFmt(&a, &b));
    EXPECT_FALSE(IsEqualWFmt(&a, nullptr));
    EXPECT_FALSE(IsEqualWFmt(nullptr, nullptr));
    // 18 bytes of structure and cbSize = 2 make 20, so the extra bytes are at 18 and 19.
    unsigned char x[20] = {0}, y[20] = {0};
    auto* fx = reinterpret_cast<WAVEFORMATEX*>(x);
    auto* fy = reinterpret_cast<WAVEFORMATEX*>(y);
    fx->wFormatTag = fy->wFormatTag = WAVE_FORMAT_IMA_ADPCM;
    fx->cbSize = fy->cbSize = 2;
    x[18] = 0xF9;
    y[18] = 0xF9;
    EXPECT_TRUE(IsEqualWFmt(fx, fy));
    y[19] = 1; // the extra bytes count for other formats
    EXPECT_FALSE(IsEqualWFmt(fx, fy));
}

TEST(WaveFormats, CodecManagerQueries) {
    const WAVEFORMATEX pcm = Pcm(8000, 16);
    EXPECT_TRUE(IsValidWFmt(&pcm));
    EXPECT_FALSE(IsValidWFmt(nullptr));
    EXPECT_FALSE(GetWFmtTagText(&pcm).IsEmpty());
    EXPECT_FALSE(GetWFmtText(&pcm).IsEmpty());
    EXPECT_EQ(CString(), GetWFmtTagText(nullptr));
    ErrorSlot slot;
    const DWORD max = GetMaxSizeWFmt(slot);
    EXPECT_GE(max, 18u);
    EXPECT_FALSE(slot);

    // 18 bytes is the least the query accepts, and only the tag is filled in.
    std::vector<BYTE> query(sizeof(WAVEFORMATEX), 0);
    reinterpret_cast<WAVEFORMATEX*>(query.data())->wFormatTag = WAVE_FORMAT_PCM;
    EXPECT_EQ(1, GetQueryWFmt(slot, query, 0));
    // The pointer is taken afresh because resizing the vector may have moved its bytes.
    EXPECT_EQ(WAVE_FORMAT_PCM, reinterpret_cast<WAVEFORMATEX*>(query.data())->wFormatTag);
    EXPECT_GE(query.size(), static_cast<size_t>(max));
    std::vector<BYTE> none(sizeof(WAVEFORMATEX), 0);
    reinterpret_cast<WAVEFORMATEX*>(none.data())->wFormatTag = 0x7777;
    // No match is an answer of its own, 0, and not the failure value -1.
    EXPECT_EQ(0, GetQueryWFmt(slot, none, 0));
}

TEST(WaveFormats, ChooserWithoutADialogIsAnErrorRecord) {
    // No window layer here: the codec manager answers "not supported", which is reported.
    ErrorSlot slot;
    // Filled beforehand, so that the check for empty proves the failure cleared it.
    std::vector<BYTE> out{1, 2, 3};
    const WAVEFORMATEX pcm = Pcm(8000, 16);
    EXPECT_EQ(-1, ChooseWFmtDlg(slot, nullptr, out, &pcm));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(slot);
    EXPECT_EQ(CString("ChooseWFmtDlg_2"), slot->GetPoint());
}

TEST(Texts, TapiMessageNamesDateAndTime) {
    EXPECT_STREQ("LINE_ADDRESSSTATE", GetTapiMsgName(0));
    EXPECT_STREQ("LINE_MONITORDIGITS", GetTapiMsgName(9));
    EXPECT_STREQ("LINE_APPNEWCALL", GetTapiMsgName(23));
    // 26 is the last name and 27 the first number outside; 0xFFFFFFFF would be -1 if the range
    // were tested as signed.
    EXPECT_STREQ("PHONE_REMOVE", GetTapiMsgName(26));
    EXPECT_STREQ("Unknown message.", GetTapiMsgName(27));
    EXPECT_STREQ("Unknown message.", GetTapiMsgName(0xFFFFFFFFu));
    SYSTEMTIME t{};
    // One-digit month, hour and minute show the padding: 3 gives "03", and 9:05 gives "0905".
    t.wYear = 2006;
    t.wMonth = 3;
    t.wDay = 14;
    t.wHour = 9;
    t.wMinute = 5;
    EXPECT_EQ(CString("20060314"), DateText(t));
    EXPECT_EQ(CString("0905"), TimeText(t));
}
} // namespace
