// The analysis stages of the recording pipeline: sound activation and tone detection (Stand) and
// level-based silence skipping behind tone detection (SBlite).

#include "AudioEnv.h"
#include "DebugProt.h"
#include "ErrorRecord.h"
#include "ToneDetect.h"
#include "WFmt.h"
#include "WaveFile.h"
#include "WaveFileRec.h"
#include "WaveView.h"

#include <algorithm>
#include <cstring>
#include <memory>

using namespace dict::audio;

namespace {
// An all-zero time means "not set yet"; the stages use this to keep the first time they see and
// ignore later ones.
bool IsZero(const FILETIME& t) {
    return t.dwLowDateTime == 0 && t.dwHighDateTime == 0;
}

// The event is posted and not sent, so the stage thread does not wait for the GUI. Without a
// recording view it is dropped.
void PostEvent(CRecView* rv, int dispid) {
    if (rv)
        rv->PostToView(WM_RECOLEEVENT, static_cast<WPARAM>(dispid), 0);
}

// Atoms without length are left out: those already dropped, which stay in their window as empty
// entries, and the one still being filled.
int HeldWithData(const std::vector<RecWindow>& windows) {
    int n = 0;
    for (const RecWindow& w : windows)
        for (const RecAtom& a : w)
            if (a.length)
                ++n;
    return n;
}

void DeleteEmptyWindows(std::vector<RecWindow>& windows) {
    // Going from the back keeps the indexes still to be visited valid after an erase.
    for (size_t i = windows.size(); i-- > 0;) {
        bool any = false;
        for (const RecAtom& a : windows[i])
            any = any || a.length != 0;
        if (!any)
            windows.erase(windows.begin() + static_cast<long>(i));
    }
}

// Walks the held atoms that carry data, in order, each with its number among them, until fn
// answers false; then removes the windows left empty.
template <class Fn> void WalkHeldAtoms(std::vector<RecWindow>& windows, Fn&& fn) {
    // The number goes up only for atoms that carry data. As fn may drop the atom it is given, the
    // windows are erased after the walk, when no reference into them is in use.
    int k = 0;
    bool more = true;
    for (RecWindow& hw : windows)
        for (RecAtom& x : hw)
            if (more && x.length)
                more = fn(x, k++);
    DeleteEmptyWindows(windows);
}

// A non-zero length means that the atom owns a block in the hold FIFO. Clearing it makes a second
// drop do nothing. The entry itself stays in its window, so the window still counts as full.
void DropAtom(CIntermReusFile& hold, RecAtom& a) {
    if (a.length)
        hold.FreeBlk(a.handle);
    a.handle = 0;
    a.length = 0;
    a.events = 0;
}

// Moves events and their times from one atom onto another.
void TakeEvents(RecBlk& to, DWORD events, const FILETIME* times) {
    // Bit i of the events belongs to times[i]. Only the times of the bits given are copied, so the
    // target's other times survive.
    for (int i = 0; i < 8; ++i)
        if (events & (1u << i))
            to.times[i] = times[i];
    to.events |= events;
}

// The trace is a text stream: a "\n" reaches the file as CR LF.
const char kSeparator[] = "----------------------------------------------------------------------\n";

void Trace(CDebugProt* t, const CString& text, BOOL withTime = FALSE) {
    if (t)
        t->WriteProt(text, withTime);
}

// The bytes of TONE_N sample frames, rounded up to whole format blocks and at least one block.
// With n = 10 and a block of 4 this gives (10 + 3) / 4 * 4 = 12.
DWORD AtomBytes1024(const WAVEFORMATEX* f) {
    DWORD n = static_cast<DWORD>(f->wBitsPerSample / 8) * f->nChannels * TONE_N;
    DWORD b = std::max<DWORD>(f->nBlockAlign, 1);
    return std::max<DWORD>((n + b - 1) / b * b, b);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Stand

void CWaveFile::PassHeld() {
    // Copies the held atoms to the next stage, in order, but frees nothing in the hold FIFO. A
    // caller that goes on recording must call DropHeld afterwards, or the same atoms would go out
    // twice.
    RecPipe& P = *m_rec;
    RecStage& S = P.stand;
    std::vector<BYTE> buf;
    for (RecWindow& w : S.windows) {
        for (RecAtom& a : w) {
            if (!a.length)
                continue;
            buf.resize(a.length);
            S.hold->ReadBlk(a.handle, buf.data(), a.length);
            // The atom's trace line was written before the decision. Now its last field gets the
            // "#" for recorded, and the events field is rewritten because events may have been
            // moved onto the atom since.
            if (CDebugProt* t = P.standTrace) {
                if (a.traceLast >= 0)
                    t->WriteProt("#", FALSE, a.traceLast);
                if (a.traceEvents >= 0)
                    t->WriteProt(FormatStr("%5X", a.events), FALSE, a.traceEvents);
            }
            // SBlite gets its own copy in its own FIFO, so the handle is replaced while length,
            // events and times stay. Only SBlite's lock is taken here, and Stand's must not be
            // held by the caller.
            if (P.runSlite) {
                RecBlk r = a;
                std::lock_guard<std::mutex> g(P.slite.cs);
                r.handle = P.slite.fifo->WriteBlk(buf.data(), a.length);
                P.slite.table.push_back(r);
            } else {
                QueueRecBuf(buf.data(), a.length, a.events, &a.capture, a.times);
            }
        }
    }
}

// With FALSE everything held goes. With TRUE only the end of a sound pause goes: the atoms from
// the last one marked RECEV_PAUSE_SOUND on, so that what came before the cut can still be
// recorded.
void CWaveFile::DropHeld(BOOL fromPause) {
    RecStage& S = m_rec->stand;
    // The flat index from which on atoms are dropped.
    int total = 0;
    for (const RecWindow& w : S.windows)
        total += static_cast<int>(w.size());
    int from = 0;
    if (fromPause) {
        // The index counts empty entries too, exactly as the dropping loop below does, so both
        // mean the same atom. A later mark replaces an earlier one.
        int found = -1, k = 0;
        for (const RecWindow& w : S.windows)
            for (const RecAtom& a : w) {
                if (a.length && (a.events & RECEV_PAUSE_SOUND))
                    found = k;
                ++k;
            }
        // Without a mark nothing was cut from the held atoms. Then they are kept if ASWhenPause is
        // set, otherwise all of them are dropped.
        if (found < 0) {
            if (OptInt("ASWhenPause"))
                return;
            from = 0;
        } else {
            from = found;
        }
    }
    int k = 0;
    // A window is removed only if none of its atoms lies before the drop index. With windows of
    // three atoms and from = 4, window 0 stays, window 1 keeps atom 3 and two empty entries, and
    // window 2 goes.
    std::vector<bool> whole(S.windows.size(), true);
    for (size_t wi = 0; wi < S.windows.size(); ++wi) {
        for (RecAtom& a : S.windows[wi]) {
            if (k >= from)
                DropAtom(*S.hold, a);
            else
                whole[wi] = false;
            ++k;
        }
    }
    (void)total;
    for (size_t wi = S.windows.size(); wi-- > 0;)
        if (whole[wi])
            S.windows.erase(S.windows.begin() + static_cast<long>(wi));
}

// Cuts the incoming blocks into atoms of fixed size, gathers these into windows and decides for
// each full window between sound and pause. Sound passes on everything held. A pause keeps atoms
// back, trims them to the permitted length and may end the part. The held atoms are touched by
// this thread without a lock; the stage's lock covers just the incoming table and FIFO.
void CWaveFile::Stand_thread_proc() {
    RecPipe& P = *m_rec;
    RecStage& S = P.stand;
    CRecView* rv = RecViewOf(m_view);
    const BOOL sb = OptBool("SBEnable"), dt = OptBool("DTEnable");
    const int abandon = OptInt("ASAbandonTime");
    const BOOL asPause = OptInt("ASWhenPause") != 0;
    const double asPauseSize = OptDouble("ASPauseSize");
    const int asMinSize = OptInt("ASMinSize");
    const WAVEFORMATEX* f = P.rec1Fmt.get();
    const bool tone = dt != FALSE;
    const DWORD block = std::max<DWORD>(GetBlockAlignWFmt(f), 1);
    DWORD atomBytes;
    double atomSec, wndSec, pauseSec;
    if (tone) {
        // With tone detection the window lasts one atom, so a decision is made after each atom,
        // and the permitted length comes from DTSizeTone.
        atomBytes = AtomBytes1024(f);
        atomSec = static_cast<double>(TONE_N) / std::max<DWORD>(f->nSamplesPerSec, 1);
        wndSec = atomSec;
        pauseSec = OptDouble("DTSizeTone");
    } else {
        atomSec = OptDouble("SBSizeAtom");
        // The atom is rounded up to whole blocks so that no sample frame is split between two
        // atoms. 0.1 s at 32000 bytes per second gives 3200 bytes.
        DWORD n = static_cast<DWORD>(atomSec * f->nAvgBytesPerSec);
        atomBytes = std::max<DWORD>((n + block - 1) / block * block, block);
        wndSec = OptDouble("SBSizeWnd");
        pauseSec = OptDouble("SBSizePause");
    }
    // An atom size of zero yields one block above. Its duration is then worked out from the bytes,
    // because atomSec is a divisor later on.
    if (atomSec <= 0)
        atomSec = static_cast<double>(atomBytes) / std::max<DWORD>(f->nAvgBytesPerSec, 1);
    const double noisePeak = OptDouble("SBNoisePeak");
    // The level is a percentage of 65535, the scale on which peak and rms are compared and traced:
    // 10 % gives 6553.
    const DWORD threshold = static_cast<DWORD>(OptDouble("SBNoiseLevel") * 65535 * 0.01);
    std::unique_ptr<CToneDetector> detector;
    if (tone)
        detector = std::make_unique<CToneDetector>(OptInt("DTFreq1"), OptInt("DTFreq2"),
                                                   OptDouble("DTTolerance"), f);

    CDebugProt* trace = GetSoundTrace();
    if (trace && !trace->GetStream())
        trace = nullptr;
    // PassHeld marks the recorded atoms through this pointer, so it is set before the first atom
    // and cleared when the loop has ended.
    P.standTrace = trace;
    if (trace) {
        Trace(trace, "CWaveFile::Stand_thread_proc_1\n", TRUE);
        CString h = kSeparator;
        h += FormatStr("Rec1 format\t= %s\n", GetNameWFmt(P.rec1Fmt.get()));
        h += FormatStr("Rec2 format\t= %s\n", GetNameWFmt(P.rec2Fmt.get()));
        h += FormatStr("Real format\t= %s\n", GetNameWFmt(m_fileFmt.get()));
        h += FormatStr("Size big wnd\t= %.2f sec.\n", wndSec);
        h += FormatStr("Size atom wnd\t= %.2f sec.\n", atomSec);
        h += FormatStr("Limit time\t= %.2f sec.\n", pauseSec);
        if (!tone) {
            h += FormatStr("Noise peak\t= %.2f %%\n", noisePeak);
            h += FormatStr("Noise level\t= %.2f %% (0x%X)\n", OptDouble("SBNoiseLevel"), threshold);
            h += kSeparator;
            h += "RecSec\tn-atom\tVolPeak\tPeak %\tVolavr2\tAvr2 %\tStatus\tLevel\tRecorded\n";
        } else {
            h += FormatStr("Freq1\t= %d Hz\n", OptInt("DTFreq1"));
            h += FormatStr("Freq2\t= %d Hz\n", OptInt("DTFreq2"));
            h += FormatStr("Tolerance\t= %.2f\n", OptDouble("DTTolerance"));
            h += kSeparator;
            h += "RecSec\tVolPeak\tPeak %\tStatus\tTone\tRecorded\n";
        }
        h += kSeparator;
        Trace(trace, h);
    }
    double traceSec = 0;
    // waiting: no sound has been passed on since the start, a manual pause or a split.
    // startPending: a start event has arrived, but no sound has yet been passed on to carry it.
    bool waiting = true, startPending = false, afterManual = false, failed = false;
    FILETIME startTime{0, 0};
    // fill counts the bytes in the current atom, readOff those already taken from the front block.
    // Together they let block and atom sizes differ freely.
    DWORD fill = 0, readOff = 0;
    double pauseDur = 0, abandonDur = 0;
    // While one of these flags is set, sound is thrown away instead of recorded. The first cut or
    // split clears both.
    bool skip0 = OptBool("SBSkipPart0") != FALSE;
    bool skipAS0 = asPause && OptBool("ASSkipPart0");
    std::vector<BYTE> atom(atomBytes);
    // The small allowance makes up for atoms that do not divide the window evenly: three atoms of
    // 0.333 s fill a window of 1 s (0.999 + 0.0049), where a strict comparison would ask for a
    // fourth.
    auto windowFull = [&](const RecWindow& w) { return w.size() * atomSec + 0.0049 >= wndSec; };
    // Ends a stretch of sound: in a sound pause the atoms behind the cut are removed first, then
    // the rest is passed on. It frees nothing that it passes on.
    auto completeHeld = [&] {
        if (P.saPaused)
            DropHeld(TRUE);
        PassHeld();
    };
    const char* tag = "CWaveFile::Stand_thread_proc_2";
    try {
        for (;;) {
            // An abort leaves at once and passes on nothing held, whereas a stop is honoured only
            // when the table is empty, so that queued blocks are still analysed.
            if (S.abort)
                break;
            bool empty;
            {
                std::lock_guard<std::mutex> g(S.cs);
                empty = S.table.empty();
            }
            if (S.stop && empty) {
                if (!waiting)
                    completeHeld();
                break;
            }
            // After a split this stage takes no more blocks until splitWait is cleared from
            // outside this loop. New blocks wait in the table meanwhile and so cannot get into the
            // part being closed.
            if (empty || S.splitWait) {
                S.idle.Nap(100);
                continue;
            }
            // 3. A manual pause.
            bool manual;
            {
                std::lock_guard<std::mutex> g(S.cs);
                // The pause mark applies to the start of a block, so it is looked at only before
                // the block's first byte has been read.
                manual = (S.table.front().events & RECEV_PAUSE_MANUAL) && readOff == 0 && !afterManual;
            }
            if (manual) {
                // What was held before the pause has to be passed on before DropHeld clears the
                // windows.
                if (!waiting)
                    completeHeld();
                DropHeld(FALSE);
                // A manual pause replaces the automatic ones. SBlite's flags are reset here too,
                // and one resume event covers both stages.
                if (P.saPaused || P.slPaused) {
                    P.saPaused = 0;
                    P.slPaused = 0;
                    P.slResumePending = 0;
                    PostEvent(rv, RECDISP_SOUNDRESUME);
                }
                waiting = true;
                afterManual = true;
                // DropHeld has removed the part-filled atom's window, so the fill must restart at
                // zero. Otherwise the code below would reach for the last window of an empty list.
                fill = 0;
                Trace(trace, kSeparator);
            }
            // 4.-7. Reading into the current atom.
            {
                std::lock_guard<std::mutex> g(S.cs);
                RecBlk& r = S.table.front();
                // Takes what both the block and the atom allow. With atoms of 3200 bytes and
                // blocks of 2000, the second block gives 1200 bytes to the first atom and its
                // other 800 start the next one.
                DWORD n = std::min(r.length - readOff, atomBytes - fill);
                // The tag names the step under which a caught exception is recorded, here reading
                // the stage's FIFO.
                tag = "CWaveFile::Stand_thread_proc_1";
                S.fifo->ReadBlk(r.handle + readOff, atom.data() + fill, n);
                tag = "CWaveFile::Stand_thread_proc_2";
                // The entry is added with the first byte, so that events and times have a place to
                // go. Its length stays 0 until the atom is complete, which hides it from counting
                // and passing on.
                if (fill == 0) {
                    if (S.windows.empty() || windowFull(S.windows.back()))
                        S.windows.emplace_back();
                    S.windows.back().push_back(RecAtom{});
                }
                RecAtom& a = S.windows.back().back();
                // A block's events go to the atom that receives its first bytes. If several blocks
                // in one atom bring the same event, the first time is kept.
                if (readOff == 0 || afterManual) {
                    for (int i = 0; i < 8; ++i)
                        if ((r.events & (1u << i)) && IsZero(a.times[i]))
                            a.times[i] = r.times[i];
                    a.events |= r.events;
                    afterManual = false;
                }
                // The atom takes the capture time of the first block it draws from, even if it
                // starts in the middle of that block.
                if (IsZero(a.capture))
                    a.capture = r.capture;
                readOff += n;
                fill += n;
                // The block stays in the table until its last byte has been read, so its handle
                // and length remain available across several atoms.
                if (readOff >= r.length) {
                    S.fifo->FreeBlk(r.handle);
                    S.table.pop_front();
                    readOff = 0;
                }
            }
            if (fill < atomBytes)
                continue;
            // 8.-9. A complete atom.
            RecAtom& a = S.windows.back().back();
            // The length is set after the write has succeeded, since a non-zero length promises a
            // valid handle in the hold FIFO.
            a.handle = S.hold->WriteBlk(atom.data(), atomBytes);
            a.length = atomBytes;
            fill = 0;
            LevelStat ls;
            GetLevelStat(atom.data(), atomBytes, f, ls, LEVEL_PEAK | LEVEL_RMS);
            a.peak = ls.Peak;
            a.rms = ls.Rms;
            const bool toneNow = tone && detector->Detect(atom.data(), atomBytes) != FALSE;
            if (trace) {
                CString line;
                if (tone)
                    line = FormatStr("%.1f\t%4X\t%.1f", traceSec, a.peak, a.peak * 100.0 / 65535);
                else
                    line = FormatStr("%.1f\t%d\t%4X\t%.1f\t%4X\t%.1f", traceSec,
                                     static_cast<int>(S.windows.back().size()), a.peak,
                                     a.peak * 100.0 / 65535, a.rms, a.rms * 100.0 / 65535);
                // The events field is five characters wide even when it is empty, so that PassHeld
                // can overwrite it in place.
                line += a.events ? FormatStr("\t%5X", a.events) : CString("\t     ");
                line += (tone ? !toneNow : a.rms > threshold) ? "\t+" : "\t ";
                line += "\t \n";
                LONGLONG end = trace->WriteProt(line, FALSE);
                if (end > 0) {
                    // Counted back from the end of the line: the events field (5), tab, status,
                    // tab, last field, CR and LF make 11 bytes; the last field, CR and LF make 3.
                    a.traceEvents = end - 11;
                    a.traceLast = end - 3;
                }
            }
            traceSec += atomSec;
            // Remembered apart from the atom, because the atom may be dropped as silence or
            // skipped sound before anything is recorded.
            if (a.events & RECEV_START) {
                startPending = true;
                startTime = a.times[0];
            }
            RecWindow& w = S.windows.back();
            if (!windowFull(w))
                continue;
            // 11. The decision.
            bool pause;
            if (tone) {
                // A pause needs at least noisePeak percent of quiet atoms. If 8 of 10 are at or
                // below the threshold, that is 80 %: a pause with noisePeak 75, sound with 90.
                pause = toneNow;
            } else {
                int quiet = 0;
                for (const RecAtom& x : w)
                    if (x.rms <= threshold)
                        ++quiet;
                const double pct = static_cast<double>(quiet) / static_cast<double>(w.size()) * 100;
                pause = noisePeak <= pct;
                if (trace)
                    Trace(trace, CString(kSeparator) + FormatStr("NoiseAtom= %d (%.2f%%)", quiet, pct) +
                                     (pause ? " this is SILENCE" : "") + "\n\n");
            }
            if (!pause) {
                // 12. Sound.
                if (skip0 || skipAS0) {
                    DropHeld(FALSE);
                    continue;
                }
                // The first sound after waiting or after a sound pause counts as a new part.
                if (P.saPaused || waiting) {
                    if (m_newFile)
                        m_partCount++;
                    PostEvent(rv, RECDISP_SOUNDPART);
                    if (rv)
                        rv->RecShared().recParts++;
                    if (P.saPaused) {
                        P.saPaused = 0;
                        P.slPaused = 0;
                        P.slResumePending = 0;
                        PostEvent(rv, RECDISP_SOUNDRESUME);
                        if (rv)
                            rv->PostToFrame(WM_VIEWSTATE, 1, 0);
                    }
                }
                bool opened = false;
                // The next file has to be open before PassHeld sends any data. If it cannot be
                // opened, the loop ends and the view is told below.
                if (waiting && P.nextPart) {
                    if (!AutoSaveNextFile()) {
                        failed = true;
                        break;
                    }
                    opened = true;
                }
                waiting = false;
                // The start event goes on the first held atom with data, the first to be passed
                // on. A pending start keeps its own time; a newly opened file takes the atom's
                // capture time.
                if (startPending || opened) {
                    for (RecWindow& hw : S.windows) {
                        auto it =
                            std::find_if(hw.begin(), hw.end(), [](const RecAtom& x) { return x.length; });
                        if (it == hw.end())
                            continue;
                        it->events |= RECEV_START;
                        it->times[0] = startPending ? startTime : it->capture;
                        break;
                    }
                    startPending = false;
                }
                pauseDur = abandonDur = 0;
                PassHeld();
                DropHeld(FALSE);
                continue;
            }
            // 13. A pause.
            const int held = HeldWithData(S.windows);
            // The number of atoms beyond the permitted pause. With atoms of 0.5 s, a pause of 2 s
            // and 10 atoms held: (5 - 2) / 0.5 = 6.
            const int excess = static_cast<int>((held * atomSec - pauseSec) / atomSec);
            pauseDur += wndSec;
            abandonDur += wndSec;
            // The count restarts after the event, so it is posted again if the silence goes on for
            // another such period.
            if (abandon > 0 && !tone && abandonDur >= abandon) {
                PostEvent(rv, RECDISP_ABANDON);
                abandonDur = 0;
            }
            // The test of waiting lets a long silence end a part once: after the split, sound must
            // come before another split is possible.
            const bool split = asPause && pauseDur >= asPauseSize && !waiting;
            // excess < held means that a cut leaves at least one atom.
            const bool cut = excess > 0 && excess < held;
            if (cut || split) {
                skip0 = skipAS0 = false;
                // Only the change into the pause is reported. Clearing the pause time lets the
                // next cut enter the capture time of its first atom.
                if (!P.saPaused) {
                    PostEvent(rv, RECDISP_SOUNDPAUSE);
                    P.saPaused = 1;
                    P.saPauseTime = FILETIME{0, 0};
                    if (rv)
                        rv->PostToFrame(WM_VIEWSTATE, 4, 0);
                }
            }
            if (cut) {
                // After sound the middle is cut, keeping the end of the sound and the lead-in to
                // the next: with 10 held and 6 in excess, atoms 2 to 7 go and 0, 1, 8 and 9 stay.
                // While waiting there is no sound before the pause, so the oldest go and 6 to 9
                // stay.
                const int first = waiting ? 0 : held / 2 - excess / 2;
                const int last = first + excess;
                RecBlk moved;
                WalkHeldAtoms(S.windows, [&](RecAtom& x, int k) {
                    if (k == first && IsZero(P.saPauseTime))
                        P.saPauseTime = x.capture;
                    if (k >= first && k < last && (sb || dt)) {
                        // Events of dropped atoms are collected and handed to the first atom
                        // behind the cut, so that they are not lost with the sound data.
                        TakeEvents(moved, x.events, x.times);
                        DropAtom(*S.hold, x);
                    } else if (k == last) {
                        TakeEvents(x, moved.events, moved.times);
                        // This atom marks the joint: times[5] tells when the pause began, times[3]
                        // when sound goes on. A later cut moves the mark to a later atom, but
                        // saPauseTime keeps the first beginning. DropHeld looks for this mark.
                        x.events |= RECEV_PAUSE_SOUND | RECEV_RESUME_SOUND;
                        x.times[5] = P.saPauseTime;
                        x.times[3] = x.capture;
                        return false;
                    }
                    return true;
                });
            }
            if (split) {
                pauseDur = abandonDur = 0;
                // The end of the part must be queued before splitWait is set below.
                completeHeld();
                DropHeld(FALSE);
                if (!P.nextPart) {
                    double sec = BytesToSec(m_fileFmt.get(), P.length, -1);
                    // A part that is empty or shorter than ASMinSize is flagged for discarding.
                    // The flag is set before splitWait, which lets the part be closed.
                    const bool drop = sec == 0 || sec < asMinSize;
                    if (rv)
                        rv->RecShared().discardPart = drop ? 1 : 0;
                    traceSec = 0;
                    if (trace)
                        Trace(trace, CString(kSeparator) + "File " + (drop ? "removed" : "saved") + "  " +
                                         (m_view ? m_view->GetAutoSaveFile() : CString()) + "\n\n");
                    S.splitWait = 1; // from here on the writer may close the part and clear its name
                }
                waiting = true;
            }
        }
    } catch (CException* e) {
        // A failure does not leave the thread: it is recorded, and the common ending below still
        // runs.
        RecordExc(tag, e);
        e->Delete();
        failed = true;
    }
    Trace(trace, CString(kSeparator) + "CWaveFile::Stand_thread_proc_2\n");
    P.standTrace = nullptr;
    if (failed && rv)
        rv->PostToView(WM_RECTHREADEND, 0, 0);
    // Set on every way out of the loop, and before the wake, so that a thread woken from drainWait
    // finds the flag already set.
    S.drained = 1;
    S.drainWait.Wake();
}

// ---------------------------------------------------------------------------------------------
// SBlite

void CWaveFile::SBlitePassHeld() {
    // Like PassHeld, this copies and does not free, so SBliteDropHeld has to follow if the stage
    // goes on. The atoms go straight to QueueRecBuf.
    RecStage& S = m_rec->slite;
    std::vector<BYTE> buf;
    for (RecWindow& w : S.windows)
        for (RecAtom& a : w) {
            if (!a.length)
                continue;
            buf.resize(a.length);
            S.hold->ReadBlk(a.handle, buf.data(), a.length);
            QueueRecBuf(buf.data(), a.length, a.events, &a.capture, a.times);
        }
}

void CWaveFile::SBliteDropHeld() {
    RecStage& S = m_rec->slite;
    for (RecWindow& w : S.windows)
        for (RecAtom& a : w)
            DropAtom(*S.hold, a);
    S.windows.clear();
}

// Takes each block from Stand as one atom, holds atoms until a window is full and then judges its
// level. Sound passes on what is held; silence is shortened in the middle or, with skipEnd, just
// marked. Unlike Stand it ends no parts itself, but hands over what it holds when Stand asks for a
// split.
void CWaveFile::Slite_thread_proc() {
    RecPipe& P = *m_rec;
    RecStage& S = P.slite;
    CRecView* rv = RecViewOf(m_view);
    const BOOL sb = OptBool("SBEnable");
    // Applies only with SBEnable off: the silence stays in the recording and its limits are marked
    // by events.
    const BOOL skipEnd = !sb && OptBool("SBSkipEnd");
    const int abandon = OptInt("ASAbandonTime");
    const double wndSec = OptDouble("SBSizeWnd");
    const double noisePeak = OptDouble("SBNoisePeak");
    const DWORD threshold = static_cast<DWORD>(OptDouble("SBNoiseLevel") * 65535 * 0.01);
    const double pauseSec = OptDouble("SBSizePause");
    const WAVEFORMATEX* f = P.rec1Fmt.get();
    const DWORD atomBytes = AtomBytes1024(f);
    const double atomSec = static_cast<double>(TONE_N) / std::max<DWORD>(f->nSamplesPerSec, 1);
    bool waiting = true, failed = false;
    double abandonDur = 0;
    FILETIME cutTime{0, 0};
    // Starts at a value other than the initial splitGen of 0, so that the first split is not taken
    // for one already answered.
    unsigned ackedGen = ~0u;
    std::vector<BYTE> atom(atomBytes);
    const char* tag = "CWaveFile::Slite_thread_proc_2";
    try {
        for (;;) {
            if (S.abort)
                break;
            bool have;
            {
                std::lock_guard<std::mutex> g(S.cs);
                have = !S.table.empty();
            }
            if (!have) {
                if (S.stop)
                    break;
                // Stand is splitting: what is held still belongs to the old part, so it is passed
                // on before this stage reports through its own splitWait. The flag is tested again
                // under splitLock because the split may have ended meanwhile, and the generation
                // keeps one split from being answered twice.
                if (P.stand.splitWait) {
                    std::lock_guard<std::mutex> g(P.splitLock);
                    if (P.stand.splitWait && ackedGen != P.splitGen) {
                        SBlitePassHeld();
                        SBliteDropHeld();
                        S.splitWait = 1;
                        ackedGen = P.splitGen;
                    }
                }
                // Looks again, so that an atom queued in the meantime is handled without a nap.
                std::lock_guard<std::mutex> g(S.cs);
                have = !S.table.empty();
            }
            if (!have) {
                S.idle.Nap(100);
                continue;
            }
            // Processing one atom from Stand.
            RecAtom a;
            {
                std::lock_guard<std::mutex> g(S.cs);
                RecBlk& r = S.table.front();
                // A block shorter than an atom is filled up with zeros, because a whole atom is
                // stored and measured.
                std::memset(atom.data(), 0, atom.size());
                tag = "CWaveFile::Slite_thread_proc_1";
                S.fifo->ReadBlk(r.handle, atom.data(), std::min(r.length, atomBytes));
                tag = "CWaveFile::Slite_thread_proc_2";
                if (S.windows.empty() || S.windows.back().size() * atomSec >= wndSec)
                    S.windows.emplace_back();
                // The data is copied to the hold FIFO before its source block is freed.
                a.handle = S.hold->WriteBlk(atom.data(), atomBytes);
                a.length = atomBytes;
                a.events = r.events;
                a.capture = r.capture;
                std::memcpy(a.times, r.times, sizeof a.times);
                S.fifo->FreeBlk(r.handle);
                S.table.pop_front();
            }
            LevelStat ls;
            GetLevelStat(atom.data(), atomBytes, f, ls, LEVEL_PEAK | LEVEL_RMS);
            a.peak = ls.Peak;
            a.rms = ls.Rms;
            RecWindow& w = S.windows.back();
            w.push_back(a);
            if (w.size() * atomSec < wndSec)
                continue;
            int quiet = 0;
            for (const RecAtom& x : w)
                if (x.rms <= threshold)
                    ++quiet;
            // The counterpart of Stand's test: exactly noisePeak percent of quiet atoms still
            // counts as silence.
            const bool sound = static_cast<double>(quiet) / static_cast<double>(w.size()) * 100 < noisePeak;
            bool resume = false;
            // Coming out of a pause takes two windows. The first with sound sets the pending flag
            // and stays held; the next full window resumes whatever its level, and both are passed
            // on together.
            if (P.slResumePending) {
                P.slResumePending = 0;
                resume = true;
            } else if (P.slPaused && sound) {
                P.slResumePending = 1;
                continue;
            }
            if ((!P.slPaused && sound) || resume) {
                if (P.slPaused) {
                    P.slPaused = 0;
                    PostEvent(rv, RECDISP_SOUNDRESUME);
                }
                abandonDur = 0;
                waiting = false;
                SBlitePassHeld();
                SBliteDropHeld();
                continue;
            }
            // Silence.
            const int held = HeldWithData(S.windows);
            const int excess = static_cast<int>((held * atomSec - pauseSec) / atomSec);
            abandonDur += wndSec;
            if (abandon > 0 && abandonDur >= abandon) {
                PostEvent(rv, RECDISP_ABANDON);
                abandonDur = 0;
            }
            // The same reckoning as in Stand: the permitted pause stays, half before and half
            // after the excess. With both options off, the silence is held without being cut or
            // marked.
            if (excess > 0 && excess < held && (sb || skipEnd)) {
                if (!P.slPaused) {
                    P.slPaused = 1;
                    PostEvent(rv, RECDISP_SOUNDPAUSE);
                    cutTime = FILETIME{0, 0};
                }
                // In this mode nothing is dropped, so the marks of the previous window are still
                // there and must be set anew. With atoms of 0.5 s and a pause of 2 s, 10 held
                // atoms are marked at 2 and 8, and 12 at 2 and 10.
                if (skipEnd)
                    for (RecWindow& hw : S.windows)
                        for (RecAtom& x : hw)
                            if (x.length)
                                x.events &= ~(RECEV_PAUSE_CUT | RECEV_RESUME_SKIP);
                const int first = held / 2 - excess / 2, last = first + excess;
                WalkHeldAtoms(S.windows, [&](RecAtom& x, int k) {
                    if (k == first) {
                        // The time of the first cut is kept while the silence lasts, so the mark
                        // tells when the skipping began even after further cuts.
                        if (IsZero(cutTime))
                            cutTime = x.capture;
                        if (skipEnd) {
                            x.events |= RECEV_PAUSE_CUT;
                            x.times[7] = cutTime;
                        }
                    }
                    if (k >= first && k < last && sb) {
                        DropAtom(*S.hold, x);
                    } else if (k == last) {
                        // When atoms are dropped, the one at first is gone, so the atom behind the
                        // cut carries both the beginning in times[7] and the resumption in
                        // times[6].
                        if (sb) {
                            x.events |= RECEV_PAUSE_CUT;
                            x.times[7] = cutTime;
                        }
                        x.events |= RECEV_RESUME_SKIP;
                        x.times[6] = x.capture;
                        return false;
                    }
                    return true;
                });
            }
        }
        // After a stop, the atoms still held are recorded if there has been sound since the start.
        // An abort passes on nothing more.
        if (!failed && !S.abort && !waiting)
            SBlitePassHeld();
    } catch (CException* e) {
        RecordExc(tag, e);
        e->Delete();
        failed = true;
    }
    if (failed && rv)
        rv->PostToView(WM_RECTHREADEND, 0, 0);
    S.drained = 1;
    S.drainWait.Wake();
}
