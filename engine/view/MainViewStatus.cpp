// The status strip at the bottom of the main view (one of: the play or record state with its
// blinking picture, the progress of a long file operation with its cancel picture, or a short
// message that goes after five seconds), the choice of the volume the slider shows, the level
// meter's images, and the display's part of the view's creation and messages.

#include "MainView.h"

#include "AppOptProf.h"
#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "OptProf.h"
#include "TextHelpers.h"
#include "ToolTip.h"
#include "WaveEdit.h"
#include "WinApp.h"
#include "displayres.h"
#include "viewres.h"

#include <algorithm>

using dict::audio::OptBool;
using dict::audio::OptInt;

namespace {
// The control's rectangle in the view's client coordinates, the ones SetWindowPos takes for a
// child. With no such control it stays empty at 0,0, so a caller gets zero width and height and
// needs no null check.
CRect ChildRect(CWnd* view, UINT id) {
    CRect r(0, 0, 0, 0);
    if (CWnd* c = view->GetDlgItem(static_cast<int>(id))) {
        c->GetWindowRect(&r);
        view->ScreenToClient(&r);
    }
    return r;
}

// Shown by the view, whether or not the frame is on the screen.
BOOL Shown(CWnd* w) {
    // The style bit is read because IsWindowVisible also fails while a parent is hidden, which
    // would make DrawState treat parts already set up as new. A null window counts as not shown.
    return w && (w->GetStyle() & WS_VISIBLE) != 0;
}
} // namespace

// ---- creation ----------------------------------------------------------------------------------------

void CMainView::InitDisplay() {
    LoadImages(FALSE);
    // the transport buttons and the volume check boxes show pictures only
    for (UINT id :
         {IDC_MV_PLAY, IDC_MV_PAUSE, IDC_MV_STOP, IDC_MV_RECORD, IDC_MV_BEGIN, IDC_MV_LEFT, IDC_MV_RIGHT,
          IDC_MV_END, IDC_MV_SPEEDUP, IDC_MV_SPEEDDOWN, IDC_MV_PLAYVOL, IDC_MV_RECVOL})
        if (CWnd* b = GetDlgItem(static_cast<int>(id)))
            b->ModifyStyle(0, BS_BITMAP);
    // the status strip in the place of the status line
    const CRect r = ChildRect(this, IDC_MV_STATUS);
    // None of the parts has WS_VISIBLE, so the strip starts empty. Only the state picture has
    // SS_NOTIFY and can report clicks, as it also serves as the cancel picture.
    const struct {
        UINT id;
        DWORD style;
    } parts[] = {{IDC_MV_STATEPIC, SS_BITMAP | SS_CENTERIMAGE | SS_NOTIFY},
                 {IDC_MV_PAUSEPIC, SS_BITMAP | SS_CENTERIMAGE},
                 {IDC_MV_STATUSTEXT, SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX},
                 {IDC_MV_CANCELTEXT, SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX}};
    // Parts that exist are skipped, so a second call makes no duplicates. The width of one pixel
    // is a placeholder: whoever shows a part places it first.
    for (const auto& p : parts)
        if (!GetDlgItem(static_cast<int>(p.id))) {
            auto* w = new CWnd;
            if (!w->CreateEx(0, "STATIC", "", WS_CHILD | p.style, CRect(r.left, r.top, r.left + 1, r.bottom),
                             this, p.id))
                delete w;
            else
                m_stripParts.emplace_back(w);
        }
    if (!m_progressBar.m_hWnd)
        m_progressBar.Create(WS_CHILD, CRect(r.left, r.top, r.left + 1, r.bottom), this, IDC_MV_PROGRESS);
    // Tested again because Create may have failed. ShowProgressLine gives up on the line when the
    // bar has no window.
    if (m_progressBar.m_hWnd)
        m_progressBar.SetRange(0, 100);
    // Windows made with CreateEx start in the system font, so the status line's font is handed on.
    // ShowProgressLine reads it back from the text pane to measure its texts.
    if (CWnd* status = GetDlgItem(IDC_MV_STATUS)) {
        const WPARAM font = static_cast<WPARAM>(status->SendMessage(WM_GETFONT));
        for (UINT id : {IDC_MV_STATUSTEXT, IDC_MV_CANCELTEXT})
            if (CWnd* t = GetDlgItem(static_cast<int>(id)))
                t->SendMessage(WM_SETFONT, font, FALSE);
    }
    BuildMarkToolbar();
    BuildFileToolbar();
    CreateLevelBmp();
    InitStepCombo();
    ShowMarkPanel(TRUE);
    EnableToolTips(OptBool("ViewShowTips"));
    // Must be set before SetLevelView, which calls UpdateLevel only when the display is ready. The
    // call is forced because the kind passed is the stored one, and without force the volume would
    // not be read into the slider.
    m_displayReady = TRUE;
    SetLevelView(OptInt("ViewTypeLevel"), TRUE);
}

void CMainView::CreateLevelBmp() {
    CWnd* meter = GetDlgItem(IDC_MV_LEVEL);
    CRect r(0, 0, 0, 0);
    if (meter)
        meter->GetClientRect(&r);
    // A missing meter and a failed Create share this error path, which returns before ForgetImages
    // is reached.
    if (!meter || !m_levelBmp.Create(r.left, r.top, r.right, r.bottom, TRUE, CLevelBmp::kViewRanges, 3)) {
        theLastError.Set("CMainView::CreateLevelBmp_1", 0, GetWinErrText(6), "", 0);
        ReportError();
        return;
    }
    m_ctrlState.ForgetImages();
}

void CMainView::OnSysColorChange() {
    // The pictures and the level images are both renewed before UpdateView, so that the refresh
    // works with the new ones.
    LoadImages(TRUE);
    CreateLevelBmp();
    UpdateView();
}

// ---- the strip -----------------------------------------------------------------------------------------

void CMainView::HideStatusParts() {
    // Timer 2 is shared by the blinking and the message timeout, so it is stopped here before
    // another mode sets its own interval.
    if (m_statusTimer) {
        KillTimer(2);
        m_statusTimer = FALSE;
    }
    for (UINT id : {IDC_MV_STATEPIC, IDC_MV_PAUSEPIC, IDC_MV_STATUSTEXT, IDC_MV_CANCELTEXT})
        if (CWnd* c = GetDlgItem(static_cast<int>(id)))
            c->ShowWindow(SW_HIDE);
    if (m_progressBar.m_hWnd)
        m_progressBar.ShowWindow(SW_HIDE);
    // m_statusMode tells what the strip shows: 0 nothing, 1 the play or record state, 2 progress,
    // 3 a short message. Callers set their mode after this call, since it is reset here.
    m_statusMode = 0;
    m_statusShown = "";
}

void CMainView::ShowState(BOOL on) {
    if (!m_hWnd)
        return;
    if (on) {
        // Progress is not displaced by the state. In the other modes all parts are hidden first,
        // which also makes DrawState load the state picture afresh, as it does so only for a
        // hidden one.
        if (m_statusMode != 2) {
            HideStatusParts();
            // Set before DrawState, which returns at once in any other mode.
            m_statusMode = 1;
            DrawState();
            SetTimer(2, 400);
            m_statusTimer = TRUE;
            // The picture has just been drawn, so the first tick, 400 ms later, turns it blank.
            m_blinkOn = TRUE;
        }
    } else if (m_statusMode == 1) {
        HideStatusParts();
    }
    UpdateWindow();
}

UINT CMainView::StateImageId() {
    // Playing comes first, then append before insert, with overwrite as the rest. With RecModeApp
    // and DTEnable both set, for instance, the result is IDB_MV_STATE_APPEND_SA, whatever
    // RecModeIns says.
    if (m_playing)
        return IDB_MV_STATE_PLAYING;
    const BOOL sa = OptBool("SBEnable") || OptBool("DTEnable");
    if (OptBool("RecModeApp"))
        return sa ? IDB_MV_STATE_APPEND_SA : IDB_MV_STATE_APPEND;
    if (OptBool("RecModeIns"))
        return sa ? IDB_MV_STATE_INSERT_SA : IDB_MV_STATE_INSERT;
    return sa ? IDB_MV_STATE_OVERWRITE_SA : IDB_MV_STATE_OVERWRITE;
}

void CMainView::DrawState() {
    if (!m_hWnd || m_statusMode != 1 || !(m_playing || m_recording))
        return;
    const CRect r = ChildRect(this, IDC_MV_STATUS);
    CWnd* state = GetDlgItem(IDC_MV_STATEPIC);
    CWnd* pause = GetDlgItem(IDC_MV_PAUSEPIC);
    CWnd* text = GetDlgItem(IDC_MV_STATUSTEXT);
    if (!state || !pause || !text)
        return;
    // The pictures are half as wide again as the strip is high: a height of 20 gives a width of
    // 30.
    const int w = static_cast<int>(1.5 * r.Height());
    // Placed and loaded only while hidden, so that a redraw in the middle of a blink leaves the
    // picture's phase to OnStatusTimer.
    if (!Shown(state)) {
        state->SetWindowPos(nullptr, r.left, r.top, w, r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        m_ctrlState.SetImage(state, GetImage(StateImageId()));
        state->ShowWindow(SW_SHOW);
    }
    // The text follows the pictures with a gap of one pixel after each. With left 10 and w 30 it
    // starts at 41; when paused the pause picture takes 41 and the text moves to 72.
    int textLeft = r.left + w + 1;
    if (m_paused) {
        if (!Shown(pause)) {
            m_ctrlState.SetImage(pause, GetImage(IDB_MV_PAUSED));
            pause->SetWindowPos(nullptr, r.left + w + 1, r.top, w, r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
            pause->ShowWindow(SW_SHOW);
        }
        textLeft = r.left + 2 * w + 2;
    } else if (Shown(pause)) {
        pause->ShowWindow(SW_HIDE);
    }
    // The width is held at zero or more, for a strip narrower than its pictures.
    text->SetWindowPos(nullptr, textLeft, r.top, std::max(0, static_cast<int>(r.right) - textLeft),
                       r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    CString line;
    if (m_playing) {
        if (m_speed == 1.0)
            line = FormatRes(m_paused ? 58517 : 58516);
        else
            line = FormatRes(m_paused ? 58519 : 58518, NumToText(m_speed).GetString());
        if (m_backward)
            line += " (" + FormatRes(58790) + ")";
    } else {
        const CString mode = GetRecModeText();
        if (m_doubleRate)
            line = FormatRes(m_paused ? 58523 : 58520, mode.GetString());
        else
            line = FormatRes(m_paused ? 58522 : 58521, mode.GetString());
    }
    m_ctrlState.SetText(text, line);
    m_statusShown = line;
    text->ShowWindow(SW_SHOW);
}

void CMainView::OnStatusTimer() {
    if (m_statusMode == 1 && (m_playing || m_recording)) {
        m_blinkOn = !m_blinkOn;
        CWnd* blink = GetDlgItem(m_paused ? IDC_MV_PAUSEPIC : IDC_MV_STATEPIC);
        const UINT image = m_paused ? IDB_MV_PAUSED : StateImageId();
        // While paused it is the pause picture that blinks. The pause may have begun during a
        // blank phase, so the state picture is put back on each tick.
        if (m_paused)
            m_ctrlState.SetImage(GetDlgItem(IDC_MV_STATEPIC), GetImage(StateImageId()));
        m_ctrlState.SetImage(blink, GetImage(m_blinkOn ? image : IDB_MV_BLANK));
        return;
    }
    // In this mode a tick means that the message has had its five seconds.
    if (m_statusMode == 3) {
        HideStatusParts();
        return;
    }
    // A tick with nothing to blink or to remove, such as state mode after playing and recording
    // have ended, just stops the timer.
    KillTimer(2);
    m_statusTimer = FALSE;
}

void CMainView::ShowProgressLine(BOOL on) {
    if (!m_hWnd)
        return;
    // Switching off clears the strip only if it still shows progress, so a late call cannot remove
    // a state or a message.
    if (!on) {
        if (m_statusMode == 2)
            HideStatusParts();
        return;
    }
    // Progress takes the strip from any other mode. The mode is set after the hiding, which resets
    // it to 0.
    HideStatusParts();
    m_statusMode = 2;
    const CRect r = ChildRect(this, IDC_MV_STATUS);
    CWnd* text = GetDlgItem(IDC_MV_STATUSTEXT);
    CWnd* cancel = GetDlgItem(IDC_MV_CANCELTEXT);
    CWnd* state = GetDlgItem(IDC_MV_STATEPIC);
    if (!text || !cancel || !state || !m_progressBar.m_hWnd)
        return;
    // the width of a text in the text pane's font
    auto measure = [text](const CString& s) {
        HDC dc = ::GetDC(text->m_hWnd);
        HGDIOBJ font = reinterpret_cast<HGDIOBJ>(text->SendMessage(WM_GETFONT));
        // Without a font set, the device context's own is measured and there is nothing to
        // restore. Otherwise the old font goes back in before the context is released.
        HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
        // DT_CALCRECT draws nothing and only widens this rectangle to fit the text.
        RECT r{0, 0, 0, 0};
        ::DrawText(dc, s.GetString(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        if (old)
            ::SelectObject(dc, old);
        ::ReleaseDC(text->m_hWnd, dc);
        return static_cast<int>(r.right - r.left) + 2;
    };
    const CString label = m_progressTextId ? FormatRes(m_progressTextId) : CString();
    const int lw = measure(label);
    text->SetWindowPos(nullptr, r.left, r.top, lw, r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    m_ctrlState.SetText(text, label);
    m_statusShown = label;
    text->ShowWindow(SW_SHOW);
    m_progressBar.SetPos(0);
    // Laid out from left to right: in a strip at 0 that is 400 wide, with a label measured at 62,
    // the bar starts at 63 and is 200 wide, and the cancel text starts at 268. If that measures
    // 40, the picture stands at 310.
    const int barLeft = r.left + lw + 1;
    const int barWidth = r.Width() / 2;
    m_progressBar.SetWindowPos(nullptr, barLeft, r.top + 2, barWidth, std::max(1, r.Height() - 4),
                               SWP_NOZORDER | SWP_NOACTIVATE);
    m_progressBar.ShowWindow(SW_SHOW);
    // The cancel text and picture appear only if g_WaitState is nonzero at this moment; it is not
    // looked at again while the line is up.
    if (g_WaitState != 0) {
        const CString c = FormatRes(58722);
        const int cw = measure(c);
        const int cl = barLeft + barWidth + 5;
        cancel->SetWindowPos(nullptr, cl, r.top, cw, r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        m_ctrlState.SetText(cancel, c);
        cancel->ShowWindow(SW_SHOW);
        // The state picture's control is borrowed here and made square. DrawState sets its place
        // and image again later, because HideStatusParts hides it in between.
        state->SetWindowPos(nullptr, cl + cw + 2, r.top, r.Height(), r.Height(),
                            SWP_NOZORDER | SWP_NOACTIVATE);
        m_ctrlState.SetImage(state, GetImage(IDB_MV_CANCEL));
        state->ShowWindow(SW_SHOW);
    }
}

void CMainView::ShowStatusMsg(BOOL on, UINT textId, const char* argument) {
    if (!m_hWnd)
        return;
    if (!on) {
        if (m_statusMode == 3)
            HideStatusParts();
        UpdateWindow();
        return;
    }
    // State and progress outrank a message, which is dropped and not kept for later.
    if (m_statusMode == 1 || m_statusMode == 2) {
        UpdateWindow();
        return;
    }
    CString text;
    // Some messages embed a second text chosen by the current value of an option, so the option
    // must be changed before the message is asked for.
    switch (textId) {
    case 58500:
        text = FormatRes(textId, FormatRes(OptBool("RecModeIns") ? 58688 : 58687).GetString());
        break;
    case 58507:
        text = FormatRes(textId, FormatRes(OptBool("ViewAutoStop") ? 58687 : 58688).GetString());
        break;
    case 58515:
        text = FormatRes(textId, FormatRes(OptBool("RecModeApp") ? 58687 : 58688).GetString());
        break;
    case 58505:
    case 58506:
        // A null argument is replaced by an empty string, since the pointer goes into the
        // formatting.
        text = FormatRes(textId, argument ? argument : "");
        break;
    default:
        text = FormatRes(textId);
        break;
    }
    ShowStatusMsg(text);
}

void CMainView::ShowStatusMsg(const CString& text) {
    // Playing and recording are tested besides the mode, so no message appears even when the strip
    // is not showing their state.
    if (!m_hWnd || m_statusMode == 1 || m_statusMode == 2 || m_playing || m_recording)
        return;
    HideStatusParts();
    m_statusMode = 3;
    const CRect r = ChildRect(this, IDC_MV_STATUS);
    if (CWnd* pane = GetDlgItem(IDC_MV_STATUSTEXT)) {
        pane->SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        m_ctrlState.SetText(pane, text);
        pane->ShowWindow(SW_SHOW);
    }
    m_statusShown = text;
    // OnStatusTimer hides the message at the next tick. A newer message gets its full five
    // seconds, as HideStatusParts has stopped the earlier timer.
    SetTimer(2, 5000);
    m_statusTimer = TRUE;
    UpdateWindow();
}

// ---- the volume the slider shows ---------------------------------------------------------------------

void CMainView::SetLevelView(int kind, BOOL force) {
    const BOOL rec = CheckCmd(viewcmd::RecVolume);
    const BOOL play = CheckCmd(viewcmd::PlayVolume);
    // Kind 1 is the recording volume, 0 the playback volume and -1 neither. The order matters: 1
    // without recording becomes 0, and 0 without playback then becomes -1; a request for 0 with
    // only recording available becomes 1.
    if (kind == 1 && !rec)
        kind = 0;
    if (kind == 0 && !play)
        kind = rec ? 1 : -1;
    if (force || kind != OptInt("ViewTypeLevel")) {
        if (COptProf* store = dict::audio::GetOptions())
            store->SetInt("ViewTypeLevel", kind, FALSE);
        int volume = 0;
        // Stays FALSE when the mixer is not in use or cannot be read, and the slider then keeps
        // its position.
        BOOL read = FALSE;
        if (kind == 1 && m_recDevs.IsUseMDev())
            read = m_recMixer.GetVolume(MIXSIDE_RECORDING, m_scheme.LineID, volume);
        else if (kind == 0 && m_playDevs.IsUseMDev())
            read = m_playMixer.GetVolume(MIXSIDE_PLAYBACK, -1, volume);
        if (read)
            SetVolSlider(static_cast<DWORD>(volume));
    }
    // Both boxes are set on every call, even for an unchanged kind, so at most one is checked and
    // at -1 both are clear.
    if (CWnd* b = GetDlgItem(IDC_MV_PLAYVOL))
        b->SendMessage(BM_SETCHECK, kind == 0 ? BST_CHECKED : BST_UNCHECKED);
    if (CWnd* b = GetDlgItem(IDC_MV_RECVOL))
        b->SendMessage(BM_SETCHECK, kind == 1 ? BST_CHECKED : BST_UNCHECKED);
    if (m_displayReady)
        UpdateLevel();
}

// ---- the display's messages ------------------------------------------------------------------------------

BOOL CMainView::DisplayProc(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // TRUE means that the message is finished and result holds its answer; FALSE leaves it to
    // further handling, even where a handler has already run, as with the mouse messages.
    result = 0;
    switch (message) {
    case WM_HSCROLL:
        OnHScroll(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return TRUE;
    case WM_VSCROLL:
        OnVScroll(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return TRUE;
    case MM_MIXM_CONTROL_CHANGE:
        OnMixerChange(reinterpret_cast<HMIXER>(wParam), static_cast<DWORD>(lParam));
        return TRUE;
    case WM_MOUSEMOVE:
        // The GET_X_LPARAM and GET_Y_LPARAM macros keep the sign, so a captured mouse left of or
        // above the view gives negative coordinates; LOWORD would make them large positive ones.
        OnMouseMove(static_cast<UINT>(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        return FALSE;
    case WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<UINT>(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        return FALSE;
    case WM_LBUTTONUP:
        OnLButtonUp(static_cast<UINT>(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        return FALSE;
    case WM_RBUTTONDOWN:
        OnRButtonDown(static_cast<UINT>(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        return FALSE;
    case WM_SYSCOLORCHANGE:
        OnSysColorChange();
        return FALSE;
    case WM_RELAYOUT:
        OnRelayout();
        return TRUE;
    case WM_WINDOWPOSCHANGED: {
        // The base class goes first, as its default handling sends WM_SIZE. Returning TRUE
        // afterwards keeps the message from being handled twice.
        result = CFormView::WindowProc(message, wParam, lParam);
        // the frame fits the form again when the view lost the form's size
        CRect client;
        GetClientRect(&client);
        const SIZE form = GetFormSize();
        // Posted, not sent, so that the new layout starts after the present size change is over.
        // Once the client area matches the form nothing more is posted, which ends the cycle.
        if (m_initDone && (client.Width() != form.cx || client.Height() != form.cy))
            PostMessage(WM_RELAYOUT);
        return TRUE;
    }
    case WM_FCPEDALMSG:
        OnFCPedal(wParam, lParam);
        return TRUE;
    case WM_BOOKSCHANGED:
        OnBooksChanged();
        return TRUE;
    case WM_BOOKSHOW:
        OnBookShow();
        return TRUE;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMHDR*>(lParam);
        // The tip text can be requested in an ANSI or a Unicode form, and both go to the same
        // handler.
        if (nm && (nm->code == TTN_NEEDTEXTA || nm->code == TTN_NEEDTEXTW)) {
            OnToolTipText(nm, &result);
            return TRUE;
        }
        return FALSE;
    }
    case WM_COMMAND:
        // Has to come before the next test, which would swallow this nonzero notification code.
        // Menu items and button clicks both carry 0 and pass through as commands.
        if (LOWORD(wParam) == IDC_MV_STEP && HIWORD(wParam) == CBN_SELCHANGE) {
            OnStepSelChange();
            return TRUE;
        }
        if (HIWORD(wParam) != 0 && HIWORD(wParam) != BN_CLICKED)
            return TRUE; // notifications of the form's controls are no commands
        return FALSE;
    default:
        return FALSE;
    }
}
