// The commands of the main window: one rule decides whether each may run now (menus, buttons,
// the thin view and the dispatch itself use it), and one dispatcher runs them.

#include "MainView.h"
#include "NotesDlg.h"
#include "PropDlg.h"

#include "AudioEnv.h"
#include "BookViewList.h"
#include "BookViewNote.h"
#include "Clipboard.h"
#include "foundation/DebugProt.h"
#include "engine/shell/FootCtrl.h"
#include "HotKeys.h"
#include "Opt.h"
#include "OptProf.h"
#include "Registry.h"
#include "SettingsConv.h"
#include "TextHelpers.h"
#include "WinApp.h"
#include "editres.h"
#include "viewres.h"

using dict::audio::OptBool;
using dict::audio::OptInt;

BOOL CMainView::IsMarksShown() {
    return OptBool("ViewShowMark");
}

// The commands that leave the sound and the position alone: options, windows, the volume.
BOOL CMainView::IsFreeDuringFileOp(UINT id) {
    // The id is mapped first, so a button is judged as the command it stands for. Being listed
    // here lifts only the bar of a running file operation: CheckCmd still applies the command's
    // own condition, so Stop, for example, also needs playback or recording.
    switch (CtrlIdToCmd(id)) {
    case viewcmd::Stop:
    case viewcmd::Pause:
    case viewcmd::AutoStop:
    case viewcmd::Overwrite:
    case viewcmd::Append:
    case viewcmd::AutoPauses:
    case viewcmd::Markers:
    case viewcmd::PlayVolume:
    case viewcmd::RecVolume:
    case viewcmd::Tooltips:
    case viewcmd::Bookmarks:
    case viewcmd::Toolbar:
    case viewcmd::AlwaysOnTop:
    case viewcmd::ThinView:
    case viewcmd::BookAlways1:
    case viewcmd::BookAlways2:
    case IDC_MV_VOLSLIDER:
        return TRUE;
    default:
        return FALSE;
    }
}

// Returns TRUE when the command must not go on, after telling the user why. CheckCmd applies the
// same test silently, which suits menus and buttons that only ask.
BOOL CMainView::RefuseDuringFileOp(UINT id) {
    if (g_WaitState.load() == 0 || IsFreeDuringFileOp(id))
        return FALSE;
    AfxMessageBox(FormatRes(IDS_ED_WAIT_FILEOP), MB_ICONINFORMATION);
    return TRUE;
}

// Answers for the present moment only: the result depends on the sound, the playback state, the
// options, the devices and the clipboard, so DoCommand asks again right before it runs a command.
BOOL CMainView::CheckCmd(UINT id) {
    id = CtrlIdToCmd(id);
    // the worker has the sound until its end message arrives
    if (g_WaitState.load() != 0 && !IsFreeDuringFileOp(id))
        return FALSE;
    const BOOL sound = m_wave != nullptr;
    // The order matters: m_wave may be null, and the tests on it are reached only when sound is
    // TRUE. The cases below rely on the same short circuit.
    const BOOL data = sound && m_wave->GetLength() > 0;
    const BOOL format = sound && m_wave->GetWFmt() != nullptr;
    const BOOL busy = m_playing || m_recording;
    // A selection needs two different ends, a mark only needs to be present. With both ends at
    // 16000, Go to Left Mark is allowed but Copy is not.
    const BOOL selection = m_selPresent && m_selStart != m_selEnd;
    const BOOL mark = m_selPresent;
    const BOOL player = IsPlayerOnlyMode();
    const BOOL mail = GetHost() && GetHost()->IsMailLoaded();
    // read only by the commands that depend on them (the buttons ask after every recorded block)
    const auto sbdt = [] { return OptBool("SBEnable") || OptBool("DTEnable"); };
    const auto asStart = [] { return OptBool("ASWhenStart"); };

    switch (id) {
    case viewcmd::New:
    case viewcmd::Open:
        return TRUE;
    case viewcmd::Close:
    case viewcmd::Properties:
        // A sound that has no format yet still qualifies when there is something to undo or redo.
        return sound && (format || AnyUndo() || AnyRedo());
    case viewcmd::SaveSelection:
        return IsMarksShown() && selection && !busy;
    case viewcmd::MailSelection:
        return IsMarksShown() && mail && selection && !busy && !m_mailing;
    case viewcmd::Mail:
        return data && mail && !busy && !m_mailing;
    case viewcmd::Save:
        return data && m_wave->GetModified() != 0 && !busy;
    case viewcmd::SaveAs:
        return data && !busy;
    case viewcmd::FileNotes: {
        // During recording the notes are closed to the user if ASWhenPause is set together with
        // SBEnable or DTEnable.
        if (m_recording && OptInt("ASWhenPause") && sbdt())
            return FALSE;
        if (!sound)
            return FALSE;
        if (format)
            return !m_wave->IsMP3File(FALSE);
        // The sound has no format yet, so the recording scheme's format decides instead. MP3 (tag
        // 0x55) passes only with a nonzero MP3TypeFile, and without a scheme format the answer is
        // FALSE.
        const WAVEFORMATEX* f = m_scheme.GetWFmt();
        return f && (f->wFormatTag != 0x55 || OptInt("MP3TypeFile") != 0);
    }
    case viewcmd::Play:
        return data && HasPlayDevices() && !m_recording;
    case viewcmd::Stop:
    case viewcmd::Pause:
        return busy;
    case viewcmd::Record:
    case viewcmd::Record2x:
        // m_recording is not tested here, so Record stays enabled while it runs and can serve as
        // the button that stops it. Play likewise ignores m_playing.
        return sound && !player && IsSchemeDevice() && HasRecDevices() && !m_playing;
    case viewcmd::Home:
    case viewcmd::Left:
        // A paused playback blocks the moves as well; running playback does not.
        return sound && m_pos != 0 && !m_paused && !m_recording;
    case viewcmd::Right:
    case viewcmd::End:
        return sound && m_pos < m_wave->GetLength() && !m_paused && !m_recording;
    case viewcmd::AutoStop:
        return IsMarksShown() && !m_recording;
    case viewcmd::Overwrite:
        // Append mode takes precedence: while RecModeApp is on, the choice between inserting and
        // overwriting cannot be changed.
        return !m_recording && !asStart() && !OptBool("RecModeApp");
    case viewcmd::SpeedUp:
        // The speed commands need running playback, and the limits are strict: at 3.0 Speed Up is
        // refused, at 0.5 Speed Down is refused, and at 1.0 there is nothing to reset.
        return m_playing && m_speed < 3.0;
    case viewcmd::SpeedDown:
        return m_playing && m_speed > 0.5;
    case viewcmd::SpeedNormal:
        return m_playing && m_speed != 1.0;
    case viewcmd::Append:
        return !m_recording && !asStart();
    case viewcmd::AutoPauses:
        return TRUE;
    case viewcmd::Undo:
        return AnyUndo() && !busy;
    case viewcmd::Redo:
        return AnyRedo() && !busy;
    case viewcmd::Cut:
    case viewcmd::Delete:
        return !player && IsMarksShown() && selection && !busy;
    case viewcmd::Copy:
        return IsMarksShown() && selection && !busy;
    case viewcmd::Paste:
        // Either format is enough: CF_WAVE, which other programs may supply too, or this program's
        // own clipboard format.
        return sound && !player && IsMarksShown() && !busy &&
               (::IsClipboardFormatAvailable(CF_WAVE) ||
                ::IsClipboardFormatAvailable(ViewClipFormat()));
    case viewcmd::InsertFile:
        return sound && !player && !busy;
    case viewcmd::SetLeftMark:
    case viewcmd::SetRightMark:
    case viewcmd::SelectAll:
        return data && IsMarksShown() && !m_recording;
    case viewcmd::GoLeftMark:
    case viewcmd::GoRightMark:
    case viewcmd::ClearSel:
        return IsMarksShown() && mark && !m_recording;
    case viewcmd::Markers:
        return TRUE;
    case viewcmd::PlayVolume:
        // The playback side passes -1 as the line, while the recording side below asks about the
        // line chosen in the recording scheme.
        return !m_recording && m_playDevs.IsUseMDev() && m_playMixer.IsVolumeCtrl(MIXSIDE_PLAYBACK, -1);
    case viewcmd::RecVolume:
        return !m_playing && m_recDevs.IsUseMDev() &&
               m_recMixer.IsVolumeCtrl(MIXSIDE_RECORDING, m_scheme.LineID);
    case viewcmd::Options:
        return !busy;
    case viewcmd::Tooltips:
    case viewcmd::Bookmarks:
    case viewcmd::Toolbar:
    case viewcmd::AlwaysOnTop:
    case viewcmd::ThinView:
        return TRUE;
    case viewcmd::Debug: {
        if (busy)
            return FALSE;
        const BOOL open = GetHost() && GetHost()->IsGeneralTraceOpen();
        // With DebugUse1 on, the general trace must be open; with it off, the trace must not be
        // open. Without a host it counts as closed.
        return OptBool("DebugUse1") ? open : !open;
    }
    case viewcmd::BookNew:
        // A plain bookmark may be set while recording. The commands that need a selection or
        // change existing bookmarks wait until recording has ended.
        return sound && m_wave->CanBookmark();
    case viewcmd::BookInterval:
        return sound && m_wave->CanBookmark() && selection && !m_recording;
    case viewcmd::BookDelete:
    case viewcmd::BookReposition:
    case viewcmd::BookOther1:
    case viewcmd::BookOther2:
    case viewcmd::BookOther3:
        return sound && m_wave->CanBookmark() && !m_recording;
    case viewcmd::BookMarks:
        return sound && m_wave->CanBookmark() && IsMarksShown() && !m_recording;
    case viewcmd::BookFind:
    case viewcmd::BookFind2:
        return sound;
    case viewcmd::BookAlways1:
    case viewcmd::BookAlways2:
        return TRUE;
    case IDC_MV_POSSLIDER:
        return data && !m_paused && !m_recording;
    case IDC_MV_VOLSLIDER: {
        // The slider serves one side at a time, chosen by ViewTypeLevel: 1 is recording, 0 is
        // playback, and any other value disables it. Unlike the two volume commands, it stays
        // usable while the opposite side is running.
        const int side = OptInt("ViewTypeLevel");
        if (side == 1)
            return m_recDevs.IsUseMDev() && m_recMixer.IsVolumeCtrl(MIXSIDE_RECORDING, m_scheme.LineID);
        if (side == 0)
            return m_playDevs.IsUseMDev() && m_playMixer.IsVolumeCtrl(MIXSIDE_PLAYBACK, -1);
        return FALSE;
    }
    case IDC_MV_STEP:
        // The step control covers both directions, so it is enabled as long as one of them is
        // possible. At position 0 of a sound with data, Right alone keeps it on.
        return CheckCmd(viewcmd::Left) || CheckCmd(viewcmd::Right);
    case IDC_MV_FILEPIC:
        return data && !busy;
    case IDC_MV_SELPIC:
        return selection && !busy;
    case IDC_MV_SPINLEFT:
    case IDC_MV_SPINRIGHT:
        return IsMarksShown() && mark && !m_recording;
    default:
        // The recent files are a range of ids, both ends included. They are refused only while
        // recording with ASWhenStart on.
        if (id >= viewcmd::RecentFirst && id <= viewcmd::RecentLast)
            return !(m_recording && asStart());
        return FALSE;
    }
}

// Flips a stored option and, if textId is not 0, reports the new state in the status line.
// invertText swaps the two state texts for a command whose meaning is the reverse of its option.
// Turning RecModeIns on through Overwrite gives now = TRUE and invertText = TRUE, so text 58688 is
// used; turning it off gives 58687.
void CMainView::ToggleOpt(const char* name, UINT textId, BOOL invertText) {
    COptProf* store = dict::audio::GetOptions();
    if (!store)
        return;
    const BOOL now = !store->GetBool(name);
    store->SetBool(name, now, FALSE);
    if (textId)
        ShowStatusMsg(FormatRes(textId, FormatRes((now != invertText) ? 58687 : 58688)));
}

// The steps depend on their order: map the id, refuse with a message during a file operation, turn
// a repeated Play or Record into a stop, ask CheckCmd, then dispatch. A command that CheckCmd
// rejects ends silently, without a view update.
void CMainView::DoCommand(UINT id) {
    id = CtrlIdToCmd(id);
    if (RefuseDuringFileOp(id))
        return;
    // Play while playing and Record while recording always stop.
    if (id == viewcmd::Play && m_playing) {
        // Stopping comes before CheckCmd because that also asks for playback devices. If they were
        // no longer reported, the check would refuse Play and the running playback could not be
        // stopped this way.
        StopPlayView();
        UpdateView();
        return;
    }
    if ((id == viewcmd::Record || id == viewcmd::Record2x) && m_recording) {
        StopRecView();
        UpdateView();
        return;
    }
    if (!CheckCmd(id))
        return;
    switch (id) {
    case viewcmd::New:
        NewFile(FALSE);
        break;
    case viewcmd::Open:
        OpenFileCmd();
        break;
    // Only the player-only mode really closes the sound. Otherwise Close does the same as New.
    case viewcmd::Close:
        if (IsPlayerOnlyMode())
            CloseFile(FALSE);
        else
            NewFile(FALSE);
        break;
    case viewcmd::SaveSelection:
        SaveSelection();
        break;
    case viewcmd::MailSelection:
        SendMail(TRUE);
        break;
    case viewcmd::Mail:
        SendMail(FALSE);
        break;
    case viewcmd::Save:
        SaveFileCmd(FALSE);
        break;
    case viewcmd::SaveAs:
        SaveFileCmd(TRUE);
        break;
    case viewcmd::FileNotes:
        EditFileNotes();
        break;
    case viewcmd::Undo:
        Undo();
        break;
    case viewcmd::Redo:
        Redo();
        break;
    case viewcmd::Cut:
        CopyToClip(TRUE);
        break;
    case viewcmd::Copy:
        CopyToClip(FALSE);
        break;
    case viewcmd::Paste:
        PasteClip();
        break;
    case viewcmd::InsertFile:
        InsertFile();
        break;
    case viewcmd::Delete:
        DeleteSel(2);
        break;
    case viewcmd::Play:
        StartPlayView(FALSE, 0.0);
        break;
    case viewcmd::Stop:
        StopView();
        break;
    case viewcmd::Pause:
        PauseView(FALSE);
        break;
    case viewcmd::Record:
        StartRecView(FALSE);
        break;
    case viewcmd::Record2x:
        StartRecView(TRUE);
        break;
    case viewcmd::Home:
        GoHome();
        break;
    case viewcmd::Left:
        StepLeft();
        break;
    case viewcmd::Right:
        StepRight();
        break;
    case viewcmd::End:
        GoEnd();
        break;
    case viewcmd::AutoStop:
        ToggleOpt("ViewAutoStop", 58507, FALSE);
        break;
    case viewcmd::Overwrite:
        ToggleOpt("RecModeIns", 58500, TRUE);
        break;
    case viewcmd::SpeedUp:
    case viewcmd::SpeedDown:
    case viewcmd::SpeedNormal:
        ChangeSpeed(id);
        break;
    case viewcmd::Append:
        ToggleOpt("RecModeApp", 58515, FALSE);
        break;
    case viewcmd::AutoPauses:
        ToggleOpt("PlayAPauseUse", 0, FALSE);
        // Cleared on each switch, on or off, so that an amount from before the change does not
        // carry over.
        m_apauseBytes = 0;
        break;
    case viewcmd::SetLeftMark:
        SetMark(1, FALSE, 0);
        break;
    case viewcmd::SetRightMark:
        SetMark(2, FALSE, 0);
        break;
    case viewcmd::SelectAll:
        SetMark(0, FALSE, 0);
        break;
    case viewcmd::GoLeftMark:
        GoToMark(TRUE);
        break;
    case viewcmd::GoRightMark:
        GoToMark(FALSE);
        break;
    case viewcmd::ClearSel:
        if (m_selPresent) {
            // The bounds go into the undo record before ClearSelection drops them, and the undo
            // list takes ownership of the record.
            auto rec = std::make_unique<UndoRec>();
            rec->kind = 0;
            rec->selStart = m_selStart;
            rec->selEnd = m_selEnd;
            PushUndo(std::move(rec));
            ClearSelection();
        }
        break;
    case viewcmd::Markers:
        ToggleOpt("ViewShowMark", 0, FALSE);
        ShowMarkPanel(FALSE);
        break;
    case viewcmd::PlayVolume:
        SetLevelView(0);
        ShowStatusMsg(FormatRes(58510));
        break;
    case viewcmd::RecVolume:
        SetLevelView(1);
        ShowStatusMsg(FormatRes(58511));
        break;
    case viewcmd::Tooltips:
        ToggleOpt("ViewShowTips", 0, FALSE);
        break;
    case viewcmd::Options:
        ShowOpt();
        break;
    case viewcmd::Bookmarks:
        ToggleBookWnd();
        break;
    case viewcmd::Properties: {
        if (!m_wave)
            break;
        // The context and its two callbacks refer to objects on this stack and to this view. That
        // holds because DoModal returns before they go out of scope.
        PropContext context;
        context.playerOnly = IsPlayerOnlyMode();
        // Playback does not count as busy here, only recording does. CheckCmd allows Properties
        // during both.
        context.busy = m_recording;
        context.recDevice = m_scheme.m_waveId;
        context.recFmts = GetRecFmtMap();
        context.editNotes = [](CWnd* parent, CString& notes) {
            CNotesDlg dlg(&notes, parent);
            return dlg.DoModal() == IDOK ? TRUE : FALSE;
        };
        context.refreshBookList = [this] { PostBooksChanged(); };
        CPropDlg dlg(this, *m_wave, context);
        dlg.DoModal();
        UpdateView();
        break;
    }
    case viewcmd::Debug:
        if (GetHost())
            GetHost()->RunDebugDlg(this);
        break;
    // Ids that CheckCmd accepted but that have no case above arrive here, among them the recent
    // files, the toolbar, always on top, the thin view and the bookmark commands. Without a host
    // they do nothing.
    default:
        // The frame's own commands, and those of the dialogs and windows this view leaves to
        // its neighbours.
        if (GetHost())
            GetHost()->OnFrameCommand(id);
        break;
    }
    UpdateView();
}

// The Options sheet over the view; what the user applied there takes effect at once.
void CMainView::ShowOpt() {
    // what the options sheet asks of this view and of the program around it
    struct Owner : COptOwner {
        // A reference is enough, since the owner is a local of ShowOpt and lives no longer than
        // that call on the view.
        CMainView& view;
        explicit Owner(CMainView& v) : view(v) {}
        // Gives null when the store is missing or is of another type. ShowOpt checks this once,
        // before the sheet opens, because TestRegAccess below uses the result directly.
        CAppOptProf* GetOptions() override { return dynamic_cast<CAppOptProf*>(dict::audio::GetOptions()); }
        BOOL IsPlayerOnly() override { return IsPlayerOnlyMode(); }
        HWND GetOwnerWnd() override { return view.m_hWnd; }
        HWND GetMainWnd() override { return view.GetFrameWnd() ? view.GetFrameWnd() : view.m_hWnd; }
        CHotKeys* GetHotKeys() override { return GetHost() ? GetHost()->GetHotKeys() : nullptr; }
        // the pedals the view drives, so that the Foot Control page finds and sets them up
        CFootMap* GetFootMap() override { return &view.FootMap(); }
        int GetFootCtrl() override { return view.m_footHandle; }
        void SetFootCtrl(int handle) override { view.m_footHandle = handle; }
        BOOL TestRegAccess() override {
            CString key = GetOptions()->GetKeyPath();
            // Tests the parent of the options key by cutting the path at its last backslash:
            // "Software\A\B" becomes "Software\A". A path without a backslash gives -1, which max
            // turns into an empty string, and an empty key counts as accessible.
            key = key.Left(std::max(0, key.ReverseFind('\\')));
            return key.IsEmpty() || ::TestRegAccess(key, GetOptions()->GetRoot() == HKEY_LOCAL_MACHINE);
        }
        void ReportError() override { dict::audio::ReportError(); }
        const CWaveDevs* GetWaveInDevs() override { return &view.WaveIn(); }
        const CWaveDevs* GetWaveOutDevs() override { return &view.WaveOut(); }
        const CMixerDevs* GetMixerDevs() override { return &view.Mixers(); }
        CTapiDevs* GetTapiDevs() override { return GetHost() ? GetHost()->GetTapiDevs() : nullptr; }
        int GetRecWaveId() override { return view.m_scheme.m_waveId; }
        CString GetProdName() override { return GetHost() ? GetHost()->GetProdName() : CString(); }
        HANDLE GetInstanceLock(int mode) override {
            return GetHost() ? GetHost()->GetInstanceLock(mode) : nullptr;
        }
    } owner(*this);
    CAppOptProf* opts = owner.GetOptions();
    if (!opts)
        return;
    // The values from before the sheet are kept so that the steps below can tell what the user
    // changed and leave the rest alone.
    const BOOL autoShow = OptBool("BookAutoShow"), showBook = OptBool("ViewShowBook");
    const BOOL showTips = OptBool("ViewShowTips"), alwaysTop = OptBool("ViewAlwaysTop");
    {
        // The inner block destroys the sheet before its results are read and applied.
        COpt sheet(&owner);
        sheet.DoModal();
    }
    if (CDebugProt* trace = dict::audio::GetGeneralTrace()) {
        trace->WriteProt("CMainView::ShowOpt_1\n", TRUE);
        // The trace's lock is held over the whole report and the flush, so that other threads that
        // write under this lock cannot put lines in the middle of it.
        std::lock_guard<std::recursive_mutex> g(trace->Lock());
        opts->GetProfiles().WriteReport(trace->GetStream());
        std::fflush(trace->GetStream());
    }
    m_bookAutoShow = !autoShow && OptBool("BookAutoShow");
    UpdatePlayDev();
    UpdateRecScheme();
    // Compares the panel's actual state with the option, so nothing is redrawn when the two
    // already agree.
    if (m_markShown != OptBool("ViewShowMark"))
        ShowMarkPanel(FALSE);
    if (showBook != OptBool("ViewShowBook")) {
        // ToggleBookWnd flips the stored value, so the old one has to be put back first. If the
        // book was hidden and the sheet set the option to 1, 0 is stored here, and the toggle then
        // shows the window and stores 1. Without this step it would do the reverse of what the
        // user chose.
        opts->SetBool("ViewShowBook", showBook, FALSE);
        ToggleBookWnd();
        if (HWND frame = GetFrameWnd())
            ::SetForegroundWindow(frame);
    }
    InitStepCombo();
    // Tooltips are switched only on a real change, and the bookmark list follows only if it exists
    // at the moment.
    if (const BOOL tips = OptBool("ViewShowTips"); tips != showTips) {
        EnableToolTips(tips);
        if (m_bookList)
            m_bookList->EnableToolTips(tips);
    }
    if (const BOOL top = OptBool("ViewAlwaysTop"); top != alwaysTop && GetHost())
        GetHost()->SetFrameTopMost(top);
    SetLevelView(OptInt("ViewTypeLevel"), TRUE);
    if (GetHost())
        GetHost()->ApplyPriority();
    // the Hot Keys page may have registered the keys of the copy it edited
    if (CHotKeys* keys = owner.GetHotKeys()) {
        // The old keys are released before Load replaces the table that describes them. The write
        // lock then covers both loading and registering, and with HKUse off the keys stay
        // unregistered.
        keys->Unregister();
        auto lock = opts->LockForWrite();
        keys->Load(opts->GetActiveOptions());
        if (opts->GetBool("HKUse"))
            keys->Register(owner.GetMainWnd());
    }
    if (m_bookNote)
        m_bookNote->ApplyWordWrap(FALSE);
    if (m_bookList)
        m_bookList->ApplyShowIcon();
    // Run each time the sheet closes, changed or not, so the foot control follows the present
    // FCEnable.
    ConnectFCtrl(OptBool("FCEnable"));
    // the connection the sheet opened for its foot-control page goes with it
    FootMap().RemoveClient(0, FC_PLACEHOLDER_WND);
    UpdateView();
}
