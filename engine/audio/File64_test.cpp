#include "File64.h"

#include "FileApi.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
void Touch(const std::string& path) {
    std::ofstream(path) << "x";
}
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}
} // namespace

TEST(File64, CreateTempTakesTheFirstFreeNumberAndJoinsFoldersOnce) {
    dict::test::TestRoot root;
    for (int n = 1; n <= 3; ++n)
        Touch(root.File("Snd" + std::to_string(n) + ".wav"));
    for (const std::string& folder : {root.Path(), root.Path() + "/"}) {
        CFile64 f;
        ASSERT_EQ(0u, f.CreateTemp(folder.c_str(), "Snd", ".wav", 0));
        EXPECT_TRUE(f.IsOpen());
        EXPECT_STREQ((root.Path() + "/Snd4.wav").c_str(), f.GetFilePath());
        f.Close();
        ::unlink(root.File("Snd4.wav").c_str());
    }
    // an empty folder is the current folder
    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, ::chdir(root.Path().c_str()));
    CFile64 f;
    EXPECT_EQ(0u, f.CreateTemp("", "Snd", ".wav", 0));
    EXPECT_STREQ((root.Path() + "/Snd4.wav").c_str(), f.GetFilePath());
    f.Close();
    ASSERT_EQ(0, ::chdir(cwd));
}

TEST(File64, CreateTempGivesUpAfter999AndDeleteOnCloseRemovesTheFile) {
    dict::test::TestRoot root;
    for (int n = 1; n <= 999; ++n)
        Touch(root.File("p" + std::to_string(n) + ".tmp"));
    CFile64 f;
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), f.CreateTemp(root.Path().c_str(), "p", ".tmp", 0));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_STREQ(root.File("p999.tmp").c_str(), f.GetFilePath());

    CFile64 w;
    ASSERT_EQ(0u, w.CreateTemp(root.Path().c_str(), "w", ".wav", TEMPF_DELETE_ON_CLOSE | TEMPF_NO_COMPRESS));
    std::string name = w.GetFilePath().GetString();
    EXPECT_TRUE(Exists(name));
    w.Close();
    EXPECT_FALSE(Exists(name));
}

TEST(File64, OpenCloseAttachAndLengths) {
    dict::test::TestRoot root;
    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, ::chdir(root.Path().c_str()));
    CFile64 f;
    f.Close(); // harmless on a closed file
    ASSERT_TRUE(f.Open("sub/../a.bin", CFile::modeCreate | CFile::modeReadWrite));
    EXPECT_STREQ(root.File("a.bin").c_str(), f.GetFilePath());
    ASSERT_TRUE(f.Open("a.bin", CFile::modeReadWrite)); // open on an open file
    ASSERT_EQ(0, ::chdir(cwd));
    std::string data(1000, 'z');
    f.Write(data.data(), 1000);
    EXPECT_EQ(1000u, f.GetLength64());
    EXPECT_EQ(1000u, f.GetPosition64());
    f.SetLength64(300, 0);
    EXPECT_EQ(300u, f.GetPosition64());
    EXPECT_EQ(300u, f.GetLength64());
    bool thrown = false;
    try {
        f.Seek64(static_cast<DWORD>(-1), -1, CFile::begin);
    } catch (CFileException* e) {
        thrown = true;
        e->Delete(); // the thrower's object is the catcher's to free
    }
    EXPECT_TRUE(thrown);

    CFile64 g;
    g.Attach(&f);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(f.GetFilePath().IsEmpty());
    f.Close(); // closing the source leaves the taken handle alone
    EXPECT_TRUE(g.IsOpen());
    EXPECT_EQ(300u, g.GetLength64());
    EXPECT_STREQ(root.File("a.bin").c_str(), g.GetFilePath());

    CFileException e;
    CFile64 missing;
    EXPECT_FALSE(missing.Open(root.File("none/x").c_str(), CFile::modeRead, &e));
    EXPECT_STREQ(root.File("none/x").c_str(), e.m_strFileName);
}

TEST(File64, PrivateTempFolderOfASharedFolder) {
    dict::test::TestRoot root;
    std::string shared = root.File("shared");
    ASSERT_EQ(0, ::mkdir(shared.c_str(), 0777));
    ASSERT_EQ(0, ::chmod(shared.c_str(), 01777));
    CString out;
    ASSERT_EQ(0u, dict::audio::GetPrivateTempFolder(shared.c_str(), "Snd", out));
    std::string expect = shared + "/Snd-" + std::to_string(::geteuid());
    EXPECT_STREQ(expect.c_str(), out);
    struct stat st {};
    ASSERT_EQ(0, ::lstat(expect.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    // a folder of the user's own is used as it is
    std::string own = root.File("own");
    ASSERT_EQ(0, ::mkdir(own.c_str(), 0700));
    ASSERT_EQ(0u, dict::audio::GetPrivateTempFolder(own.c_str(), "Snd", out));
    EXPECT_STREQ(own.c_str(), out);

    // a planted link or an open folder in its place is refused
    std::string shared2 = root.File("shared2");
    ASSERT_EQ(0, ::mkdir(shared2.c_str(), 0777));
    ASSERT_EQ(0, ::chmod(shared2.c_str(), 01777));
    std::string planted = shared2 + "/Snd-" + std::to_string(::geteuid());
    ASSERT_EQ(0, ::symlink(own.c_str(), planted.c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
              dict::audio::GetPrivateTempFolder(shared2.c_str(), "Snd", out));
    ::unlink(planted.c_str());
    ASSERT_EQ(0, ::mkdir(planted.c_str(), 0755));
    ASSERT_EQ(0, ::chmod(planted.c_str(), 0777));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
              dict::audio::GetPrivateTempFolder(shared2.c_str(), "Snd", out));
}

// A killed process whose id comes back: its files under the stem of this process are not this
// process's, and go before its first file there; the flags reach the file.
TEST(File64, ProcessTempsSweepWhatAnEarlierProcessOfTheSameIdLeft) {
    dict::test::TestRoot root;
    const std::string stem = "q~" + std::to_string(::getpid()) + "-";
    for (int n = 1; n <= 999; ++n)
        Touch(root.File(stem + std::to_string(n) + ".tmp"));
    Touch(root.File(stem + "x.tmp")); // not one of the numbered names
    CFile64 f;
    ASSERT_EQ(0u, dict::audio::CreateSaveTemp(f, root.Path().c_str(), "q", ".tmp", TEMPF_DELETE_ON_CLOSE));
    EXPECT_STREQ(root.File(stem + "1.tmp").c_str(), f.GetFilePath());
    EXPECT_FALSE(Exists(root.File(stem + "2.tmp")));
    EXPECT_TRUE(Exists(root.File(stem + "x.tmp")));
    // the second file of the process sweeps nothing: the first one stays
    CFile64 g;
    ASSERT_EQ(0u, dict::audio::CreateSaveTemp(g, root.Path().c_str(), "q", ".tmp", TEMPF_DELETE_ON_CLOSE));
    EXPECT_STREQ(root.File(stem + "2.tmp").c_str(), g.GetFilePath());
    EXPECT_TRUE(Exists(root.File(stem + "1.tmp")));
    f.Close();
    g.Close();
    EXPECT_FALSE(Exists(root.File(stem + "1.tmp")));
    EXPECT_FALSE(Exists(root.File(stem + "2.tmp")));
}

// A recorder killed with its work open leaves the work file, which the sweep of stale temporary
// files spares and the next start finds; the work of a running recorder is not among them.
TEST(File64, AKilledRecordersWorkFileIsKeptAndFoundAgain) {
    dict::test::TestRoot root;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CFile64 work;
        if (dict::audio::CreateKeptTemp(work, root.Path().c_str(), "k", ".wav", TEMPF_DELETE_ON_CLOSE) != 0)
            ::_exit(3);
        work.Write("sound", 5);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));
    CFile64 mine;
    ASSERT_EQ(0u, dict::audio::CreateKeptTemp(mine, root.Path().c_str(), "k", ".wav", TEMPF_DELETE_ON_CLOSE));
    Touch(root.File("k~12x-1.wav")); // not a name of the kind
    dict::audio::CleanStaleSaveTemps();
    const std::vector<CString> left = dict::audio::FindLeftWorkFiles(root.Path().c_str(), "k", ".wav");
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(CString(root.File("k~" + std::to_string(child) + "-1.wav").c_str()), left[0]);
    mine.Close();
}
