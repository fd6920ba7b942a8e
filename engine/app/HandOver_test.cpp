// A second interactive copy hands its file to the running one and ends; a block from another
// program, or a malformed one, changes nothing. Both copies are real processes of the
// interactive recorder.

#include "HandOver.h"

#include "Handle.h"
#include "InstalledProduct.h"
#include "PcmFormat.h"
#include "Process.h"
#include "Remote.h"
#include "TestRoot.h"
#include "WavImage.h"
#include "WinUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kMainClass = "Quorvan_Bentu_Class";

std::string ProgramPath() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    return self.substr(0, self.rfind('/')) + "/corvane_recorder_test_app";
}

// One second of 8 kHz mono 16-bit silence.
void WriteWav(const std::string& path) {
    std::vector<BYTE> wav = dict::mm::MakePcmWavHeader(dict::test::Pcm(8000, 16), 16000);
    wav.resize(wav.size() + 16000, 0);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
}

HWND WaitWindow(const char* cls, const char* title, int ms = 20000) {
    for (int i = 0; i < ms / 50; ++i) {
        if (HWND h = ::FindWindow(cls, title))
            return h;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

TEST(HandOverBlock, OnlyWellFormedBlocksAreTaken) {
    char name[] = "/tmp/a.wav";
    char unterminated[] = {'/', 't', 'm', 'p'};
    std::vector<char> huge(dict::app::kMaxHandOverBytes + 1, 'a');
    huge.back() = 0;
    struct Case {
        ULONG_PTR dwData;
        DWORD cbData;
        void* data;
        BOOL ok;
        const char* path;
        BOOL play;
    } cases[] = {
        {1, sizeof name, name, TRUE, "/tmp/a.wav", TRUE},
        {0, sizeof name, name, TRUE, "/tmp/a.wav", FALSE},
        {0, 0, nullptr, TRUE, "", FALSE},                         // only to the front
        {1, sizeof unterminated, unterminated, FALSE, "", FALSE}, // no terminator inside the block
        {0, 8, nullptr, FALSE, "", FALSE},                        // a size without data
        {7, sizeof name, name, FALSE, "", FALSE},                 // an unknown request
        {0, static_cast<DWORD>(huge.size()), huge.data(), FALSE, "", FALSE},
    };
    for (const Case& c : cases) {
        COPYDATASTRUCT cds{c.dwData, c.cbData, c.data};
        dict::app::HandOver h;
        EXPECT_EQ(dict::app::ParseHandOver(&cds, h), c.ok) << c.dwData << " " << c.cbData;
        EXPECT_STREQ(h.path, c.path);
        if (c.ok) {
            EXPECT_EQ(h.play, c.play);
        }
    }
    dict::app::HandOver h;
    EXPECT_FALSE(dict::app::ParseHandOver(nullptr, h));
    EXPECT_TRUE(dict::app::IsSameProgram(static_cast<DWORD>(::getpid())));
    EXPECT_FALSE(dict::app::IsSameProgram(static_cast<DWORD>(::getppid())));
}

TEST(HandOverProcesses, ASecondCopyHandsItsFileToTheRunningOneAndEnds) {
    dict::test::TestRoot root;
    ASSERT_TRUE(SetProductVer(HKEY_LOCAL_MACHINE, "Software\\Quorvan\\BENTUserver\\ProductVersion", 2, 41));
    const std::string file = root.File("dictation.wav");
    WriteWav(file);

    HANDLE first = dict::StartProcess(ProgramPath(), {});
    ASSERT_TRUE(first);
    HWND main = WaitWindow(kMainClass, nullptr);
    ASSERT_TRUE(main);
    const std::string opened = "dictation.wav - MUR server"; // the title names the file

    // a block from another program (this test) is not taken, nor a malformed one
    COPYDATASTRUCT cds{0, static_cast<DWORD>(file.size() + 1), const_cast<char*>(file.c_str())};
    EXPECT_EQ(::SendMessage(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(::FindWindow(kMainClass, opened.c_str()), nullptr);

    // the second copy with SULastCopy hands the file over and ends at once, with 0: it worked
    HANDLE second = dict::StartProcess(ProgramPath(), {"/SULastCopy", file});
    ASSERT_TRUE(second);
    EXPECT_EQ(::WaitForSingleObject(second, 20000), WAIT_OBJECT_0);
    DWORD code = 1;
    ::GetExitCodeProcess(second, &code);
    EXPECT_EQ(code, 0u);
    ::CloseHandle(second);
    EXPECT_EQ(WaitWindow(kMainClass, opened.c_str()), main);
    EXPECT_EQ(dict::ui::RemoteWindowsOfClass(kMainClass).size(), 1u);

    ::PostMessage(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(::WaitForSingleObject(first, 20000), WAIT_OBJECT_0);
    ::GetExitCodeProcess(first, &code);
    EXPECT_EQ(code, 0u);
    ::CloseHandle(first);
}

} // namespace
