// The main view object: construction, creation, the message table, timers, the events and the
// device lists. The state machines are in MainViewPlay.cpp and MainViewRec.cpp, the commands in
// MainViewCmd.cpp, editing and the clipboard in MainViewEdit.cpp, the files in MainViewFile.cpp
// and the automation requests in MainViewOle.cpp.

#include "MainView.h"

#include "Thread.h"

#include "TapiDevs.h"

#include "Clipboard.h"

#include "AppOptProf.h"
#include "AudioEnv.h"
#include "engine/options/DlgHelpers.h"
#include "ErrorRecord.h"
#include "MurCore.h"
#include "OleMessages.h"
#include "ServerHolder.h"
#include "TextHelpers.h"
#include "Time.h"
#include "WaveDevs.h"
#include "WaveFmtUtil.h"
#include "WinApp.h"
#include "viewres.h"

#include <utility>

using dict::audio::OptBool;
using dict::audio::OptInt;
using dict::audio::OptStr;

namespace {
// One host shared by all views and not owned here. Null is a legal state: the views then build
// their own device lists, and the title and recent-file calls do nothing.
IMainViewHost* g_host = nullptr;

// Indexes of the eleven transport buttons and their control ids.
constexpr UINT kButtonIds[11] = {IDC_MV_PLAY,      IDC_MV_PAUSE,     IDC_MV_STOP,   IDC_MV_RECORD,
                                 IDC_MV_BEGIN,     IDC_MV_LEFT,      IDC_MV_RIGHT,  IDC_MV_END,
                                 IDC_MV_SPEEDDOWN, IDC_MV_SPEEDNORM, IDC_MV_SPEEDUP};
} // namespace

IMPLEMENT_DYNCREATE(CMainView, CFormView)

void CMainView::SetHost(IMainViewHost* host) {
    g_host = host;
    // the Options pages and the wizards ask the same host for the hot keys and the product name
    dict::options::AppQueries app;
    // The lambdas keep the bare host pointer, so SetHost(nullptr) has to be called before the host
    // is destroyed; it installs empty queries in their place.
    if (host)
        app = {[host] { return host->GetHotKeys(); }, [host] { return host->GetProdName(); }};
    dict::options::SetAppQueries(std::move(app));
}

IMainViewHost* CMainView::GetHost() {
    return g_host;
}

BOOL CMainView::IsPlayerOnlyMode() {
    // The host's answer is final when there is one. Without it the edition in the option store
    // decides, and the automation engine never counts as player-only.
    if (g_host)
        return g_host->IsPlayerOnly();
    auto* store = dynamic_cast<CAppOptProf*>(dict::audio::GetOptions());
    return store && store->GetEdition() == "EDITION_FOTRA" && !dict::audio::IsAutomationEngine();
}

UINT CMainView::ChooseTemplate() {
    auto* store = dynamic_cast<CAppOptProf*>(dict::audio::GetOptions());
    const CString edition = store ? store->GetEdition() : CString();
    // This runs while the base class is still being constructed, so it must not touch members of
    // the view. The three short editions are tested first and therefore get the short form even
    // when the host reports player-only mode.
    if (edition == "EDITION_ALKOR" || edition == "EDITION_EVLAN" || edition == "EDITION_GUNT")
        return IDD_MAINVIEW_SHORT;
    if (IsPlayerOnlyMode())
        return IDD_MAINVIEW_PLAYER;
    return IDD_MAINVIEW;
}

CMainView::CMainView() : CFormView(ChooseTemplate()) {
    m_template = m_nIDTemplate;
    const BOOL player = m_template == IDD_MAINVIEW_PLAYER;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        // The player form has no Record button, so that slot stays null. Code that walks m_buttons
        // has to test each pointer before using it.
        if (player && kButtonIds[i] == IDC_MV_RECORD)
            continue;
        m_buttons[i] = std::make_unique<CNoDefButton>();
        m_buttons[i]->m_defAllowed = FALSE;
    }
    m_bookAutoShow = OptBool("BookAutoShow");
    m_recFmts = std::make_unique<CMapRecFmts>();
}

CMainView::~CMainView() {
    m_undo.clear();
    m_redo.clear();
    if (m_hWaveOut || m_hWaveIn) {
        // The window is gone; the devices must not call back into it.
        if (m_hWaveOut) {
            ::waveOutReset(m_hWaveOut);
            // The reset above hands all queued buffers back. Without it a queued header could not
            // be unprepared, and the device would refuse to close. The input side below follows
            // the same order for the same reason.
            for (auto& h : m_playHdr)
                if (h.dwFlags & WHDR_PREPARED)
                    ::waveOutUnprepareHeader(m_hWaveOut, &h, sizeof h);
            ::waveOutClose(m_hWaveOut);
        }
        if (m_hWaveIn) {
            ::waveInReset(m_hWaveIn);
            for (auto& h : m_recHdr)
                if (h.dwFlags & WHDR_PREPARED)
                    ::waveInUnprepareHeader(m_hWaveIn, &h, sizeof h);
            ::waveInClose(m_hWaveIn);
        }
    }
    // The devices are closed by now, so no further buffer can arrive. AbortRecThreads needs the
    // sound object, hence the call before m_wave is released.
    if (m_wave && m_recording)
        m_wave->AbortRecThreads();
    m_wave.reset();
    m_openingWave.reset();
    if (dict::audio::IsAutomationEngine()) {
        m_recMixer.MixClose();
        m_playMixer.MixClose();
        ::Sleep(100);
    }
}

// ---- device lists ------------------------------------------------------------------------------

const CWaveDevs& CMainView::WaveIn() {
    // The host's list is preferred so that views share one. The view's own list is built at the
    // first request only, and the reference returned stays owned by the host or by this view.
    // WaveOut and Mixers work the same way.
    if (g_host && g_host->GetWaveInDevs())
        return *g_host->GetWaveInDevs();
    if (!m_ownIn) {
        m_ownIn = std::make_unique<CWaveDevs>();
        m_ownIn->DevInitialize(WAVEDEV_RECORDING);
    }
    return *m_ownIn;
}

const CWaveDevs& CMainView::WaveOut() {
    if (g_host && g_host->GetWaveOutDevs())
        return *g_host->GetWaveOutDevs();
    if (!m_ownOut) {
        m_ownOut = std::make_unique<CWaveDevs>();
        m_ownOut->DevInitialize(WAVEDEV_PLAYBACK);
    }
    return *m_ownOut;
}

const CMixerDevs& CMainView::Mixers() {
    if (g_host && g_host->GetMixerDevs())
        return *g_host->GetMixerDevs();
    if (!m_ownMixers) {
        m_ownMixers = std::make_unique<CMixerDevs>();
        m_ownMixers->DevInitialize();
    }
    return *m_ownMixers;
}

CMapRecFmts* CMainView::GetRecFmtMap() {
    return m_recFmts.get();
}

BOOL CMainView::HasRecDevices() {
    return WaveIn().GetListCount() > 0;
}

BOOL CMainView::HasPlayDevices() {
    return WaveOut().GetListCount() > 0;
}

BOOL CMainView::IsSchemeDevice() {
    // Device, mixer and line ids use -1 for "none" throughout, because 0 is a valid first device.
    return m_scheme.m_waveId != -1;
}

// The playback device set follows the option PlayDev (the default device when it names none of
// the list); a set already on that device keeps its mixer choice.
void CMainView::UpdatePlayDev() {
    const CWaveDevs& out = WaveOut();
    CString name = OptStr("PlayDev");
    int id = out.GetIDByName(name);
    // An unknown name is replaced by the default device's name as well as its id, so the
    // comparison below sees a matching pair. The option itself is not rewritten, and the named
    // device is used again once it is back in the list.
    if (id == -1) {
        id = out.GetDefDev();
        name = out.GetNameByID(id);
    }
    // Leaving here keeps the mixer open. With no device at all (id -1) the shortcut is not taken,
    // so the set is cleared and no stale mixer survives.
    if (m_playDevs.m_waveId == id && m_playDevs.WDevName == name && id != -1)
        return;
    m_playMixer.MixClose();
    m_playDevs.Clear();
    m_playDevs.WDevName = name;
    m_playDevs.m_waveId = id;
    // The -1 is carried along: no wave device gives no mixer id, UseMDev becomes FALSE, and the
    // playback mixer stays closed.
    m_playDevs.m_mixerId = id == -1 ? -1 : out.GetMixerID(id);
    m_playDevs.MDevName = Mixers().GetNameByID(m_playDevs.m_mixerId);
    m_playDevs.UseMDev = m_playDevs.m_mixerId != -1;
    if (m_playDevs.IsUseMDev())
        m_playMixer.MixInitialize(m_playDevs.m_mixerId, m_hWnd, 0);
}

// The recording scheme is the active one of the option store; its device gives the recording
// device set (with the voice-modem line that records through it).
void CMainView::UpdateRecScheme() {
    auto* store = dynamic_cast<CAppOptProf*>(dict::audio::GetOptions());
    const CWaveDevs& in = WaveIn();
    CWSchem scheme;
    BOOL loaded = FALSE;
    if (store) {
        // The lock lives to the end of this block, so reading the active number, creating a first
        // scheme and loading it happen under one hold.
        auto lock = store->LockForWrite();
        CMapWSchem& schemes = store->GetSchemes();
        int active = store->GetInt("ActiveSchem");
        CWSchem probe;
        // none yet (a first start): the default device's microphone with the format the
        // device offers, stored as the active scheme
        if (!IsPlayerOnlyMode() && !dict::audio::IsAutomationEngine() &&
            (active < 0 || !schemes.LoadSchem(probe, active))) {
            CWSchem fresh;
            if (schemes.CreateSchem(fresh, -1, -1)) {
                // SaveSchem's result replaces the old number. If it is negative, the option keeps
                // its value, loaded stays FALSE below, and the default device is used with a
                // cleared scheme.
                active = schemes.SaveSchem(&fresh);
                if (active >= 0)
                    store->SetInt("ActiveSchem", active, FALSE);
            }
        }
        loaded = active >= 0 && schemes.LoadSchem(scheme, active);
    }
    // Wave device ids are only enumeration numbers and can change when hardware comes or goes, so
    // the id is looked up again from the stored name.
    if (loaded)
        scheme.m_waveId = in.GetIDByName(scheme.DeviceName);
    if (!loaded) {
        // Clearing drops whatever a failed load may have left in the local scheme before the
        // default device is entered.
        scheme.Clear();
        scheme.m_waveId = in.GetDefDev();
        scheme.DeviceName = in.GetNameByID(scheme.m_waveId);
    } else if (scheme.m_waveId == -1) {
        // a scheme that names no device of this machine (a first start, or a card gone) records
        // from the default device, as playback does
        scheme.m_waveId = in.GetDefDev();
        scheme.DeviceName = in.GetNameByID(scheme.m_waveId);
    }
    // From here on m_scheme is the source, and the recording device set is derived from it. The
    // old mixer is closed before the set that described it is cleared.
    m_scheme = scheme;
    m_recMixer.MixClose();
    m_recDevs.Clear();
    m_recDevs.WDevName = m_scheme.DeviceName;
    m_recDevs.m_waveId = m_scheme.m_waveId;
    m_recDevs.m_mixerId = m_scheme.m_waveId == -1 ? -1 : in.GetMixerID(m_scheme.m_waveId);
    m_recDevs.MDevName = Mixers().GetNameByID(m_recDevs.m_mixerId);
    m_recDevs.UseMDev = m_recDevs.m_mixerId != -1;
    if (CTapiDevs* tapi = g_host ? g_host->GetTapiDevs() : nullptr) {
        // A negative result means that no voice-modem line records through this wave device, and
        // the telephone fields stay as Clear left them.
        const int line = tapi->FindByWaveIn(m_scheme.m_waveId);
        if (line >= 0) {
            m_recDevs.TDevName = tapi->GetName(line);
            m_recDevs.m_lineId = tapi->GetLineID(line);
            m_recDevs.UseTDev = TRUE;
        }
    }
    if (m_recDevs.IsUseMDev()) {
        m_recMixer.MixInitialize(m_recDevs.m_mixerId, m_hWnd, 0);
        // no input line chosen yet: the microphone, else the mixer's first recording line
        if (m_scheme.LineID == -1 && m_recMixer.IsLines(MIXSIDE_RECORDING)) {
            // The line found here goes into m_scheme only; this function does not write it back to
            // the option store. A mixer without a microphone line answers -1, which leads to the
            // line at index 0.
            m_scheme.LineID =
                m_recMixer.GetLineIDByType(MIXSIDE_RECORDING, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
            if (m_scheme.LineID == -1)
                m_scheme.LineID = m_recMixer.GetLineID(MIXSIDE_RECORDING, 0);
        }
    }
}

// ---- creation ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMainView, CFormView)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_MESSAGE(WM_OLESTANDWIZ, &CMainView::OnMsgOleStandWiz)
ON_MESSAGE(WM_OLERECORD, &CMainView::OnMsgOleRecord)
ON_MESSAGE(WM_OLEOPENFILE, &CMainView::OnMsgOleOpenFile)
ON_MESSAGE(WM_OLENEWFILE, &CMainView::OnMsgOleNewFile)
ON_MESSAGE(WM_OLESAVEAS, &CMainView::OnMsgOleSaveAs)
ON_MESSAGE(WM_OLEPLAY, &CMainView::OnMsgOlePlay)
ON_MESSAGE(WM_OLESETPOS, &CMainView::OnMsgOleSetPos)
ON_MESSAGE(WM_OLESETRECVOL, &CMainView::OnMsgOleSetRecVol)
ON_MESSAGE(WM_OLEGETRECVOL, &CMainView::OnMsgOleGetRecVol)
ON_MESSAGE(WM_OLEAPPENDFILE, &CMainView::OnMsgOleAppendFile)
ON_MESSAGE(WM_OLEFIREEVENT, &CMainView::OnMsgOleFireEvent)
ON_MESSAGE(WM_OLERESETFILE, &CMainView::OnMsgOleResetFile)
ON_MESSAGE(WM_RECTHREADEND, &CMainView::OnRecThreadEnd)
ON_MESSAGE(WM_AUTOSAVEFILE, &CMainView::OnMsgAutoSaveFile)
ON_MESSAGE(WM_BOOKADDED, &CMainView::OnMsgBookAdded)
ON_MESSAGE(WM_WAITTHREADEND, &CMainView::OnMsgWaitThreadEnd)
ON_MESSAGE(WM_BOOKREFRESH, &CMainView::OnMsgBookRefresh)
ON_MESSAGE(WM_VIEWSTATE, &CMainView::OnMsgViewState)
ON_MESSAGE(WM_RENDERFORMAT, &CMainView::OnMsgRenderFormat)
ON_MESSAGE(WM_RENDERALLFORMATS, &CMainView::OnMsgRenderAllFormats)
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

int CMainView::OnCreate(LPCREATESTRUCT cs) {
    // The base class goes first, and a failure there ends the creation. The window handle already
    // exists at this point, which matters because both device updates pass m_hWnd to the mixers.
    if (CFormView::OnCreate(cs) == -1)
        return -1;
    // 1. Devices, mixers and the recording scheme.
    m_playMixer.MixClose();
    m_playDevs.Clear();
    UpdatePlayDev();
    m_recMixer.MixClose();
    m_recDevs.Clear();
    UpdateRecScheme();
    // 2. The line's volume swept to the top and back once, when asked to.
    if (OptInt("RecVolMax") == 1 && m_scheme.LineID != -1 && m_recDevs.IsUseMDev()) {
        // 65535 is the top of the mixer's volume scale. A negative Volume in the scheme means
        // there is no level to return to, and the line then stays at the top.
        m_recMixer.SetVolumeValue(MIXSIDE_RECORDING, m_scheme.LineID, 65535);
        if (m_scheme.Volume >= 0)
            m_recMixer.SetVolumeValue(MIXSIDE_RECORDING, m_scheme.LineID, static_cast<UINT>(m_scheme.Volume));
    }
    return 0;
}

void CMainView::DoDataExchange(CDataExchange* dx) {
    CFormView::DoDataExchange(dx);
}

void CMainView::OnInitialUpdate() {
    // MFC may call this more than once for a view, so each child control is attached or created
    // only while it has no window handle yet.
    CFormView::OnInitialUpdate();
    // The eight transport buttons and the two sliders of the form.
    for (size_t i = 0; i < 8; ++i)
        if (m_buttons[i] && !m_buttons[i]->m_hWnd && GetDlgItem(static_cast<int>(kButtonIds[i])))
            m_buttons[i]->SubclassDlgItem(kButtonIds[i], this);
    if (!m_posSlider.m_hWnd && GetDlgItem(IDC_MV_POSSLIDER))
        m_posSlider.SubclassDlgItem(IDC_MV_POSSLIDER, this);
    if (!m_volSlider.m_hWnd && GetDlgItem(IDC_MV_VOLSLIDER))
        m_volSlider.SubclassDlgItem(IDC_MV_VOLSLIDER, this);
    // 2. The three speed buttons share the Play button's place.
    if (RECT down, norm, up; SpeedButtonPlaces(this, IDC_MV_PLAY, down, norm, up)) {
        // The indexes 8 to 10 are the last three entries of kButtonIds, which the loop above
        // leaves out. The buttons are created without WS_VISIBLE and so start hidden, leaving the
        // Play button in view.
        const struct {
            size_t index;
            RECT rect;
            const char* text;
        } speed[] = {{8, down, "-"}, {9, norm, "x1"}, {10, up, "+"}};
        for (const auto& s : speed)
            if (m_buttons[s.index] && !m_buttons[s.index]->m_hWnd)
                m_buttons[s.index]->CreateEx(0, "BUTTON", s.text, WS_CHILD | BS_PUSHBUTTON, s.rect, this,
                                             kButtonIds[s.index]);
    }
    // 3. Sliders and the step list.
    if (m_volSlider.m_hWnd) {
        // The volume slider runs from 0 to 70 with a tick every 10, which gives eight ticks; a
        // page step moves by one tick.
        m_volSlider.SetRange(0, 70);
        m_volSlider.SetLineSize(1);
        m_volSlider.SetPageSize(10);
        m_volSlider.SetTicFreq(10);
    }
    if (m_posSlider.m_hWnd) {
        // The position slider has 200 fixed steps whatever the length of the sound, so a page of
        // 20 is a tenth of the track.
        m_posSlider.SetRange(0, 200);
        m_posSlider.SetLineSize(1);
        m_posSlider.SetPageSize(20);
        m_posSlider.SetPos(0);
    }
    // 4. The status line's place is taken by the status strip.
    if (CWnd* status = GetDlgItem(IDC_MV_STATUS))
        status->ShowWindow(SW_HIDE);
    InitDisplay();
    // A sound that was set before the first update is kept; otherwise an empty start would leave
    // m_wave null.
    if (!m_wave)
        NewFile(TRUE);
    m_initDone = TRUE;
    ConnectFCtrl(OptBool("FCEnable"));
    // 6. The start-up action.
    if (OptBool("SURec")) {
        // SURec takes precedence: in player-only mode it starts nothing, and SUPlay is not looked
        // at either.
        if (!IsPlayerOnlyMode()) {
            // The position is moved to the end of the sound before the command is posted. Posting
            // rather than calling lets this initialisation finish first, since the command runs
            // only when the message loop gets to it.
            m_pos = m_wave ? m_wave->GetLength() : 0;
            PostMessage(WM_COMMAND, IDC_MV_RECORD, 0);
        }
    } else if (OptBool("SUPlay")) {
        PostMessage(WM_COMMAND, IDC_MV_PLAY, 0);
    }
    UpdateView();
}

void CMainView::OnDestroy() {
    // Stopping comes first, while the window can still receive messages; PostEvent and the other
    // senders drop everything once m_hWnd is null.
    StopView();
    ConnectFCtrl(FALSE);
    KillTimer(2);
    KillTimer(3);
    if (!dict::audio::IsAutomationEngine()) {
        if (COptProf* store = dict::audio::GetOptions()) {
            // The automation engine leaves the stored options alone, and an empty key path means
            // there is no place to write to. A failed write is reported, but the window is
            // destroyed all the same.
            if (!store->GetKeyPath().IsEmpty() && !store->WriteRegOpt()) {
                theLastError.AddPoint("CMainView::OnDestroy_1");
                ReportError();
            }
        }
    }
    CFormView::OnDestroy();
}

// ---- the window procedure ------------------------------------------------------------------------

UINT CtrlIdToCmd(UINT id) {
    switch (id) {
    case IDC_MV_PLAY:
        return viewcmd::Play;
    case IDC_MV_STOP:
        return viewcmd::Stop;
    case IDC_MV_PAUSE:
        return viewcmd::Pause;
    case IDC_MV_BEGIN:
        return viewcmd::Home;
    case IDC_MV_LEFT:
        return viewcmd::Left;
    case IDC_MV_END:
        return viewcmd::End;
    case IDC_MV_RIGHT:
        return viewcmd::Right;
    case IDC_MV_RECORD:
        return viewcmd::Record;
    case IDC_MV_PLAYVOL:
        return viewcmd::PlayVolume;
    case IDC_MV_RECVOL:
        return viewcmd::RecVolume;
    case IDC_MV_SPEEDUP:
        return viewcmd::SpeedUp;
    case IDC_MV_SPEEDDOWN:
        return viewcmd::SpeedDown;
    case IDC_MV_SPEEDNORM:
        return viewcmd::SpeedNormal;
    default:
        // Ids that belong to no button pass through unchanged, so menu items that carry command
        // numbers directly take the same route as the buttons.
        return id;
    }
}

LRESULT CMainView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // DisplayProc sees each message before anything else here. When it returns TRUE, its result is
    // final and neither the switch nor the message map runs.
    if (LRESULT handled = 0; DisplayProc(message, wParam, lParam, handled))
        return handled;
    switch (message) {
    // The finished buffers arrive as window messages, so they are handled on the window's own
    // thread and in turn with commands and timers. Here wParam is the device and lParam the
    // header.
    case MM_WOM_DONE:
        OnWaveOutDone(reinterpret_cast<HWAVEOUT>(wParam), reinterpret_cast<WAVEHDR*>(lParam));
        return 0;
    case MM_WIM_DATA:
        RecedBuf(reinterpret_cast<WAVEHDR*>(lParam));
        return 0;
    case WM_COMMAND: {
        // The whole wParam is taken, including the notification code in its high word. A button
        // click has code 0 and matches its id; a notification with another code matches no case,
        // lies above the command range and goes on to the base class.
        const UINT cmd = CtrlIdToCmd(static_cast<UINT>(wParam));
        if (cmd >= viewcmd::New && cmd <= viewcmd::kLast - 1) {
            DoCommand(cmd);
            return 0;
        }
        break;
    }
    case WM_NOTIFY: {
        // the spin buttons move the marks
        const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
        if (nm && nm->code == UDN_DELTAPOS && (nm->idFrom == IDC_MV_SPINLEFT || nm->idFrom == IDC_MV_SPINRIGHT)) {
            const auto* ud = reinterpret_cast<const NMUPDOWN*>(lParam);
            // UDN_DELTAPOS comes before the spin button changes its own position, and iDelta is
            // the signed step. Returning 0 lets the control carry out the change.
            SetMark(nm->idFrom == IDC_MV_SPINLEFT ? 1 : 2, TRUE, ud->iDelta);
            UpdateView();
            return 0;
        }
        break;
    }
    case WM_OLESTOPREC:
        StopRecView();
        return 0;
    case WM_OLESTOPPLAY:
        StopPlayView();
        return 0;
    case WM_OLEPAUSE:
        // Pause and resume both end in the same PauseView call, so the test of m_paused decides
        // the direction: a second pause request does nothing instead of resuming.
        if (!m_paused)
            PauseView(FALSE);
        return 0;
    case WM_OLERESUME:
        if (m_paused)
            PauseView(FALSE);
        return 0;
    case WM_OLEHOME:
        GoHome();
        return 0;
    case WM_OLEEND:
        GoEnd();
        return 0;
    case WM_OLESTEPLEFT:
        StepLeft();
        return 0;
    case WM_OLESTEPRIGHT:
        StepRight();
        return 0;
    default:
        break;
    }
    // The message map is served from here, so the ON_MESSAGE handlers and OnTimer depend on this
    // call.
    return CFormView::WindowProc(message, wParam, lParam);
}

// ---- timers --------------------------------------------------------------------------------------

void CMainView::OnTimer(UINT_PTR id) {
    switch (id) {
    case 1:
        // the cursor rested on the File group: the file picture is ready to be dragged
        KillTimer(1);
        if (!m_hover[0]) {
            m_hover[0] = 1;
            UpdateView();
        }
        return;
    case 2:
        OnStatusTimer();
        return;
    case 3:
        KillTimer(3);
        // This one is a single shot too. A pause may have ended, or playback stopped, before the
        // time ran out; without both tests PauseView could then pause a running sound.
        if (m_paused && m_playing)
            PauseView(FALSE);
        return;
    default:
        CFormView::OnTimer(id);
    }
}

// ---- events and state ----------------------------------------------------------------------------

void CMainView::PostEvent(int dispid) {
    // Events are posted, so they fire from the message loop after the caller has finished changing
    // its state. Without a window the event is dropped.
    if (m_hWnd)
        ::PostMessage(m_hWnd, WM_OLEFIREEVENT, static_cast<WPARAM>(dispid), 0);
}

LRESULT CMainView::OnOleFireEvent(LONG dispid) {
    // The log entry comes before the lookup, so an event is recorded even when no automation
    // object is there to receive it.
    m_eventLog.push_back(static_cast<int>(dispid));
    if (CServerHolder* holder = GetServerHolder())
        if (CMurCore* core = holder->GetObject())
            core->FireEvent(static_cast<DISPID>(dispid));
    return 0;
}

HWND CMainView::GetFrameWnd() {
    // Null is returned both before the window exists and when no frame encloses the view;
    // PostToFrame then drops its message.
    CFrameWnd* frame = m_hWnd ? GetParentFrame() : nullptr;
    return frame ? frame->GetSafeHwnd() : nullptr;
}

void CMainView::PostViewState(WPARAM state) {
    // The state is logged even when there is no frame to post it to.
    m_stateLog.push_back(static_cast<int>(state));
    PostToFrame(WM_VIEWSTATE, state, 0);
}

void CMainView::PostToView(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_hWnd)
        ::PostMessage(m_hWnd, message, wParam, lParam);
}

void CMainView::SendToView(UINT message, WPARAM wParam, LPARAM lParam) {
    // Unlike PostToView this waits for the handler to return, so pointers to the caller's local
    // data may be passed; from another thread it blocks until the view's thread answers.
    if (m_hWnd)
        ::SendMessage(m_hWnd, message, wParam, lParam);
}

void CMainView::PostToFrame(UINT message, WPARAM wParam, LPARAM lParam) {
    if (HWND frame = GetFrameWnd())
        ::PostMessage(frame, message, wParam, lParam);
}

LRESULT CMainView::OnMsgViewState(WPARAM, LPARAM) {
    return 0;
}

void CMainView::ReportError() {
    dict::audio::ReportError();
}

void CMainView::FocusButton(UINT id) {
    // The focus moves only while the frame is in the foreground, so a state change does not shift
    // it while the user works elsewhere. Without a host it is never moved.
    if (g_host && g_host->IsFrameForeground())
        if (CWnd* b = GetDlgItem(static_cast<int>(id)))
            b->SetFocus();
}

void CMainView::ShowRunning() {
    UpdateView();
    FocusButton(IDC_MV_STOP);
    ShowState(TRUE);
    PostViewState(VIEWSTATE_RUNNING);
}

// ---- position and selection ------------------------------------------------------------------------

void CMainView::SetPos(DWORD position, BOOL align, BOOL notify) {
    // Without a sound the only valid position is 0, and NotifyBookScroll is not called even if
    // notify is set.
    if (!m_wave) {
        m_pos = 0;
        return;
    }
    // The limit is applied before the alignment: in a sound of length 480000 a request for 600000
    // becomes 480000, and that value is then aligned. The end itself is a valid position.
    if (position > m_wave->GetLength())
        position = m_wave->GetLength();
    if (align)
        m_wave->AlignPos(&position);
    m_pos = position;
    if (notify)
        NotifyBookScroll();
}

void CMainView::GetSelection(DWORD& start, DWORD& end) const {
    if (m_selPresent) {
        start = m_selStart;
        end = m_selEnd;
    } else {
        // Both values are 0xFFFFFFFF when nothing is selected. Callers must test for that value
        // and not just for start equal to end.
        start = end = 0xFFFFFFFFu;
    }
}

void CMainView::AddRecentFile(const char* path) {
    // Null and empty paths are filtered here, so the host only gets paths with text in them.
    if (g_host && path && *path)
        g_host->AddToRecentFileList(path);
}

void CMainView::RemoveRecentFile(const char* path) {
    if (g_host && path && *path)
        g_host->RemoveRecentFile(path);
}

void CMainView::SetTitleText(const char* path, int mode) {
    if (g_host)
        g_host->SetTitleText(path, mode);
}

// ---- progress, undo and the messages of the neighbours
// ------------------------------------------------------

void CMainView::PostBooksChanged() {
    // Posting delays the reaction until the current change has returned to the message loop.
    PostToView(WM_BOOKSCHANGED, 0, 0);
}

// ---- the automation request messages ------------------------------------------------------------------

LRESULT CMainView::OnMsgOleStandWiz(WPARAM wParam, LPARAM lParam) {
    // The parameters carry addresses in the requester's memory. They must stay valid until the
    // handler returns, which holds for a sent message but not for a posted one with local data.
    return OnOleStandWiz(reinterpret_cast<HWND>(wParam), reinterpret_cast<double*>(lParam));
}
LRESULT CMainView::OnMsgOleRecord(WPARAM, LPARAM) {
    return OnOleRecord();
}
LRESULT CMainView::OnMsgOleOpenFile(WPARAM wParam, LPARAM) {
    return OnOleOpenFile(reinterpret_cast<const char*>(wParam));
}
LRESULT CMainView::OnMsgOleNewFile(WPARAM wParam, LPARAM) {
    return OnOleNewFile(reinterpret_cast<const char*>(wParam));
}
LRESULT CMainView::OnMsgOleSaveAs(WPARAM wParam, LPARAM) {
    return OnOleSaveAs(reinterpret_cast<const char*>(wParam));
}
LRESULT CMainView::OnMsgOlePlay(WPARAM, LPARAM) {
    return OnOlePlay();
}
LRESULT CMainView::OnMsgOleSetPos(WPARAM wParam, LPARAM) {
    // The position comes by address because a double cannot travel as a value: the conversion to
    // WPARAM would cut off its fraction.
    return OnOleSetPos(reinterpret_cast<double*>(wParam));
}
LRESULT CMainView::OnMsgOleSetRecVol(WPARAM wParam, LPARAM) {
    // The volume is passed by value, while the matching query below needs an address to write its
    // answer to.
    return OnOleSetRecVol(static_cast<LONG>(wParam));
}
LRESULT CMainView::OnMsgOleGetRecVol(WPARAM wParam, LPARAM) {
    return OnOleGetRecVol(reinterpret_cast<LONG*>(wParam));
}
LRESULT CMainView::OnMsgOleAppendFile(WPARAM wParam, LPARAM lParam) {
    return OnOleAppendFile(reinterpret_cast<LONG*>(wParam), reinterpret_cast<OleAppendReq*>(lParam));
}
LRESULT CMainView::OnMsgOleFireEvent(WPARAM wParam, LPARAM) {
    // This is the receiving end of PostEvent. The id went from int to WPARAM and returns to LONG
    // here, which keeps negative ids intact: -5 arrives as -5.
    return OnOleFireEvent(static_cast<LONG>(wParam));
}
LRESULT CMainView::OnMsgOleResetFile(WPARAM, LPARAM) {
    return OnOleResetFile();
}
