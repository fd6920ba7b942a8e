// The main frame's window states (normal, minimised, in the tray, hidden), the tray icon and
// its menus, the state icons with their blinking, and the taskbar flash.

#include "MainFrame.h"
#include "ThinView.h"

#include "MainApp.h"
#include "appres.h"

#include "ErrorRecord.h"
#include "MurCore.h"
#include "OleMessages.h"
#include "ServerHolder.h"
#include "TextHelpers.h"

#include <cstring>
#include <optional>

namespace {
// The tip text of the tray icon: at most 127 characters and the terminator.
void SetTip(NOTIFYICONDATA& nid, const char* text) {
    // strncpy leaves no terminator when the text fills the limit, so the next line writes one. A
    // null text becomes an empty tip.
    std::strncpy(nid.szTip, text ? text : "", sizeof nid.szTip - 1);
    nid.szTip[sizeof nid.szTip - 1] = 0;
}
} // namespace

// Relies on the window handle, icon id and callback message already being in m_nid; only the tip,
// flags and icon are filled here. The icon is the last one SetStateIcon stored.
void CMainFrame::TrayAdd(const char* tip) {
    SetTip(m_nid, tip);
    m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_nid.hIcon = m_hIconCur;
    ::Shell_NotifyIcon(NIM_ADD, &m_nid);
    m_bTrayShown = TRUE;
}

// The flag makes a repeated call harmless, which OnOleTrayDel needs because it calls this in
// whatever state the frame is.
void CMainFrame::TrayDel() {
    if (!m_bTrayShown)
        return;
    ::Shell_NotifyIcon(NIM_DELETE, &m_nid);
    m_bTrayShown = FALSE;
}

// Leaves the normal state in the way MinMode names: 0 minimises, 1 goes to the tray, 2 hides.
// Modes 1 and 2 need their mutex, and when they can't be completed the end of the method falls
// back to a plain minimise.
void CMainFrame::Minimize() {
    if (m_nState != FRAME_NORMAL)
        return;
    CAppOptProf& opt = theApp.Options();
    const int mode = opt.GetInt("MinMode");
    if (mode < 0 || mode > 2)
        return;
    bool ok = false;
    if (mode == 0) {
        m_nState = FRAME_MINIMIZED;
        ShowWindow(SW_MINIMIZE);
        return;
    }
    if (mode == 1) {
        // A timeout of 0 means the lock is tried without waiting, so the interface doesn't hang
        // when another holder has the mutex. The hold flag records that this frame must unlock it
        // later.
        if (m_sysTray && m_sysTray->Lock(0)) {
            m_bHoldSysTray = TRUE;
            CString title;
            GetWindowText(title);
            TrayAdd(title);
            ShowToolFrames(SW_HIDE);
            ShowWindow(SW_HIDE);
            m_nState = FRAME_TRAY;
            ok = true;
        }
    } else if (m_hideAll && m_hideAll->Lock(0)) {
        m_bHoldHideAll = TRUE;
        CHotKeys* keys = theApp.GetHotKeys();
        bool go = true;
        // A hidden window has neither a taskbar button nor a tray icon, so hiding is refused
        // unless hot-key command 1 is registered. The refusal still ends in a plain minimise.
        if (!keys || !keys->IsCmdRegistered(1)) {
            CString cmdText = keys ? keys->GetCmdText(1) : CString();
            theApp.DoMessageBox(FormatRes(58612, cmdText), MB_OK | MB_ICONWARNING, 0);
            go = false;
        } else if (opt.GetBool("MinHideMes")) {
            CString key = HotKeyToText(keys->GetCmdCode(1));
            // Any answer but Yes leaves ok false, and the window is minimised instead.
            go = theApp.DoMessageBox(FormatRes(58711, key), MB_YESNO | MB_ICONWARNING, 0) == IDYES;
        }
        if (go) {
            ShowToolFrames(SW_HIDE);
            RECT before;
            GetWindowRect(&before);
            if (opt.GetBool("MinHideEff")) {
                s_bHideEffect = TRUE;
                RECT r = before;
                // The loop counts on its own copy of the rectangle, so it ends even if the window
                // won't shrink that far. A height of 300 takes 59 steps of 5 and stops at 5.
                while (r.bottom - r.top > 5) {
                    r.bottom -= 5;
                    MoveWindow(&r, TRUE);
                    UpdateWindow();
                    ::Sleep(1);
                }
                ::Sleep(1000);
                s_bHideEffect = FALSE;
            }
            ShowWindow(SW_HIDE);
            MoveWindow(&before, FALSE); // the window comes back in its own size
            m_nState = FRAME_HIDDEN;
            // Restore reports an error that is set when the window comes back. Clearing it here
            // limits that report to errors raised while hidden.
            theLastError.Clear();
            ok = true;
        }
    }
    // Reached with a busy or missing mutex, an unregistered hot key or a refused question. A mutex
    // already taken must be given back, or it would stay locked while the window is merely
    // minimised.
    if (!ok) {
        if (m_bHoldSysTray && m_sysTray) {
            m_sysTray->Unlock();
            m_bHoldSysTray = FALSE;
        }
        if (m_bHoldHideAll && m_hideAll) {
            m_hideAll->Unlock();
            m_bHoldHideAll = FALSE;
        }
        m_nState = FRAME_MINIMIZED;
        ShowWindow(SW_MINIMIZE);
    }
}

void CMainFrame::Restore() {
    if (m_nState == FRAME_NORMAL)
        return;
    // Kept before ShowWindow, because showing a minimised window sends a size message and OnSize
    // then sets m_nState to normal.
    const int from = m_nState;
    BOOL reportHeld = FALSE;
    ShowWindow(SW_SHOWNORMAL);
    if (from == FRAME_TRAY) {
        // The tray state doesn't imply a held mutex: OnOleTrayAdd enters it without locking, and
        // unlocking then would be wrong.
        if (m_bHoldSysTray && m_sysTray)
            m_sysTray->Unlock();
        m_bHoldSysTray = FALSE;
        TrayDel();
    } else if (from == FRAME_HIDDEN) {
        // Only decided here; the message itself comes last, when the window is visible and the
        // state is normal again.
        reportHeld = theLastError.IsSet() && !theApp.Options().GetBool("MinHideErr");
        if (m_bHoldHideAll && m_hideAll)
            m_hideAll->Unlock();
        m_bHoldHideAll = FALSE;
    }
    m_nState = FRAME_NORMAL;
    ShowToolFrames(SW_SHOW);
    SetForegroundWindow();
    ViewUpdate();
    if (reportHeld)
        theApp.ReportError();
}

void CMainFrame::OnSysCommand(UINT cmd, LPARAM lParam) {
    // The system uses the low four bits itself, so they are masked off: a restore can arrive as
    // 0xF122 and must still match SC_RESTORE, 0xF120.
    switch (cmd & 0xFFF0) {
    case SC_MINIMIZE:
        Minimize();
        return;
    case SC_RESTORE:
        Restore();
        return;
    default:
        // Passes on the message being handled with its original parameters, which is why lParam
        // isn't needed.
        Default();
        (void)lParam;
        return;
    }
}

void CMainFrame::OnSize(UINT type, int cx, int cy) {
    // Follows minimising and restoring that didn't go through Minimize or Restore. The tray and
    // hidden states are left alone, since Restore still has to release their mutex or icon.
    if (type == SIZE_MINIMIZED && m_nState == FRAME_NORMAL)
        m_nState = FRAME_MINIMIZED;
    else if (type == SIZE_RESTORED && m_nState == FRAME_MINIMIZED)
        m_nState = FRAME_NORMAL;
    CDockFrame::OnSize(type, cx, cy);
}

// ---------------------------------------------------------------- tray in the automation face

LRESULT CMainFrame::OnOleTrayAdd(WPARAM, LPARAM) {
    // A second request would add the icon twice. Unlike Minimize, this path neither hides the
    // window nor takes the mutex.
    if (m_nState == FRAME_TRAY)
        return 0;
    TrayAdd(theApp.Product().GetProdName());
    m_nState = FRAME_TRAY;
    return 0;
}

LRESULT CMainFrame::OnOleTrayDel(WPARAM, LPARAM) {
    TrayDel();
    m_nState = FRAME_NORMAL;
    return 0;
}

// ---------------------------------------------------------------- tray mouse and menus

LRESULT CMainFrame::OnTrayNotify(WPARAM wParam, LPARAM lParam) {
    const UINT mouse = static_cast<UINT>(lParam);
    // The range covers the press, release and double-click of the left and right buttons, so mouse
    // moves over the icon are dropped.
    if (wParam != 1 || mouse < WM_LBUTTONDOWN || mouse > WM_RBUTTONDBLCLK)
        return 0;
    const BOOL automation = theApp.IsAutomation();
    const bool left = mouse == WM_LBUTTONDOWN || mouse == WM_LBUTTONUP || mouse == WM_LBUTTONDBLCLK;
    if (automation && left)
        return 0;
    switch (mouse) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // A release counts only after a press seen here. In a left double-click the first release
        // restores, the double-click finds the state already normal, and the last release finds
        // the flag cleared.
        m_bTrayButton = TRUE;
        break;
    case WM_LBUTTONUP:
        if (m_bTrayButton) {
            m_bTrayButton = FALSE;
            Restore();
        }
        break;
    case WM_LBUTTONDBLCLK:
        m_bTrayButton = FALSE;
        Restore();
        break;
    case WM_RBUTTONUP:
        if (!m_bTrayButton)
            break;
        [[fallthrough]];
    case WM_RBUTTONDBLCLK:
        m_bTrayButton = FALSE;
        if (automation)
            TrackOleTrayMenu();
        else
            TrackTrayMenu();
        break;
    default:
        break;
    }
    return 0;
}

// Brings the popup up to date just before it opens, since the view's state may have changed since
// the last time.
void CMainFrame::PrepareTrayMenu(BOOL automation) {
    HMENU popup = ::GetSubMenu(m_trayMenu, 0);
    if (!popup)
        return;
    auto grey = [popup](UINT id, bool off) {
        ::EnableMenuItem(popup, id, MF_BYCOMMAND | (off ? MF_GRAYED : MF_ENABLED));
    };
    const bool recording = ViewIsRecording() != FALSE;
    if (!automation) {
        CString text;
        text.LoadString(recording && ViewIsPaused() ? 58708 : 58707);
        // The result is -1 when the popup has no such item. ModifyMenu also resets the item's
        // state, so the greying has to come after it.
        if (::GetMenuState(popup, ID_AUDIO_PAUSE, MF_BYCOMMAND) != static_cast<UINT>(-1))
            ::ModifyMenu(popup, ID_AUDIO_PAUSE, MF_BYCOMMAND | MF_STRING, ID_AUDIO_PAUSE, text);
        grey(ID_AUDIO_RECORD, recording || !ViewCheckCmd(ID_AUDIO_RECORD));
        grey(ID_AUDIO_PAUSE, !ViewCheckCmd(ID_AUDIO_PAUSE));
        grey(ID_AUDIO_STOP, !ViewCheckCmd(ID_AUDIO_STOP));
    } else {
        grey(ID_AUDIO_RECORD, recording || !ViewCheckCmd(ID_AUDIO_RECORD));
        grey(ID_AUDIO_STOP, !ViewCheckCmd(ID_AUDIO_STOP));
        // Under automation Quit is blocked during a recording; in the normal menu it stays
        // available, as it goes through the window's close handling.
        grey(ID_TRAY_QUIT, recording);
    }
}

// A dismissed menu gives command 0, which matches no case and does nothing.
void CMainFrame::RunTrayCommand(UINT cmd, BOOL automation) {
    if (!automation) {
        switch (cmd) {
        case ID_AUDIO_STOP:
            ViewStop();
            break;
        case ID_AUDIO_PAUSE:
            ViewPause(0);
            break;
        case ID_AUDIO_RECORD:
            ViewStartRec(0);
            break;
        case ID_TRAY_OPEN:
            Restore();
            break;
        case ID_TRAY_QUIT:
            // Posted rather than sent, so the tray menu's handling returns before the window
            // starts to close.
            PostMessage(WM_CLOSE);
            break;
        default:
            break;
        }
        return;
    }
    HWND view = GetViewWnd();
    LRESULT result = 0;
    switch (cmd) {
    case ID_AUDIO_RECORD:
        CMurCore::PostEvent(view, DISPID_OnTrayRecEvent);
        result = view ? ::SendMessage(view, WM_OLERECORD, 0, 0) : 0;
        break;
    case ID_AUDIO_STOP:
        CMurCore::PostEvent(view, DISPID_OnTrayStopEvent);
        result = view ? ::SendMessage(view, WM_OLESTOPREC, 0, 0) : 0;
        break;
    case ID_TRAY_QUIT:
        // Quit doesn't close anything here: it raises the event for the client and takes the icon
        // away.
        CMurCore::PostEvent(view, DISPID_OnTrayCloseEvent);
        OnOleTrayDel(0, 0);
        return;
    default:
        return;
    }
    // A result other than 0 is an error code, shown in hexadecimal: 0x80004005 reads "Error:
    // 80004005." The dialog flag is up just while the box is open.
    if (result != 0 && GetServerHolder() && GetServerHolder()->GetObject()) {
        CMurCore* core = GetServerHolder()->GetObject();
        core->SetDialogFlag(1);
        theApp.DoMessageBox(FormatStr("Error: %X. %s", static_cast<unsigned>(result), core->GetErrText()),
                            MB_OK | MB_ICONERROR, 0);
        core->SetDialogFlag(0);
    }
}

namespace {
// The command chosen in the tray menu's popup, opened at the cursor over the frame; nothing when
// the menu has no popup.
std::optional<UINT> ChooseFromTray(CMainFrame& frame, HMENU trayMenu) {
    HMENU popup = ::GetSubMenu(trayMenu, 0);
    if (!popup)
        return std::nullopt;
    // Without the foreground, the popup would stay open when the user clicks elsewhere.
    frame.SetForegroundWindow();
    POINT pt{0, 0};
    ::GetCursorPos(&pt);
    // The choice comes back as the return value instead of a WM_COMMAND, so it reaches
    // RunTrayCommand alone.
    return static_cast<UINT>(::TrackPopupMenu(popup,
                                              TPM_RIGHTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                                              pt.x, pt.y, 0, frame.m_hWnd, nullptr));
}
} // namespace

void CMainFrame::TrackTrayMenu() {
    PrepareTrayMenu(FALSE);
    if (std::optional<UINT> cmd = ChooseFromTray(*this, m_trayMenu))
        RunTrayCommand(*cmd, FALSE);
}

void CMainFrame::TrackOleTrayMenu() {
    PrepareTrayMenu(TRUE);
    if (std::optional<UINT> cmd = ChooseFromTray(*this, m_trayMenu))
        RunTrayCommand(*cmd, TRUE);
}

// ---------------------------------------------------------------- state icons

LRESULT CMainFrame::OnViewStateMsg(WPARAM wParam, LPARAM) {
    OnViewState(static_cast<int>(wParam));
    return 0;
}

// State 1 starts the blinking, 2 to 4 end it with a fixed icon, and other values leave the icon as
// it is.
void CMainFrame::OnViewState(int state) {
    switch (state) {
    case 1:
        SetBlink(TRUE, 0);
        break;
    case 2:
        SetBlink(FALSE, m_nNormalIcon);
        break;
    case 3:
        SetBlink(FALSE, ViewIsPlaying() ? IDI_PLAYER : IDI_NORMAL);
        break;
    case 4:
        SetBlink(FALSE, IDI_WAITSOUND);
        break;
    default:
        break;
    }
}

void CMainFrame::SetBlink(BOOL on, int iconId) {
    if (on) {
        m_nBlinkFrame = 0;
        SetTimer(TIMER_ICONBLINK, 500, nullptr);
        // Shows the first frame at once instead of after the first 500 ms.
        OnTimer(TIMER_ICONBLINK);
        return;
    }
    KillTimer(TIMER_ICONBLINK);
    m_nBlinkFrame = 0;
    // With id 0 the blinking stops on whichever frame was showing.
    if (iconId)
        SetStateIcon(iconId);
}

void CMainFrame::SetStateIcon(int iconId) {
    HICON icon = theApp.LoadIcon(static_cast<UINT>(iconId));
    m_nIconId = iconId;
    m_hIconCur = icon;
    if (m_hWnd)
        SetIcon(icon, FALSE);
    m_nid.hIcon = icon;
    if (m_nState == FRAME_TRAY && m_bTrayShown) {
        // Changes the icon and leaves the tip as it was; TrayAdd sets the full flags again for a
        // new icon.
        m_nid.uFlags = NIF_ICON;
        ::Shell_NotifyIcon(NIM_MODIFY, &m_nid);
    }
    // the thin strip shows the same state icon
    if (HWND thin = GetThinFrame())
        ::PostMessage(thin, WM_THINICON, reinterpret_cast<WPARAM>(icon), static_cast<LPARAM>(iconId));
}

void CMainFrame::OnTimer(UINT_PTR id) {
    if (id == TIMER_ICONBLINK) {
        int frame = ViewIsPlaying() ? IDI_PLAYER_BLINK : IDI_NORMAL_BLINK;
        // Alternates between the base id and the one below it: from 0 the base is shown, then base
        // - 1, then the base again. Both ids must therefore exist as icons.
        if (frame == m_nBlinkFrame)
            frame -= 1;
        m_nBlinkFrame = frame;
        SetStateIcon(frame);
        return;
    }
    if (id == TIMER_FLASH) {
        ::FlashWindow(m_hWnd, TRUE);
        m_nFlashLeft -= m_nFlashInterval;
        // Zero still counts as time left: 900 with an interval of 300 goes 600, 300, 0, -300 and
        // stops at the fourth tick.
        if (m_nFlashLeft < 0)
            StopFlash();
        return;
    }
    Default();
}

void CMainFrame::StartFlash() {
    StopFlash();
    HWND active = ::GetActiveWindow();
    // No flash when the active window is the frame or something it owns, such as a dialog. The
    // loop below does the same for the tool frames.
    if (active && (active == m_hWnd || ::GetAncestor(active, GA_ROOTOWNER) == m_hWnd))
        return;
    for (int i = 0; i < kDockSlots; ++i) {
        CDockFrame* f = Slot(i).frame;
        if (active && f && f->m_hWnd == active)
            return;
    }
    CAppOptProf& opt = theApp.Options();
    m_nFlashLeft = opt.GetInt("ASFlashTimeAct");
    m_nFlashInterval = opt.GetInt("ASFlashTimeOut");
    if (m_nFlashInterval <= 0)
        return;
    m_bFlashing = TRUE;
    SetTimer(TIMER_FLASH, static_cast<UINT>(m_nFlashInterval), nullptr);
}

void CMainFrame::StopFlash() {
    KillTimer(TIMER_FLASH);
    // Puts the caption back to its unflashed look, which an odd number of flashes would otherwise
    // leave inverted.
    if (m_bFlashing && m_hWnd)
        ::FlashWindow(m_hWnd, FALSE);
    m_bFlashing = FALSE;
}
