// The foot control of the main view (connection and pedal actions), the tool-tip texts of the
// view's controls, and the position in seconds the display and the thin view read.

#include "MainView.h"

#include "AudioEnv.h"
#include "FootMap.h"
#include "OptProf.h"
#include "TextHelpers.h"
#include "ToolTip.h"
#include "WaveFileRec.h"
#include "WaveFmtUtil.h"
#include "viewres.h"

#include <algorithm>
#include <cstring>

using dict::audio::OptBool;
using dict::audio::OptDouble;
using dict::audio::OptInt;
using dict::audio::OptStr;

namespace {
// Pedal actions (values of FCPedalFunc).
constexpr int kStepBack = 1;
constexpr int kPlayBack = 2;
constexpr int kPlay = 3;
constexpr int kPlayForward = 4;
constexpr int kStepForward = 5;
constexpr int kPlayStepBack = 6;

// The device-failure notice counts as a release.
constexpr WPARAM kPedalDown = 1;

// The zero fill comes first, so without an option store the caller still reads defined values and
// gets a count of 0.
int ReadArr(const char* name, int* out, int n) {
    std::fill(out, out + n, 0);
    COptProf* store = dict::audio::GetOptions();
    return store ? store->GetArr(name, out, n) : 0;
}
} // namespace

// Prefers the host's map; without one, the callers share a single function-local map that lives
// until the program ends.
CFootMap& CMainView::FootMap() {
    if (GetHost())
        if (CFootMap* map = GetHost()->GetFootMap())
            return *map;
    static CFootMap own;
    return own;
}

// Registers this window with the pedal map or takes it out again. The parameters must be in place
// before Connect, and they are set again only while the message number is 0 or the frame differs.
void CMainView::ConnectFCtrl(BOOL on) {
    if (!m_hWnd)
        return;
    CFootMap& map = FootMap();
    // also with the pedals off, since the Options' Foot Control page lists the devices by
    // their mask; once for the frame of this view
    if (!map.GetParam().nClientMsg || map.GetParam().hMainWnd != GetFrameWnd()) {
        CFootMapParam p;
        p.nMaskSupp = OptInt("FCMaskSupp");
        p.nClientMsg = WM_FCPEDAL;
        p.nFreeDevMsg = WM_FCFREEDEV;
        p.hMainWnd = GetFrameWnd();
        p.bNoMutex = dict::audio::IsAutomationEngine();
        p.nTimeScan = OptInt("FCTimeScan");
        p.nTimeCloseCOM = OptInt("FCTimeCloseCOM");
        map.SetParam(p);
    }
    if (!on) {
        // A client is also removed without a handle if the map knows devices.
        if (m_footHandle || map.DeviceCount() > 0)
            map.RemoveClient(0, m_hWnd);
        m_footHandle = 0;
        return;
    }
    const int pedals = OptInt("FCNumbPedal");
    m_footHandle =
        map.Connect(static_cast<DWORD>(OptInt("FCDevMainID")), OptStr("FCDevName"), m_hWnd, pedals);
    if (m_footHandle) {
        // learnt codes of the pedals; without them the device keeps its own map
        int events[5];
        if (ReadArr("FCPedalEvent", events, 5) > 0)
            map.SetPedalMap(m_footHandle, events, pedals);
        map.SetScan(m_footHandle, TRUE, FALSE);
    }
}

// lParam is the zero-based pedal. The action table is read anew at each event, so a changed
// assignment works at the next press without connecting again.
void CMainView::OnFCPedal(WPARAM wParam, LPARAM lParam) {
    if (!m_wave)
        return;
    int funcs[5];
    ReadArr("FCPedalFunc", funcs, 5);
    // funcs has five entries, so any other number is dropped before it could index past the table.
    if (lParam < 0 || lParam > 4)
        return;
    const BOOL press = wParam == kPedalDown;
    const int action = funcs[lParam];
    // Running playback is switched in place, without a stop. In a pause SetSpeedPlayNew only
    // stores direction and speed, and PauseView then resumes with them.
    auto playAt = [this](BOOL backward, double speed) {
        if (m_playing) {
            SetSpeedPlayNew(backward, speed);
            if (m_paused)
                PauseView(FALSE);
        } else {
            StartPlayView(backward, speed);
        }
    };
    switch (action) {
    case kStepBack:
    case kStepForward:
        if (!press)
            return;
        // Stopping first lets StepBy move a resting position; during playback it would restart the
        // buffer queue.
        if (m_playing)
            StopPlayView();
        StepBy(action == kStepBack ? -OptDouble("FCBackStep") : OptDouble("FCForwStep"));
        break;
    case kPlayBack:
    case kPlayForward:
        if (press)
            playAt(action == kPlayBack, OptDouble(action == kPlayBack ? "FCBackSpeed" : "FCForwSpeed"));
        else if (m_playing)
            StopPlayView();
        break;
    case kPlay:
    case kPlayStepBack:
        if (press) {
            if (m_playing) {
                if (m_paused)
                    PauseView(FALSE);
            } else {
                StartPlayView(FALSE, 1.0);
            }
        } else {
            // The stop comes before the step, so the step counts from where playback ended: with
            // FCStopStep 2.0, a release at 20.5 s leaves the position at about 18.5 s.
            if (m_playing)
                StopPlayView();
            if (action == kPlayStepBack)
                StepBy(-OptDouble("FCStopStep"));
        }
        break;
    default:
        // An unassigned pedal has action 0 and ends here, without a redraw.
        return;
    }
    UpdateView();
}

// ---- tool tips -------------------------------------------------------------------------------------

BOOL CMainView::OnToolTipText(NMHDR* nm, LRESULT* result) {
    if (result)
        *result = 0;
    if (!nm || !OptBool("ViewShowTips"))
        return FALSE;
    auto* tt = reinterpret_cast<NMTTDISPINFO*>(nm);
    UINT id = static_cast<UINT>(nm->idFrom);
    // With this flag idFrom holds a window handle instead of a control id.
    if (tt->uFlags & TTF_IDISHWND)
        id = static_cast<UINT>(::GetDlgCtrlID(reinterpret_cast<HWND>(nm->idFrom)));
    if (id == IDC_MV_VOLSLIDER) {
        // The slider shares one control id for two volumes, so the level type picks the command; a
        // type other than 0 or 1 gives 0 and thus no tip.
        const int kind = OptInt("ViewTypeLevel");
        id = kind == 0 ? viewcmd::PlayVolume : kind == 1 ? viewcmd::RecVolume : 0;
    } else {
        id = CtrlIdToCmd(id);
    }
    if (!id)
        return FALSE;
    IMainViewHost* host = GetHost();
    CString text;
    if (id == IDC_MV_FILEPIC || id == IDC_MV_SELPIC) {
        text = FormatRes(id == IDC_MV_FILEPIC ? 58394 : 58398);
    } else if (host) {
        switch (id) {
        case viewcmd::Pause:
            // The cases of this switch refresh the host's text for the command, and GetTipText
            // below reads it back, so they have to run first.
            host->SetTipText(id, FormatRes(m_paused ? 58401 : 58383));
            break;
        case viewcmd::Record: {
            CString mode = GetRecTipText();
            host->SetTipFormatted(id, mode.IsEmpty() ? "" : (" " + mode).GetString());
            break;
        }
        case viewcmd::SpeedUp:
        case viewcmd::SpeedDown: {
            // the step the button would take from the current speed
            const BOOL plus = id == viewcmd::SpeedUp ? m_speed >= 1.0 : m_speed > 1.0;
            host->SetTipFormatted(
                id, NumToText(OptDouble(plus ? "PlaySpeedPlus" : "PlaySpeedMinus")).GetString());
            break;
        }
        case viewcmd::Undo:
        case viewcmd::Redo: {
            // the step the command would take back or do again
            const auto& list = id == viewcmd::Undo ? m_undo : m_redo;
            // The newest step is at the back of the list; an empty list must not be asked for it.
            const CString action = list.empty() ? CString() : GetUndoKindText(list.back()->kind);
            host->SetTipFormatted(id, action.IsEmpty() ? "" : (" " + action).GetString());
            break;
        }
        case viewcmd::Options: {
            const CString profile = host->GetProfileTipName();
            host->SetTipFormatted(id, profile.IsEmpty() ? "" : (" <" + profile + ">").GetString());
            break;
        }
        default:
            break;
        }
        text = host->GetTipText(id);
    }
    if (text.IsEmpty())
        return FALSE;
    // strncpy writes no terminator when the text fills the space, so the last byte is set by hand
    // and longer texts are cut.
    std::strncpy(tt->szText, text.GetString(), sizeof tt->szText - 1);
    tt->szText[sizeof tt->szText - 1] = 0;
    // The tip has to point into the notification's own buffer, since the local text is gone after
    // the return.
    tt->lpszText = tt->szText;
    if (result)
        *result = TRUE;
    return TRUE;
}

// ---- position ----------------------------------------------------------------------------------------

double CMainView::GetPosSec() {
    return GetPosSec(FALSE);
}

double CMainView::GetPosSec(BOOL remaining) {
    if (!m_wave)
        return 0;
    const double pos = BytesToSec(m_wave->GetWFmt(), m_pos, 1);
    if (!remaining)
        return pos;
    // At 12 s of a 30 s sound this gives 18; a position beyond the length gives 0 rather than a
    // negative time.
    return std::max(0.0, m_wave->GetLenSec() - pos);
}
