// The interactive recorder in this process: the start with its main window, menus, keys and
// view; the start refused when the program is not installed; the window states with the tray
// icon and its menu; the state icons and the title.

#include "MainApp.h"
#include "MainFrame.h"
#include "MainView.h"
#include "File64.h"
#include "WaveFile.h"
#include "AudioEnv.h"
#include "appres.h"

#include "InstalledProduct.h"
#include "Sync.h"
#include "TestRoot.h"
#include "File.h"
#include "UiTest.h"
#include "WindowHooks.h"

#include "RunAlone.h"
#include "MmBackend.h"
#include "MainView.h"
#include "Bookmarks.h"
#include "engine/view/BookViewList.h"
#include "engine/view/BookViewNote.h"
#include "engine/audio/ToneGen.h"
#include "foundation/AppOptProf.h"
#include "platform/mm/WavImage.h"
#include "engine/options/OptTestOwner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

// This test program is the interactive recorder edition.
#include "LuntEditionTest.h"

namespace {

std::vector<std::string> g_boxes;

// the Options tests' click on an entry of the sheet's tree
struct OptionsTree : dict::options::test::SheetFixture {
    using SheetFixture::ShowTreePage;
};

int AnswerBox(HWND, const char* text, const char*, UINT type) {
    g_boxes.emplace_back(text ? text : "");
    return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
}

std::string MenuText(HMENU menu, UINT pos, UINT flags = MF_BYPOSITION) {
    char buf[256] = {};
    ::GetMenuString(menu, pos, buf, sizeof buf, flags);
    return buf;
}

class Recorder : public ::testing::Test {
protected:
    void SetUp() override {
        dict::ui::SetMessageBoxHook(&AnswerBox);
        g_boxes.clear();
        // the quit that the last test's main window posted as it went ends no wait of this one
        dict::ui::test::DropQuit();
    }
    void TearDown() override {
        if (CMainFrame* f = GetMainFrame()) {
            if (f->m_hWnd)
                f->DestroyWindow();
        }
        theApp.ExitInstance();
        dict::ui::SetMessageBoxHook(nullptr);
        if (m_soundConf)
            ::unsetenv("DICT_SOUND_CONF");
    }
    void Install() {
        ASSERT_TRUE(
            SetProductVer(HKEY_LOCAL_MACHINE, "Software\\Quorvan\\BENTUserver\\ProductVersion", 2, 41));
    }
    CMainFrame* Start(std::vector<const char*> args = {}) {
        args.insert(args.begin(), "corvane");
        m_args.assign(args.begin(), args.end());
        CMainApp::SetArgs(static_cast<int>(m_args.size()), const_cast<char**>(m_args.data()));
        if (!theApp.InitInstance())
            return nullptr;
        return GetMainFrame();
    }

    // The installed program started on a virtual sound card with a microphone and a speaker,
    // run speed times faster than real time; its shown main window's view.
    CMainView* StartWithSoundCard(double speed, const std::string& micSource = "tone 440") {
        const std::string conf = root.File("sound.conf");
        std::ofstream(conf) << "backend = virtual\nspeed = " << speed
                            << "\n[wavein \"Mic\"]\nsource = " << micSource
                            << "\n[waveout \"Speakers\"]\nfile = played.wav\n";
        ::setenv("DICT_SOUND_CONF", conf.c_str(), 1);
        m_soundConf = true;
        dict::mm::ResetBackend();
        Install();
        CMainFrame* frame = Start();
        if (!frame)
            return nullptr;
        frame->ShowWindow(SW_SHOW);
        return frame->GetMainView();
    }

    // The way to saved files' notice a person takes: Options, the Auto Save page, its
    // "Notification method" dialog with its two boxes (and the sound file typed in), OK and OK.
    void ChooseNotice(BOOL beep, BOOL play, const std::string& file) {
        bool chosen = false;
        HWND shown = nullptr;
        dlgtest::WhenShown(IDC_OPT_TREE, [&](HWND active) {
            shown = active;
            auto* sheet = dynamic_cast<COpt*>(CWnd::FromHandlePermanent(active));
            ASSERT_NE(sheet, nullptr);
            COptPage* page = OptionsTree::ShowTreePage(*sheet, "Auto Save");
            ASSERT_NE(page, nullptr);
            dict::ui::test::WhenModal([&] {
                HWND d = nullptr;
                dict::ui::test::Pump(5000, [&] {
                    d = ::GetActiveWindow();
                    return d && ::GetDlgItem(d, IDC_ASN_BEEP);
                });
                ASSERT_TRUE(d && ::GetDlgItem(d, IDC_ASN_BEEP));
                for (const auto& [id, on] : {std::pair{IDC_ASN_BEEP, beep}, std::pair{IDC_ASN_PLAY, play}})
                    if ((::IsDlgButtonChecked(d, id) == BST_CHECKED) != (on != FALSE))
                        dlgtest::ClickBox(::GetDlgItem(d, id));
                if (play)
                    dlgtest::TypeOver(::GetDlgItem(d, IDC_ASN_FILE), file);
                dict::ui::test::Click(::GetDlgItem(d, IDOK));
            });
            dict::ui::test::Click(page->GetDlgItem(IDC_AS_NOTIFY)->m_hWnd);
            dict::ui::test::Pump(20);
            dict::ui::test::Click(sheet->GetDlgItem(IDOK)->m_hWnd);
            chosen = true;
        });
        // as the menu's Options command comes
        GetMainFrame()->PostMessage(WM_COMMAND, ID_VIEW_OPTIONS, 0);
        EXPECT_TRUE(dict::ui::test::WaitFor([&] { return chosen && !::IsWindow(shown); }, 30000));
    }

    dict::test::TestRoot root;
    std::vector<const char*> m_args;
    bool m_soundConf = false;
};

TEST_F(Recorder, StartShowsTheMainWindowWithMenusKeysAndTheView) {
    Install();
    CMainFrame* frame = Start();
    ASSERT_TRUE(frame);
    dict::ui::test::WaitFor([&] { return frame->IsWindowVisible() && frame->GetState() == FRAME_NORMAL; });
    EXPECT_TRUE(frame->IsWindowVisible());
    EXPECT_EQ(frame->GetState(), FRAME_NORMAL);
    ASSERT_TRUE(frame->GetMainView());
    EXPECT_TRUE(::IsWindowVisible(frame->GetViewWnd()));
    EXPECT_TRUE(::IsChild(frame->m_hWnd, frame->GetViewWnd()));
    char title[256] = {};
    ::GetWindowText(frame->m_hWnd, title, sizeof title);
    EXPECT_NE(std::string(title).find("MUR server"), std::string::npos) << title;

    // the menu bar is the full menu while markers are shown, else the second one, which has no
    // "&Markers" popup and no selection items
    HMENU full = frame->GetMainMenu(FALSE).m_hMenu;
    HMENU second = frame->GetMainMenu(TRUE).m_hMenu;
    EXPECT_EQ(::GetMenu(frame->m_hWnd), theApp.Options().GetBool("ViewShowMark") ? full : second);
    frame->SetFrameMenu(TRUE);
    HMENU bar = ::GetMenu(frame->m_hWnd);
    ASSERT_EQ(bar, second);
    auto popupsOf = [](HMENU m) {
        std::vector<std::string> v;
        for (int i = 0; i < ::GetMenuItemCount(m); ++i)
            v.push_back(MenuText(m, static_cast<UINT>(i)));
        return v;
    };
    EXPECT_EQ(popupsOf(full),
              (std::vector<std::string>{"&File", "&Audio", "&View", "&Edit", "&Markers", "&Help"}));
    EXPECT_EQ(popupsOf(second), (std::vector<std::string>{"&File", "&Audio", "&View", "&Edit", "&Help"}));
    EXPECT_EQ(::GetMenuState(::GetSubMenu(second, 3), ID_EDIT_CUT_SOUND, MF_BYCOMMAND),
              static_cast<UINT>(-1));
    EXPECT_EQ(::GetMenuState(::GetSubMenu(second, 0), ID_FILE_SAVESEL, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_NE(::GetMenuState(::GetSubMenu(full, 3), ID_EDIT_CUT_SOUND, MF_BYCOMMAND), static_cast<UINT>(-1));
    // both menus carry the keys after a tab
    EXPECT_EQ(MenuText(::GetSubMenu(bar, 1), ID_AUDIO_PLAY, MF_BYCOMMAND), "&Play\tCtrl+P");
    EXPECT_EQ(MenuText(::GetSubMenu(full, 1), ID_AUDIO_RECORD2X, MF_BYCOMMAND),
              "Recor&d with 2x Speed\tCtrl+2");
    // the command table's items and keys
    const struct {
        int popup;
        UINT id;
        const char* text;
    } items[] = {
        {0, ID_FILE_CLOSE_SOUND, "&Close"},
        {0, ID_FILE_PROPERTIES, "&Properties..."},
        {0, ID_FILE_SAVEAS_SOUND, "Save &As...\tCtrl+Shift+S"},
        {0, ID_FILE_MAIL, "Send &Mail...\tCtrl+M"},
        {1, ID_AUDIO_STOP, "&Stop\tCtrl+T"},
        {1, ID_AUDIO_PAUSE, "Pa&use\tCtrl+U"},
        {1, ID_AUDIO_OVERWRITE, "&Overwrite Mode\tIns"},
        {1, ID_AUDIO_AUTOSTOP, "Au&to Stop\tCtrl+Shift+T"},
        {2, ID_VIEW_OPTIONS, "&Options...\tAlt+F7"},
        {2, ID_VIEW_BOOKMARKS, "Boo&kmarks\tAlt+F2"},
        {2, ID_VIEW_DEBUG, "&Debug..."},
        {2, ID_VIEW_ALWAYSTOP, "&Always on Top"},
        {3, ID_MARK_ALL, "Select &All\tCtrl+A"},
        {3, ID_MARK_START, "Set &Left Mark\tCtrl+Shift+L"},
        {3, ID_EDIT_DELETE_SOUND, "&Delete\tCtrl+D"},
        {4, ID_MARK_GOEND, "Go to R&ight Mark\tCtrl+Shift+G"},
        {4, ID_MARK_CLEAR, "&Clear Selection\tCtrl+Shift+C"},
    };
    for (const auto& it : items)
        EXPECT_EQ(MenuText(::GetSubMenu(full, it.popup), it.id, MF_BYCOMMAND), it.text) << it.id;
    CAccelTable& keys = frame->GetAccelTable();
    EXPECT_EQ(keys.GetKeyText(ID_FILE_NEW_SOUND), "Ctrl+N");
    EXPECT_EQ(keys.GetKeyText(ID_BOOK_NEW), "F2");
    EXPECT_EQ(keys.GetKeyText(ID_BOOK_NEW + 1), "Ctrl+F2") << "a new interval";
    EXPECT_EQ(keys.GetKeyText(ID_VIEW_THIN), "Alt+F5");

    // the tray menu of the interactive face names the program in its last item
    HMENU tray = ::GetSubMenu(frame->GetTrayMenu(), 0);
    EXPECT_EQ(MenuText(tray, ID_TRAY_QUIT, MF_BYCOMMAND), "&Quit MUR server");

    // the frame takes the view's size below the menu and the toolbar
    RECT wr{}, vr{};
    ::GetWindowRect(frame->m_hWnd, &wr);
    ::GetWindowRect(frame->GetViewWnd(), &vr);
    EXPECT_EQ(wr.right - wr.left, vr.right - vr.left);
    EXPECT_EQ(wr.bottom, vr.bottom);
    ASSERT_TRUE(frame->GetToolBar());
    EXPECT_TRUE(frame->IsToolBarVisible());
    EXPECT_GE(frame->GetToolBar()->CommandToIndex(ID_FILE_NEW_SOUND), 0);
    EXPECT_EQ(frame->GetTipTexts().GetText(ID_AUDIO_PLAY), "Play (Ctrl+P)");
    std::string png = dict::ui::test::Screenshot(frame->m_hWnd, "corvane_main_window");
    EXPECT_FALSE(png.empty());
}

TEST_F(Recorder, RecAtTheFirstStartRecordsWithTheDefaultScheme) {
    // a machine with one microphone and one speaker, and no settings yet
    CMainView* view = StartWithSoundCard(20);
    ASSERT_TRUE(view);
    view->DoCommand(viewcmd::Record);
    dict::ui::test::WaitFor([&] { return view->IsRecordingNow() || !g_boxes.empty(); });
    EXPECT_TRUE(view->IsRecordingNow());
    EXPECT_EQ(g_boxes, std::vector<std::string>{}) << "no format to choose first";
    view->DoCommand(viewcmd::Stop);
}

TEST_F(Recorder, TheCommandTablesKeysReachTheirCommands) {
    CMainView* view = StartWithSoundCard(1);
    ASSERT_TRUE(view);
    CMainFrame* frame = GetMainFrame();
    theApp.Options().SetBool("ViewShowMark", TRUE, FALSE);
    // ten seconds of a tone, made by sox
    const std::string wav = root.File("memo.wav");
    ASSERT_EQ(std::system(("sox -n -r 8000 -b 16 -c 1 '" + wav + "' synth 10 sine 300 2>/dev/null").c_str()),
              0);
    ASSERT_TRUE(view->OpenFile(1, wav.c_str()));
    HWND target = frame->GetViewWnd();
    auto settle = [](const std::function<bool()>& done) {
        dict::ui::test::WaitFor(done);
        return done();
    };
    // Ctrl+A selects the whole sound
    dict::ui::test::PressCtrlKey(target, 'A');
    EXPECT_TRUE(
        settle([&] { return view->HasSelection() && view->GetSelEnd() == view->GetSound()->GetLength(); }));
    // Ctrl+D deletes it: the title marks the unsaved change
    auto title = [&] {
        char t[256] = {};
        ::GetWindowText(frame->m_hWnd, t, sizeof t);
        return std::string(t);
    };
    EXPECT_EQ(title().rfind("memo.wav - ", 0), 0u) << title();
    dict::ui::test::PressCtrlKey(target, 'D');
    EXPECT_TRUE(settle([&] { return title().rfind("*memo.wav - ", 0) == 0; })) << title();
    dict::ui::test::PressCtrlKey(target, 'Z');
    EXPECT_TRUE(settle([&] { return view->GetSound()->GetLength() > 0; }));
    // Ctrl+P plays, Ctrl+T stops
    dict::ui::test::PressCtrlKey(target, 'P');
    EXPECT_TRUE(settle([&] { return view->IsPlayingNow() != FALSE; }));
    dict::ui::test::PressCtrlKey(target, 'T');
    EXPECT_TRUE(settle([&] { return !view->IsPlayingNow(); })) << "Ctrl+T is Stop";
    EXPECT_FALSE(theApp.Options().GetBool("ViewAlwaysTop")) << "and not Always on Top";
    // F2 makes a bookmark at the position, opening the bookmark window for it
    ASSERT_EQ(frame->GetBookFrame(), nullptr);
    const int before = view->GetSound()->GetBookmarks().GetListCount();
    dict::ui::test::PressKey(target, VK_F2);
    EXPECT_TRUE(settle([&] { return view->GetSound()->GetBookmarks().GetListCount() == before + 1; }));
    EXPECT_NE(frame->GetBookFrame(), nullptr);
}

// A new bookmark made with F2, its note typed and ended with Enter, is one undo step: Ctrl+Z takes
// the bookmark away (not only its note), Ctrl+Y gives it back with the note.
TEST_F(Recorder, UndoOfABookmarkMadeWithF2AndItsNoteRemovesIt) {
    CMainView* view = StartWithSoundCard(1);
    ASSERT_TRUE(view);
    CMainFrame* frame = GetMainFrame();
    const std::string wav = root.File("memo.wav");
    ASSERT_EQ(std::system(("sox -n -r 8000 -b 16 -c 1 '" + wav + "' synth 10 sine 300 2>/dev/null").c_str()),
              0);
    ASSERT_TRUE(view->OpenFile(1, wav.c_str()));
    CBookmarks& books = view->GetSound()->GetBookmarks();
    ASSERT_EQ(books.GetListCount(), 0);
    HWND target = frame->GetViewWnd();
    dict::ui::test::PressKey(target, VK_F2);
    ASSERT_TRUE(dict::ui::test::WaitFor([&] { return books.GetListCount() == 1 && view->GetBookNote(); }));
    const DWORD made = books.GetID(0);
    HWND edit = view->GetBookNote()->GetEdit()->m_hWnd;
    ASSERT_TRUE(dict::ui::test::WaitFor([&] { return ::GetFocus() == edit; }))
        << "the note waits for its text";
    dict::ui::test::TypeText(edit, "dear sir");
    dict::ui::test::PressKey(edit, VK_RETURN);
    ASSERT_TRUE(dict::ui::test::WaitFor([&] { return books.GetText(made, FALSE) == "dear sir"; }));
    ASSERT_TRUE(
        dict::ui::test::WaitFor([&] { return view->GetLastUndo() && view->GetLastUndo()->kind == 9; }));
    EXPECT_EQ(std::string(view->GetUndoMenuText(TRUE)), "&Undo New Bookmark\tCtrl+Z");
    dict::ui::test::PressCtrlKey(target, 'Z');
    EXPECT_TRUE(dict::ui::test::WaitFor([&] { return books.GetListCount() == 0; }))
        << "the new bookmark is gone, not left with an empty note";
    EXPECT_TRUE(dict::ui::test::WaitFor(
        [&] { return view->GetBookList() && view->GetBookList()->GetListCtrl().GetItemCount() == 0; }));
    dict::ui::test::PressCtrlKey(target, 'Y');
    ASSERT_TRUE(dict::ui::test::WaitFor([&] { return books.GetListCount() == 1; }));
    EXPECT_EQ(std::string(books.GetText(books.GetID(0), FALSE).GetString()), "dear sir")
        << "redo gives the bookmark back with its note";
    EXPECT_TRUE(g_boxes.empty()) << g_boxes.front();
}

// The notice of a part that Auto Save closed at a pause, on the speaker: with the beep chosen the
// tone of the chosen pitch and length, with the play choice the chosen sound file, sample for
// sample. The dictation is a tone and then silence, so the part closes at the pause.
TEST_F(Recorder, AutoSavesNoticeOfAClosedPartIsTheBeepOrTheChosenSound) {
    const std::string speech = root.File("speech.wav"), ding = root.File("ding.wav");
    ASSERT_EQ(
        std::system(
            ("sox -n -r 8000 -b 16 -c 1 '" + speech + "' synth 1.5 sine 440 vol 0.5 2>/dev/null").c_str()),
        0);
    ASSERT_EQ(
        std::system(("sox -n -r 8000 -b 16 -c 1 '" + ding + "' synth 0.25 sine 1000 2>/dev/null").c_str()),
        0);
    CMainView* view = StartWithSoundCard(4, "file " + speech);
    ASSERT_TRUE(view);
    CMainFrame* frame = GetMainFrame();
    const std::string folder = root.File("parts");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    CAppOptProf& o = theApp.Options();
    o.SetStr("ASWhereFold", folder.c_str(), FALSE);
    o.SetInt("ASWhereTypeGen", 0, FALSE); // numbered parts
    o.SetBool("ASWhenStart", TRUE, FALSE);
    o.SetInt("ASWhenPause", 1, FALSE);
    o.SetDouble("ASPauseSize", 2.0, FALSE);
    o.SetBool("SBEnable", TRUE, FALSE);
    o.SetDouble("SBSizeAtom", 0.1, FALSE);
    o.SetDouble("SBSizeWnd", 1.0, FALSE);
    o.SetDouble("SBSizePause", 1.0, FALSE);
    o.SetInt("ASNotifyHertz", 1200, FALSE);
    o.SetInt("ASNotifyMSec", 150, FALSE);
    o.SetStr("ASNotifyFile", ding.c_str(), FALSE);
    // a WAV file's audio bytes and rate (none while it is not whole)
    auto wavData = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<BYTE> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        dict::mm::WavView v;
        if (!dict::mm::ParseWav(image.data(), image.size(), v))
            return std::pair<std::vector<BYTE>, DWORD>{};
        return std::pair{std::vector<BYTE>(v.data, v.data + v.dataLength), v.Format()->nSamplesPerSec};
    };
    const std::string played = root.File("played.wav");
    CToneGen beep;
    beep.SetTone(TRUE, 1200, 100, 150);
    const std::vector<BYTE> beepData(beep.GetData(), beep.GetData() + beep.GetDataLen());
    const struct {
        const char* choice;
        BOOL beep, play;
        std::vector<BYTE> heard;
        DWORD rate;
    } cases[] = {{"beep", TRUE, FALSE, beepData, beep.GetFormat()->nSamplesPerSec},
                 {"play", FALSE, TRUE, wavData(ding).first, 8000},
                 {"beep and play: the beep", TRUE, TRUE, beepData, beep.GetFormat()->nSamplesPerSec}};
    ASSERT_GT(beepData.size(), 0u);
    HWND target = frame->GetViewWnd();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        std::remove(played.c_str());
        ChooseNotice(c.beep, c.play, ding);
        EXPECT_EQ(o.GetBool("ASNotifyBeep"), c.beep);
        EXPECT_EQ(o.GetBool("ASNotifyPlay"), c.play);
        dict::ui::test::PressCtrlKey(target, 'R');
        ASSERT_TRUE(dict::ui::test::WaitFor([&] { return view->IsRecordingNow() != FALSE; }));
        // the whole notice has reached the speaker
        EXPECT_TRUE(
            dict::ui::test::WaitFor([&] { return wavData(played).first.size() >= c.heard.size(); }, 30000));
        const auto [heard, rate] = wavData(played);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(heard.size(), c.heard.size());
        size_t same = 0;
        while (same < std::min(heard.size(), c.heard.size()) && heard[same] == c.heard[same])
            ++same;
        EXPECT_EQ(same, c.heard.size()) << "first difference at byte " << same;
        EXPECT_TRUE(view->IsRecordingNow()) << "the recording goes on";
        dict::ui::test::PressCtrlKey(target, 'T');
        ASSERT_TRUE(dict::ui::test::WaitFor([&] { return !view->IsRecordingNow(); }));
    }
    EXPECT_TRUE(g_boxes.empty()) << g_boxes.front();
}

// What a recorder killed in the middle of a recording leaves in its work folder (a work file whose
// header was never updated) is offered at the next start: "Yes" opens all of its sound under a
// name of its own; a start after a "No" finds nothing more.
TEST_F(Recorder, AStartAfterACrashOffersTheUnsavedSoundBack) {
    Install();
    CString folder;
    ASSERT_EQ(0u, dict::audio::GetPrivateTempFolder("", "mur", folder));
    // a process that has ended, as a killed recorder has
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(gone, ::waitpid(gone, nullptr, 0));
    const std::string sound = root.File("said.wav");
    ASSERT_EQ(0, std::system(
                     ("sox -n -r 8000 -c 1 -b 16 '" + sound + "' synth 3 sine 300-900 2>/dev/null").c_str()));
    std::ifstream in(sound, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t dataAt = bytes.find("data") + 8;
    ASSERT_EQ(bytes.size() - dataAt, 48000u);
    for (size_t i = 0; i < 4; ++i) {
        bytes[dataAt - 4 + i] = 0; // the header of the recording's start
        bytes[4 + i] = i == 0 ? static_cast<char>(dataAt - 8) : 0;
    }
    const std::string left = std::string(folder.GetString()) + "/mur~" + std::to_string(gone) + "-1.wav";
    std::ofstream(left, std::ios::binary) << bytes;

    CMainFrame* frame = Start();
    ASSERT_TRUE(frame);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_NE(g_boxes[0].find("without saving the sound"), std::string::npos) << g_boxes[0];
    ASSERT_TRUE(frame->GetMainView());
    auto opened = [&] {
        CWaveFile* w = frame->GetMainView()->GetWaveFile();
        return w ? std::string(w->GetFilePath().GetString()) : std::string();
    };
    dict::ui::test::Pump(10000, [&] { return opened().find("/Recovered ") != std::string::npos; });
    EXPECT_NE(opened().find("/Recovered "), std::string::npos) << opened();
    CWaveFile* wave = frame->GetMainView()->GetWaveFile();
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->GetLength(), 48000u) << "all of the sound";
    EXPECT_FALSE(std::ifstream(left).good());
    frame->DestroyWindow();
    theApp.ExitInstance();

    // "No" deletes it
    std::ofstream(left, std::ios::binary) << bytes;
    g_boxes.clear();
    dict::ui::SetMessageBoxHook([](HWND, const char* text, const char*, UINT) {
        g_boxes.emplace_back(text ? text : "");
        return IDNO;
    });
    frame = Start();
    ASSERT_TRUE(frame);
    EXPECT_EQ(g_boxes.size(), 1u);
    EXPECT_FALSE(std::ifstream(left).good());
    frame->DestroyWindow();
    theApp.ExitInstance();
    g_boxes.clear();
    frame = Start();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(g_boxes.empty()) << "nothing is offered twice";
}

TEST_F(Recorder, AStartWithoutTheInstalledVersionSaysSoAndOpensNoWindow) {
    for (int minor : {0, 40}) {
        if (minor) {
            ASSERT_TRUE(SetProductVer(HKEY_LOCAL_MACHINE, "Software\\Quorvan\\BENTUserver\\ProductVersion", 2,
                                      minor));
        }
        g_boxes.clear();
        EXPECT_EQ(Start(), nullptr);
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_EQ(g_boxes[0], "The MUR server 2.41 has not been installed.");
        EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    }
}

TEST_F(Recorder, TrayModeTakesTheMutexAndTheIconRestoresTheWindow) {
    Install();
    CMainFrame* frame = Start();
    ASSERT_TRUE(frame);
    theApp.Options().SetInt("MinMode", 1, TRUE);

    // another copy in the tray: this one goes to the taskbar instead
    {
        std::atomic<bool> held{false}, release{false};
        std::thread other([&] {
            CMutex m(FALSE, CMainFrame::SysTrayMutexName("EDITION_LUNT"));
            m.Lock(0);
            held = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            m.Unlock();
        });
        while (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        frame->Minimize();
        EXPECT_EQ(frame->GetState(), FRAME_MINIMIZED);
        EXPECT_FALSE(dict::ui::TrayIcon(frame->m_hWnd, 1).has_value() &&
                     dict::ui::TrayIcon(frame->m_hWnd, 1)->shown);
        release = true;
        other.join();
    }
    frame->Restore();
    EXPECT_EQ(frame->GetState(), FRAME_NORMAL);

    frame->Minimize();
    EXPECT_EQ(frame->GetState(), FRAME_TRAY);
    EXPECT_FALSE(frame->IsWindowVisible());
    auto icon = dict::ui::TrayIcon(frame->m_hWnd, 1);
    ASSERT_TRUE(icon.has_value());
    EXPECT_NE(icon->tip.find("MUR server"), std::string::npos);
    EXPECT_EQ(icon->callbackMessage, WM_TRAYNOTIFY);

    // a click on the icon (button down, then up) brings the window back and removes the icon
    dict::ui::ClickTrayIcon(frame->m_hWnd, 1, WM_LBUTTONDOWN);
    dict::ui::ClickTrayIcon(frame->m_hWnd, 1, WM_LBUTTONUP);
    dict::ui::test::WaitFor([&] { return frame->GetState() == FRAME_NORMAL; });
    EXPECT_EQ(frame->GetState(), FRAME_NORMAL);
    EXPECT_TRUE(frame->IsWindowVisible());
    EXPECT_FALSE(dict::ui::TrayIcon(frame->m_hWnd, 1).has_value() &&
                 dict::ui::TrayIcon(frame->m_hWnd, 1)->shown);

    // the mutex is free again for another copy
    std::thread([&] {
        CMutex m(FALSE, CMainFrame::SysTrayMutexName("EDITION_LUNT"));
        EXPECT_TRUE(m.Lock(0));
        m.Unlock();
    }).join();

    // modes outside 0 to 2 do nothing; mode 0 minimises to the taskbar
    theApp.Options().SetInt("MinMode", 0, TRUE);
    frame->Minimize();
    EXPECT_EQ(frame->GetState(), FRAME_MINIMIZED);
    frame->Restore();
    EXPECT_EQ(frame->GetState(), FRAME_NORMAL);
}

TEST_F(Recorder, TheDesktopsMinimiseButtonTakesTheProgramsOwnWayToTheTray) {
    // its timers and window states count from the program's first window: a process of its own
    if (dict::test::RunAlone(true))
        return;
    Install();
    CMainFrame* frame = Start();
    ASSERT_TRUE(frame);
    // "Open Main Window" is the tray menu's default (bold) item
    EXPECT_EQ(::GetMenuDefaultItem(::GetSubMenu(frame->GetTrayMenu(), 0), FALSE, 0),
              static_cast<UINT>(ID_TRAY_OPEN));
    theApp.Options().SetInt("MinMode", 1, TRUE);
    frame->ShowWindow(SW_SHOW);
    // the desktop minimises a window it shows
    ASSERT_TRUE(dict::ui::test::WaitFor([&] { return dict::ui::test::IsExposed(frame->m_hWnd); }));
    dict::ui::test::MinimizeByDesktop(frame->m_hWnd);
    dict::ui::test::WaitFor([&] { return frame->GetState() == FRAME_TRAY; });
    EXPECT_EQ(frame->GetState(), FRAME_TRAY);
    EXPECT_FALSE(frame->IsWindowVisible());
    auto icon = dict::ui::TrayIcon(frame->m_hWnd, 1);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->callbackMessage, WM_TRAYNOTIFY);
    frame->Restore();
    EXPECT_EQ(frame->GetState(), FRAME_NORMAL);
    // to the taskbar: the state follows
    theApp.Options().SetInt("MinMode", 0, TRUE);
    dict::ui::test::MinimizeByDesktop(frame->m_hWnd);
    dict::ui::test::WaitFor([&] { return frame->GetState() == FRAME_MINIMIZED; });
    EXPECT_EQ(frame->GetState(), FRAME_MINIMIZED);
    EXPECT_TRUE(frame->IsIconic());
    frame->Restore();
}

TEST_F(Recorder, TheWaitCursorShowsOverTheWindowWhileAFileOperationRuns) {
    Install();
    CMainFrame* frame = Start();
    ASSERT_TRUE(frame);
    frame->ShowWindow(SW_SHOW);
    HWND view = ::GetWindow(frame->m_hWnd, GW_CHILD);
    ASSERT_TRUE(view);
    g_WaitState = 3;
    dict::ui::test::MoveMouse(view, 20, 20);
    EXPECT_EQ(::GetCursor(), ::LoadCursor(nullptr, IDC_WAIT));
    g_WaitState = 0;
    dict::ui::test::MoveMouse(view, 22, 20);
    EXPECT_EQ(::GetCursor(), nullptr);
}

TEST_F(Recorder, HiddenModeNeedsTheRestoreHotKey) {
    Install();
    CMainFrame* frame = Start();
    ASSERT_TRUE(frame);
    theApp.Options().SetInt("MinMode", 2, TRUE);
    g_boxes.clear();
    frame->Minimize();
    // no hot key registered: the message names the command, then the taskbar
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_NE(g_boxes[0].find("A hot key is not set for the \""), std::string::npos);
    EXPECT_EQ(frame->GetState(), FRAME_MINIMIZED);
    frame->Restore();
    // the hideall mutex was given back
    std::thread([&] {
        CMutex m(FALSE, CMainFrame::HideAllMutexName("EDITION_LUNT"));
        EXPECT_TRUE(m.Lock(0));
        m.Unlock();
    }).join();
}

TEST_F(Recorder, TrayMenuTextsAndCommands) {
    Install();
    CMainFrame* frame = Start();
    ASSERT_TRUE(frame);
    HMENU tray = ::GetSubMenu(frame->GetTrayMenu(), 0);
    frame->PrepareTrayMenu(FALSE);
    EXPECT_EQ(MenuText(tray, ID_AUDIO_PAUSE, MF_BYCOMMAND), "Pause");
    // nothing plays or records: stop and pause are greyed
    EXPECT_TRUE(::GetMenuState(tray, ID_AUDIO_STOP, MF_BYCOMMAND) & MF_GRAYED);

    theApp.Options().SetInt("MinMode", 1, TRUE);
    frame->Minimize();
    ASSERT_EQ(frame->GetState(), FRAME_TRAY);
    frame->RunTrayCommand(ID_TRAY_OPEN, FALSE);
    EXPECT_EQ(frame->GetState(), FRAME_NORMAL);
    frame->RunTrayCommand(ID_TRAY_QUIT, FALSE);
    dict::ui::test::WaitFor([&] { return GetMainFrame() == nullptr; });
    EXPECT_EQ(GetMainFrame(), nullptr);
}

TEST_F(Recorder, StateIconsBlinkAndTheTitleCarriesTheProgress) {
    // its timers and window states count from the program's first window: a process of its own
    if (dict::test::RunAlone(true))
        return;
    Install();
    CMainFrame* frame = Start();
    ASSERT_TRUE(frame);
    frame->OnViewState(4);
    EXPECT_EQ(frame->GetIconId(), IDI_WAITSOUND);
    frame->OnViewState(1); // recording: 193, then 192, 193 every 500 ms
    EXPECT_EQ(frame->GetIconId(), IDI_NORMAL_BLINK);
    std::vector<int> seen;
    dict::ui::test::WaitFor([&] {
        if (seen.empty() || seen.back() != frame->GetIconId())
            seen.push_back(frame->GetIconId());
        return seen.size() >= 3;
    });
    EXPECT_EQ(seen, (std::vector<int>{IDI_NORMAL_BLINK, IDI_NORMAL, IDI_NORMAL_BLINK}));
    frame->OnViewState(3);
    EXPECT_EQ(frame->GetIconId(), IDI_NORMAL);
    frame->OnViewState(2);
    EXPECT_EQ(frame->GetIconId(), IDI_NORMAL);

    auto title = [&] {
        char t[256] = {};
        ::GetWindowText(frame->m_hWnd, t, sizeof t);
        return std::string(t);
    };
    frame->SetTitleText("note.wav", -2);
    EXPECT_EQ(title(), "note.wav - MUR server");
    frame->SetTitleText(nullptr, 40);
    EXPECT_EQ(title(), "(40%) note.wav - MUR server");
    ::SetWindowText(frame->m_hWnd, "changed");
    frame->SetTitleText(nullptr, 40); // the same percentage again changes nothing
    EXPECT_EQ(title(), "changed");
    frame->SetTitleText("note.wav", -2);
    frame->SetTitleText(nullptr, 55);
    frame->SetTitleText(nullptr, 60);
    EXPECT_EQ(title(), "(60%) note.wav - MUR server");
    frame->SetTitleText(nullptr, -1);
    EXPECT_EQ(title(), "note.wav - MUR server");
}

TEST_F(Recorder, RecentFilesFillTheFileMenuAndAMissingOneIsDropped) {
    Install();
    CMainFrame* frame = Start();
    ASSERT_TRUE(frame);
    HMENU file = ::GetSubMenu(frame->GetMainMenu(FALSE).m_hMenu, 0);
    frame->UpdateRecentMenu(file);
    EXPECT_EQ(MenuText(file, ID_FILE_MRU_FIRST, MF_BYCOMMAND), "Recent File");

    const std::string a = root.File("a.wav"), gone = root.File("gone.wav");
    std::ofstream(a) << "x";
    theApp.AddToRecentFileList(gone.c_str());
    theApp.AddToRecentFileList(a.c_str());
    ASSERT_EQ(theApp.GetRecentFiles().size(), 2u);
    frame->UpdateRecentMenu(file);
    // entries show at most 30 characters of the path
    const std::string first = MenuText(file, ID_FILE_MRU_FIRST, MF_BYCOMMAND);
    EXPECT_EQ(first, a.size() > 30 ? "&1 ..." + a.substr(a.size() - 27) : "&1 " + a);
    EXPECT_EQ(MenuText(file, ID_FILE_MRU_FIRST + 1, MF_BYCOMMAND).substr(0, 3), "&2 ");
    EXPECT_STREQ(theApp.GetRecentFile(ID_FILE_MRU_FIRST), a.c_str());
    EXPECT_STREQ(theApp.GetRecentFile(ID_FILE_MRU_FIRST + 2), "");

    // the entry of a file that is gone: the message, and the entry leaves the list
    g_boxes.clear();
    EXPECT_TRUE(theApp.OnOpenRecentFile(ID_FILE_MRU_FIRST + 1));
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], "The file '" + gone + "' is not found.");
    ASSERT_EQ(theApp.GetRecentFiles().size(), 1u);
    // removal by path takes the entry of that file: a path not in the list, or another file whose
    // name differs in case only, changes nothing; a second name of the file itself removes it
    theApp.RemoveRecentFile("/no/such.wav");
    EXPECT_EQ(theApp.GetRecentFiles().size(), 1u);
    const std::string upper = root.File("A.wav"), alias = root.File("alias.wav");
    std::ofstream(upper) << "y";
    theApp.RemoveRecentFile(upper.c_str());
    EXPECT_EQ(theApp.GetRecentFiles().size(), 1u);
    ASSERT_EQ(::symlink(a.c_str(), alias.c_str()), 0);
    theApp.RemoveRecentFile(alias.c_str());
    EXPECT_TRUE(theApp.GetRecentFiles().empty());
}

TEST_F(Recorder, TheTaskbarFlashRunsForItsTimeUnlessTheProgramIsActive) {
    // its timers and window states count from the program's first window: a process of its own
    if (dict::test::RunAlone(true))
        return;
    Install();
    CMainFrame* frame = Start();
    ASSERT_TRUE(frame);
    theApp.Options().SetInt("ASFlashTimeAct", 300, TRUE);
    theApp.Options().SetInt("ASFlashTimeOut", 100, TRUE);
    const bool ownActive = ::GetActiveWindow() == frame->m_hWnd;
    frame->StartFlash();
    if (ownActive) {
        // the user works in the program: no flash
        EXPECT_FALSE(frame->IsFlashing());
        return;
    }
    EXPECT_TRUE(frame->IsFlashing());
    // becoming active stops a running flash
    frame->SendMessage(WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_FALSE(frame->IsFlashing());
    // left alone it ends after its time
    if (::GetActiveWindow() == frame->m_hWnd)
        return;
    frame->StartFlash();
    EXPECT_TRUE(frame->IsFlashing());
    dict::ui::test::WaitFor([&] { return !frame->IsFlashing(); });
    EXPECT_FALSE(frame->IsFlashing());
}

TEST_F(Recorder, HotKeysPostTheirCommandsUnlessTheFrameIsDisabled) {
    Install();
    CMainFrame* frame = Start();
    ASSERT_TRUE(frame);
    dict::ui::test::Pump(100);
    auto posted = [&] {
        std::vector<UINT> cmds;
        MSG m;
        while (::PeekMessage(&m, frame->m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            cmds.push_back(static_cast<UINT>(m.wParam));
        return cmds;
    };
    posted();
    // nothing plays or records: 2 plays, 3 records; 4 stops, 6 goes home, 12 speeds up
    for (UINT id : {2u, 3u, 4u, 6u, 12u})
        frame->SendMessage(WM_HOTKEY, id, 0);
    EXPECT_EQ(posted(), (std::vector<UINT>{ID_AUDIO_PLAY, ID_AUDIO_RECORD, ID_AUDIO_STOP, ID_GOTO_HOME,
                                           ID_SPEED_INCREASE}));
    // a modal dialog disables the frame: hot keys are ignored meanwhile
    frame->EnableWindow(FALSE);
    frame->SendMessage(WM_HOTKEY, 2, 0);
    EXPECT_TRUE(posted().empty());
    frame->EnableWindow(TRUE);
    frame->SendMessage(WM_HOTKEY, 5, 0);
    EXPECT_EQ(posted(), (std::vector<UINT>{ID_AUDIO_PAUSE}));
}

TEST_F(Recorder, ATraceFileGetsTheStartHeader) {
    Install();
    const std::string trace = root.File("trace.txt");
    ASSERT_TRUE(Start({"-DebugFile1", trace.c_str()}));
    std::ifstream f(trace, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(0, 2), "\r\n");
    EXPECT_NE(text.find(" auto start protocol\r\nSystem: "), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nProduct: MUR server 2.41 (build 10)\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nType install: reg=0 set=0 acc=-1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nCommLine: <corvane><-DebugFile1><" + trace + ">\r\n"), std::string::npos);
}

TEST_F(Recorder, ATraceThatCannotOpenEndsTheOtherAndKeepsItsHistory) {
    Install();
    const std::string trace = root.File("trace.txt"), busy = root.File("trace2.txt");
    std::ofstream(trace, std::ios::binary) << "earlier run\r\n";
    // the second trace is held by another copy: it cannot open (silently, as in use)
    CFile holder;
    ASSERT_TRUE(holder.Open(busy.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive));
    ASSERT_TRUE(Start({"-DebugFile1", trace.c_str(), "-DebugFile2", busy.c_str()}));
    std::ifstream f(trace, std::ios::binary);
    ASSERT_TRUE(f) << "the general trace was deleted";
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.substr(0, 13), "earlier run\r\n");
    EXPECT_NE(text.find(" auto start protocol\r\n"), std::string::npos) << text;
    const std::string end = "abort stop protocol\r\n";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

TEST(MenuItems, RemovingAnItemKeepsNoDoubledOrDanglingSeparator) {
    struct Case {
        std::vector<UINT> items; // 0 a separator
        UINT remove;
        std::vector<UINT> left;
    };
    const Case cases[] = {
        {{1, 0, 2, 0, 3}, 2, {1, 0, 3}}, // the only item between two separators
        {{1, 0, 2}, 2, {1}},             // the last item: no trailing separator
        {{1, 0, 2}, 1, {2}},             // the first item: no leading separator
        {{1, 2, 0, 3}, 2, {1, 0, 3}},    // a neighbour stays: the separator too
        {{1, 2}, 9, {1, 2}},             // an id not in the menu
    };
    for (const Case& c : cases) {
        HMENU bar = ::CreateMenu();
        HMENU pop = ::CreatePopupMenu();
        for (UINT id : c.items)
            ::AppendMenu(pop, id ? MF_STRING : MF_SEPARATOR, id, id ? "x" : nullptr);
        ::AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(pop), "p");
        CMenu menu;
        menu.Attach(bar);
        CMainFrame::RemoveMenuItem(menu, 0, c.remove);
        std::vector<UINT> left;
        for (int i = 0; i < ::GetMenuItemCount(pop); ++i)
            left.push_back((::GetMenuState(pop, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR)
                               ? 0
                               : ::GetMenuItemID(pop, i));
        EXPECT_EQ(left, c.left) << "removing " << c.remove;
    }
}

TEST(Seconds, StepTextsGiveSeconds) {
    EXPECT_DOUBLE_EQ(ParseSeconds("0.1 sec"), 0.1);
    EXPECT_DOUBLE_EQ(ParseSeconds("10 min"), 600.0);
    EXPECT_DOUBLE_EQ(ParseSeconds("2.5 sec"), 2.5);
    EXPECT_DOUBLE_EQ(ParseSeconds(""), 0.0);
}

} // namespace
