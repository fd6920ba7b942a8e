// The command rules of the main view against its states, the dispatch that applies them (with
// the two commands that always stop), the toggles and their status texts, and the control ids
// that map to commands.

#include "ViewFixture.h"

#include "DssFixture.h"
#include "FileDSS.h"
#include "WinApp.h"
#include "viewres.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace {
constexpr DWORD kSec = 16000;

// The states the rules are checked in.
enum State { Idle, Empty, Playing, Recording, PausedPlay, WithSel, EmptySel, Undoable };

// Clears the flags and the selection before setting up the wanted state, so nothing carries over
// from the rule before. Idle has no case of its own: it falls to default and is just this reset on
// the sound that Check has opened.
void Enter(Fixture& f, State s) {
    CMainView* v = f.view;
    v->SetStateForTest(FALSE, FALSE, FALSE);
    v->ClearSelection();
    switch (s) {
    case Empty:
        // Empty replaces the sound Check has just opened, so the rules can expect Play, SaveAs,
        // End and Close to be off for lack of a sound.
        v->NewFile(TRUE);
        break;
    case Playing:
        // The three flags are playing, recording and paused, in that order; PausedPlay below sets
        // the first and the last.
        v->SetStateForTest(TRUE, FALSE, FALSE);
        break;
    case Recording:
        v->SetStateForTest(FALSE, TRUE, FALSE);
        break;
    case PausedPlay:
        v->SetStateForTest(TRUE, FALSE, TRUE);
        break;
    case WithSel:
        v->SetSelection(kSec / 4, kSec / 2);
        break;
    case EmptySel:
        // A selection that is present but has no length, from 4000 to 4000. It tells commands that
        // need a mark, such as GoLeftMark and ClearSel, from those that need selected sound, such
        // as Cut and SaveSelection.
        v->SetSelection(kSec / 4, kSec / 4);
        break;
    case Undoable:
        // A bare record on the undo stack is enough to turn Undo on, so no real edit has to be
        // made first.
        v->PushUndo(std::make_unique<UndoRec>());
        break;
    default:
        break;
    }
}

// One row of the tables: in this state, CheckCmd for this id must give this answer. The id may be
// a menu command or a control of the form.
struct Rule {
    State state;
    UINT id;
    bool enabled;
};

// Builds the state anew for each row, so rows may stand in any order. It uses EXPECT, so a wrong
// row is reported with its command and state and the rows after it still run. The options are left
// as they are: callers set them before the call.
void Check(Fixture& f, const std::vector<Rule>& rules) {
    for (const Rule& r : rules) {
        f.Open(Samples(kSec / 2 * 2));
        f.RecordFromMic();
        // Halfway into the sound, at 8000, Home, Left, Right and End all have somewhere to go. At
        // the start or the end an Idle row could fail because of the position and not the state.
        f.view->SetPos(kSec / 2, TRUE, TRUE);
        Enter(f, r.state);
        // Comparing with FALSE turns the BOOL into a bool, so a nonzero answer other than 1 still
        // counts as enabled.
        EXPECT_EQ(f.view->CheckCmd(r.id) != FALSE, r.enabled)
            << "command " << r.id << " in state " << r.state;
        // Takes the flags back before the next row calls Open, which would otherwise meet a view
        // that claims to be playing or recording.
        f.view->SetStateForTest(FALSE, FALSE, FALSE);
    }
}
} // namespace

TEST(MainViewCmd, RulesFollowTheViewsState) {
    Fixture f(Samples(100));
    ASSERT_NE(f.Make(), nullptr);
    // The long table holds for these two settings: markers shown and Append off. The shorter
    // tables after it change one option at a time and check what that alone turns on or off.
    f.opts.SetBool("ViewShowMark", TRUE, FALSE);
    f.opts.SetBool("RecModeApp", FALSE, FALSE);
    using namespace viewcmd;
    // Rows for the same command in two states show what its rule depends on. Home is on in Idle
    // but off in PausedPlay, so a pause does not free the position. Record stays on while
    // recording, because the same command then stops it.
    Check(f, {
                 {Idle, New, true},
                 {Recording, New, true},
                 {Idle, Play, true},
                 {Empty, Play, false},
                 {Recording, Play, false},
                 {Playing, Play, true},
                 {Idle, Stop, false},
                 {Playing, Stop, true},
                 {Recording, Pause, true},
                 {Idle, Pause, false},
                 {Idle, Record, true},
                 {Empty, Record, true},
                 {Playing, Record, false},
                 {Recording, Record, true},
                 {Recording, Record2x, true},
                 {Idle, Home, true},
                 {PausedPlay, Home, false},
                 {Recording, Home, false},
                 {Idle, Left, true},
                 {Idle, Right, true},
                 {Idle, End, true},
                 {PausedPlay, End, false},
                 {Empty, End, false},
                 {Idle, Save, false},
                 {Idle, SaveAs, true},
                 {Playing, SaveAs, false},
                 {Empty, SaveAs, false},
                 {Undoable, Undo, true},
                 {Idle, Undo, false},
                 {Idle, Redo, false},
                 {WithSel, Cut, true},
                 {EmptySel, Cut, false},
                 {WithSel, Copy, true},
                 {WithSel, Delete, true},
                 {WithSel, SaveSelection, true},
                 {EmptySel, SaveSelection, false},
                 {Idle, SetLeftMark, true},
                 {Empty, SetLeftMark, false},
                 {Empty, SetRightMark, false},
                 {EmptySel, GoLeftMark, true},
                 {Idle, GoLeftMark, false},
                 {Recording, GoLeftMark, false},
                 {EmptySel, ClearSel, true},
                 {Idle, SelectAll, true},
                 {Idle, InsertFile, true},
                 {Playing, InsertFile, false},
                 {Idle, Overwrite, true},
                 {Recording, Overwrite, false},
                 {Idle, Append, true},
                 {Recording, Append, false},
                 {Idle, AutoStop, true},
                 {Recording, AutoStop, false},
                 {Idle, AutoPauses, true},
                 {Recording, Markers, true},
                 {Idle, Options, true},
                 {Playing, Options, false},
                 {Idle, Mail, false},
                 {Idle, Close, true},
                 {Empty, Close, false},
                 {Undoable, Close, true},
                 {Idle, SpeedUp, false},
                 {Playing, SpeedUp, true},
                 {Playing, SpeedDown, true},
                 {Playing, SpeedNormal, false},
                 {Idle, RecentFirst, true},
                 {Recording, RecentLast, true},
                 {Idle, IDC_MV_POSSLIDER, true},
                 {PausedPlay, IDC_MV_POSSLIDER, false},
                 {Recording, IDC_MV_POSSLIDER, false},
                 {Idle, IDC_MV_STEP, true},
                 {Idle, IDC_MV_FILEPIC, true},
                 {Playing, IDC_MV_FILEPIC, false},
                 {WithSel, IDC_MV_SELPIC, true},
                 {Idle, IDC_MV_SELPIC, false},
                 {EmptySel, IDC_MV_SPINLEFT, true},
                 {Idle, IDC_MV_SPINRIGHT, false},
                 {Idle, IDC_MV_PLAY, true},
                 {Recording, IDC_MV_PLAY, false},
                 {Idle, 32899, false},
             });
    // Without the markers shown the selection commands are off, Go to mark too.
    f.opts.SetBool("ViewShowMark", FALSE, FALSE);
    // The same selection that allowed Copy and Cut above no longer does. Markers itself must stay
    // on, or the panel could not be shown again.
    Check(f, {{WithSel, Copy, false},
              {WithSel, Cut, false},
              {EmptySel, GoLeftMark, false},
              {Idle, SetLeftMark, false},
              {Idle, AutoStop, false},
              {Idle, Markers, true}});
    // Overwrite cannot change while Append or Auto Save is on; recent files only while an Auto Save
    // recording runs.
    f.opts.SetBool("ViewShowMark", TRUE, FALSE);
    f.opts.SetBool("RecModeApp", TRUE, FALSE);
    // Append stays enabled while it is on, so that the user can turn it off again.
    Check(f, {{Idle, Overwrite, false}, {Idle, Append, true}});
    // Append is put back to off first, so that the refusal of Overwrite in the next table comes
    // from ASWhenStart alone.
    f.opts.SetBool("RecModeApp", FALSE, FALSE);
    f.opts.SetBool("ASWhenStart", TRUE, FALSE);
    Check(f, {{Idle, Overwrite, false},
              {Idle, Append, false},
              {Recording, RecentFirst, false},
              {Idle, RecentFirst, true}});
}

TEST(MainViewCmd, PlayerOnlyModeHasNoRecordingNorEditing) {
    // The third argument selects the edition, and IsPlayerOnlyMode below confirms that it gives
    // the player. The mode also picks another form, which is why the Record button is looked for
    // by its control id.
    Fixture f(Samples(100), 20, "EDITION_FOTRA");
    CMainView* v = f.Make();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(CMainView::IsPlayerOnlyMode());
    EXPECT_EQ(v->GetDlgItem(IDC_MV_RECORD), nullptr) << "the player's form has no Record button";
    EXPECT_NE(v->GetDlgItem(IDC_MV_PLAY), nullptr);
    f.opts.SetBool("ViewShowMark", TRUE, FALSE);
    using namespace viewcmd;
    // Copy stays on since it leaves the sound as it is, while Cut, Delete and InsertFile would
    // change it. Record is refused even in Idle, where the full program allows it.
    Check(f, {{WithSel, Cut, false},
              {WithSel, Delete, false},
              {Idle, InsertFile, false},
              {WithSel, Copy, true},
              {Idle, Record, false},
              {Idle, Play, true}});
}

TEST(MainViewCmd, DispatchRefusesWhatTheRuleForbidsButPlayAndRecordAlwaysStop) {
    Fixture f(Samples(8 * kSec), 1);
    CMainView* v = f.Make();
    ASSERT_TRUE(f.Open(Samples(8 * kSec)));
    f.RecordFromMic();
    // A refused command changes nothing.
    v->SetPos(0, TRUE, TRUE);
    // The position is already 0, so neither command may move it, and Left in particular must not
    // wrap below zero.
    v->DoCommand(viewcmd::Home);
    v->DoCommand(viewcmd::Left);
    EXPECT_EQ(v->GetPos(), 0u);
    // The Play button while playing stops, though the rule still allows it.
    ::SendMessage(v->m_hWnd, WM_COMMAND, IDC_MV_PLAY, 0);
    // The same button message is sent twice: the first starts playing and the second stops it. The
    // rule table has Play enabled while playing, so it is the dispatch that must turn the second
    // one into a stop.
    EXPECT_TRUE(v->IsPlayingNow());
    ::SendMessage(v->m_hWnd, WM_COMMAND, IDC_MV_PLAY, 0);
    EXPECT_FALSE(v->IsPlayingNow());
    // Record with 2x Speed while recording stops the recording.
    v->DoCommand(viewcmd::Record);
    EXPECT_TRUE(v->IsRecordingNow());
    v->DoCommand(viewcmd::Play);
    EXPECT_TRUE(v->IsRecordingNow()) << "Play is refused while recording";
    // Recording was started with Record and is stopped here with Record2x, so either of the two
    // commands ends a running recording, however it began.
    v->DoCommand(viewcmd::Record2x);
    EXPECT_FALSE(v->IsRecordingNow());
    // One stop of each kind in the order they happened. The refused Play in between must not add
    // an entry.
    EXPECT_EQ(f.Events(), (std::vector<int>{VIEWDISP_STOPPLAY, VIEWDISP_STOPREC}));
}

TEST(MainViewCmd, TogglesFlipTheirOptions) {
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_NE(v, nullptr);
    f.opts.SetBool("ViewShowMark", TRUE, FALSE);
    // The order matters for AutoStop and Overwrite, whose rules depend on other options: AutoStop
    // needs the markers shown, and Overwrite needs Append off.
    const struct {
        UINT id;
        const char* option;
    } toggles[] = {{viewcmd::AutoStop, "ViewAutoStop"}, {viewcmd::Overwrite, "RecModeIns"},
                   {viewcmd::Append, "RecModeApp"},     {viewcmd::AutoPauses, "PlayAPauseUse"},
                   {viewcmd::Markers, "ViewShowMark"},  {viewcmd::Tooltips, "ViewShowTips"}};
    for (const auto& t : toggles) {
        // Overwrite is refused while Append is on, and a refused command would leave RecModeIns as
        // it was and fail the check.
        if (t.id == viewcmd::Overwrite)
            f.opts.SetBool("RecModeApp", FALSE, FALSE);
        const BOOL before = f.opts.GetBool(t.option);
        v->DoCommand(t.id);
        EXPECT_EQ(f.opts.GetBool(t.option), !before) << t.option;
        // The second call brings the option back, so the next row starts from the same settings.
        // For Markers this also shows that the command still works with the panel hidden.
        v->DoCommand(t.id);
        EXPECT_EQ(f.opts.GetBool(t.option), before) << t.option;
    }
}

TEST(MainViewCmd, ControlIdsMapToTheirCommands) {
    const struct {
        UINT control, command;
    } map[] = {{1010, 32783}, {1011, 32784}, {1016, 32785}, {1012, 32788}, {1015, 32789},
               {1013, 32791}, {1014, 32790}, {1017, 32786}, {1026, 32821}, {1027, 32822},
               {1018, 32794}, {1019, 32795}, {1020, 32796}, {1021, 1021},  {32800, 32800}};
    // Ids without a command of their own come back unchanged: the control 1021, and 32800, which
    // is a command already.
    for (const auto& m : map)
        EXPECT_EQ(CtrlIdToCmd(m.control), m.command) << m.control;
}

// A changed sound is saved, kept or left as the user answers "Save changes to ...?".
TEST(MainViewCmd, ChangedSoundIsSavedOrDroppedAsTheUserAnswers) {
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(v);
    ASSERT_TRUE(f.Open(Samples(8000), "note.wav"));
    // Stands in for the program's application object, so that the question ends up here instead of
    // on the screen. It notes the text and returns the answer prepared by the test.
    struct BoxApp : CWinApp {
        int answer = IDCANCEL;
        std::vector<std::string> asked;
        int DoMessageBox(LPCTSTR prompt, UINT type, UINT) override {
            asked.push_back(prompt);
            // The mask drops the icon and default button bits, so the check is on the set of
            // buttons alone.
            EXPECT_EQ(type & MB_TYPEMASK, static_cast<UINT>(MB_YESNOCANCEL));
            return answer;
        }
    } app;
    // Reads the comment back through a CWaveFile of its own, so the checks see what is in the file
    // and not what the view holds in memory. A file that cannot be opened gives a text that no
    // case expects, and is not taken for an empty comment.
    auto commentOnDisk = [&] {
        CWaveFile w;
        return w.OpenWFile(f.File("note.wav").c_str()) == 1 ? std::string(w.GetRecComment()) : "<unreadable>";
    };
    EXPECT_TRUE(v->SaveModified(8)); // nothing changed: no question
    EXPECT_TRUE(app.asked.empty());

    // Changing the comment is enough to make the sound count as modified, which gives SaveModified
    // something to ask about.
    v->GetSound()->SetRecComment("first words", TRUE);
    struct Case {
        int answer;
        BOOL result;
        const char* onDisk;
    } cases[] = {{IDCANCEL, FALSE, ""}, {IDNO, TRUE, ""}, {IDYES, FALSE, "first words"}};
    // The order is needed: Cancel and No leave the sound changed, so the next case is asked again,
    // while Yes saves it and must come last. Yes returns FALSE although the user agreed, because
    // the save is still running when SaveModified returns.
    for (const Case& c : cases) {
        app.answer = c.answer;
        app.asked.clear();
        // Yes saves in the background; the action waits for the save's end
        EXPECT_EQ(v->SaveModified(8), c.result) << c.answer;
        // The file may be read only after the background save has ended, which g_WaitState shows
        // by going back to 0.
        EXPECT_TRUE(f.Until([] { return g_WaitState.load() == 0; }));
        EXPECT_EQ(app.asked, std::vector<std::string>{"Save changes to note.wav?"}) << c.answer;
        EXPECT_EQ(commentOnDisk(), c.onDisk) << c.answer;
    }
    // saved: the view holds the saved file, unchanged, and asks no more
    ASSERT_TRUE(v->GetSound());
    EXPECT_EQ(v->GetSound()->GetModified(), 0);
    app.asked.clear();
    EXPECT_TRUE(v->SaveModified(5));
    EXPECT_TRUE(app.asked.empty());

    // the automation engine asks nobody and never holds up its end
    v->GetSound()->SetRecComment("second words", TRUE);
    dict::audio::SetAutomationEngine(TRUE);
    // Cancel would make SaveModified return FALSE if the question were asked, so the TRUE below
    // shows that it was not.
    app.answer = IDCANCEL;
    EXPECT_TRUE(v->SaveModified(5));
    // The switch is global and would silence the questions in later tests too.
    dict::audio::SetAutomationEngine(FALSE);
    EXPECT_TRUE(app.asked.empty());
    // The second comment was dropped and not saved without asking: the file still has the first
    // one.
    EXPECT_EQ(commentOnDisk(), "first words");
}

// A DSS file decoded in the background: when the decode ends, the title names the sound and the
// file joins the recent list.
TEST(MainViewCmd, ADssSoundDecodedInTheBackgroundGetsItsNameInTheTitle) {
    struct TitleHost : IMainViewHost {
        std::vector<std::string> titles, recent;
        BOOL IsPlayerOnly() override { return FALSE; }
        void SetTitleText(const char* text, int percent) override {
            // The value -2 comes with a title that names the sound. Other values report the
            // progress of an operation or its end and are left out of the list.
            if (percent == -2)
                titles.push_back(text ? text : "");
        }
        void AddToRecentFileList(const char* path) override {
            if (path && *path) // the program's list takes no empty path
                recent.push_back(path);
        }
    } host;
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(v);
    // The path must be set before InitDSS, which needs the library. The binding is then handed to
    // the audio code, so that OpenFile can decode through it.
    CFileDSS::SetLibraryPath(DICT_DSSCORE_PATH);
    CFileDSS dss;
    ASSERT_TRUE(dss.InitDSS());
    dict::audio::SetDSSBinding(&dss);
    CMainView::SetHost(&host);
    const Bytes frames = dsstest::G7231Frames(f.Folder(), 1.0, 500);
    ASSERT_FALSE(frames.empty());
    const std::string path = f.File("memo.dss");
    wavtest::WriteFile(path, dsstest::MakeDss(frames, dsstest::DssFields{}));
    EXPECT_FALSE(v->OpenFile(0, path.c_str())) << "a DSS file opens when its decode ends";
    // OpenFile returned before the decode was done; title, recent list and length are complete
    // only once the wait state is back at 0.
    EXPECT_TRUE(f.Until([] { return g_WaitState.load() == 0; }));
    EXPECT_FALSE(host.titles.empty());
    // The check above does not end the test, and back() on an empty vector is undefined.
    if (!host.titles.empty()) {
        // The title carries the name of the decoded sound, with a wav ending and the source format
        // in brackets, while the recent list below keeps the path of the DSS file itself.
        EXPECT_EQ(host.titles.back(), "memo.wav (dss)");
    }
    EXPECT_EQ(host.recent, std::vector<std::string>{path});
    EXPECT_GE(v->GetSound()->GetLenSec(), 0.9);
    // Host and binding are plain pointers to objects of this test, so they are taken back before
    // those objects go out of scope, and the binding before the library is closed.
    CMainView::SetHost(nullptr);
    dict::audio::SetDSSBinding(nullptr);
    dss.CloseDSS();
    CFileDSS::SetLibraryPath("");
}
