/*
 * Checks the version table, the prompt sounds beside the test program and the install step that
 * backs up recorded prompts. The table tests read the records directly and compare their file
 * lists with the string table and the wav files on disk. The install tests first write an
 * installed path and version to the registry and lay out files to match, then run StepInstFile1
 * and look at what reached SndSys_bak. Message boxes are caught by a hook, so a test can assert
 * both that a step stayed silent and what a failure reported.
 */
#include "SoftInst.h"

#include "FileApi.h"
#include "MyRegKey.h"
#include "MsgBoxHook.h"
#include "PromptNames.h"
#include "Registry.h"
#include "StringTable.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The folder the tests (and the program) run from: the prompt sounds lie beside them.
std::string ProgramFolder() {
    char path[4096] = {};
    // readlink writes no terminating zero, so the string is built from the returned length; on
    // failure the current folder is used.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? fs::path(std::string(path, static_cast<size_t>(n))).parent_path().string()
                 : std::string(".");
}

int CountPrefix(const CSoftVer& v, const char* prefix) {
    int n = 0;
    for (const CSoftFile& f : v.files)
        n += f.name.Left(static_cast<int>(strlen(prefix))) == prefix;
    return n;
}

TEST(SoftInst, IdentityOfThisBuild) {
    CSoftInst inst;
    EXPECT_EQ(inst.GetMajor(), 1);
    EXPECT_EQ(inst.GetMinor(), 20);
    // 0, 0 asks for this build's own version. The minor number counts hundredths and loses a
    // trailing zero: 20 gives "1.2", while 5 needs its leading zero to give "1.05".
    EXPECT_EQ(inst.GetVerText(0, 0), "1.2");
    EXPECT_EQ(inst.GetVerText(1, 5), "1.05");
    EXPECT_EQ(inst.GetVerText(1, 0), "1.0");
    EXPECT_EQ(inst.GetTitle(FALSE), "Ringmoor 1.2");
    EXPECT_EQ(inst.GetTitle(TRUE), "Ringmoor 1.2 (build 4)");
    EXPECT_EQ(inst.GetRegKey(), "Software\\Quorvan\\Ringmoor");
    EXPECT_EQ(inst.GetWndClass(SOFTCLASS_MAIN), "Quorvan_Hoskar_Class");
    EXPECT_EQ(inst.GetWndClass(2), "");
    EXPECT_EQ(inst.GetFileByFlag(SOFTFILE_MAIN), "ringmoor");
    EXPECT_EQ(inst.GetFileByFlag(SOFTFILE_COMSERVER), "corvane");
    EXPECT_EQ(inst.GetFileByFlag(SOFTFILE_LICENCE), "license.txt");
    EXPECT_EQ(inst.GetFileByFlag(SOFTFILE_UNINSTALL), "vantrel");
    EXPECT_FALSE(inst.m_webSite.IsEmpty());

    ASSERT_EQ(inst.GetCount(), 2);
    const CSoftVer* v100 = inst.FindVer(1, 0);
    const CSoftVer* v120 = inst.FindVer(1, 20);
    ASSERT_TRUE(v100 && v120);
    EXPECT_EQ(v100->build, 0);
    EXPECT_EQ(v120->build, 4);
    // 45 is the 11 common files plus 10 digit and 24 system sounds; 69 is the same 11 plus 14 and
    // 44. A change to either the common list or a sound list must be carried into these counts.
    EXPECT_EQ(v100->files.size(), 45u);
    EXPECT_EQ(v120->files.size(), 69u);
    EXPECT_EQ(CountPrefix(*v100, "SndDigit/"), 10);
    EXPECT_EQ(CountPrefix(*v120, "SndDigit/"), 14);
    EXPECT_EQ(CountPrefix(*v100, "SndSys/"), 24);
    EXPECT_EQ(CountPrefix(*v120, "SndSys/"), 44);
    EXPECT_EQ(v120->shortcuts.size(), 6u);
    EXPECT_EQ(v120->cleanup.size(), 4u);
    EXPECT_TRUE(v120->description.Left(2) == "- ");
    EXPECT_EQ(v120->description.Right(2), "\r\n");
    EXPECT_EQ(inst.FindVer(1, 10), nullptr);
}

// The files the table lists under the prompt folders are the names the lines ask for: each system
// prompt's name (its string-table text) is listed exactly, case included, and every listed
// sound was spoken by the build beside the program, in the lines' format.
TEST(SoftInst, PromptFilesMatchThePromptNamesAndExist) {
    CSoftInst inst;
    const CSoftVer* v120 = inst.FindVer(1, 20);
    ASSERT_TRUE(v120);
    // These are 36 ids against 44 listed system sounds, so the rest are covered only by the file
    // check below.
    for (UINT id = 57051; id <= 57086; ++id) {
        CString name;
        ASSERT_TRUE(name.LoadString(id)) << id;
        const CString file = CString("SndSys/") + name + ".wav";
        bool found = false;
        for (const CSoftFile& f : v120->files)
            found = found || f.name == file;
        EXPECT_TRUE(found) << file.GetString();
    }
    const std::string folder = ProgramFolder();
    for (const CSoftFile& f : v120->files) {
        const std::string name = f.name.GetString();
        if (name.rfind("SndSys/", 0) != 0 && name.rfind("SndDigit/", 0) != 0)
            continue;
        const std::string path = folder + "/" + name;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        // Unsigned bytes keep values from 0x80 up from turning negative in the shifts below. The
        // fields are little-endian: a rate of 8000 is stored as 0x40, 0x1F, which is 64 + 31 *
        // 256.
        unsigned char h[44] = {};
        in.read(reinterpret_cast<char*>(h), sizeof h);
        ASSERT_EQ(in.gcount(), 44) << path;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 4), "RIFF") << path;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 8), 4), "WAVE") << path;
        const int tag = h[20] | (h[21] << 8), channels = h[22] | (h[23] << 8);
        const int rate = h[24] | (h[25] << 8) | (h[26] << 16), bits = h[34] | (h[35] << 8);
        EXPECT_EQ(tag, 1) << path;
        EXPECT_EQ(channels, 1) << path;
        EXPECT_EQ(rate, 8000) << path;
        EXPECT_EQ(bits, 16) << path;
        // 8000 samples a second at 2 bytes each is 16000 bytes a second, so 800 bytes past the
        // 44-byte header make 50 ms.
        EXPECT_GT(fs::file_size(path), 44u + 800u) << path; // at least 50 ms of sound
    }
}

// Fixture that records message box texts instead of showing them. The hook is a plain function
// pointer, so Box and the list it fills must be static; SetUp empties the list because it outlives
// each test.
class InstallHook : public ::testing::Test {
protected:
    static int Box(HWND, const char* text, const char*, UINT) {
        boxes.push_back(text ? text : "");
        return IDOK;
    }
    void SetUp() override {
        boxes.clear();
        dict::SetMessageBoxHook(&Box);
    }
    void TearDown() override { dict::SetMessageBoxHook(nullptr); }

    // Puts the given version in the ProductVersion subkey and the folder in Path beside it; an
    // empty path leaves Path unwritten. A failed ASSERT here leaves only this helper, not the
    // calling test.
    void WriteInstalled(const std::string& path, int major, int minor) {
        CSoftInst inst;
        CMyRegKey key;
        ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, inst.GetRegKey(), KEY_ALL_ACCESS).error, ERROR_SUCCESS);
        if (!path.empty()) {
            ASSERT_EQ(key.SetStr("Path", path.c_str()).error, ERROR_SUCCESS);
        }
        CMyRegKey ver;
        ASSERT_EQ(ver.Open(HKEY_LOCAL_MACHINE, inst.GetRegKey() + "\\ProductVersion", KEY_ALL_ACCESS).error,
                  ERROR_SUCCESS);
        ASSERT_EQ(ver.SetDWORD("MajorVer", static_cast<DWORD>(major)).error, ERROR_SUCCESS);
        ASSERT_EQ(ver.SetDWORD("MinorVer", static_cast<DWORD>(minor)).error, ERROR_SUCCESS);
    }
    static void Touch(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // when Touch returns.
        std::ofstream(path) << "RIFF";
    }

    dict::test::TestRoot root;
    static std::vector<std::string> boxes;
};
std::vector<std::string> InstallHook::boxes;

TEST_F(InstallHook, FirstInstallBacksUpNothing) {
    CSoftInst inst;
    EXPECT_TRUE(inst.StepInstFile1(0, 0));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(InstallHook, KeepsTheRecordedPromptsOfTheInstalledVersion) {
    const std::string dir = root.File("prog");
    Touch(dir + "/SndSys/Welcome.wav");
    Touch(dir + "/SndSys/Help.wav");   // not a 1.00 prompt
    Touch(dir + "/SndDigit/snd1.wav"); // digits are never kept
    Touch(dir + "/ringmoor");
    WriteInstalled(dir, 1, 0);
    CSoftInst inst;
    EXPECT_TRUE(inst.StepInstFile1(1, 0));
    // The streamed text is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(fs::exists(dir + "/SndSys_bak/Welcome.wav"));
    EXPECT_FALSE(fs::exists(dir + "/SndSys_bak/Help.wav"));
    EXPECT_FALSE(fs::exists(dir + "/SndSys_bak/snd1.wav"));
    EXPECT_FALSE(fs::exists(dir + "/SndSys_bak/ringmoor"));
    // a second run replaces the copy
    EXPECT_TRUE(inst.StepInstFile1(1, 0));
}

TEST_F(InstallHook, NoPromptFolderOrUnknownVersionKeepsNothing) {
    const std::string dir = root.File("prog");
    fs::create_directories(dir);
    // The trailing slash is deliberate: Path is tried here with one and elsewhere without.
    WriteInstalled(dir + "/", 1, 0);
    CSoftInst inst;
    EXPECT_TRUE(inst.StepInstFile1(1, 0));
    EXPECT_FALSE(fs::exists(dir + "/SndSys_bak"));

    Touch(dir + "/SndSys/Welcome.wav");
    WriteInstalled(dir, 1, 10); // a version the table does not know
    EXPECT_TRUE(inst.StepInstFile1(1, 10));
    // The backup folder is made even though no record names a prompt to copy into it.
    EXPECT_TRUE(fs::is_directory(dir + "/SndSys_bak"));
    EXPECT_FALSE(fs::exists(dir + "/SndSys_bak/Welcome.wav"));
}

TEST_F(InstallHook, FailuresAreShownWithTheirPoint) {
    CSoftInst inst;
    int major = -1, minor = -1;
    EXPECT_FALSE(inst.GetInstallVer(major, minor));
    // ASSERT rather than EXPECT, since boxes[0] must exist before it is read.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error: 2\r\nPoint: CSoftInst::GetInstallVer_1");
    EXPECT_EQ(major, -1);

    // a prompt folder whose backup cannot be made (a file of that name is in the way)
    boxes.clear();
    const std::string dir = root.File("prog");
    Touch(dir + "/SndSys/Welcome.wav");
    Touch(dir + "/SndSys_bak");
    WriteInstalled(dir, 1, 0);
    EXPECT_FALSE(inst.StepInstFile1(1, 0));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Point: CSoftInst::StepInstFile1_3"), std::string::npos) << boxes[0];
}

} // namespace
