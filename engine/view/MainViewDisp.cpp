// The main view's display: the transport buttons with their pictures, the position slider and
// times, the file information, the markers panel with its toolbar, the volume slider and the
// level picture, the drag pictures, the step list and the progress of long operations. Every
// window call goes through the control-state cache, so a refresh that changes nothing costs
// nothing.

#include "MainView.h"

#include "AppOptProf.h"
#include "NoSelEdit.h"
#include "AudioEnv.h"
#include "FileHelpers.h"
#include "OptProf.h"
#include "TextHelpers.h"
#include "WaveFmtUtil.h"
#include "Resource.h"
#include "WinApp.h"
#include "displayres.h"
#include "viewres.h"

#include <algorithm>

using dict::audio::OptBool;
using dict::audio::OptInt;

namespace {
// Every picture the display shows.
constexpr UINT kImageIds[] = {
    IDB_MV_PLAY,
    IDB_MV_PLAY_OFF,
    IDB_MV_STOP,
    IDB_MV_STOP_OFF,
    IDB_MV_BEGIN,
    IDB_MV_BEGIN_OFF,
    IDB_MV_END,
    IDB_MV_END_OFF,
    IDB_MV_LEFT,
    IDB_MV_LEFT_OFF,
    IDB_MV_RIGHT,
    IDB_MV_RIGHT_OFF,
    IDB_MV_PAUSE,
    IDB_MV_PAUSE_OFF,
    IDB_MV_PAUSED,
    IDB_MV_RECORD,
    IDB_MV_RECORD_OFF,
    IDB_MV_RECORD_SA,
    IDB_MV_RECORD_SA_OFF,
    IDB_MV_RECORD_AS,
    IDB_MV_RECORD_AS_OFF,
    IDB_MV_RECORD_BOTH,
    IDB_MV_RECORD_BOTH_OFF,
    IDB_MV_SPEEDUP,
    IDB_MV_SPEEDUP_OFF,
    IDB_MV_SPEEDDOWN,
    IDB_MV_SPEEDDOWN_OFF,
    IDB_MV_PLAYVOL,
    IDB_MV_RECVOL,
    IDB_MV_FILEPIC,
    IDB_MV_FILEPIC_OFF,
    IDB_MV_SELPIC,
    IDB_MV_SELPIC_OFF,
    IDB_MV_STATE_INSERT,
    IDB_MV_STATE_OVERWRITE,
    IDB_MV_STATE_APPEND,
    IDB_MV_STATE_INSERT_SA,
    IDB_MV_STATE_OVERWRITE_SA,
    IDB_MV_STATE_APPEND_SA,
    IDB_MV_STATE_PLAYING,
    IDB_MV_CANCEL,
    IDB_MV_CANCEL_PRESSED,
    IDB_MV_BLANK,
};

// The buttons with one picture in each state: control, enabled image, disabled image.
constexpr UINT kButtonImages[][3] = {
    {IDC_MV_STOP, IDB_MV_STOP, IDB_MV_STOP_OFF},    {IDC_MV_BEGIN, IDB_MV_BEGIN, IDB_MV_BEGIN_OFF},
    {IDC_MV_END, IDB_MV_END, IDB_MV_END_OFF},       {IDC_MV_LEFT, IDB_MV_LEFT, IDB_MV_LEFT_OFF},
    {IDC_MV_RIGHT, IDB_MV_RIGHT, IDB_MV_RIGHT_OFF},
};

// The step list's items and their values in seconds.
constexpr struct {
    // The place in this table is also the item's index in the list box, so items may not be sorted
    // or inserted there by other means.
    const char* text;
    // InitStepCombo looks up the stored option with an exact comparison, which works because the
    // values written to the option come from this same table.
    double seconds;
} kStepItems[] = {{"0.1 sec", 0.1}, {"0.2 sec", 0.2}, {"0.5 sec", 0.5}, {"1 sec", 1},
                  {"2 sec", 2},     {"5 sec", 5},     {"10 sec", 10},   {"1 min", 60},
                  {"2 min", 120},   {"5 min", 300},   {"10 min", 600}};

// Times of the display: minutes and seconds at least, one decimal.
CString TimeText(double seconds) {
    // A negative time, as rounding may leave in a remainder, is shown as zero.
    return SecToText(seconds < 0 ? 0 : seconds, 1, 6);
}

BOOL LargeFonts() {
    // the bar pictures come in two sizes; this desktop's fonts take the normal one
    return FALSE;
}
} // namespace

// ---- pictures ------------------------------------------------------------------------------------

void CMainView::LoadImages(BOOL reload) {
    // The map owns its bitmaps, so they are deleted before it is refilled. Handles got from
    // GetImage earlier are dead after this call.
    for (auto& [id, bmp] : m_images)
        if (bmp)
            ::DeleteObject(bmp);
    m_images.clear();
    for (UINT id : kImageIds) {
        HANDLE h =
            ::LoadImage(AfxGetInstanceHandle(), MAKEINTRESOURCE(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
        // A picture that fails to load is kept as a null handle, which GetImage returns just as it
        // does for an unknown id.
        m_images[id] = static_cast<HBITMAP>(h);
    }
    // The cache remembers which image each control shows. After a reload those handles are gone,
    // and a new bitmap could even get an old handle's value, so without this a control might not
    // be given its new picture.
    if (reload)
        m_ctrlState.ForgetImages();
}

HBITMAP CMainView::GetImage(UINT id) const {
    // Uses find, since operator[] would add an entry for an unknown id. The map keeps ownership:
    // callers must not delete the handle.
    auto it = m_images.find(id);
    return it == m_images.end() ? nullptr : it->second;
}

// ---- toolbars ------------------------------------------------------------------------------------

namespace {
// A toolbar in the place of a hidden text of the form (the text stays hidden).
std::unique_ptr<CTipToolBar> MakeBarAt(CWnd* form, UINT placeId, UINT barId, UINT resId) {
    // A form without the placeholder gets no toolbar. The caller then holds a null pointer, as it
    // does when creating or loading the bar fails, so users of m_markBar and m_fileBar test them
    // first.
    CWnd* place = form->GetDlgItem(static_cast<int>(placeId));
    if (!place)
        return nullptr;
    auto bar = std::make_unique<CTipToolBar>();
    if (!bar->CreateEx(form, TBSTYLE_FLAT | TBSTYLE_TOOLTIPS,
                       WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | CBRS_TOOLTIPS, CRect(0, 0, 0, 0), barId) ||
        !bar->LoadToolBar(resId))
        return nullptr;
    // The buttons' commands go to the form, which handles them like those of its own controls.
    bar->GetToolBarCtrl().SetOwner(form);
    CRect r;
    place->GetWindowRect(&r);
    form->ScreenToClient(&r);
    const CSize size = bar->CalcFixedLayout(FALSE, TRUE);
    // The bar takes its natural size but no more than the placeholder: a bar 200 wide in a place
    // of 150 becomes 150 wide. The rectangle was turned into client coordinates above, as a child
    // window's position needs.
    bar->SetWindowPos(nullptr, r.left, r.top, std::min<int>(size.cx, r.Width()),
                      std::min<int>(size.cy, r.Height()), SWP_NOZORDER | SWP_NOACTIVATE);
    return bar;
}
} // namespace

void CMainView::BuildMarkToolbar() {
    const BOOL player = IsPlayerOnlyMode();
    const UINT res = player ? (LargeFonts() ? IDB_MV_MARKS_PLAYER_LARGE : IDB_MV_MARKS_PLAYER)
                            : (LargeFonts() ? IDB_MV_MARKS_LARGE : IDB_MV_MARKS);
    m_markBar = MakeBarAt(this, IDC_MV_MARKBAR, IDC_MV_MARKTOOLBAR, res);
    if (m_markBar) {
        // The index is negative when the loaded bar has no such button. The check style lets
        // UpdateMarkers show the button pressed while the option is on.
        const int autoStop = m_markBar->CommandToIndex(viewcmd::AutoStop);
        if (autoStop >= 0)
            m_markBar->SetButtonStyle(autoStop, TBBS_CHECKBOX);
    }
}

void CMainView::BuildFileToolbar() {
    m_fileBar = MakeBarAt(this, IDC_MV_FILEBAR, IDC_MV_FILETOOLBAR,
                          LargeFonts() ? IDB_MV_MAILBAR_LARGE : IDB_MV_MAILBAR);
}

// ---- the markers panel -----------------------------------------------------------------------------

void CMainView::ShowMarkPanel(BOOL first) {
    // Brings the controls in line with the ViewShowMark option, then moves what lies below the
    // group and asks for a new layout. The first part runs on each call; the move happens when the
    // option has really changed.
    const BOOL show = OptBool("ViewShowMark");
    const int cmd = show ? SW_SHOW : SW_HIDE;
    for (UINT id : {IDC_MV_SPINLEFT, IDC_MV_SPINRIGHT, IDC_MV_MARKSTART, IDC_MV_MARKEND, IDC_MV_MARKLEN,
                    IDC_MV_MARKGROUP, IDC_MV_SELPIC})
        if (CWnd* c = GetDlgItem(static_cast<int>(id)))
            c->ShowWindow(cmd);
    if (m_markBar && m_markBar->m_hWnd)
        m_markBar->ShowWindow(cmd);
    // ModifyStyle takes the styles to remove and then those to add, so the two calls swap the same
    // pair: the slider has a selection range while the markers are shown and ticks on both sides
    // while they are not.
    if (m_posSlider.m_hWnd) {
        if (show)
            m_posSlider.ModifyStyle(TBS_BOTH, TBS_ENABLESELRANGE);
        else
            m_posSlider.ModifyStyle(TBS_ENABLESELRANGE, TBS_BOTH);
    }
    if (GetHost())
        GetHost()->OnMarkPanel(show);
    const BOOL changed = show != m_markShown;
    m_markShown = show;
    // On the first call a shown panel needs no move, as the form is laid out with it. Later a call
    // without a change must stop here, or the controls would be shifted a second time.
    if ((first && show) || !changed)
        return;
    CWnd* group = GetDlgItem(IDC_MV_MARKGROUP);
    if (!group)
        return;
    CRect g;
    group->GetWindowRect(&g);
    ScreenToClient(&g);
    const int dy = show ? g.Height() : -g.Height();
    const int below = show ? g.top : g.bottom;
    // every control below the group moves by its height
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        CRect r;
        ::GetWindowRect(child, &r);
        ScreenToClient(&r);
        if (r.top >= below && child != group->m_hWnd)
            ::SetWindowPos(child, nullptr, r.left, r.top + dy, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // GetFormSize adds this to the template's height, so the frame follows the panel. With a group
    // 60 high, hiding it makes the form 60 lower. The relayout is posted and so runs after the
    // current message is done.
    m_formHeightDelta += dy;
    PostMessage(WM_RELAYOUT);
}

// The template's size is in dialog units, which depend on the font, so MapDialogRect turns it into
// pixels before the panel's change in height is added. If the template is not found the result is
// 0 by 0, and OnRelayout then does nothing.
SIZE CMainView::GetFormSize() const {
    SIZE s{0, 0};
    if (const dict::ui::DialogRes* res = dict::ui::FindDialogRes(static_cast<int>(m_template))) {
        RECT r{0, 0, res->cx, res->cy};
        ::MapDialogRect(m_hWnd, &r);
        s.cx = r.right;
        s.cy = r.bottom + m_formHeightDelta;
    }
    return s;
}

// The frame fits the form exactly, twice (a menu bar that wraps after the first pass changes
// the client height, which the second pass corrects).
void CMainView::OnRelayout() {
    const SIZE form = GetFormSize();
    if (form.cx <= 0 || form.cy <= 0)
        return;
    for (int pass = 0; pass < 2; ++pass) {
        SetWindowPos(nullptr, 0, 0, form.cx, form.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // A host knows its own frame and fits it, again in both passes. Without one the view sizes
        // the parent frame itself.
        if (GetHost()) {
            GetHost()->FitFrameToView();
            continue;
        }
        CFrameWnd* frame = GetParentFrame();
        if (!frame)
            return;
        CRect wr, cr;
        frame->GetWindowRect(&wr);
        frame->GetClientRect(&cr);
        // a frame that is not on the screen yet may tell no borders
        const int extraW = std::max(0, wr.Width() - cr.Width());
        const int extraH = std::max(0, wr.Height() - cr.Height());
        frame->SetWindowPos(nullptr, 0, 0, form.cx + extraW, form.cy + extraH,
                            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        frame->RecalcLayout();
    }
}

// ---- sliders --------------------------------------------------------------------------------------

int CMainView::PosToSlider(DWORD position) const {
    // The slider runs from 0 to 200 whatever the length of the sound; an empty sound gives 0,
    // which also avoids the division. With a length of 16000, position 4000 gives 200 * 4000 /
    // 16000 = 50. The 200.0 makes the product a double, since a DWORD would overflow on a long
    // sound.
    const DWORD len = m_wave ? m_wave->GetLength() : 0;
    if (!len)
        return 0;
    return static_cast<int>(200.0 * position / len + 0.49);
}

DWORD CMainView::SliderToPos(int value) const {
    // The reverse of PosToSlider: with a length of 16000, value 50 gives 4000. One slider step is
    // then 80 bytes, so positions between steps do not survive the way there and back, and the
    // result need not lie on a sample block.
    const DWORD len = m_wave ? m_wave->GetLength() : 0;
    return static_cast<DWORD>(static_cast<double>(len) * value / 200 + 0.49);
}

DWORD CMainView::GetVolSlider() const {
    if (!m_volSlider.m_hWnd)
        return 0;
    const int max = m_volSlider.GetRangeMax();
    if (max <= 0)
        return 0;
    // A vertical trackbar has its smallest value at the top, so the volume is counted from the
    // other end. With a range of 100, position 25 gives 75 * 65535 / 100 = 49151. The product is
    // an int, which holds for ranges up to 32768.
    const int v = std::clamp(m_volSlider.GetPos(), 0, max);
    return static_cast<DWORD>((max - v) * 65535 / max);
}

void CMainView::SetVolSlider(DWORD volume) {
    if (!m_volSlider.m_hWnd)
        return;
    const int max = m_volSlider.GetRangeMax();
    volume = std::min<DWORD>(volume, 65535);
    // Undoes the turning in GetVolSlider. Volume 49151 with a range of 100 gives 74.99, which the
    // added 0.49 brings to 75, so the slider returns to 25. Plain truncation would let it creep by
    // one step on each round trip.
    m_volSlider.SetPos(max - static_cast<int>(static_cast<double>(volume) * max / 65535 + 0.49));
}

void CMainView::OnHScroll(UINT code, UINT, HWND bar) {
    if (bar != m_posSlider.m_hWnd || !CheckCmd(IDC_MV_POSSLIDER))
        return;
    // While the thumb moves, just the shown times follow; the sound's position changes once, when
    // the tracking ends. The flag keeps UpdatePosition from pulling the thumb back to the old
    // position meanwhile.
    if (code != TB_ENDTRACK) {
        m_posDragging = TRUE;
        UpdatePosition();
        return;
    }
    // Cleared before the position is set, so that the refresh below moves the slider to where the
    // sound really stands.
    m_posDragging = FALSE;
    SetPos(SliderToPos(m_posSlider.GetPos()), TRUE, TRUE);
    SetNewPos();
    UpdateView();
}

void CMainView::OnVScroll(UINT, UINT, HWND bar) {
    if (bar != m_volSlider.m_hWnd || !CheckCmd(IDC_MV_VOLSLIDER))
        return;
    const DWORD volume = GetVolSlider();
    // The one slider serves both directions: kind 1 sets the recording volume and kind 0 the
    // playback volume.
    const int kind = OptInt("ViewTypeLevel");
    if (kind == 1 && m_recDevs.IsUseMDev()) {
        // The scheme keeps the recording volume even when no line is chosen; the mixer is called
        // only for a known line, as -1 means none.
        m_scheme.Volume = static_cast<int>(volume);
        SaveScheme();
        if (m_scheme.LineID != -1)
            m_recMixer.SetVolumeValue(MIXSIDE_RECORDING, m_scheme.LineID, volume);
    } else if (kind == 0 && m_playDevs.IsUseMDev()) {
        m_playMixer.SetVolumeValue(MIXSIDE_PLAYBACK, -1, volume);
    }
}

void CMainView::SaveScheme() {
    // Schemes live in the program's own option store. With another kind of store, or with a scheme
    // that has no id yet, nothing is saved.
    if (auto* store = dynamic_cast<CAppOptProf*>(dict::audio::GetOptions()))
        if (m_scheme.m_id >= 0)
            store->GetSchemes().SaveSchem(&m_scheme);
}

// Follows volume changes made elsewhere, such as in the system's mixer. The mixer reports other
// controls too, so the control's id must match that of the volume before it is read. Setting the
// slider from code sends no scroll message, so this does not come back through OnVScroll.
void CMainView::OnMixerChange(HMIXER mixer, DWORD control) {
    const int kind = OptInt("ViewTypeLevel");
    VolCtrl c;
    int volume = 0;
    if (kind == 1 && m_recDevs.IsUseMDev() && mixer == m_recMixer.GetHandle() && m_scheme.LineID != -1) {
        if (!m_recMixer.GetVolumeCtrl(MIXSIDE_RECORDING, m_scheme.LineID, c) ||
            c.id != static_cast<int>(control) ||
            !m_recMixer.GetVolume(MIXSIDE_RECORDING, m_scheme.LineID, volume))
            return;
        SetVolSlider(static_cast<DWORD>(volume));
        m_scheme.Volume = volume;
        SaveScheme();
    } else if (kind == 0 && m_playDevs.IsUseMDev() && mixer == m_playMixer.GetHandle()) {
        if (!m_playMixer.GetVolumeCtrl(MIXSIDE_PLAYBACK, -1, c) || c.id != static_cast<int>(control) ||
            !m_playMixer.GetVolume(MIXSIDE_PLAYBACK, -1, volume))
            return;
        SetVolSlider(static_cast<DWORD>(volume));
    }
}

// ---- the step list ----------------------------------------------------------------------------------

void CMainView::InitStepCombo() {
    CWnd* step = GetDlgItem(IDC_MV_STEP);
    if (!step)
        return;
    // Filled once: a second call finds the items there and just chooses the current one again.
    if (step->SendMessage(CB_GETCOUNT) <= 0)
        for (const auto& item : kStepItems)
            step->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.text));
    COptProf* store = dict::audio::GetOptions();
    const double value = store ? store->GetDouble("ViewStepValue") : 1.0;
    const double def = store ? store->GetDefDouble("ViewStepValue") : 1.0;
    int pick = -1, fallback = -1;
    for (int i = 0; i < static_cast<int>(std::size(kStepItems)); ++i) {
        const double v = kStepItems[i].seconds;
        if (pick < 0 && v == value)
            pick = i;
        if (fallback < 0 && v == def)
            fallback = i;
    }
    // The stored step wins, then the default, then the first item. A stored 3 is not in the list,
    // so with a default of 1 the choice falls on "1 sec", at index 3.
    if (pick < 0)
        pick = fallback >= 0 ? fallback : 0;
    step->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(pick));
    // Writes the choice back, so that the option holds a step the list really has and code that
    // reads it agrees with what is shown.
    if (store)
        store->SetDouble("ViewStepValue", kStepItems[pick].seconds, TRUE);
}

void CMainView::OnStepSelChange() {
    CWnd* step = GetDlgItem(IDC_MV_STEP);
    if (!step)
        return;
    const LRESULT sel = step->SendMessage(CB_GETCURSEL);
    // With nothing selected the list answers CB_ERR, which is negative and must not be used as an
    // index.
    if (sel < 0 || sel >= static_cast<LRESULT>(std::size(kStepItems)))
        return;
    if (COptProf* store = dict::audio::GetOptions())
        store->SetDouble("ViewStepValue", kStepItems[sel].seconds, TRUE);
}

// ---- the refresh ------------------------------------------------------------------------------------

void CMainView::UpdateView() {
    if (!m_hWnd || !m_displayReady)
        return;
    // Pausing counts as standing still: the waiting below applies to running play or recording,
    // and a refresh in other states is done in full.
    BOOL fileInfo = TRUE;
    if ((m_playing || m_recording) && !m_paused) {
        // Nobody sees a hidden view (the engine of a telephone line): the refresh after each
        // block waits until it or its thin frame is shown; the blocks after that bring it up to date.
        const HWND thin = GetHost() ? GetHost()->GetThinFrame() : nullptr;
        if (!::IsWindowVisible(m_hWnd) && !(thin && ::IsWindowVisible(thin)))
            return;
        m_paceA += 0.1;
        if (m_paceA < 0.09)
            return;
        m_paceA = 0;
        if (m_recording) {
            // While recording, the file information is refreshed every other time: the first pass
            // brings the sum to 0.1, the second to 0.2, which passes 0.19 and starts the count
            // again. The limit lies a little below 0.2 since sums of 0.1 are not exact.
            m_paceB += 0.1;
            fileInfo = m_paceB >= 0.19;
            if (fileInfo)
                m_paceB = 0;
        }
    }
    if (fileInfo)
        UpdateFileInfo();
    UpdateButtons();
    UpdatePosition();
    UpdateLevel();
    UpdateMarkers();
    // Posted and not sent, so the view does not wait for the thin frame to redraw itself.
    if (GetHost())
        if (HWND thin = GetHost()->GetThinFrame())
            ::PostMessage(thin, WM_THINUPDATE, 0, 0);
}

void CMainView::UpdateButtons() {
    // While playing, the three speed buttons are shown and Play is hidden; otherwise it is the
    // other way round.
    const BOOL playerSpeed = m_playing;
    for (UINT id : {IDC_MV_SPEEDDOWN, IDC_MV_SPEEDNORM, IDC_MV_SPEEDUP})
        m_ctrlState.Show(GetDlgItem(static_cast<int>(id)), playerSpeed ? SW_SHOW : SW_HIDE);
    m_ctrlState.Show(GetDlgItem(IDC_MV_PLAY), playerSpeed ? SW_HIDE : SW_SHOW);
    if (playerSpeed) {
        m_ctrlState.SetButton(GetDlgItem(IDC_MV_SPEEDUP), CheckCmd(IDC_MV_SPEEDUP), GetImage(IDB_MV_SPEEDUP),
                              GetImage(IDB_MV_SPEEDUP_OFF));
        m_ctrlState.SetButton(GetDlgItem(IDC_MV_SPEEDDOWN), CheckCmd(IDC_MV_SPEEDDOWN),
                              GetImage(IDB_MV_SPEEDDOWN), GetImage(IDB_MV_SPEEDDOWN_OFF));
        m_ctrlState.Enable(GetDlgItem(IDC_MV_SPEEDNORM), CheckCmd(IDC_MV_SPEEDNORM));
    }
    m_ctrlState.SetButton(GetDlgItem(IDC_MV_PLAY), CheckCmd(IDC_MV_PLAY) && !m_playing, GetImage(IDB_MV_PLAY),
                          GetImage(IDB_MV_PLAY_OFF));
    for (const auto& b : kButtonImages)
        m_ctrlState.SetButton(GetDlgItem(static_cast<int>(b[0])), CheckCmd(b[0]), GetImage(b[1]),
                              GetImage(b[2]));
    // The paused picture replaces the normal one as the enabled image; the disabled image is the
    // same in both cases.
    m_ctrlState.SetButton(GetDlgItem(IDC_MV_PAUSE), CheckCmd(IDC_MV_PAUSE),
                          GetImage(m_paused ? IDB_MV_PAUSED : IDB_MV_PAUSE), GetImage(IDB_MV_PAUSE_OFF));
    if (CWnd* rec = GetDlgItem(IDC_MV_RECORD)) {
        // Either of the two options is enough for this half of the choice. With the other flag it
        // makes four pairs of pictures, so the button tells before the start how the recording
        // will behave.
        const BOOL sa = OptBool("SBEnable") || OptBool("DTEnable");
        const BOOL as = OptBool("ASWhenStart");
        UINT on = IDB_MV_RECORD, off = IDB_MV_RECORD_OFF;
        if (sa && as) {
            on = IDB_MV_RECORD_BOTH;
            off = IDB_MV_RECORD_BOTH_OFF;
        } else if (sa) {
            on = IDB_MV_RECORD_SA;
            off = IDB_MV_RECORD_SA_OFF;
        } else if (as) {
            on = IDB_MV_RECORD_AS;
            off = IDB_MV_RECORD_AS_OFF;
        }
        // CheckCmd keeps Record enabled during a recording because the command then stops it, so
        // the running state has to be tested here as well for the button to look disabled.
        m_ctrlState.SetButton(rec, CheckCmd(IDC_MV_RECORD) && !m_recording, GetImage(on), GetImage(off));
    }
}

void CMainView::UpdatePosition() {
    const DWORD len = m_wave ? m_wave->GetLength() : 0;
    // Recording that inserts into the sound leaves the slider where it is; Append takes precedence
    // over insert and lets it move.
    const BOOL insertRec = m_recording && OptBool("RecModeIns") && !OptBool("RecModeApp");
    if (m_posSlider.m_hWnd) {
        if (!len) {
            if (m_posSlider.GetPos() != 0)
                m_posSlider.SetPos(0);
        } else if (!insertRec && !m_posDragging) {
            const int v = PosToSlider(m_pos);
            // Set only when the value differs, so that a refresh during play does not repaint the
            // slider for nothing.
            if (m_posSlider.GetPos() != v)
                m_posSlider.SetPos(v);
        }
        m_ctrlState.Enable(&m_posSlider, CheckCmd(IDC_MV_POSSLIDER));
    }
    double elapsed = GetPosSec(FALSE), remaining = GetPosSec(TRUE);
    // During a drag the times are those of the place under the thumb, while m_pos stays as it was
    // until the thumb is let go.
    if (m_posDragging && m_wave && m_posSlider.m_hWnd) {
        DWORD p = SliderToPos(m_posSlider.GetPos());
        // A slider value can fall inside a sample block, so it is aligned before it is turned into
        // time.
        m_wave->AlignPos(&p);
        elapsed = BytesToSec(m_wave->GetWFmt(), p, 1);
        remaining = std::max(0.0, m_wave->GetLenSec() - elapsed);
    }
    // The short form has a single text for the position; the others show the remaining time beside
    // it.
    if (m_template == IDD_MAINVIEW_SHORT) {
        m_ctrlState.SetText(GetDlgItem(IDC_MV_POSITION), FormatRes(58680, TimeText(elapsed).GetString()));
    } else {
        m_ctrlState.SetText(GetDlgItem(IDC_MV_POSITION), TimeText(elapsed) + " ");
        m_ctrlState.SetText(GetDlgItem(IDC_MV_REMAIN), "-" + TimeText(remaining) + " ");
    }
}

void CMainView::UpdateLevel() {
    // The volume buttons have no disabled picture, so the same image is given for both states.
    m_ctrlState.SetButton(GetDlgItem(IDC_MV_PLAYVOL), CheckCmd(viewcmd::PlayVolume), GetImage(IDB_MV_PLAYVOL),
                          GetImage(IDB_MV_PLAYVOL));
    m_ctrlState.SetButton(GetDlgItem(IDC_MV_RECVOL), CheckCmd(viewcmd::RecVolume), GetImage(IDB_MV_RECVOL),
                          GetImage(IDB_MV_RECVOL));
    if (m_volSlider.m_hWnd)
        m_ctrlState.Enable(&m_volSlider, CheckCmd(IDC_MV_VOLSLIDER));
    // A negative level would become a huge number as a DWORD, so it is drawn as silence.
    m_ctrlState.SetImage(GetDlgItem(IDC_MV_LEVEL),
                         m_levelBmp.GetBitmap(static_cast<DWORD>(std::max(0, m_level))));
}

void CMainView::UpdateMarkers() {
    // With the panel hidden its controls need no refresh, but the range on the position slider
    // must go, since the slider stays visible.
    if (!OptBool("ViewShowMark")) {
        if (m_posSlider.m_hWnd)
            m_posSlider.ClearSel(TRUE);
        return;
    }
    if (m_markBar && m_markBar->m_hWnd) {
        CToolBarCtrl& bar = m_markBar->GetToolBarCtrl();
        for (int i = 0; i < m_markBar->GetCount(); ++i) {
            const UINT id = m_markBar->GetItemID(i);
            if (!id || id == ID_SEPARATOR)
                continue;
            const BOOL on = CheckCmd(id);
            // Each button is touched only when its state really differs, which avoids flicker.
            // Both sides are compared with FALSE first because two nonzero BOOL values need not be
            // equal.
            if ((bar.IsButtonEnabled(static_cast<int>(id)) != FALSE) != (on != FALSE))
                bar.EnableButton(static_cast<int>(id), on);
        }
        const BOOL autoStop = OptBool("ViewAutoStop");
        if ((bar.IsButtonChecked(viewcmd::AutoStop) != FALSE) != (autoStop != FALSE))
            bar.CheckButton(viewcmd::AutoStop, autoStop);
    }
    m_ctrlState.Enable(GetDlgItem(IDC_MV_SPINLEFT), CheckCmd(IDC_MV_SPINLEFT));
    m_ctrlState.Enable(GetDlgItem(IDC_MV_SPINRIGHT), CheckCmd(IDC_MV_SPINRIGHT));
    // While recording, the marks' texts and the range on the slider stay as they were last shown;
    // the buttons and the picture are still refreshed.
    if (!m_recording) {
        const WAVEFORMATEX* f = m_wave ? m_wave->GetWFmt() : nullptr;
        // Whether there is a selection is kept apart from its length, so an empty one with both
        // ends at the same place still shows its marks, with a length of zero.
        if (m_selPresent && f) {
            const double a = BytesToSec(f, m_selStart, 1), b = BytesToSec(f, m_selEnd, 1);
            m_ctrlState.SetText(GetDlgItem(IDC_MV_MARKSTART), TimeText(a));
            m_ctrlState.SetText(GetDlgItem(IDC_MV_MARKEND), TimeText(b));
            m_ctrlState.SetText(GetDlgItem(IDC_MV_MARKLEN), FormatRes(58682, TimeText(b - a).GetString()));
            m_ctrlState.Show(GetDlgItem(IDC_MV_MARKLEN), SW_SHOW);
            if (m_posSlider.m_hWnd)
                SetTrackSel(&m_posSlider, PosToSlider(m_selStart), PosToSlider(m_selEnd));
        } else {
            m_ctrlState.SetText(GetDlgItem(IDC_MV_MARKSTART), "");
            m_ctrlState.SetText(GetDlgItem(IDC_MV_MARKEND), "");
            m_ctrlState.SetText(GetDlgItem(IDC_MV_MARKLEN), FormatRes(58682, "0"));
            m_ctrlState.Show(GetDlgItem(IDC_MV_MARKLEN), SW_HIDE);
            if (m_posSlider.m_hWnd)
                m_posSlider.ClearSel(TRUE);
        }
    }
    DrawSelPic();
}

void CMainView::UpdateFileInfo() {
    const WAVEFORMATEX* f = m_wave ? m_wave->GetWFmt() : nullptr;
    CString tag, details;
    if (f) {
        // The sound's own names for its format come first; those worked out from the wave format
        // fill in what is missing.
        tag = m_wave->GetTagName();
        details = m_wave->GetFmtDetails();
        if (tag.IsEmpty())
            tag = GetTagNameWFmt(f);
        if (details.IsEmpty())
            details = GetDetailsWFmt(f);
    }
    // A form with a separate control for the details shows the two parts apart. Otherwise both go
    // into the format text, joined by a space.
    if (GetDlgItem(IDC_MV_ATTRIB)) {
        m_ctrlState.SetText(GetDlgItem(IDC_MV_FORMAT), tag);
        m_ctrlState.SetText(GetDlgItem(IDC_MV_ATTRIB), details);
    } else {
        m_ctrlState.SetText(GetDlgItem(IDC_MV_FORMAT), details.IsEmpty() ? tag : tag + " " + details);
    }
    if (f) {
        m_ctrlState.SetText(GetDlgItem(IDC_MV_SIZE), SizeToText(m_wave->GetFileSize(), FALSE));
        m_ctrlState.SetText(GetDlgItem(IDC_MV_LENGTH),
                            FormatRes(58680, TimeText(m_wave->GetLenSec()).GetString()));
    } else {
        m_ctrlState.SetText(GetDlgItem(IDC_MV_SIZE), "");
        m_ctrlState.SetText(GetDlgItem(IDC_MV_LENGTH), "");
    }
    // the group names the open sound, as far as the volume slider leaves room above it
    const CString name = GetTitleName();
    CWnd* group = GetDlgItem(IDC_MV_FILEGROUP);
    const CString label = name.IsEmpty() ? CString("File") : "File: " + name;
    // Fitting measures with the group's own window and font, so it is skipped on a form without a
    // group.
    m_ctrlState.SetText(group, group ? FitGroupText(group, label) : label);
    // the main window's title marks a sound with unsaved changes, while the title names the
    // sound (not while it shows an operation's progress, Auto Save's state or a part's name)
    if (GetHost() && g_WaitState.load() == 0 && !m_recording &&
        (m_wave && m_wave->GetModified() != 0) != (m_titleMarked != FALSE)) {
        CString title;
        if (HWND frame = GetFrameWnd()) {
            char buf[1024] = {};
            ::GetWindowText(frame, buf, sizeof buf);
            title = buf;
        }
        // The title as it should stand now, before the mark changes: m_titleMarked still holds the
        // old state here.
        const CString shown = m_titleMarked ? "*" + name : name;
        // The title must be the name alone or the name followed by " - ". For "memo.wav" the first
        // 8 + 3 = 11 characters are compared with "memo.wav - ", so a longer name that merely
        // begins the same way does not match.
        if (!name.IsEmpty() && (title == shown || title.Left(shown.GetLength() + 3) == shown + " - "))
            GetHost()->SetTitleText(TitleText(), -2);
        else
            m_titleMarked = !m_titleMarked; // another title is shown: nothing to mark there
    }
    if (m_fileBar && m_fileBar->m_hWnd) {
        CToolBarCtrl& bar = m_fileBar->GetToolBarCtrl();
        const BOOL on = CheckCmd(viewcmd::Mail);
        if ((bar.IsButtonEnabled(viewcmd::Mail) != FALSE) != (on != FALSE))
            bar.EnableButton(viewcmd::Mail, on);
    }
    DrawFilePic();
}

// A group box's text cut with "..." so that it ends before the volume slider, when the slider
// reaches down beside it.
CString CMainView::FitGroupText(CWnd* group, const CString& text) {
    CRect g, s;
    group->GetWindowRect(&g);
    ScreenToClient(&g);
    // Leaves 8 pixels at either side for the frame. With the group from 10 to 210 the text may
    // reach 202; a slider starting at 180 lowers that to 176, which leaves a room of 176 - 10 - 8
    // = 158.
    int right = g.right - 8;
    if (m_volSlider.m_hWnd && (m_volSlider.GetStyle() & WS_VISIBLE)) {
        m_volSlider.GetWindowRect(&s);
        ScreenToClient(&s);
        if (s.bottom > g.top && s.left > g.left)
            right = std::min<int>(right, s.left - 4);
    }
    const int room = right - g.left - 8;
    HDC dc = ::GetDC(group->m_hWnd);
    // A fresh device context has the system font, so the group's own font is selected for
    // measuring and the old one put back before the context is released.
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(group->SendMessage(WM_GETFONT));
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    // DT_NOPREFIX counts an "&" in a file name as a character of its own, and DT_CALCRECT measures
    // without drawing.
    auto width = [dc](const CString& t) {
        RECT r{0, 0, 0, 0};
        ::DrawText(dc, t.GetString(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        return static_cast<int>(r.right - r.left);
    };
    CString fitted = text;
    if (room > 0 && width(fitted) > room) {
        int keep = text.GetLength();
        // Takes off one character at a time until the rest fits together with the dots. If nothing
        // fits, "..." alone remains; with no room at all the text is left whole.
        while (keep > 0 && width(text.Left(keep) + "...") > room)
            --keep;
        fitted = text.Left(keep) + "...";
    }
    if (old)
        ::SelectObject(dc, old);
    ::ReleaseDC(group->m_hWnd, dc);
    return fitted;
}

// ---- the drag pictures ------------------------------------------------------------------------------

// A drag picture shows its enabled or disabled image and has a static edge while not hovered.
void CMainView::DrawPic(UINT id, UINT on, UINT off, BOOL hovered) {
    CWnd* pic = GetDlgItem(static_cast<int>(id));
    if (!pic)
        return;
    m_ctrlState.SetImage(pic, GetImage(CheckCmd(id) ? on : off));
    // A change of the edge shows only after the frame is recalculated, which SWP_FRAMECHANGED asks
    // for.
    if (hovered)
        pic->ModifyStyleEx(WS_EX_STATICEDGE, 0, SWP_FRAMECHANGED);
    else
        pic->ModifyStyleEx(0, WS_EX_STATICEDGE, SWP_FRAMECHANGED);
}

void CMainView::DrawFilePic() {
    DrawPic(IDC_MV_FILEPIC, IDB_MV_FILEPIC, IDB_MV_FILEPIC_OFF, m_hover[0]);
}

void CMainView::DrawSelPic() {
    DrawPic(IDC_MV_SELPIC, IDB_MV_SELPIC, IDB_MV_SELPIC_OFF, m_hover[1]);
}

namespace {
BOOL CursorIn(CWnd* view, UINT id, CPoint point) {
    CWnd* c = view->GetDlgItem(static_cast<int>(id));
    // Looks at the control's own visible style, so it also works while the whole view is hidden.
    // The point is in the view's client coordinates, so the control's rectangle is converted to
    // them.
    if (!c || !(c->GetStyle() & WS_VISIBLE))
        return FALSE;
    CRect r;
    c->GetWindowRect(&r);
    view->ScreenToClient(&r);
    return r.PtInRect(point);
}
} // namespace

void CMainView::HoverFile(CPoint point) {
    // The whole file group is the hot area, not just the picture, and the hover takes effect after
    // a delay of 300 ms. m_hover[0] is the hover itself and m_hover[2] tells that the timer is
    // running; without it each mouse move would start the timer again and the delay would not end
    // while the mouse moves.
    if (CheckCmd(IDC_MV_FILEPIC) && CursorIn(this, IDC_MV_FILEGROUP, point)) {
        if (!m_hover[0] && !m_hover[2]) {
            m_hover[2] = 1; // timer 1 runs
            SetTimer(1, 300);
        }
        return;
    }
    // Leaving the group, or the command being disabled, ends both a pending and a shown hover.
    KillTimer(1);
    m_hover[2] = 0;
    if (m_hover[0]) {
        m_hover[0] = 0;
        DrawFilePic();
    }
}

void CMainView::HoverSel(CPoint point) {
    const int now = CheckCmd(IDC_MV_SELPIC) && CursorIn(this, IDC_MV_SELPIC, point) ? 1 : 0;
    // Here the hover follows the mouse at once, without a timer, and the picture is redrawn just
    // when the state changes.
    if (now != m_hover[1]) {
        m_hover[1] = now;
        DrawSelPic();
    }
}

void CMainView::OnMouseMove(UINT, CPoint point) {
    HoverFile(point);
    HoverSel(point);
}

void CMainView::OnLButtonDown(UINT, CPoint point) {
    // During a long operation with the progress shown, the state picture serves as a Cancel
    // button. The press is only remembered: OnLButtonUp decides, and returning here keeps the
    // press from starting a drag.
    if (g_WaitState && m_progressBar.m_hWnd && (m_progressBar.GetStyle() & WS_VISIBLE) &&
        CursorIn(this, IDC_MV_STATEPIC, point)) {
        m_cancelPressed = TRUE;
        m_ctrlState.SetImage(GetDlgItem(IDC_MV_STATEPIC), GetImage(IDB_MV_CANCEL_PRESSED));
        return;
    }
    if (m_hover[0] || m_hover[1]) {
        // The first argument tells the button, 1 for left and 2 for right in OnRButtonDown. If
        // both pictures count as hovered, the selection is dragged. Both are drawn again
        // afterwards, as a drag can change what is hovered or enabled.
        StartDrag(1, m_hover[1] != 0);
        DrawFilePic();
        DrawSelPic();
    }
}

void CMainView::OnRButtonDown(UINT, CPoint) {
    if (m_hover[0] || m_hover[1]) {
        StartDrag(2, m_hover[1] != 0);
        DrawFilePic();
        DrawSelPic();
    }
}

void CMainView::OnLButtonUp(UINT, CPoint point) {
    if (!g_WaitState)
        return;
    m_ctrlState.SetImage(GetDlgItem(IDC_MV_STATEPIC), GetImage(IDB_MV_CANCEL));
    // Taken and cleared before the checks, so a press that ends elsewhere is forgotten. As with a
    // normal button, both the press and the release must be on the picture.
    const BOOL pressed = m_cancelPressed;
    m_cancelPressed = FALSE;
    if (!pressed || !m_progressBar.m_hWnd || !(m_progressBar.GetStyle() & WS_VISIBLE) ||
        !CursorIn(this, IDC_MV_STATEPIC, point))
        return;
    int lower = 0, upper = 100;
    m_progressBar.GetRange(lower, upper);
    // With the bar already full there is nothing left to cancel.
    if (m_progressBar.GetPos() >= upper)
        return;
    // The pause flag is up while the question is open, and SetProgress then leaves the display
    // alone. The abort flag is set before the pause ends, so an operation that goes on sees the
    // answer at once. No is the default button, so pressing Enter does not cancel.
    g_WaitCancel.pause = true;
    if (AfxMessageBox(FormatRes(58702), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
        g_WaitCancel.abort = true;
    g_WaitCancel.pause = false;
}

// ---- progress of the long operations -------------------------------------------------------------------

void CMainView::ProgressAddSteps(int count) {
    // Steps may be added in several calls, but they should be known before the first figures are
    // shown: a larger count later makes the overall share smaller.
    m_progressSteps += count;
}

void CMainView::ProgressNextStep() {
    ++m_progressStep;
    m_progressPercent = 0;
}

void CMainView::ProgressSet(int percent) {
    m_progressPercent = percent;
    // the display belongs to the GUI thread; a worker's figures are shown by its next call there
    if (m_hWnd && ::GetWindowThreadProcessId(m_hWnd, nullptr) == ::GetCurrentThreadId())
        SetProgress(percent);
}

void CMainView::BeginProgress(BOOL on, UINT textId) {
    if (on) {
        m_progressSteps = 0;
        // Stands before the first step, so that the first ProgressNextStep makes it 0. Until then
        // SetProgress shows nothing.
        m_progressStep = -1;
        m_progressPercent = 0;
        m_progressTextId = textId;
        m_progressStart = ::GetTickCount();
        m_progressBase = 0;
        m_progressShown = FALSE;
    } else {
        // A start of 0 marks that no operation is running, and SetProgress then ignores figures
        // that still come in.
        m_progressStart = 0;
        if (m_progressBar.m_hWnd)
            m_progressBar.SetPos(0);
        ShowProgressLine(FALSE);
        m_progressShown = FALSE;
        if (GetHost())
            GetHost()->SetTitleText(nullptr, -1);
    }
    if (CFrameWnd* frame = m_hWnd ? GetParentFrame() : nullptr)
        frame->UpdateWindow();
    if (m_hWnd)
        UpdateWindow();
}

void CMainView::SetProgress(int percent) {
    // A negative value keeps the last figure, so a caller on the GUI thread can have the worker's
    // latest progress shown without knowing it.
    if (percent >= 0)
        m_progressPercent = percent;
    if (g_WaitCancel.pause || !m_progressStart || m_progressSteps == 0 || m_progressStep < 0)
        return;
    // Each step has the same share of the whole. With four steps, the second, which has index 1,
    // at 50 percent gives (0.5 + 1) / 4 * 100 = 37.5.
    const double overall = (m_progressPercent / 100.0 + m_progressStep) / m_progressSteps * 100.0;
    if (!m_progressShown) {
        // Operations that end within half a second show no progress. The difference of the
        // unsigned ticks stays right when the counter wraps.
        if (::GetTickCount() - m_progressStart <= 500)
            return;
        m_progressShown = TRUE;
        m_progressBase = static_cast<int>(overall);
        ShowProgressLine(TRUE);
    }
    // What was done before the bar appeared is taken as its zero, so it always begins at the left.
    // With a base of 37, an overall 75 shows (75 - 37) * 100 / 63 = 60. The divisor is kept at 1
    // or more for a base of 100.
    const int divisor = std::max(1, 100 - m_progressBase);
    const int shown = std::clamp(static_cast<int>((overall - m_progressBase) * 100 / divisor), 0, 100);
    m_progressShownPercent = shown;
    if (GetHost())
        GetHost()->SetTitleText(nullptr, shown);
    if (m_progressBar.m_hWnd) {
        int lower = 0, upper = 100;
        m_progressBar.GetRange(lower, upper);
        m_progressBar.SetPos(lower + (upper - lower) * shown / 100);
        m_progressBar.UpdateWindow();
    }
    if (CFrameWnd* frame = m_hWnd ? GetParentFrame() : nullptr)
        frame->UpdateWindow();
}

// ---- tool tips of the pictures -----------------------------------------------------------------------

INT_PTR CMainView::OnToolHitTest(CPoint point, TOOLINFO* ti) const {
    auto* self = const_cast<CMainView*>(this);
    // The drag pictures are tested before the base class is asked, with the point in client
    // coordinates. The returned id tells the framework when the mouse has gone from one tool to
    // another, which is why it must differ between the two.
    for (UINT id : {IDC_MV_FILEPIC, IDC_MV_SELPIC}) {
        if (!CursorIn(self, id, point))
            continue;
        if (ti) {
            CWnd* c = self->GetDlgItem(static_cast<int>(id));
            CRect r;
            c->GetWindowRect(&r);
            self->ScreenToClient(&r);
            ti->hwnd = m_hWnd;
            ti->uId = id;
            ti->rect = r;
            // The text is asked for when the tip is about to show, so it can follow the current
            // state.
            ti->lpszText = LPSTR_TEXTCALLBACK;
            ti->uFlags = (ti->uFlags & ~TTF_CENTERTIP) | TTF_ALWAYSTIP;
        }
        return static_cast<INT_PTR>(id);
    }
    const INT_PTR hit = CFormView::OnToolHitTest(point, ti);
    // Gives tips found by the base class the same look as the pictures' own: not centred, and
    // shown in an inactive window too.
    if (hit != -1 && ti)
        ti->uFlags = (ti->uFlags & ~TTF_CENTERTIP) | TTF_ALWAYSTIP;
    return hit;
}

CString CMainView::GetRecModeText() {
    // Append wins over the insert option, as it does in UpdatePosition, so the insert option
    // counts only while Append is off.
    if (OptBool("RecModeApp"))
        return FormatRes(3522);
    return FormatRes(OptBool("RecModeIns") ? 3520 : 3521);
}

CString CMainView::GetRecTipText() {
    // The same conditions choose the Record button's picture in UpdateButtons; the two must be
    // changed together or tip and picture will disagree.
    const BOOL sa = OptBool("SBEnable") || OptBool("DTEnable");
    const BOOL as = OptBool("ASWhenStart");
    CString text;
    if (sa && as)
        text = FormatRes(58725);
    else if (sa)
        text = FormatRes(58723);
    else if (as)
        text = FormatRes(58724);
    CString from;
    // The name of the chosen mixer line is preferred. Without a mixer, a line or a name for it,
    // the scheme's device name is used, and if that is empty too the source is left out.
    if (m_recDevs.IsUseMDev() && m_scheme.LineID != -1) {
        const CString line = m_recMixer.GetLineNameByID(MIXSIDE_RECORDING, m_scheme.LineID);
        if (!line.IsEmpty())
            from = FormatRes(58684, line.GetString());
    }
    if (from.IsEmpty() && !m_scheme.DeviceName.IsEmpty())
        from = FormatRes(58684, m_scheme.DeviceName.GetString());
    if (!from.IsEmpty())
        text = text.IsEmpty() ? from : text + " " + from;
    return text;
}

// ---- the drag source ------------------------------------------------------------------------------------

DROPEFFECT CMainView::StartDrag(int kind, BOOL selection) {
    // Made at the first drag and kept for later ones; the view owns it.
    if (!m_dragSource)
        m_dragSource = std::make_unique<COleDragSource>(this);
    return m_dragSource->StartDrag(kind, selection);
}
