// Editing through the main view's commands on a real engine: cut, undo and redo (redo takes
// exactly the range that was deleted), paste, save as and reopen against a model of the samples;
// the undo list's limit and its redo rules; a CF_WAVE image that lies about its size; and the
// screenshot of the view with a selection.

#include "ViewFixture.h"

#include "Clipboard.h"
#include "CommDlg.h"
#include "SaveAsDlg.h"
#include "UiCore.h"
#include "WindowHooks.h"
#include "viewres.h"
#include "editres.h"

#include <gtest/gtest.h>

#include <QToolButton>

using namespace viewtest;

namespace {
// Positions, selections and the model's offsets are bytes, while Samples() takes a number of
// samples: Samples(8 * 8000, 5) is 8 s of sound, 8 * kSec = 128000 bytes. A time written in the
// wrong unit is off by a factor of two.
constexpr DWORD kSec = 16000; // bytes of a second at 8000 Hz, 16-bit mono

// Copies the half-open range [from, to): Part(b, 2 * kSec, 4 * kSec) gives bytes 32000 to 63999.
// Nothing checks the bounds, so the caller must keep from <= to <= b.size().
Bytes Part(const Bytes& b, DWORD from, DWORD to) {
    return Bytes(b.begin() + from, b.begin() + to);
}

// Answers the next Save As dialog with a name typed into its name field; the screenshot of the
// dialog as first shown goes to shotName when given.
void AnswerSaveAs(const std::string& name, const std::string& shotName = "",
                  std::vector<std::string>* problems = nullptr, std::string* shot = nullptr) {
    // This only arms the callback, so the call has to come before the command that opens the
    // dialog. The strings are captured by value and may go out of scope, but problems and shot are
    // captured as pointers: with a shotName both must be non-null and live until the dialog was
    // answered.
    dict::ui::test::WhenModal([=] {
        CSaveAsDlg* d = CSaveAsDlg::Running();
        HWND dlg = d ? d->GetDialogWnd() : nullptr;
        // Inside the lambda a failed assertion leaves only the callback, not the test that armed
        // it.
        ASSERT_NE(dlg, nullptr);
        if (!shotName.empty()) {
            *shot = dict::ui::test::Screenshot(dlg, shotName);
            *problems = dict::ui::test::LayoutProblems(dlg);
        }
        ::SetDlgItemText(dlg, FILEDLG_NAME, name.c_str());
        dict::ui::test::Click(::GetDlgItem(dlg, IDOK));
    });
}

// The view with its markers shown and the samples open in it; null when either failed.
CMainView* MarkedViewOf(Fixture& f, const Bytes& sound) {
    CMainView* v = f.Make();
    if (!v)
        return nullptr;
    // The markers are switched on before any selection is made, because with them hidden an undo
    // brings back the sound but no selection.
    f.opts.SetBool("ViewShowMark", TRUE, FALSE);
    return f.Open(sound) ? v : nullptr;
}

// Condition for Fixture::Until: paste, insert and save go on after DoCommand returned, and
// g_WaitState is back at 0 when they are done. The tests then call Events() before they look at
// the result.
bool Idle() {
    return g_WaitState.load() == 0;
}

// Collects the message box texts and answers IDOK while it lives. The hook holds the this pointer,
// so an object must not be copied or moved. The destructor sets the hook to null and not back to
// an earlier one, so two of these must not overlap.
struct Boxes {
    std::vector<std::string> texts;
    Boxes() {
        dict::ui::SetMessageBoxHook([this](HWND, const char* text, const char*, UINT) {
            texts.emplace_back(text ? text : "");
            return IDOK;
        });
    }
    ~Boxes() { dict::ui::SetMessageBoxHook(nullptr); }
};
} // namespace

// The model is a plain byte vector that gets the same edit by hand after each command; the view's
// sound has to equal it byte for byte. The steps build on each other, which is why most
// comparisons are assertions that stop the test.
TEST(MainViewEdit, CutUndoRedoPasteSaveAndReopenGiveTheModelsSamples) {
    const Bytes source = Samples(12 * 8000, 3);
    Fixture f(source);
    CMainView* v = f.Make();
    ASSERT_TRUE(v);
    f.opts.SetBool("ViewShowMark", TRUE, FALSE);
    // 10 s recorded from the (virtual) microphone into a new sound
    v->NewFile(TRUE);
    f.RecordFromMic();
    RecordFor(f, 10 * kSec);
    const Bytes original = SoundOf(v);
    ASSERT_GE(original.size(), 10 * kSec);
    // Only a minimum length is asked of the recording, so the expected bytes are cut to the length
    // that was really recorded. The source is 12 s long to leave room beyond the 10 s.
    ASSERT_EQ(original, Captured(source, original.size()));
    v->ClearUndo(); // the history starts after the recording

    // cut 2 s .. 4 s
    v->SetSelection(2 * kSec, 4 * kSec);
    v->DoCommand(viewcmd::Cut);
    Bytes model = original;
    // Taken before the erase below, since the same bytes are the expected content of the later
    // paste.
    const Bytes clip = Part(model, 2 * kSec, 4 * kSec);
    model.erase(model.begin() + 2 * kSec, model.begin() + 4 * kSec);
    ASSERT_EQ(SoundOf(v), model);
    EXPECT_FALSE(v->HasSelection());

    // undo gives the sound back; redo cuts the same 2 s again, also when the markers were
    // hidden meanwhile (the undo then left no selection to delete)
    v->DoCommand(viewcmd::Markers);
    ASSERT_FALSE(f.opts.GetBool("ViewShowMark"));
    v->DoCommand(viewcmd::Undo);
    EXPECT_EQ(SoundOf(v), original);
    EXPECT_FALSE(v->HasSelection());
    v->DoCommand(viewcmd::Markers);
    v->DoCommand(viewcmd::Redo);
    ASSERT_EQ(SoundOf(v), model) << "redo cuts the recorded range";
    EXPECT_EQ(v->GetRedoCount(), 0);
    // One step from SetSelection and one from Cut. Undo and redo moved the cut to the other list
    // and back, and the two marker toggles added no step.
    EXPECT_EQ(v->GetUndoCount(), 2) << "the selection change and the cut";

    // paste at 1 s: the program's own clipboard pieces go straight in
    v->SetPos(kSec, TRUE, TRUE);
    ASSERT_TRUE(v->CheckCmd(viewcmd::Paste));
    v->DoCommand(viewcmd::Paste);
    ASSERT_TRUE(f.Until(Idle));
    f.Events();
    model.insert(model.begin() + kSec, clip.begin(), clip.end());
    ASSERT_EQ(SoundOf(v), model);
    ASSERT_NE(v->GetLastUndo(), nullptr);
    // The paste's undo step covers exactly the inserted bytes: it starts at 16000, the clip is
    // 32000 bytes long, so it ends at 48000.
    EXPECT_EQ(v->GetLastUndo()->kind, 5);
    EXPECT_EQ(v->GetLastUndo()->start, kSec);
    EXPECT_EQ(v->GetLastUndo()->end, 3 * kSec);

    // save under a new name (typed without extension), close, open again
    const std::string saved = f.File("edited");
    // The answer is armed first because the dialog is served from the callback while SaveAs has it
    // open.
    AnswerSaveAs(saved);
    v->DoCommand(viewcmd::SaveAs);
    ASSERT_TRUE(f.Until(Idle));
    f.Events();
    EXPECT_EQ(std::string(v->GetSound()->GetFilePath()), saved + ".wav");
    EXPECT_EQ(v->GetSound()->GetModified(), 0);
    EXPECT_EQ(v->GetUndoCount(), 0) << "the re-opened file starts a new history";
    v->DoCommand(viewcmd::Close);
    EXPECT_TRUE(v->GetSound()->GetFilePath().IsEmpty());
    ASSERT_TRUE(v->OpenFile(0, (saved + ".wav").c_str()));
    EXPECT_EQ(SoundOf(v), model);
    // Reads the samples from the file itself, so the saved data is checked apart from what the
    // view shows after opening it.
    EXPECT_EQ(WavData(saved + ".wav"), model);
}

TEST(MainViewEdit, AnInsertShiftsTheSelectionAndItsUndoGivesSoundAndPositionBack) {
    InsertFileHost host;
    const Bytes original = Samples(8 * 8000, 5), extra = Samples(8000, 9); // 8 s and 1 s
    const DWORD n = kSec;
    // where the insert goes against the selection [2 s, 4 s)
    const struct {
        const char* what;
        // Expected selection after the insert. At or before the start both ends move by n;
        // strictly inside only the end moves; at the end or behind it nothing moves. For the
        // insert at 3 s the start stays at 32000 and the end goes from 64000 to 80000.
        DWORD at, selStart, selEnd;
    } cases[] = {
        {"before the selection", kSec, 2 * kSec + n, 4 * kSec + n},
        {"at its start", 2 * kSec, 2 * kSec + n, 4 * kSec + n},
        {"inside it", 3 * kSec, 2 * kSec, 4 * kSec + n},
        {"at its end", 4 * kSec, 2 * kSec, 4 * kSec},
        {"after it", 6 * kSec, 2 * kSec, 4 * kSec},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own fixture, so no undo steps or selection carry over. The fixture's
        // samples feed the microphone, which is not used here, so 100 of them are enough.
        Fixture f(Samples(100));
        CMainView* v = MarkedViewOf(f, original);
        ASSERT_TRUE(v);
        CMainView::SetHost(&host);
        // The Insert File command gets its file name from the host, so the name and the file must
        // be in place before the command runs.
        host.insert = f.File("extra.wav");
        wavtest::WriteFile(host.insert, Wav(extra));
        v->SetSelection(2 * kSec, 4 * kSec);
        v->SetPos(c.at, TRUE, TRUE);
        v->DoCommand(viewcmd::InsertFile);
        ASSERT_TRUE(f.Until(Idle));
        f.Events();
        Bytes model = original;
        model.insert(model.begin() + c.at, extra.begin(), extra.end());
        EXPECT_EQ(SoundOf(v), model);
        EXPECT_EQ(v->GetSelStart(), c.selStart);
        EXPECT_EQ(v->GetSelEnd(), c.selEnd);
        ASSERT_NE(v->GetLastUndo(), nullptr);
        EXPECT_EQ(v->GetLastUndo()->kind, 4);
        EXPECT_EQ(std::string(v->GetUndoMenuText(TRUE)), "&Undo Insert File\tCtrl+Z");
        // from a position behind the inserted second, Undo steps back by it
        v->SetPos(c.at + n + kSec, TRUE, TRUE);
        v->DoCommand(viewcmd::Undo);
        EXPECT_EQ(SoundOf(v), original);
        // For the insert at 1 s the position was set to 3 s; taking out the inserted second leaves
        // it at 2 s, on the same sample as before the undo.
        EXPECT_EQ(v->GetPos(), c.at + kSec);
        EXPECT_EQ(v->GetSelStart(), 2 * kSec) << "the selection before the insert";
        EXPECT_EQ(v->GetSelEnd(), 4 * kSec);
        CMainView::SetHost(nullptr);
    }
}

TEST(MainViewEdit, UndoOfADeletePutsThePositionBackBehindTheSound) {
    Fixture f(Samples(100));
    CMainView* v = MarkedViewOf(f, Samples(8 * 8000, 6));
    ASSERT_TRUE(v);
    v->SetSelection(2 * kSec, 3 * kSec);
    // The position lies behind the deleted second, so it has to follow the sound: 80000 - 16000 =
    // 64000 after the delete, and 80000 again after the undo.
    v->SetPos(5 * kSec, TRUE, TRUE);
    v->DoCommand(viewcmd::Delete);
    EXPECT_EQ(v->GetPos(), 4 * kSec) << "the position moves back with the sound behind it";
    v->DoCommand(viewcmd::Undo);
    EXPECT_EQ(v->GetPos(), 5 * kSec);
    EXPECT_EQ(v->GetSelStart(), 2 * kSec);
    EXPECT_EQ(v->GetSelEnd(), 3 * kSec);
}

TEST(MainViewEdit, TheRecordModeTogglesSayOnOrOff) {
    Fixture f(Samples(100));
    CMainView* v = MarkedViewOf(f, Samples(8000, 6));
    ASSERT_TRUE(v);
    // Both options are set by hand so that the toggles start from a known state, whatever the
    // defaults are.
    f.opts.SetBool("RecModeIns", TRUE, FALSE);
    f.opts.SetBool("RecModeApp", FALSE, FALSE);
    // Overwrite is on when insert mode went off
    v->DoCommand(viewcmd::Overwrite);
    EXPECT_FALSE(f.opts.GetBool("RecModeIns"));
    EXPECT_EQ(std::string(v->GetStatusText()), "Overwrite Record mode is turned on");
    v->DoCommand(viewcmd::Overwrite);
    EXPECT_EQ(std::string(v->GetStatusText()), "Overwrite Record mode is turned off");
    v->DoCommand(viewcmd::Append);
    EXPECT_TRUE(f.opts.GetBool("RecModeApp"));
    EXPECT_EQ(std::string(v->GetStatusText()), "Append Record mode is turned on");
}

TEST(MainViewEdit, TheCopiedRangeStillPastesItsSoundAfterTheFileWasSavedOver) {
    Fixture f(Samples(100));
    const Bytes original = Samples(6 * 8000, 8);
    CMainView* v = MarkedViewOf(f, original);
    ASSERT_TRUE(v);
    // copy 1 s .. 2 s, delete 3 s .. 4 s, save over the open file
    v->SetSelection(kSec, 2 * kSec);
    v->DoCommand(viewcmd::Copy);
    const Bytes clip = Part(original, kSec, 2 * kSec);
    // This range lies behind the copied one, so the copied second keeps its offsets in the saved
    // file.
    v->SetSelection(3 * kSec, 4 * kSec);
    v->DoCommand(viewcmd::Delete);
    Bytes model = original;
    model.erase(model.begin() + 3 * kSec, model.begin() + 4 * kSec);
    v->DoCommand(viewcmd::Save);
    ASSERT_TRUE(f.Until(Idle));
    f.Events();
    // Checked before the paste, to be sure the file the sound came from has really been replaced
    // by then.
    ASSERT_EQ(WavData(f.File("open.wav")), model);
    // the clipboard's pieces were taken again from the saved file: a paste gives the copied sound
    v->SetPos(0, TRUE, TRUE);
    ASSERT_TRUE(v->CheckCmd(viewcmd::Paste));
    v->DoCommand(viewcmd::Paste);
    ASSERT_TRUE(f.Until(Idle));
    f.Events();
    model.insert(model.begin(), clip.begin(), clip.end());
    EXPECT_EQ(SoundOf(v), model);
}

TEST(MainViewEdit, TheMarksSpinButtonsMoveTheirMarkUpLaterAndDownEarlier) {
    Fixture f(Samples(100));
    CMainView* v = MarkedViewOf(f, Samples(6 * 8000, 8));
    ASSERT_TRUE(v);
    f.frame->ShowWindow(SW_SHOW);
    v->SetSelection(2 * kSec, 4 * kSec);
    v->UpdateView(); // the spin buttons are enabled with a mark
    const DWORD tenth = kSec / 10;
    // Finds the tool button with the given arrow among the children of the spin control's widget.
    // The result is null when the control has no widget or no such button, so the caller must
    // check it before the click.
    auto arrow = [](UINT spinId, CMainView* view, Qt::ArrowType type) -> QToolButton* {
        auto w = dict::ui::Find(::GetDlgItem(view->m_hWnd, spinId));
        if (!w || !w->client)
            return nullptr;
        for (QToolButton* b : w->client->findChildren<QToolButton*>())
            if (b->arrowType() == type)
                return b;
        return nullptr;
    };
    const struct {
        UINT spin;
        Qt::ArrowType type;
        // Expected marks after the click. The rows run on one view and each starts from the result
        // of the one before: the left mark goes from 32000 to 30400 and back, then the right one
        // from 64000 to 62400 and back. Reordering the rows breaks the numbers.
        DWORD start, end;
    } steps[] = {
        {IDC_MV_SPINLEFT, Qt::DownArrow, 2 * kSec - tenth, 4 * kSec},
        {IDC_MV_SPINLEFT, Qt::UpArrow, 2 * kSec, 4 * kSec},
        {IDC_MV_SPINRIGHT, Qt::DownArrow, 2 * kSec, 4 * kSec - tenth},
        {IDC_MV_SPINRIGHT, Qt::UpArrow, 2 * kSec, 4 * kSec},
    };
    for (const auto& s : steps) {
        QToolButton* b = arrow(s.spin, v, s.type);
        ASSERT_NE(b, nullptr);
        b->click();
        // The mark need not have moved when click() returns, so the test waits up to 3 s for both
        // ends.
        EXPECT_TRUE(f.Until([&] { return v->GetSelStart() == s.start && v->GetSelEnd() == s.end; }, 3000))
            << s.spin << (s.type == Qt::UpArrow ? " up: " : " down: ") << v->GetSelStart() << " "
            << v->GetSelEnd();
    }
}

TEST(MainViewEdit, UndoKeepsAHundredStepsAndANewEditEmptiesTheRedoList) {
    Fixture f(Samples(100));
    CMainView* v = MarkedViewOf(f, Samples(4 * 8000, 5));
    ASSERT_TRUE(v);
    // The first call ends the selection at 16000, the second at 16160, the last at 32000. Each end
    // differs from the one before, so each call is a step of its own, and the 101st pushes the
    // first out of the list.
    for (int i = 0; i < 101; ++i)
        v->SetSelection(0, static_cast<DWORD>(kSec + i * 160)); // 101 changes of 10 ms steps
    EXPECT_EQ(v->GetUndoCount(), 100);
    int undone = 0;
    // The loop ends only because the Undo command is disabled once the list is empty.
    while (v->CheckCmd(viewcmd::Undo)) {
        v->DoCommand(viewcmd::Undo);
        ++undone;
    }
    EXPECT_EQ(undone, 100);
    EXPECT_EQ(v->GetRedoCount(), 100);
    // the oldest step was dropped: the first change's selection stays
    EXPECT_TRUE(v->HasSelection());
    // The step that would have taken back the first call is gone, so a hundred undos stop at that
    // call's end, 16000.
    EXPECT_EQ(v->GetSelEnd(), kSec);
    // redo of a step whose saved selection was none clears the selection
    v->ClearSelection();
    v->DoCommand(viewcmd::Redo);
    // Clearing the selection left the redo list alone: the step redone is the second call's, 16000
    // + 160 = 16160.
    EXPECT_EQ(v->GetSelEnd(), kSec + 160);
    // an edit of the user's own empties the redo list; the menu texts follow the lists
    EXPECT_EQ(std::string(v->GetUndoMenuText(TRUE)), "&Undo Change Selection\tCtrl+Z");
    v->SetSelection(kSec / 2, kSec);
    v->DoCommand(viewcmd::Delete);
    EXPECT_EQ(v->GetRedoCount(), 0);
    EXPECT_EQ(std::string(v->GetUndoMenuText(TRUE)), "&Undo Delete\tCtrl+Z");
    // With an empty redo list the name is left out, but the blank before the tab stays.
    EXPECT_EQ(std::string(v->GetUndoMenuText(FALSE)), "&Redo \tCtrl+Y");
}

TEST(MainViewEdit, AShortOrLyingWaveImageIsRefusedAndNothingIsInserted) {
    Fixture f(Samples(100));
    const Bytes original = Samples(2 * 8000, 7);
    CMainView* v = MarkedViewOf(f, original);
    ASSERT_TRUE(v);
    const Bytes good = Wav(Samples(800, 9));
    struct Case {
        const char* what;
        // Each image is wrong in one respect only where possible; all are built from the valid
        // one, whose 800 samples take 1600 bytes behind a 44-byte header.
        Bytes image;
    } cases[] = {
        {"cut inside the data", Bytes(good.begin(), good.end() - 100)},
        {"cut inside the format", Bytes(good.begin(), good.begin() + 30)},
        {"a data chunk larger than the image",
         [&] {
             Bytes b = good;
             // Offset 40 holds the length of the data chunk.
             PutLE32(&b[40], 0x7FFFFFF0u);
             return b;
         }()},
        {"a RIFF size beyond the image",
         [&] {
             Bytes b = good;
             PutLE32(&b[4], 0xFFFFFFF0u);
             // The data length is set to the size of the whole image, 1644, though only 1600 bytes
             // follow the header. The RIFF size at offset 4 would allow that length, so the real
             // size of the memory block has to decide.
             PutLE32(&b[40], static_cast<DWORD>(b.size()));
             return b;
         }()},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(::OpenClipboard(nullptr));
        // Emptying removes the formats of the previous round, so the paste can find nothing but
        // this image.
        ASSERT_TRUE(::EmptyClipboard());
        HGLOBAL h = ::GlobalAlloc(GMEM_MOVEABLE, c.image.size());
        std::memcpy(::GlobalLock(h), c.image.data(), c.image.size());
        ::GlobalUnlock(h);
        // Once this succeeds the clipboard owns the memory, and the test must neither free nor
        // change it.
        ASSERT_TRUE(::SetClipboardData(CF_WAVE, h));
        ::CloseClipboard();
        // Made anew for each case, so the comparison below demands exactly one message per refused
        // paste.
        Boxes boxes;
        v->SetPos(kSec, TRUE, TRUE);
        v->DoCommand(viewcmd::Paste);
        ASSERT_TRUE(f.Until(Idle)) << c.what;
        f.Events();
        EXPECT_EQ(SoundOf(v), original) << c.what;
        EXPECT_EQ(boxes.texts,
                  std::vector<std::string>{"Unexpected error while inserting data from the Clipboard."})
            << c.what;
        EXPECT_TRUE(::OpenClipboard(nullptr)) << "the failed paste closed the clipboard: " << c.what;
        ::CloseClipboard();
    }
    // a sound image of another program is pasted as it is
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ASSERT_TRUE(::EmptyClipboard());
    HGLOBAL h = ::GlobalAlloc(GMEM_MOVEABLE, good.size());
    std::memcpy(::GlobalLock(h), good.data(), good.size());
    ::GlobalUnlock(h);
    ::SetClipboardData(CF_WAVE, h);
    ::CloseClipboard();
    // No SetPos here: the position is still at kSec from the last refused case, and the model
    // inserts there.
    v->DoCommand(viewcmd::Paste);
    ASSERT_TRUE(f.Until(Idle));
    f.Events();
    Bytes model = original;
    // The same count and seed give the same samples as those inside the good image.
    const Bytes pasted = Samples(800, 9);
    model.insert(model.begin() + kSec, pasted.begin(), pasted.end());
    EXPECT_EQ(SoundOf(v), model);
}

TEST(MainViewEdit, OneBackgroundOperationAtATime) {
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(v);
    ASSERT_TRUE(f.Open(Samples(8000, 2), "one.wav"));
    // Changing the comment gives the sound something to save; the last check sees the modified
    // state go back to 0.
    v->GetSound()->SetRecComment("changed", TRUE);
    // Only the state is set and no operation runs behind it, so nothing would reset it: the test
    // has to put it back to 0 itself before the second save.
    g_WaitState = 9; // a paste runs
    v->DoCommand(viewcmd::Save);
    EXPECT_EQ(g_WaitState.load(), 9) << "the save did not start";
    // The refused save must leave no target behind.
    EXPECT_TRUE(v->GetSaveTarget().IsEmpty());
    g_WaitState = 0;
    v->DoCommand(viewcmd::Save);
    EXPECT_TRUE(f.Until(Idle));
    EXPECT_EQ(v->GetSound()->GetModified(), 0);
}

TEST(MainViewEdit, TheViewWithASelectionAsFirstShown) {
    Fixture f(Samples(100));
    CMainView* v = MarkedViewOf(f, Samples(5 * 8000, 4));
    ASSERT_TRUE(v);
    v->SetSelection(kSec, 3 * kSec);
    v->UpdateView();
    f.frame->ShowWindow(SW_SHOW);
    // Gives the window time to paint before the picture is taken.
    dict::ui::test::Pump(50);
    const std::string shot = dict::ui::test::Screenshot(f.frame->m_hWnd, "mainview_selection");
    EXPECT_FALSE(dict::ui::test::IsBlankImage(shot));
    EXPECT_TRUE(v->CheckCmd(viewcmd::Cut));
    EXPECT_TRUE(v->CheckCmd(viewcmd::SaveSelection));
}

TEST(MainViewEdit, MarksFollowTheirRulesAndShortSelectionsCollapse) {
    Fixture f(Samples(100));
    CMainView* v = MarkedViewOf(f, Samples(5 * 8000, 4));
    ASSERT_TRUE(v);
    struct Step {
        const char* what;
        // The steps run in order on one view, and each starts from the marks the previous one
        // left. The expected ends hold only in this order.
        std::function<void()> act;
        // One spin step is 1600 bytes, and a positive count moves a mark earlier: 80000 - 1600 =
        // 78400. A count of -30 would take the left mark from 48000 to 96000, beyond the sound's
        // 80000 bytes, so it stops at the end and takes the right mark with it.
        DWORD start, end;
    } steps[] = {
        {"right mark without a selection: from the start",
         [&] {
             v->SetPos(2 * kSec, TRUE, TRUE);
             v->DoCommand(viewcmd::SetRightMark);
         },
         0, 2 * kSec},
        {"left mark before the right one",
         [&] {
             v->SetPos(kSec, TRUE, TRUE);
             v->DoCommand(viewcmd::SetLeftMark);
         },
         kSec, 2 * kSec},
        {"right mark before the left one: from the start",
         [&] {
             // A right mark at 8000 would lie before the left one at 16000, so the selection
             // starts anew from 0.
             v->SetPos(kSec / 2, TRUE, TRUE);
             v->DoCommand(viewcmd::SetRightMark);
         },
         0, kSec / 2},
        {"left mark past the right one: to the end",
         [&] {
             // The mirror case: a left mark at 48000 lies past the right one at 8000, so the
             // selection runs to the sound's end at 80000.
             v->SetPos(3 * kSec, TRUE, TRUE);
             v->DoCommand(viewcmd::SetLeftMark);
         },
         3 * kSec, 5 * kSec},
        {"the right spin one step down: 0.1 s earlier", [&] { v->SetMark(2, TRUE, 1); }, 3 * kSec,
         5 * kSec - 1600},
        {"the left spin past the right mark: both at the left", [&] { v->SetMark(1, TRUE, -30); },
         5 * kSec - 1600 + 1600, 5 * kSec - 1600 + 1600},
        {"select all", [&] { v->DoCommand(viewcmd::SelectAll); }, 0, 5 * kSec},
        {"0.04 s: present but empty", [&] { v->SetSelection(kSec, kSec + 640); }, kSec, kSec},
        {"odd bytes: to whole samples, ties down", [&] { v->SetSelection(kSec + 1, 2 * kSec + 3); }, kSec,
         2 * kSec + 2},
    };
    for (const Step& s : steps) {
        s.act();
        // Holds for the collapsed selection too: 640 bytes are 0.04 s and become [16000, 16000),
        // which still counts as a selection. Code that needs sound in it must compare the two
        // ends. In the last step 16001 and 32003 go down to the sample borders 16000 and 32002.
        EXPECT_TRUE(v->HasSelection()) << s.what;
        EXPECT_EQ(v->GetSelStart(), s.start) << s.what;
        EXPECT_EQ(v->GetSelEnd(), s.end) << s.what;
    }
}

TEST(MainViewEdit, ALargeCopyAsksBeforeTheSoundGoesASmallOneIsRendered) {
    struct Case {
        // The limit is 0x80000 bytes: exactly that much is kept without a question, and one sample
        // more asks. The sound has 0x90000 bytes, so both selections fit.
        DWORD bytes;
        int answer;
        bool asked;
        bool waveLeft;
    } cases[] = {{0x80000, IDNO, false, true}, {0x80002, IDNO, true, false}, {0x80002, IDYES, true, true}};
    for (const Case& c : cases) {
        Fixture f(Samples(100));
        CMainView* v = MarkedViewOf(f, Samples(0x90000 / 2, 5));
        ASSERT_TRUE(v);
        v->SetSelection(0, c.bytes);
        v->DoCommand(viewcmd::Copy);
        std::vector<std::string> asked;
        // Boxes cannot be used here, as it answers IDOK and the case needs its own Yes or No.
        dict::ui::SetMessageBoxHook([&](HWND, const char* text, const char*, UINT) {
            asked.emplace_back(text ? text : "");
            return c.answer;
        });
        // New takes away the sound the copy refers to, which forces the decision whether to render
        // it.
        v->DoCommand(viewcmd::New);
        dict::ui::SetMessageBoxHook(nullptr);
        EXPECT_EQ(asked.size(), c.asked ? 1u : 0u) << c.bytes;
        if (c.asked && !asked.empty()) {
            EXPECT_EQ(asked[0],
                      "You have placed a large amount of data on the Clipboard. Press Yes to save this "
                      "data on the Clipboard.");
        }
        // The view's own format goes in all cases, also when the wave image stays.
        EXPECT_FALSE(::IsClipboardFormatAvailable(ViewClipFormat())) << c.bytes;
        EXPECT_EQ(::IsClipboardFormatAvailable(CF_WAVE) != FALSE, c.waveLeft) << c.bytes;
        if (c.waveLeft) {
            ASSERT_TRUE(::OpenClipboard(nullptr));
            // The handle still belongs to the clipboard: it is read while the clipboard is open
            // and not freed.
            HGLOBAL h = static_cast<HGLOBAL>(::GetClipboardData(CF_WAVE));
            DWORD length = 0, offset = 0;
            EXPECT_TRUE(h && CWaveFile::ReadWFileHdrFromMem(h, &length, &offset)) << c.bytes;
            EXPECT_EQ(length, c.bytes) << "the image holds the copied sound";
            ::CloseClipboard();
        }
    }
}

TEST(MainViewEdit, TheCopyAsAFileIsRenderedOnceForBothFileFormats) {
    Fixture f(Samples(100));
    const Bytes sound = Samples(2 * 8000, 6);
    CMainView* v = MarkedViewOf(f, sound);
    ASSERT_TRUE(v);
    v->SetSelection(kSec / 2, kSec);
    v->DoCommand(viewcmd::Copy);
    ASSERT_TRUE(::OpenClipboard(nullptr));
    HGLOBAL drop = static_cast<HGLOBAL>(::GetClipboardData(CF_HDROP));
    HGLOBAL name = static_cast<HGLOBAL>(::GetClipboardData(::RegisterClipboardFormat("FileName")));
    ASSERT_TRUE(drop && name);
    const size_t dropSize = ::GlobalSize(drop);
    const BYTE* d = static_cast<const BYTE*>(::GlobalLock(drop));
    // 20 bytes of header and two zeros are the least a file list can have; the reads below rely on
    // it.
    ASSERT_GE(dropSize, 22u);
    EXPECT_EQ(GetLE32(d), 20u) << "the files follow the 20-byte header";
    EXPECT_EQ(GetLE32(d + 16), 0u) << "ANSI names";
    // Copied into a string before the unlock, after which the pointer may no longer be used. It
    // ends at the first zero, so the exact size check below also shows that the list holds one
    // path only: a path of 30 characters gives 52 bytes.
    const std::string dropped(reinterpret_cast<const char*>(d + 20));
    EXPECT_EQ(dropSize, dropped.size() + 22) << "the path, its zero and the list's zero";
    EXPECT_EQ(d[dropSize - 1], 0);
    ::GlobalUnlock(drop);
    const std::string named(static_cast<const char*>(::GlobalLock(name)));
    ::GlobalUnlock(name);
    ::CloseClipboard();
    EXPECT_EQ(named, dropped) << "one file for both";
    // The file holds the selection only, bytes 8000 to 15999 of the sound.
    EXPECT_EQ(WavData(named), Part(sound, kSec / 2, kSec));
}
