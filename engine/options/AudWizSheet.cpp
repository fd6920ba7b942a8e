/*
 * Lets the user test a recording device in a wizard and tunes a private copy of the wave scheme.
 * The pages share the sheet's scheme copy, mixer, format and two result flags. On the test page
 * StartRec opens the device, each filled buffer comes back as a window message to RecedBuf, and
 * StopRec closes the device and sets the flags. The finish page reads these flags, and ApplyResult
 * copies the scheme to the caller only when both are clear.
 */
#include "AudWizSheet.h"

#include "DlgHelpers.h"
#include "StandWizSheet.h"
#include "wizardsres.h"

#include "AudioEnv.h"
#include "WFmt.h"

#include "AppOptProf.h"
#include "foundation/DebugProt.h"
#include "ErrorRecord.h"
#include "TextHelpers.h"

#include "DataExchange.h"
#include "Gdi.h"

#include <cstring>
#include <thread>

using dict::options::Str;

namespace {
// Peaks are compared on a scale up to 0xFFFF. A buffer counts as sound from 0x1000 (4096), about 6
// percent of that scale.
constexpr DWORD kLoud = 0x1000;
// Above this peak the volume is lowered by the excess, but by no more than kGainStep for one
// buffer.
constexpr DWORD kGainFrom = 0xF000;
constexpr DWORD kGainStep = 0x800;
constexpr const char kDashes[] = "--------------------------------------------------\n";

// Gives null when the page sits in a sheet of another class, which Header checks for.
CAudWizSheet* SheetOf(CPropertyPage* p) {
    return dynamic_cast<CAudWizSheet*>(p->GetSheet());
}

void Header(CPropertyPage* p) {
    if (CAudWizSheet* s = SheetOf(p))
        s->SetHeaderBitmap(::GetDlgItem(p->m_hWnd, IDC_AW_HEADER));
}

// Only records the error; StopRec reports it once the device is closed.
void MMFail(const char* tag, MMRESULT r) {
    theLastError.Set(tag, r, GetMMErrText(r).GetString(), "", 0x10);
}
} // namespace

// ---------------------------------------------------------------- sheet

CAudWizSheet::CAudWizSheet(CWnd* parent, CWSchem& scheme, CAppOptProf& options)
    : CPropertySheet(Str(58560).GetString(), parent), m_caller(scheme), m_scheme(scheme), m_options(options),
      m_header(IDB_AW_HEADER, IDB_AW_HEADER_LARGE) {
    m_devs.DevInitialize(1);
    if (m_devs.GetListCount() == 0)
        return; // no page: the callers do not start the wizard then
    // A scheme without a device starts with device 0. This must come before OpenMixer, which looks
    // up the mixer by this id.
    if (m_scheme.m_waveId == -1)
        m_scheme.m_waveId = 0;
    OpenMixer();
    SetWizardMode();
    AddPage(&m_start);
    // With a single device there is nothing to choose, so the device page is left out.
    if (m_devs.GetListCount() > 1)
        AddPage(&m_dev);
    AddPage(&m_rec);
    AddPage(&m_end);
}

CAudWizSheet::~CAudWizSheet() {
    m_mixer.MixClose();
}

// Closes the old mixer first, so it can be called again after a change of device. If the device
// has no mixer, the mixer stays closed.
void CAudWizSheet::OpenMixer() {
    m_mixer.MixClose();
    const int mixer = m_devs.GetMixerID(m_scheme.m_waveId);
    if (mixer != -1)
        m_mixer.MixInitialize(mixer, nullptr, 0);
}

void CAudWizSheet::SetHeaderBitmap(HWND control) {
    m_header.Show(control);
}

// The format is made on first use and kept for later tests; the device page drops it when the
// device changes.
BOOL CAudWizSheet::CreateWFmt() {
    if (m_fmt)
        return TRUE;
    m_fmt = dict::options::MakeWizardRecFmt(m_scheme.m_waveId, m_scheme.DeviceName,
                                            dict::MakePcm(8000, 16, 1), "CAudWizSheet::CreateWFmt_1");
    if (!m_fmt)
        dict::audio::ReportError();
    return m_fmt ? TRUE : FALSE;
}

// After a failed test the caller's scheme stays untouched. Otherwise the whole copy is taken over
// except its id, which is set to -1.
void CAudWizSheet::ApplyResult() {
    if (m_lineNotFound || m_tooQuiet)
        return;
    m_caller = m_scheme;
    m_caller.m_id = -1;
}

// ---------------------------------------------------------------- welcome and device pages

CAudWizStartPage::CAudWizStartPage() : CPropertyPage(IDD_AW_START) {}

BOOL CAudWizStartPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    Header(this);
    return TRUE;
}

BOOL CAudWizStartPage::OnSetActive() {
    GetSheet()->SetWizardButtons(PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

CAudWizDevPage::CAudWizDevPage() : CPropertyPage(IDD_AW_DEV) {}

BOOL CAudWizDevPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    CAudWizSheet* s = SheetOf(this);
    HWND list = ::GetDlgItem(m_hWnd, IDC_AW_DEVICE);
    // The device id is stored with each entry, so later code does not depend on the order of the
    // list.
    for (int i = 0; i < s->m_devs.GetListCount(); ++i) {
        const CString t = " " + s->m_devs.GetName(i);
        const LRESULT at = ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.GetString()));
        ::SendMessage(list, CB_SETITEMDATA, static_cast<WPARAM>(at), s->m_devs.GetID(i));
    }
    Header(this);
    return TRUE;
}

BOOL CAudWizDevPage::OnSetActive() {
    CAudWizSheet* s = SheetOf(this);
    HWND list = ::GetDlgItem(m_hWnd, IDC_AW_DEVICE);
    // If no entry carries the scheme's device id, the first one is selected.
    int sel = 0;
    const int n = static_cast<int>(::SendMessage(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        if (::SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == s->m_scheme.m_waveId)
            sel = i;
    ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(sel), 0);
    s->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

// Returning -1 keeps the wizard on this page and 0 moves on. If the device is unchanged, nothing
// is rebuilt, so the line and volume already tuned are kept.
LRESULT CAudWizDevPage::OnWizardNext() {
    CAudWizSheet* s = SheetOf(this);
    HWND list = ::GetDlgItem(m_hWnd, IDC_AW_DEVICE);
    const LRESULT sel = ::SendMessage(list, CB_GETCURSEL, 0, 0);
    if (sel < 0)
        return -1;
    const int id = static_cast<int>(::SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
    if (id == s->m_scheme.m_waveId)
        return 0;
    s->m_fmt.reset(); // made again for the new device
    s->m_scheme.m_waveId = id;
    s->m_scheme.DeviceName = s->m_devs.GetNameByID(id);
    // The scheme is set up again for the new device with no line chosen (-1). The mixer follows,
    // because OpenMixer reads the new id from the scheme.
    s->m_options.GetSchemes().CreateSchem(s->m_scheme, id, -1);
    s->OpenMixer();
    return 0;
}

// ---------------------------------------------------------------- test page

BEGIN_MESSAGE_MAP(CAudWizRecPage, CPropertyPage)
ON_BN_CLICKED(IDC_AW_START, &CAudWizRecPage::OnStart)
ON_CBN_SELCHANGE(IDC_AW_LINE, &CAudWizRecPage::OnLineChange)
ON_WM_HSCROLL()
END_MESSAGE_MAP()

CAudWizRecPage::CAudWizRecPage() : CPropertyPage(IDD_AW_REC) {}

// Closes the device directly rather than through StopRec, which would also use the sheet, the
// mixer and the page's controls.
CAudWizRecPage::~CAudWizRecPage() {
    if (m_recording) {
        m_recording = FALSE;
        CloseWaveRec();
    }
}

// A volume of 50000 with a peak of 0xF400 drops by 0x400 (1024) to 48976. At 0xFFFF the excess of
// 4095 is cut to 2048. A volume not above the reduction is returned unchanged, so the result never
// reaches zero from a positive volume.
int CAudWizRecPage::LowerVolume(int volume, DWORD peak) {
    if (peak <= kGainFrom)
        return volume;
    const int reduction = static_cast<int>(std::min<DWORD>(peak - kGainFrom, kGainStep));
    return reduction < volume ? volume - reduction : volume;
}

void CAudWizRecPage::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_AW_VOLUME, m_slider);
}

BOOL CAudWizRecPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    m_sheet = SheetOf(this);
    Header(this);
    // The three ranges join without gaps from 0 to 0xFFFF, and the last begins at kGainFrom, where
    // the volume starts to be lowered.
    const LevelRange ranges[3] = {
        {0x00FF00u, 9, 0, 0x9FFF}, {0xFFFF00u, 5, 0xA000, 0xEFFF}, {0xFF0000u, 2, 0xF000, 0xFFFF}};
    m_meter.Create(::GetDlgItem(m_hWnd, IDC_AW_METER), ranges, "CAudWizRecPage::OnInitDialog_1");
    m_slider.SetRange(0, 100);
    m_slider.SetLineSize(1);
    m_slider.SetPageSize(10);
    m_slider.SetTicFreq(10);
    return TRUE;
}

// Turns a mixer volume of 0 to 65535 into a slider position: with a maximum of 100, 32768 gives
// 50. A negative volume puts the slider at 0.
void CAudWizRecPage::ShowVolume(int volume) {
    m_slider.SetPos(volume < 0 ? 0 : m_slider.GetRangeMax() * volume / 65535);
    ::SetDlgItemText(m_hWnd, IDC_AW_VOLPCT, dict::options::LevelPercentText(volume));
}

// Rebuilds the list from the mixer and selects the scheme's line. It runs again whenever the
// scheme's line changes, since the entry without a line depends on it.
void CAudWizRecPage::FillLines() {
    CMixer& mx = m_sheet->m_mixer;
    const CWSchem& sc = m_sheet->m_scheme;
    HWND list = ::GetDlgItem(m_hWnd, IDC_AW_LINE);
    ::SendMessage(list, CB_RESETCONTENT, 0, 0);
    const int n = mx.GetLineCount(MIXSIDE_RECORDING);
    int sel = -1;
    for (int i = 0; i < n; ++i) {
        const CString t = " " + mx.GetLineName(MIXSIDE_RECORDING, i);
        const LRESULT at = ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.GetString()));
        const int id = mx.GetLineID(MIXSIDE_RECORDING, i);
        ::SendMessage(list, CB_SETITEMDATA, static_cast<WPARAM>(at), id);
        if (id == sc.LineID)
            sel = static_cast<int>(at);
    }
    // An extra entry with the id -1 is added when there are no lines or the scheme has none. It
    // goes in last, so the fallback to count - 1 below selects it.
    if (n == 0 || sc.LineID == -1) {
        const CString t = " " + Str(58666);
        const LRESULT at = ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.GetString()));
        ::SendMessage(list, CB_SETITEMDATA, static_cast<WPARAM>(at), -1);
    }
    const int count = static_cast<int>(::SendMessage(list, CB_GETCOUNT, 0, 0));
    ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(sel >= 0 ? sel : count - 1), 0);
    ::CheckDlgButton(m_hWnd, IDC_AW_FINDLINE, n > 0 && sc.LineID == -1 ? BST_CHECKED : BST_UNCHECKED);
    UpdateControls();
}

BOOL CAudWizRecPage::OnSetActive() {
    // Next stays off until StartRec has succeeded, so a test must run before the user can go on.
    m_sheet->SetWizardButtons(PSWIZB_BACK);
    FillLines();
    ShowVolume(m_sheet->m_scheme.Volume);
    return CPropertyPage::OnSetActive();
}

// Stopping here sets the result flags before the finish page becomes active and reads them.
BOOL CAudWizRecPage::OnKillActive() {
    StopRec();
    return CPropertyPage::OnKillActive();
}

// Cancelling also has to release the device and restore the mixer.
BOOL CAudWizRecPage::OnQueryCancel() {
    StopRec();
    return TRUE;
}

void CAudWizRecPage::OnLineChange() {
    HWND list = ::GetDlgItem(m_hWnd, IDC_AW_LINE);
    const LRESULT sel = ::SendMessage(list, CB_GETCURSEL, 0, 0);
    const int id =
        sel < 0 ? -1 : static_cast<int>(::SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
    CWSchem& sc = m_sheet->m_scheme;
    // The extra entry (-1) and the line already in use leave the scheme alone; another line sets
    // the scheme up anew, and the list and volume are then shown from it.
    if (id != -1 && id != sc.LineID)
        m_sheet->m_options.GetSchemes().CreateSchem(sc, sc.m_waveId, id);
    FillLines();
    ShowVolume(sc.Volume);
}

void CAudWizRecPage::OnHScroll(UINT code, UINT, CWnd* bar) {
    if (!bar || bar->m_hWnd != m_slider.m_hWnd)
        return;
    // The end of a scroll only lifts the hold that m_dragged puts on the automatic lowering in
    // RecedBuf.
    if (code == SB_ENDSCROLL) {
        m_dragged = FALSE;
        return;
    }
    m_dragged = TRUE;
    // The reverse of ShowVolume: position 50 of 100 gives 32767. The lower bound of 1 avoids a
    // division by zero.
    const int vol = m_slider.GetPos() * 65535 / std::max(1, m_slider.GetRangeMax());
    ::SetDlgItemText(m_hWnd, IDC_AW_VOLPCT, dict::options::LevelPercentText(vol));
    // When no test runs, the move changes only the slider and its text, not the mixer.
    if (m_recording)
        m_sheet->m_mixer.SetVolumeValue(MIXSIDE_RECORDING, m_line, static_cast<UINT>(vol));
}

void CAudWizRecPage::OnStart() {
    StartRec();
}

BOOL CAudWizRecPage::OpenWaveRec() {
    const WAVEFORMATEX* f = m_sheet->m_fmt.get();
    // The search uses one buffer, so nothing is queued when RecedBuf closes the device to try
    // another line. A normal test uses all ten.
    m_inUse = m_find ? 1 : 10;
    // A buffer holds 0.05 seconds, rounded up to whole sample blocks. For 8000 Hz, 16 bits, mono
    // that is 16000 * 0.05 = 800 bytes.
    DWORD size = static_cast<DWORD>(GetAvgBytesWFmt(f) * 0.05);
    RoundUp(size, GetBlockAlignWFmt(f));
    // All ten buffers get memory even for a search, because SetRecNormal later queues the other
    // nine.
    for (int i = 0; i < 10; ++i) {
        m_buf[i].assign(size, 0);
        std::memset(&m_hdr[i], 0, sizeof m_hdr[i]);
        m_hdr[i].lpData = reinterpret_cast<LPSTR>(m_buf[i].data());
        m_hdr[i].dwBufferLength = size;
    }
    const CWSchem& sc = m_sheet->m_scheme;
    // With CALLBACK_WINDOW the driver posts MM_WIM_DATA to this page's window, so buffers are
    // handled on the window's own thread.
    MMRESULT r = ::waveInOpen(&m_waveIn, static_cast<UINT>(sc.m_waveId), f,
                              reinterpret_cast<DWORD_PTR>(m_hWnd), 0, CALLBACK_WINDOW);
    if (r != MMSYSERR_NOERROR) {
        m_waveIn = nullptr;
        if (r == MMSYSERR_ALLOCATED)
            theLastError.Set("CAudWizRecPage::OpenWaveRec_2", r,
                             dict::options::StrArg(58654, sc.DeviceName.GetString()).GetString(), "", 0x30);
        else
            theLastError.Set("CAudWizRecPage::OpenWaveRec_2", r, GetMMErrText(r).GetString(), "",
                             r == WAVERR_BADFORMAT ? 0x30 : 0x10);
        return FALSE;
    }
    for (int i = 0; i < m_inUse; ++i)
        if ((r = ::waveInPrepareHeader(m_waveIn, &m_hdr[i], sizeof m_hdr[i])) != MMSYSERR_NOERROR) {
            MMFail("CAudWizRecPage::OpenWaveRec_3", r);
            // The open device and the headers already prepared are left for CloseWaveRec, which
            // StartRec reaches through StopRec.
            return FALSE;
        }
    return TRUE;
}

// The order is fixed by the wave API: a reset hands back the queued buffers, then the headers are
// unprepared, and only then can the device be closed.
void CAudWizRecPage::CloseWaveRec() {
    if (m_waveIn) {
        MMRESULT r;
        if (m_queued > 0 && (r = ::waveInReset(m_waveIn)) != MMSYSERR_NOERROR)
            MMFail("CAudWizRecPage::CloseWaveRec_1", r);
        m_queued = 0;
        // Headers that were never prepared, such as nine of the ten during a search, are skipped
        // by their flag.
        for (WAVEHDR& h : m_hdr)
            if ((h.dwFlags & WHDR_PREPARED) &&
                (r = ::waveInUnprepareHeader(m_waveIn, &h, sizeof h)) != MMSYSERR_NOERROR)
                MMFail("CAudWizRecPage::CloseWaveRec_2", r);
        if ((r = ::waveInClose(m_waveIn)) != MMSYSERR_NOERROR)
            MMFail("CAudWizRecPage::CloseWaveRec_3", r);
        m_waveIn = nullptr;
    }
    // The memory is released last, as the driver may write to it while buffers are queued.
    for (int i = 0; i < 10; ++i) {
        m_buf[i].clear();
        std::memset(&m_hdr[i], 0, sizeof m_hdr[i]);
    }
}

// Serves as a switch: when a test is running, the same button stops it.
void CAudWizRecPage::StartRec() {
    if (m_recording) {
        StopRec();
        return;
    }
    if (!m_sheet->CreateWFmt())
        return;
    TraceLine("CAudWizRecPage::StartRec_1\n", TRUE);
    CMixer& mx = m_sheet->m_mixer;
    CWSchem& sc = m_sheet->m_scheme;
    m_sheet->m_lineNotFound = m_sheet->m_tooQuiet = FALSE;
    // Set before the first step that can fail, because StopRec does nothing without it and has to
    // undo a partly finished start.
    m_recording = TRUE;
    m_queued = 0;
    theLastError.Clear();
    // Matched by PopKeepFirst in StopRec, so each start must end in exactly one full StopRec.
    theLastError.PushKeepFirst(1);
    m_find = ::IsDlgButtonChecked(m_hWnd, IDC_AW_FINDLINE) == BST_CHECKED;
    m_meter.ResetClock();
    m_peak = m_testPeak = 0;
    m_loud = 0;
    m_countLine = -1;
    bool ok = true;
    if (m_find) {
        // The search begins at the first recording line.
        m_line = mx.GetLineID(MIXSIDE_RECORDING, 0);
        ok = mx.SetFindLine(m_line);
    } else {
        m_line = sc.LineID;
        // With no line or no mixer lines, ok stays true and the test records without touching the
        // mixer.
        if (m_line != -1 && mx.IsLines(MIXSIDE_RECORDING))
            ok = mx.SetRecLineMax(m_line, sc.UseSystem, sc.MutePlayValue, sc.TurboMicValue);
        int vol = 0;
        if (ok && m_line != -1 && mx.GetVolume(MIXSIDE_RECORDING, m_line, vol))
            ShowVolume(vol);
    }
    // Each step runs only if the one before succeeded. Whatever had been opened by then is cleaned
    // up by StopRec below.
    ok = ok && OpenWaveRec() &&
         dict::options::StartWizardCapture(m_waveIn, m_hdr, m_inUse, m_queued, "CAudWizRecPage::StartRec_1",
                                           "CAudWizRecPage::StartRec_2", TRUE);
    if (!ok) {
        StopRec();
        return;
    }
    if (dict::audio::GetGeneralTrace()) {
        CString block = kDashes;
        block += FormatStr("Device = (%d)%s\n", sc.m_waveId, sc.DeviceName.GetString());
        block += FormatStr("Line   = %s\n",
                           m_find ? "find mode" : mx.GetLineNameByID(MIXSIDE_RECORDING, m_line).GetString());
        block += FormatStr("Rec fmt= %s\n", GetNameWFmt(m_sheet->m_fmt.get()).GetString());
        block += kDashes;
        block += "CtrVol\tVolume\tLine\n";
        block += kDashes;
        TraceLine(block);
    }
    m_sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    UpdateControls();
}

// Turns a search into a normal test on the line just found, without closing the device. Does
// nothing when no search is on.
BOOL CAudWizRecPage::SetRecNormal() {
    if (!m_find)
        return TRUE;
    // From here on StopRec treats the line as found and stores it in the scheme.
    m_find = FALSE;
    CMixer& mx = m_sheet->m_mixer;
    if (!mx.SelectRecLine(m_line))
        return FALSE;
    int vol = 0;
    if (mx.GetVolume(MIXSIDE_RECORDING, m_line, vol))
        ShowVolume(vol);
    // Queues the buffers not used so far, 1 to 9 after a search. Buffer 0 is the one RecedBuf is
    // handling and goes back to the queue there.
    for (int i = m_inUse; i < 10; ++i) {
        MMRESULT r = ::waveInPrepareHeader(m_waveIn, &m_hdr[i], sizeof m_hdr[i]);
        if (r != MMSYSERR_NOERROR) {
            MMFail("CAudWizRecPage::SetRecNormal_1", r);
            return FALSE;
        }
        if ((r = ::waveInAddBuffer(m_waveIn, &m_hdr[i], sizeof m_hdr[i])) != MMSYSERR_NOERROR) {
            MMFail("CAudWizRecPage::SetRecNormal_2", r);
            return FALSE;
        }
        ++m_queued;
    }
    m_inUse = 10;
    UpdateControls();
    return TRUE;
}

// Handles one returned buffer: measures its peak, then either adjusts the volume or carries on the
// search, and queues the buffer again. A failure on the way ends the test through StopRec.
void CAudWizRecPage::RecedBuf(WAVEHDR* hdr) {
    --m_queued;
    // Buffers handed back by the reset arrive after the test has ended and are dropped here.
    if (!m_recording || !hdr)
        return;
    CMixer& mx = m_sheet->m_mixer;
    const WAVEFORMATEX* f = m_sheet->m_fmt.get();
    if (hdr->dwBytesRecorded) {
        LevelStat st;
        GetLevelStat(reinterpret_cast<const BYTE*>(hdr->lpData), hdr->dwBytesRecorded, f, st, LEVEL_PEAK);
        m_peak = st.Peak;
        m_testPeak = std::max(m_testPeak, m_peak);
    }
    if (dict::audio::GetGeneralTrace()) {
        int vol = 0;
        if (!mx.GetVolume(MIXSIDE_RECORDING, m_line, vol))
            vol = 0;
        TraceLine(FormatStr("%4X\t%4X\t%s\n", static_cast<unsigned>(vol), static_cast<unsigned>(m_peak),
                            m_find ? mx.GetLineNameByID(MIXSIDE_RECORDING, m_line).GetString() : ""));
    }
    if (!m_find) {
        int vol = 0;
        // The volume is left alone while the user is moving the slider.
        if (!m_dragged && m_peak > kGainFrom && mx.GetVolume(MIXSIDE_RECORDING, m_line, vol)) {
            const int lowered = LowerVolume(vol, m_peak);
            // Shows the volume read back from the mixer, not the one asked for.
            if (lowered != vol && mx.SetVolumeValue(MIXSIDE_RECORDING, m_line, static_cast<UINT>(lowered)) &&
                mx.GetVolume(MIXSIDE_RECORDING, m_line, vol))
                ShowVolume(vol);
        }
    } else if (m_peak >= kLoud) {
        // The count belongs to one line, so a different line starts again from 0.
        if (m_line != m_countLine) {
            m_countLine = m_line;
            m_loud = 0;
        }
        // Two loud buffers on the same line are needed, about 0.1 seconds of sound, so a single
        // click does not settle the search.
        if (++m_loud >= 2 && !SetRecNormal()) {
            StopRec();
            return;
        }
    } else {
        // a quiet buffer: the next line is tried with a fresh count
        MMRESULT r = ::waveInUnprepareHeader(m_waveIn, hdr, sizeof *hdr);
        // Each following step depends on ok, so the first failure skips the rest and leads to
        // StopRec.
        bool ok = r == MMSYSERR_NOERROR;
        if (!ok)
            MMFail("CAudWizRecPage::RecedBuf_1", r);
        if (ok && (r = ::waveInClose(m_waveIn)) != MMSYSERR_NOERROR) {
            MMFail("CAudWizRecPage::RecedBuf_2", r);
            ok = false;
        }
        // The handle is cleared only after a successful close; otherwise CloseWaveRec still has to
        // deal with it.
        if (ok)
            m_waveIn = nullptr;
        ok = ok && mx.SelectNextRecLine(m_line);
        if (ok) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            r = ::waveInOpen(&m_waveIn, static_cast<UINT>(m_sheet->m_scheme.m_waveId), f,
                             reinterpret_cast<DWORD_PTR>(m_hWnd), 0, CALLBACK_WINDOW);
            if (r != MMSYSERR_NOERROR) {
                m_waveIn = nullptr;
                MMFail("CAudWizRecPage::RecedBuf_3", r);
                ok = false;
            }
        }
        // The header was unprepared for the old handle and has to be prepared for the new one.
        if (ok && (r = ::waveInPrepareHeader(m_waveIn, hdr, sizeof *hdr)) != MMSYSERR_NOERROR) {
            MMFail("CAudWizRecPage::RecedBuf_4", r);
            ok = false;
        }
        // Recording starts with an empty queue; the buffer is added below, in the step shared by
        // all paths.
        if (ok && (r = ::waveInStart(m_waveIn)) != MMSYSERR_NOERROR) {
            MMFail("CAudWizRecPage::RecedBuf_5", r);
            ok = false;
        }
        if (!ok) {
            StopRec();
            return;
        }
    }
    hdr->dwBytesRecorded = 0;
    const MMRESULT r = ::waveInAddBuffer(m_waveIn, hdr, sizeof *hdr);
    if (r != MMSYSERR_NOERROR) {
        MMFail("CAudWizRecPage::RecedBuf_6", r);
        StopRec();
        return;
    }
    ++m_queued;
    // Passes the length of one buffer, 0.05 seconds as in OpenWaveRec, and redraws the controls
    // only when the meter asks for it.
    if (m_meter.Tick(m_bufDur))
        UpdateControls();
}

// Ends a test from whichever side it comes: the button, leaving the page, cancelling or a failure.
// A second call returns at once, so callers need not check.
void CAudWizRecPage::StopRec() {
    if (!m_recording)
        return;
    // Cleared before the device is closed, so that RecedBuf ignores the buffers the reset gives
    // back.
    m_recording = FALSE;
    CloseWaveRec();
    CMixer& mx = m_sheet->m_mixer;
    CWSchem& sc = m_sheet->m_scheme;
    // A search still on at this point has not found a line with sound.
    m_sheet->m_lineNotFound = m_find;
    mx.RestoreValues();
    const BOOL wasFind = m_find;
    m_find = FALSE;
    m_peak = 0;
    if (!wasFind) {
        if (m_line != -1) {
            // The scheme is set up anew for the line that was found, so the volume has to be
            // stored after this or it would be replaced.
            if (m_line != sc.LineID) {
                m_sheet->m_options.GetSchemes().CreateSchem(sc, sc.m_waveId, m_line);
                FillLines();
            }
            // Taken from the slider, because the mixer's values have already been restored above.
            sc.Volume = m_slider.GetPos() * 65535 / std::max(1, m_slider.GetRangeMax());
            ::CheckDlgButton(m_hWnd, IDC_AW_FINDLINE, BST_UNCHECKED);
        }
        // Too quiet by the loudest buffer of this test, with or without a mixer line.
        m_sheet->m_tooQuiet = m_testPeak < kLoud;
    }
    TraceLine(CString(kDashes) + "CAudWizRecPage::StopRec_1\n");
    UpdateControls();
    // The error is read and given its details before PopKeepFirst, and reported only afterwards.
    const BOOL failed = theLastError.IsSet();
    if (failed) {
        theLastError.AddDetails(theLastError.WFmtDetails(m_sheet->m_fmt.get()));
        theLastError.AddDetails(HexDumpText(&sc.m_waveId, sizeof sc.m_waveId));
        theLastError.AddDetails(HexDumpTextSz(sc.DeviceName.GetString()));
    }
    theLastError.PopKeepFirst();
    if (failed)
        dict::audio::ReportError();
}

// Does nothing when no general trace is open.
void CAudWizRecPage::TraceLine(const CString& text, BOOL withTime) {
    if (CDebugProt* trace = dict::audio::GetGeneralTrace())
        trace->WriteProt(text, withTime);
}

// Takes MM_WIM_DATA here, where lParam carries the header of the filled buffer; other messages go
// to the base class.
LRESULT CAudWizRecPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MM_WIM_DATA) {
        RecedBuf(reinterpret_cast<WAVEHDR*>(lParam));
        return 0;
    }
    return CPropertyPage::WindowProc(message, wParam, lParam);
}

// Sets all controls from the current state, so it is called after each change. Without a window it
// returns at once.
void CAudWizRecPage::UpdateControls() {
    if (!m_hWnd)
        return;
    CMixer& mx = m_sheet->m_mixer;
    const BOOL lines = mx.IsLines(MIXSIDE_RECORDING);
    // The line and the search box are locked during a test, since StartRec has already read them.
    m_ctrl.Enable(Item(IDC_AW_FINDLINE), lines && !m_recording);
    m_ctrl.Enable(Item(IDC_AW_LINE), lines && !m_recording);
    m_ctrl.SetText(Item(IDC_AW_START), Str(m_recording ? 58840 : 58839));
    m_meter.Show(m_ctrl, Item(IDC_AW_METER), Item(IDC_AW_METERPCT), m_peak);
    m_ctrl.SetText(Item(IDC_AW_LINENAME),
                   m_recording && m_line != -1 ? mx.GetLineNameByID(MIXSIDE_RECORDING, m_line) : CString());
    // The slider works only in a normal test, on a line that has a volume control; during a search
    // the line can still change.
    m_ctrl.Enable(Item(IDC_AW_VOLUME),
                  m_recording && !m_find && m_line != -1 && mx.IsVolumeCtrl(MIXSIDE_RECORDING, m_line));
}

// ---------------------------------------------------------------- finish page

CAudWizEndPage::CAudWizEndPage() : CPropertyPage(IDD_AW_END) {}

BOOL CAudWizEndPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    Header(this);
    return TRUE;
}

// Chooses the title, text and icon from the flags of the last test. A missing line comes before a
// quiet one, and its text depends on whether there is another device to try.
BOOL CAudWizEndPage::OnSetActive() {
    CAudWizSheet* s = SheetOf(this);
    UINT title = 58561, text = 58562;
    LPCSTR icon = IDI_INFORMATION;
    if (s->m_lineNotFound) {
        title = 58563;
        text = s->m_devs.GetListCount() > 1 ? 58565 : 58564;
        icon = IDI_WARNING;
    } else if (s->m_tooQuiet) {
        title = 58566;
        text = 58567;
        icon = IDI_WARNING;
    }
    // After a warning the user can only go back or cancel, so Finish, and with it ApplyResult, is
    // reached only after a good test.
    s->SetWizardButtons(icon == IDI_WARNING ? PSWIZB_BACK | PSWIZB_DISABLEDFINISH : PSWIZB_FINISH);
    ::SetDlgItemText(m_hWnd, IDC_AW_ENDTITLE, Str(title));
    ::SetDlgItemText(m_hWnd, IDC_AW_ENDTEXT, Str(text));
    ::SendDlgItemMessage(m_hWnd, IDC_AW_ENDICON, STM_SETICON,
                         reinterpret_cast<WPARAM>(::LoadIcon(nullptr, icon)), 0);
    return CPropertyPage::OnSetActive();
}

BOOL CAudWizEndPage::OnWizardFinish() {
    SheetOf(this)->ApplyResult();
    return TRUE;
}
