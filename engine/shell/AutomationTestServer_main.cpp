// The automation engine for the tests. It runs the real server pieces (registration, the class
// object, the automation object, events) with a stand-in for the main view: a hidden window
// that answers the view's request messages with the results the view gives for them, without a
// sound engine behind it (it records and plays nothing).
//
//   corvane_automation_test_server /RegServer | /UnregServer
//   corvane_automation_test_server -Embedding            (started by the component layer)
//   corvane_automation_test_server --client <file>       (creates one engine, writes its
//                                                          process id into the file and waits)

#include "MurCore.h"
#include "OleMessages.h"
#include "RegServer.h"
#include "ServerHolder.h"
#include "ServerView.h"

#include "AppOptProf.h"
#include "AudioEnv.h"
#include "TextHelpers.h"
#include "WinUser.h"

#include <cstring>
#include <fstream>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The state both window procedures below change and the server reads back through IServerView.
// Requests arrive as window messages, so the setters are the message handlers; the getters just
// report what the last request left.
class StandInView final : public IServerView {
public:
    HWND view = nullptr;
    HWND frame = nullptr;
    bool playing = false, recording = false, paused = false, exclusive = false;
    int tray = 0;
    std::string path;

    HWND GetViewWnd() override { return view; }
    HWND GetFrameWnd() override { return frame; }
    BOOL IsPlaying() override { return playing; }
    BOOL IsRecording() override { return recording; }
    BOOL IsPaused() override { return paused; }
    CWaveFile* GetWaveFile() override { return nullptr; }
    void SetExclusiveOpen(BOOL on) override { exclusive = on; }
    BOOL GetExclusiveOpen() override { return exclusive; }
    double GetPosSec() override { return 0.0; }
    double GetRecSeconds() override { return recording ? 1.5 : 0.0; }
    DWORD GetRecBytes() override { return 0; }
    DWORD GetRecParts() override { return 0; }
    int GetTrayState() override { return tray; }
};
StandInView g_view;

// Null as long as no server holder exists; the event handler checks for that, the request handlers
// rely on the engine being there.
CMurCore* Core() {
    return GetServerHolder() ? GetServerHolder()->GetObject() : nullptr;
}
void Post(DISPID id) {
    CMurCore::PostEvent(g_view.view, id);
}
// Leaves the text with the engine object, where the client reads it by GetErrInfo after the call
// has returned E_INVALIDARG.
HRESULT Fail(const CString& text) {
    Core()->SetErrInfo(text);
    return E_INVALIDARG;
}

LRESULT ViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    // Second half of Post: the event was queued to this window as a message and is fired from the
    // message loop, so the client receives it after the request that caused it has been answered.
    case WM_OLEFIREEVENT:
        if (Core())
            Core()->FireEvent(static_cast<DISPID>(wParam));
        return 0;
    case WM_OLERECORD:
        if (g_view.playing || g_view.recording) {
            Post(DISPID_OnStopRecEvent);
            return S_OK;
        }
        // The format reaches the view through the engine's option pack, not through the message;
        // without that node a recording cannot start.
        if (!Core()->GetOptPack().FindNode("OleWaveFmt"))
            return Fail("The wave format is not specified.");
        Post(DISPID_OnStartRecEvent);
        g_view.recording = true;
        return S_OK;
    case WM_OLESTOPREC:
        if (g_view.recording) {
            g_view.recording = false;
            Post(DISPID_OnStopRecEvent);
        }
        return S_OK;
    case WM_OLEPLAY:
        // nothing to play: the request is answered with the end of playback
        Post(DISPID_OnStopPlayEvent);
        return S_OK;
    case WM_OLESTOPPLAY:
    case WM_OLEHOME:
    case WM_OLEEND:
    case WM_OLESTEPLEFT:
    case WM_OLESTEPRIGHT:
    case WM_OLESETPOS:
    case WM_OLERESETFILE:
        return S_OK;
    case WM_OLEPAUSE:
    case WM_OLERESUME:
        // One handler serves both requests: pausing sets the flag, resuming clears it.
        g_view.paused = msg == WM_OLEPAUSE;
        return S_OK;
    case WM_OLEOPENFILE: {
        const char* p = reinterpret_cast<const char*>(wParam);
        struct stat st {};
        // A null path, a failed stat and anything but a regular file, such as a directory, get the
        // same answer, and the current path stays as it was.
        if (!p || ::stat(p, &st) != 0 || !S_ISREG(st.st_mode))
            return Fail(FormatStr("The file '%s' is not found.", p ? p : ""));
        g_view.path = p;
        return S_OK;
    }
    case WM_OLENEWFILE:
        g_view.path.clear();
        return S_OK;
    case WM_OLEGETRECVOL:
    case WM_OLESETRECVOL:
        return S_OK; // no mixer: nothing changes
    default:
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_OLETRAYADD:
        g_view.tray = 1;
        return S_OK;
    case WM_OLETRAYDEL:
        g_view.tray = 0;
        return S_OK;
    // Destroying the frame is what ends the loop in RunServer: the quit message makes GetMessage
    // return 0.
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    default:
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

HWND MakeWindow(const char* cls, WNDPROC proc) {
    WNDCLASS wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = cls;
    ::RegisterClass(&wc);
    return ::CreateWindow(cls, "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Runs the server until the frame window is destroyed. The options are published before
// InitServer, and the view is attached once both windows exist, because the holder hands out their
// handles. Exit code 3 means that the server could not be initialized.
int RunServer() {
    CAppOptProf options;
    dict::audio::SetOptions(&options);
    dict::audio::SetAutomationEngine(TRUE);
    if (!InitServer())
        return 3;
    SetUserCtrl(FALSE);
    g_view.frame = MakeWindow("CorvaneTestFrame", FrameProc);
    g_view.view = MakeWindow("CorvaneTestView", ViewProc);
    GetServerHolder()->SetView(&g_view);
    options.SetOverridePack(&Core()->GetOptPack());
    MSG m;
    while (::GetMessage(&m, nullptr, 0, 0))
        ::DispatchMessage(&m);
    // The override pack belongs to the engine object, so the options let go of it before
    // ExitServer takes the server down.
    options.SetOverridePack(nullptr);
    ExitServer();
    dict::audio::SetOptions(nullptr);
    return 0;
}

int RunClient(const std::string& file) {
    if (FAILED(CoInitialize(nullptr)))
        return 2;
    RegisterMurCoreMarshalers();
    IMurCore* core = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_MurCore, nullptr, CLSCTX_LOCAL_SERVER, IID_IMurCore,
                                  reinterpret_cast<void**>(&core));
    // The stream is a temporary and is closed at the end of this statement, so the id is on disk
    // before the endless wait. A failed activation writes 0.
    std::ofstream(file) << (SUCCEEDED(hr) ? dict::com::ServerProcessId(core) : 0) << "\n";
    // The engine reference is held and not released; the process has to be ended from outside,
    // which is how a dying client is tested.
    for (;;)
        ::pause();
}

bool IsSwitch(const char* arg, const char* name) {
    // Accepts both prefixes and any letter case: "/regserver" and "-RegServer" are the same
    // switch.
    return (arg[0] == '/' || arg[0] == '-') && ::strcasecmp(arg + 1, name) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--client") == 0)
        return RunClient(argv[2]);
    bool reg = false, unreg = false, embedding = false;
    for (int i = 1; i < argc; ++i) {
        reg |= IsSwitch(argv[i], "RegServer");
        unreg |= IsSwitch(argv[i], "UnregServer");
        embedding |= IsSwitch(argv[i], "Embedding") || IsSwitch(argv[i], "Automation");
    }
    if (reg || unreg)
        return RegServerManual(reg ? TRUE : FALSE) ? 0 : 1; // registering wins when both are given
    if (embedding)
        return RunServer();
    // No known mode was given; other arguments are ignored when a known switch is among them.
    return 2;
}
