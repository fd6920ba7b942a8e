// The main view's playback: start, the buffer queue, pause with step back, automatic pauses,
// Auto Stop at the marks, moving and changing speed while playing, and the stop with its events.

#include "MainView.h"

#include "Time.h"

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "TextHelpers.h"
#include "WFmt.h"
#include "WaveFileRec.h"
#include "WaveFmtUtil.h"
#include "viewres.h"

#include <cmath>

using dict::audio::OptBool;
using dict::audio::OptDouble;
using dict::audio::OptInt;

namespace {
// Truncated to hundredths and kept between 0.5 and 3.0.
double ClampSpeed(double speed) {
    // The tiny addend keeps binary fractions from losing a hundredth: 0.57 * 100 comes out just
    // under 57 and would be cut to 0.56.
    speed = std::floor(speed * 100.0 + 1e-9) / 100.0;
    speed = std::max(0.5, std::min(3.0, speed));
    return std::floor(speed * 100.0 + 1e-9) / 100.0;
}
} // namespace

// The position that the played bytes stand for (rule of the displayed position).
DWORD CMainView::PlayedPos() const {
    if (!m_wave)
        return 0;
    const WAVEFORMATEX* dev = m_wave->GetPlayFmt();
    // m_played counts bytes of the device format, so the way to a file position leads through
    // seconds. With a device at 88200 bytes/s and a sound at 16000 bytes/s, 44100 played bytes are
    // 0.5 s, or 8000 bytes from m_playStart.
    const double sec = BytesToSec(dev, static_cast<DWORD>(std::max(0, m_played)), -1);
    const ULONGLONG offset = SecToBytes(m_wave->GetWFmt(), sec);
    ULONGLONG pos;
    // The values are unsigned, so a backward offset reaching past the beginning is turned into 0
    // before the subtraction could wrap.
    if (m_backward)
        pos = offset >= m_playStart ? 0 : m_playStart - offset;
    else
        pos = m_playStart + offset;
    // The sum is held in 64 bits and capped at the length before it is narrowed, so it cannot wrap
    // around.
    return static_cast<DWORD>(std::min<ULONGLONG>(pos, m_wave->GetLength()));
}

// Ends what is running, settles position and speed, opens the device and queues the first buffers;
// from there OnWaveOutDone keeps playback going. Returns FALSE if the command is not available, if
// there is nothing to play backward, or if a step of the start fails.
BOOL CMainView::StartPlayView(BOOL backward, double speed) {
    if (!CheckCmd(viewcmd::Play))
        return FALSE;
    StopView();
    m_backward = backward;
    const DWORD block = std::max<DWORD>(m_wave->GetBlockAlign(), 1);
    if (!backward) {
        // Less than one block before the end starts over from the beginning: with blocks of 2 and
        // a length of 1000, position 999 goes to 0 while 998 still plays its last block.
        if (m_pos + block > m_wave->GetLength())
            m_pos = 0;
    } else {
        if (m_pos < block)
            m_pos = 0;
        if (m_pos == 0)
            return FALSE;
    }
    // A speed of 0 means that the caller has no wish: the last speed stays if PlayKeepSpeed is on,
    // otherwise it returns to 1.0.
    if (speed != 0.0)
        m_speed = speed;
    else if (!OptBool("PlayKeepSpeed"))
        m_speed = 1.0;
    m_speed = ClampSpeed(m_speed);
    theLastError.Clear();
    // Paired with PopKeepFirst in StopPlayView, which the failure path below also runs through.
    theLastError.PushKeepFirst(1);
    // Set before the device is opened, because StopPlayView returns at once when m_playing is
    // FALSE and would then clean up nothing after a failed start.
    m_playing = TRUE;
    m_paused = FALSE;
    m_queued = 0;
    m_stale = 0;
    m_paceA = m_paceB = 0;
    m_level = 0;
    m_armLeft = m_armRight = TRUE;
    // The aligned position goes to both the reader and m_playStart, so that PlayedPos counts from
    // the very byte where reading begins.
    m_wave->AlignPos(&m_pos);
    m_wave->SetPlayPos(m_pos);
    m_apauseBytes = 0;
    m_playStart = m_pos;
    m_played = 0;
    UpdatePlayDev();
    SetLevelView(0);
    bool ok = m_wave->StartPlay() != FALSE;
    if (ok && m_playDevs.IsUseMDev())
        ok = m_playMixer.SetPlayMode();
    if (ok)
        ok = OpenWavePlay() != FALSE;
    if (ok) {
        // At most three buffers are queued at the start; OnWaveOutDone adds the others one by one
        // as completions arrive.
        const int prime = std::min(3, m_allocated);
        for (int i = 0; i < prime; ++i) {
            const int r = PlayBuf(&m_playHdr[static_cast<size_t>(i)]);
            if (r < 0) {
                ok = false;
                break;
            }
            if (r == 0)
                break;
        }
    }
    // With nothing queued no completion would ever come, and the view would stay in the playing
    // state.
    if (ok && m_queued == 0)
        ok = false;
    if (!ok) {
        StopPlayView();
        return FALSE;
    }
    ShowRunning();
    return TRUE;
}

// Fills one buffer from the sound's play position and hands it to the device. Returns 1 when
// queued, 0 when there was nothing left to read, and a negative number on failure. m_queued grows
// only for buffers that the device has accepted.
int CMainView::PlayBuf(WAVEHDR* header) {
    const int r = m_wave->ReadPlay(header, m_speed, m_backward);
    if (r <= 0)
        return r;
    const MMRESULT mr = ::waveOutWrite(m_hWaveOut, header, sizeof(WAVEHDR));
    if (mr != MMSYSERR_NOERROR) {
        theLastError.Set("CMainView::PlayBuf_1", mr, GetMMErrText(mr),
                         HexDumpText(header, sizeof(WAVEHDR)) + HexDumpText(&m_hWaveOut, sizeof m_hWaveOut),
                         MB_ICONERROR);
        return -1;
    }
    ++m_queued;
    return 1;
}

// Runs for each buffer the device gives back: it counts the played bytes, moves the position,
// checks Auto Stop and the automatic pause, then refills the buffer. When nothing more can be
// queued, the last completion ends playback.
void CMainView::OnWaveOutDone(HWAVEOUT device, WAVEHDR* header) {
    if (!header)
        return;
    // A completion of a device this view has already closed: a playback stopped and another
    // started at once reuses the headers, which the old device's completions must not touch.
    if (header < m_playHdr.data() || header >= m_playHdr.data() + m_playHdr.size() || !m_hWaveOut ||
        device != m_hWaveOut)
        return;
    --m_queued;
    // Leaving just this one flag marks the buffer as idle; the refill search below and the resume
    // in PauseView compare for exactly this value.
    header->dwFlags = WHDR_PREPARED;
    if (!m_playing)
        return;
    // m_stale counts buffers that were queued before a jump, resume or speed change. Their
    // completions must not move the position, since the new count starts elsewhere.
    if (m_stale < 1) {
        const DWORD p0 = m_pos;
        m_played += static_cast<int>(header->dwUser);
        SetPos(PlayedPos(), FALSE, TRUE);
        const DWORD p1 = m_pos;
        LevelStat stat;
        GetLevelStat(reinterpret_cast<const BYTE*>(header->lpData), header->dwBufferLength,
                     m_wave->GetPlayFmt(), stat, LEVEL_PEAK);
        m_level = static_cast<int>(stat.Peak);
        if (!m_backward && m_selPresent && OptBool("ViewAutoStop")) {
            bool stopAfter = false;
            // The range excludes p0 and includes p1, so playback started exactly on a mark runs
            // on. If this buffer covers 16000 to 20000 and the mark is at 18000, the position is
            // set back to 18000.
            if (m_selStart > p0 && m_selStart <= p1 && m_armLeft) {
                m_pos = m_selStart;
                stopAfter = true;
            }
            // Checked after the left mark, so if one buffer passes both marks the position ends up
            // at the right one.
            if (m_selEnd > p0 && m_selEnd <= p1 && m_armRight) {
                m_pos = m_selEnd;
                StopPlayView();
                return;
            }
            if (stopAfter) {
                StopPlayView();
                return;
            }
            // A mark that was not armed is passed over once; after a buffer that did not stop
            // playback both count again.
            m_armLeft = m_armRight = TRUE;
        }
        if (!m_backward && OptBool("PlayAPauseUse")) {
            m_apauseBytes += static_cast<int>(header->dwUser);
            const double played = BytesToSec(m_wave->GetPlayFmt(), static_cast<DWORD>(m_apauseBytes), -1);
            // The limit must be above 0, or each completion would start a pause.
            if (played >= OptDouble("PlayAPausePlay") && OptDouble("PlayAPausePlay") > 0) {
                PauseView(TRUE);
                // The option is in seconds and the timer in milliseconds, so 1.5 becomes 1500.
                // This buffer stays idle, as the return skips the refill.
                SetTimer(3, static_cast<UINT>(OptDouble("PlayAPauseSize") * 1000.0));
                return;
            }
        }
    } else {
        --m_stale;
        // Only the last two stale completions go on to the refill. With five stale buffers the
        // first three just leave theirs idle, and the fourth and fifth start the new queue.
        if (m_stale > 1)
            return;
    }
    if (m_playing && !m_paused) {
        // A result of 0 is no failure: the sound has been read to its end, and the buffers still
        // queued play out before the next check stops playback.
        if (PlayBuf(header) < 0) {
            StopPlayView();
            return;
        }
        if (m_queued == 0) {
            StopPlayView();
            return;
        }
        if (m_queued < m_allocated) {
            for (auto& h : m_playHdr) {
                if (&h - m_playHdr.data() >= m_allocated)
                    break;
                // A queued buffer carries further flags, so only an idle one matches. One extra
                // buffer per completion lets the queue grow from the first three to m_allocated.
                if (h.dwFlags == WHDR_PREPARED) {
                    if (PlayBuf(&h) < 0) {
                        StopPlayView();
                        return;
                    }
                    break;
                }
            }
        }
    }
    UpdateView();
}

// Toggles the pause of playback or recording. For playback, automatic only selects which step-back
// option applies when the pause begins.
void CMainView::PauseView(BOOL automatic) {
    if (m_playing) {
        m_paused = !m_paused;
        if (!m_paused) {
            // Resume.
            KillTimer(3);
            m_wave->AlignPos(&m_pos);
            m_wave->SetPlayPos(m_pos);
            m_apauseBytes = 0;
            m_played = 0;
            m_playStart = m_pos;
            // Has to be taken before the reset, which gives back all queued buffers; their
            // completions then count as stale, and the last of them refill the queue from m_pos.
            m_stale = m_queued;
            // Nothing is queued when an automatic pause came on the last buffer: the reset
            // returns nothing, so the queue is started here, and an exhausted sound ends.
            const int queuedBefore = m_queued;
            const MMRESULT mr = ::waveOutReset(m_hWaveOut);
            if (mr != MMSYSERR_NOERROR) {
                theLastError.Set("CMainView::PauseView_1", mr, GetMMErrText(mr), "", MB_ICONERROR);
                StopPlayView();
                return;
            }
            if (queuedBefore == 0) {
                m_stale = 0;
                int r = 1;
                for (int i = 0; i < std::min(3, m_allocated) && r > 0; ++i)
                    if (m_playHdr[static_cast<size_t>(i)].dwFlags == WHDR_PREPARED)
                        r = PlayBuf(&m_playHdr[static_cast<size_t>(i)]);
                // No completion would follow an empty queue, so playback has to be ended here.
                if (r < 0 || m_queued == 0) {
                    StopPlayView();
                    return;
                }
            }
        } else {
            // Pause.
            const MMRESULT mr = ::waveOutPause(m_hWaveOut);
            if (mr != MMSYSERR_NOERROR) {
                theLastError.Set("CMainView::PauseView_3", mr, GetMMErrText(mr), "", MB_ICONERROR);
                StopPlayView();
                return;
            }
            double step = 0;
            if (!automatic && OptBool("PlayStepBackUse"))
                step = OptDouble("PlayStepBackSize");
            else if (automatic && OptBool("PlayAPauseUse"))
                step = OptDouble("PlayAPauseStep");
            if (step > 0) {
                // m_paused is already TRUE, so SetNewPos inside StepBy only stores the new
                // position and leaves the device alone. A pause at 10 s with a step of 2 s resumes
                // at 8 s.
                StepBy(-step);
                m_playStart = m_pos;
                m_played = 0;
            }
        }
    } else if (m_recording) {
        // Pausing a recording calls no device function here; it only sets the shared flag and
        // notes when the pause began.
        m_pauseToggled = TRUE;
        m_paused = !m_paused;
        if (m_paused) {
            ::GetSystemTimeAsFileTime(&m_pauseStart);
            m_shared.manualPause = 1;
            m_shared.manualPauseTime = m_pauseStart;
        } else {
            m_shared.manualPause = 0;
        }
    } else {
        return;
    }
    UpdateView();
    DrawState();
    PostViewState(m_paused ? VIEWSTATE_PAUSED : VIEWSTATE_RUNNING);
}

// Ends playback from any state, including a start that failed halfway; a second call does nothing.
// An error event is posted before the stop event.
void CMainView::StopPlayView() {
    if (!m_playing)
        return;
    // Cleared first, so that a completion handled from here on cannot refill its buffer.
    m_playing = FALSE;
    m_startReachedStop = TRUE;
    // Closing may record errors of its own, so it comes before the error check and report below.
    CloseWavePlay();
    m_level = 0;
    KillTimer(3);
    m_paused = FALSE;
    if (m_playDevs.IsUseMDev())
        m_playMixer.ResetMode();
    m_wave->StopPlay();
    SetLevelView(0);
    UpdateView();
    FocusButton(IDC_MV_PLAY);
    ShowState(FALSE);
    PostViewState(VIEWSTATE_STOPPED);
    if (theLastError.IsSet())
        AppendStopDetails(m_wave->m_playChain, m_playDevs.WDevName, m_playDevs.m_waveId);
    theLastError.PopKeepFirst();
    if (theLastError.IsSet()) {
        ReportError();
        PostEvent(VIEWDISP_ERROR);
    }
    PostEvent(VIEWDISP_STOPPLAY);
}

void CMainView::AppendStopDetails(CRecFmt* chain, const CString& device, int deviceId) {
    const WAVEFORMATEX* fmts[3] = {chain ? chain->GetIntermFmt() : nullptr,
                                   chain ? chain->GetDevFmt() : nullptr,
                                   chain ? chain->GetCaptFmt() : nullptr};
    // Without a chain three empty details are added instead, which keeps the later details at the
    // same places in the record.
    for (const WAVEFORMATEX* f : fmts)
        theLastError.AddDetails(chain ? theLastError.WFmtDetails(f) : CString());
    theLastError.AddDetails(theLastError.WFmtDetails(m_wave ? m_wave->GetWFmt() : nullptr));
    theLastError.AddDetails(HexDumpTextSz(device));
    theLastError.AddDetails(HexDumpText(&deviceId, sizeof deviceId));
}

// Sets up the buffers, opens the device and prepares the headers. On failure it leaves the cleanup
// to StopPlayView, which StartPlayView calls.
BOOL CMainView::OpenWavePlay() {
    m_allocated = kPlayBuffers;
    const DWORD size = static_cast<DWORD>(2.5 * m_wave->GetPlayOutBlock());
    m_blocks.assign(kPlayBuffers, {});
    for (int i = 0; i < kPlayBuffers; ++i) {
        auto& b = m_blocks[static_cast<size_t>(i)];
        // At least one byte is allocated even for size 0, so that lpData has storage to point to.
        b.assign(std::max<DWORD>(size, 1), 0);
        WAVEHDR& h = m_playHdr[static_cast<size_t>(i)];
        h = WAVEHDR{};
        h.lpData = reinterpret_cast<LPSTR>(b.data());
        h.dwBufferLength = size;
        h.dwFlags = 0;
    }
    const WAVEFORMATEX* fmt = m_wave->GetPlayFmt();
    // CALLBACK_WINDOW makes the device report finished buffers as messages to this window.
    const MMRESULT mr = ::waveOutOpen(&m_hWaveOut, static_cast<UINT>(m_playDevs.m_waveId), fmt,
                                      reinterpret_cast<DWORD_PTR>(m_hWnd), 0, CALLBACK_WINDOW);
    if (mr != MMSYSERR_NOERROR) {
        // A null handle tells CloseWavePlay that there is no device to reset or close.
        m_hWaveOut = nullptr;
        const CString text =
            mr == MMSYSERR_ALLOCATED ? FormatRes(58653, m_playDevs.WDevName) : GetMMErrText(mr);
        const DWORD icon =
            (mr == MMSYSERR_ALLOCATED || mr == WAVERR_BADFORMAT) ? MB_ICONWARNING : MB_ICONERROR;
        theLastError.Set("CMainView::OpenWavePlay_2", mr, text, "", icon);
        return FALSE;
    }
    for (int i = 0; i < kPlayBuffers; ++i) {
        WAVEHDR& h = m_playHdr[static_cast<size_t>(i)];
        const MMRESULT pr = ::waveOutPrepareHeader(m_hWaveOut, &h, sizeof h);
        if (pr != MMSYSERR_NOERROR) {
            theLastError.Set("CMainView::OpenWavePlay_3", pr, GetMMErrText(pr), "", MB_ICONERROR);
            return FALSE;
        }
        h.dwBufferLength = size;
    }
    return TRUE;
}

// The order is set by waveOut: the reset gives back queued buffers, only then can headers be
// unprepared, and the device is closed last. A failing step is recorded but does not keep the next
// ones from running.
void CMainView::CloseWavePlay() {
    if (m_hWaveOut) {
        if (m_queued > 0) {
            m_stale = m_queued;
            const MMRESULT mr = ::waveOutReset(m_hWaveOut);
            if (mr != MMSYSERR_NOERROR)
                theLastError.Set("CMainView::CloseWavePlay_1", mr, GetMMErrText(mr), "", MB_ICONERROR);
        }
        for (auto& h : m_playHdr) {
            // After a start that failed while preparing, only some headers carry this flag, and
            // only those may be unprepared.
            if (h.dwFlags & WHDR_PREPARED) {
                const MMRESULT mr = ::waveOutUnprepareHeader(m_hWaveOut, &h, sizeof h);
                if (mr != MMSYSERR_NOERROR)
                    theLastError.Set("CMainView::CloseWavePlay_2", mr, GetMMErrText(mr), "", MB_ICONERROR);
            }
        }
        const MMRESULT mr = ::waveOutClose(m_hWaveOut);
        if (mr != MMSYSERR_NOERROR)
            theLastError.Set("CMainView::CloseWavePlay_3", mr, GetMMErrText(mr), "", MB_ICONERROR);
        m_hWaveOut = nullptr;
    }
    // Completions still in the queue are dropped (their headers are no longer ours).
    for (auto& h : m_playHdr)
        h = WAVEHDR{};
    // The memory is released only after the device is closed, because the headers pointed into it.
    m_blocks.clear();
    m_queued = 0;
    m_stale = 0;
    m_allocated = 0;
}

// Called after m_pos has been moved: running playback continues from the new place, and the
// remainders of earlier steps no longer apply.
void CMainView::SetNewPos() {
    m_stepRemBack = m_stepRemForw = 0;
    if (m_playing) {
        m_wave->AlignPos(&m_pos);
        m_wave->SetPlayPos(m_pos);
        m_apauseBytes = 0;
        m_playStart = m_pos;
        m_played = 0;
        // In a pause the queue is left as it is, since the resume in PauseView does the reset.
        if (!m_paused) {
            m_stale = m_queued;
            const MMRESULT mr = ::waveOutReset(m_hWaveOut);
            if (mr != MMSYSERR_NOERROR) {
                theLastError.Set("CMainView::SetNewPos_1", mr, GetMMErrText(mr), "", MB_ICONERROR);
                StopPlayView();
                return;
            }
        }
    }
    UpdateView();
}

void CMainView::GoHome() {
    if (!CheckCmd(viewcmd::Home))
        return;
    SetPos(0, TRUE, TRUE);
    SetNewPos();
}

void CMainView::GoEnd() {
    if (!CheckCmd(viewcmd::End))
        return;
    SetPos(m_wave->GetLength(), TRUE, TRUE);
    SetNewPos();
}

void CMainView::StepLeft() {
    if (!CheckCmd(viewcmd::Left))
        return;
    StepBy(-OptDouble("ViewStepValue"));
}

void CMainView::StepRight() {
    if (!CheckCmd(viewcmd::Right))
        return;
    StepBy(OptDouble("ViewStepValue"));
}

// Moves by s seconds, backward if negative. Positions fall on whole blocks, so the difference
// between the time moved and the time asked is kept per direction and corrected in the next step.
void CMainView::StepBy(double s) {
    if (s == 0 || !m_wave)
        return;
    const bool back = s < 0;
    double& rem = back ? m_stepRemBack : m_stepRemForw;
    double r = rem;
    const double as = std::fabs(s);
    const WAVEFORMATEX* fmt = m_wave->GetWFmt();
    const DWORD block = std::max<DWORD>(m_wave->GetBlockAlign(), 1);
    ULONGLONG n = SecToBytes(fmt, std::max(0.0, as - r));
    // Even a very short step moves by one block, so that repeated steps do not stand still.
    if (n <= block) {
        n = block;
        r = 0;
    }
    const DWORD len = m_wave->GetLength();
    // Reaching the beginning is handled apart, as the unsigned subtraction below would wrap.
    if (back && n >= m_pos) {
        SetPos(0, TRUE, TRUE);
        r = 0;
    } else if (!back && m_pos + n >= len) {
        SetPos(len, TRUE, TRUE);
        r = 0;
    } else {
        const DWORD before = m_pos;
        SetPos(back ? m_pos - static_cast<DWORD>(n) : m_pos + static_cast<DWORD>(n), TRUE, TRUE);
        const DWORD moved = back ? before - m_pos : m_pos - before;
        // If a step of 0.12 s moves only 0.10 s, the remainder becomes -0.02 and the next step
        // asks for 0.14 s.
        r = r + (BytesToSec(fmt, moved, -1) - as);
    }
    SetNewPos();
    // Stored last, because SetNewPos clears both remainders.
    rem = r;
}

void CMainView::ChangeSpeed(UINT command) {
    const double old = m_speed;
    double next = 1.0;
    auto increment = [&](bool up) {
        // At exactly 1.0 a step up takes PlaySpeedPlus and a step down takes PlaySpeedMinus.
        const bool plus = up ? old >= 1.0 : old > 1.0;
        return plus ? OptDouble("PlaySpeedPlus") : OptDouble("PlaySpeedMinus");
    };
    if (command == viewcmd::SpeedUp || command == IDC_MV_SPEEDUP) {
        // The addend turns the truncation in ClampSpeed into rounding: 1.296 becomes 1.3009 and
        // then 1.30 instead of 1.29.
        next = old + increment(true) + 0.0049;
        // A step across normal speed halts there: 0.95 plus 0.1 gives 1.0 first. The way down does
        // the same.
        if (old < 1.0 && next > 1.0)
            next = 1.0;
    } else if (command == viewcmd::SpeedDown || command == IDC_MV_SPEEDDOWN) {
        next = old - increment(false) + 0.0049;
        if (old > 1.0 && next < 1.0)
            next = 1.0;
    }
    next = ClampSpeed(next);
    // The direction passed is forward, so a speed command during backward playback also turns it
    // around. Without playback the call has no effect.
    SetSpeedPlayNew(FALSE, next);
}

// Changes direction and speed of running playback without closing the device. In a pause the
// values are only stored, and the resume reads with them.
void CMainView::SetSpeedPlayNew(BOOL backward, double speed) {
    if (!m_playing || (backward == m_backward && speed == m_speed))
        return;
    m_backward = backward;
    m_speed = speed;
    if (!m_paused) {
        const DWORD block = m_wave->GetPlayBlock();
        if (backward) {
            // Within the first block the position becomes 0, since the unsigned difference would
            // wrap.
            m_pos = m_pos > block ? m_pos - block : 0;
            m_playStart = m_playStart > block ? m_playStart - block : 0;
        } else {
            m_pos = std::min(m_pos + block, m_wave->GetLength());
            m_playStart += block;
        }
        m_wave->SetPlayPos(m_pos);
        // Buffers read at the old speed or direction are discarded by the reset, and their
        // completions must not count as played.
        m_stale = m_queued;
        const MMRESULT mr = ::waveOutReset(m_hWaveOut);
        if (mr != MMSYSERR_NOERROR) {
            theLastError.Set("CMainView::SetSpeedPlayNew_1", mr, GetMMErrText(mr), "", MB_ICONERROR);
            StopPlayView();
            return;
        }
    }
    UpdateView();
    DrawState();
}
