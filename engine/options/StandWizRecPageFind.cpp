// The trigger-level search of the Sound Activation Wizard: the test recording is cut into atoms
// and windows once, then sound activation is replayed over the measures for each level of a
// coarse and a fine sweep, and the middle of the levels that give the ten spoken words is taken.

#include "StandWizRecPage.h"

#include "DlgHelpers.h"
#include "ExecDlg.h"
#include "StandWizSheet.h"
#include "wizardsres.h"

#include "AudioEnv.h"
#include "WFmt.h"
#include "WaveFileRec.h"

#include "DebugProt.h"
#include "ErrorRecord.h"
#include "TextHelpers.h"

#include "File.h"

#include <algorithm>
#include <cstdio>

namespace {
// Separates the blocks of the trace text; the search header and each window's summary line use it.
const char* const kDashes = "--------------------------------------------------\r\n";

// A private store of atom copies for one pass, with its temporary file.
struct PassStore {
    // Lives on the stack of one pass, so every way out of StandAlg, including the early returns,
    // ends its use. Handles from it must not be mixed with those of m_atoms.
    CIntermReusFile file;
};

// Takes ownership of the exception: it is deleted at the end, so a handler must not touch or
// rethrow it after this call. A file exception keeps its OS error code, while any other kind is
// stored with code 0 and its message text.
void RecordFileExc(const char* tag, CException* e) {
    if (auto* fe = dynamic_cast<CFileException*>(e)) {
        theLastError.Set(tag, static_cast<DWORD>(fe->m_lOsError), GetFileExcText(fe).GetString(),
                         FileExcDetails(fe).GetString(), 0);
    } else {
        char text[512] = "";
        e->GetErrorMessage(text, sizeof text);
        theLastError.Set(tag, 0, text, "", 0);
    }
    e->Delete();
}

// The format must consume exactly two doubles, since nothing checks it against the arguments.
CString Fmt2(const char* fmt, double a, double b) {
    CString s;
    s.Format(fmt, a, b);
    return s;
}

// Must follow the same mapping of m_algorithm as the flags and the level choice in PrepareData, or
// the trace names the wrong measure.
const char* AlgorithmName(int algorithm) {
    return algorithm == 0 ? "AVR2" : algorithm == 1 ? "AVR2b" : "AVR";
}

// Progress updates of one pass: FALSE when the user cancelled.
bool Progress(CExecDlg* exec, int percent) {
    // Without a dialog there is nobody to cancel, so the pass just runs on.
    if (!exec)
        return true;
    exec->SetPos(percent);
    return !exec->IsCancelled();
}
} // namespace

// The atoms in m_windows hold handles into the m_atoms store, so both go together. Afterwards
// StandAlg returns -1 until PrepareData has run again. Calling it with nothing loaded does no
// harm.
void CStandWizRecPage::FreeData() {
    m_windows.clear();
    if (m_atoms) {
        if (m_atoms->IsOpen())
            m_atoms->Close();
        m_atoms.reset();
    }
}

// Gives the quietest and the loudest atom in percent of full scale, so a level of 13107 counts as
// 20%. The start values 100 and 0 are reversed on purpose, so that the first atom replaces both.
// Without windows the range is 0 to 0.
void CStandWizRecPage::GetLevelRange(double& min, double& max) const {
    if (m_windows.empty()) {
        min = max = 0.0;
        return;
    }
    min = 100.0;
    max = 0.0;
    for (const StandWindow& w : m_windows)
        for (const StandAtom& a : w) {
            const double p = a.level * 100.0 / 65535.0;
            min = std::min(min, p);
            max = std::max(max, p);
        }
}

// Reads the recording once and keeps the audio in the block store and the measures in memory, so
// that the many passes of the sweeps need not decode it again. When it returns FALSE no data of an
// earlier run is left, because the old data is freed first.
BOOL CStandWizRecPage::PrepareData() {
    FreeData();
    if (!m_fileRec.IsOpen() || !m_fmt)
        return FALSE;
    const ULONGLONG total = m_fileRec.GetLength64();
    if (total == 0)
        return FALSE;
    // The peak is measured for the trace, and exactly one loudness measure is added. It has to be
    // the one copied into the atom's level below, as the other fields of the statistics are not
    // requested.
    const DWORD flags = LEVEL_PEAK | (m_algorithm == 0   ? LEVEL_RMS
                                      : m_algorithm == 1 ? LEVEL_SQMEANROOT
                                                         : LEVEL_MEAN);
    // At 32000 bytes per second and 0.1 s an atom is 3200 bytes. Rounding up to the block
    // alignment keeps an atom from splitting a sample frame, and a size of zero is refused because
    // the read loop could not advance with it.
    DWORD atomBytes = static_cast<DWORD>(GetAvgBytesWFmt(m_fmt.get()) * m_params.sizeAtom);
    RoundUp(atomBytes, GetBlockAlignWFmt(m_fmt.get()));
    if (atomBytes == 0)
        return FALSE;
    std::vector<BYTE> buffer(atomBytes);
    m_atoms = std::make_unique<CIntermReusFile>();
    if (DWORD code = CreateTemp(*m_atoms)) {
        const CString folder = TempFolder();
        theLastError.Set("CStandWizRecPage::PrepareData_1", code, GetWinErrText(code).GetString(),
                         HexDumpTextSz(folder.GetString()).GetString(), 0);
        m_atoms.reset();
        dict::audio::ReportError();
        return FALSE;
    }
    try {
        m_fileRec.Seek64(0, 0, CFile::begin);
        ULONGLONG done = 0;
        StandWindow current;
        while (done < total) {
            // Preparation takes the first 20% of the progress bar, the coarse sweep goes from 20
            // to 40, the fine sweep from 40 to 60, and the writing pass from 60 to 100. A new
            // stage has to fit into this split.
            if (!Progress(m_exec, static_cast<int>(done * 20 / total))) {
                FreeData();
                return FALSE;
            }
            // The last atom may be shorter than the others, and its real length is what gets
            // stored.
            const DWORD want = static_cast<DWORD>(std::min<ULONGLONG>(total - done, atomBytes));
            const UINT got = m_fileRec.Read(buffer.data(), want);
            // A file that ends before its reported length stops the loop here, and the atoms read
            // so far are still used.
            if (got == 0)
                break;
            LevelStat st;
            GetLevelStat(buffer.data(), got, m_fmt.get(), st, flags);
            StandAtom a;
            a.handle = m_atoms->WriteBlk(buffer.data(), got);
            a.length = got;
            a.peak = st.Peak;
            a.level = m_algorithm == 0 ? st.Rms : m_algorithm == 1 ? st.SqMeanRoot : st.Mean;
            current.push_back(a);
            done += got;
            // With the default sizes a window closes at its tenth atom. The tolerance matters
            // because a product of atom count and atom size can round to just below the window
            // size, which would pull one more atom into the window.
            if (static_cast<double>(current.size()) * m_params.sizeAtom >= m_params.sizeWnd - 1e-9) {
                m_windows.push_back(std::move(current));
                // A moved-from vector has no guaranteed content, so it is cleared before the next
                // window uses it.
                current.clear();
            }
        }
        // The rest becomes a short window of its own: 2.35 s gives windows of 10, 10 and 4 atoms,
        // the last atom being half as long.
        if (!current.empty())
            m_windows.push_back(std::move(current));
    } catch (CException* e) {
        RecordFileExc("CStandWizRecPage::PrepareData_2", e);
        FreeData();
        dict::audio::ReportError();
        return FALSE;
    }
    return TRUE;
}

// The caller must pass a trace that is not null. The level and mode lines are left out for a whole
// search, which has no single level yet, and manual is then ignored.
void CStandWizRecPage::TraceSearchHeader(CDebugProt* trace, BOOL withLevel, BOOL manual) {
    CString s;
    trace->WriteProt(kDashes, FALSE);
    s.Format("Rec format\t= %s\r\n", GetNameWFmt(m_fmt.get()).GetString());
    trace->WriteProt(s, FALSE);
    s.Format("Ctrl VolRec\t= 0x%X\r\n", static_cast<unsigned>(m_volRec));
    trace->WriteProt(s, FALSE);
    s.Format("Size big wnd\t= %.2f sec.\r\n", m_params.sizeWnd);
    trace->WriteProt(s, FALSE);
    s.Format("Size atom wnd\t= %.2f sec.\r\n", m_params.sizeAtom);
    trace->WriteProt(s, FALSE);
    s.Format("Size pause\t= %.2f sec.\r\n", m_params.sizePause);
    trace->WriteProt(s, FALSE);
    s.Format("Noise peak\t= %.2f %%\r\n", m_params.noisePeak);
    trace->WriteProt(s, FALSE);
    if (withLevel) {
        s.Format("Noise level\t= %.2f %% (0x%X)\r\n", m_params.level,
                 static_cast<unsigned>(m_params.threshold));
        trace->WriteProt(s, FALSE);
        s.Format("Mode\t= %s\r\n", manual ? "manual" : "auto");
        trace->WriteProt(s, FALSE);
    }
    s.Format("Algoritm\t= %s\r\n", AlgorithmName(m_algorithm));
    trace->WriteProt(s, FALSE);
    trace->WriteProt(kDashes, FALSE);
}

// Replays sound activation over the prepared windows and returns the number of sound segments, or
// -1 without data, for a level outside 0 to 100, on failure or on cancel. It works on copies of
// the atoms, so m_windows stays unchanged for the next level. With write set it also builds the
// edited result and the detailed trace.
int CStandWizRecPage::StandAlg(double level, BOOL write, BOOL manual) {
    if (!m_atoms || level < 0.0 || level > 100.0)
        return -1;
    m_params.level = level;
    // The fraction is cut off: 10% is 6553.5 and becomes 6553. The level and threshold of the
    // latest pass stay in m_params.
    m_params.threshold = static_cast<DWORD>(level * 65535.0 * 0.01);
    if (write) {
        if (!m_fileEdit.IsOpen()) {
            if (DWORD code = CreateTemp(m_fileEdit)) {
                theLastError.Set("CStandWizRecPage::StandAlg_1", code, GetWinErrText(code).GetString(),
                                 HexDumpTextSz(TempFolder().GetString()).GetString(), 0);
                dict::audio::ReportError();
                return -1;
            }
        }
        // The file is reused between passes, and emptying it first keeps the tail of a longer
        // earlier result from surviving.
        m_fileEdit.SetLength64(0, 0);
        m_fileEdit.Seek64(0, 0, CFile::begin);
    }
    PassStore store;
    if (DWORD code = CreateTemp(store.file)) {
        theLastError.Set("CStandWizRecPage::StandAlg_2", code, GetWinErrText(code).GetString(),
                         HexDumpTextSz(TempFolder().GetString()).GetString(), 0);
        dict::audio::ReportError();
        return -1;
    }
    // Sweep passes get no detailed trace; StandFind writes one line for each of them instead.
    CDebugProt* trace = write ? dict::audio::GetSoundTrace() : nullptr;
    if (trace && !trace->GetStream())
        trace = nullptr;
    int segments = 0;
    // True until the first sound window. It makes that window count as a segment without a pause
    // before it, and lets leading silence be cut differently from silence between sounds.
    bool first = true;
    double silence = 0.0;
    std::vector<StandWindow> pending;
    std::vector<BYTE> audio;
    double recSec = 0.0;
    const double avg = m_fmt ? GetAvgBytesWFmt(m_fmt.get()) : 0.0;

    // Writes out the waiting windows in order, skipping removed atoms, and marks each written atom
    // in the trace. In a counting pass it only empties the list. It must run when a sound window
    // arrives and once more after the loop.
    auto flush = [&] {
        for (StandWindow& w : pending)
            for (StandAtom& a : w) {
                if (!a.length || !write)
                    continue;
                audio.resize(a.length);
                store.file.ReadBlk(a.handle, audio.data(), a.length);
                store.file.FreeBlk(a.handle);
                m_fileEdit.Write(audio.data(), a.length);
                // Overwrites the blank that was left at the end of this atom's trace line.
                if (trace && a.tracePos >= 0)
                    trace->WriteProt("#", FALSE, a.tracePos);
            }
        pending.clear();
    };

    try {
        if (trace) {
            trace->WriteProt("CStandWizRecPage::StandAlg_1\r\n", TRUE);
            TraceSearchHeader(trace, TRUE, manual);
            trace->WriteProt("RecSec\tn-atom\tVolPeak\tPeak %\tVolAvr2\tAvr2 %\tLevel\tRecorded\r\n", FALSE);
        }
        const size_t n = m_windows.size();
        for (size_t i = 0; i < n; ++i) {
            if (write && m_exec) {
                // A manual pass owns the whole progress bar, while the one at the end of a search
                // fills only its last 40%.
                const int pos = manual ? static_cast<int>(i * 100 / n) : static_cast<int>(i * 40 / n + 60);
                if (!Progress(m_exec, pos))
                    return -1;
            }
            // The window joins the waiting list before it is judged, so a sound window is written
            // together with the shortened silence before it.
            pending.emplace_back();
            StandWindow& copy = pending.back();
            int quiet = 0;
            int number = 0;
            for (const StandAtom& src : m_windows[i]) {
                StandAtom a;
                a.length = src.length;
                a.peak = src.peak;
                a.level = src.level;
                if (write) {
                    audio.resize(src.length);
                    m_atoms->ReadBlk(src.handle, audio.data(), src.length);
                    a.handle = store.file.WriteBlk(audio.data(), src.length);
                }
                // An atom exactly at the threshold is quiet; the "+" in the trace uses the
                // opposite test, so the two must change together.
                if (src.level <= m_params.threshold)
                    ++quiet;
                if (trace) {
                    recSec += avg > 0 ? src.length / avg : 0.0;
                    CString line;
                    line.Format("%.1f\t%d\t%4X\t%.1f\t%4X\t%.1f\t%s\t", recSec, ++number,
                                static_cast<unsigned>(src.peak), src.peak * 100.0 / 65535.0,
                                static_cast<unsigned>(src.level), src.level * 100.0 / 65535.0,
                                src.level > m_params.threshold ? "+" : " ");
                    const LONGLONG at = trace->WriteProt(line, FALSE);
                    const LONGLONG end = trace->WriteProt(" \r\n", FALSE);
                    // The blank and the line end are three characters, so three back from the end
                    // is the blank that flush may turn into "#". Without valid positions the atom
                    // gets no mark.
                    a.tracePos = at > 0 && end > 0 ? end - 3 : -1;
                }
                copy.push_back(a);
            }
            const size_t atoms = m_windows[i].size();
            // At the default 90%, nine quiet atoms of ten make the window silence and eight make
            // it sound, so a single loud click does not count. In a short last window of four
            // atoms one loud atom is enough, as the share is then 75%.
            const double share = atoms ? quiet * 100.0 / static_cast<double>(atoms) : 100.0;
            const bool isSilence = share >= m_params.noisePeak;
            if (trace) {
                CString line;
                line.Format("%sNoiseAtom= %d (%.2f%%)%s\r\n\r\n", kDashes, quiet, share,
                            isSilence ? " this is SILENCE" : "");
                trace->WriteProt(line, FALSE);
            }
            if (!isSilence) {
                // The comparison is strict: with one-second windows and a one-second pause, a
                // single silent window leaves both sounds in one segment, and two silent windows
                // start a new one.
                if (first || silence > m_params.sizePause)
                    ++segments;
                first = false;
                silence = 0.0;
                flush();
                continue;
            }
            // Only atoms not yet removed count, because the waiting list was perhaps already
            // shortened by earlier silent windows.
            int held = 0;
            for (const StandWindow& w : pending)
                for (const StandAtom& a : w)
                    if (a.length)
                        ++held;
            // This is how many atoms exceed the pause to be kept. Ten held atoms at 0.1 s give 0,
            // and twenty give 10.
            const int remove =
                static_cast<int>((held * m_params.sizeAtom - m_params.sizePause) / m_params.sizeAtom);
            // Counts the real length of the silence, whatever is removed below, so shortening
            // never changes the number of segments.
            silence += m_params.sizeWnd;
            if (remove > 0 && remove < held) {
                // Between sounds the middle goes: of 20 atoms, 5 to 14 are removed, leaving half a
                // second after the old sound and half a second before the next. Each further
                // silent window brings the list back to 20 and is cut the same way. Before the
                // first sound the oldest atoms go, so the silence next to the sound remains.
                const int start = first ? 0 : held / 2 - remove / 2;
                int k = 0;
                for (StandWindow& w : pending)
                    for (StandAtom& a : w) {
                        if (!a.length)
                            continue;
                        if (k >= start && k < start + remove) {
                            if (write)
                                store.file.FreeBlk(a.handle);
                            a.handle = 0;
                            // Length 0 is the mark of removal that flush and the count of held
                            // atoms rely on; the entry itself stays in its window.
                            a.length = 0;
                        }
                        ++k;
                    }
            }
        }
        // Silence at the end of the recording has no sound window after it to trigger the writing,
        // so what is left of it is written here.
        flush();
        if (trace) {
            trace->WriteProt(kDashes, FALSE);
            trace->WriteProt("CStandWizRecPage::StandAlg_2\r\n", TRUE);
        }
    } catch (CException* e) {
        RecordFileExc("CStandWizRecPage::StandAlg_3", e);
        dict::audio::ReportError();
        return -1;
    }
    return segments;
}

// With best 10, the counts 1, 4, 12, 10, 9 become 12, 10, 9: the run of best levels keeps one
// neighbour on each side, between which the fine sweep finds the exact edges. A list that is not
// empty never comes out empty.
void CStandWizRecPage::ThinCoarse(std::vector<StandSweepEntry>& entries, int best) {
    for (size_t i = 0; i < entries.size();) {
        bool keep;
        if (entries[i].count == best)
            keep = true;
        else if (i > 0 && entries[i - 1].count != best)
            keep = false;
        else
            keep = i + 1 >= entries.size() || entries[i + 1].count == best;
        // After an erase the index stays, so the next entry is compared with the neighbour that
        // was kept and not with the dropped one.
        if (keep)
            ++i;
        else
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Meant for levels, which are not negative. An exact half goes down: 12.345 gives 12.34, while
// 12.346 gives 12.35.
double CStandWizRecPage::RoundLevel(double x) {
    return static_cast<double>(static_cast<long long>(x * 100.0 + 0.49)) * 0.01;
}

// Runs the whole search: prepare the atoms, sweep in steps of 1%, thin the list, sweep the
// remaining range in steps of 0.1%, then write the edited result at the middle of the levels that
// gave ten segments. A final level of 0 stands for "not determined".
void CStandWizRecPage::StandFind() {
    const HWND owner = dict::options::SafeOwner(this);
    delete m_exec;
    m_exec = new CExecDlg();
    CDebugProt* trace = dict::audio::GetSoundTrace();
    if (trace && !trace->GetStream())
        trace = nullptr;
    // Only kError is told apart at the end, where it suppresses the result dialog; it is also the
    // start value, so a failed preparation needs no extra handling.
    enum { kError, kNoResult, kDone } outcome = kError;
    std::vector<StandSweepEntry> coarse, fine;
    double min = 0.0, max = 0.0;
    CString s;
    try {
        if (PrepareData()) {
            if (trace) {
                trace->WriteProt("CStandWizRecPage::StandFind_1\r\n", TRUE);
                TraceSearchHeader(trace, FALSE, FALSE);
                trace->WriteProt("Stage\tRTL\tCount active segment\r\n", FALSE);
                trace->WriteProt(kDashes, FALSE);
            }
            // Levels outside this range cannot give anything new: below it every atom is loud,
            // above it every atom is quiet.
            GetLevelRange(min, max);
            if (trace)
                trace->WriteProt(Fmt2("\r\n Level: min = %.2f max = %.2f\r\n\r\n", min, max), FALSE);
            // The progress of a sweep over an empty range (digital silence, a single level)
            // stands at the sweep's start.
            const double span = max - min;
            bool ok = true;
            int best = 0;
            for (int k = 0;; ++k) {
                const double level = min + k * 1.0;
                if (level > max)
                    break;
                const int pos = static_cast<int>((span > 0 ? (level - min) / span : 0.0) * 20 + 20);
                if (!Progress(m_exec, pos)) {
                    ok = false;
                    break;
                }
                const int count = StandAlg(level, FALSE, FALSE);
                if (count < 0) {
                    ok = false;
                    break;
                }
                coarse.push_back({level, count});
                if (trace) {
                    s.Format("big\t%.2f\t%d\r\n", level, count);
                    trace->WriteProt(s, FALSE);
                }
                // The falling count is already in the list at this point, so it can serve as the
                // upper neighbour of the best levels.
                if (count < best)
                    break;
                // More than ten segments never become the best, so a noisy stretch does not end
                // the sweep early. For 1, 4, 12, 10, 9 best goes 1, 4, 4, 10, and the 9 stops the
                // sweep.
                if (count < 11)
                    best = count;
            }
            if (ok) {
                ThinCoarse(coarse, best);
                outcome = kNoResult;
                if (!coarse.empty()) {
                    min = coarse.front().level;
                    max = coarse.back().level;
                    if (trace)
                        trace->WriteProt(
                            Fmt2("\r\n RTL after big analiz: min = %.2f max = %.2f\r\n\r\n", min, max),
                            FALSE);
                    // The levels the coarse sweep found to give ten segments are not analysed
                    // again; they take part in the result as they are.
                    double lo = 100.0, hi = 0.0;
                    // Entry 0 can be left out because the fine sweep starts exactly at its level
                    // and analyses it itself. If no other entry has ten segments, lo stays above
                    // hi and no fine level is skipped.
                    for (size_t i = 1; i < coarse.size(); ++i)
                        if (coarse[i].count == 10) {
                            lo = std::min(lo, coarse[i].level);
                            hi = std::max(hi, coarse[i].level);
                        }
                    int best2 = 0;
                    const double fineSpan = max - min;
                    for (int k = 0; ok; ++k) {
                        // Multiplying the step number, instead of adding 0.1 each time, keeps
                        // rounding errors from building up; the tolerance below lets the last step
                        // still reach max.
                        const double level = min + k * 0.1;
                        if (level > max + 1e-9)
                            break;
                        const int pos =
                            static_cast<int>((fineSpan > 0 ? (level - min) / fineSpan : 0.0) * 20 + 40);
                        if (!Progress(m_exec, pos)) {
                            ok = false;
                            break;
                        }
                        if (lo <= level && level <= hi)
                            continue;
                        const int count = StandAlg(level, FALSE, FALSE);
                        if (count < 0) {
                            ok = false;
                            break;
                        }
                        fine.push_back({level, count});
                        if (trace) {
                            s.Format("small\t%.2f\t%d\r\n", level, count);
                            trace->WriteProt(s, FALSE);
                        }
                        if (count < 11 && count >= best2)
                            best2 = count;
                    }
                    // the coarse levels of ten segments belong to the result's range
                    for (size_t i = 1; ok && i < coarse.size(); ++i)
                        if (coarse[i].count == 10) {
                            fine.push_back(coarse[i]);
                            best2 = std::max(best2, 10);
                        }
                    // The coarse levels were appended behind the fine ones, and the code below
                    // takes the first and last entries as the ends of the range.
                    std::stable_sort(
                        fine.begin(), fine.end(),
                        [](const StandSweepEntry& a, const StandSweepEntry& b) { return a.level < b.level; });
                    if (!ok) {
                        outcome = kError;
                    } else {
                        // Leaves only the levels with the best count. If 12.2 to 14.6 gave ten
                        // segments, the range is 12.20 to 14.60 and the result 13.40.
                        std::erase_if(fine, [best2](const StandSweepEntry& e) { return e.count != best2; });
                        if (!fine.empty()) {
                            min = RoundLevel(fine.front().level);
                            max = RoundLevel(fine.back().level);
                            if (trace)
                                trace->WriteProt(
                                    Fmt2("\r\n RTL after small analiz: min = %.2f max = %.2f\r\n", min, max),
                                    FALSE);
                            // Any best count other than ten leaves the level at 0, which is
                            // reported as no success.
                            double x = best2 == 10 ? (max - min) * 0.5 + min : 0.0;
                            if (x != 0.0) {
                                x = RoundLevel(x);
                                // Keeps the rounded middle within the rounded ends, also when both
                                // ends are the same.
                                x = std::max(x, min) >= max ? max : x > min ? x : min;
                            }
                            m_resultLevel = x;
                            // The sweeps only counted, so this pass is the one that fills the
                            // edited result and the detailed trace.
                            StandAlg(m_resultLevel, TRUE, FALSE);
                            if (m_sheet) {
                                if (m_sheet->m_pResult)
                                    *m_sheet->m_pResult = m_resultLevel;
                                m_sheet->m_min = min;
                                m_sheet->m_max = max;
                                m_sheet->m_success = m_resultLevel != 0.0;
                            }
                            // The search can also run on a page without a window, which has no
                            // controls to update.
                            if (m_hWnd)
                                UpdateData(FALSE);
                            outcome = kDone;
                        }
                    }
                }
            }
        }
    } catch (CException* e) {
        RecordFileExc("CStandWizRecPage::StandFind_1", e);
        dict::audio::ReportError();
        // Unlike a cancel, an exception caught here still leads to the result dialog.
        outcome = kNoResult;
    }
    // The progress dialog has to be gone before the owner is brought to the front and the result
    // dialog opens.
    delete m_exec;
    m_exec = nullptr;
    if (owner)
        ::SetForegroundWindow(owner);
    // Clears the range of an earlier search, also when this one was cancelled, so that old values
    // are not taken for new ones.
    if (m_hWnd)
        ::SetDlgItemText(m_hWnd, IDC_SW_RTLINFO, "");
    if (trace) {
        trace->WriteProt(kDashes, FALSE);
        trace->WriteProt("CStandWizRecPage::StandFind_2\r\n", TRUE);
    }
    if (outcome == kError)
        return;
    const BOOL success = m_sheet ? m_sheet->m_success : m_resultLevel != 0.0;
    if (m_hWnd) {
        // Without a level there are no values to offer: the levels that came closest give the
        // wrong number of words, and beside "could not determine" and a level of 0 they read
        // as a result. The failure says so alone.
        if (success) {
            s.Format(dict::options::Str(58641).GetString(), min, max);
            ::SetDlgItemText(m_hWnd, IDC_SW_RTLINFO, s);
        }
        UpdateControls();
    }
    CStandWizResDlg result(success, this);
    result.DoModal();
}
