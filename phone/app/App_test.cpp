#include "App.h"

#include "CommDlg.h"
#include "ConvRegistry.h"
#include "CallStand.h"
#include "OptUserDlg.h"
#include "PropUserDlg.h"
#include "User.h"
#include "Users.h"
#include "accountsres.h"
#include "DataFile.h"
#include "AlertJob.h"
#include "Frm.h"
#include "ListPlayFile.h"
#include "LineAccess.h"
#include "LineSim.h"
#include "MyRegKey.h"
#include "Remote.h"
#include "TD.h"
#include "TestRoot.h"
#include "UiCore.h"
#include "UiTest.h"
#include "View.h"
#include "WindowHooks.h"
#include "XTestServer.h"
#include "appres.h"
#include "WindowWatch.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHeaderView>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
const char kKey[] = "Software\\Quorvan\\Ringmoor";

// Every dialog of this process that opens meanwhile (other than the main window, the loading
// window and the alert pop-ups) is closed, as its Esc would, and its texts are kept.
struct ModalWatch : dict::test::WindowWatch {
    ModalWatch()
        : WindowWatch([](HWND h, const std::string&) {
              char cls[64] = {};
              ::GetClassName(h, cls, sizeof cls);
              return std::string(cls) != "Quorvan_Hoskar_Class" && !::GetDlgItem(h, IDC_LOADING_TEXT) &&
                     !::GetDlgItem(h, IDC_ALERT_TEXT);
          }) {}
};

class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(std::system((std::string(DICT_TEST_ENGINE) + " /RegServer").c_str()), 0);
        ErrorSlot slot;
        ASSERT_TRUE(SetProductVer(slot, HKEY_LOCAL_MACHINE, CString(kKey) + "\\ProductVersion", 1, 20));
        theDataFile.SetFolder(root.Path().c_str());
        dict::ui::SetMessageBoxHook([this](HWND, const char* text, const char* caption, UINT type) {
            boxes.push_back(text ? text : "");
            captions.push_back(caption ? caption : "(none: \"Error\")");
            types.push_back(type);
            return (type & 0x0F) == MB_YESNO ? answer : IDOK;
        });
    }
    void TearDown() override {
        dict::ui::SetMessageBoxHook(nullptr);
        theDataFile.Close();
        // the quit that an ended main window posts is this test's: it ends no later test's loop
        dict::ui::test::DropQuit();
    }
    // Starts the line simulator with these settings; FALSE when it does not run.
    bool StartSim(const char* conf) {
        sim = std::make_unique<dict::linesim::SimProcess>(conf);
        return sim->Running();
    }
#ifdef DICT_ENGINE
    // The simulator, with the real engine registered in place of the test engine: the lines check
    // their wave devices against the engine's list, which only the real engine has.
    bool StartSimWithEngine(const char* conf) {
        return StartSim(conf) && std::system((std::string(DICT_ENGINE) + " /RegServer").c_str()) == 0;
    }
#endif
    // Changes the stored Options before the program starts; FALSE when they cannot be stored.
    static bool ChangeOptions(const std::function<void(CRegOpt&)>& change) {
        CRegOpt options;
        ErrorSlot slot;
        if (!options.ReadRegOpt(slot, CString(kKey) + "\\Options", HKEY_CURRENT_USER))
            return false;
        change(options);
        return options.WriteRegOpt(slot) != FALSE;
    }
    // Starts the program on a simulator without modems; the main frame, or null.
    Frm* StartWithoutLines(App& app) {
        if (!StartSim("") || !app.InitInstance())
            return nullptr;
        return app.GetFrame();
    }
    // Ends the program's main window as the framework would at exit.
    static void CloseMainWindow(App& app) {
        if (Frm* frame = app.GetFrame(); frame && frame->GetSafeHwnd())
            frame->DestroyWindow();
        app.m_pMainWnd = nullptr;
    }

    dict::test::TestRoot root;
    std::vector<std::string> boxes;
    std::vector<std::string> captions;
    std::vector<UINT> types;
    int answer = IDYES;
    std::unique_ptr<dict::linesim::SimProcess> sim;
};

// The data file cannot be read: its report is on the screen before start-up gives up.
TEST_F(StartUp, DataFileFailureIsShownBeforeTheProgramEnds) {
    ASSERT_TRUE(StartSim("")) << sim->Error();
    fs::create_directories(root.File("ringmoor.dat")); // a folder where the file should be
    App app;
    ModalWatch watch;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_GE(watch.count, 1);
    EXPECT_TRUE(watch.Saw("CDataFile::OpenFile_")) << (watch.texts.empty() ? "" : watch.texts[0]);
    CloseMainWindow(app);
}

TEST_F(StartUp, AnotherInstalledVersionEndsWithItsMessage) {
    ErrorSlot slot;
    ASSERT_TRUE(SetProductVer(slot, HKEY_LOCAL_MACHINE, CString(kKey) + "\\ProductVersion", 1, 0));
    App app;
    ModalWatch watch;
    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The Ringmoor 1.2 has not been installed.");
    EXPECT_EQ(watch.count, 0);
    CloseMainWindow(app);
}

// No voice line at all: one "No devices" row; the tray, the close question and the second start.
// Without a root folder or XDG_RUNTIME_DIR the runtime folder is one in the temporary folder; one
// that another account could have made (here: open to others) is refused, and the program says
// why and ends with an error code, not as a crash.
TEST_F(StartUp, ARefusedRuntimeFolderEndsWithItsReasonAndAnErrorCode) {
    const std::string tmp = root.File("tmp"), log = root.File("refused.log");
    const std::string runtime = tmp + "/dictsuite-" + std::to_string(::getuid());
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0)
            ::dup2(fd, 2);
        const std::string data = "XDG_DATA_HOME=" + root.File("xdata"),
                          conf = "XDG_CONFIG_HOME=" + root.File("xconf"), home = "HOME=" + root.Path(),
                          tmpdir = "TMPDIR=" + tmp;
        const char* env[] = {
            data.c_str(), conf.c_str(), home.c_str(), tmpdir.c_str(), "QT_QPA_PLATFORM=offscreen", nullptr};
        ::execle(DICT_RINGMOOR, DICT_RINGMOOR, static_cast<char*>(nullptr), env);
        _exit(127);
    }
    int status = -1;
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    std::ifstream in(log);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                   << "\n"
                                   << said;
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_NE(said.find("ringmoor: the runtime folder " + runtime), std::string::npos) << said;
}

TEST_F(StartUp, RunsWithoutLinesAndAnswersASecondStart) {
    ASSERT_TRUE(StartSim("")) << sim->Error();
    App app;
    ModalWatch watch;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(watch.count, 0) << watch.texts.front();
    EXPECT_FALSE(app.IsLoading());
    Frm* frame = app.GetFrame();
    ASSERT_TRUE(frame && frame->GetView());
    EXPECT_EQ(frame->GetView()->GetItemCount(), 1);
    EXPECT_EQ(frame->GetView()->GetItemText(0, 0), "No devices");
    EXPECT_TRUE(app.IsEngineLoaded());
    CString caption;
    frame->GetWindowText(caption);
    EXPECT_EQ(caption, "Ringmoor");
    // the installer finds the running server by its main window's class
    EXPECT_EQ(::FindWindow("Quorvan_Hoskar_Class", nullptr), frame->GetSafeHwnd());
    EXPECT_TRUE(app.GetSoftInst().IsRunning());

    // minimised with Tray on (the default): hidden, with the tray icon
    frame->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_FALSE(frame->IsWindowVisible());
    EXPECT_TRUE(frame->IsTrayIconShown());

    // a second program start, a real process: it ends at once and this one comes back
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(DICT_RINGMOOR, DICT_RINGMOOR, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    bool ended = false;
    dict::ui::test::Pump(20000, [&] {
        if (!ended && waitpid(child, &status, WNOHANG) == child)
            ended = true;
        return ended && frame->IsWindowVisible();
    });
    EXPECT_TRUE(ended);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_TRUE(frame->IsWindowVisible());
    EXPECT_FALSE(frame->IsTrayIconShown());
    EXPECT_EQ(dict::ui::RemoteWindowsOfClass("Quorvan_Hoskar_Class").size(), 0u)
        << "the second made no window";

    // the close question: No keeps the program
    answer = IDNO;
    frame->SendMessage(WM_CLOSE, 0, 0);
    ASSERT_TRUE(::IsWindow(frame->GetSafeHwnd()));
    EXPECT_EQ(boxes.back(), "Are you sure you want to close Ringmoor?");
    dict::ui::test::Screenshot(frame->GetSafeHwnd(), "ringmoor_no_devices");

    // the window's place and the column widths are kept for the next start
    frame->MoveWindow(40, 30, 800, 300);
    dict::ui::test::Pump(50);
    int widths[4] = {};
    for (int i = 0; i < 4; ++i)
        widths[i] = frame->GetView()->GetColumnWidth(i);
    CloseMainWindow(app);
    CRegOpt wnd;
    ErrorSlot slot;
    ASSERT_TRUE(wnd.ReadRegOpt(slot, CString(kKey) + "\\Wnd", HKEY_CURRENT_USER));
    int rect[4] = {};
    ASSERT_EQ(wnd.GetArr("MainRect", rect, 4), 4);
    EXPECT_EQ(rect[1] - rect[0], 800);
    EXPECT_EQ(rect[3] - rect[2], 300);
    int cols[4] = {};
    ASSERT_EQ(wnd.GetArr("MainCol", cols, 4), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cols[i], CListCtrlPrc::PrcFromColWidth(widths[i], 800)) << i;
}

} // namespace

namespace {
const char kThreeModems[] = "ring_ms = 300\n"
                            "[modem \"Voice Modem 1\"]\nport = ttyS0\n"
                            "[modem \"Voice Modem 2\"]\nport = ttyS1\n"
                            "[modem \"Voice Modem 3\"]\nport = ttyS2\n";

#ifdef DICT_ENGINE
// Three simulated modems: every one is opened, listed and waiting for calls.
TEST_F(StartUp, OpensThreeModemsAndShowsThem) {
    ASSERT_TRUE(StartSimWithEngine(kThreeModems)) << sim->Error();
    App app;
    ModalWatch watch;
    ASSERT_TRUE(app.InitInstance());
    Frm* frame = app.GetFrame();
    ASSERT_TRUE(frame && frame->GetView());
    View* view = frame->GetView();
    dict::ui::test::Pump(3000,
                         [&] { return view->GetItemCount() == 3 && view->GetItemText(2, 1) == "Waiting"; });
    EXPECT_EQ(watch.count, 0) << (watch.texts.empty() ? "" : watch.texts.front());
    ASSERT_EQ(view->GetItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(view->GetItemText(i, 0), FormatStr("Voice Modem %d (ttyS%d)", i + 1, i)) << i;
        EXPECT_EQ(view->GetItemText(i, 1), "Waiting") << i;
        EXPECT_EQ(view->GetItemData(i), static_cast<DWORD_PTR>(i));
    }
    std::string status;
    ASSERT_TRUE(dict::linesim::Control("status", &status));
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(status.find(FormatStr("%d \"Voice Modem %d\" opens=1", i, i).GetString()),
                  std::string::npos)
            << status;
    EXPECT_FALSE(frame->CanStartAll());
    EXPECT_TRUE(frame->CanCloseAll());
    frame->MoveWindow(0, 0, 640, 240);
    dict::ui::test::Pump(100);
    EXPECT_FALSE(dict::ui::test::Screenshot(frame->GetSafeHwnd(), "ringmoor_main_window").empty());
    CloseMainWindow(app);
}

// The middle modem of three goes away: the rows, the lines and the rows' commands stay together.
TEST_F(StartUp, RemovingTheMiddleModemKeepsTheRowsOnTheirLines) {
    ASSERT_TRUE(StartSimWithEngine(kThreeModems)) << sim->Error();
    App app;
    ModalWatch watch;
    ASSERT_TRUE(app.InitInstance());
    View* view = app.GetFrame()->GetView();
    dict::ui::test::Pump(3000,
                         [&] { return view->GetItemCount() == 3 && view->GetItemText(2, 1) == "Waiting"; });
    ASSERT_EQ(view->GetItemText(2, 1), "Waiting");
    ASSERT_TRUE(dict::linesim::Control("remove 2"));
    dict::ui::test::WaitFor([&] { return view->GetItemCount() == 2; });
    ASSERT_EQ(view->GetItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(view->GetItemText(i, 0), FormatStr("Voice Modem %d (ttyS%d)", 2 * i + 1, 2 * i)) << i;
        EXPECT_EQ(view->GetItemData(i), static_cast<DWORD_PTR>(i)) << i;
    }
    // the popup's Close service on the last row closes the third modem's line, not another
    view->SetItemState(0, 0, LVIS_SELECTED | LVIS_FOCUSED);
    view->SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    boxes.clear();
    captions.clear();
    view->SendMessage(WM_COMMAND, ID_POP_CLOSESERVICE, 0);
    dict::ui::test::WaitFor([&] { return view->GetItemText(1, 1) == "Closed"; });
    EXPECT_EQ(view->GetItemText(1, 1), "Closed");
    // the question is the program's, not captioned as an error
    ASSERT_EQ(captions.size(), 1u) << ::testing::PrintToString(boxes);
    EXPECT_EQ(captions[0], AfxGetAppName());
    EXPECT_EQ(view->GetItemText(0, 1), "Waiting");
    ASSERT_EQ(LineCount(), 2);
    EXPECT_EQ(LineAt(1)->GetLineName(), "Voice Modem 3 (ttyS2)");
    EXPECT_TRUE(LineAt(1)->IsClosed());
    EXPECT_FALSE(LineAt(0)->IsClosed());
    EXPECT_EQ(watch.count, 0) << (watch.texts.empty() ? "" : watch.texts.front());
    CloseMainWindow(app);
}
#endif

} // namespace

namespace {
#ifdef DICT_ENGINE
// A call in progress when the operator closes the server: the line ends the call (what it holds
// is saved by the line's own reset), the engines and TAPI go, and the log says so.
TEST_F(StartUp, ShutdownDuringACallEndsTheCall) {
    ASSERT_TRUE(StartSimWithEngine(kThreeModems)) << sim->Error();
    ASSERT_TRUE(ChangeOptions([&](CRegOpt& options) {
        options.SetStr("FoldRoot", root.File("users/").c_str());
        options.SetStr("FoldTemp", root.File("tmp").c_str());
        options.SetInt("AuthenticType", 2); // anonymous callers
        options.SetBool("LogEventUse", TRUE);
        options.SetInt("LogEventType", 2);
        options.SetStr("LogEventFile", root.File("event.log").c_str());
    }));
    App app;
    ModalWatch watch;
    ASSERT_TRUE(app.InitInstance());
    View* view = app.GetFrame()->GetView();
    dict::linesim::Caller caller;
    ASSERT_TRUE(caller.Connect());
    ASSERT_TRUE(caller.Dial("1"));
    dict::ui::test::Pump(15000, [&] { return caller.Seen(dict::linesim::CallEvent::Connected); });
    ASSERT_TRUE(caller.Seen(dict::linesim::CallEvent::Connected));
    dict::ui::test::WaitFor([&] { return view->GetItemText(0, 1) == "OnLine"; });
    EXPECT_EQ(view->GetItemText(0, 1), "OnLine");
    EXPECT_EQ(view->GetItemText(1, 1), "Waiting");
    // the session clock of the line's row
    dict::ui::test::WaitFor([&] { return !view->GetItemText(0, 3).IsEmpty(); });
    EXPECT_EQ(view->GetItemText(0, 3).Left(7), "00:00:0");
    dict::ui::test::Screenshot(app.GetFrame()->GetSafeHwnd(), "ringmoor_call_in_progress");

    CloseMainWindow(app);
    EXPECT_TRUE(caller.WaitFor(dict::linesim::CallEvent::HungUp, 5000));
    EXPECT_EQ(watch.count, 0) << (watch.texts.empty() ? "" : watch.texts.front());
    std::string status;
    ASSERT_TRUE(dict::linesim::Control("status", &status));
    EXPECT_EQ(status.find("opens=1"), std::string::npos) << status;
    std::ifstream log(root.File("event.log"));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    const size_t connect = text.find("Voice Modem 1 (ttyS0);0;;;Connect");
    const size_t disconnect = text.find("Voice Modem 1 (ttyS0);0;;;Disconnect");
    const size_t close = text.find(";;;;Close application");
    EXPECT_NE(connect, std::string::npos) << text;
    EXPECT_NE(disconnect, std::string::npos) << text;
    EXPECT_NE(close, std::string::npos) << text;
    EXPECT_LT(connect, disconnect);
    EXPECT_LT(disconnect, close);
    EXPECT_NE(text.find("Date\\Time;DevName;DevID;UserName;UserSysID;Activity;FileName;Note"),
              std::string::npos);
}
#endif
} // namespace

namespace {
std::vector<HWND> AlertPopups() {
    std::vector<HWND> all, popups;
    ::EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    for (HWND h : all)
        if (!dict::ui::IsRemoteHandle(h) && ::IsWindowVisible(h) && ::GetDlgItem(h, IDC_ALERT_TEXT))
            popups.push_back(h);
    return popups;
}

std::string Text(HWND h) {
    char buf[512] = {};
    ::GetWindowText(h, buf, sizeof buf);
    return buf;
}

// The alert job's pop-ups and sounds (AlertIsLoop on, its default).
TEST_F(StartUp, AlertJobsShowPopupsThatStopTheirSound) {
    App app;
    ModalWatch watch;
    Frm* frame = StartWithoutLines(app);
    ASSERT_TRUE(frame);
    const CString sound = app.GetFoldApp() + "SndSys/BeepRec.wav";
    auto job = [&](int wnd, int play, const char* file) {
        auto j = std::make_unique<CAlertJob>();
        j->IsWnd = wnd;
        j->IsPlay = play;
        j->TypeFile = 0;
        j->UserName = "Ann";
        j->File = file;
        frame->HandleAlertJob(std::move(j));
        dict::ui::test::Pump(50);
    };

    // pop-up and looping sound: one pop-up whose OK stops that sound
    job(1, 1, sound);
    std::vector<HWND> popups = AlertPopups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_NE(Text(::GetDlgItem(popups[0], IDC_ALERT_TEXT))
                  .find(" from Ann. Hit OK to terminate this Audio alert."),
              std::string::npos);
    EXPECT_EQ(Text(::GetDlgItem(popups[0], IDOK)), "OK");
    ASSERT_TRUE(frame->GetAlertPlayer());
    EXPECT_EQ(frame->GetAlertPlayer()->GetCount(), 1);

    // sound only: the "audio alert" pop-up with Cancel; two entries of the same sound now
    job(0, 1, sound);
    popups = AlertPopups();
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(frame->GetAlertPlayer()->GetCount(), 2);
    HWND cancel = nullptr;
    for (HWND h : popups)
        if (Text(::GetDlgItem(h, IDOK)) == "Cancel")
            cancel = h;
    ASSERT_TRUE(cancel);
    EXPECT_NE(Text(::GetDlgItem(cancel, IDC_ALERT_TEXT)).find("Ringmoor audio alert at "), std::string::npos);
    // each button takes away one entry of its own sound
    ::SendMessage(cancel, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    dict::ui::test::WaitFor([&] { return frame->GetAlertPlayer()->GetCount() == 1; });
    EXPECT_EQ(frame->GetAlertPlayer()->GetCount(), 1);
    for (HWND h : AlertPopups())
        ::SendMessage(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    dict::ui::test::WaitFor(
        [&] { return frame->GetAlertPlayer()->GetCount() == 0 && AlertPopups().empty(); });
    EXPECT_EQ(frame->GetAlertPlayer()->GetCount(), 0);
    EXPECT_TRUE(AlertPopups().empty());

    // Esc, and the window manager's close, do what the button does: the sound stops, the pop-up goes
    job(1, 1, sound);
    job(1, 1, sound);
    popups = AlertPopups();
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(frame->GetAlertPlayer()->GetCount(), 2);
    dict::ui::test::PressKey(popups[0], VK_ESCAPE);
    dict::ui::test::WaitFor(
        [&] { return !::IsWindow(popups[0]) && frame->GetAlertPlayer()->GetCount() == 1; });
    EXPECT_FALSE(::IsWindow(popups[0])) << "Esc";
    EXPECT_EQ(frame->GetAlertPlayer()->GetCount(), 1);
    ::SendMessage(popups[1], WM_CLOSE, 0, 0);
    dict::ui::test::WaitFor([&] {
        return !::IsWindow(popups[1]) && frame->GetAlertPlayer()->GetCount() == 0 && AlertPopups().empty();
    });
    EXPECT_FALSE(::IsWindow(popups[1])) << "close";
    EXPECT_EQ(frame->GetAlertPlayer()->GetCount(), 0);
    EXPECT_TRUE(AlertPopups().empty());

    // a looping sound with an empty file: nothing plays, the pop-up still shows
    job(0, 1, "");
    popups = AlertPopups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(frame->GetAlertPlayer()->GetCount(), 0);
    ::SendMessage(popups[0], WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // pop-up only: the plain pop-up, no sound
    job(1, 0, sound);
    popups = AlertPopups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(Text(::GetDlgItem(popups[0], IDC_ALERT_TEXT)).find("Hit OK"), std::string::npos);
    EXPECT_EQ(frame->GetAlertPlayer()->GetCount(), 0);
    ::SendMessage(popups[0], WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    dict::ui::test::Pump(50);
    EXPECT_EQ(watch.count, 0) << (watch.texts.empty() ? "" : watch.texts.front());
    CloseMainWindow(app);
}
} // namespace

namespace {
// The tray menu's Exit asks first; with Tray off a minimised window stays an ordinary one; the
// menu command toggles Tray and stores it.
TEST_F(StartUp, TrayMenuAndMinimising) {
    App app;
    ModalWatch watch;
    Frm* frame = StartWithoutLines(app);
    ASSERT_TRUE(frame);
    HWND hwnd = frame->GetSafeHwnd();

    answer = IDNO;
    dict::ui::SetPopupMenuAnswer(ID_TRAY_EXIT);
    frame->ShowMenuSysTray();
    dict::ui::SetPopupMenuAnswer(-1);
    dict::ui::test::WaitFor([&] { return !boxes.empty(); });
    ASSERT_TRUE(::IsWindow(hwnd));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "Are you sure you want to close Ringmoor?");

    // "Minimize to System Tray" off: an ordinary minimised window
    frame->RunCommand(ID_MIN_TO_TRAY);
    EXPECT_FALSE(app.GetSet().GetBool("Tray"));
    CRegOpt set;
    ErrorSlot slot;
    ASSERT_TRUE(set.ReadRegOpt(slot, CString(kKey) + "\\Set", HKEY_CURRENT_USER));
    EXPECT_FALSE(set.GetBool("Tray"));
    frame->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_FALSE(frame->IsTrayIconShown());
    EXPECT_TRUE(frame->IsIconic());
    frame->SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(frame->IsWindowVisible());

    // with no lines nothing can be started or closed
    EXPECT_FALSE(frame->CanStartAll());
    EXPECT_FALSE(frame->CanCloseAll());
    EXPECT_EQ(watch.count, 0) << (watch.texts.empty() ? "" : watch.texts.front());
    CloseMainWindow(app);
}
} // namespace

namespace {
TEST_F(StartUp, HelpersOfTheApplicationObject) {
    App app;
    const CString fold = app.GetFoldApp();
    ASSERT_EQ(fold.Right(1), "/");
    struct Digit {
        char ch;
        const char* file;
    } digits[] = {{'0', "SndDigit/snd0.wav"},
                  {'9', "SndDigit/snd9.wav"},
                  {'A', "SndDigit/snda.wav"},
                  {'D', "SndDigit/sndd.wav"},
                  {'#', nullptr},
                  {'*', nullptr},
                  {'E', nullptr},
                  {'a', nullptr}};
    for (const Digit& d : digits)
        EXPECT_EQ(app.GetDigitSndFile(d.ch), d.file ? fold + d.file : CString()) << d.ch;

    // a bare name lies in the program folder: asked for, and not made on No
    answer = IDNO;
    CString bare = "  no-such-folder-here ";
    EXPECT_FALSE(app.CheckFoldApp(bare));
    EXPECT_EQ(bare, fold + "no-such-folder-here");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The folder '" + std::string(bare.GetString()) +
                            "' does not exist.\r\nDo you want to create this folder?");
    // a full path is checked as it stands: made on Yes, accepted without a question once there
    answer = IDYES;
    CString full = (root.File("a/b/c")).c_str();
    EXPECT_TRUE(app.CheckFoldApp(full));
    EXPECT_EQ(full, root.File("a/b/c").c_str());
    EXPECT_TRUE(fs::is_directory(root.File("a/b/c")));
    EXPECT_TRUE(app.CheckFoldApp(full));
    EXPECT_EQ(boxes.size(), 2u);

    const CString info = app.GetSysInfo();
    EXPECT_EQ(info.Left(33), "Product: Ringmoor 1.2 (build 4)\r\n");
    EXPECT_NE(info.Find("\r\nSystem: a="), -1);
    EXPECT_NE(info.Find("\r\nMain: /"), -1);
    EXPECT_EQ(app.GetDebugInfo(), "Internal Debug Information\r\nSysWaveIn\r\nSysWaveOut\r\n");
}
} // namespace

namespace {
// The desktop's minimise button takes the server's own way: to the notification area.
TEST_F(StartUp, TheDesktopsMinimiseButtonPutsTheServerInTheTray) {
    App app;
    Frm* frame = StartWithoutLines(app);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(app.GetSet().GetBool("Tray"));
    frame->ShowWindow(SW_SHOW);
    dict::ui::test::Pump(50);
    dict::ui::test::MinimizeByDesktop(frame->GetSafeHwnd());
    dict::ui::test::WaitFor([&] { return frame->IsTrayIconShown() != FALSE; });
    EXPECT_TRUE(frame->IsTrayIconShown());
    EXPECT_FALSE(frame->IsWindowVisible());
    CloseMainWindow(app);
}

// On a real X desktop (a private Xvfb) the line list's header is not under the menu bar at the
// window's first show.
TEST_F(StartUp, OnTheXDesktopTheLineListHeaderShowsBelowTheMenuAtOnce) {
    if (QCoreApplication::instance() && QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the program already runs on another platform";
    auto& x = dict::ui::test::XTestServer::Shared();
    if (!x.Ok())
        GTEST_SKIP() << "no Xvfb";
    App app;
    Frm* frame = StartWithoutLines(app);
    ASSERT_TRUE(frame && frame->GetView());
    frame->ShowWindow(SW_SHOW);
    auto w = dict::ui::Find(frame->GetSafeHwnd());
    ASSERT_TRUE(w && w->widget);
    dict::ui::test::Pump(3000,
                         [&] { return w->widget->windowHandle() && w->widget->windowHandle()->isExposed(); });
    dict::ui::test::Pump(100);
    auto* bar = w->widget->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    auto* header = w->widget->findChild<QHeaderView*>();
    ASSERT_TRUE(bar && header);
    const int barBottom = bar->mapToGlobal(QPoint(0, bar->height())).y();
    EXPECT_GE(header->mapToGlobal(QPoint(0, 0)).y(), barBottom) << "the menu bar covers the list's header";
    dict::ui::test::Screenshot(frame->GetSafeHwnd(), "ringmoor_first_show_on_x");
    CloseMainWindow(app);
}
} // namespace

namespace {
// The Settings menu's backup and restore: the file dialogs with their titles, the question, the
// messages, and after a restore the program closing without its close question.
TEST_F(StartUp, BackupAndRestoreFromTheMenu) {
    App app;
    Frm* frame = StartWithoutLines(app);
    ASSERT_TRUE(frame);
    const std::string file = root.File("KlevPack.cfg");
    std::vector<std::string> dialogs;
    dict::ui::SetFileDialogHook([&](const char* kind, const std::string& proposed, const std::string& title) {
        dialogs.push_back(std::string(kind) + "|" + proposed + "|" + title);
        return std::optional<std::string>(file);
    });
    auto setSubject = [](const char* text) {
        CMyRegKey key;
        ASSERT_EQ(key.Open(HKEY_CURRENT_USER, CString(kKey) + "\\Options", KEY_ALL_ACCESS).error, 0);
        ASSERT_EQ(key.SetStr("AlertSubject", text).error, 0);
    };
    auto subject = [] {
        CMyRegKey key;
        CString text;
        key.Open(HKEY_CURRENT_USER, CString(kKey) + "\\Options", KEY_READ);
        key.QueryStr("AlertSubject", text);
        return std::string(text.GetString());
    };
    setSubject("Backed up");
    frame->RunCommand(ID_BACKUP_CONF);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].substr(0, 5), "save|");
    EXPECT_NE(dialogs[0].find("KlevPack.cfg|Save configuration to file"), std::string::npos) << dialogs[0];
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "Backup of configuration completed.");
    EXPECT_EQ(types.back() & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION)) << "news, not a warning";

    setSubject("Changed");
    answer = IDNO;
    frame->RunCommand(ID_RESTORE_CONF);
    EXPECT_EQ(dialogs.back().substr(0, 5), "open|");
    EXPECT_NE(dialogs.back().find("|Open the configuration file"), std::string::npos) << dialogs.back();
    EXPECT_EQ(boxes.back(), "The current configuration will be replaced with the file '" + file +
                                "'. The program will be closed and you will need to restart the application "
                                "manually.\nDo you want to continue?");
    EXPECT_EQ(subject(), "Changed");

    answer = IDYES;
    const size_t before = boxes.size();
    frame->RunCommand(ID_RESTORE_CONF);
    EXPECT_EQ(subject(), "Backed up");
    ASSERT_EQ(boxes.size(), before + 2);
    EXPECT_EQ(boxes.back(), "Restore of configuration completed.");
    EXPECT_EQ(types.back() & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION)) << "news, not a warning";
    const HWND h = frame->GetSafeHwnd();
    dict::ui::test::WaitFor([h] { return !::IsWindow(h); });
    EXPECT_FALSE(::IsWindow(h)) << "the program closes after a restore";
    EXPECT_EQ(boxes.size(), before + 2) << "without the close question";
    dict::ui::SetFileDialogHook(nullptr);
    app.m_pMainWnd = nullptr;
}
} // namespace

#ifdef DICT_ENGINE
namespace {
// A user added in the user accounts window, with copies and alert mails of its own, calls in, logs in
// with the UserID and password typed there and records: the recording is filed in the user's
// folder and copied and mailed as the user's settings say. Deleting that user and cancelling
// leaves the call its account; only an applied deletion takes it away.
TEST_F(StartUp, AUserAddedInTheWindowIsFiledCopiedAndMailedAndKeepsItsAccountUntilTheDeletionIsApplied) {
    ASSERT_TRUE(StartSimWithEngine("ring_ms = 100\nmax_rings = 200\nconnect_ms = 20\n"
                                   "[modem \"Voice Modem 1\"]\nport = ttyS0\n"))
        << sim->Error();
    fs::create_directories(root.File("users"));
    fs::create_directories(root.File("tmp"));
    ASSERT_TRUE(ChangeOptions([&](CRegOpt& options) {
        options.SetStr("FoldRoot", root.File("users/").c_str());
        options.SetStr("FoldTemp", root.File("tmp").c_str());
        options.SetInt("FrmtFoldType", 0); // every user's recordings in a folder of their own
    }));
    dict::test::SmtpServer smtp(root.File("mails"));
    ASSERT_GT(smtp.Port(), 0);
    App app;
    ASSERT_TRUE(app.InitInstance());
    Frm* frame = app.GetFrame();
    ASSERT_TRUE(frame);
    auto click = [](HWND dlg, int id) {
        ::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(::GetDlgItem(dlg, id)));
    };
    {
        COptUserDlg users(frame);
        ASSERT_TRUE(users.Create(IDD_USER_ACCOUNTS, frame));
        click(users.GetSafeHwnd(), IDC_UL_ADD);
        HWND page = users.GetPropPage()->GetSafeHwnd();
        ::SetDlgItemText(page, IDC_PU_NAME, "Dora");
        ::SetDlgItemText(page, IDC_PU_ID, "4242");
        ::SetDlgItemText(page, IDC_PU_PASW, "5151");
        // copies of the user's own: to a folder, set in the user's copy dialog
        ::CheckDlgButton(page, IDC_PU_COPY_DEF, BST_UNCHECKED);
        click(page, IDC_PU_COPY_DEF);
        dict::ui::test::WhenModal([&] {
            HWND copy = ::GetActiveWindow();
            ::CheckDlgButton(copy, IDC_UC_IS_FOLD, BST_CHECKED);
            click(copy, IDC_UC_IS_FOLD);
            ::SetDlgItemText(copy, IDC_UC_FOLD, root.File("copies").c_str());
            click(copy, IDOK);
        });
        click(page, IDC_PU_COPY_CUSTOM);
        // alerts of the user's own: a mail over SMTP, set in the user's alert dialog
        ::CheckDlgButton(page, IDC_PU_AL_DEF, BST_UNCHECKED);
        click(page, IDC_PU_AL_DEF);
        dict::ui::test::WhenModal([&] {
            HWND alert = ::GetActiveWindow();
            ::CheckDlgButton(alert, IDC_UA_EMAIL, BST_CHECKED);
            click(alert, IDC_UA_EMAIL);
            ::CheckDlgButton(alert, IDC_UA_MAPI, BST_UNCHECKED);
            ::CheckDlgButton(alert, IDC_UA_SMTP, BST_CHECKED);
            click(alert, IDC_UA_SMTP);
            ::SetDlgItemText(alert, IDC_UA_ADDRESS, "dora.typist@example.org");
            ::SetDlgItemText(alert, IDC_UA_SUBJECT, "Dictation of Dora");
            dict::ui::test::WhenModal([&] {
                HWND server = ::GetActiveWindow();
                ::SetDlgItemText(server, IDC_MS_SERVER, "127.0.0.1");
                ::SetDlgItemText(server, IDC_MS_ADDRESS, "ringmoor@example.org");
                ::SetDlgItemText(server, IDC_MS_PORT, std::to_string(smtp.Port()).c_str());
                click(server, IDOK);
            });
            click(alert, IDC_UA_SETTINGS);
            click(alert, IDOK);
        });
        click(page, IDC_PU_AL_CUSTOM);
        ASSERT_TRUE(users.OnApply()) << (boxes.empty() ? "" : boxes.back());
        users.DestroyWindow();
    }
    CUser* dora = app.GetUsers().GetArrayItem(0);
    ASSERT_TRUE(dora);
    const int doraId = dora->GetRecordId();

    dict::linesim::Caller caller;
    ASSERT_TRUE(caller.Connect());
    ASSERT_TRUE(caller.Dial("1"));
    dict::ui::test::Pump(20000, [&] { return caller.Seen(dict::linesim::CallEvent::Connected); });
    ASSERT_TRUE(caller.Seen(dict::linesim::CallEvent::Connected));
    // a prompt: sound, then a moment of quiet; the server runs meanwhile
    size_t heardFrom = 0;
    auto waitPrompt = [&](int quietMs, int timeoutMs = 30000) {
        bool sound = false;
        auto lastLoud = std::chrono::steady_clock::now();
        size_t seen = caller.Heard().size() > heardFrom ? heardFrom : caller.Heard().size();
        dict::ui::test::Pump(timeoutMs, [&] {
            const std::vector<int16_t> h = caller.Heard();
            for (; seen + 160 <= h.size(); seen += 160)
                if (dict::linesim::Rms(h, seen, 160) > 300) {
                    sound = true;
                    lastLoud = std::chrono::steady_clock::now();
                }
            return sound && std::chrono::steady_clock::now() - lastLoud > std::chrono::milliseconds(quietMs);
        });
        heardFrom = seen;
        return sound;
    };
    ASSERT_TRUE(waitPrompt(900)) << "Welcome, UserId";
    // a person types key by key while the server runs
    auto type = [&](const std::string& keys) {
        for (char k : keys) {
            ASSERT_TRUE(caller.Type(std::string(1, k)));
            dict::ui::test::Pump(250);
        }
    };
    // keys typed while the greeting still plays are not taken: once more when nothing answers
    bool asked = false;
    for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
        type("4242#");
        heardFrom = caller.Heard().size();
        asked = waitPrompt(600, 6000);
    }
    ASSERT_TRUE(asked) << "Password";
    type("5151#");
    TD* line = LineAt(0);
    ASSERT_TRUE(line);
    dict::ui::test::Pump(15000, [&] { return line->GetCurUser() == dora; });
    ASSERT_EQ(line->GetCurUser(), dora) << "logged in as the user added in the window";
    EXPECT_TRUE(dora->GetCopyIsCopyFold() && !dora->GetIsCopyDef());
    ASSERT_TRUE(waitPrompt(600)) << "Options";

    // a new recording: three seconds of a tone, then the save key
    type("1");
    ASSERT_TRUE(waitPrompt(600)) << "BeginRecording";
    std::vector<int16_t> tone(3 * 8000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] =
            static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * static_cast<double>(i) / 8000));
    ASSERT_TRUE(caller.Speak(tone));
    dict::ui::test::Pump(300);
    type("#");
    const fs::path folder = root.File("users/Dora"), copies = root.File("copies");
    auto wavIn = [](const fs::path& dir) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".wav" && e.path().filename().string().rfind("Active-", 0) != 0)
                return e.path();
        return fs::path();
    };
    dict::ui::test::Pump(20000, [&] { return !wavIn(folder).empty() && !wavIn(copies).empty(); });
    ASSERT_FALSE(wavIn(folder).empty()) << "filed in the user's folder";
    ASSERT_FALSE(wavIn(copies).empty()) << "copied to the user's own copy folder";
    EXPECT_EQ(wavIn(folder).filename(), wavIn(copies).filename());
    auto mails = [&] {
        std::string all;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root.File("mails"), ec))
            if (e.path().filename().string().rfind("msg-", 0) == 0)
                all += dict::test::ReadAll(e.path());
        return all;
    };
    dict::ui::test::Pump(20000, [&] { return !mails().empty(); });
    const std::string mail = mails();
    EXPECT_NE(mail.find("dora.typist@example.org"), std::string::npos) << "mailed as the user's alerts say";
    EXPECT_NE(mail.find("Dictation of Dora"), std::string::npos) << mail;

    auto deleteFirst = [&](COptUserDlg& users) {
        answer = IDYES;
        ASSERT_TRUE(users.Create(IDD_USER_ACCOUNTS, frame));
        ASSERT_EQ(users.GetList().GetItemCount(), 1);
        click(users.GetSafeHwnd(), IDC_UL_DELETE);
        ASSERT_EQ(users.GetList().GetItemCount(), 0);
    };
    {
        COptUserDlg users(frame);
        deleteFirst(users);
        users.DestroyWindow(); // Cancel
    }
    EXPECT_EQ(line->GetCurUser(), dora) << "a cancelled deletion leaves the caller's account";
    EXPECT_EQ(app.GetUsers().GetUserByID(doraId), dora);
    {
        COptUserDlg users(frame);
        deleteFirst(users);
        ASSERT_TRUE(users.OnApply());
        users.DestroyWindow();
    }
    EXPECT_EQ(line->GetCurUser(), nullptr) << "the applied deletion takes the account away";
    EXPECT_EQ(app.GetUsers().GetUserByID(doraId), nullptr);
    caller.HangUp();
    CloseMainWindow(app);
}
} // namespace
#endif
