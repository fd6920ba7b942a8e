// The main view's files: the background file operations and their ends, saving (Save, Save As,
// Save Selection, the question before a sound goes, bookmark intervals), mail, the names of
// Auto Save mode, and new, open and close.

#include "MainView.h"

#include "AppOptProf.h"
#include "AudioEnv.h"
#include "Clipboard.h"
#include "CommDlg.h"
#include "ErrorRecord.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "Mapi.h"
#include "NotesDlg.h"
#include "SaveAsDlg.h"
#include "SaveNames.h"
#include "TextHelpers.h"
#include "Time.h"
#include "WaveEdit.h"
#include "WinApp.h"
#include "editres.h"

#include <algorithm>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using dict::audio::OptBool;
using dict::audio::OptInt;
using dict::audio::OptStr;

namespace {
constexpr DWORD kNoSel = 0xFFFFFFFFu;

// path goes in as the name the dialog first shows and is overwritten only on OK, so a cancelled
// dialog leaves the caller's value as it was.
BOOL PlainOpenDialog(CString& path, UINT titleId) {
    CFileDialog dlg(TRUE, nullptr, path, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, FormatRes(58841));
    const CString title = FormatRes(titleId);
    // lpstrTitle stores a bare pointer, so the title string must stay alive until DoModal returns;
    // an empty resource text gives null, which selects the system's own title.
    dlg.m_ofn.lpstrTitle = title.IsEmpty() ? nullptr : title.GetString();
    if (dlg.DoModal() != IDOK)
        return FALSE;
    path = dlg.GetPathName();
    return TRUE;
}

// A host may put its own dialog in place of the plain one by overriding DoOpenFileDlg; the base
// version ends in the same PlainOpenDialog that is used here when there is no host.
BOOL OpenDialog(CString& path, UINT titleId) {
    if (IMainViewHost* host = CMainView::GetHost())
        return host->DoOpenFileDlg(path, titleId);
    return PlainOpenDialog(path, titleId);
}

void SetLastUseFolder(const CString& path) {
    if (COptProf* store = dict::audio::GetOptions())
        store->SetStr("FoldLastUse", SplitPath(path).driveDir, TRUE);
}

// The result is either empty or ends with "/", so a caller can append a file name directly. It is
// empty when the options store is missing or is not a CAppOptProf.
CString DefFolder() {
    auto* store = dynamic_cast<CAppOptProf*>(dict::audio::GetOptions());
    CString folder = store ? store->GetDefFolder() : CString();
    if (!folder.IsEmpty() && folder.Right(1) != "/")
        folder += "/";
    return folder;
}

BOOL IsReadOnlyPath(const CString& path) {
    return !path.IsEmpty() && IsFileExist(path) && IsFileReadOnly(path);
}

// A position of one format at the same time in another: to seconds exactly and back, aligned
// to a block (ties down) or an MP3 frame, and limited to the length.
DWORD ConvertPos(DWORD bytes, const WAVEFORMATEX* from, CWaveFile& to) {
    const double sec = BytesToSec(from, bytes, -1);
    ULONGLONG b = SecToBytes(to.GetWFmt(), sec);
    // The limit is applied while the value still has 64 bits; narrowing first could wrap a large
    // result to a small, wrong position.
    b = std::min<ULONGLONG>(b, to.GetLength());
    DWORD p = static_cast<DWORD>(b);
    if (to.IsMP3Fmt(FALSE)) {
        to.AlignPosMP3(&p);
    } else if (const DWORD block = to.GetBlockAlign(); block > 1) {
        // With a block of 4, position 1001 goes down to 1000, 1002 is a tie and also goes down to
        // 1000, and 1003 goes up to 1004.
        const DWORD rest = p % block;
        p = rest * 2 > block ? p - rest + block : p - rest;
    }
    // Rounding up may step past the end when the length is no multiple of the block, hence the
    // second limit.
    return std::min(p, to.GetLength());
}
} // namespace

BOOL IMainViewHost::DoOpenFileDlg(CString& path, UINT titleId) {
    return PlainOpenDialog(path, titleId);
}

// ---- background file operations --------------------------------------------------------------

BOOL CMainView::BeginWaitOp(int state) {
    int idle = 0;
    // one operation at a time: the worker reads the kind while it runs
    return g_WaitState.compare_exchange_strong(idle, state) ? TRUE : FALSE;
}

void CMainView::PostWaitThreadEnd(BOOL result) {
    // an insert's or a paste's result is its byte count
    PostToView(WM_WAITTHREADEND, static_cast<WPARAM>(static_cast<DWORD>(result)), 0);
}

LRESULT CMainView::OnMsgWaitThreadEnd(WPARAM result, LPARAM) {
    return TerminatedWaitThread(result);
}

void CMainView::InsertFile() {
    if (!CheckCmd(viewcmd::InsertFile))
        return;
    CString path;
    if (!OpenDialog(path, IDS_ED_INSERT_TITLE))
        return;
    SetLastUseFolder(path);
    if (!BeginWaitOp(WAIT_INSERT))
        return;
    BeginProgress(TRUE, IDS_ED_INSERT_PROGRESS);
    ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    // Taken before the thread changes the sound, so that GetChanges in TerminatedWaitThread can
    // hand the bookmark changes to the undo record.
    m_wave->GetBookmarks().SaveState();
    m_wave->InsFileThread(path, m_pos);
}

// Runs in the view when the worker's end message arrives, and finishes whatever operation
// g_WaitState names. Its cases may start the next operation themselves (OpenFile, SaveIntervals),
// so the flags, the progress display and the state are reset before the switch, and the switch
// works on copies taken earlier.
LRESULT CMainView::TerminatedWaitThread(WPARAM result) {
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    BeginProgress(FALSE, 0);
    // Read before the flags are cleared below: an interrupted save gets the interruption message
    // and not the failure text as well.
    const bool interrupted = g_WaitCancel.abort.load();
    if (interrupted)
        ShowStatusMsg(FormatRes(IDS_ED_INTERRUPTED));
    g_WaitCancel.pause = false;
    g_WaitCancel.abort = false;
    const BOOL marks = IsMarksShown();
    const int state = g_WaitState.load();
    // the operation is over: what follows may start the next one
    g_WaitState = 0;
    // a save that failed on its own (a full disk whose question was cancelled, a file that could
    // not be written) says so and why; the sound and its changes stay as they are
    const bool save = (state >= WAIT_SAVE_FIRST && state <= WAIT_SAVE_LAST) || state == WAIT_SAVE_OTHER;
    if (save && !result && !interrupted)
        ShowStatusMsg(
            FormatRes(IDS_ED_NOT_SAVED, theLastError.IsSet() ? theLastError.GetText().GetString() : ""));
    switch (state) {
    case WAIT_INSERT:
    case WAIT_PASTE: {
        // The clipboard stays open while the worker reads its memory. It is released ahead of the
        // check for an empty result, so a failed or interrupted paste does not keep it locked for
        // other programs.
        if (state == WAIT_PASTE && m_clipOpen) {
            if (m_clipMem)
                ::GlobalUnlock(m_clipMem);
            ::CloseClipboard();
            m_clipMem = nullptr;
            m_clipOpen = FALSE;
        }
        const DWORD n = static_cast<DWORD>(result);
        if (!n || !m_wave)
            break;
        auto rec = std::make_unique<UndoRec>();
        rec->kind = state == WAIT_INSERT ? 4 : 5;
        // The undo range is the new bytes: 8000 bytes inserted at position 1000 give start 1000
        // and end 9000. The old selection is recorded here too, before AdjustSelection moves it.
        rec->start = m_pos;
        rec->end = m_pos + n;
        m_wave->GetBookmarks().GetChanges(rec->changes);
        if (marks && m_selPresent)
            CurrentSel(rec->selStart, rec->selEnd);
        PushUndo(std::move(rec));
        AdjustSelection(m_pos, n);
        NormalizeSel();
        m_wave->SetModified(WFMOD_AUDIO, 0);
        UpdateView();
        ShowStatusMsg(FormatRes(state == WAIT_INSERT ? IDS_ED_INSERTED : IDS_ED_PASTED));
        break;
    }
    case WAIT_SAVE_FIRST:  // save, save as
    case WAIT_SAVE_LAST: { // save before Open
        if (!result || !m_wave)
            break;
        // After a save the view works on the file just written, opened afresh. If it cannot be
        // opened, the old sound stays in place with its modified mark and undo list.
        auto saved = std::make_unique<CWaveFile>(this);
        if (saved->OpenWFile(m_saveTarget) != 1)
            break;
        const WAVEFORMATEX* oldFmt = m_wave->GetWFmt();
        // The save may have changed the format, so byte positions are carried over by time:
        // position 8000 at 8000 bytes per second is 1 s, which becomes 16000 at 16000 bytes per
        // second. oldFmt belongs to the old sound, so this must be done before m_wave is replaced.
        const DWORD pos = ConvertPos(m_pos, oldFmt, *saved);
        const DWORD selStart = m_selPresent ? ConvertPos(m_selStart, oldFmt, *saved) : 0;
        const DWORD selEnd = m_selPresent ? ConvertPos(m_selEnd, oldFmt, *saved) : 0;
        // the program's own clipboard content refers to the old pieces: taken again from the new file
        if (IsOwnClipOnClipboard() && m_clipSrcEnd != 0) {
            // The clip range is kept in seconds. SecToBytes already gives bytes of the new format,
            // so ConvertPos, with the same format on both sides, serves here to align the position
            // and limit it to the length.
            const DWORD a = ConvertPos(static_cast<DWORD>(SecToBytes(saved->GetWFmt(), m_clipSrcStart)),
                                       saved->GetWFmt(), *saved);
            const DWORD b = ConvertPos(static_cast<DWORD>(SecToBytes(saved->GetWFmt(), m_clipSrcEnd)),
                                       saved->GetWFmt(), *saved);
            if (b > a) {
                const DWORD asked = b - a, copied = saved->CopySegs(a, asked);
                // A short copy is reported with both byte counts, but does not stop the switch to
                // the saved file.
                if (copied < asked) {
                    theLastError.Set("CMainView::TerminatedWaitThread_1", 0, GetWinErrText(1),
                                     HexDumpText(&asked, 4) + HexDumpText(&copied, 4), 0);
                    ReportError();
                }
            }
        }
        m_wave = std::move(saved);
        m_selPresent = m_selPresent && selEnd >= selStart;
        m_selStart = selStart;
        m_selEnd = selEnd;
        SetPos(pos, TRUE, TRUE);
        NormalizeSel();
        m_wave->ClearModified();
        if (GetHost())
            GetHost()->SetTitleText(TitleText(), -2);
        AddRecentFile(m_wave->GetFilePath());
        // The undo and redo records hold byte positions in the old sound and would not fit the new
        // one.
        ClearUndo();
        ClearRedo();
        PostToView(WM_BOOKREFRESH, 0, 0);
        UpdateView();
        ShowStatusMsg(FormatRes(IDS_ED_SAVED));
        // Mode 1 skips the path handling and the save question, which the first OpenFile call went
        // through before it left the path in m_pendingOpen.
        if (state == WAIT_SAVE_LAST && !m_pendingOpen.IsEmpty())
            OpenFile(1, m_pendingOpen);
        break;
    }
    // Saving a selection leaves the open sound in place and does not clear its modified mark,
    // since the whole sound has not been written.
    case 4: // the selection
        if (result)
            ShowStatusMsg(FormatRes(IDS_ED_SAVED_SEL));
        break;
    case 5: // before the program closes
    case 6: // before New
    case 7: // before Close
        if (!result || !m_wave)
            break;
        AddRecentFile(m_saveTarget);
        // The mark is cleared before the waiting action resumes, so that a later SaveModified
        // finds nothing to ask about. New and Close are also called with noPrompt TRUE for the
        // same reason.
        m_wave->ClearModified();
        if (state == 5)
            PostToFrame(WM_CLOSE, 0, 0);
        else if (state == 6)
            NewFile(TRUE);
        else
            CloseFile(TRUE);
        break;
    case WAIT_SAVE_OTHER: // one bookmark interval
        // The index moves on and the user's selection comes back whatever the result, because
        // SaveIntervals had lent the selection to the interval. A failed or interrupted save then
        // ends the series, with the remaining intervals unsaved.
        ++m_intervalIndex;
        m_selPresent = m_savedSelPresent;
        m_selStart = m_savedSelStart;
        m_selEnd = m_savedSelEnd;
        if (!result)
            break;
        if (m_intervalIndex >= m_intervalCount)
            ShowStatusMsg(FormatRes(IDS_ED_SAVED_INTERVALS));
        else if (SaveIntervals(FALSE))
            return 0;
        UpdateView();
        break;
    case WAIT_DSS:
        // Mode 2 installs the sound already waiting in m_openingWave. On failure the title is set
        // again for the sound that is still open.
        if (result && m_openingWave) {
            OpenFile(2, m_pendingOpen);
        } else if (GetHost()) {
            GetHost()->SetTitleText(TitleText(), -2);
        }
        break;
    default:
        break;
    }
    return 0;
}

BOOL CMainView::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
    // idle: the window's own arrow; while an operation runs, the wait cursor
    if (g_WaitState.load() == 0)
        return CFormView::OnSetCursor(wnd, hitTest, message);
    ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    return TRUE;
}

// Brings the selection to a form the sound can use: ends in order, on block or MP3 frame borders,
// and inside the length for block formats. A selection shorter than 0.1 s collapses to an empty
// one at its start; m_selPresent is not changed.
void CMainView::NormalizeSel() {
    if (!m_selPresent || !m_wave)
        return;
    if (m_selEnd < m_selStart)
        m_selEnd = m_selStart;
    if (m_wave->IsMP3Fmt(FALSE)) {
        m_wave->AlignPosMP3(&m_selStart);
        m_wave->AlignPosMP3(&m_selEnd);
    } else {
        const DWORD len = m_wave->GetLength();
        const DWORD block = std::max<DWORD>(1, m_wave->GetBlockAlign());
        for (DWORD* p : {&m_selStart, &m_selEnd}) {
            const DWORD rest = *p % block;
            *p = rest * 2 > block ? *p - rest + block : *p - rest;
            *p = std::min(*p, len);
        }
    }
    const WAVEFORMATEX* f = m_wave->GetWFmt();
    // The small tolerance keeps a selection of just 0.1 s: in doubles 0.3 - 0.2 gives
    // 0.09999999999999998, which a plain comparison with 0.1 would reject.
    if (BytesToSec(f, m_selEnd, 1) - BytesToSec(f, m_selStart, 1) < 0.1 - 1e-9)
        m_selEnd = m_selStart;
}

// Position, selection, undo and redo all refer to the current sound, so the methods that replace
// m_wave call this first, while the old sound is still there.
void CMainView::ResetFileState() {
    SetPos(0, TRUE, TRUE);
    ClearSelection();
    ClearUndo();
    ClearRedo();
}

// Takes ownership of the sound and replaces the open one without asking about unsaved changes; a
// caller that wants the question must call SaveModified first.
void CMainView::SetSound(std::unique_ptr<CWaveFile> sound) {
    StopView();
    ResetFileState();
    m_wave = std::move(sound);
    UpdateView();
}

// ---- saving ----------------------------------------------------------------------------------

BOOL CMainView::AskSaveAs(CString& path, UINT titleId, int mode, const CString& name) {
    SetSaveAsMode(mode);
    const CString title = titleId ? FormatRes(titleId) : CString();
    CSaveAsDlg dlg(m_wave.get(), name, titleId ? title.GetString() : nullptr, DefFolder());
    if (dlg.DoModal() != IDOK)
        return FALSE;
    path = dlg.GetPathName();
    SetLastUseFolder(path);
    return TRUE;
}

void CMainView::SaveFileCmd(BOOL saveAs) {
    if (!CheckCmd(saveAs ? viewcmd::SaveAs : viewcmd::Save))
        return;
    StopView();
    UpdateView();
    CString path = m_wave->GetFilePath();
    const CString name = m_wave->GetFileName(TRUE, TRUE);
    const BOOL readOnly = IsReadOnlyPath(path);
    // Save turns into Save As for a sound without a path or with a read-only file. The original
    // choice is kept so that the read-only warning appears only when the user had asked for a
    // plain Save.
    const BOOL chosenSaveAs = saveAs;
    if (path.IsEmpty() || readOnly)
        saveAs = TRUE;
    // Cleared so that TerminatedWaitThread, which tests the end for 0, does not take a range left
    // by an earlier save.
    m_clipSrcStart = m_clipSrcEnd = 0;
    BOOL skipDialog = FALSE;
    if (IsOwnClipOnClipboard()) {
        double a = 0, b = 0;
        // On a plain Save the clipboard content can survive: its range in the sound is noted in
        // seconds, and the pieces are copied again from the saved file. Otherwise ExitClip has to
        // settle the clipboard first, and its refusal cancels the save.
        if (!saveAs && m_wave->FindClipRange(&a, &b)) {
            m_clipSrcStart = a;
            m_clipSrcEnd = b;
            skipDialog = TRUE;
        } else if (!ExitClip()) {
            return;
        }
    }
    if (saveAs && !skipDialog) {
        if (!chosenSaveAs && readOnly)
            AfxMessageBox(FormatRes(IDS_ED_READONLY, path), MB_ICONWARNING);
        m_wave->SetSaveWFmt(FALSE);
        if (!AskSaveAs(path, 0, SAVEAS_WHOLE, name))
            return;
    }
    // The slot is taken only after the dialogs, so cancelling them leaves no state to undo.
    if (!BeginWaitOp(WAIT_SAVE_FIRST))
        return;
    m_saveTarget = path;
    BeginProgress(TRUE, IDS_ED_SAVE_PROGRESS);
    ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    m_wave->SaveFileThread(path, FALSE);
}

void CMainView::SaveSelection() {
    if (!CheckCmd(viewcmd::SaveSelection) || !m_selPresent)
        return;
    m_wave->SetSaveWFmt(FALSE);
    CString path;
    if (!AskSaveAs(path, IDS_ED_SAVESEL_TITLE, SAVEAS_PART, m_wave->GetFileName(TRUE, TRUE)))
        return;
    if (!BeginWaitOp(4))
        return;
    m_saveTarget = path;
    BeginProgress(TRUE, IDS_ED_SAVE_PROGRESS);
    ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    m_wave->SaveFileThread(path, TRUE);
}

// TRUE means the caller may go on at once. FALSE means either that the user cancelled or the save
// failed, or that a background save is running whose end resumes the action named by state. The
// caller just returns on FALSE in each of these cases.
BOOL CMainView::SaveModified(int state) {
    if (!m_wave || m_wave->GetModified() == 0)
        return TRUE;
    if (m_wave->GetLength() == 0)
        return TRUE; // nothing recorded: the changes go without a question
    if (dict::audio::IsAutomationEngine())
        return TRUE; // the hidden engine asks nobody: its client saves what it wants kept
    switch (AfxMessageBox(FormatRes(IDS_ED_ASK_SAVE, m_wave->GetFileName(TRUE, TRUE)),
                          MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDCANCEL:
        return FALSE;
    case IDYES:
        return SaveBeforeAction(state) ? TRUE : FALSE;
    default:
        return TRUE; // No
    }
}

// With state 0 the save runs here to its end and the result tells whether it worked. With another
// state it runs in the background and the result is FALSE even when all goes well;
// TerminatedWaitThread then picks the follow-up action by that state.
BOOL CMainView::SaveBeforeAction(int state) {
    StopView();
    UpdateView();
    CString path = m_wave->GetFilePath();
    const BOOL readOnly = IsReadOnlyPath(path);
    if (IsOwnClipOnClipboard() && !ExitClip())
        return FALSE;
    if (path.IsEmpty() || readOnly) {
        if (readOnly)
            AfxMessageBox(FormatRes(IDS_ED_READONLY, path), MB_ICONWARNING);
        m_wave->SetSaveWFmt(FALSE);
        if (!AskSaveAs(path, 0, SAVEAS_WHOLE, m_wave->GetFileName(TRUE, TRUE)))
            return FALSE;
    }
    m_saveTarget = path;
    if (state == 0) {
        BeginProgress(TRUE, IDS_ED_SAVE_PROGRESS);
        const BOOL ok = m_wave->SaveFile(path, FALSE);
        if (ok)
            AddRecentFile(path);
        BeginProgress(FALSE, 0);
        return ok;
    }
    if (!BeginWaitOp(state))
        return FALSE;
    BeginProgress(TRUE, IDS_ED_SAVE_PROGRESS);
    ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    m_wave->SaveFileThread(path, FALSE);
    return FALSE; // the action waits for the save's end
}

// Starts the save of one interval and returns TRUE only if a worker was started. The first call
// takes over the prepared list; the later ones come from TerminatedWaitThread with the index
// already advanced. FALSE ends the series, be it by a cancelled dialog, a missing name or a busy
// slot.
BOOL CMainView::SaveIntervals(BOOL first) {
    if (!m_wave)
        return FALSE;
    if (first) {
        m_intervalCount = 0;
        m_intervalIndex = 0;
        if (!m_nextIntervals.empty()) {
            // The list is used up by the move, so starting again without a newly prepared one
            // finds a count of 0 and returns FALSE.
            m_intervals = std::move(m_nextIntervals);
            m_nextIntervals.clear();
            m_intervalCount = static_cast<int>(m_intervals.size());
        }
        if (m_intervalCount == 0)
            return FALSE;
    }
    if (m_intervalIndex >= m_intervalCount)
        return FALSE;
    const CString base =
        OptBool("BookBegName") ? OptStr("BookPrefix") : SplitPath(m_wave->GetFileName(TRUE, TRUE)).name;
    const BOOL askEach = m_intervalCount == 1 || OptBool("BookDisPrompt");
    const CString ext = m_wave->IsMP3File(TRUE) ? ".mp3" : ".wav";
    // a name of the series: the base, "_" and the bookmark's note, made fit for a file name
    auto nameOf = [](const CString& lead, const CString& text) {
        const CString clean = savenames::CleanText(text);
        CString n = lead;
        if (!lead.IsEmpty() && !clean.IsEmpty())
            n += "_";
        return savenames::TrimName(n + clean);
    };
    BookInterval& cur = m_intervals[static_cast<size_t>(m_intervalIndex)];
    if (askEach) {
        if (first) {
            const CString folder = DefFolder();
            for (BookInterval& r : m_intervals)
                r.path = folder + nameOf(savenames::CleanText(base), r.text) + ext;
        }
        m_wave->SetSaveWFmt(first ? FALSE : TRUE);
        CString path;
        if (!AskSaveAs(path, IDS_ED_INTERVAL_TITLE, SAVEAS_PART, cur.path))
            return FALSE;
        cur.path = path;
        const PathParts chosen = SplitPath(path);
        // The folder and extension just chosen carry over to the intervals still to come, while
        // their names stay: after choosing /music/a.wav, a proposed /home/x_two.mp3 becomes
        // /music/x_two.wav.
        for (size_t i = static_cast<size_t>(m_intervalIndex) + 1; i < m_intervals.size(); ++i)
            m_intervals[i].path = chosen.driveDir + SplitPath(m_intervals[i].path).name + chosen.ext;
        m_wave->KeepSaveWFmt();
    } else if (first) {
        m_wave->SetSaveWFmt(FALSE);
        CString path;
        // One dialog serves the whole series: the chosen name becomes the lead of each file name.
        // Choosing /out/talk.wav for a WAV save with the note "intro" gives /out/talk_intro.wav.
        if (!AskSaveAs(path, IDS_ED_INTERVAL_TITLE, SAVEAS_PART | SAVEAS_PREFIX, base))
            return FALSE;
        const PathParts chosen = SplitPath(path);
        const CString lead = savenames::CleanText(chosen.name);
        // Asked again here because ext was taken before the dialog, in which the format may have
        // been changed.
        const CString fileExt = m_wave->IsMP3File(TRUE) ? ".mp3" : ".wav";
        for (BookInterval& r : m_intervals)
            r.path = chosen.driveDir + nameOf(lead, r.text) + fileExt;
        m_wave->KeepSaveWFmt();
    }
    if (!askEach) {
        m_wave->SetSaveWFmt(TRUE);
        // never over an existing file, never outside the chosen folder
        const PathParts p = SplitPath(cur.path);
        // The free name is looked for just before each save and not once for the series: two
        // intervals with the same note start with the same path, and the second must see the file
        // the first has written.
        const CString path = savenames::FreeName(p.driveDir, p.name, p.ext);
        if (path.IsEmpty() || !savenames::IsInFolder(p.driveDir, path)) {
            AfxMessageBox(FormatRes(IDS_ED_INTERVAL_NONAME, p.name, p.driveDir), MB_ICONEXCLAMATION);
            return FALSE;
        }
        cur.path = path;
    }
    if (!BeginWaitOp(WAIT_SAVE_OTHER))
        return FALSE;
    // SaveFileThread with TRUE writes the current selection, so the interval is put in its place
    // until TerminatedWaitThread restores the user's own. This comes after BeginWaitOp, so a
    // refused start leaves the selection untouched.
    m_savedSelPresent = m_selPresent;
    m_savedSelStart = m_selStart;
    m_savedSelEnd = m_selEnd;
    m_selPresent = TRUE;
    m_selStart = cur.start;
    m_selEnd = cur.end;
    m_saveTarget = cur.path;
    BeginProgress(TRUE, IDS_ED_INTERVAL_PROGRESS);
    ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    m_wave->SaveFileThread(cur.path, TRUE);
    return TRUE;
}

// ---- mail ------------------------------------------------------------------------------------

void CMainView::SendMail(BOOL selection) {
    if (!CheckCmd(selection ? viewcmd::MailSelection : viewcmd::Mail))
        return;
    m_mailing = TRUE;
    HCURSOR old = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    CString path = m_wave->GetFilePath();
    const CString name = m_wave->GetFileName(TRUE, TRUE);
    CString temp;
    BOOL ok = TRUE;
    // The file on disk is attached directly only when the whole sound is wanted and has no unsaved
    // changes. Otherwise the current state, or the selection, is written to a temporary file
    // first.
    if (path.IsEmpty() || m_wave->GetModified() != 0 || selection) {
        CString folder = OptStr("FoldTemp");
        CFile64 file;
        const DWORD e =
            file.CreateTemp(folder, dict::audio::GetFilePrefix(), "." + m_wave->GetFileExt(FALSE), 0);
        if (e) {
            theLastError.Set("CMainView::SendMail_2", e, GetWinErrText(e), HexDumpTextSz(folder), 0);
            ReportError();
            ok = FALSE;
        } else {
            temp = file.GetFilePath();
            // CreateTemp has reserved the name by creating the file; the handle is closed so that
            // SaveFile can write to that path itself.
            file.Close();
            BeginProgress(TRUE, IDS_ED_MAIL_PROGRESS);
            ok = m_wave->SaveFile(temp, selection);
            BeginProgress(FALSE, 0);
            path = temp;
        }
    }
    if (ok) {
        // The MAPI structures take writable char pointers, hence the local arrays. They start
        // zeroed and at most MAX_PATH - 1 bytes are copied, so each string keeps its terminator.
        char filePath[MAX_PATH] = {}, fileName[MAX_PATH] = {}, subject[MAX_PATH] = {};
        std::strncpy(filePath, path.GetString(), MAX_PATH - 1);
        std::strncpy(fileName, name.GetString(), MAX_PATH - 1);
        std::strncpy(subject, name.GetString(), MAX_PATH - 1);
        // The position of -1 tells MAPI that the attachment has no given place in the message
        // text.
        MapiFileDesc fd{0, 0, static_cast<ULONG>(-1), filePath, fileName, nullptr};
        MapiMessage msg{0, subject, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 1, &fd};
        HWND owner = GetHost() ? GetHost()->GetSafeOwner() : nullptr;
        const ULONG r =
            ::MAPISendMail(0, reinterpret_cast<ULONG_PTR>(owner), &msg, MAPI_LOGON_UI | MAPI_DIALOG, 0);
        if (owner)
            ::SetForegroundWindow(owner);
        // A user who cancels the message or the login has made a choice, so these two results are
        // not reported as errors.
        if (r != SUCCESS_SUCCESS && r != MAPI_USER_ABORT && r != MAPI_E_LOGIN_FAILURE) {
            theLastError.Set("CMainView::SendMail_3", r, GetMapiErrText(r),
                             HexDumpTextSz(fileName) + HexDumpTextSz(filePath) + HexDumpTextSz(subject),
                             0x10000000);
            ReportError();
        }
    }
    // temp is set only when a temporary copy was made, so the user's own file is not deleted here.
    // The deletion waits until MAPISendMail has returned, as the attachment is read from this
    // path.
    if (!temp.IsEmpty())
        ::DeleteFile(temp);
    ::SetCursor(old);
    m_mailing = FALSE;
}

void CMainView::EditFileNotes() {
    if (!m_wave)
        return;
    // The dialog edits a local copy, so Cancel leaves the sound's notes as they were.
    CString text = m_wave->GetFileNotes();
    CNotesDlg dlg(&text, this);
    if (dlg.DoModal() == IDOK)
        m_wave->SetFileNotes(text, TRUE);
}

// ---- auto-save names -------------------------------------------------------------------------

BOOL CMainView::GetAutoSaveName() {
    std::lock_guard<std::mutex> g(m_nameLock);
    CString folder = OptStr("ASWhereFold");
    // Trailing separators go so that exactly one can be added below: "/rec//" becomes "/rec" and
    // then "/rec/". The loop stops at one character, so that the root folder does not look like an
    // empty setting.
    while (folder.GetLength() > 1 && (folder.Right(1) == "/" || folder.Right(1) == "\\"))
        folder = folder.Left(folder.GetLength() - 1);
    if (folder.IsEmpty() || !IsDirExist(folder)) {
        m_autoSaveName = "";
        if (folder.IsEmpty())
            theLastError.Set("CMainView::GetAutoSaveName_1", 0, FormatRes(IDS_ED_AS_NOFOLDER), "",
                             MB_ICONEXCLAMATION);
        else
            theLastError.Set("CMainView::GetAutoSaveName_1", 0, FormatRes(IDS_ED_AS_FOLDER_MISSING, folder),
                             "", MB_ICONEXCLAMATION);
        return FALSE;
    }
    folder += "/";
    // the prefix is data: it is joined to the name, never read as a format
    const CString prefix = OptStr("ASWherePrefix");
    const CString lead = prefix.IsEmpty() ? prefix : prefix + "_";
    const CString ext = m_autoExt;
    if (OptInt("ASWhereTypeGen") == 1) {
        SYSTEMTIME t{};
        ::GetLocalTime(&t);
        m_autoSaveName = savenames::TimeStampName(folder, lead, t, ext);
        return !m_autoSaveName.IsEmpty();
    }
    // The folder is scanned only while no number is known; later calls go on from the last number
    // used.
    if (m_sequence <= 0) {
        m_sequence = 0;
        m_sequence = savenames::ScanSequence(folder, lead);
    }
    // The first round searches from the number after the last one up to 999999, the second from 1
    // to use gaps left below. After 41, number 42 is tried first. If the first round already began
    // at 1, a second would repeat it, so the loop ends.
    for (int round = 0; round < 2; ++round) {
        const int from = m_sequence + 1;
        for (int n = from; n < 1000000; ++n) {
            const CString stem = savenames::SequenceStem(folder, lead, n);
            if (!savenames::StemTaken(stem)) {
                m_sequence = n;
                m_autoSaveName = stem + "." + ext;
                return TRUE;
            }
        }
        if (from == 1)
            break;
        m_sequence = 0;
    }
    m_autoSaveName = "";
    theLastError.Set("CMainView::GetAutoSaveName_2", 0, FormatRes(IDS_ED_AS_MAXSEQ), "", MB_ICONERROR);
    return FALSE;
}

CString CMainView::GetAutoSaveFile() {
    std::lock_guard<std::mutex> g(m_nameLock);
    return m_autoSaveName;
}

void CMainView::ClearAutoSaveName() {
    std::lock_guard<std::mutex> g(m_nameLock);
    m_autoSaveName = "";
}

LRESULT CMainView::OnMsgAutoSaveFile(WPARAM wParam, LPARAM lParam) {
    // A part closed with its file incomplete: the recorded error is reported.
    if (wParam == 0 && lParam == 2 && theLastError.IsSet())
        ReportError();
    // The error report above stands before this check, so an incomplete last part is still
    // reported when the recording has already stopped.
    if (!m_recording)
        return 0;
    if (wParam == 1) {
        // With wParam 1 a file is in use under the current automatic name, which goes into the
        // recent list and the title. Other values fall through to the title for waiting Auto Save
        // and, with lParam 0, to the event and the notifications.
        const CString name = GetAutoSaveFile();
        AddRecentFile(name);
        if (GetHost())
            GetHost()->SetTitleText(SplitPath(name).nameExt, -2);
        return 0;
    }
    if (lParam == 0)
        PostEvent(VIEWDISP_AUTOSAVE);
    if (GetHost())
        GetHost()->SetTitleText(FormatRes(IDS_ED_AS_ACTIVE), -2);
    PostToView(WM_BOOKREFRESH, 0, 0);
    if (lParam == 0 && OptInt("ASWhenPause") != 0) {
        if (OptBool("ASNotifyFlash") && GetHost())
            GetHost()->StartFlash();
        // Flashing is independent of the sounds, but the beep takes precedence over the chosen
        // sound file: with the beep on, the file is not played even if the tone has no image.
        // SND_ASYNC keeps reading the tone after the call returns, so its image must stay in
        // memory.
        if (OptBool("ASNotifyBeep")) {
            if (m_tone.GetImage())
                ::sndPlaySound(reinterpret_cast<LPCSTR>(m_tone.GetImage()), SND_ASYNC | SND_MEMORY);
        } else if (OptBool("ASNotifyPlay")) {
            const CString file = OptStr("ASNotifyFile");
            if (!file.IsEmpty())
                ::sndPlaySound(file, SND_ASYNC | SND_NODEFAULT);
        }
    }
    return 0;
}

// ---- new, open and close -----------------------------------------------------------------------

// New (with an empty sound) and Close (without one) replace the open sound alike.
void CMainView::ReplaceSound(BOOL noPrompt, int state, std::unique_ptr<CWaveFile> sound) {
    if (!noPrompt) {
        StopView();
        // SaveModified returns FALSE also when it has started a background save. The sound passed
        // in is then dropped, and TerminatedWaitThread calls NewFile or CloseFile again with
        // noPrompt TRUE, which skips this block.
        if (!ExitClip() || !SaveModified(state))
            return;
    }
    m_bookAutoShow = OptBool("BookAutoShow");
    ResetFileState();
    m_wave = std::move(sound);
    PostToView(WM_BOOKREFRESH, 0, 0);
    if (GetHost())
        GetHost()->SetTitleText(TitleText(), -2);
    UpdateView();
}

void CMainView::NewFile(BOOL noPrompt) {
    // The 6 here and the 7 in CloseFile must match the cases in TerminatedWaitThread that repeat
    // the action after the save.
    ReplaceSound(noPrompt, 6, std::make_unique<CWaveFile>(this));
}

void CMainView::CloseFile(BOOL noPrompt) {
    ReplaceSound(noPrompt, 7, nullptr);
}

void CMainView::OpenFileCmd() {
    StopView();
    CString path;
    if (!OpenDialog(path, IDS_ED_OPEN_TITLE))
        return;
    OpenFile(0, path);
}

// Mode 0 is a fresh request and cleans the path, checks it and asks about unsaved changes; mode 1
// comes back after that save and loads the file; mode 2 installs a sound whose loading ended in
// the background. FALSE can therefore also mean that the opening will go on later.
BOOL CMainView::OpenFile(int mode, const char* given) {
    // Copied at once, because given may point into m_pendingOpen, which is assigned below.
    CString path = given ? given : "";
    if (mode == 0) {
        StopView();
        // a quoted path: what lies between the quotes
        if (path.Left(1) == "\"") {
            // The text "/a/b.wav" in quotes, followed by anything else, gives /a/b.wav; without a
            // closing quote the rest is kept whole.
            path = path.Mid(1);
            const int q = path.Find('"');
            if (q >= 0)
                path = path.Left(q);
        }
        if (!path.IsEmpty() && path[0] != '/') {
            char cwd[4096] = {};
            if (::getcwd(cwd, sizeof cwd))
                path = CString(cwd) + "/" + path;
        }
        // a symbolic link (the desktop's shortcut to a file) stands for its target
        struct stat st {};
        if (!path.IsEmpty() && ::lstat(path.GetString(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char target[PATH_MAX] = {};
            // A link that cannot be resolved keeps its own path, and the existence check below
            // decides about it.
            if (::realpath(path.GetString(), target))
                path = target;
        }
        // Stored before the question about unsaved changes, because the end of a background save
        // reads the path from here.
        m_pendingOpen = path;
        if (path.IsEmpty() || !IsFileExist(path))
            return FALSE;
        // Asking for the sound that is already open succeeds without loading it again, which would
        // throw away its changes. The source name is compared as well, since a converted sound may
        // have no file path of its own.
        if (m_wave) {
            const CString open = m_wave->GetFilePath();
            const CString source = m_wave->GetSourceName();
            if ((!open.IsEmpty() && dict::SamePath(open, path)) ||
                (!source.IsEmpty() && dict::SamePath(source, path)))
                return TRUE;
        }
        if (!ExitClip() || !SaveModified(8))
            return FALSE;
    }
    if (mode == 0 || mode == 1) {
        SetLastUseFolder(path);
        // The new sound is loaded beside the old one, so a failure leaves the open sound, its
        // selection and its undo list untouched.
        m_openingWave = std::make_unique<CWaveFile>(this);
        const int r = m_openingWave->OpenWFile(path);
        // Result 2 means the sound is not ready yet: m_openingWave is kept, and the WAIT_DSS case
        // calls back with mode 2 once it is. Only result 1 goes on to install the sound now.
        if (r == 2)
            m_pendingOpen = path;
        if (r != 1)
            return FALSE;
    }
    if (!m_openingWave)
        return FALSE;
    StopView();
    ResetFileState();
    m_wave = std::move(m_openingWave);
    m_bookAutoShow = OptBool("BookAutoShow");
    if (m_bookAutoShow && m_wave->GetBookmarks().GetListCount() > 0)
        PostToView(WM_BOOKSHOW, 0, 0);
    // an open bookmark window shows the new file's bookmarks (showing it again changes nothing)
    PostToView(WM_BOOKREFRESH, 0, 0);
    if (GetHost()) {
        GetHost()->SetTitleText(TitleText(), -2);
        // A converted sound goes into the recent list under its source, so that choosing the entry
        // opens the source again.
        const CString recent =
            m_wave->GetSourceName().IsEmpty() ? m_wave->GetFilePath() : m_wave->GetSourceName();
        if (!recent.IsEmpty())
            GetHost()->AddToRecentFileList(recent);
    }
    UpdateView();
    return TRUE;
}

// Besides building the text this records in m_titleMarked whether the sound counted as modified. A
// changed talk.wav shows as "*talk.wav"; an empty name gets no star.
CString CMainView::TitleText() {
    m_titleMarked = m_wave && m_wave->GetModified() != 0;
    const CString name = GetTitleName();
    return m_titleMarked && !name.IsEmpty() ? "*" + name : name;
}

// A sound with a path shows its file name, with a mark added if the file is read-only. One without
// a path but with a source shows the name and " (dss)". Without a sound the result is empty.
CString CMainView::GetTitleName() const {
    if (!m_wave)
        return CString();
    const CString path = m_wave->GetFilePath();
    if (!path.IsEmpty()) {
        CString name = m_wave->GetFileName(TRUE, TRUE);
        if (IsReadOnlyPath(path))
            name += " " + FormatRes(IDS_ED_READ_ONLY_MARK);
        return name;
    }
    if (!m_wave->GetSourceName().IsEmpty())
        return m_wave->GetFileName(TRUE, TRUE) + " (dss)";
    return m_wave->GetFileName(TRUE, FALSE);
}
