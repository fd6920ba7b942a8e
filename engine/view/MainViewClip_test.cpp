// The clipboard between two processes on one X desktop: the view of this process copies a
// selection (announced, not rendered), a second process's view pastes it; it sees no private
// format of ours, asks for CF_WAVE, which this process renders on demand, and inserts exactly
// the copied samples. The second process is this test program again, running its paste side;
// it also reads our private value by its name, before and after the rendering.

#include "ViewFixture.h"

#include "Clipboard.h"
#include "Handle.h"
#include "Process.h"
#include "XTestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace viewtest;

namespace {
constexpr DWORD kSec = 16000; // bytes of a second at 8000 Hz, 16-bit mono
constexpr const char* kChildEnv = "DICT_CLIP_PASTE_TO";
constexpr const char* kOwnerEnv = "DICT_CLIP_OWNER_PID";

// The 32-bit value of the clipboard owner's private format, read by the format's name as any
// program on the desktop can; -1 when it is not on the clipboard.
long long OwnersPrivateValue(const std::string& ownerPid) {
    const UINT format = ::RegisterClipboardFormat(("Quorvan_MUR_ClipboardFormat_" + ownerPid).c_str());
    if (!::OpenClipboard(nullptr))
        return -2;
    long long value = -1;
    if (HGLOBAL h = static_cast<HGLOBAL>(::GetClipboardData(format)); h && ::GlobalSize(h) >= 4) {
        value = GetLE32(static_cast<const BYTE*>(::GlobalLock(h)));
        ::GlobalUnlock(h);
    }
    ::CloseClipboard();
    return value;
}

bool Idle() {
    return g_WaitState.load() == 0;
}

std::string SelfPath() {
    char buf[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The X server must be there before the first window: the program's connection lasts. The
// second process uses the first one's (DISPLAY and the platform come with its environment).
const bool g_x = std::getenv(kChildEnv) != nullptr || dict::ui::test::XTestServer::Shared().Ok();
} // namespace

// The paste side, run only as the second process: pastes at 0.5 s into a sound of 1 s and
// saves the result where the first process wants it.
TEST(MainViewClip, PasteSide) {
    const char* out = std::getenv(kChildEnv);
    if (!out)
        GTEST_SKIP() << "runs as the second process of CopyInOneProcessPasteInAnother";
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(v);
    f.opts.SetBool("ViewShowMark", TRUE, FALSE);
    ASSERT_TRUE(f.Open(Samples(8000, 11), "mine.wav"));
    ASSERT_TRUE(f.Until([] { return ::IsClipboardFormatAvailable(CF_WAVE) != FALSE; }, 10000));
    EXPECT_FALSE(::IsClipboardFormatAvailable(ViewClipFormat())) << "the other process's format is its own";
    const std::string owner = std::getenv(kOwnerEnv) ? std::getenv(kOwnerEnv) : "";
    const long long before = OwnersPrivateValue(owner);
    v->SetPos(kSec / 2, TRUE, TRUE);
    v->DoCommand(viewcmd::Paste);
    ASSERT_TRUE(f.Until(Idle, 20000));
    f.Events();
    ASSERT_TRUE(v->GetSound()->SaveFile(out, FALSE));
    std::ofstream(std::string(out) + ".private") << before << ' ' << OwnersPrivateValue(owner) << '\n';
}

TEST(MainViewClip, CopyInOneProcessPasteInAnother) {
    if (!g_x)
        GTEST_SKIP() << "no X server (Xvfb) here";
    if (std::getenv(kChildEnv))
        GTEST_SKIP();
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(v);
    f.opts.SetBool("ViewShowMark", TRUE, FALSE);
    const Bytes sound = Samples(3 * 8000, 12);
    ASSERT_TRUE(f.Open(sound, "source.wav"));
    v->SetSelection(kSec, 2 * kSec);
    v->DoCommand(viewcmd::Copy);
    ASSERT_TRUE(::IsClipboardFormatAvailable(CF_WAVE));

    const std::string out = f.File("pasted.wav");
    ::setenv(kChildEnv, out.c_str(), 1);
    ::setenv(kOwnerEnv, std::to_string(::getpid()).c_str(), 1);
    HANDLE child = dict::StartProcess(SelfPath(), {"--gtest_filter=MainViewClip.PasteSide"});
    ::unsetenv(kChildEnv);
    ::unsetenv(kOwnerEnv);
    ASSERT_TRUE(child);
    // the clipboard's owner answers the other process's request while its loop runs
    ASSERT_TRUE(f.Until([&] { return ::WaitForSingleObject(child, 0) == WAIT_OBJECT_0; }, 60000));
    DWORD code = 1;
    ::GetExitCodeProcess(child, &code);
    ::CloseHandle(child);
    EXPECT_EQ(code, 0u);

    Bytes model = Samples(8000, 11);
    model.insert(model.begin() + kSec / 2, sound.begin() + kSec, sound.begin() + 2 * kSec);
    EXPECT_EQ(WavData(out), model);
    // what the other program saw of our private value: the format's own id while the copy was
    // untouched, the id + 1 once it had been rendered
    long long before = 0, after = 0;
    std::ifstream(out + ".private") >> before >> after;
    EXPECT_EQ(before, ViewClipFormat());
    EXPECT_EQ(after, ViewClipFormat() + 1);
    // the copy has been rendered: closing the sound needs no question and clears the clipboard
    EXPECT_TRUE(v->ExitClip());
    EXPECT_FALSE(::IsClipboardFormatAvailable(ViewClipFormat()));
}
