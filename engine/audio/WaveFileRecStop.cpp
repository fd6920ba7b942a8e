// Closing and opening the part files of a split recording, and finishing a recording.
//
// How a recording stops (StopRec, on the view's thread once the capture device is closed and its
// last buffers are passed on):
//   1. The analysis stages stop first: Stand (sound activation, tone detection), then SBlite.
//      Each is told `stop`, finishes what it holds back (the atoms of an open decision are
//      completed) and ends; it is joined and its FIFO freed. They are not drained: what they
//      have not passed on by then is not waited for.
//   2. With auto save at start the part is marked to be thrown away when it is empty or shorter
//      than the minimum size (or when the first part is always skipped).
//   3. Rec1 (capture format to the intermediate PCM format) and then Rec2 (to the file format,
//      written to the work file) are told `stop` and drained: each converts every block still
//      queued, flushes its codec and sets `drained`, while the view shows the progress; then it
//      is joined. A part to be thrown away is not converted.
//   4. The recorded pieces are trimmed: to whole blocks (a), to the audio after the last resume of
//      sound activation when the first part is skipped (b), the silent end (c), a fixed tail (d);
//      the counters lose what was cut (e).
//   5. What is left goes into the sound (f): bookmarks of the pause and stop events, the pieces
//      appended, inserted or written over at the start position, an undo record (holding the
//      pieces written over), the work file's header; StopRec gives how much the sound grew.
//      Nothing left (g): no change.
// A failed stage posts WM_RECTHREADEND; the view then sets `abort` on every stage
// (AbortRecThreads), whose loops end at once, and stops the recording the same way.

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "FileApi.h"
#include "Time.h"
#include "WaveFile.h"
#include "WaveFileRec.h"
#include "WaveView.h"

#include <algorithm>

using namespace dict::audio;

namespace {
constexpr DWORD kNone = 0xFFFFFFFFu;

bool IsZero(const FILETIME& t) {
    return t.dwLowDateTime == 0 && t.dwHighDateTime == 0;
}

FILETIME Now() {
    FILETIME t{};
    GetSystemTimeAsFileTime(&t);
    return t;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Splitting

void CWaveFile::AutoSaveSplit(BOOL fromPipeline) {
    RecPipe& P = *m_rec;
    CRecView* rv = RecViewOf(m_view);
    const BOOL sb = OptBool("SBEnable"), dt = OptBool("DTEnable");
    if (!sb && OptBool("SBSkipEnd"))
        CutRecTail();
    const FILETIME now = Now();
    if (m_newFile && IsZero(m_stopTime))
        m_stopTime = now;
    m_partCount = 1;
    // 3. The closing bookmarks of the part.
    if (fromPipeline && CanEventBookmark()) {
        const DWORD pos =
            m_recStartLen + (m_recSegs.IsEmpty() ? 0 : m_recSegs[m_recSegs.GetSize() - 1].length);
        const DWORD mask = static_cast<DWORD>(OptInt("BookEventBMA"));
        if ((sb || dt) && P.saPaused && !IsZero(P.saPauseTime) && (mask & RECEV_PAUSE_SOUND))
            m_books->AddEventBookmark(RECEV_PAUSE_SOUND, RecEventText(P.saPauseTime, RECEV_PAUSE_SOUND), pos);
        if (mask & RECEV_STOP)
            m_books->AddEventBookmark(RECEV_STOP, RecEventText(now, RECEV_STOP), pos);
    }
    // 4. The part file is completed and closed. After a failure the part is kept as far as it was
    // written, its error stays recorded, and it is not announced as saved (see 7).
    bool ok = true;
    if (m_workFile.IsOpen()) {
        const ErrorMark mark = MarkError();
        UpdateWorkHdr(TRUE);
        ok = !ErrorSince(mark);
        try {
            m_workFile.Close();
        } catch (CFileException* e) {
            RecordExc("CWaveFile::AutoSaveSplit_1", e);
            e->Delete();
            m_workFile.Abort();
            ok = false;
        }
    }
    int discard = rv ? rv->RecShared().discardPart.load() : 0;
    // 5. A part that is too short is deleted; its number is given again.
    CString name = m_view ? m_view->GetAutoSaveFile() : CString();
    if (discard && !name.IsEmpty()) {
        ::DeleteFile(name);
        if (rv) {
            rv->RemoveRecentFile(name);
            rv->RestoreNameCounter();
        }
    }
    // 6. Ready for the next part.
    if (rv) {
        rv->ClearAutoSaveName();
        rv->RecShared().recPos = 0;
    }
    P.secSinceHdr = 0;
    m_length = 0;
    P.length = 0;
    m_nonAudio = 0;
    m_recStartPos = m_recStartLen = 0;
    m_recCaptured = 0;
    P.lastResume = kNone;
    m_pauseCutPos = kNone;
    m_recBooks.reset();
    m_recSegs.RemoveAll();
    m_books = std::make_unique<CBookmarks>(this);
    P.nextPart = 1;
    {
        std::lock_guard<std::mutex> g(P.splitLock);
        P.splitGen++;
        P.stand.splitWait = 0;
        P.slite.splitWait = 0;
    }
    // 7. The view learns of the closed part: lParam 1 it was deleted, 2 its file could not be
    // completed (the view reports the recorded error; the part is not announced as saved).
    if (rv) {
        rv->PostToView(WM_AUTOSAVEFILE, 0, discard ? 1 : (ok ? 0 : 2));
        rv->RecShared().discardPart = 0;
    }
}

BOOL CWaveFile::AutoSaveNextFile() {
    RecPipe& P = *m_rec;
    CRecView* rv = RecViewOf(m_view);
    if (!rv)
        return FALSE;
    rv->SaveNameCounter();
    if (!rv->GetAutoSaveName())
        return FALSE;
    // 2. The failure to create the file is a failure of the stage: no audio goes astray.
    if (!CreateWorkFile(TRUE)) {
        theLastError.AddPoint("CWaveFile::AutoSaveNextFile_1");
        return FALSE;
    }
    SetRecComment(OptStr("ASRecComment"), FALSE);
    m_startTime = m_stopTime = FILETIME{0, 0};
    m_partCount = 0;
    m_newFile = TRUE;
    m_recBooks = std::make_unique<BookmarkArray>();
    try {
        WaveSeg seg;
        seg.srcOffset = static_cast<DWORD>(m_workFile.GetLength64());
        seg.source = 1;
        m_recSegs.Add(seg);
        m_workFile.SeekToEnd64();
    } catch (CFileException* e) {
        RecordExc("CWaveFile::AutoSaveNextFile_2", e);
        e->Delete();
        return FALSE;
    }
    P.nextPart = 0;
    rv->PostToView(WM_AUTOSAVEFILE, 1, 0);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Finishing

DWORD CWaveFile::StopRec() {
    if (!m_rec) {
        UpdateLen();
        return 0;
    }
    RecPipe& P = *m_rec;
    CRecView* rv = RecViewOf(m_view);
    const BOOL sb = OptBool("SBEnable"), dt = OptBool("DTEnable");
    const BOOL analysis = sb || dt;
    const BOOL asStart = OptBool("ASWhenStart"), asPause = OptInt("ASWhenPause") != 0;
    const BOOL direct = m_newFile && !m_newFileName.IsEmpty() && !asStart;
    StopStandThread();
    StopSBliteThread();
    if (asStart && rv) {
        double sec = BytesToSec(m_fileFmt.get(), m_length, -1);
        int discard = (sec == 0 || sec < OptInt("ASMinSize")) ? 1 : 0;
        if (asPause && OptBool("ASSkipPart1"))
            discard = 1;
        rv->RecShared().discardPart = discard;
    }
    StopRec1Thread();
    StopRec2Thread();
    DWORD growth = 0;
    const DWORD block = std::max<DWORD>(GetBlockAlign(), 1);
    const bool truncWork = (asStart || direct) && m_workIsTarget && m_workFile.IsOpen();
    auto truncate = [&](DWORD audio) {
        if (!truncWork)
            return;
        // The recording began at its segment's offset in the work file.
        const ULONGLONG len =
            static_cast<ULONGLONG>(m_recSegs.IsEmpty() ? 0 : m_recSegs[0].srcOffset) + audio;
        try {
            m_workFile.SetLength64(static_cast<DWORD>(len), static_cast<LONG>(len >> 32));
            m_workAudio = len - std::min<ULONGLONG>(len, m_workHdr.headerLen);
        } catch (CFileException* e) {
            RecordExc("CWaveFile::StopRec_2", e);
            e->Delete();
        }
    };
    if (!m_recSegs.IsEmpty()) {
        WaveSeg& seg = m_recSegs[m_recSegs.GetSize() - 1];
        // a.
        seg.length -= seg.length % block;
        const DWORD r = seg.length;
        // b. The part after the last resume.
        if (analysis && !P.saPaused && OptBool("SBSkipPart1")) {
            DWORD cut;
            if (P.lastResume == kNone || P.lastResume == m_recStartLen) {
                seg.length = 0;
                cut = 0;
                if (asStart && rv)
                    rv->RecShared().discardPart = 1;
                if (m_newFile)
                    m_partCount = 0;
            } else {
                seg.length = P.lastResume - m_recStartLen;
                cut = P.lastResume;
                if (m_newFile)
                    m_partCount--;
                if (rv)
                    rv->RecShared().recParts--;
                truncate(seg.length);
            }
            if (m_recBooks) {
                for (INT_PTR i = m_recBooks->GetSize() - 1; i >= 0; --i) {
                    Bookmark& b = (*m_recBooks)[i];
                    if (b.start < cut)
                        continue;
                    if (BookKind(b.id) == 6 && b.start == P.lastResume && b.start > 0) {
                        b.start = b.end = b.start - 1;
                        m_books->SetStart(b.id, b.start);
                        m_books->SetEnd(b.id, b.end);
                        continue;
                    }
                    DWORD id = b.id;
                    m_books->DeleteIDs(&id, 1);
                    m_recBooks->RemoveAt(i);
                }
            }
        }
        // c.
        if (!sb && OptBool("SBSkipEnd"))
            CutRecTail();
        // d. A fixed tail.
        if (OptBool("RecDelTail")) {
            double tail = OptDouble("RecSizeTail") * GetAvgBytes();
            DWORD t = tail >= seg.length ? seg.length : static_cast<DWORD>(tail);
            seg.length -= t;
            seg.length -= seg.length % block;
            truncate(seg.length);
        }
        // e.
        const DWORD removed = r - std::min(r, seg.length);
        if (rv && removed) {
            RecViewShared& sh = rv->RecShared();
            sh.recBytes -= static_cast<long>(removed);
            sh.recSeconds = sh.recSeconds - static_cast<double>(removed / std::max<DWORD>(GetAvgBytes(), 1));
        }
        // f. Keeping the recording.
        const bool discard = rv && rv->RecShared().discardPart;
        if (seg.length > 0 && (!asStart || !discard)) {
            const DWORD recLen = GetSegsLen(&m_recSegs);
            const DWORD end = m_recStartPos + recLen;
            const FILETIME now = Now();
            if (m_newFile && IsZero(m_stopTime))
                m_stopTime = now;
            if (asPause && m_newFile)
                m_partCount = 1;
            if (CanEventBookmark() && rv) {
                const DWORD pos = m_recStartLen + recLen;
                const DWORD mask = static_cast<DWORD>(OptInt("BookEventBMA"));
                auto add = [&](DWORD bit, const FILETIME& t) {
                    DWORD id = m_books->AddEventBookmark(bit, RecEventText(t, bit), pos);
                    rv->SendToView(WM_BOOKADDED, id, 0);
                };
                if (analysis && P.saPaused && (mask & RECEV_PAUSE_SOUND))
                    add(RECEV_PAUSE_SOUND, P.saPauseTime);
                if (rv->RecShared().manualPause && (mask & RECEV_PAUSE_MANUAL))
                    add(RECEV_PAUSE_MANUAL, rv->RecShared().manualPauseTime);
                if (mask & RECEV_STOP)
                    add(RECEV_STOP, now);
            }
            // The true length of the sound before the new audio goes in.
            UpdateLen();
            const DWORD oldLen = m_length;
            const BOOL app = OptBool("RecModeApp"), ins = !app && OptBool("RecModeIns");
            int kind = 8;
            std::unique_ptr<WaveSegArray> overwritten;
            if (app) {
                growth = recLen;
            } else if (ins) {
                kind = 6;
                growth = recLen;
                if (m_recStartLen != 0)
                    m_books->ShiftPos(TRUE, m_recStartPos, recLen, TRUE, m_recBooks.get());
            } else {
                kind = 7;
                const DWORD start = std::min(m_recStartPos, oldLen);
                const DWORD over = std::min(recLen, oldLen - start);
                // The pieces the recording replaces go into the undo record: Undo puts them back.
                if (over)
                    overwritten = CutSegs(start, over);
                if (m_recStartLen != 0)
                    m_books->DeleteInside(m_recStartPos, recLen, m_recBooks.get());
                growth = recLen - over;
            }
            auto undo = std::make_unique<UndoRec>();
            undo->kind = kind;
            undo->start = m_recStartPos;
            undo->end = m_recStartPos + recLen;
            undo->segs = std::move(overwritten);
            if (OptBool("ViewShowMark") && m_view) {
                DWORD a = 0, b = 0;
                m_view->GetSelection(a, b);
                if (a != kNone && b != kNone && a != b) {
                    undo->selStart = a;
                    undo->selEnd = b;
                }
            }
            m_books->GetChanges(undo->changes);
            if (rv)
                rv->PushUndo(std::move(undo));
            m_recBooks.reset();
            WaveSegArray recorded(1);
            for (const WaveSeg& s : m_recSegs)
                recorded.Add(s);
            m_recSegs.RemoveAll();
            InsertSegs(m_recStartPos, &recorded);
            if (rv)
                rv->SetPos(ins ? m_recStartPos : end, TRUE, TRUE);
            const ErrorMark mark = MarkError();
            UpdateWorkHdr(TRUE);
            if (ErrorSince(mark))
                theLastError.AddPoint("CWaveFile::StopRec_1");
            SetModified(WFMOD_AUDIO, 0);
            UpdateLen();
            return growth;
        }
        // g.
        m_recSegs.RemoveAll();
    }
    UpdateLen();
    return 0;
}
