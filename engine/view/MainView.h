#pragma once
// The one form view of the recorder's main frame. It owns the open sound, the wave devices while
// they are open, the mixers, the recording scheme and the transport controls, and runs the play
// and record state machine for the user's commands and for the automation requests (which arrive
// as window messages and leave as automation events the view posts to itself).
//
// The play and record state machine (m_playing, m_recording, m_paused; at most one of the first
// two is set):
//   Stopped      nothing runs. Play (StartPlayView) and Record (StartRecView) first stop whatever
//                runs (StopView), then open the device; a start that fails on the way stops
//                again and reports why, so the view never stays half started.
//   Playing      buffers of the sound are queued on the playback device, refilled as each one
//                comes back (OnWaveOutDone). Pause -> Playing paused.
//                Ends (StopPlayView) on Stop, at the end of the sound, at a mark with Auto Stop,
//                or on a device or codec error.
//   Playing paused  the device is paused (waveOutPause), with an optional step back. Pause
//                again resumes from the position (the device is reset, its old buffers are
//                dropped as stale). An automatic pause resumes by its timer.
//   Recording    the capture device fills buffers that go to the sound's recording pipeline
//                (RecedBuf). Pause -> Recording paused. Ends (StopRecView) on Stop, at a limit
//                of the pipeline, or when a stage or the device fails (RecThreadEnd).
//   Recording paused  the device keeps running; what it captures is not passed to the pipeline
//                (RecedBuf) until Pause is pressed again.
// Every stop closes the device, posts VIEWSTATE_STOPPED to the frame, reports the error kept
// since the start (VIEWDISP_ERROR) and then the stop event (VIEWDISP_STOPPLAY or
// VIEWDISP_STOPREC); a recording's stop first hands over to the new file when the recording
// made one (a named new file or auto save).

#include "BookInterval.h"
#include "CtrlStateMap.h"
#include "LevelBmp.h"
#include "MainViewHost.h"
#include "NoDefButton.h"
#include "TipToolBar.h"
#include "OleDragSource.h"

#include "CommCtrl.h"
#include "FormView.h"
#include "MapWDevSet.h"
#include "MapWSchem.h"
#include "Mixer.h"
#include "MmSystem.h"
#include "RecFmt.h"
#include "RecView.h"
#include "ServerView.h"
#include "ToneGen.h"
#include "WaveEdit.h"
#include "WaveFile.h"
#include "WaveView.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct OleAppendReq;

// Messages of the main view beyond those of the recording pipeline (RecView.h), the background
// file operations (WaveEdit.h) and the automation requests (OleMessages.h).
constexpr UINT WM_RELAYOUT = WM_USER + 3;
constexpr UINT WM_BOOKSHOW = WM_USER + 10;
constexpr UINT WM_FCPEDALMSG = WM_USER + 14; // a pedal of the foot control (0x40E)
constexpr UINT WM_BOOKSCROLL = WM_USER + 23; // the bookmark list follows the play position
constexpr UINT WM_THINUPDATE = WM_USER + 21;
constexpr UINT WM_BOOKREFRESH = WM_USER + 22;

// The registered clipboard format of the view's own sound pieces (the host's, else registered
// under the same name: "Quorvan_MUR_ClipboardFormat_" and the process id).
UINT ViewClipFormat();

// States the view tells the main frame with WM_VIEWSTATE.
constexpr WPARAM VIEWSTATE_RUNNING = 1;
constexpr WPARAM VIEWSTATE_STOPPED = 2;
constexpr WPARAM VIEWSTATE_PAUSED = 3;

// DISPIDs of the automation events the view posts.
constexpr int VIEWDISP_ERROR = 1;
constexpr int VIEWDISP_STOPPLAY = 2;
constexpr int VIEWDISP_STOPREC = 3;
constexpr int VIEWDISP_STARTPLAY = 4;
constexpr int VIEWDISP_STARTREC = 5;
constexpr int VIEWDISP_AUTOSAVE = 10;
constexpr int VIEWDISP_SOUNDRESUME = 12;

// Commands of the main window (menu, accelerators, thin view, tray menu).
namespace viewcmd {
constexpr UINT kFirst = 32772;
constexpr UINT kLast = 32835;
constexpr UINT New = 32773;
constexpr UINT Open = 32774;
constexpr UINT Close = 32775;
constexpr UINT SaveSelection = 32776;
constexpr UINT MailSelection = 32777;
constexpr UINT Mail = 32778;
constexpr UINT Save = 32779;
constexpr UINT SaveAs = 32780;
constexpr UINT Properties = 32781;
constexpr UINT FileNotes = 32782;
constexpr UINT Play = 32783;
constexpr UINT Stop = 32784;
constexpr UINT Pause = 32785;
constexpr UINT Record = 32786;
constexpr UINT Record2x = 32787;
constexpr UINT Home = 32788;
constexpr UINT Left = 32789;
constexpr UINT Right = 32790;
constexpr UINT End = 32791;
constexpr UINT AutoStop = 32792;
constexpr UINT Overwrite = 32793;
constexpr UINT SpeedUp = 32794;
constexpr UINT SpeedDown = 32795;
constexpr UINT SpeedNormal = 32796;
constexpr UINT Append = 32797;
constexpr UINT AutoPauses = 32798;
constexpr UINT Undo = 32801;
constexpr UINT Redo = 32802;
constexpr UINT Cut = 32803;
constexpr UINT Copy = 32804;
constexpr UINT Paste = 32805;
constexpr UINT InsertFile = 32806;
constexpr UINT Delete = 32807;
constexpr UINT SetLeftMark = 32810;
constexpr UINT GoLeftMark = 32811;
constexpr UINT SetRightMark = 32812;
constexpr UINT GoRightMark = 32813;
constexpr UINT ClearSel = 32814;
constexpr UINT SelectAll = 32815;
constexpr UINT Markers = 32820;
constexpr UINT PlayVolume = 32821;
constexpr UINT RecVolume = 32822;
constexpr UINT Options = 32823;
constexpr UINT Tooltips = 32824;
constexpr UINT Bookmarks = 32825;
constexpr UINT Toolbar = 32826;
constexpr UINT AlwaysOnTop = 32827;
constexpr UINT ThinView = 32828;
constexpr UINT Debug = 32832;
constexpr UINT BookNew = 32851;
constexpr UINT BookInterval = 32852;
constexpr UINT BookDelete = 32853;
constexpr UINT BookReposition = 32854;
constexpr UINT BookFind = 32855;
constexpr UINT BookOther1 = 32860;
constexpr UINT BookOther2 = 32861;
constexpr UINT BookOther3 = 32862;
constexpr UINT BookMarks = 32863;
constexpr UINT BookAlways1 = 32864;
constexpr UINT BookFind2 = 32865;
constexpr UINT BookAlways2 = 32872;
constexpr UINT RecentFirst = 57616;
constexpr UINT RecentLast = 57631;
} // namespace viewcmd

// Maps a control id of the view (or of the thin view) to its command; other ids unchanged.
UINT CtrlIdToCmd(UINT id);

class CFootMap;
class CBookViewList;
class CBookViewNote;

class CMainView : public CFormView, public IServerView, public CWaveView, public CRecView {
public:
    CMainView();
    ~CMainView() override;
    DECLARE_DYNCREATE(CMainView)

    // The application's side (not owned; null: the view works alone).
    static void SetHost(IMainViewHost* host);
    static IMainViewHost* GetHost();
    // The player-only mode as the host (or, without one, the edition and the automation flag) says.
    static BOOL IsPlayerOnlyMode();

    // --- operations of the play and record state machine (GUI thread) ---
    BOOL StartPlayView(BOOL backward, double speed);
    void StopPlayView();
    void PauseView(BOOL automatic);
    BOOL StartRecView(BOOL doubleRate);
    void StopRecView();
    void StopView();
    void SetPos(DWORD position, BOOL align, BOOL notify) override;
    void SetNewPos();
    void GoHome();
    void GoEnd();
    void StepLeft();
    void StepRight();
    void StepBy(double seconds);
    void ChangeSpeed(UINT command);
    void SetSpeedPlayNew(BOOL backward, double speed);
    void DoCommand(UINT id);
    BOOL CheckCmd(UINT id);
    // While a background file operation has the sound, the commands that would change or read
    // it are refused with a word (TRUE: refused).
    BOOL RefuseDuringFileOp(UINT id);
    static BOOL IsFreeDuringFileOp(UINT id);
    void UpdateView();

    // --- the state the automation handlers and the tests read ---
    BOOL IsPlayingNow() const { return m_playing; }
    BOOL IsRecordingNow() const { return m_recording; }
    BOOL IsPausedNow() const { return m_paused; }
    DWORD GetPos() const { return m_pos; }
    double GetSpeed() const { return m_speed; }
    BOOL IsBackward() const { return m_backward; }
    CWaveFile* GetSound() const { return m_wave.get(); }
    // Replaces the open sound (the view takes it; null leaves the view without a sound).
    void SetSound(std::unique_ptr<CWaveFile> sound);
    BOOL HasSelection() const { return m_selPresent; }
    DWORD GetSelStart() const { return m_selStart; }
    DWORD GetSelEnd() const { return m_selEnd; }
    void SetSelection(DWORD start, DWORD end);
    void ClearSelection();
    CWSchem& GetScheme() { return m_scheme; }
    CWDevSet& GetPlayDevSet() { return m_playDevs; }
    CWDevSet& GetRecDevSet() { return m_recDevs; }
    CMixer& GetRecMixer() { return m_recMixer; }
    CMixer& GetPlayMixer() { return m_playMixer; }
    int GetQueuedBuffers() const { return m_queued; }
    int GetAllocatedBuffers() const { return m_allocated; }
    int GetLevel() const { return m_level; }
    // Re-opens of a voice-modem device during the current or last recording.
    int GetTapiReopens() const { return m_tapiReopens; }
    int GetUndoCount() const { return static_cast<int>(m_undo.size()); }
    int GetRedoCount() const { return static_cast<int>(m_redo.size()); }
    CString GetCurAutoSaveFile() const { return m_autoSaveName; }
    int GetSequence() const { return m_sequence; }
    void SetSequence(int n) { m_sequence = n; }
    // The state the tests set up for the command rules.
    void SetStateForTest(BOOL playing, BOOL recording, BOOL paused) {
        m_playing = playing;
        m_recording = recording;
        m_paused = paused;
    }
    void SetMailingForTest(BOOL on) { m_mailing = on; }
    // The automation events this view fired, in order (its handler of WM_OLEFIREEVENT).
    const std::vector<int>& GetEventLog() const { return m_eventLog; }
    // The states told to the main frame with WM_VIEWSTATE, in order.
    const std::vector<int>& GetStateLog() const { return m_stateLog; }

    // --- IServerView ---
    HWND GetViewWnd() override { return m_hWnd; }
    HWND GetFrameWnd() override;
    BOOL IsPlaying() override { return m_playing; }
    BOOL IsRecording() override { return m_recording; }
    BOOL IsPaused() override { return m_paused; }
    CWaveFile* GetWaveFile() override { return m_wave.get(); }
    void SetExclusiveOpen(BOOL exclusive) override { m_exclusiveOpen = exclusive; }
    BOOL GetExclusiveOpen() override { return m_exclusiveOpen; }
    double GetPosSec() override;
    double GetRecSeconds() override { return m_shared.recSeconds.load(); }
    DWORD GetRecBytes() override { return static_cast<DWORD>(m_shared.recBytes.load()); }
    DWORD GetRecParts() override { return static_cast<DWORD>(m_shared.recParts.load()); }
    int GetTrayState() override { return 0; }

    // --- CWaveView ---
    BOOL IsExclusiveOpen() const override { return m_exclusiveOpen; }
    void GetSelection(DWORD& start, DWORD& end) const override;
    BOOL IsRecording() const override { return m_recording; }
    CString GetAutoSaveFile() override;
    void ProgressAddSteps(int count) override;
    void ProgressNextStep() override;
    void ProgressSet(int percent) override;
    void PostWaitThreadEnd(BOOL success) override;
    void PostBooksChanged() override;
    CRecView* GetRecView() override { return this; }
    int GetPlayDevId() const override { return m_playDevs.m_waveId; }
    CString GetPlayDevName() const override { return m_playDevs.WDevName; }
    DWORD GetViewPos() const override { return m_pos; }
    void SetViewPos(DWORD position, BOOL align, BOOL notify) override { SetPos(position, align, notify); }

    // --- CRecView ---
    RecViewShared& RecShared() override { return m_shared; }
    void PostToView(UINT message, WPARAM wParam, LPARAM lParam) override;
    void SendToView(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostToFrame(UINT message, WPARAM wParam, LPARAM lParam) override;
    int GetRecDevice() override { return m_recDevs.m_waveId; }
    CString GetRecDeviceName() override { return m_recDevs.WDevName; }
    const WAVEFORMATEX* GetRecFormat() override { return m_scheme.GetWFmt(); }
    CMapRecFmts* GetRecFmtMap() override;
    BOOL GetAutoSaveName() override;
    void SaveNameCounter() override { m_savedSequence = m_sequence; }
    void RestoreNameCounter() override { m_sequence = m_savedSequence; }
    void ClearAutoSaveName() override;
    void AddRecentFile(const char* path) override;
    void RemoveRecentFile(const char* path) override;
    void SetTitleText(const char* path, int mode) override;
    void RefreshBookList() override;
    void BeginProgress(BOOL on, UINT textId) override;
    void SetProgress(int percent) override;
    void PushUndo(std::unique_ptr<UndoRec> record) override;

    // --- automation request handlers ---
    HRESULT OnOleStandWiz(HWND owner, double* level);
    HRESULT OnOleRecord();
    HRESULT OnOleOpenFile(const char* path);
    HRESULT OnOleNewFile(const char* name);
    HRESULT OnOleSaveAs(const char* path);
    HRESULT OnOlePlay();
    HRESULT OnOleSetPos(double* seconds);
    HRESULT OnOleSetRecVol(LONG percent);
    HRESULT OnOleGetRecVol(LONG* percent);
    HRESULT OnOleAppendFile(LONG* result, OleAppendReq* request);
    LRESULT OnOleFireEvent(LONG dispid);
    HRESULT OnOleResetFile();

    // --- selection, deletion, undo and redo ---
    // which 0 all, 1 left, 2 right; shift: the spin buttons move the existing mark by delta.
    void SetMark(int which, BOOL shift, int delta);
    void GoToMark(BOOL left);
    void DeleteSel(int kind);
    void PushRedo(std::unique_ptr<UndoRec> record);
    void Undo();
    void Redo();
    void ClearUndo();
    void ClearRedo();
    static CString GetUndoKindText(int kind);
    void SetUndoMenuText(BOOL undo, int kind);
    CString GetUndoMenuText(BOOL undo) const { return undo ? m_undoText : m_redoText; }
    const UndoRec* GetLastUndo() const { return m_undo.empty() ? nullptr : m_undo.back().get(); }

    // --- the clipboard ---
    void CopyToClip(BOOL cut);
    void OnRenderFormat(UINT format);
    void PasteClip();
    // Settles the clipboard before the open sound goes; FALSE: the user cancelled.
    BOOL ExitClip();

    // --- background file operations ---
    LRESULT TerminatedWaitThread(WPARAM result);
    void InsertFile();
    // Starts the worker for the operation of the given kind; FALSE when another one runs.
    BOOL BeginWaitOp(int state);

    // --- saving ---
    void SaveFileCmd(BOOL saveAs);
    void SaveSelection();
    // TRUE goes on with the action (state: 0 start of recording, 5 closing the program, 6 New,
    // 7 Close, 8 Open); FALSE stops it (cancelled, failed, or left to a background save's end).
    BOOL SaveModified(int state = 0);
    BOOL SaveBeforeAction(int state);
    BOOL SaveIntervals(BOOL first);
    // The intervals of the next series (the bookmark list fills them when its window is open).
    void SetIntervalsForSave(std::vector<BookInterval> intervals) { m_nextIntervals = std::move(intervals); }
    const std::vector<BookInterval>& GetIntervals() const { return m_intervals; }
    CString GetSaveTarget() const { return m_saveTarget; }

    // --- mail and notes ---
    void SendMail(BOOL selection);
    // The File Notes dialog on the sound's note text; OK stores it and marks the sound modified.
    void EditFileNotes();

    // --- new, open and close ---
    // Replaces the open sound by an empty one (noPrompt: without the clipboard and save questions).
    void NewFile(BOOL noPrompt);
    // Leaves the view without a sound.
    void CloseFile(BOOL noPrompt);
    void OpenFileCmd();
    // mode 0 a request from the user or from outside, 1 read without the questions, 2 take the
    // sound already read (after a decode or a save that preceded it); TRUE when it is open.
    BOOL OpenFile(int mode, const char* path);
    // The open sound's display name for titles ("note.wav", "note.wav (dss)" for a decoded one).
    CString GetTitleName() const;
    // The main window's title text of the sound: its name, with a "*" in front while it has
    // changes that are not saved.
    CString TitleText();
    CString FitGroupText(CWnd* group, const CString& text);
    CString GetPendingOpenPath() const { return m_pendingOpen; }

    // --- handlers ---
    void OnWaveOutDone(HWAVEOUT device, WAVEHDR* header);
    void RecedBuf(WAVEHDR* header);
    LRESULT OnRecThreadEnd(WPARAM wParam, LPARAM lParam);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnInitialUpdate() override;
    void DoDataExchange(CDataExchange* dx) override;

    // The view's edition choice of form.
    static UINT ChooseTemplate();

    // --- the display: buttons, sliders, texts, markers panel, pictures, status strip ---
    void UpdateButtons();
    void UpdatePosition();
    void UpdateLevel();
    void UpdateMarkers();
    void UpdateFileInfo();
    void LoadImages(BOOL reload);
    void BuildFileToolbar();
    void BuildMarkToolbar();
    void ShowMarkPanel(BOOL first);
    int PosToSlider(DWORD position) const;
    DWORD SliderToPos(int value) const;
    // The volume (0..65535) the volume slider shows, and the slider set to show a volume.
    DWORD GetVolSlider() const;
    void SetVolSlider(DWORD volume);
    void InitStepCombo();
    void OnStepSelChange();
    void OnHScroll(UINT code, UINT pos, HWND bar);
    void OnVScroll(UINT code, UINT pos, HWND bar);
    void OnMixerChange(HMIXER mixer, DWORD control);
    CString GetRecTipText();
    // The recording mode as a word for the state line and the Record tip ("" for none).
    CString GetRecModeText();
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* ti) const override;
    BOOL OnToolTipText(NMHDR* nm, LRESULT* result);
    void HideStatusParts();
    void OnStatusTimer();
    void InitDisplay();
    // The display's share of the window procedure: TRUE when it handled the message.
    BOOL DisplayProc(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void OnRelayout();
    // The form's size: its template's, less the markers panel while that is hidden.
    SIZE GetFormSize() const;
    void OnSysColorChange();
    void DrawFilePic();
    void DrawSelPic();
    void HoverFile(CPoint point);
    void HoverSel(CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    // Drags the sound (or its selection) out as a file: kind 1 a file, 2 a link to the saved file.
    DROPEFFECT StartDrag(int kind, BOOL selection);
    BOOL IsFileHovered() const { return m_hover[0] != 0; }
    BOOL IsSelHovered() const { return m_hover[1] != 0; }
    COleDragSource* GetDragSource() const { return m_dragSource.get(); }
    void ShowState(BOOL on);
    void DrawState();
    void ShowProgressLine(BOOL on);
    void ShowStatusMsg(BOOL on, UINT textId, const char* argument = nullptr);
    void SetLevelView(int kind, BOOL force = FALSE);
    void CreateLevelBmp();
    void ResetRefresh() { m_paceA = m_paceB = 0; }
    int GetStatusMode() const { return m_statusMode; }
    CString GetStatusText() const { return m_statusShown; }
    BOOL IsProgressShown() const { return m_progressShown; }
    int GetShownPercent() const { return m_progressShownPercent; }
    const CLevelBmp& GetLevelBmp() const { return m_levelBmp; }
    CTipToolBar* GetMarkToolBar() const { return m_markBar.get(); }
    CTipToolBar* GetFileToolBar() const { return m_fileBar.get(); }
    // The image of a picture resource as loaded for the display (null when it has none).
    HBITMAP GetImage(UINT id) const;
    void SetLevelForTest(int level) { m_level = level; }

    // --- the bookmark window ---
    // The bookmark window's panes while it is open (its frame attaches them; null: closed).
    void AttachBookViews(CBookViewList* list, CBookViewNote* note);
    CBookViewList* GetBookList() const { return m_bookList; }
    CBookViewNote* GetBookNote() const { return m_bookNote; }
    void ToggleBookWnd();
    void OnBookAdded(DWORD id);
    void OnBooksChanged();
    void OnBookShow();
    // Posts WM_BOOKSCROLL to the list when it follows the position.
    void NotifyBookScroll();
    // Tab travels from the view's last control into the bookmark list, Shift+Tab from its first
    // into the note editor, while the bookmark window is open.
    BOOL PreTranslateMessage(MSG* msg) override;

    // --- the foot control ---
    void ConnectFCtrl(BOOL on);
    void OnFCPedal(WPARAM wParam, LPARAM lParam);
    int GetFootHandle() const { return m_footHandle; }
    // The pedal registry of the process (the host's, else one of the views').
    CFootMap& FootMap();
    double GetPosSec(BOOL remaining);

    // Play buffers and capture buffers.
    static constexpr int kPlayBuffers = 30;
    static constexpr int kRecBuffers = 40;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnMsgOleStandWiz(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgOleRecord(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgOleOpenFile(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgOleNewFile(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgOleSaveAs(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgOlePlay(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgOleSetPos(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgOleSetRecVol(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgOleGetRecVol(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgOleAppendFile(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgOleFireEvent(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgOleResetFile(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgAutoSaveFile(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgBookAdded(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgWaitThreadEnd(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgBookRefresh(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgViewState(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgRenderFormat(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMsgRenderAllFormats(WPARAM wParam, LPARAM lParam);
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    DECLARE_MESSAGE_MAP()

private:
    // playback
    int PlayBuf(WAVEHDR* header);
    BOOL OpenWavePlay();
    void CloseWavePlay();
    DWORD PlayedPos() const;
    // recording
    BOOL OpenWaveRec();
    void CloseWaveRec();
    void TakeBackRecBuffers();
    BOOL OpenWaveRecTAPI();
    BOOL CloseWaveRecTAPI();
    void RecThreadEnd();
    BOOL IsRecWithTapi() const;
    const WAVEFORMATEX* RecCaptureFmt() const;
    // devices and schemes
    void UpdatePlayDev();
    void UpdateRecScheme();
    void ShowOpt();
    void PostEvent(int dispid);
    void PostViewState(WPARAM state);
    void ReportError();
    void AppendStopDetails(CRecFmt* chain, const CString& device, int deviceId);
    // A message of the status strip with its text given (a toggle's "... is turned on").
    void ShowStatusMsg(const CString& text);
    void ToggleOpt(const char* name, UINT textId, BOOL invertText);
    void FocusButton(UINT id);
    // The view's face once playback or recording runs: Stop focused, the state shown, the frame told.
    void ShowRunning();
    BOOL AnyUndo() const { return !m_undo.empty(); }
    BOOL AnyRedo() const { return !m_redo.empty(); }
    BOOL IsMarksShown();
    BOOL IsSchemeDevice();
    BOOL HasRecDevices();
    BOOL HasPlayDevices();
    void ResetFileState();
    void NormalizeSel();
    void AdjustSelection(DWORD position, DWORD inserted);
    // The device lists in use (the host's, else the view's own).
    const CWaveDevs& WaveIn();
    const CWaveDevs& WaveOut();
    const CMixerDevs& Mixers();
    // Automation device resolution; S_OK or E_INVALIDARG with the client's text set.
    HRESULT ResolveRecDevName(CString& name, int& id);
    HRESULT ResolveRecDev(CString& name, int& id, BOOL& useMixer, CString& mixerName, int& mixerId);
    HRESULT ResolveRecLine(CMixer& mixer, int mixerId, BOOL anyLine, int& lineId);
    // The recording device's mixer and line whose volume automation reads and sets (mixerId -1:
    // the device has no mixer, and there is nothing to do).
    HRESULT ResolveRecVolLine(CMixer& mixer, int& mixerId, int& lineId);
    HRESULT ResolvePlayDev(CWDevSet& set);
    void SetClientError(const CString& text);

    CCtrlStateMap m_ctrlState;
    CLevelBmp m_levelBmp;
    BOOL m_initDone = FALSE;
    std::array<WAVEHDR, kRecBuffers> m_recHdr{};
    std::array<WAVEHDR, kPlayBuffers> m_playHdr{};
    std::vector<std::vector<BYTE>> m_blocks;
    CToneGen m_tone;
    double m_speed = 1.0;
    double m_paceA = 0, m_paceB = 0;
    BOOL m_pauseToggled = FALSE;
    BOOL m_firstBuffer = FALSE;
    int m_queued = 0;
    int m_stale = 0;
    int m_allocated = 0;
    int m_emptyBuffers = 0;
    HWAVEOUT m_hWaveOut = nullptr;
    HWAVEIN m_hWaveIn = nullptr;
    CSliderCtrl m_posSlider;
    BOOL m_posDragging = FALSE;
    CSliderCtrl m_volSlider;
    double m_stepRemBack = 0, m_stepRemForw = 0;
    std::vector<std::unique_ptr<UndoRec>> m_undo;
    std::vector<std::unique_ptr<UndoRec>> m_redo;
    int m_progressSteps = 0, m_progressStep = 0, m_progressPercent = 0;
    BOOL m_armLeft = TRUE, m_armRight = TRUE;
    int m_level = 0;
    BOOL m_mailing = FALSE;
    std::array<std::unique_ptr<CNoDefButton>, 11> m_buttons;
    int m_apauseBytes = 0;
    std::unique_ptr<CWaveFile> m_openingWave;
    BOOL m_doubleRate = FALSE;
    BOOL m_tapiReopen = FALSE;
    BOOL m_takingBack = FALSE; // the stop takes the capture buffers back: none is queued again
    BOOL m_recAborting = FALSE;
    DWORD m_playStart = 0;
    int m_played = 0;
    BOOL m_playing = FALSE;
    BOOL m_recording = FALSE;
    BOOL m_paused = FALSE;
    std::unique_ptr<CWaveFile> m_wave;
    DWORD m_pos = 0;
    BOOL m_backward = FALSE;
    BOOL m_selPresent = FALSE;
    DWORD m_selStart = 0, m_selEnd = 0;
    CWSchem m_scheme;
    CWDevSet m_playDevs;
    CWDevSet m_recDevs;
    int m_sequence = 0;
    int m_savedSequence = 0;
    int m_sequenceAtStart = 0;
    CString m_autoSaveName;
    BOOL m_bookAutoShow = FALSE;
    CMixer m_recMixer;
    CMixer m_playMixer;
    FILETIME m_pauseStart{0, 0};
    int m_footHandle = 0;
    RecViewShared m_shared;
    BOOL m_exclusiveOpen = FALSE;
    BOOL m_blinkOn = FALSE;
    BOOL m_blinking = FALSE;
    std::unique_ptr<CMapRecFmts> m_recFmts;
    std::unique_ptr<CWaveDevs> m_ownIn, m_ownOut;
    std::unique_ptr<CMixerDevs> m_ownMixers;
    mutable std::mutex m_nameLock; // the auto-save name and counter (read by the pipeline threads)
    CString m_autoExt = "wav";
    std::vector<int> m_eventLog;
    std::vector<int> m_stateLog;
    CString m_statusText;
    UINT m_template = 0;
    // editing and files
    void RefreshBooks();
    void ReplaceSound(BOOL noPrompt, int state, std::unique_ptr<CWaveFile> sound);
    // One step of Undo (TRUE) or Redo: the list's last record taken back, its opposite pushed
    // on the other list, the command's text, the view and the status text.
    void RunUndoStep(BOOL undo);
    void UndoEdit(const UndoRec& r, std::unique_ptr<UndoRec> redo);
    void RedoEdit(const UndoRec& r, std::unique_ptr<UndoRec> undo);
    // A selection step (kinds 0 and 1) taken back or done again: the other list gets the
    // selection of the moment and the record's selection comes back.
    void SwapSelStep(const UndoRec& r, BOOL toRedo);
    // The record's bookmark changes applied; opposite gets the changes that reverse them.
    void ReverseBooks(const UndoRec& r, UndoRec& opposite);
    BOOL IsOwnClipOnClipboard();
    void RestoreSel(DWORD selStart, DWORD selEnd);
    // The Save As dialog in the mode (titleId 0: its own title); FALSE when cancelled.
    BOOL AskSaveAs(CString& path, UINT titleId, int mode, const CString& name);
    void CurrentSel(DWORD& selStart, DWORD& selEnd) const;
    CString m_undoText, m_redoText;
    BOOL m_redoing = FALSE;
    CString m_clipTemp; // the temporary file rendered for the clipboard
    CString m_saveTarget;
    CString m_pendingOpen;
    double m_clipSrcStart = 0, m_clipSrcEnd = 0;
    HGLOBAL m_clipMem = nullptr;
    BOOL m_clipOpen = FALSE; // the clipboard held open by a running paste
    std::vector<BookInterval> m_intervals, m_nextIntervals;
    int m_intervalIndex = 0, m_intervalCount = 0;
    DWORD m_savedSelStart = 0, m_savedSelEnd = 0;
    BOOL m_savedSelPresent = FALSE;
    BOOL m_intervalAsk = FALSE;
    // The last start ran its stop path (its error and stop events are posted).
    BOOL m_startReachedStop = FALSE;
    int m_tapiReopens = 0;
    // the display
    std::map<UINT, HBITMAP> m_images;
    std::unique_ptr<CTipToolBar> m_markBar;
    std::unique_ptr<CTipToolBar> m_fileBar;
    CProgressCtrl m_progressBar;
    int m_statusMode = 0;
    BOOL m_statusTimer = FALSE;
    UINT m_progressTextId = 0;
    DWORD m_progressStart = 0;
    int m_progressBase = 0;
    BOOL m_progressShown = FALSE;
    int m_progressShownPercent = 0;
    BOOL m_cancelPressed = FALSE;
    CString m_statusShown;
    int m_hover[3] = {0, 0, 0};
    BOOL m_markShown = TRUE;
    BOOL m_displayReady = FALSE;
    BOOL m_titleMarked = FALSE;
    int m_formHeightDelta = 0;
    std::vector<std::unique_ptr<CWnd>> m_stripParts;
    std::unique_ptr<COleDragSource> m_dragSource;
    CBookViewList* m_bookList = nullptr;
    CBookViewNote* m_bookNote = nullptr;

    UINT StateImageId();
    void DrawPic(UINT id, UINT on, UINT off, BOOL hovered);
    void SaveScheme();
};
