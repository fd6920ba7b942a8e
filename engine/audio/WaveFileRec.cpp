// The recording pipeline of a sound file object: starting a recording, the capture side, the
// converting stages Rec1 and Rec2 with the writer, and the stoppers.

#include "WaveFileRec.h"

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "Handle.h"
#include "MpegHdr.h"
#include "MsAcm.h"
#include "OptProf.h"
#include "RecFmt.h"
#include "TextHelpers.h"
#include "Time.h"
#include "WFmt.h"
#include "WaveFile.h"
#include "WaveView.h"

#include <algorithm>
#include <cstring>

namespace {
// These values index procs in StartStage and names in StageName, so the three lists must keep the
// same order. StartStage also relies on the analysis stages coming last: everything from kStand
// upwards gets a second store.
constexpr int kRec1 = 0, kRec2 = 1, kStand = 2, kSlite = 3;
// Marks a position that has not been set yet. Zero would not do, because it is a real position at
// the start of the sound.
constexpr DWORD kNone = 0xFFFFFFFFu;

// Joins a function name and a point number into an error tag: base "CWaveFile::Rec1_thread_proc"
// and point 4 give "CWaveFile::Rec1_thread_proc_4".
CString Tag(const char* base, int point) {
    return FormatStr("%s_%d", base, point);
}

[[maybe_unused]] bool IsZero(const FILETIME& t) {
    return t.dwLowDateTime == 0 && t.dwHighDateTime == 0;
}

[[maybe_unused]] FILETIME Now() {
    FILETIME t{};
    GetSystemTimeAsFileTime(&t);
    return t;
}

// Turns a single event bit into its slot in the event time arrays: 0x10 is shifted four times and
// gives 4. Both 0 and 1 give 0, so the caller has to pass a bit that is set.
int BitIndex(DWORD bit) {
    int n = 0;
    while (bit > 1) {
        bit >>= 1;
        ++n;
    }
    return n;
}

// The thread start needs a plain function; p is the CWaveFile that StartStage passed as this, so
// the object has to outlive the thread. The three entries below work alike.
UINT Rec1Entry(LPVOID p) {
    static_cast<CWaveFile*>(p)->Rec1_thread_proc();
    return 0;
}
UINT Rec2Entry(LPVOID p) {
    static_cast<CWaveFile*>(p)->Rec2_thread_proc();
    return 0;
}
UINT StandEntry(LPVOID p) {
    static_cast<CWaveFile*>(p)->Stand_thread_proc();
    return 0;
}
UINT SliteEntry(LPVOID p) {
    static_cast<CWaveFile*>(p)->Slite_thread_proc();
    return 0;
}

// Rounds n up to a multiple of block (block 0 or 1: n).
DWORD RoundUp(DWORD n, DWORD block) {
    // With n = 4410 and block = 4 this is 4413 / 4 = 1103, times 4 = 4412. A multiple of block
    // comes back unchanged.
    return block > 1 ? (n + block - 1) / block * block : n;
}
} // namespace
using namespace dict::audio;

namespace dict::audio {
// Stores an MFC exception in theLastError under the given tag. The exception stays with the
// caller, who still has to call Delete. A null e fails the cast and is recorded with an empty
// text.
void RecordExc(const char* tag, CException* e) {
    if (auto* fe = dynamic_cast<CFileException*>(e)) {
        // A negative m_lOsError means that the system supplied no error code, so the MFC cause is
        // stored in its place.
        theLastError.Set(tag, static_cast<DWORD>(fe->m_lOsError < 0 ? fe->m_cause : fe->m_lOsError),
                         GetFileExcText(fe), FileExcDetails(fe) + HexDumpTextSz(fe->m_strFileName), 0);
        return;
    }
    char text[512] = {};
    if (e)
        e->GetErrorMessage(text, sizeof text);
    theLastError.Set(tag, 0, text, "", 0);
}

CString EventTextOf(const FILETIME& time, UINT textId) {
    CString t;
    t.LoadString(textId);
    return FileTimeToText(time, 0) + " - " + t;
}

// Expects exactly one bit. Resuming by sound and by skip share one text, while a combination of
// bits or an unlisted bit ends in the default and gives 0.
UINT EventTextId(DWORD bit) {
    switch (bit) {
    case RECEV_START:
        return IDS_REC_START;
    case RECEV_RESUME_MANUAL:
        return IDS_REC_RESUME_MANUAL;
    case RECEV_STOP:
        return IDS_REC_STOP;
    case RECEV_RESUME_SOUND:
    case RECEV_RESUME_SKIP:
        return IDS_REC_RESUME;
    case RECEV_PAUSE_MANUAL:
        return IDS_REC_PAUSE_MANUAL;
    case RECEV_PAUSE_SOUND:
        return IDS_REC_PAUSE;
    default:
        return 0;
    }
}

CString RecEventText(const FILETIME& time, DWORD bit) {
    return EventTextOf(time, EventTextId(bit));
}

// Accepts a null view, so callers need to test just the result, which can be null as well.
CRecView* RecViewOf(CWaveView* view) {
    return view ? view->GetRecView() : nullptr;
}

namespace {
// Atomic, so that one thread can replace the pointer while another reads it. The object behind it
// is not owned here.
std::atomic<CDebugProt*> g_soundTrace{nullptr};
}
void SetSoundTrace(CDebugProt* trace) {
    g_soundTrace = trace;
}
CDebugProt* GetSoundTrace() {
    return g_soundTrace;
}

// Takes a snapshot of the last error before an operation; ErrorSince compares against it
// afterwards to tell a new error from one that was already there.
ErrorMark MarkError() {
    ErrorMark m;
    m.set = theLastError.IsSet();
    m.point = theLastError.GetPoint();
    m.time = theLastError.GetTime();
    return m;
}

// An error counts as new if none was set at the mark, or if its time or point differs from the
// mark. The same point failing again with an identical time stamp is therefore still taken for the
// old error.
BOOL ErrorSince(const ErrorMark& m) {
    if (!theLastError.IsSet())
        return FALSE;
    FILETIME t = theLastError.GetTime();
    return !m.set || t.dwLowDateTime != m.time.dwLowDateTime || t.dwHighDateTime != m.time.dwHighDateTime ||
           theLastError.GetPoint() != m.point;
}

double OptDouble(const char* name) {
    COptProf* o = GetOptions();
    return o ? o->GetDouble(name) : 0.0;
}
} // namespace dict::audio

// The stage threads work on references into this object, so it must not go away before they end.
// All stages are told to abort first and waited for in a second loop, which lets them finish side
// by side.
RecPipe::~RecPipe() {
    RecStage* stages[] = {&stand, &slite, &rec1, &rec2};
    for (RecStage* s : stages) {
        s->abort = 1;
        s->idle.Wake();
    }
    for (RecStage* s : stages)
        if (s->thread)
            ::WaitForSingleObject(s->thread->m_hThread, INFINITE);
}

// Gives a stage thread one level less than its creator, so a normal caller (0) yields -1. The
// error value is a very large number and has to be caught before the time-critical test. Time
// critical is mapped to highest because the number just below it is not a valid level.
int GetWorkerPriority() {
    int p = ::GetThreadPriority(::GetCurrentThread());
    if (p == THREAD_PRIORITY_ERROR_RETURN || p <= THREAD_PRIORITY_LOWEST)
        return THREAD_PRIORITY_LOWEST;
    if (p >= THREAD_PRIORITY_TIME_CRITICAL)
        return THREAD_PRIORITY_HIGHEST;
    return p - 1;
}

// ---------------------------------------------------------------------------------------------
// Starting

DWORD CWaveFile::GetRecBufSize() const {
    // The buffer holds a tenth of a second of captured sound in whole blocks: 44100 bytes per
    // second with block 4 give 4410, rounded up to 4412. Without a pipeline the capture format of
    // the object is used, and without any format the size is 0.
    const WAVEFORMATEX* f = m_rec && m_rec->rec1Fmt ? m_rec->rec1Fmt.get() : m_captureFmt.get();
    if (!f)
        return 0;
    return RoundUp(f->nAvgBytesPerSec / 10, GetBlockAlignWFmt(f));
}

// Builds a new pipeline and starts its stages; capturing may begin once this has returned TRUE.
// After a failure, stages that were already started stay in m_rec, where the next start or the end
// of the pipe joins them.
BOOL CWaveFile::StartRecWF(DWORD startPos, BOOL doubleSpeed) {
    CRecView* rv = RecViewOf(m_view);
    if (!rv) {
        theLastError.Set("CWaveFile::StartRecWF_1", ERROR_INVALID_PARAMETER,
                         GetWinErrText(ERROR_INVALID_PARAMETER), "", 0);
        return FALSE;
    }
    // 1. A fresh recording state.
    m_recBooks = std::make_unique<BookmarkArray>();
    m_recSegs.RemoveAll();
    m_books->SaveState();
    m_startTime = m_stopTime = FILETIME{0, 0};
    // WriteRecData takes the start time from the start event just for a sound that was empty here.
    m_newFile = m_length == 0;
    // 2. Options; leftovers of an earlier recording are joined.
    const BOOL sb = dict::audio::OptBool("SBEnable"), skipEnd = dict::audio::OptBool("SBSkipEnd");
    const int abandon = dict::audio::OptInt("ASAbandonTime");
    const BOOL dt = dict::audio::OptBool("DTEnable");
    if (m_rec) {
        // The abort flags go up first, so that the stops below do not wait for a backlog to be
        // converted. Rec1 has to be joined before Rec2, because it writes into the Rec2 store that
        // StopStage releases.
        AbortRecThreads();
        StopStage(kStand, false);
        StopStage(kSlite, false);
        StopStage(kRec1, false);
        StopStage(kRec2, false);
    }
    // This must follow the joins above: a running stage holds a reference into the old pipe.
    m_rec = std::make_shared<RecPipe>();
    RecPipe& P = *m_rec;
    P.doubleSpeed = doubleSpeed;
    // 3. A new sound takes the view's recording format, and for MPEG layer-3 the MP3 settings
    //    of the options (file type, tag).
    if (!m_fileFmt) {
        SetWFmt(rv->GetRecFormat());
        if (IsMP3Fmt(FALSE))
            ReadMP3SaveOpt(&m_mp3File);
        rv->RefreshBookList();
    }
    // 4. The record chain.
    CMapRecFmts* map = rv->GetRecFmtMap();
    CRecFmt* chain =
        map && m_fileFmt ? map->GetRecFmt(rv->GetRecDevice(), 1, doubleSpeed, m_fileFmt.get()) : nullptr;
    if (!chain) {
        // Makes sure an error entry exists even if the lookup left none. Its code 0 then selects
        // the "no format" text below, code 3 selects the disabled-device text, and other codes
        // keep the text they came with.
        if (!theLastError.IsSet())
            theLastError.Set("CWaveFile::StartRecWF_1", 0, "", "", 0);
        if (theLastError.GetCode() == 0)
            theLastError.SetText(
                FormatRes(IDS_REC_NOFORMAT, rv->GetRecDeviceName(), GetNameWFmt(m_fileFmt.get())));
        else if (theLastError.GetCode() == 3)
            theLastError.SetText(FormatRes(IDS_REC_DEVDISABLED, rv->GetRecDeviceName()));
        theLastError.AddPoint("CWaveFile::StartRecWF_1");
        return FALSE;
    }
    m_recChain = chain;
    // The sound passes through up to three formats: captured (rec1Fmt), intermediate (rec2Fmt) and
    // m_fileFmt. Rec1 converts from the first to the second, Rec2 from the second to the third.
    // The pipe gets its own copies, which the threads read.
    P.rec1Fmt = CopyWFmt(chain->GetCaptFmt());
    P.rec2Fmt = CopyWFmt(chain->GetIntermFmt());
    m_captureFmt = CopyWFmt(chain->GetCaptFmt());
    // 5. The automatic file.
    const BOOL asStart = dict::audio::OptBool("ASWhenStart"),
               asPause = dict::audio::OptInt("ASWhenPause") != 0;
    if (asStart) {
        if (!rv->GetAutoSaveName())
            return FALSE;
        // A recording that is split at pauses is left out here; step 10 opens its first part file
        // instead.
        if (!asPause || !(sb || dt)) {
            CString name = m_view->GetAutoSaveFile();
            rv->AddRecentFile(name);
            rv->SetTitleText(name, -2);
        }
    }
    // 6. The work file.
    if (!CreateWorkFile(TRUE))
        return FALSE;
    // 8. The recording state, then 9. the recording segment.
    P.secSinceHdr = 0;
    // QueueRecBuf derives the current length from these starting values, and WriteRecData derives
    // the position of each written block from m_recStartLen.
    m_recStartPos = startPos;
    m_recStartLen = m_length;
    m_recCaptured = 0;
    P.capturedOpen = 0;
    P.lastResume = kNone;
    m_pauseCutPos = kNone;
    m_pauseInProgress = FALSE;
    P.length = m_length;
    try {
        // An empty segment is opened at the end of the work file, and WriteRecData lengthens it
        // with each block. The file pointer is moved to the same place because the writer appends
        // without seeking.
        WaveSeg seg;
        seg.length = 0;
        seg.srcOffset = static_cast<DWORD>(m_workFile.GetLength64());
        seg.source = 1;
        m_recSegs.Add(seg);
        m_workFile.SeekToEnd64();
    } catch (CFileException* e) {
        RecordExc("CWaveFile::StartRecWF_3", e);
        e->Delete();
        return FALSE;
    }
    // 7. The stages.
    P.runRec1 = !IsEqualWFmt(P.rec1Fmt.get(), P.rec2Fmt.get());
    P.runStand = sb || dt || abandon != 0;
    // Needs dt, which also switches on runStand, so this stage does not run without the other. The
    // split tests in RecConvProc rely on that.
    P.runSlite = dt && (sb || skipEnd || abandon != 0);
    // Rec2 waits for this flag before it splits, so it has to be set when no Rec1 exists to do it.
    if (!P.runRec1)
        P.rec1Idle = 1;
    try {
        // The evaluation stops at the first stage that fails. Rec1 starts before Rec2 has its
        // store and uses that store unchecked, so no sound may be queued until this is through.
        if ((P.runRec1 && !StartRec1Thread()) || !StartRec2Thread() || (P.runStand && !StartStandThread()) ||
            (P.runSlite && !StartSBliteThread()))
            return FALSE;
    } catch (CException* e) {
        RecordExc("CWaveFile::StartRecWF_2", e);
        e->Delete();
        return FALSE;
    }
    // 10. A split recording opens its first part file with the first sound.
    if (asStart && asPause && (sb || dt)) {
        // This is the same condition under which step 5 skipped the recent file list and the
        // title.
        rv->RecShared().discardPart = 1;
        AutoSaveSplit(FALSE);
    }
    return TRUE;
}

BOOL CWaveFile::StartRec1Thread() {
    return StartStage(kRec1);
}
BOOL CWaveFile::StartRec2Thread() {
    return StartStage(kRec2);
}
BOOL CWaveFile::StartStandThread() {
    return StartStage(kStand);
}
BOOL CWaveFile::StartSBliteThread() {
    return StartStage(kSlite);
}

namespace {
RecStage& StageOf(RecPipe& P, int which) {
    switch (which) {
    case kRec1:
        return P.rec1;
    case kRec2:
        return P.rec2;
    case kStand:
        return P.stand;
    default:
        return P.slite;
    }
}
const char* StageName(int which) {
    // Indexed by kRec1 to kSlite. The names become part of the error tags in StartStage.
    static const char* names[] = {"StartRec1Thread", "StartRec2Thread", "StartStandThread",
                                  "StartSBliteThread"};
    return names[which];
}
} // namespace

// Creates the stage's temporary store, resets its state and starts its thread. It refuses when
// there is no pipe or when the stage already has a thread, so a stage must be stopped before it
// can be started again.
BOOL CWaveFile::StartStage(int which) {
    if (!m_rec)
        return FALSE;
    RecStage& S = StageOf(*m_rec, which);
    if (S.thread)
        return FALSE;
    CString folder;
    DWORD e = dict::audio::GetWorkFolder(folder);
    const bool analysis = which >= kStand;
    S.fifo = std::make_unique<CIntermReusFile>();
    if (e == 0)
        e = dict::audio::CreateSaveTemp(*S.fifo, folder, dict::audio::GetFilePrefix(), ".tmp",
                                        TEMPF_DELETE_ON_CLOSE | TEMPF_NO_COMPRESS);
    // Tells the failures apart in the error tag: 1 is the folder or the queue store, 2 the second
    // store of an analysis stage, and 3, further down, the thread itself.
    int point = 1;
    if (e == 0 && analysis) {
        point = 2;
        S.hold = std::make_unique<CIntermReusFile>();
        e = dict::audio::CreateSaveTemp(*S.hold, folder, dict::audio::GetFilePrefix(), ".tmp",
                                        TEMPF_DELETE_ON_CLOSE | TEMPF_NO_COMPRESS);
    }
    if (e) {
        theLastError.Set(FormatStr("CWaveFile::%s_%d", StageName(which), point), e, GetWinErrText(e),
                         HexDumpTextSz(folder.IsEmpty() ? dict::audio::OptStr("FoldTemp") : folder), 0);
        S.fifo.reset();
        S.hold.reset();
        return FALSE;
    }
    // No lock is needed here as the thread does not exist yet. Clearing drained matters most: left
    // over from an earlier run, it would end the wait in StopStage at once.
    S.table.clear();
    S.windows.clear();
    S.stop = 0;
    S.drained = 0;
    S.abort = 0;
    S.splitWait = 0;
    S.percent = 0;
    if (which == kStand)
        m_rec->nextPart = 0;
    static const AFX_THREADPROC procs[] = {Rec1Entry, Rec2Entry, StandEntry, SliteEntry};
    // Created suspended so that m_bAutoDelete can be cleared before the thread runs. Otherwise a
    // thread that ends quickly would delete its own object, and StopStage would wait on a handle
    // that is gone.
    CWinThread* t = AfxBeginThread(procs[which], this, GetWorkerPriority(), 0, CREATE_SUSPENDED);
    if (!t) {
        theLastError.Set(FormatStr("CWaveFile::%s_3", StageName(which)), ERROR_NOT_ENOUGH_MEMORY,
                         GetWinErrText(ERROR_NOT_ENOUGH_MEMORY), "", 0);
        return FALSE;
    }
    t->m_bAutoDelete = FALSE;
    S.thread.reset(t);
    t->ResumeThread();
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The capture side

namespace {
// A block of length bytes with its events and times (those given), not yet in its store.
RecBlk NewBlk(DWORD length, DWORD events, const FILETIME* capture, const FILETIME* eventTimes) {
    // Missing times leave the defaults of RecBlk. If eventTimes is given, it must point to a full
    // array of the size of r.times, since it is copied as a whole.
    RecBlk r;
    r.length = length;
    r.events = events;
    if (capture)
        r.capture = *capture;
    if (eventTimes)
        std::memcpy(r.times, eventTimes, sizeof r.times);
    return r;
}
} // namespace

void CWaveFile::QueueRecBuf(const void* buffer, DWORD length, DWORD events, const FILETIME* capture,
                            const FILETIME* eventTimes) {
    if (!m_rec || !buffer || length == 0)
        return;
    // The counters and the visible length grow here, before the block is converted, so they run
    // ahead of what the work file holds.
    RecPipe& P = *m_rec;
    m_recCaptured += length;
    P.capturedOpen += length;
    const DWORD L = GetRecLenFile();
    // RecModeApp takes precedence: with both options set, this is not an insertion.
    const BOOL ins = !dict::audio::OptBool("RecModeApp") && dict::audio::OptBool("RecModeIns");
    CRecView* rv = RecViewOf(m_view);
    if (ins) {
        m_length = m_recStartLen + L;
    } else {
        // Sound is replaced from the start position on, and the length changes only once the
        // recording reaches the old end. With a start of 200 and an old length of 1000, 500
        // recorded bytes end at 700 and leave 1000; 900 bytes end at 1100, the new length.
        DWORD end = m_recStartPos + L;
        if (end >= m_recStartLen)
            m_length = end;
        if (m_recStartLen != 0 && rv)
            rv->RecShared().recPos = end;
    }
    P.length = m_length;
    RecStage& S = P.runRec1 ? P.rec1 : P.rec2;
    RecBlk r = NewBlk(length, events, events ? capture : nullptr, eventTimes);
    try {
        // The data and its table entry are added under one lock, so the stage cannot see an entry
        // without its data. A missing store means the stage was stopped, and the block is dropped.
        std::lock_guard<std::mutex> g(S.cs);
        if (!S.fifo)
            return;
        r.handle = S.fifo->WriteBlk(buffer, length);
        S.table.push_back(r);
        // Rec1 has work now: the writer must not take it for idle at a split.
        if (&S == &P.rec1)
            P.rec1Idle = 0;
    } catch (CException* e) {
        // The block cannot be queued (its store failed): the recording ends like on a stage failure.
        RecordExc("CWaveFile::QueueRecBuf_1", e);
        e->Delete();
        if (rv)
            rv->PostToView(WM_RECTHREADEND, 0, 0);
    }
}

// Feeds the Stand stage in the same way as QueueRecBuf, but leaves the counters and the length
// alone and keeps the capture time of every block, with or without events.
void CWaveFile::QueueStandBuf(const void* buffer, DWORD length, DWORD events, const FILETIME* capture,
                              const FILETIME* eventTimes) {
    if (!m_rec || !buffer || length == 0)
        return;
    RecStage& S = m_rec->stand;
    RecBlk r = NewBlk(length, events, capture, eventTimes);
    try {
        std::lock_guard<std::mutex> g(S.cs);
        if (!S.fifo)
            return;
        r.handle = S.fifo->WriteBlk(buffer, length);
        S.table.push_back(r);
    } catch (CException* e) {
        RecordExc("CWaveFile::QueueStandBuf_1", e);
        e->Delete();
        if (CRecView* rv = RecViewOf(m_view))
            rv->PostToView(WM_RECTHREADEND, 0, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Rec1 and Rec2

void CWaveFile::Rec1_thread_proc() {
    RecConvProc(true);
}
void CWaveFile::Rec2_thread_proc() {
    RecConvProc(false);
}

void CWaveFile::RecConvProc(bool r1) {
    // Both stages run this loop: collect a unit from the stage's own queue, convert it and pass it
    // on, Rec1 to the queue of Rec2 and Rec2 to the work file. It ends on abort, on a failure, or
    // when a stop was requested and the queue and buffer are empty.
    RecPipe& P = *m_rec;
    RecStage& S = r1 ? P.rec1 : P.rec2;
    const char* base = r1 ? "CWaveFile::Rec1_thread_proc" : "CWaveFile::Rec2_thread_proc";
    CRecView* rv = RecViewOf(m_view);
    const BOOL asStart = dict::audio::OptBool("ASWhenStart");
    if (r1 || !P.runRec1)
        P.rec1Idle = 1;
    const WAVEFORMATEX* src = r1 ? P.rec1Fmt.get() : P.rec2Fmt.get();
    const WAVEFORMATEX* dst = r1 ? P.rec2Fmt.get() : m_fileFmt.get();
    // Rec2 hands the bytes through unchanged if the intermediate format is already that of the
    // file. Rec1 is started just for differing formats, so it has to convert.
    const bool convert = r1 || !IsEqualWFmt(src, dst);
    bool failed = false;
    // The stream handle and the prepared flag tell the clean-up at the end how far the opening
    // got.
    HACMSTREAM stream = nullptr;
    ACMSTREAMHEADER hdr{};
    bool prepared = false;
    std::vector<BYTE> sbuf, dbuf;
    DWORD srcUnit = 0, dstSize = 0;
    // acmStreamOpen takes non-const formats, so it is given private copies.
    WFmtPtr srcCopy = CopyWFmt(src), dstCopy = CopyWFmt(dst);
    auto details = [&] {
        DWORD_PTR h = reinterpret_cast<DWORD_PTR>(stream);
        DWORD h32 = static_cast<DWORD>(h);
        return HexDumpText(&h32, 4) + HexDumpText(&hdr, sizeof hdr);
    };
    // Opening the stream and the buffers.
    if (convert) {
        MMRESULT r = acmStreamOpen(&stream, nullptr, srcCopy.get(), dstCopy.get(), nullptr, 0, 0,
                                   ACM_STREAMOPENF_NONREALTIME);
        if (r) {
            stream = nullptr;
            if (r == 3 || r == 512)
                theLastError.Set(
                    Tag(base, 1), r,
                    FormatRes(r == 3 ? IDS_WF_DRV_DISABLED : IDS_WF_DRV_NOCONV, GetTagNameWFmt(dst)),
                    theLastError.WFmtDetails(src) + theLastError.WFmtDetails(dst), MB_ICONWARNING);
            else
                theLastError.Set(Tag(base, 2), r, GetMMErrText(r),
                                 theLastError.WFmtDetails(src) + theLastError.WFmtDetails(dst), 0);
            failed = true;
        } else if (!GetConvBufSize(stream, srcCopy.get(), dstCopy.get(), srcUnit, dstSize)) {
            theLastError.AddPoint(Tag(base, 3));
            failed = true;
        }
    } else {
        // Rounded up twice: 11025 bytes per second give 1103, and with block 2 the unit becomes
        // 1104.
        srcUnit = RoundUp((src->nAvgBytesPerSec + 9) / 10, GetBlockAlignWFmt(src));
    }
    if (!failed) {
        // A unit size of 0 would make an empty buffer count as full, and the loop would turn out
        // empty units without end.
        srcUnit = std::max<DWORD>(srcUnit, 1);
        sbuf.resize(srcUnit);
        if (convert) {
            dbuf.resize(std::max<DWORD>(dstSize, 1));
            // The header is prepared once for the full buffers and reused for each unit; step g
            // changes just the lengths.
            hdr.cbStruct = sizeof hdr;
            hdr.pbSrc = sbuf.data();
            hdr.cbSrcLength = srcUnit;
            hdr.pbDst = dbuf.data();
            hdr.cbDstLength = dstSize;
            MMRESULT r = acmStreamPrepareHeader(stream, &hdr, 0);
            if (r) {
                theLastError.Set(Tag(base, 4), r, GetMMErrText(r), details(), 0);
                failed = true;
            } else {
                prepared = true;
            }
        }
    }
    DWORD fill = 0;    // bytes in the source buffer
    DWORD recOff = 0;  // offset reached in the oldest record
    DWORD carried = 0; // events of the unit
    FILETIME carriedTimes[8] = {};
    // Set when the converter took nothing from a short unit. The next record may then join that
    // unit even if it carries events; otherwise step e would hand over the same short unit again
    // and again.
    bool mergeNext = false;
    bool haveTotal = false;
    ULONGLONG total = 0;
    // The analysis has reached a split point / has ended.
    auto splitReached = [&] {
        if (!P.runStand)
            return false;
        return P.runSlite ? (P.stand.splitWait && P.slite.splitWait) : P.stand.splitWait != 0;
    };
    auto analysisEnded = [&] {
        if (!P.runStand)
            return false;
        return P.runSlite ? (P.stand.drained && P.slite.drained) : P.stand.drained != 0;
    };
    // The digit becomes the point number in the catch block: 5 while the queue is being read, 8
    // for the conversion and writing after it. It must remain a single digit.
    const char* readTag = "_5";
    try {
        while (!failed && !S.abort) {
            bool queued;
            {
                std::lock_guard<std::mutex> g(S.cs);
                queued = !S.table.empty();
            }
            // a. Drain progress of a stopper.
            if (rv && rv->RecShared().progressSteps > 0 && (r1 || !P.runRec1)) {
                std::lock_guard<std::mutex> g(S.cs);
                ULONGLONG remaining = 0;
                for (const RecBlk& b : S.table)
                    remaining += b.length;
                // The first recOff bytes of the oldest record are already in the source buffer and
                // no longer count as waiting.
                remaining -= std::min<ULONGLONG>(remaining, recOff);
                if (!haveTotal) {
                    total = remaining;
                    haveTotal = true;
                }
                // The total is fixed in the first round that shows progress: with 8000 bytes then
                // and 2000 now, this gives 75. An empty queue counts as 100, which also avoids
                // dividing by zero.
                int pc = total == 0
                             ? 100
                             : static_cast<int>(static_cast<double>(total - std::min(total, remaining)) /
                                                static_cast<double>(total) * 100);
                S.percent = pc;
                rv->RecShared().stepPercent = pc;
            }
            // b.
            if (r1 && P.rec1Idle && (queued || fill))
                P.rec1Idle = 0;
            // c. A part that is to be deleted is not converted.
            if (queued && asStart && rv && rv->RecShared().discardPart &&
                (S.stop || ((splitReached() || analysisEnded()) && (r1 || P.rec1Idle)))) {
                std::lock_guard<std::mutex> g(S.cs);
                for (const RecBlk& b : S.table)
                    S.fifo->FreeBlk(b.handle);
                S.table.clear();
                // The oldest record, to which the offset belonged, is gone. Clearing queued as
                // well lets step d act on the empty queue in this same round.
                recOff = 0;
                queued = false;
            }
            bool unit = false, last = false;
            // d. Nothing queued.
            if (!queued && (S.stop || (splitReached() && (r1 || P.rec1Idle)))) {
                // The order matters: bytes left in the buffer go out as a last unit first, and
                // only a round that finds the buffer empty too may end the stage, report Rec1 idle
                // or split.
                if (fill) {
                    unit = last = true;
                } else if (S.stop) {
                    break;
                } else if (r1) {
                    // Reported only with queue and buffer both empty. Rec2 splits on this flag,
                    // and anything still held here would land in the wrong part.
                    P.rec1Idle = 1;
                } else {
                    // Rec1 was seen idle and the analysis split-waiting: whatever they passed on
                    // before that is in the queue by now, so it is checked once more.
                    {
                        std::lock_guard<std::mutex> g(S.cs);
                        if (!S.table.empty())
                            continue;
                    }
                    // Runs on the writer's own thread, so no block can be written meanwhile, and
                    // after the queue lock has been released.
                    AutoSaveSplit(TRUE);
                    continue;
                }
            }
            // e. Filling the source buffer from the oldest records.
            if (!unit) {
                readTag = "_5";
                std::lock_guard<std::mutex> g(S.cs);
                while (!S.table.empty() && fill < srcUnit) {
                    RecBlk& b = S.table.front();
                    // Events belong to the first byte of their record. With 1000 bytes in the
                    // buffer and a marked record next, the 1000 bytes go out as a short unit, so
                    // that the position WriteRecData computes for the events is exact.
                    if (recOff == 0 && b.events) {
                        if (fill && !mergeNext) {
                            unit = true; // the events start a new unit
                            break;
                        }
                        carried |= b.events;
                        // Copies just the times whose bits are set, so events merged from an
                        // earlier record keep theirs.
                        for (int i = 0; i < 8; ++i)
                            if (b.events & (1u << i))
                                carriedTimes[i] = b.times[i];
                        b.events = 0;
                        mergeNext = false;
                    }
                    // Takes the rest of the record or the free room, whichever is smaller. With a
                    // unit of 4410, a record of 6000 fills one unit and leaves recOff at 4410; the
                    // remaining 1590 bytes begin the next.
                    DWORD n = std::min(b.length - recOff, srcUnit - fill);
                    S.fifo->ReadBlk(b.handle + recOff, sbuf.data() + fill, n);
                    fill += n;
                    recOff += n;
                    if (recOff >= b.length) {
                        S.fifo->FreeBlk(b.handle);
                        S.table.pop_front();
                        recOff = 0;
                    }
                }
                if (fill >= srcUnit)
                    unit = true;
                readTag = "_8";
            }
            // f. A stage that is stopping takes what is left as its last unit at once (the next round
            // finds its queue empty) instead of pausing first.
            if (!unit) {
                if (!S.stop)
                    S.idle.Nap(100);
                continue;
            }
            // g. Conversion.
            const BYTE* out = sbuf.data();
            DWORD outLen = fill, used = fill;
            if (convert) {
                hdr.cbSrcLength = fill;
                hdr.cbSrcLengthUsed = 0;
                hdr.cbDstLengthUsed = 0;
                // Block-aligned conversion takes whole codec blocks only, so used may stay below
                // fill and the rest waits for the next unit. The last unit has no successor and is
                // converted with the end flag instead.
                MMRESULT r = acmStreamConvert(stream, &hdr,
                                              last ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN);
                if (r) {
                    if (r == 8)
                        theLastError.Set(Tag(base, 6), r, FormatRes(IDS_WF_DRV_NOCONV, GetTagNameWFmt(dst)),
                                         details(), MB_ICONWARNING);
                    else
                        theLastError.Set(Tag(base, 7), r, GetMMErrText(r), details(), 0);
                    failed = true;
                    break;
                }
                // The limit keeps the subtraction from fill in the steps below from wrapping
                // around.
                used = std::min(hdr.cbSrcLengthUsed, fill);
                outLen = hdr.cbDstLengthUsed;
                out = dbuf.data();
                if (outLen == 0 && used == 0) {
                    // Less than one codec block: it joins the next unit, or is the tail of the stream.
                    if (last)
                        fill = 0;
                    else
                        mergeNext = true;
                    // A short unit goes back to collect more input. A full buffer cannot take any
                    // more and the tail will get none, so those bytes are dropped.
                    if (!last && !(fill >= srcUnit))
                        continue;
                    fill = 0;
                    continue;
                }
            }
            // h. Passing the output on.
            if (outLen > 0) {
                if (r1) {
                    RecBlk nb;
                    nb.length = outLen;
                    nb.events = carried;
                    std::memcpy(nb.times, carriedTimes, sizeof nb.times);
                    // The queue lock of Rec1 was released at the end of step e, so the two locks
                    // are not held together.
                    std::lock_guard<std::mutex> g(P.rec2.cs);
                    nb.handle = P.rec2.fifo->WriteBlk(out, outLen);
                    P.rec2.table.push_back(nb);
                } else {
                    WriteRecData(out, outLen, carried, carriedTimes);
                }
                // Cleared only after output was passed on. If the converter takes input without
                // producing anything yet, the events wait for the next output.
                carried = 0;
                std::memset(carriedTimes, 0, sizeof carriedTimes);
            }
            if (used < fill)
                std::memmove(sbuf.data(), sbuf.data() + used, fill - used);
            fill -= used;
            if (last)
                fill = 0;
            // i. Counters and the periodic header update.
            if (!r1) {
                // Measured in the intermediate format that was consumed, not in the output: 17640
                // bytes at 176400 per second are 0.1 seconds. The header interval below therefore
                // counts recorded sound, not clock time.
                double sec = static_cast<double>(used) / std::max<DWORD>(P.rec2Fmt->nAvgBytesPerSec, 1);
                if (rv) {
                    RecViewShared& sh = rv->RecShared();
                    sh.recSeconds = sh.recSeconds + sec;
                    sh.recBytes += static_cast<long>(outLen);
                }
                P.secSinceHdr += sec;
                if (P.secSinceHdr > 5.0) {
                    UpdateWorkHdr(FALSE);
                    P.secSinceHdr = 0;
                }
            }
        }
    } catch (CException* e) {
        RecordExc(Tag(base, readTag[1] - '0'), e);
        e->Delete();
        failed = true;
    }
    if (prepared) {
        // The header must be unprepared with the source length it was prepared with, and step g
        // has overwritten that. This also has to happen before the stream is closed.
        hdr.cbSrcLength = srcUnit;
        MMRESULT r = acmStreamUnprepareHeader(stream, &hdr, 0);
        if (r) {
            theLastError.Set(Tag(base, 9), r, GetMMErrText(r), details(), 0);
            failed = true;
        }
    }
    if (stream)
        acmStreamClose(stream, 0);
    if (failed && rv)
        rv->PostToView(WM_RECTHREADEND, 0, 0);
    // Set on every way out, including failure and abort, because StopStage waits for it when
    // draining.
    S.drained = 1;
    S.drainWait.Wake();
}

// ---------------------------------------------------------------------------------------------
// The writer (Rec2's thread)

void CWaveFile::WriteRecData(const void* data, DWORD length, DWORD events, const FILETIME* eventTimes) {
    RecPipe& P = *m_rec;
    if (m_recSegs.IsEmpty())
        return;
    // Blocks extend the last segment. Positions count the new sound behind the old: with 1000
    // bytes before the recording and 400 in the segment, this block starts at 1400. The position
    // must be taken before the segment grows.
    WaveSeg& seg = m_recSegs[m_recSegs.GetSize() - 1];
    const DWORD pos = m_recStartLen + seg.length;
    FILETIME none[8] = {};
    const FILETIME* T = eventTimes ? eventTimes : none;
    if (events & RECEV_RESUME_SOUND)
        P.lastResume = pos;
    if (events & RECEV_PAUSE_CUT) {
        m_pauseCutPos = pos;
        m_pauseCutTime = T[7];
    }
    if (m_newFile && (events & RECEV_START))
        m_startTime = T[0];
    if (events && CanEventBookmark()) {
        // Only the event kinds chosen in the options get a bookmark. Where a start or a manual
        // resume falls on the same block as a pause, the lines below drop the pause bookmark that
        // would share its position; a manual pause is dropped for a start only.
        DWORD e = events & static_cast<DWORD>(dict::audio::OptInt("BookEventBMA"));
        if (e & (RECEV_START | RECEV_RESUME_MANUAL))
            e &= ~RECEV_PAUSE_SOUND;
        if (e & RECEV_START)
            e &= ~RECEV_PAUSE_MANUAL;
        // Fixes the order in which bookmarks at one position are added, pauses ahead of resumes.
        // RECEV_PAUSE_CUT is not listed and gets none.
        static const DWORD order[] = {RECEV_START,         RECEV_PAUSE_SOUND,  RECEV_PAUSE_MANUAL,
                                      RECEV_RESUME_MANUAL, RECEV_RESUME_SOUND, RECEV_RESUME_SKIP};
        CRecView* rv = RecViewOf(m_view);
        for (DWORD bit : order) {
            if (!(e & bit))
                continue;
            DWORD id = m_books->AddEventBookmark(bit, RecEventText(T[BitIndex(bit)], bit), pos);
            if (rv)
                rv->PostToView(WM_BOOKADDED, id, 0);
        }
    }
    // The lengths are raised after the write, so an exception from it leaves them at what was
    // written before. RecConvProc catches it and ends the stage.
    m_workFile.WriteFlush(data, length);
    seg.length += length;
    m_workAudio += length;
}

// ---------------------------------------------------------------------------------------------
// Stopping the stages

void CWaveFile::AbortRecThreads() {
    // Only signals the threads and does not wait for them; StopStage or the destructor of the pipe
    // does that. Blocks still queued are not converted.
    if (!m_rec)
        return;
    for (RecStage* s : {&m_rec->rec1, &m_rec->rec2, &m_rec->stand, &m_rec->slite}) {
        s->abort = 1;
        s->idle.Wake();
    }
}

void CWaveFile::StopRec1Thread() {
    StopStage(kRec1, true);
}
void CWaveFile::StopRec2Thread() {
    StopStage(kRec2, true);
}
void CWaveFile::StopStandThread() {
    StopStage(kStand, false);
}
void CWaveFile::StopSBliteThread() {
    StopStage(kSlite, false);
}

// Ends one stage and releases its stores. Both settings of drain wait for the thread, and without
// an earlier abort a converting stage still works off its queue; drain merely adds the progress
// display. It must not be called on the stage's own thread, which would wait for itself.
void CWaveFile::StopStage(int which, bool drain) {
    if (!m_rec)
        return;
    RecStage& S = StageOf(*m_rec, which);
    if (!S.thread)
        return;
    CRecView* rv = RecViewOf(m_view);
    S.stop = 1;
    S.idle.Wake();
    // The caller is blocked from here on, so the stage no longer has to give way to it.
    S.thread->SetThreadPriority(THREAD_PRIORITY_HIGHEST);
    if (drain) {
        if (rv) {
            rv->BeginProgress(TRUE, IDS_WF_CONVERT);
            // A value above 0 is what makes RecConvProc compute the percentage that is shown
            // below.
            rv->RecShared().progressSteps = 1;
            rv->RecShared().progressStep = 0;
        }
        while (!S.drained) {
            if (rv)
                rv->SetProgress(S.percent);
            S.drainWait.Nap(50);
        }
        if (rv) {
            rv->BeginProgress(FALSE, 0);
            rv->RecShared().progressSteps = 0;
        }
    }
    ::WaitForSingleObject(S.thread->m_hThread, INFINITE);
    S.thread.reset();
    {
        // The lock is still needed after the thread has ended, because a queueing call may be
        // running. Once the store is gone, such calls see the null pointer and drop their block.
        std::lock_guard<std::mutex> g(S.cs);
        for (const RecBlk& b : S.table)
            if (S.fifo)
                S.fifo->FreeBlk(b.handle);
        S.table.clear();
        S.fifo.reset();
        S.hold.reset();
        S.windows.clear();
    }
}
