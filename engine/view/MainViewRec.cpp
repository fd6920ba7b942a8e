// The main view's recording: the scheme check, the engine's pipeline, the capture device (with a
// voice-modem call placed first when needed, and re-opened after a set time), the captured
// buffers with their events, and the stop that hands the file over and posts the events.

#include "MainView.h"

#include "FileApi.h"

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "File.h"
#include "TapiDevs.h"
#include "TextHelpers.h"
#include "Thread.h"
#include "Time.h"
#include "WFmt.h"
#include "WinApp.h"
#include "WaveFileRec.h"
#include "WaveFmtUtil.h"
#include "viewres.h"

using dict::audio::OptBool;
using dict::audio::OptInt;
using dict::audio::OptStr;

namespace {
// Records by passing a fixed set of buffers between a waveIn device and the pipeline inside
// m_wave. StartRecView resets the state, starts the pipeline, opens the device and queues the
// buffers; each completion reaches RecedBuf, which hands the bytes on and queues the buffer again.
// m_queued counts the buffers the device holds, and a null m_hWaveIn means the device is closed.
// Failures go through RecThreadEnd into StopRecView, the same path as a normal stop, so one place
// closes the device, ends the pipeline and posts the events.
CTapiDevs* Tapi() {
    IMainViewHost* host = CMainView::GetHost();
    return host ? host->GetTapiDevs() : nullptr;
}
} // namespace

BOOL CMainView::IsRecWithTapi() const {
    return m_recDevs.IsUseTDev();
}

// The chain's capture format, if there is one, takes precedence over the format kept in the sound.
// The pointer belongs to m_wave or its chain, so it must not be kept across a replacement of
// m_wave, and it can be null.
const WAVEFORMATEX* CMainView::RecCaptureFmt() const {
    if (!m_wave)
        return nullptr;
    if (m_wave->m_recChain && m_wave->m_recChain->GetCaptFmt())
        return m_wave->m_recChain->GetCaptFmt();
    return m_wave->m_captureFmt.get();
}

// A failed stage, device or start: every stage is told to end and the recording stops.
void CMainView::RecThreadEnd() {
    if (m_recording && m_wave) {
        m_wave->AbortRecThreads();
        // While this is set, TakeBackRecBuffers returns at once, so the stop does not feed
        // captured buffers to stages that were just told to end.
        m_recAborting = TRUE;
        StopRecView();
        m_recAborting = FALSE;
    }
}

// Message entry to the same failure path. A message that arrives after the recording has ended
// does nothing, because RecThreadEnd checks m_recording.
LRESULT CMainView::OnRecThreadEnd(WPARAM, LPARAM) {
    RecThreadEnd();
    return 0;
}

// Refusals before m_recording is set return FALSE and post no recording events. Any later failure
// runs the full stop, so the caller gets FALSE and the error and stop events are posted as well.
BOOL CMainView::StartRecView(BOOL x2) {
    if (!CheckCmd(viewcmd::Record))
        return FALSE;
    // A playback or recording still running ends here, with its own events, before the shared
    // state below is reset.
    StopView();
    // A line must be chosen only if the mixer offers recording lines; a device without any may go
    // on with LineID -1.
    if (m_scheme.LineID == -1 && m_recDevs.IsUseMDev() && m_recMixer.IsLines(MIXSIDE_RECORDING)) {
        AfxMessageBox(FormatRes(58670), MB_ICONWARNING);
        return FALSE;
    }
    if (!m_wave->GetWFmt() && !m_scheme.GetWFmt()) {
        AfxMessageBox(FormatRes(58669), MB_ICONWARNING);
        return FALSE;
    }
    const BOOL asStart = OptBool("ASWhenStart");
    // Must come before m_wave is replaced below; if the user cancels, the current sound and all
    // state stay as they were.
    if (asStart && !SaveModified())
        return FALSE;
    m_tone.SetTone(asStart && OptInt("ASWhenPause") && OptBool("ASNotifyBeep"), OptInt("ASNotifyHertz"), 100,
                   OptInt("ASNotifyMSec"));
    theLastError.Clear();
    // Opens an error scope that StopRecView closes with PopKeepFirst, so each start that gets this
    // far needs exactly one completed stop.
    theLastError.PushKeepFirst(1);
    m_doubleRate = x2;
    // Set before anything is opened, because RecThreadEnd and StopRecView do nothing without it
    // and a failed start could then not be cleaned up.
    m_recording = TRUE;
    m_paused = FALSE;
    m_queued = 0;
    m_emptyBuffers = 0;
    m_pauseToggled = FALSE;
    m_firstBuffer = TRUE;
    m_level = 0;
    BeginProgress(FALSE, 0);
    m_shared.discardPart = 0;
    m_shared.manualPause = 0;
    // Kept so that the stop can give the number back if the automatically saved part is discarded.
    m_sequenceAtStart = m_sequence;
    ClearAutoSaveName();
    m_paceA = m_paceB = 0;
    m_pauseStart = FILETIME{0, 0};
    m_tapiReopen = FALSE;
    m_tapiReopens = 0;
    m_shared.recSeconds = 0;
    m_shared.recBytes = 0;
    m_shared.recParts = 0;
    if (asStart) {
        ResetFileState();
        m_wave = std::make_unique<CWaveFile>(this);
        m_wave->SetRecComment(OptStr("ASRecComment"), FALSE);
    }
    {
        // The sound's own format wins over the scheme's, which is used only while the sound has
        // none.
        const WAVEFORMATEX* f = m_wave->GetWFmt() ? m_wave->GetWFmt() : m_scheme.GetWFmt();
        std::lock_guard<std::mutex> g(m_nameLock);
        // 0x55 is the wave format tag of MP3. Such a recording gets "mp3" only if MP3TypeFile is
        // 0; with another value, or another format, the name ends in "wav".
        m_autoExt = f && f->wFormatTag == 0x55 && OptInt("MP3TypeFile") == 0 ? "mp3" : "wav";
    }
    SetLevelView(1);
    // Append mode moves to the end first, because StartRecWF takes the position as the place of
    // the recording.
    if (OptBool("RecModeApp")) {
        SetPos(m_wave->GetLength(), TRUE, TRUE);
        SetNewPos();
    }
    m_wave->AlignPos(&m_pos);
    bool ok = m_wave->StartRecWF(m_pos, x2) != FALSE;
    if (ok && m_scheme.LineID != -1 && m_recDevs.IsUseMDev()) {
        int volume = 0;
        // The volume is read first, so after the write of 65535 the line returns to that same
        // value, for example 30000. If it cannot be read, neither write happens.
        if (OptInt("RecVolMax") == 1 && m_recMixer.GetVolume(MIXSIDE_RECORDING, m_scheme.LineID, volume)) {
            m_recMixer.SetVolumeValue(MIXSIDE_RECORDING, m_scheme.LineID, 65535);
            m_recMixer.SetVolumeValue(MIXSIDE_RECORDING, m_scheme.LineID, static_cast<UINT>(volume));
        }
        ok = m_recMixer.SetRecLine(m_scheme.LineID, m_scheme.UseSystem, m_scheme.MutePlayValue,
                                   m_scheme.TurboMicValue);
    }
    if (ok)
        ok = OpenWaveRec() != FALSE;
    // Buffers are queued before waveInStart, so the device has room for the first samples.
    // Counting each success separately keeps m_queued right when a later one fails, and
    // CloseWaveRec relies on it to decide on a reset.
    for (int i = 0; ok && i < m_allocated; ++i) {
        WAVEHDR& h = m_recHdr[static_cast<size_t>(i)];
        const MMRESULT mr = ::waveInAddBuffer(m_hWaveIn, &h, sizeof h);
        if (mr != MMSYSERR_NOERROR) {
            theLastError.Set("CMainView::StartRecView_1", mr, GetMMErrText(mr),
                             HexDumpText(&m_hWaveIn, sizeof m_hWaveIn) + HexDumpText(&i, sizeof i) +
                                 HexDumpText(&h, sizeof h),
                             MB_ICONERROR);
            ok = false;
            break;
        }
        ++m_queued;
    }
    if (ok) {
        const MMRESULT mr = ::waveInStart(m_hWaveIn);
        if (mr != MMSYSERR_NOERROR) {
            theLastError.Set("CMainView::StartRecView_2", mr, GetMMErrText(mr), "", MB_ICONERROR);
            ok = false;
        }
    }
    if (!ok) {
        // Also closes a device that was opened only partly and stops the pipeline that StartRecWF
        // began.
        RecThreadEnd();
        return FALSE;
    }
    ShowRunning();
    return TRUE;
}

// Handles one buffer that came back from the device: its sound goes to the pipeline, then the
// buffer is queued again unless a stop or a re-open is collecting the buffers. The pointer must
// lie within m_recHdr, which rejects null and foreign headers.
void CMainView::RecedBuf(WAVEHDR* header) {
    if (!header || header < m_recHdr.data() || header >= m_recHdr.data() + m_recHdr.size())
        return;
    // A completion of a device that is closed already.
    if (!m_hWaveIn || !m_recording)
        return;
    --m_queued;
    // Remembered here because dwBytesRecorded is cleared once the data is passed on, and the
    // decisions below still need it. Sound captured during a pause is dropped, but its buffer goes
    // back to the device, which therefore keeps running.
    const bool hasData = header->dwBytesRecorded > 0;
    // 3. (also for the buffers a voice-modem re-open hands back: what they captured is recorded)
    if (!m_paused && hasData) {
        LevelStat stat;
        GetLevelStat(reinterpret_cast<const BYTE*>(header->lpData), header->dwBytesRecorded, RecCaptureFmt(),
                     stat, LEVEL_PEAK);
        m_level = static_cast<int>(stat.Peak);
        FILETIME now{};
        ::GetSystemTimeAsFileTime(&now);
        FILETIME times[8] = {};
        DWORD events = 0;
        // Each mark has its own time slot: 0 for the start, 1 for the resume, 4 for the pause.
        // Buffers of a pause do not reach the pipeline, so both pause marks travel with the first
        // buffer after it. If the pause came before any sound was captured, only the start mark is
        // sent, as both flags are cleared below.
        if (m_firstBuffer) {
            events = RECEV_START;
            times[0] = now;
        } else if (m_pauseToggled) {
            events = RECEV_RESUME_MANUAL | RECEV_PAUSE_MANUAL;
            times[1] = now;
            times[4] = m_pauseStart;
        }
        m_firstBuffer = FALSE;
        m_pauseToggled = FALSE;
        try {
            // Any one of these three options sends the buffer by QueueStandBuf; with all of them
            // off it goes to QueueRecBuf.
            if (OptBool("DTEnable") || OptBool("SBEnable") || OptInt("ASAbandonTime") != 0)
                m_wave->QueueStandBuf(header->lpData, header->dwBytesRecorded, events, &now, times);
            else
                m_wave->QueueRecBuf(header->lpData, header->dwBytesRecorded, events, &now, times);
        } catch (CFileException* e) {
            theLastError.Set("CMainView::RecedBuf_1", static_cast<DWORD>(e->m_cause), GetFileExcText(e),
                             FileExcDetails(e), MB_ICONERROR);
            // MFC throws this exception as a pointer, so it is deleted here, after its cause and
            // text have been used. The stop that follows closes the device, so the buffer must not
            // be queued again.
            e->Delete();
            RecThreadEnd();
            return;
        }
        header->dwBytesRecorded = 0;
    }
    // TakeBackRecBuffers is emptying the device, and a buffer queued now would have to be taken
    // back once more.
    if (m_takingBack)
        return;
    if (m_tapiReopen) {
        // Returned buffers are held until the last one is back, since the device can be closed
        // only then.
        if (m_queued > 0)
            return;
        if (RecPipe* p = m_wave->GetRecPipe())
            p->capturedOpen = 0;
        m_tapiReopen = FALSE;
        if (!OpenWaveRecTAPI())
            RecThreadEnd();
        return;
    }
    if (m_recording) {
        if (hasData) {
            m_emptyBuffers = 0;
            RecPipe* pipe = m_wave->GetRecPipe();
            if (IsRecWithTapi() && OptInt("TAPIReOpen") != 0 && pipe && RecCaptureFmt()) {
                // Converts the bytes captured since the last opening to seconds. At 8000 Hz,
                // 16-bit mono, a TAPIReTime of 60 is reached at 960000 bytes.
                const double sec =
                    BytesToSec(RecCaptureFmt(), static_cast<DWORD>(pipe->capturedOpen.load()), -1);
                if (sec >= OptInt("TAPIReTime")) {
                    // Set before the reset, so that the completions it causes are held back by the
                    // branch above and not queued again. The present buffer is kept back too.
                    m_tapiReopen = TRUE;
                    if (!CloseWaveRecTAPI())
                        RecThreadEnd();
                    return;
                }
            }
        } else {
            // The old value is compared, so it takes one more empty buffer in a row than there are
            // buffers: with 4 allocated, the fifth stops the recording. Any buffer with data
            // starts the count again.
            if (m_emptyBuffers++ >= m_allocated) {
                StopRecView();
                return;
            }
        }
        const MMRESULT mr = ::waveInAddBuffer(m_hWaveIn, header, sizeof(WAVEHDR));
        if (mr != MMSYSERR_NOERROR) {
            theLastError.Set("CMainView::RecedBuf_2", mr, GetMMErrText(mr), "", MB_ICONERROR);
            RecThreadEnd();
            return;
        }
        ++m_queued;
    }
    if (m_recording && m_queued == 0) {
        StopRecView();
        return;
    }
    UpdateView();
}

// Allocates the buffers, opens the device and prepares the headers, but does not queue them. After
// a failure in the last step the device stays open, and the caller has to end with CloseWaveRec,
// reached through RecThreadEnd.
BOOL CMainView::OpenWaveRec() {
    m_allocated = kRecBuffers;
    const DWORD size = m_wave->GetRecBufSize();
    m_blocks.assign(kRecBuffers, {});
    for (int i = 0; i < kRecBuffers; ++i) {
        auto& b = m_blocks[static_cast<size_t>(i)];
        // At least one byte is allocated, so the header has a real address even for a size of 0;
        // dwBufferLength keeps the true size.
        b.assign(std::max<DWORD>(size, 1), 0);
        WAVEHDR& h = m_recHdr[static_cast<size_t>(i)];
        h = WAVEHDR{};
        // The headers point into m_blocks, so the blocks must not be resized or freed until the
        // headers are unprepared.
        h.lpData = reinterpret_cast<LPSTR>(b.data());
        h.dwBufferLength = size;
    }
    const WAVEFORMATEX* fmt = RecCaptureFmt();
    auto open = [&] {
        return ::waveInOpen(&m_hWaveIn, static_cast<UINT>(m_recDevs.m_waveId), fmt,
                            reinterpret_cast<DWORD_PTR>(m_hWnd), 0, CALLBACK_WINDOW);
    };
    MMRESULT mr = open();
    CTapiDevs* tapi = Tapi();
    // The call is placed only if the plain opening failed and a voice modem is in use.
    if (mr != MMSYSERR_NOERROR && tapi && IsRecWithTapi()) {
        const int schema = OptInt("TAPISchema");
        if (!tapi->MakeCall(static_cast<DWORD>(m_recDevs.m_lineId), m_hWnd, schema)) {
            theLastError.AddPoint("CMainView::OpenWaveRec_2");
            theLastError.AddDetails(HexDumpText(&schema, sizeof schema) +
                                    HexDumpText(&m_recDevs.m_lineId, sizeof m_recDevs.m_lineId) +
                                    m_recDevs.TDevName);
            m_hWaveIn = nullptr;
            return FALSE;
        }
        // Negative options count as 0, and a limit of 0 allows a single try after the call. With a
        // limit of 5000 ms and a pause of 500 ms there are about ten tries.
        const DWORD limit = static_cast<DWORD>(std::max(0, OptInt("TAPIWaveOut")));
        const DWORD pause = static_cast<DWORD>(std::max(0, OptInt("TAPIWaveOnce")));
        // The elapsed time is an unsigned difference, which stays right when the tick count wraps
        // to zero during the wait.
        const DWORD first = ::GetTickCount();
        do {
            mr = open();
            if (mr == MMSYSERR_NOERROR || limit == 0)
                break;
            ::Sleep(pause);
        } while (::GetTickCount() - first < limit);
    }
    if (mr != MMSYSERR_NOERROR) {
        m_hWaveIn = nullptr;
        // A busy device gets a text with its name. That and an unsupported format are shown as
        // warnings, other failures as errors.
        CString text = mr == MMSYSERR_ALLOCATED ? FormatRes(58654, m_recDevs.WDevName) : GetMMErrText(mr);
        const DWORD icon =
            (mr == MMSYSERR_ALLOCATED || mr == WAVERR_BADFORMAT) ? MB_ICONWARNING : MB_ICONERROR;
        theLastError.Set("CMainView::OpenWaveRec_3", mr, text,
                         IsRecWithTapi() ? m_recDevs.TDevName : CString(), icon);
        return FALSE;
    }
    for (auto& h : m_recHdr) {
        const MMRESULT pr = ::waveInPrepareHeader(m_hWaveIn, &h, sizeof h);
        if (pr != MMSYSERR_NOERROR) {
            theLastError.Set("CMainView::OpenWaveRec_4", pr, GetMMErrText(pr), "", MB_ICONERROR);
            return FALSE;
        }
    }
    return TRUE;
}

// First half of a re-open. It only resets the device; the handle stays open, because the returned
// buffers must pass through RecedBuf before OpenWaveRecTAPI may close it.
BOOL CMainView::CloseWaveRecTAPI() {
    if (!m_hWaveIn)
        return TRUE;
    // The device hands back what it holds (filled or not); those completions arrive before the
    // device is opened again and are passed on (RecedBuf), so no captured sound is dropped.
    if (m_queued > 0) {
        const MMRESULT mr = ::waveInReset(m_hWaveIn);
        if (mr != MMSYSERR_NOERROR) {
            theLastError.Set("CMainView::CloseWaveRecTAPI_1", mr, GetMMErrText(mr), "", MB_ICONERROR);
            return FALSE;
        }
    }
    return TRUE;
}

// Second half of a re-open: closes the device and opens it again with the same memory, without
// placing a new call. A FALSE result makes RecedBuf end the recording.
BOOL CMainView::OpenWaveRecTAPI() {
    // The device is closed here, once every buffer it held came back.
    if (m_hWaveIn) {
        for (auto& h : m_recHdr) {
            if (h.dwFlags & WHDR_PREPARED) {
                const MMRESULT mr = ::waveInUnprepareHeader(m_hWaveIn, &h, sizeof h);
                if (mr != MMSYSERR_NOERROR) {
                    theLastError.Set("CMainView::CloseWaveRecTAPI_2", mr, GetMMErrText(mr), "", MB_ICONERROR);
                    return FALSE;
                }
            }
        }
        const MMRESULT mr = ::waveInClose(m_hWaveIn);
        // Cleared before the result is checked, so the old handle is not used or closed a second
        // time by the stop.
        m_hWaveIn = nullptr;
        if (mr != MMSYSERR_NOERROR) {
            theLastError.Set("CMainView::CloseWaveRecTAPI_3", mr, GetMMErrText(mr), "", MB_ICONERROR);
            return FALSE;
        }
    }
    const DWORD size = m_wave->GetRecBufSize();
    for (int i = 0; i < m_allocated; ++i) {
        WAVEHDR& h = m_recHdr[static_cast<size_t>(i)];
        h.dwBufferLength = size;
        // The flags still describe the closed device; they are cleared so that the header can be
        // prepared for the new one. lpData stays as it was.
        h.dwFlags = 0;
        h.dwBytesRecorded = 0;
    }
    MMRESULT mr = ::waveInOpen(&m_hWaveIn, static_cast<UINT>(m_recDevs.m_waveId), RecCaptureFmt(),
                               reinterpret_cast<DWORD_PTR>(m_hWnd), 0, CALLBACK_WINDOW);
    if (mr != MMSYSERR_NOERROR) {
        m_hWaveIn = nullptr;
        theLastError.Set("CMainView::OpenWaveRecTAPI_1", mr, GetMMErrText(mr), m_recDevs.TDevName,
                         MB_ICONERROR);
        return FALSE;
    }
    for (int i = 0; i < m_allocated; ++i) {
        WAVEHDR& h = m_recHdr[static_cast<size_t>(i)];
        mr = ::waveInPrepareHeader(m_hWaveIn, &h, sizeof h);
        if (mr != MMSYSERR_NOERROR) {
            theLastError.Set("CMainView::OpenWaveRecTAPI_2", mr, GetMMErrText(mr), "", MB_ICONERROR);
            return FALSE;
        }
    }
    for (int i = 0; i < m_allocated; ++i) {
        WAVEHDR& h = m_recHdr[static_cast<size_t>(i)];
        mr = ::waveInAddBuffer(m_hWaveIn, &h, sizeof h);
        if (mr != MMSYSERR_NOERROR) {
            theLastError.Set("CMainView::OpenWaveRecTAPI_3", mr, GetMMErrText(mr), "", MB_ICONERROR);
            return FALSE;
        }
        ++m_queued;
    }
    mr = ::waveInStart(m_hWaveIn);
    if (mr != MMSYSERR_NOERROR) {
        theLastError.Set("CMainView::OpenWaveRecTAPI_4", mr, GetMMErrText(mr), "", MB_ICONERROR);
        return FALSE;
    }
    // Counts only re-opens that got as far as a running device.
    ++m_tapiReopens;
    return TRUE;
}

// Errors are recorded but do not end the method, so the remaining steps still run. The order
// matters: waveIn refuses to unprepare a buffer that is still queued, and unpreparing needs an
// open handle.
void CMainView::CloseWaveRec() {
    if (m_hWaveIn) {
        if (m_queued > 0) {
            const MMRESULT mr = ::waveInReset(m_hWaveIn);
            if (mr != MMSYSERR_NOERROR)
                theLastError.Set("CMainView::CloseWaveRec_1", mr, GetMMErrText(mr), "", MB_ICONERROR);
        }
        for (auto& h : m_recHdr) {
            if (h.dwFlags & WHDR_PREPARED) {
                const MMRESULT mr = ::waveInUnprepareHeader(m_hWaveIn, &h, sizeof h);
                if (mr != MMSYSERR_NOERROR)
                    theLastError.Set("CMainView::CloseWaveRec_2", mr, GetMMErrText(mr), "", MB_ICONERROR);
            }
        }
        const MMRESULT mr = ::waveInClose(m_hWaveIn);
        if (mr != MMSYSERR_NOERROR)
            theLastError.Set("CMainView::CloseWaveRec_3", mr, GetMMErrText(mr), "", MB_ICONERROR);
        m_hWaveIn = nullptr;
    }
    // The call ends after the device is closed, and also when the device could not be opened,
    // since a call may have been placed by then.
    if (IsRecWithTapi()) {
        if (CTapiDevs* tapi = Tapi()) {
            if (!tapi->CloseCall()) {
                theLastError.AddPoint("CMainView::CloseWaveRec_4");
                theLastError.AddDetails(m_recDevs.TDevName);
            }
        }
    }
    // The headers are cleared before the memory they point to is freed.
    for (auto& h : m_recHdr)
        h = WAVEHDR{};
    m_blocks.clear();
    m_queued = 0;
    m_allocated = 0;
    m_tapiReopen = FALSE;
}

// The stop: the device hands back every buffer at once, the one being filled with the sound up to
// now; it and the filled buffers whose completions still wait in the queue are recorded before the
// pipeline stops, so that the last words before the stop are in the recording.
void CMainView::TakeBackRecBuffers() {
    // m_takingBack blocks a second entry, because RecedBuf below can itself lead to StopRecView
    // when a buffer fails.
    if (!m_hWaveIn || m_takingBack || m_recAborting)
        return;
    m_takingBack = TRUE;
    if (m_queued > 0) {
        const MMRESULT mr = ::waveInReset(m_hWaveIn);
        if (mr != MMSYSERR_NOERROR)
            theLastError.Set("CMainView::CloseWaveRec_1", mr, GetMMErrText(mr), "", MB_ICONERROR);
    }
    MSG msg;
    // Takes only this window's capture completions out of the queue; other messages wait.
    // m_recording is checked each time, because a failed buffer may have ended the recording and
    // freed the buffers.
    while (m_recording && ::PeekMessage(&msg, m_hWnd, MM_WIM_DATA, MM_WIM_DATA, PM_REMOVE | PM_NOYIELD))
        RecedBuf(reinterpret_cast<WAVEHDR*>(msg.lParam));
    m_takingBack = FALSE;
}

void CMainView::StopRecView() {
    if (!m_recording)
        return;
    TakeBackRecBuffers();
    if (!m_recording)
        return; // a failed buffer ended the recording meanwhile
    // From here on RecedBuf ignores late completions, and a further call of StopRecView returns at
    // once.
    m_recording = FALSE;
    m_startReachedStop = TRUE;
    m_doubleRate = FALSE;
    // Buffers the device still holds are handed back by the reset; what they captured is
    // passed on before the pipeline stops.
    CloseWaveRec();
    if (m_recDevs.IsUseMDev())
        m_recMixer.RestoreValues();
    // Kept for the selection below, because m_pos may be cut and aligned before then.
    const DWORD startPos = m_pos;
    const DWORD added = m_wave->StopRec();
    m_paused = FALSE;
    m_shared.manualPause = 0;
    // The sound-activation or tone pause of the object that recorded (before any hand-over).
    BOOL resumeDue = FALSE;
    if (OptBool("SBEnable") || OptBool("DTEnable")) {
        if (RecPipe* p = m_wave->GetRecPipe())
            resumeDue = p->saPaused || p->slPaused;
    }
    const BOOL asStart = OptBool("ASWhenStart");
    // A named new file is handed over only without Auto Save, which uses its own file name
    // instead.
    const BOOL target = m_wave->GetNewFile() && !m_wave->GetNewFileName().IsEmpty() && !asStart;
    if (target || asStart) {
        // Both the name and the discard flag are read before m_wave is replaced, since the new
        // object does not know the file name.
        const CString name = target ? m_wave->GetNewFileName() : GetAutoSaveFile();
        const int discard = m_shared.discardPart.load();
        m_wave = std::make_unique<CWaveFile>(this);
        // Discarding applies only to Auto Save; a named file is opened whatever the flag says.
        if (target || discard == 0) {
            if (!dict::audio::IsAutomationEngine() || !asStart) {
                if (!name.IsEmpty())
                    m_wave->OpenWFile(name);
            } else {
                // Under automation the finished part is announced but not opened, so the view
                // keeps an empty sound.
                PostEvent(VIEWDISP_AUTOSAVE);
            }
        } else if (!name.IsEmpty()) {
            // A discarded part leaves no trace: it goes from the recent files and the disk, and
            // its number becomes free. If the sequence was 1 at the start and the part took 2, it
            // is 1 again.
            RemoveRecentFile(name);
            ::DeleteFile(name);
            std::lock_guard<std::mutex> g(m_nameLock);
            m_sequence = m_sequenceAtStart;
        }
        SetTitleText(m_wave->GetFilePath(), -2);
        if (!m_wave->GetFilePath().IsEmpty())
            AddRecentFile(m_wave->GetFilePath());
        PostToView(WM_BOOKREFRESH, 0, 0);
        // The new sound may be empty or shorter than the old one.
        if (m_pos > m_wave->GetLength())
            m_pos = m_wave->GetLength();
    }
    m_wave->AlignPos(&m_pos);
    SetLevelView(0);
    // Only inserting moves the sound behind the start, so only then are the marks adjusted by the
    // added bytes.
    if (!OptBool("RecModeApp") && OptBool("RecModeIns"))
        AdjustSelection(startPos, added);
    NormalizeSel();
    m_level = 0;
    UpdateView();
    FocusButton(IDC_MV_RECORD);
    ShowState(FALSE);
    PostViewState(VIEWSTATE_STOPPED);
    // The device details are added while the error scope is still open; PopKeepFirst then closes
    // it, and what remains decides whether an error is reported.
    if (theLastError.IsSet())
        AppendStopDetails(m_wave->m_recChain, m_recDevs.WDevName, m_recDevs.m_waveId);
    theLastError.PopKeepFirst();
    if (theLastError.IsSet()) {
        ReportError();
        PostEvent(VIEWDISP_ERROR);
    }
    if (resumeDue)
        PostEvent(VIEWDISP_SOUNDRESUME);
    // Posted last, so a client that receives the stop has already been sent the Auto Save, error
    // and resume events of this recording.
    PostEvent(VIEWDISP_STOPREC);
}

void CMainView::StopView() {
    if (m_playing)
        StopPlayView();
    if (m_recording)
        StopRecView();
}
