// The Sound Activation Wizard's recording page: capture of the test recording, playback of it
// and of the edited result, the volumes, the words prompter and the controls.

#include "StandWizRecPage.h"

#include "DlgHelpers.h"
#include "ExecDlg.h"
#include "StandWizSheet.h"
#include "wizardsres.h"

#include "AudioEnv.h"
#include "WFmt.h"

#include "ErrorRecord.h"
#include "TextHelpers.h"

#include "CtlColor.h"
#include "DataExchange.h"
#include "Gdi.h"

#include <cstring>

using dict::options::LevelPercentText;
using dict::options::SecText;
using dict::options::Str;

namespace {
// Tells the prompter's timer apart in OnTimer from others the window may get.
constexpr UINT_PTR kWordsTimer = 1;
constexpr COLORREF kInfoColour = 0x00A06000; // blue 0xA0, green 0x60, red 0x00
// Used twice: OnInitDialog sets these controls up for colouring and OnCtlColor picks them out by
// the same list, so a new text needs just one entry here.
constexpr int kInfoIds[] = {IDC_SW_PLAYPCT, IDC_SW_METERPCT,   IDC_SW_RECPCT,   IDC_SW_RECLEN,
                            IDC_SW_EDITLEN, IDC_SW_LEVELLABEL, IDC_SW_LEVELPCT, IDC_SW_RTLINFO};

} // namespace

// The wave device messages are missing from this map because WindowProc takes them before it is
// consulted.
BEGIN_MESSAGE_MAP(CStandWizRecPage, CPropertyPage)
ON_BN_CLICKED(IDC_SW_START, &CStandWizRecPage::OnStart)
ON_BN_CLICKED(IDC_SW_PLAYEDIT, &CStandWizRecPage::OnPlayEdited)
ON_BN_CLICKED(IDC_SW_PLAYREC, &CStandWizRecPage::OnPlayOriginal)
ON_EN_CHANGE(IDC_SW_LEVEL, &CStandWizRecPage::OnLevelChange)
ON_WM_HSCROLL()
ON_WM_TIMER()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CStandWizRecPage::CStandWizRecPage() : CPropertyPage(IDD_SW_REC) {}

// Playback and recording end first, while the files and bitmaps they use still exist. StopPlay and
// UpdateControls allow for a window that is already gone.
CStandWizRecPage::~CStandWizRecPage() {
    StopPlay();
    StopRec(FALSE);
    FreeData();
    delete m_exec;
    if (m_fileRec.IsOpen())
        m_fileRec.Close();
    if (m_fileEdit.IsOpen())
        m_fileEdit.Close();
    for (HGDIOBJ o :
         {static_cast<HGDIOBJ>(m_bmpRec), static_cast<HGDIOBJ>(m_bmpPlay), static_cast<HGDIOBJ>(m_hintBrush)})
        if (o)
            ::DeleteObject(o);
}

// Null drops the format, and CreateWFmt then makes one for the device at the next recording.
void CStandWizRecPage::SetCaptureFormat(const WAVEFORMATEX* format) {
    m_fmt = format ? CopyWFmt(format) : WFmtPtr();
}

// The mixer of the former devices is closed first. It is opened again only when the set uses a
// device, which is why the other methods ask IsUseMDev before they touch it.
void CStandWizRecPage::SetPlayDevices(const CWDevSet& set) {
    m_playSet = set;
    m_playMixer.MixClose();
    if (m_playSet.IsUseMDev())
        m_playMixer.MixInitialize(m_playSet.m_mixerId, nullptr, 0);
}

void CStandWizRecPage::SetRecDevices(const CWSchem& scheme, const CWDevSet& set) {
    m_recSchem = scheme;
    m_recSet = set;
    m_recMixer.MixClose();
    if (m_recSet.IsUseMDev())
        m_recMixer.MixInitialize(m_recSet.m_mixerId, nullptr, 0);
}

// The sheet's folder goes first; the general work folder serves when there is no sheet or it names
// none.
CString CStandWizRecPage::TempFolder() const {
    if (m_sheet && !m_sheet->GetTempFolder().IsEmpty())
        return m_sheet->GetTempFolder();
    CString folder;
    dict::audio::GetWorkFolder(folder);
    return folder;
}

// With delete on close, closing a file also discards what it holds. OnLevelChange and OnKillActive
// count on that.
DWORD CStandWizRecPage::CreateTemp(CFile64& file) const {
    return file.CreateTemp(TempFolder(), dict::audio::GetFilePrefix(), ".tmp",
                           TEMPF_DELETE_ON_CLOSE | TEMPF_NO_COMPRESS);
}

// Returns 0 on success, also when the file is open already, or else an error code. An open file
// keeps its content; emptying it is StartRec's work.
DWORD CStandWizRecPage::OpenTestRecording() {
    return m_fileRec.IsOpen() ? 0 : CreateTemp(m_fileRec);
}

// ---------------------------------------------------------------- the page's life

BOOL CStandWizRecPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // A sheet of another class gives null, so the uses of m_sheet test it first.
    if (!m_sheet)
        m_sheet = dynamic_cast<CStandWizSheet*>(GetSheet());
    if (m_sheet)
        m_sheet->SetHeaderBitmap(::GetDlgItem(m_hWnd, IDC_SW_HEADER));
    m_bmpRec = dict::options::LoadPicture(IDB_SW_RECORDING);
    m_bmpPlay = dict::options::LoadPicture(IDB_SW_PLAYING);
    ::SendDlgItemMessage(m_hWnd, IDC_SW_STATE, STM_SETIMAGE, IMAGE_BITMAP, 0);
    HDC dc = ::GetDC(nullptr);
    // On a display of 8 bits a pixel or fewer the meter takes pure colours in place of mixed
    // shades.
    const bool fewColours = dc && ::GetDeviceCaps(dc, BITSPIXEL) <= 8;
    if (dc)
        ::ReleaseDC(nullptr, dc);
    // The three ranges meet without a gap or an overlap: 0x9FFF is followed by 0xA000, and 0xEFFF
    // by 0xF000. Together they cover every level from 0 to 0xFFFF.
    const LevelRange ranges[3] = {{fewColours ? 0x00FF00u : 0xA0E2FFu, 9, 0, 0x9FFF},
                                  {fewColours ? 0xFFFF00u : 0x00A0FFu, 5, 0xA000, 0xEFFF},
                                  {fewColours ? 0xFF0000u : 0x0060A0u, 2, 0xF000, 0xFFFF}};
    m_meter.Create(::GetDlgItem(m_hWnd, IDC_SW_METER), ranges, "CStandWizRecPage::OnInitDialog_1");
    for (CSliderCtrl* s : {&m_sliderPlay, &m_sliderRec}) {
        s->SetRange(0, 100);
        s->SetLineSize(1);
        s->SetPageSize(10);
    }
    UpdateData(FALSE);
    int vol = 0;
    // Without a device, or when the mixer cannot tell, the slider starts at 0. The value is set
    // again since a failed call may have touched it.
    if (!(m_recSet.IsUseMDev() && m_recMixer.GetVolume(MIXSIDE_RECORDING, m_recSchem.LineID, vol)))
        vol = 0;
    ShowVolume(m_sliderRec, IDC_SW_RECPCT, vol);
    vol = 0;
    // The playback volume is that of the mixer's first playback line, here as in StartPlay and
    // OnHScroll, and a mixer may have none.
    if (!(m_playSet.IsUseMDev() && m_playMixer.GetLineCount(MIXSIDE_PLAYBACK) > 0 &&
          m_playMixer.GetVolume(MIXSIDE_PLAYBACK, m_playMixer.GetLineID(MIXSIDE_PLAYBACK, 0), vol)))
        vol = 0;
    ShowVolume(m_sliderPlay, IDC_SW_PLAYPCT, vol);
    // the words are shown large and red on a gradient in the prompter's place
    const COLORREF colours[4] = {RGB(192, 0, 0), 0, ::GetSysColor(COLOR_BTNSHADOW),
                                 ::GetSysColor(COLOR_BTNFACE)};
    if (m_words.CreateOver(::GetDlgItem(m_hWnd, IDC_SW_WORDS), GC_CENTER | GC_VGRADIENT, "", colours)) {
        RECT wr{};
        m_words.GetClientRect(&wr);
        // The font follows the height of the prompter: 44 pixels give 40 for the height and 20 for
        // the second value.
        const int height = wr.bottom - wr.top - 4;
        m_words.SetBoldFont(height, height / 2);
    }
    for (int id : kInfoIds)
        dict::ui::InstallCtlColor(::GetDlgItem(m_hWnd, id));
    ::SetDlgItemText(m_hWnd, IDC_SW_RTLINFO, "");
    ::SetDlgItemText(m_hWnd, IDC_SW_HELPTEXT, Str(58643));
    ::SendDlgItemMessage(m_hWnd, IDC_SW_LEVEL, EM_LIMITTEXT, 5, 0);
    UpdateControls();
    return TRUE;
}

// Turns a mixer volume of 0 to 65535 into a slider position: 32768 on a range of 100 gives 50.
// Negative values count as 0.
void CStandWizRecPage::ShowVolume(CSliderCtrl& slider, int percentId, int volume) {
    if (volume < 0)
        volume = 0;
    if (slider.m_hWnd)
        slider.SetPos(slider.GetRangeMax() * volume / 65535);
    ::SetDlgItemText(m_hWnd, percentId, LevelPercentText(volume));
}

// A level outside 0 to 100 makes UpdateData(TRUE) fail, and both PlayEdited and OnWizardNext stop
// on that.
void CStandWizRecPage::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_SW_PLAYVOL, m_sliderPlay);
    DDX_Control(dx, IDC_SW_RECVOL, m_sliderRec);
    DDX_Text(dx, IDC_SW_LEVEL, m_resultLevel);
    DDV_MinMaxDouble(dx, m_resultLevel, 0.0, 100.0);
}

// The level is held here and behind the sheet's m_pResult. Both are cleared together, because
// PlayEdited compares them to see whether the edited sound is out of date.
void CStandWizRecPage::ResetResult() {
    m_resultLevel = 0.0;
    if (m_sheet) {
        if (m_sheet->m_pResult)
            *m_sheet->m_pResult = 0.0;
        m_sheet->m_min = m_sheet->m_max = 0.0;
        m_sheet->m_success = 0;
    }
}

// Entering the page starts from nothing, also when the user comes back to it. Only Back is offered
// until StartRec has a recording running and adds Next.
BOOL CStandWizRecPage::OnSetActive() {
    if (m_sheet)
        m_sheet->SetWizardButtons(PSWIZB_BACK);
    FreeData();
    for (CFile64* f : {&m_fileRec, &m_fileEdit})
        if (f->IsOpen())
            f->SetLength64(0, 0);
    ResetResult();
    for (int id : {IDC_SW_EDITPOS, IDC_SW_RECPOS, IDC_SW_RTLINFO})
        ::SetDlgItemText(m_hWnd, id, "");
    UpdateData(FALSE);
    UpdateControls();
    return CPropertyPage::OnSetActive();
}

// Devices are stopped before their files are closed. The level is not checked here, so a bad entry
// does not hold the page; OnWizardNext does that check.
BOOL CStandWizRecPage::OnKillActive() {
    StopPlay();
    StopRec(FALSE);
    for (CFile64* f : {&m_fileRec, &m_fileEdit})
        if (f->IsOpen())
            f->Close();
    return TRUE;
}

BOOL CStandWizRecPage::OnQueryCancel() {
    StopPlay();
    StopRec(FALSE);
    return TRUE;
}

// -1 keeps the wizard on this page when the level is not valid, and 0 lets it go on. The level is
// handed over only after it passed.
LRESULT CStandWizRecPage::OnWizardNext() {
    if (!UpdateData(TRUE))
        return -1;
    if (m_sheet && m_sheet->m_pResult)
        *m_sheet->m_pResult = m_resultLevel;
    return 0;
}

// The devices are opened with CALLBACK_WINDOW, so finished buffers arrive as messages in the
// window's own thread. The counters and files they touch therefore need no lock.
LRESULT CStandWizRecPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MM_WIM_DATA) {
        RecedBuf(reinterpret_cast<WAVEHDR*>(lParam));
        return 0;
    }
    if (message == MM_WOM_DONE) {
        PlayedBuf(reinterpret_cast<WAVEHDR*>(lParam));
        return 0;
    }
    return CPropertyPage::WindowProc(message, wParam, lParam);
}

// The base class goes first, so controls outside the list keep its brush.
HBRUSH CStandWizRecPage::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    HBRUSH b = CPropertyPage::OnCtlColor(dc, wnd, ctlColor);
    if (!wnd)
        return b;
    const int id = ::GetDlgCtrlID(wnd->m_hWnd);
    for (int info : kInfoIds)
        if (id == info)
            return dict::options::TextColour(dc, kInfoColour);
    return b;
}

void CStandWizRecPage::OnStart() {
    StartRec();
}

void CStandWizRecPage::OnPlayEdited() {
    PlayEdited();
}

void CStandWizRecPage::OnPlayOriginal() {
    PlayOriginal();
}

// A new level makes the edited sound out of date, and with its file closed PlayEdited has to build
// it again. Writing the field from the program sends EN_CHANGE too, so this does not run for
// typing alone.
void CStandWizRecPage::OnLevelChange() {
    if (m_fileEdit.IsOpen())
        m_fileEdit.Close();
    UpdateControls();
}

// ---------------------------------------------------------------- recording

BOOL CStandWizRecPage::CreateWFmt() {
    // A format that was set or made earlier is kept. It also describes the recorded bytes, so
    // playback and the lengths shown depend on it staying the same.
    if (!m_fmt)
        m_fmt =
            dict::options::MakeWizardRecFmt(m_recSet.m_waveId, m_recSet.WDevName, dict::MakePcm(22050, 16, 2),
                                            "CStandWizRecPage::CreateWFmt_1");
    return m_fmt ? TRUE : FALSE;
}

// Needs m_fmt. Each of the ten buffers holds a tenth of a second, raised to whole blocks: 88200
// bytes a second with blocks of 4 give 8820 bytes. The headers start as zeros, so the closing
// methods can tell by WHDR_PREPARED which ones were prepared.
void CStandWizRecPage::AllocBuffers() {
    m_bufSize = static_cast<DWORD>(GetAvgBytesWFmt(m_fmt.get()) * 0.1);
    RoundUp(m_bufSize, GetBlockAlignWFmt(m_fmt.get()));
    m_bufDur = 0.1;
    for (int i = 0; i < 10; ++i) {
        m_buf[i].assign(m_bufSize, 0);
        std::memset(&m_hdr[i], 0, sizeof m_hdr[i]);
        m_hdr[i].lpData = reinterpret_cast<LPSTR>(m_buf[i].data());
        m_hdr[i].dwBufferLength = m_bufSize;
    }
}

// Only for when the device is closed or was never opened, because the driver holds pointers to
// these buffers and headers.
void CStandWizRecPage::FreeBuffers() {
    for (int i = 0; i < 10; ++i) {
        m_buf[i].clear();
        m_buf[i].shrink_to_fit();
        std::memset(&m_hdr[i], 0, sizeof m_hdr[i]);
    }
}

namespace {
// A device in use gets a text that names it; for other failures the system's own description is
// shown.
void OpenFailure(const char* tag, MMRESULT r, UINT busyText, const CString& device) {
    if (r == MMSYSERR_ALLOCATED)
        theLastError.Set(tag, r, dict::options::StrArg(busyText, device.GetString()).GetString(), "", 0x30);
    else
        theLastError.Set(tag, r, GetMMErrText(r).GetString(), "", r == WAVERR_BADFORMAT ? 0x30 : 0x10);
}
} // namespace

// On failure nothing is undone here: the caller goes through StopRec, and CloseWaveRec clears up
// whatever was reached.
BOOL CStandWizRecPage::OpenWaveRec() {
    AllocBuffers();
    MMRESULT r = ::waveInOpen(&m_waveIn, static_cast<UINT>(m_recSet.m_waveId), m_fmt.get(),
                              reinterpret_cast<DWORD_PTR>(m_hWnd), 0, CALLBACK_WINDOW);
    if (r != MMSYSERR_NOERROR) {
        // A null handle tells CloseWaveRec that there is no device to close, just buffers to free.
        m_waveIn = nullptr;
        OpenFailure("CStandWizRecPage::OpenWaveRec_2", r, 58654, m_recSet.WDevName);
        return FALSE;
    }
    for (WAVEHDR& h : m_hdr) {
        r = ::waveInPrepareHeader(m_waveIn, &h, sizeof h);
        if (r != MMSYSERR_NOERROR) {
            theLastError.Set("CStandWizRecPage::OpenWaveRec_3", r, GetMMErrText(r).GetString(), "", 0x10);
            return FALSE;
        }
    }
    return TRUE;
}

// Copes with each stage OpenWaveRec can have reached. A failing step is recorded and the rest
// still runs, so the handle and the buffers are let go in any case.
void CStandWizRecPage::CloseWaveRec() {
    if (!m_waveIn) {
        FreeBuffers();
        return;
    }
    MMRESULT r;
    // Reset makes the driver give back its queued buffers; a header still in the queue cannot be
    // unprepared. m_recording is FALSE by then, so RecedBuf neither stores nor requeues what comes
    // back.
    if (m_queued > 0 && (r = ::waveInReset(m_waveIn)) != MMSYSERR_NOERROR)
        theLastError.Set("CStandWizRecPage::CloseWaveRec_1", r, GetMMErrText(r).GetString(), "", 0x10);
    m_queued = 0;
    for (WAVEHDR& h : m_hdr)
        if (h.dwFlags & WHDR_PREPARED)
            if ((r = ::waveInUnprepareHeader(m_waveIn, &h, sizeof h)) != MMSYSERR_NOERROR)
                theLastError.Set("CStandWizRecPage::CloseWaveRec_2", r, GetMMErrText(r).GetString(), "",
                                 0x10);
    if ((r = ::waveInClose(m_waveIn)) != MMSYSERR_NOERROR)
        theLastError.Set("CStandWizRecPage::CloseWaveRec_3", r, GetMMErrText(r).GetString(), "", 0x10);
    m_waveIn = nullptr;
    FreeBuffers();
}

void CStandWizRecPage::StartRec() {
    if (IsPlaying())
        return;
    // The same button starts and stops. Stopping by hand keeps the recording and has it analysed.
    if (m_recording) {
        StopRec(TRUE);
        return;
    }
    // Reported right here, because StopRec would return at once while m_recording is still FALSE.
    if (!CreateWFmt()) {
        dict::audio::ReportError();
        return;
    }
    // Set before anything below can fail: StopRec does nothing without it, and the failure path
    // needs StopRec to close the device, end the error scope and show the error.
    m_recording = TRUE;
    m_queued = 0;
    theLastError.Clear();
    // StopRec holds the matching PopKeepFirst, so every way out from here on has to pass through
    // it.
    theLastError.PushKeepFirst(1);
    m_meter.ResetClock();
    m_peak = 0;
    FreeData();
    bool ok = true;
    if (DWORD code = OpenTestRecording()) {
        theLastError.Set("CStandWizRecPage::StartRec_1", code, GetWinErrText(code).GetString(),
                         TempFolder().GetString(), 0);
        ok = false;
    }
    if (ok) {
        ResetResult();
        UpdateData(FALSE);
        for (CFile64* f : {&m_fileRec, &m_fileEdit})
            if (f->IsOpen()) {
                // Both steps are needed: cutting the length does not by itself promise that the
                // next write begins at 0.
                f->SetLength64(0, 0);
                f->Seek64(0, 0, CFile::begin);
            }
        ::SetDlgItemText(m_hWnd, IDC_SW_RECLEN, SecText(0));
        ::SetDlgItemText(m_hWnd, IDC_SW_EDITLEN, SecText(0));
        // A LineID of -1 stands for no line, and then the mixer is left as it is. Slider position
        // 50 becomes 50 * 65535 / 100 = 32767.
        if (m_recSet.IsUseMDev() && m_recSchem.LineID != -1) {
            const UINT vol = static_cast<UINT>(m_sliderRec.GetPos() * 65535 / 100);
            ok = m_recMixer.SetVolumeValue(MIXSIDE_RECORDING, m_recSchem.LineID, vol) &&
                 m_recMixer.SetRecLine(m_recSchem.LineID, m_recSchem.UseSystem, m_recSchem.MutePlayValue,
                                       m_recSchem.TurboMicValue);
        }
    }
    // The device is opened only if the file and the mixer are ready, and capture starts only on an
    // open device. m_queued has to match the buffers handed over, since RecedBuf counts down from
    // it.
    ok = ok && OpenWaveRec() &&
         dict::options::StartWizardCapture(m_waveIn, m_hdr, 10, m_queued, "CStandWizRecPage::StartRec_2",
                                           "CStandWizRecPage::StartRec_3", FALSE);
    if (!ok) {
        StopRec(FALSE);
        return;
    }
    if (m_recSet.IsUseMDev())
        m_recMixer.GetVolume(MIXSIDE_RECORDING, m_recSchem.LineID, m_volRec);
    // One tick every 2 seconds; OnTimer works out from m_ticks which word is due.
    SetTimer(kWordsTimer, 2000, nullptr);
    m_ticks = 0;
    m_timer = TRUE;
    if (m_sheet)
        m_sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    UpdateControls();
}

// Takes a filled buffer: its peak goes to the meter, its bytes to the file, and the buffer back to
// the device. After a stop, late buffers are only counted off.
void CStandWizRecPage::RecedBuf(WAVEHDR* hdr) {
    --m_queued;
    if (m_recording && hdr && hdr->dwBytesRecorded) {
        LevelStat st;
        GetLevelStat(reinterpret_cast<const BYTE*>(hdr->lpData), hdr->dwBytesRecorded, m_fmt.get(), st,
                     LEVEL_PEAK);
        m_peak = st.Peak;
        try {
            m_fileRec.Write(hdr->lpData, hdr->dwBytesRecorded);
        } catch (CFileException* e) {
            // The exception comes as a pointer and must be deleted after its details were read.
            theLastError.Set("CStandWizRecPage::RecedBuf_1", static_cast<DWORD>(e->m_lOsError),
                             GetFileExcText(e).GetString(), FileExcDetails(e).GetString(), 0);
            e->Delete();
            StopRec(FALSE);
            // StopRec has freed the buffers, so hdr must not be used after it.
            return;
        }
    }
    if (m_recording && hdr) {
        hdr->dwBytesRecorded = 0;
        const MMRESULT r = ::waveInAddBuffer(m_waveIn, hdr, sizeof *hdr);
        if (r != MMSYSERR_NOERROR) {
            theLastError.Set("CStandWizRecPage::RecedBuf_2", r, GetMMErrText(r).GetString(), "", 0x10);
            StopRec(FALSE);
            return;
        }
        // Counted only once the device has taken the buffer, so m_queued never includes one that
        // was refused.
        ++m_queued;
    }
    // With no buffer at the device no further message would come, and the recording would hang
    // without this stop.
    if (m_recording && m_queued <= 0) {
        StopRec(FALSE);
        return;
    }
    // Buffers arrive about ten times a second; Tick decides from the time they cover whether the
    // controls are due for a refresh.
    if (m_meter.Tick(m_bufDur))
        UpdateControls();
}

void CStandWizRecPage::OnTimer(UINT_PTR id) {
    // A timer message already waiting survives KillTimer, so m_timer is asked as well as the id.
    if (id != kWordsTimer || !m_timer)
        return;
    ++m_ticks;
    // Odd ticks show a word and even ones clear it. Tick 1 gives 0.5, the first word; tick 2 gives
    // 1.0, a blank; tick 19 gives 9.5, the tenth and last word. Ticks 20 and 21 stay blank, and at
    // tick 22, 44 seconds in, w is 11 and the recording ends by itself.
    const double x = m_ticks * 0.5;
    const int w = static_cast<int>(x);
    const double f = x - w;
    if (w > 10) {
        StopRec(TRUE);
        return;
    }
    m_words.SetText(f != 0.0 && w < 10 ? Str(58627 + static_cast<UINT>(w)) : CString());
}

// Adds the format and the raw bytes of the device number and name to the error already recorded,
// so it belongs after a failure and before the report.
void CStandWizRecPage::AddDeviceDetails(const CWDevSet& set) {
    theLastError.AddDetails(theLastError.WFmtDetails(m_fmt.get()));
    theLastError.AddDetails(HexDumpText(&set.m_waveId, sizeof set.m_waveId));
    theLastError.AddDetails(HexDumpTextSz(set.WDevName.GetString()));
}

// The one way out of a recording, whether it ended well or not. With analyse the recording is kept
// and StandFind runs on it; without it both files are emptied.
void CStandWizRecPage::StopRec(BOOL analyse) {
    if (!m_recording)
        return;
    // Cleared before the device is closed, so buffers given back by the reset are not stored, and
    // a second call returns at once.
    m_recording = FALSE;
    if (m_timer) {
        KillTimer(kWordsTimer);
        m_timer = FALSE;
    }
    CloseWaveRec();
    if (m_recSet.IsUseMDev())
        m_recMixer.RestoreValues();
    if (!analyse)
        for (CFile64* f : {&m_fileRec, &m_fileEdit})
            if (f->IsOpen())
                f->SetLength64(0, 0);
    m_words.SetText("");
    m_peak = 0;
    UpdateControls();
    // Read before PopKeepFirst ends the scope opened in StartRec. Device details are added within
    // it, while the report waits until it is closed.
    const BOOL failed = theLastError.IsSet();
    if (failed)
        AddDeviceDetails(m_recSet);
    theLastError.PopKeepFirst();
    if (failed)
        dict::audio::ReportError();
    else if (analyse)
        StandFind();
}

// ---------------------------------------------------------------- playback

void CStandWizRecPage::PlayEdited() {
    // A second press stops the playback. While the original plays or a recording runs, the press
    // does nothing.
    if (m_playEdit) {
        StopPlay();
        return;
    }
    if (m_playRec || m_recording)
        return;
    if (!UpdateData(TRUE))
        return;
    const double level = m_resultLevel;
    // The level last worked with is behind m_pResult. If the file was made for 12.5 and the field
    // now says 15, it is built again; without a sheet there is nothing to compare, so it is always
    // rebuilt.
    const bool stale = !m_sheet || !m_sheet->m_pResult || *m_sheet->m_pResult != level;
    if (!m_fileEdit.IsOpen() || m_fileEdit.GetLength64() == 0 || stale) {
        if (m_sheet && m_sheet->m_pResult)
            *m_sheet->m_pResult = level;
        // Remembered before the progress dialog appears, so that this window can be brought back
        // to the front afterwards.
        const HWND owner = dict::options::SafeOwner(this);
        delete m_exec;
        // The dialog lives just for the StandAlg call. The pointer returns to null so that the
        // destructor does not delete it a second time.
        m_exec = new CExecDlg();
        const int n = StandAlg(level, TRUE, TRUE);
        delete m_exec;
        m_exec = nullptr;
        if (owner)
            ::SetForegroundWindow(owner);
        if (n == -1)
            return;
    }
    // The flag goes first: StartPlay chooses its file by these flags, and StopPlay does nothing
    // unless one of them is set.
    m_playEdit = TRUE;
    StartPlay();
}

// Does not test for a recording itself: with a closed or empty file StartPlay ends again without a
// message.
void CStandWizRecPage::PlayOriginal() {
    if (m_playRec) {
        StopPlay();
        return;
    }
    if (m_playEdit || m_recording)
        return;
    m_playRec = TRUE;
    StartPlay();
}

BOOL CStandWizRecPage::OpenWavePlay() {
    // Playback uses the same buffers and headers as recording. That works because StartRec refuses
    // while something plays, and both play methods refuse while recording.
    AllocBuffers();
    MMRESULT r = ::waveOutOpen(&m_waveOut, static_cast<UINT>(m_playSet.m_waveId), m_fmt.get(),
                               reinterpret_cast<DWORD_PTR>(m_hWnd), 0, CALLBACK_WINDOW);
    if (r != MMSYSERR_NOERROR) {
        m_waveOut = nullptr;
        OpenFailure("CStandWizRecPage::OpenWavePlay_1", r, 58653, m_playSet.WDevName);
        return FALSE;
    }
    // If one header fails, those before it stay prepared until StopPlay has CloseWavePlay release
    // them.
    for (WAVEHDR& h : m_hdr) {
        r = ::waveOutPrepareHeader(m_waveOut, &h, sizeof h);
        if (r != MMSYSERR_NOERROR) {
            theLastError.Set("CStandWizRecPage::OpenWavePlay_2", r, GetMMErrText(r).GetString(), "", 0x10);
            return FALSE;
        }
    }
    return TRUE;
}

void CStandWizRecPage::CloseWavePlay() {
    if (!m_waveOut) {
        FreeBuffers();
        return;
    }
    // The buffers still queued come back from the reset without having been played out. Their
    // number lets PlayedBuf count them off without taking a level from them.
    m_returning = m_queued;
    // Must come before unpreparing, which fails for a header the device still holds.
    MMRESULT r = ::waveOutReset(m_waveOut);
    if (r != MMSYSERR_NOERROR)
        theLastError.Set("CStandWizRecPage::CloseWavePlay_1", r, GetMMErrText(r).GetString(), "", 0x10);
    for (WAVEHDR& h : m_hdr)
        if (h.dwFlags & WHDR_PREPARED)
            if ((r = ::waveOutUnprepareHeader(m_waveOut, &h, sizeof h)) != MMSYSERR_NOERROR)
                theLastError.Set("CStandWizRecPage::CloseWavePlay_2", r, GetMMErrText(r).GetString(), "",
                                 0x10);
    if ((r = ::waveOutClose(m_waveOut)) != MMSYSERR_NOERROR)
        theLastError.Set("CStandWizRecPage::CloseWavePlay_3", r, GetMMErrText(r).GetString(), "", 0x10);
    m_waveOut = nullptr;
    m_queued = 0;
    FreeBuffers();
}

// Returns 1 when a buffer was queued, 0 at the end of the file and -1 on an error. A file of 20000
// bytes with buffers of 8820 gives 8820, 8820 and 2360 bytes, then 0.
int CStandWizRecPage::PlayBuf(WAVEHDR* hdr) {
    CFile64& f = m_playRec ? m_fileRec : m_fileEdit;
    UINT got = 0;
    try {
        got = f.Read(hdr->lpData, m_bufSize);
    } catch (CFileException* e) {
        theLastError.Set("CStandWizRecPage::PlayBuf_1", static_cast<DWORD>(e->m_lOsError),
                         GetFileExcText(e).GetString(), FileExcDetails(e).GetString(), 0);
        e->Delete();
        return -1;
    }
    if (got == 0)
        return 0;
    // The last piece is usually shorter than the buffer, and without this the old bytes behind it
    // would be played too.
    hdr->dwBufferLength = got;
    const MMRESULT r = ::waveOutWrite(m_waveOut, hdr, sizeof *hdr);
    if (r != MMSYSERR_NOERROR) {
        theLastError.Set("CStandWizRecPage::PlayBuf_2", r, GetMMErrText(r).GetString(), "", 0x10);
        return -1;
    }
    ++m_queued;
    return 1;
}

// Expects m_playRec or m_playEdit to be set. On every failure it leaves through StopPlay, which
// closes the error scope opened here.
void CStandWizRecPage::StartPlay() {
    // -1 cannot occur as a percentage or a time, so the first finished buffer always brings the
    // display up to date.
    m_lastPercent = -1;
    m_lastSecTenths = -1;
    theLastError.Clear();
    theLastError.PushKeepFirst(1);
    CFile64& f = m_playRec ? m_fileRec : m_fileEdit;
    // No file or no format is not recorded as an error, so the playback just ends without a
    // message.
    bool ok = f.IsOpen() && m_fmt;
    if (ok)
        f.Seek64(0, 0, CFile::begin);
    m_queued = 0;
    m_returning = 0;
    m_peak = 0;
    if (ok && m_playSet.IsUseMDev() && m_playMixer.GetLineCount(MIXSIDE_PLAYBACK) > 0) {
        const UINT vol = static_cast<UINT>(m_sliderPlay.GetPos() * 65535 / 100);
        m_playMixer.SetVolumeValue(MIXSIDE_PLAYBACK, m_playMixer.GetLineID(MIXSIDE_PLAYBACK, 0), vol);
        m_playMixer.SetPlayMode();
    }
    ok = ok && OpenWavePlay();
    // Fills the queue with up to ten buffers before the first one comes back. A short file ends
    // the loop early with 0, which is no failure.
    for (int i = 0; ok && i < 10; ++i) {
        const int r = PlayBuf(&m_hdr[i]);
        if (r < 0)
            ok = false;
        if (r <= 0)
            break;
    }
    // An empty file queues nothing, so no buffer would ever come back to end the playback.
    if (!ok || m_queued == 0) {
        StopPlay();
        return;
    }
    UpdateControls();
}

// Called for each buffer the device is done with: takes its level, moves the position display on,
// then refills the same buffer from the file.
void CStandWizRecPage::PlayedBuf(WAVEHDR* hdr) {
    --m_queued;
    if (m_returning > 0) {
        --m_returning;
    } else if (hdr && m_fmt) {
        LevelStat st;
        GetLevelStat(reinterpret_cast<const BYTE*>(hdr->lpData), hdr->dwBufferLength, m_fmt.get(), st,
                     LEVEL_PEAK);
        m_peak = st.Peak;
    }
    // After StopPlay the late buffers end here, before the device or the file is touched.
    if (!IsPlaying())
        return;
    CFile64& f = m_playRec ? m_fileRec : m_fileEdit;
    // This is how far the file has been read, so it runs ahead of what is heard by the buffers
    // still queued, up to about a second.
    const ULONGLONG pos = f.GetPosition64();
    const ULONGLONG len = f.GetLength64();
    const int percent = len ? static_cast<int>(pos * 100 / len) : 0;
    if (percent != m_lastPercent)
        m_words.SetPercent(percent);
    m_lastPercent = percent;
    // Whole tenths of a second: 44100 bytes at 88200 a second give 5, shown as 0.5. The maximum
    // with 1 prevents a division by zero.
    const int tenths = static_cast<int>(pos * 10 / std::max<DWORD>(1, GetAvgBytesWFmt(m_fmt.get())));
    if (tenths != m_lastSecTenths) {
        m_lastSecTenths = tenths;
        ::SetDlgItemText(m_hWnd, m_playRec ? IDC_SW_RECPOS : IDC_SW_EDITPOS, SecText(tenths / 10.0));
    }
    // At the end of the file PlayBuf returns 0 and the buffer stays out of the queue; the others
    // play on until none is left.
    if (hdr && PlayBuf(hdr) < 0) {
        StopPlay();
        return;
    }
    if (m_queued <= 0) {
        StopPlay();
        return;
    }
    UpdateControls();
}

// The one way out of a playback, for errors, the end of the file and the user alike.
void CStandWizRecPage::StopPlay() {
    if (!IsPlaying())
        return;
    const CWDevSet& set = m_playSet;
    // Cleared before closing, so buffers given back by the reset are not filled again.
    m_playEdit = m_playRec = FALSE;
    CloseWavePlay();
    if (m_playSet.IsUseMDev())
        m_playMixer.ResetMode();
    m_words.SetPercent(0);
    m_peak = 0;
    // The destructor can come here after the window has gone.
    if (m_hWnd) {
        UpdateControls();
        ::SetDlgItemText(m_hWnd, IDC_SW_EDITPOS, "");
        ::SetDlgItemText(m_hWnd, IDC_SW_RECPOS, "");
    }
    // The same order as in StopRec: read the state, add the details, end the scope, then report.
    const BOOL failed = theLastError.IsSet();
    if (failed)
        AddDeviceDetails(set);
    theLastError.PopKeepFirst();
    if (failed)
        dict::audio::ReportError();
}

// ---------------------------------------------------------------- volumes and controls

void CStandWizRecPage::OnHScroll(UINT code, UINT, CWnd* bar) {
    // SB_ENDSCROLL only says that the scrolling is over, and the position was dealt with before
    // it.
    if (code == SB_ENDSCROLL || !bar)
        return;
    const HWND h = bar->m_hWnd;
    if (h == m_sliderPlay.m_hWnd) {
        // Back from slider to mixer scale: 75 of 100 gives 49151. A range of 0 is treated as 1 to
        // avoid a division by zero.
        const int vol = m_sliderPlay.GetPos() * 65535 / std::max(1, m_sliderPlay.GetRangeMax());
        if (m_playSet.IsUseMDev() && m_playMixer.GetLineCount(MIXSIDE_PLAYBACK) > 0)
            m_playMixer.SetVolumeValue(MIXSIDE_PLAYBACK, m_playMixer.GetLineID(MIXSIDE_PLAYBACK, 0),
                                       static_cast<UINT>(vol));
        ::SetDlgItemText(m_hWnd, IDC_SW_PLAYPCT, LevelPercentText(vol));
    } else if (h == m_sliderRec.m_hWnd) {
        const int vol = m_sliderRec.GetPos() * 65535 / std::max(1, m_sliderRec.GetRangeMax());
        // While recording, the mixer keeps the volume StartRec gave it and only the percentage
        // shown follows the slider.
        if (!m_recording && m_recSet.IsUseMDev())
            m_recMixer.SetVolumeValue(MIXSIDE_RECORDING, m_recSchem.LineID, static_cast<UINT>(vol));
        ::SetDlgItemText(m_hWnd, IDC_SW_RECPCT, LevelPercentText(vol));
    }
}

// Derives every control from the present state and keeps no memory of the last call, so it can be
// called after any change. A new state flag has to be worked in here.
void CStandWizRecPage::UpdateControls() {
    if (!m_hWnd)
        return;
    const BOOL playing = IsPlaying();
    const BOOL haveRec = m_fileRec.IsOpen() && m_fileRec.GetLength64() > 0;
    // The button that started something stays enabled, as it is also the one that stops it, and
    // string 58840 replaces its own text meanwhile. The others are disabled until then.
    m_ctrl.Enable(Item(IDC_SW_START), !playing);
    m_ctrl.SetText(Item(IDC_SW_START), Str(m_recording ? 58840 : 58839));
    m_ctrl.Enable(Item(IDC_SW_PLAYREC), haveRec && !m_playEdit && !m_recording);
    m_ctrl.SetText(Item(IDC_SW_PLAYREC), Str(m_playRec ? 58840 : 58626));
    m_ctrl.Enable(Item(IDC_SW_PLAYEDIT), haveRec && !m_playRec && !m_recording);
    m_ctrl.SetText(Item(IDC_SW_PLAYEDIT), Str(m_playEdit ? 58840 : 58625));
    m_ctrl.Enable(Item(IDC_SW_LEVEL), !m_recording && !playing);
    const int playLine =
        m_playMixer.GetLineCount(MIXSIDE_PLAYBACK) > 0 ? m_playMixer.GetLineID(MIXSIDE_PLAYBACK, 0) : -1;
    // The playback volume may be changed while a sound plays. The recording volume needs both to
    // be idle.
    m_ctrl.Enable(Item(IDC_SW_PLAYVOL), m_playSet.IsUseMDev() && playLine != -1 &&
                                            m_playMixer.IsVolumeCtrl(MIXSIDE_PLAYBACK, playLine) &&
                                            !m_recording);
    m_ctrl.Enable(Item(IDC_SW_RECVOL), m_recSet.IsUseMDev() &&
                                           m_recMixer.IsVolumeCtrl(MIXSIDE_RECORDING, m_recSchem.LineID) &&
                                           !m_recording && !playing);
    m_ctrl.SetImage(Item(IDC_SW_STATE), m_recording ? m_bmpRec : m_bmpPlay);
    m_ctrl.Show(Item(IDC_SW_STATE), m_recording || playing ? SW_SHOW : SW_HIDE);
    m_meter.Show(m_ctrl, Item(IDC_SW_METER), Item(IDC_SW_METERPCT), m_peak);
    // Without a format this is 0 and the lengths stay blank instead of dividing by it. With 88200
    // bytes a second, 176400 bytes are 2 seconds.
    const double avg = m_fmt ? GetAvgBytesWFmt(m_fmt.get()) : 0.0;
    m_ctrl.SetText(Item(IDC_SW_RECLEN),
                   m_fileRec.IsOpen() && avg > 0 ? SecText(m_fileRec.GetLength64() / avg) : CString());
    m_ctrl.SetText(Item(IDC_SW_EDITLEN),
                   m_fileEdit.IsOpen() && avg > 0 ? SecText(m_fileEdit.GetLength64() / avg) : CString());
}
