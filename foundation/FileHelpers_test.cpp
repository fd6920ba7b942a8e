/*
 * Exercises the path and folder helpers on real files and folders below a TestRoot, and the purely
 * textual ones through tables of cases. The error record, the message box hook, the browser hook
 * and the environment variables outlive a single test. Tests that examine the record therefore
 * clear it first, and those that install a hook or change a variable put things back at the end.
 */
#include "FileHelpers.h"

#include "ErrorRecord.h"
#include "FileApi.h"
#include "MsgBoxHook.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {
using dict::test::TestRoot;

// The unnamed stream is closed at the end of the statement, so the one-byte file is complete when
// the function returns.
void Touch(const std::string& path) {
    std::ofstream(path) << "x";
}

TEST(FileHelpers, SplitPathGivesTheSixParts) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
    };
    const Case cases[] = {
        {"/dict/in/note.wav", "/dict/in/", "note", ".wav"},
        {"note.wav", "", "note", ".wav"},
        {"/dict/in/", "/dict/in/", "", ""},
        {"/dict/note.", "/dict/", "note", "."},
        {"/d.x/note", "/d.x/", "note", ""}, // a dot in a folder is no extension
        {"/d/a.b.mp3", "/d/", "a.b", ".mp3"},
        {"", "", "", ""},
    };
    // Each expectation prints the path, since a failing line number alone would not tell which row
    // of the table went wrong.
    for (const auto& c : cases) {
        PathParts p = SplitPath(c.path);
        EXPECT_TRUE(p.drive.IsEmpty()) << c.path;
        EXPECT_EQ(p.dir, CString(c.dir)) << c.path;
        EXPECT_EQ(p.name, CString(c.name)) << c.path;
        EXPECT_EQ(p.ext, CString(c.ext)) << c.path;
        // The drive part is empty, so the joined part has to equal the directory alone.
        EXPECT_EQ(p.driveDir, CString(c.dir)) << c.path;
        EXPECT_EQ(p.nameExt, p.name + p.ext) << c.path;
    }
}

TEST(FileHelpers, ExistenceAndAttributeTests) {
    TestRoot root;
    std::string f = root.File("f.wav"), d = root.File("d");
    Touch(f);
    ASSERT_TRUE(CreateDirectory(d.c_str(), nullptr));
    EXPECT_TRUE(IsFileExist(f.c_str()));
    EXPECT_FALSE(IsFileExist(d.c_str()));
    EXPECT_TRUE(IsDirExist(d.c_str()));
    EXPECT_FALSE(IsDirExist(f.c_str()));
    EXPECT_FALSE(IsFileExist(root.File("none").c_str()));
    // The wildcard pattern is no file name itself; it succeeds because "f.wav" matches it, and the
    // "*.mp3" search fails because nothing does.
    EXPECT_TRUE(IsFindFile(root.File("*.wav").c_str()));
    EXPECT_FALSE(IsFindFile(root.File("*.mp3").c_str()));
    EXPECT_FALSE(IsFileReadOnly(f.c_str()));
    SetFileAttributes(f.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(IsFileReadOnly(f.c_str()));
    // A failed attribute query yields a value with all bits set, the read-only bit among them, so
    // this case shows that the failure is tested first.
    EXPECT_FALSE(IsFileReadOnly(root.File("none").c_str()));
}

TEST(FileHelpers, FindSoundFileAddsAMissingExtension) {
    TestRoot root;
    Touch(root.File("note.mp3"));
    // This file is a trap: if "note.txt" were extended like a bare name, adding ".wav" would find
    // it and the search would wrongly succeed.
    Touch(root.File("note.txt.wav"));
    Touch(root.File("only.dcr"));
    struct Case {
        std::string name;
        DWORD mask;
        BOOL found;
        const char* ext;
    };
    const Case cases[] = {
        {root.File("note"), SNDEXT_WAV | SNDEXT_MP3, TRUE, ".mp3"},
        {root.File("note."), SNDEXT_WAV | SNDEXT_MP3, TRUE, "mp3"},
        {root.File("note.txt"), 0x1F, FALSE, ""},   // a real extension is never extended
        {root.File("note.mp3"), 0, TRUE, ""},       // exists as it is
        {root.File("note"), SNDEXT_WAV, FALSE, ""}, // mp3 not in the mask
        {root.File("only"), 0x1F, TRUE, ".dcr"},
    };
    for (const auto& c : cases) {
        // Prefilled so that the empty results below prove the function clears the buffer, both
        // when nothing is found and when the name exists as it is.
        char ext[8] = "junk";
        EXPECT_EQ(FindSoundFile(c.name.c_str(), c.mask, ext), c.found) << c.name;
        EXPECT_STREQ(ext, c.ext) << c.name;
    }
}

TEST(FileHelpers, TempAndCurrentFolders) {
    TestRoot root;
    EXPECT_EQ(GetTempFolder(), CString((root.Path() + "/tmp/").c_str()));
    // Without the layer's root the system's folder answers, even when it does not exist
    // (then the long-form query fails and the short form stays).
    unsetenv("DICTSUITE_ROOT");
    // A folder that is not there makes the long-form query fail, while the temporary path itself
    // is still returned with its trailing slash.
    setenv("TMPDIR", (root.Path() + "/missing").c_str(), 1);
    EXPECT_EQ(GetTempFolder(), CString((root.Path() + "/missing/").c_str()));
    unsetenv("TMPDIR");
    // Put back before the test goes on, because the root variable was removed only for the check
    // above.
    setenv("DICTSUITE_ROOT", root.Path().c_str(), 1);
    CString cur = GetCurDir();
    EXPECT_FALSE(cur.IsEmpty());
    // Compared as files and not as text, since the directory's name depends on where the tests are
    // started.
    EXPECT_TRUE(dict::SameFile(cur, "."));
}

TEST(FileHelpers, CreateFoldUpMakesTheMissingLevels) {
    TestRoot root;
    theLastError.Clear();
    // Starts at a value the function does not produce, so the counts below must have been written
    // by the calls.
    int made = -1;
    std::string deep = root.File("a/b/c");
    ASSERT_TRUE(CreateFoldUp(deep.c_str(), &made));
    EXPECT_EQ(made, 3);
    EXPECT_TRUE(IsDirExist(deep.c_str()));
    ASSERT_TRUE(CreateFoldUp(deep.c_str(), &made));
    EXPECT_EQ(made, 0);
    // "a" and "a/b" exist already, so only "d" is made and the count is 1.
    ASSERT_TRUE(CreateFoldUp((root.File("a/b/d") + "/").c_str(), &made)); // trailing "/" ignored
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(CreateFoldUp(root.File("a/e").c_str(), nullptr));
    EXPECT_FALSE(theLastError.IsSet());

    // The first path has a directory part without a leading slash; the other two have no directory
    // part at all. Both conditions lead to the same record.
    for (const char* bad : {"relative/path", "", "x"}) {
        theLastError.Clear();
        EXPECT_FALSE(CreateFoldUp(bad, &made)) << bad;
        EXPECT_EQ(theLastError.GetPoint(), CString(kTagFoldBadPath));
        EXPECT_EQ(theLastError.GetCode(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
        EXPECT_EQ(theLastError.GetDetails(), HexDumpTextSz(bad));
    }
}

TEST(FileHelpers, CreateFoldUpReportsTheLevelThatFailed) {
    TestRoot root;
    theLastError.Clear();
    // A file is in the way of the first missing level: five attempts, then the record.
    std::string x = root.File("x");
    // Makes the folders "x" and "y", so that the file created next is the only obstacle.
    ASSERT_TRUE(CreateFoldUp((x + "/y").c_str(), nullptr));
    Touch(x + "/y/file");
    std::string target = x + "/y/file/z";
    int made = -1;
    EXPECT_FALSE(CreateFoldUp(target.c_str(), &made));
    EXPECT_EQ(theLastError.GetPoint(), CString(kTagFoldCreateLevel));
    // The system reports that the name exists, but it is a file and not a folder, so the case of a
    // level made by someone else does not apply and the attempts run out.
    EXPECT_EQ(theLastError.GetCode(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(theLastError.GetText(), GetWinErrText(ERROR_ALREADY_EXISTS));
    // Both "file" and "file/z" fail the folder test, so two levels count as missing. The dump
    // holds the raw bytes of that int, which is why a variable is needed here.
    int missing = 2;
    EXPECT_EQ(theLastError.GetDetails(), HexDumpTextSz(target.c_str()) +
                                             HexDumpTextSz((x + "/y/file").c_str()) +
                                             HexDumpText(&missing, 4));
    // No level had been made, so there was nothing to clean up and the file in the way is left
    // alone.
    EXPECT_TRUE(IsFileExist((x + "/y/file").c_str()));
}

TEST(FileHelpers, CreateFoldUpRemovesWhatItMadeWhenALevelFails) {
    TestRoot root;
    theLastError.Clear();
    // "/m" exists; "/m/n" is made by this call; "/m/n/f" is a name that cannot be made
    // because its file name is too long for the file system.
    std::string m = root.File("m");
    ASSERT_TRUE(CreateDirectory(m.c_str(), nullptr));
    // Common file systems limit a single name to 255 bytes, so 300 cannot be created whatever the
    // parent folder is.
    std::string longName(300, 'f');
    std::string target = m + "/n/" + longName;
    int made = -1;
    EXPECT_FALSE(CreateFoldUp(target.c_str(), &made));
    EXPECT_EQ(theLastError.GetPoint(), CString(kTagFoldCreateLevel));
    // The code is the one from the failed creation; the clean-up that ran afterwards did not
    // replace it.
    EXPECT_EQ(theLastError.GetCode(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_FALSE(IsDirExist((m + "/n").c_str())); // the level made was removed
    EXPECT_TRUE(IsDirExist(m.c_str()));           // what existed stays
    // Shows that the keep-first setting made for the clean-up was taken back; left in place, it
    // could hide later errors.
    EXPECT_EQ(theLastError.GetKeepFirst(), 0);
}

TEST(FileHelpers, RemoveFoldUpStopsBeforeTheRoot) {
    TestRoot root;
    std::string c = root.File("a/b/c");
    ASSERT_TRUE(CreateFoldUp(c.c_str(), nullptr));
    theLastError.Clear();
    // Three levels remove "c", "b" and "a". The trailing slash must not use up one of them, or "a"
    // would remain.
    EXPECT_TRUE(RemoveFoldUp((c + "/").c_str(), 3));
    EXPECT_FALSE(IsDirExist(root.File("a").c_str()));
    EXPECT_TRUE(IsDirExist(root.Path().c_str()));
    EXPECT_FALSE(theLastError.IsSet());

    // A parent that is not empty stops the removal with a record.
    ASSERT_TRUE(CreateFoldUp(c.c_str(), nullptr));
    Touch(root.File("a/keep"));
    // Five levels are allowed, but "c" and "b" go and then "a" still holds "keep", so the call
    // stops there.
    EXPECT_FALSE(RemoveFoldUp(c.c_str(), 5));
    EXPECT_EQ(theLastError.GetPoint(), CString(kTagFoldRemove));
    EXPECT_EQ(theLastError.GetCode(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    // The record names first the path that was passed in and then the folder that could not be
    // removed.
    EXPECT_EQ(theLastError.GetDetails(), HexDumpTextSz(c.c_str()) + HexDumpTextSz(root.File("a").c_str()));
    EXPECT_FALSE(IsDirExist(root.File("a/b").c_str()));
}

TEST(FileHelpers, SetTrailSlashFitsOrLeavesEmpty) {
    struct Case {
        const char* src;
        int mode;
        int size;
        const char* result;
    };
    const Case cases[] = {
        {"/x", 0, 3, ""},                          // needs 4 bytes
        {"/x", 0, 4, "/x/"}, {"/x/", 0, 4, "/x/"}, // nothing to change: copied
        {"/x/", 0, 3, ""},   {"/x/", 1, 3, "/x"},  {"/x", 1, 3, "/x"}, {"/x", 1, 2, ""}, {"", 0, 10, ""},
    };
    for (const auto& c : cases) {
        char buf[16];
        // The filler leaves no zero byte in the buffer, so an empty result is seen only if the
        // function wrote the terminator itself.
        std::memset(buf, '#', sizeof buf);
        SetTrailSlash(c.src, c.mode, buf, c.size);
        EXPECT_STREQ(buf, c.result) << c.src << " mode " << c.mode << " size " << c.size;
    }
    char untouched[4] = "abc";
    // A null source and a size of 0 return before the first write, so the old text must survive
    // both calls.
    SetTrailSlash(nullptr, 0, untouched, 4);
    SetTrailSlash("/x", 0, untouched, 0);
    EXPECT_STREQ(untouched, "abc");
}

TEST(FileHelpers, SizeToText) {
    struct Case {
        ULONGLONG count;
        BOOL withBytes;
        const char* text;
    };
    // The neighbouring pairs sit on both sides of the unit limits: 1048576 * 5 / 6 is 873813.33,
    // so 873813 is still shown in KB and 873814 in MB. The same holds for 894784853 and 894784854
    // between MB and GB.
    const Case cases[] = {
        {0, FALSE, "0 bytes"},
        {853, FALSE, "853 bytes"},
        {854, FALSE, "0,83KB"},
        {900, FALSE, "0,88KB"},
        {1536, FALSE, "1,50KB"},
        {1536, TRUE, "1,50KB (1 536 bytes)"},
        {853, TRUE, "853 bytes (853 bytes)"},
        {873813, FALSE, "853,33KB"},
        {873814, FALSE, "0,83MB"},
        {894784853ULL, FALSE, "853,33MB"},
        {894784854ULL, FALSE, "0,83GB"},
        {5ULL << 40, FALSE, "5120,00GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeToText(c.count, c.withBytes), CString(c.text)) << c.count;
}

// RetryBox stores what it was given in these two globals, where the test reads it after the call.
int g_boxType = 0;
CString g_boxText;
int RetryBox(HWND, const char* text, const char*, UINT type) {
    g_boxType = static_cast<int>(type);
    g_boxText = text;
    return IDRETRY;
}

TEST(FileHelpers, AskRetryFileErrShowsTheWarning) {
    CFileException e(CFileException::diskFull, ERROR_DISK_FULL, "/rec/a.wav");
    CString format;
    ASSERT_TRUE(format.LoadString(IDS_FREE_DISK_RETRY));
    // Without a window layer nobody can press Retry.
    EXPECT_EQ(AskRetryFileErr(&e, format, 1536), IDCANCEL);
    dict::SetMessageBoxHook(RetryBox);
    EXPECT_EQ(AskRetryFileErr(&e, format, 1536), IDRETRY);
    EXPECT_EQ(g_boxType, static_cast<int>(MB_ICONWARNING | MB_RETRYCANCEL));
    EXPECT_EQ(g_boxText,
              GetFileExcText(&e) + "\r\nIf you want to continue, free 1,50KB disk space and press 'Retry'.");
    // A count of 0 puts the word "some" in place of a size, so the sentence still reads properly.
    AskRetryFileErr(&e, format, 0);
    EXPECT_NE(g_boxText.Find("free some disk space"), -1);
    // The hook is shared by the whole program, so it must not stay installed for other tests.
    dict::SetMessageBoxHook(nullptr);
}

// Builds the title and the incoming folder into its answer, so one comparison shows that both
// reached the hook: "t" and "/start" give "/chosen/t//start".
BOOL PickFolder(HWND, const char* title, CString& folder) {
    folder = CString("/chosen/") + title + "/" + folder;
    return TRUE;
}

TEST(FileHelpers, BrowseFolderNeedsTheWindowLayer) {
    CString folder = "/start";
    EXPECT_FALSE(BrowseFolder(nullptr, "t", folder));
    EXPECT_EQ(folder, CString("/start"));
    dict::SetBrowseFolderHook(PickFolder);
    EXPECT_TRUE(BrowseFolder(nullptr, "t", folder));
    EXPECT_EQ(folder, CString("/chosen/t//start"));
    dict::SetBrowseFolderHook(nullptr);
}
} // namespace
