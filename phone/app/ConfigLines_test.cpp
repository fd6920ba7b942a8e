// The configuration sheet against live lines: the server runs in this process on the line
// simulator with the real engine for every line; the sheet is opened from the menus, its pages
// are changed through their controls and applied, and simulated calls show the effect.

#include "App.h"
#include "ConvRegistry.h"
#include "Frm.h"
#include "LineAccess.h"
#include "LineSim.h"
#include "Opt.h"
#include "OptDev.h"
#include "RegOpt.h"
#include "Root.h"
#include "TD.h"
#include "TestRoot.h"
#include "UiTest.h"
#include "View.h"
#include "WindowHooks.h"
#include "CallStand.h"
#include "WindowWatch.h"
#include "Remote.h"
#include "appres.h"
#include "configres.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <filesystem>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#ifdef DICT_ENGINE
namespace {
using dict::linesim::Caller;
using dict::linesim::CallEvent;
using namespace dict::ui::test;
const char kKey[] = "Software\\Quorvan\\Ringmoor";
// List rows count from 0 and phone numbers from 1: dialing "3" rings "Voice Modem 3", which is row
// 2 of the view and LineAt(2).
const char kThreeModems[] = "ring_ms = 200\n"
                            "[modem \"Voice Modem 1\"]\nport = ttyS0\n"
                            "[modem \"Voice Modem 2\"]\nport = ttyS1\n"
                            "[modem \"Voice Modem 3\"]\nport = ttyS2\n";

// Error reports that open meanwhile are kept and closed, so that a failure shows as a text.
struct ReportWatch : dict::test::WindowWatch {
    ReportWatch()
        : WindowWatch(
              [](HWND, const std::string& texts) { return texts.find("ErrInfo") != std::string::npos; }) {}
};

// Each test gets a fresh fixture, whose members are built in declaration order before SetUp: the
// root, the sound configuration, the simulator, then the app. SetUp stores the options and hooks
// the message boxes before InitInstance, then waits for three lines. The tests drive dialogs
// through messages sent to their controls and read the results from the view, the lines and the
// simulated caller.
class ConfigLines : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(std::system((std::string(DICT_ENGINE) + " /RegServer").c_str()), 0);
        ErrorSlot slot;
        ASSERT_TRUE(SetProductVer(slot, HKEY_LOCAL_MACHINE, CString(kKey) + "\\ProductVersion", 1, 20));
        CRegOpt options;
        ASSERT_TRUE(options.ReadRegOpt(slot, CString(kKey) + "\\Options", HKEY_CURRENT_USER));
        options.SetStr("FoldRoot", root.File("users/").c_str());
        options.SetStr("FoldTemp", root.File("tmp").c_str());
        options.SetInt("AuthenticType", 2); // anonymous callers
        ASSERT_TRUE(options.WriteRegOpt(slot));
        // 0x0F keeps the button set and drops the icon and default-button flags: MB_YESNO |
        // MB_ICONQUESTION is 0x24, and 0x24 & 0x0F is 4, MB_YESNO. Such a box gets the test's
        // answer, any other gets IDOK, so no box waits for a user.
        dict::ui::SetMessageBoxHook([this](HWND, const char* text, const char*, UINT type) {
            boxes.push_back(text ? text : "");
            return (type & 0x0F) == MB_YESNO ? answer : IDOK;
        });
        ASSERT_TRUE(sim.Running()) << sim.Error();
        ASSERT_TRUE(app.InitInstance());
        View* view = app.GetFrame()->GetView();
        WaitFor([&] { return view->GetItemCount() == 3 && view->GetItemText(2, 1) == "Waiting"; });
        ASSERT_EQ(view->GetItemText(2, 1), "Waiting");
    }
    void TearDown() override {
        // gtest evaluates the streamed text only on failure, so front() is not called on an empty
        // list.
        EXPECT_TRUE(reports.texts.empty()) << reports.texts.front();
        // TearDown also runs after a failed ASSERT in SetUp, when the frame may not exist yet.
        if (Frm* frame = app.GetFrame(); frame && frame->GetSafeHwnd())
            frame->DestroyWindow();
        app.m_pMainWnd = nullptr;
        // The hook captured this fixture, so it is taken out before the fixture is destroyed.
        dict::ui::SetMessageBoxHook(nullptr);
        dict::ui::test::DropQuit();
    }
    // Runs a command that opens the sheet modally; work runs inside with the sheet.
    void WithSheet(const std::function<void()>& open, const std::function<void(COpt&)>& work) {
        bool ran = false;
        // The callback is set up before open(), because open() returns only after the sheet has
        // closed. ran catches a sheet that never came up, in which case none of the checks in work
        // would have run.
        WhenModal([&] {
            COpt* sheet = nullptr;
            ::EnumWindows(
                [](HWND h, LPARAM p) -> BOOL {
                    // The sheet is known by its page tree. FromHandlePermanent finds the C++
                    // object already attached to the handle and makes no temporary wrapper; the
                    // cast gives null if that object is not a COpt.
                    if (::GetDlgItem(h, IDC_OPT_TREE) && ::IsWindowVisible(h))
                        *reinterpret_cast<COpt**>(p) = dynamic_cast<COpt*>(CWnd::FromHandlePermanent(h));
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&sheet));
            ASSERT_TRUE(sheet);
            ran = true;
            work(*sheet);
            // An ASSERT that fails inside work returns from work alone, so control still gets here
            // and closes the sheet; left open, it would keep open() from returning.
            if (::IsWindow(sheet->GetSafeHwnd()))
                sheet->EndDialog(IDCANCEL);
        });
        open();
        EXPECT_TRUE(ran);
    }
    static void SetText(HWND page, int id, const char* text) {
        ::SetWindowText(::GetDlgItem(page, id), text);
        Pump(20);
    }
    // SendMessage returns after the handler has run. A click that opens a modal dialog therefore
    // blocks, and its WhenModal callback must be set up beforehand.
    static void Click(HWND dlg, int id) {
        ::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(::GetDlgItem(dlg, id)));
    }
    // BM_SETCHECK changes the mark without sending BN_CLICKED, so the click is sent afterwards and
    // the handler finds the new state.
    static void Check(HWND dlg, int id, BOOL on) {
        ::SendDlgItemMessage(dlg, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        Click(dlg, id);
    }
    static void ChooseLine(HWND page, int line) {
        ::SendDlgItemMessage(page, IDC_DEV_LINE, CB_SETCURSEL, static_cast<WPARAM>(line), 0);
        ::SendMessage(page, WM_COMMAND, MAKEWPARAM(IDC_DEV_LINE, CBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(::GetDlgItem(page, IDC_DEV_LINE)));
    }
    static std::string Text(HWND h) {
        char buf[512] = {};
        ::GetWindowText(h, buf, sizeof buf);
        return buf;
    }
    static void Shot(HWND h, const std::string& name) {
        Pump(50);
        const std::string png = Screenshot(h, name);
        EXPECT_FALSE(IsBlankImage(png)) << name;
        const std::vector<std::string> problems = LayoutProblems(h);
        EXPECT_TRUE(problems.empty()) << name << ": " << problems.front();
    }
    View* TheView() { return app.GetFrame()->GetView(); }

    dict::test::TestRoot root;
    // the sound devices of this process and of the engines are the same virtual ones (so the
    // modems' wave devices have the same numbers in both), written before anything opens them
    struct SoundConf {
        SoundConf() {
            std::ofstream(dict::ConfigDir() + "/sound.conf") << "backend = virtual\nspeed = 1\n"
                                                                "[wavein \"Line In\"]\nsource = silence\n"
                                                                "[waveout \"Speakers\"]\nfile = played.wav\n";
        }
    } soundConf;
    // Stands after soundConf, whose file must exist first, and before app, so that on destruction
    // the app goes while the simulator still runs.
    dict::linesim::SimProcess sim{kThreeModems};
    App app;
    std::vector<std::string> boxes;
    int answer = IDYES;
    ReportWatch reports;
};

// The line list's Properties opens the page on that line; the rings count changed there is what
// the next caller of that line hears before the answer, and it is in the line's store.
TEST_F(ConfigLines, RingsBeforeAnsweringChangedOnTheThirdLineTakeEffectOnTheNextCall) {
    TheView()->SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    WithSheet([&] { TheView()->SendMessage(WM_COMMAND, ID_POP_PROPERTIES, 0); },
              [&](COpt& sheet) {
                  EXPECT_EQ(sheet.GetShownPage(), COpt::PAGE_DEV);
                  auto* page = static_cast<COptDev*>(sheet.GetPage(COpt::PAGE_DEV));
                  HWND p = page->GetSafeHwnd();
                  EXPECT_EQ(page->GetSelectedLine(), 2);
                  EXPECT_EQ(Text(::GetDlgItem(p, IDC_DEV_RINGS)), "3");
                  Shot(sheet.GetSafeHwnd(), "ringmoor_config_modem_devices");
                  // a bad count is refused at once, with the range
                  SetText(p, IDC_DEV_RINGS, "0");
                  ASSERT_FALSE(boxes.empty());
                  EXPECT_EQ(boxes.back(), "Please enter an integer between 1 and 9.");
                  SetText(p, IDC_DEV_RINGS, "5");
                  EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(sheet.GetSafeHwnd(), IDC_OPT_APPLY)));
                  // the second line keeps its own values
                  ChooseLine(p, 1);
                  EXPECT_EQ(Text(::GetDlgItem(p, IDC_DEV_RINGS)), "3");
                  ChooseLine(p, 2);
                  EXPECT_EQ(Text(::GetDlgItem(p, IDC_DEV_RINGS)), "5");
                  Click(sheet.GetSafeHwnd(), IDOK);
              });
    EXPECT_EQ(LineAt(2)->GetAnswerAfterRing(), 5);
    EXPECT_EQ(LineAt(1)->GetAnswerAfterRing(), 3);
    CRegOpt stored;
    ErrorSlot slot;
    // A fresh CRegOpt reads the per-user key named after the line, which proves that the value was
    // stored and not just changed in the running line.
    ASSERT_TRUE(
        stored.ReadRegOpt(slot, CString(kKey) + "\\Device\\" + LineAt(2)->GetLineName(), HKEY_CURRENT_USER));
    EXPECT_EQ(stored.GetInt("AnswerAfterRing"), 5);

    // Modem 3 is row 2 with the new count of 5; modem 2 is row 1 and still rings 3 times, which
    // shows that the change stayed with one line.
    for (int modem : {3, 2}) {
        Caller caller;
        ASSERT_TRUE(caller.Connect());
        ASSERT_TRUE(caller.Dial(std::to_string(modem)));
        // The server answers on this very thread, so waiting has to pump messages; a plain sleep
        // would keep the call from being answered.
        Pump(15000, [&] { return caller.Seen(CallEvent::Connected); });
        ASSERT_TRUE(caller.Seen(CallEvent::Connected)) << modem;
        EXPECT_EQ(caller.Rings(), modem == 3 ? 5 : 3) << modem;
        // the greeting has begun before the caller goes
        WaitFor([&] { return caller.Heard().size() > 800; });
        caller.HangUp();
        WaitFor([&] { return TheView()->GetItemText(modem - 1, 1) == "Waiting"; });
    }
}

// Closing a line's service while a call is on it asks first. No fails the apply and leaves the line
// open, also after the call; Yes closes it when the call ends.
TEST_F(ConfigLines, ClosingTheServiceOfALineInACallAsksAndNoLeavesItOpen) {
    for (int reply : {IDNO, IDYES}) {
        answer = reply;
        Caller caller;
        ASSERT_TRUE(caller.Connect());
        ASSERT_TRUE(caller.Dial("1"));
        Pump(15000, [&] { return caller.Seen(CallEvent::Connected); });
        ASSERT_TRUE(caller.Seen(CallEvent::Connected));
        // The question quotes the line's status, so the sheet is opened only once the row says
        // OnLine.
        WaitFor([&] { return TheView()->GetItemText(0, 1) == "OnLine"; });
        boxes.clear();
        WithSheet([&] { app.GetFrame()->RunCommand(ID_CONFIGURATION); },
                  [&](COpt& sheet) {
                      sheet.SelectTreePage(COpt::PAGE_DEV);
                      HWND p = sheet.GetPage(COpt::PAGE_DEV)->GetSafeHwnd();
                      ChooseLine(p, 0);
                      Check(p, IDC_DEV_CLOSE, TRUE);
                      EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(p, IDC_DEV_PLAYCLOSE)));
                      Click(sheet.GetSafeHwnd(), IDC_OPT_APPLY);
                      ASSERT_FALSE(boxes.empty());
                      EXPECT_EQ(boxes.back(),
                                "The service status is 'OnLine'. Are you sure you want to close service?");
                      EXPECT_EQ(::IsWindowEnabled(::GetDlgItem(sheet.GetSafeHwnd(), IDC_OPT_APPLY)) != FALSE,
                                reply == IDNO)
                          << "a refused apply keeps Apply enabled";
                  });
        // With Yes the close flag is set while the call is still on; the row then reads
        // OnLine\will be closed until the caller hangs up, and Closed afterwards. With No it goes
        // from OnLine back to Waiting.
        EXPECT_EQ(LineAt(0)->GetClose() != FALSE, reply == IDYES);
        const char* shown = reply == IDYES ? "OnLine\\will be closed" : "OnLine";
        WaitFor([&] { return TheView()->GetItemText(0, 1) == shown; });
        EXPECT_EQ(TheView()->GetItemText(0, 1), shown);
        caller.HangUp();
        const char* after = reply == IDYES ? "Closed" : "Waiting";
        WaitFor([&] { return TheView()->GetItemText(0, 1) == after; });
        EXPECT_EQ(TheView()->GetItemText(0, 1), after) << reply;
    }
}
// A prompt file chosen in "System sound files" is what the next caller of that line hears, sample
// by sample.
TEST_F(ConfigLines, ANewGreetingChosenForALineIsWhatItsNextCallerHears) {
    // sox makes 1.5 s of a 700 Hz tone at 8000 samples a second, 16 bit mono: 12000 samples, read
    // back into played for the comparison. The quotes keep a path with spaces in one piece.
    const std::string tone = root.File("greeting.wav");
    ASSERT_EQ(
        std::system(
            ("sox -n -r 8000 -b 16 -c 1 '" + tone + "' synth 1.5 sine 700 vol 0.5 >/dev/null 2>&1").c_str()),
        0);
    std::vector<int16_t> played;
    ASSERT_TRUE(dict::test::ReadWav(tone, &played, nullptr));
    WithSheet([&] { app.GetFrame()->RunCommand(ID_CONFIGURATION); },
              [&](COpt& sheet) {
                  sheet.SelectTreePage(COpt::PAGE_DEV);
                  HWND p = sheet.GetPage(COpt::PAGE_DEV)->GetSafeHwnd();
                  ChooseLine(p, 1);
                  // This second modal dialog opens inside the sheet's own modal run, so its work
                  // is set up before the click on IDC_DEV_SSFILES, which returns once the dialog
                  // has closed.
                  WhenModal([&] {
                      HWND dlg = ::GetActiveWindow();
                      ::EnumWindows(
                          [](HWND h, LPARAM out) -> BOOL {
                              if (::GetDlgItem(h, IDC_SSF_LIST) && ::IsWindowVisible(h))
                                  *reinterpret_cast<HWND*>(out) = h;
                              return TRUE;
                          },
                          reinterpret_cast<LPARAM>(&dlg));
                      ASSERT_TRUE(::GetDlgItem(dlg, IDC_SSF_LIST));
                      Shot(dlg, "ringmoor_config_system_sound_files_line");
                      LVITEM sel{};
                      sel.stateMask = sel.state = LVIS_SELECTED | LVIS_FOCUSED;
                      ::SendDlgItemMessage(dlg, IDC_SSF_LIST, LVM_SETITEMSTATE, 35,
                                           reinterpret_cast<LPARAM>(&sel));
                      // Guards the fixed row 35: if the prompts were listed in another order, the
                      // tone would be set for the wrong one.
                      ASSERT_NE(Text(::GetDlgItem(dlg, IDC_SSF_FILE)).find("Welcome.wav"), std::string::npos);
                      ::SetWindowText(::GetDlgItem(dlg, IDC_SSF_FILE), tone.c_str());
                      Click(dlg, IDOK);
                  });
                  Click(p, IDC_DEV_SSFILES);
                  Click(sheet.GetSafeHwnd(), IDOK);
              });
    EXPECT_EQ(LineAt(1)->GetSysFile(PROMPT_Welcome), tone.c_str());
    EXPECT_NE(LineAt(0)->GetSysFile(PROMPT_Welcome), tone.c_str());
    Caller caller;
    ASSERT_TRUE(caller.Connect());
    ASSERT_TRUE(caller.Dial("2"));
    Pump(15000, [&] { return caller.Seen(CallEvent::Connected); });
    ASSERT_TRUE(caller.Seen(CallEvent::Connected));
    // played has 12000 samples, so the wait is for more than 20000, or 2.5 s, leaving a second for
    // sound ahead of the tone.
    WaitFor([&] { return caller.Heard().size() > played.size() + 8000; });
    const std::vector<int16_t> heard = caller.Heard();
    // the tone's first half second, sample by sample, somewhere in what the caller heard
    const std::vector<int16_t> part(played.begin() + 400, played.begin() + 4400);
    // std::search wants 4000 equal samples in a row (400 to 4399 of the tone), so one lost or
    // rescaled sample inside them fails the test.
    EXPECT_NE(std::search(heard.begin(), heard.end(), part.begin(), part.end()), heard.end())
        << "heard " << heard.size() << " samples";
    caller.HangUp();
    WaitFor([&] { return TheView()->GetItemText(1, 1) == "Waiting"; });
}
// A file name rule changed on the File name rules page names the next recording.
TEST_F(ConfigLines, ARecordingIsNamedByTheRuleChangedOnThePage) {
    WithSheet([&] { app.GetFrame()->RunCommand(ID_CONFIGURATION); },
              [&](COpt& sheet) {
                  sheet.SelectTreePage(COpt::PAGE_FNRULE);
                  HWND p = sheet.GetPage(COpt::PAGE_FNRULE)->GetSafeHwnd();
                  WhenModal([&] {
                      HWND dlg = nullptr;
                      ::EnumWindows(
                          [](HWND h, LPARAM out) -> BOOL {
                              if (::GetDlgItem(h, IDC_FNF_PREFIX) && ::IsWindowVisible(h))
                                  *reinterpret_cast<HWND*>(out) = h;
                              return TRUE;
                          },
                          reinterpret_cast<LPARAM>(&dlg));
                      ASSERT_TRUE(dlg);
                      ::SendDlgItemMessage(dlg, IDC_FNF_FIRST_USER, BM_SETCHECK, BST_UNCHECKED, 0);
                      Check(dlg, IDC_FNF_FIRST_PREFIX, TRUE);
                      ::SetWindowText(::GetDlgItem(dlg, IDC_FNF_PREFIX), "Office");
                      Click(dlg, IDOK);
                  });
                  Click(p, IDC_FNR_FORMAT_SPEC);
                  EXPECT_NE(Text(::GetDlgItem(p, IDC_FNR_EXAMPLE)).find("Office_"), std::string::npos);
                  Click(sheet.GetSafeHwnd(), IDOK);
              });
    EXPECT_EQ(app.GetOptions().GetStr("FrmtPrefix"), "Office");
    const std::vector<int16_t> speech = dict::test::Speech(root.Path(), "one two three four", 2);
    ASSERT_FALSE(speech.empty());
    Caller caller;
    ASSERT_TRUE(caller.Connect());
    ASSERT_TRUE(caller.Dial("1"));
    Pump(15000, [&] { return caller.Seen(CallEvent::Connected); });
    ASSERT_TRUE(caller.Seen(CallEvent::Connected));
    // the server runs on this thread: the ear dispatches its messages while it listens
    dict::test::Ear ear(caller, [](int ms) { Pump(ms); });
    // Callers are anonymous here, so no id or password is typed, and 900 ms of quiet is taken to
    // mean that the greeting and the menu are over.
    ASSERT_GT(ear.WaitQuiet(900), 0) << "the greeting and the options";
    ASSERT_TRUE(caller.Type("1"));
    ASSERT_GT(ear.WaitQuiet(900), 0) << "BeginRecording";
    std::atomic<bool> spoken{false};
    // Speak takes a thread of its own because this one has to keep pumping for the server to
    // record. No ASSERT may stand between here and join(): leaving the scope with the thread still
    // joinable would end the program.
    std::thread speaker([&] {
        caller.Speak(speech);
        spoken = true;
    });
    WaitFor([&] { return spoken.load(); }, 30000);
    speaker.join();
    Pump(800); // the last piece of the speech on its way
    ASSERT_TRUE(caller.Type("#"));
    std::string found;
    // rfind with position 0 tests for a name that starts with Office_. The tree is walked afresh
    // on each poll, since the file may appear at any moment after the # key.
    Pump(10000, [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root.Path(), ec))
            if (e.path().filename().string().rfind("Office_", 0) == 0)
                found = e.path().string();
        return !found.empty();
    });
    // The lambda runs only on failure and lists what is under the root, leaving out the registry's
    // files.
    EXPECT_FALSE(found.empty()) << "no recording named by the new rule in " << [&] {
        std::string all;
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root.Path(), ec))
            if (e.path().string().find("/registry") == std::string::npos)
                all += e.path().string() + "\n";
        return all;
    }();
    caller.HangUp();
    WaitFor([&] { return TheView()->GetItemText(0, 1) == "Waiting"; });
}
} // namespace
#endif
