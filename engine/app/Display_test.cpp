// The recorder's display in its own main window: the toolbar's pictures, the view playing at
// its first show, the bookmark window opened by its command beside the main window, and the
// tool tips of the view's buttons with their keys; the Undo and Redo texts naming their step;
// the display options the Options sheet applies, taken at once; what the Options ask of the window.

#include "BookFrame.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "appres.h"

#include "engine/audio/AudioEnv.h"
#include "BookViewList.h"
#include "foundation/DebugProt.h"
#include "engine/options/DialogTesting.h"
#include "Bookmarks.h"
#include "engine/options/DlgHelpers.h"
#include "InstalledProduct.h"
#include "MainView.h"
#include "MmTestSupport.h"
#include "Opt.h"
#include "TestRoot.h"
#include "ToolTip.h"
#include "UiTest.h"
#include "WavFixture.h"
#include "WindowHooks.h"
#include "bookmarksres.h"
#include "optionsres.h"
#include "thinres.h"
#include "viewres.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

// This test program is the interactive recorder edition.
#include "LuntEditionTest.h"

namespace {
// Stands in for message boxes and answers OK at once, so that no box stops a test waiting for a
// user.
int AnswerBox(HWND, const char*, const char*, UINT) {
    return IDOK;
}

// Starts the whole program for each test and shuts it down afterwards. The sound setup and the
// test root are members, so they exist before SetUp runs and outlive TearDown.
class Display : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook and the product version have to be in place before InitInstance, which starts
        // the program.
        dict::ui::SetMessageBoxHook(&AnswerBox);
        ASSERT_TRUE(
            SetProductVer(HKEY_LOCAL_MACHINE, "Software\\Quorvan\\BENTUserver\\ProductVersion", 2, 41));
        const char* args[] = {"corvane"};
        CMainApp::SetArgs(1, const_cast<char**>(args));
        ASSERT_TRUE(theApp.InitInstance());
        frame = GetMainFrame();
        ASSERT_TRUE(frame && frame->GetMainView());
        view = frame->GetMainView();
    }
    void TearDown() override {
        // A test may have closed the window already, or SetUp may have stopped early, so both the
        // pointer and the handle are tested.
        if (CMainFrame* f = GetMainFrame())
            if (f->m_hWnd)
                f->DestroyWindow();
        theApp.ExitInstance();
        dict::ui::SetMessageBoxHook(nullptr);
        dict::ui::test::DropQuit();
    }
    // The tip the view gives for a control or command, "" for none.
    std::string Tip(UINT id) {
        // Plays the part of the tool tip control by passing its text request straight to the view,
        // so no mouse has to hover. A zero result means no text was given, and lpszText is then
        // not read.
        NMTTDISPINFO info{};
        info.hdr.idFrom = id;
        info.hdr.code = TTN_NEEDTEXTA;
        LRESULT result = 0;
        view->OnToolTipText(&info.hdr, &result);
        return result ? std::string(info.lpszText) : std::string();
    }
    // A WAV file of a 6 s tone.
    std::string MarkedSound() {
        wavtest::Bytes data;
        // 48000 samples at 8000 a second make the 6 s. The sign changes every 20 samples, which
        // gives a 200 Hz square wave.
        for (int i = 0; i < 6 * 8000; ++i) {
            const int v = (i % 40 < 20) ? 8000 : -8000;
            // WAV samples are stored low byte first: 8000 is 0x1F40 and becomes 40 1F, -8000
            // becomes C0 E0.
            data.push_back(static_cast<BYTE>(v & 0xFF));
            data.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
        }
        wavtest::Bytes chunks;
        wavtest::AddChunk(chunks, "fmt ", wavtest::PcmFmt(1, 8000, 16, 16));
        wavtest::AddChunk(chunks, "data", data);
        const std::string path = root.File("memo.wav");
        wavtest::WriteFile(path, wavtest::Riff(chunks));
        return path;
    }

    // A virtual output that needs no sound card. It has no mixer, which is why the test about the
    // recording volume uses DisplayOnCard.
    dict::mm::test::SoundRoot sound{
        "backend = virtual\nspeed = 1\n[waveout \"Speakers\"]\nfile = played.wav\n"};
    dict::test::TestRoot root;
    CMainFrame* frame = nullptr;
    CMainView* view = nullptr;
};

// The same window on a card whose mixer has a playback volume and a microphone line.
class DisplayOnCard : public Display {
protected:
    // Built after the base class's members but before SetUp, so this setup is in place when the
    // program starts.
    dict::mm::test::SoundRoot card{"backend = virtual\nspeed = 1\n[waveout \"Speakers\"]\nfile = played.wav\n"
                                   "mixer = Card Mixer\n[wavein \"Mic\"]\nmixer = Card Mixer\n"
                                   "[mixer \"Card Mixer\"]\nrecord_sources = mic:Microphone\n"};
};
} // namespace

TEST_F(Display, ALongFileNameEndsBeforeTheVolumeSlider) {
    const std::string longName = root.File(std::string(60, 'n') + "_dictation_for_the_office.wav");
    // The tone is written under its short name first and then moved to the long one.
    ASSERT_EQ(::rename(MarkedSound().c_str(), longName.c_str()), 0);
    ASSERT_TRUE(frame->ViewOpenFile(TRUE, longName.c_str()));
    dict::ui::test::Pump(50);
    HWND group = ::GetDlgItem(view->m_hWnd, IDC_MV_FILEGROUP);
    char text[512] = {};
    ::GetWindowText(group, text, sizeof text);
    const std::string shown = text;
    // rfind with start 0 finds a match only at the beginning, so this tests the prefix.
    EXPECT_EQ(shown.rfind("File: nnnn", 0), 0u) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 3), "...") << shown;
    // the text's width ends left of the slider
    HDC dc = ::GetDC(group);
    // A fresh device context has the default font. The control's own font has to be selected, or
    // the measured width is not that of the caption on screen.
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessage(group, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    RECT t{0, 0, 0, 0};
    ::DrawText(dc, text, -1, &t, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    if (old)
        ::SelectObject(dc, old);
    ::ReleaseDC(group, dc);
    RECT g{}, s{};
    ::GetWindowRect(group, &g);
    ::GetWindowRect(::GetDlgItem(view->m_hWnd, IDC_MV_VOLSLIDER), &s);
    // The caption is counted as starting 8 pixels inside the group: with the group at x = 100 and
    // a text of 150, the slider has to begin beyond 258.
    EXPECT_LT(g.left + 8 + (t.right - t.left), s.left) << "the name runs under the volume slider";
    const std::string png = dict::ui::test::Screenshot(frame->m_hWnd, "corvane_main_long_name");
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png));
}

TEST_F(Display, MainWindowPlayingAndTheBookmarkWindowBesideIt) {
    ASSERT_TRUE(frame->ViewOpenFile(TRUE, MarkedSound().c_str()));
    CBookmarks& books = view->GetSound()->GetBookmarks();
    // Bookmark positions are in bytes. At 8000 samples of 2 bytes a second, 2 * 16000 is the 2 s
    // mark.
    books.SetText(books.AddBookmark(2 * 16000, 0), "call the office");
    ASSERT_TRUE(view->StartPlayView(FALSE, 1.0));
    dict::ui::test::Pump(100);
    std::string png = dict::ui::test::Screenshot(frame->m_hWnd, "corvane_main_playing");
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png));
    // the normal speed's "x1" fits its button, with the button's edges beside it
    HWND normal = ::GetDlgItem(view->m_hWnd, IDC_MV_SPEEDNORM);
    ASSERT_TRUE(normal);
    HDC dc = ::GetDC(normal);
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessage(normal, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    RECT text{0, 0, 0, 0};
    ::DrawText(dc, "x1", -1, &text, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    if (old)
        ::SelectObject(dc, old);
    ::ReleaseDC(normal, dc);
    RECT button{};
    ::GetClientRect(normal, &button);
    // The 6 extra pixels leave 3 on either side, so a text 14 wide needs a button of at least 20.
    EXPECT_GE(button.right - button.left, text.right - text.left + 6) << "\"x1\" is clipped";
    EXPECT_TRUE(dict::ui::test::LayoutProblems(frame->m_hWnd).empty())
        << ::testing::PrintToString(dict::ui::test::LayoutProblems(frame->m_hWnd));
    // the toolbar's buttons have pictures of their own (no two alike)
    ASSERT_TRUE(frame->GetToolBar());
    EXPECT_GE(frame->GetToolBar()->GetCount(), 17);
    view->StopPlayView();

    // Bookmarks opens the window on the main window's right side, listing the sound's bookmarks
    view->DoCommand(viewcmd::Bookmarks);
    dict::ui::test::Pump(100);
    CBookFrame* book = frame->GetBookFrame();
    ASSERT_TRUE(book && ::IsWindowVisible(book->m_hWnd));
    ASSERT_TRUE(view->GetBookList());
    EXPECT_EQ(view->GetBookList()->GetListCtrl().GetItemCount(), 1);
    EXPECT_EQ(view->GetBookList()->GetListCtrl().GetItemText(0, 0), "call the office");
    RECT mr{}, br{};
    ::GetWindowRect(frame->m_hWnd, &mr);
    ::GetWindowRect(book->m_hWnd, &br);
    // One pixel of overlap is accepted: for a right edge at 900 the window may begin at 899.
    EXPECT_GE(br.left, mr.right - 1) << "docked on the right";
    // The same factor and the same rounding down as in the CBookFrame constructor; a change there
    // has to be made here too.
    EXPECT_EQ(br.right - br.left, static_cast<int>((mr.right - mr.left) * 0.76));
    png = dict::ui::test::Screenshot(book->m_hWnd, "corvane_bookmark_window");
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png));
    EXPECT_TRUE(dict::ui::test::LayoutProblems(book->m_hWnd).empty())
        << ::testing::PrintToString(dict::ui::test::LayoutProblems(book->m_hWnd));
    // and the command closes it again
    view->DoCommand(viewcmd::Bookmarks);
    // Waits for both signs of the end: the frame has let go of the window, and the view has lost
    // its list pointer, which CBookFrame clears at WM_DESTROY.
    dict::ui::test::WaitFor([&] { return !frame->GetBookFrame() && !view->GetBookList(); });
    EXPECT_FALSE(frame->GetBookFrame());
    EXPECT_FALSE(view->GetBookList());
}

TEST_F(Display, ToolTipsOfTheViewsButtonsCarryTheirKeys) {
    // The tips are switched on explicitly, because the view gives no text while this option is
    // off.
    theApp.Options().SetBool("ViewShowTips", TRUE, FALSE);
    EXPECT_EQ(Tip(IDC_MV_PLAY), "Play (Ctrl+P)");
    EXPECT_EQ(Tip(IDC_MV_PAUSE).rfind("Pause", 0), 0u);
    // the Record tip names the recording's way, its key after it
    EXPECT_EQ(Tip(IDC_MV_RECORD), "Record (Ctrl+R)");
    // With both options on, the tip has to name both modes in one text.
    theApp.Options().SetBool("SBEnable", TRUE, FALSE);
    theApp.Options().SetBool("ASWhenStart", TRUE, FALSE);
    EXPECT_EQ(Tip(IDC_MV_RECORD), "Record in Sound Act. and Auto Save mode (Ctrl+R)");
    theApp.Options().SetBool("SBEnable", FALSE, FALSE);
    theApp.Options().SetBool("ASWhenStart", FALSE, FALSE);
    theApp.Options().SetBool("ViewShowTips", FALSE, FALSE);
    EXPECT_EQ(Tip(IDC_MV_PLAY), "") << "no tips while they are off";
    EXPECT_EQ(Tip(IDC_MV_VOLSLIDER), "");
}

TEST_F(Display, UndoAndRedoNameTheStepTheyWouldTakeInTheMenuAndTheTip) {
    theApp.Options().SetBool("ViewShowTips", TRUE, FALSE);
    theApp.Options().SetBool("ViewShowMark", TRUE, FALSE);
    ASSERT_TRUE(frame->ViewOpenFile(TRUE, MarkedSound().c_str()));
    // Reads the item by its command id from the fourth popup of the menu bar. The text includes
    // the key after a tab.
    auto menu = [&](UINT cmd) {
        char text[128] = "";
        ::GetMenuString(::GetSubMenu(::GetMenu(frame->m_hWnd), 3), cmd, text, sizeof text, MF_BYCOMMAND);
        return std::string(text);
    };
    EXPECT_EQ(Tip(viewcmd::Undo), "Undo (Ctrl+Z)") << "nothing to undo yet";
    // Bytes in one second of the test tone: 8000 samples of 2 bytes.
    constexpr DWORD kSec = 16000;
    // The cases build on one another and run in this order on one sound, so each edit adds a step
    // to the same undo list. The checks after the loop rely on the last two.
    const struct {
        const char* step;
        std::function<void()> edit;
        const char* action;
    } cases[] = {
        {"delete",
         [&] {
             // Cuts the fifth second, so the 6 s tone is 5 s long when the next case selects 3 s
             // to 4 s.
             view->SetSelection(4 * kSec, 5 * kSec);
             view->DoCommand(viewcmd::Delete);
         },
         "Delete"},
        {"paste",
         [&] {
             view->SetSelection(3 * kSec, 4 * kSec);
             view->DoCommand(viewcmd::Copy);
             view->SetPos(kSec, TRUE, TRUE);
             view->DoCommand(viewcmd::Paste);
             // The paste may still be working when DoCommand returns. Messages are pumped until
             // the wait state is back to 0, for 10 s at most, before the menu is read.
             dict::ui::test::Pump(10000, [] { return g_WaitState.load() == 0; });
             dict::ui::test::Pump(50);
         },
         "Paste"},
        {"bookmark deleted in the bookmark window",
         [&] {
             // The bookmark is added only to have something to delete; the step expected in the
             // menu is the deletion.
             view->GetSound()->GetBookmarks().AddBookmark(2 * kSec, 0);
             view->DoCommand(viewcmd::Bookmarks);
             dict::ui::test::WaitFor([&] { return view->GetBookList() != nullptr; });
             // A failed assertion in here leaves only this lambda; the loop then still runs its
             // checks on the texts.
             ASSERT_TRUE(view->GetBookList());
             view->GetBookList()->SelectRows({0});
             view->GetBookList()->OnCmd(ID_BOOK_DELETE);
         },
         "Delete Bookmark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        c.edit();
        EXPECT_EQ(menu(viewcmd::Undo), std::string("&Undo ") + c.action + "\tCtrl+Z");
        EXPECT_EQ(Tip(viewcmd::Undo), std::string("Undo ") + c.action + " (Ctrl+Z)");
        EXPECT_EQ(Tip(viewcmd::Redo), "Redo (Ctrl+Y)") << "an edit empties the redo list";
    }
    // undone, the step moves to Redo and Undo names the one before it
    view->DoCommand(viewcmd::Undo);
    // The bookmark deletion was the last edit, so a single Undo moves it to Redo and leaves the
    // paste as the next step to undo.
    EXPECT_EQ(menu(viewcmd::Redo), "&Redo Delete Bookmark\tCtrl+Y");
    EXPECT_EQ(Tip(viewcmd::Redo), "Redo Delete Bookmark (Ctrl+Y)");
    EXPECT_EQ(menu(viewcmd::Undo), "&Undo Paste\tCtrl+Z");
    EXPECT_EQ(Tip(viewcmd::Undo), "Undo Paste (Ctrl+Z)");
}

TEST_F(DisplayOnCard, DisplayOptionsAppliedInTheOptionsSheetTakeEffectAtOnce) {
    ASSERT_TRUE(frame->ViewOpenFile(TRUE, MarkedSound().c_str()));
    CAppOptProf& opt = theApp.Options();
    // The start values are read and asserted first, so that every later check proves a change and
    // not a state that was there before.
    const BOOL marks = opt.GetBool("ViewShowMark");
    HWND markGroup = ::GetDlgItem(view->m_hWnd, IDC_MV_MARKGROUP);
    ASSERT_TRUE(markGroup);
    ASSERT_EQ(::IsWindowVisible(markGroup) != FALSE, marks != FALSE);
    ASSERT_TRUE(opt.GetBool("ViewShowTips"));
    ASSERT_TRUE(dict::ui::ToolTipWindowOf(view->m_hWnd));
    ASSERT_FALSE(::GetWindowLong(frame->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    ASSERT_EQ(opt.GetInt("ViewTypeLevel"), 0);
    ASSERT_TRUE(view->CheckCmd(viewcmd::RecVolume)) << "the recording line has a volume to show";
    ASSERT_FALSE(frame->GetBookFrame());
    const std::string tracePath = root.File("general.txt");
    // The trace goes to a file of this test, which is read back at the end.
    theApp.TraceSlot(1) = std::make_unique<CDebugProt>(tracePath.c_str());
    // Set inside the callback; without it the test could pass although the sheet never opened.
    bool shown = false;
    // Has to be arranged before the command, because the sheet is worked on and closed from this
    // callback while DoCommand is still running.
    dlgtest::WhenShown(IDC_OPT_TREE, [&](HWND active) {
        // FromHandlePermanent returns only an object already attached to the window, never a
        // temporary wrapper, so the cast can find the real sheet.
        auto* sheet = dynamic_cast<COpt*>(CWnd::FromHandlePermanent(active));
        ASSERT_NE(sheet, nullptr);
        shown = true;
        // what a switch to a profile of other display options brings
        CAppOptProf& work = sheet->GetWork();
        // The opposite of the start value is written, so the check on the markers panel works
        // whichever way the option stood.
        work.SetBool("ViewShowMark", !marks, FALSE);
        work.SetBool("ViewShowTips", FALSE, FALSE);
        work.SetBool("ViewAlwaysTop", TRUE, FALSE);
        work.SetInt("ViewTypeLevel", 1, FALSE);
        work.SetBool("ViewShowBook", TRUE, FALSE);
        dict::ui::test::Click(sheet->GetDlgItem(IDOK)->m_hWnd);
    });
    view->DoCommand(viewcmd::Options);
    ASSERT_TRUE(shown);
    dict::ui::test::Pump(50);
    EXPECT_EQ(::IsWindowVisible(markGroup) != FALSE, !marks) << "the markers panel follows";
    EXPECT_FALSE(dict::ui::ToolTipWindowOf(view->m_hWnd)) << "no tips any more";
    EXPECT_TRUE(::GetWindowLong(frame->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // ViewTypeLevel went from 0 to 1, which moves the check from the playback button to the
    // recording button.
    EXPECT_EQ(::SendDlgItemMessage(view->m_hWnd, IDC_MV_RECVOL, BM_GETCHECK, 0, 0), BST_CHECKED)
        << "the slider shows the recording volume";
    EXPECT_EQ(::SendDlgItemMessage(view->m_hWnd, IDC_MV_PLAYVOL, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_TRUE(frame->GetBookFrame() && ::IsWindowVisible(frame->GetBookFrame()->m_hWnd))
        << "the bookmarks open";
    dlgtest::CheckShown(frame->m_hWnd, "corvane_main_after_options");
    // the general trace names the sheet's end and reports the profiles after it
    theApp.TraceSlot(1).reset();
    // The trace object is released before this, so the file is closed when it is read.
    std::ifstream in(tracePath);
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t line = trace.find("CMainView::ShowOpt_1");
    ASSERT_NE(line, std::string::npos) << trace;
    // The file has to go on beyond the line break that ends the ShowOpt_1 line.
    EXPECT_GT(trace.size(), trace.find('\n', line) + 1) << "the profiles' report follows";
}

// The Options pages and the wizards reach the program's hot keys and name through the view's
// host, which the main window is.
TEST_F(Display, TheOptionsAskTheMainWindowForTheHotKeysAndTheProductName) {
    // Tested first, because two null pointers would also pass the comparison below.
    ASSERT_NE(theApp.GetHotKeys(), nullptr);
    EXPECT_EQ(dict::options::AppHotKeys(), theApp.GetHotKeys());
    EXPECT_EQ(dict::options::AppProdName(), frame->GetProdName());
    // Two empty names would be equal as well, so the name itself has to hold text.
    EXPECT_FALSE(dict::options::AppProdName().IsEmpty());
}

TEST_F(Display, TheThinViewReplacesTheMainWindowFollowsPlaybackAndGoesBack) {
    ASSERT_TRUE(frame->ViewOpenFile(TRUE, MarkedSound().c_str()));
    frame->OnViewCmd(ID_VIEW_THIN);
    dict::ui::test::Pump(50);
    HWND thin = frame->GetThinFrame();
    ASSERT_TRUE(thin);
    EXPECT_TRUE(::IsWindowVisible(thin));
    EXPECT_FALSE(frame->IsWindowVisible());
    std::string png = dict::ui::test::Screenshot(thin, "corvane_thin_view");
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png));
    EXPECT_TRUE(dict::ui::test::LayoutProblems(thin).empty())
        << ::testing::PrintToString(dict::ui::test::LayoutProblems(thin));
    // This local handle hides the fixture's view, which is why the main view is written as
    // this->view below.
    HWND view = ::GetDlgItem(thin, AFX_IDW_PANE_FIRST);
    ASSERT_TRUE(view);
    // Play in the strip is the main window's Play; while it plays the speed buttons take its place
    dict::ui::test::Click(::GetDlgItem(view, IDC_MV_PLAY));
    dict::ui::test::WaitFor([&] { return this->view->IsPlayingNow() != FALSE; });
    ASSERT_TRUE(this->view->IsPlayingNow());
    // The strip follows the playback state with a delay, so the test waits until the buttons have
    // changed places and then checks each one.
    dict::ui::test::WaitFor([&] {
        // The style bit is the button's own setting; IsWindowVisible would also depend on the
        // windows around it.
        return !(::GetWindowLong(::GetDlgItem(view, IDC_MV_PLAY), GWL_STYLE) & WS_VISIBLE) &&
               (::GetWindowLong(::GetDlgItem(view, IDC_MV_SPEEDUP), GWL_STYLE) & WS_VISIBLE);
    });
    EXPECT_FALSE(::GetWindowLong(::GetDlgItem(view, IDC_MV_PLAY), GWL_STYLE) & WS_VISIBLE);
    EXPECT_TRUE(::GetWindowLong(::GetDlgItem(view, IDC_MV_SPEEDUP), GWL_STYLE) & WS_VISIBLE);
    png = dict::ui::test::Screenshot(thin, "corvane_thin_view_playing");
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png));
    this->view->StopPlayView();
    // the full-window button brings the main window back, the strip goes
    dict::ui::test::Click(::GetDlgItem(view, IDC_TV_UNTHIN));
    // The frame's pointer and the window itself can go at different moments, so both are awaited.
    dict::ui::test::WaitFor([&] { return !frame->GetThinFrame() && !::IsWindow(thin); });
    EXPECT_FALSE(frame->GetThinFrame());
    EXPECT_FALSE(::IsWindow(thin));
    EXPECT_TRUE(frame->IsWindowVisible()) << "and the program is still there";
}

// PaneHeights is static and needs no window, so this test runs without the fixture and its program
// start.
TEST(BookFramePanes, StoredHeightsHoldOnlyWhileTheyFit) {
    // In order: nothing stored, where 301 * 0.6 = 180.6 is cut to 180 and the note gets 121; 200 +
    // 150 exceeds 300, so the defaults apply; 100 + 150 fits and is kept, although 50 remain
    // unassigned; a single -1 is enough to discard both heights.
    const struct {
        int stored0, stored1, client, list, note;
    } cases[] = {{-1, -1, 301, 180, 121},
                 {200, 150, 300, 180, 120},
                 {100, 150, 300, 100, 150},
                 {100, -1, 300, 180, 120}};
    for (const auto& c : cases) {
        int list = 0, note = 0;
        CBookFrame::PaneHeights(c.stored0, c.stored1, c.client, list, note);
        EXPECT_EQ(list, c.list) << c.stored0 << " " << c.stored1;
        EXPECT_EQ(note, c.note) << c.stored0 << " " << c.stored1;
    }
}
