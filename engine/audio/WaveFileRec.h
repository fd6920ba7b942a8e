#pragma once
// The state of a sound file object's recording pipeline: four stages (Rec1 converts the capture
// format to the chain's intermediate PCM format, Rec2 converts to the file format and writes the
// work file, Stand does sound activation and tone detection, SBlite level-based silence skipping
// behind tone detection), each with its thread, flags, lock, block FIFO and block-record table.
//
// Lock order: a stage's lock is held only around its own table and FIFO; no two stage locks are
// ever held together.

#include "IntermReusFile.h"
#include "RecView.h"
#include "Thread.h"
#include "WaveFmtUtil.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class CDebugProt;

// One queued block of a stage.
struct RecBlk {
    ULONGLONG handle = 0;
    DWORD length = 0;
    DWORD events = 0;
    FILETIME capture{0, 0};
    FILETIME times[8] = {};
};

// One atom of the analysis stages, held in the stage's hold FIFO.
struct RecAtom : RecBlk {
    DWORD peak = 0;
    DWORD rms = 0;
    // Where the atom's trace line keeps its events field and its last field (-1: no line).
    LONGLONG traceEvents = -1;
    LONGLONG traceLast = -1;
};
using RecWindow = std::vector<RecAtom>;

// A stage's pause while it has nothing to do: it looks again after the given time, or at once
// when it is woken (a stop, an abort, a stage that has drained), so that a stop waits for no
// pause to run out.
class RecWake {
public:
    void Wake() {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_pending = true;
        }
        m_cv.notify_all();
    }
    void Nap(int ms) {
        std::unique_lock<std::mutex> g(m_lock);
        m_cv.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_pending; });
        m_pending = false;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_pending = false;
};

struct RecStage {
    std::unique_ptr<CWinThread> thread;
    std::atomic<int> stop{0};
    std::atomic<int> drained{0};
    std::atomic<int> abort{0};
    std::atomic<int> splitWait{0};
    std::atomic<int> percent{0};
    RecWake idle;      // the stage's own pause without work
    RecWake drainWait; // the GUI thread's pause while it waits for the drain
    std::mutex cs;
    std::unique_ptr<CIntermReusFile> fifo;
    std::deque<RecBlk> table;
    // Analysis stages: the atoms held back while a decision is open.
    std::unique_ptr<CIntermReusFile> hold;
    std::vector<RecWindow> windows;
};

struct RecPipe {
    RecStage rec1, rec2, stand, slite;
    // Rec1 has nothing queued and nothing half converted.
    std::atomic<int> rec1Idle{0};
    // Which stages this recording runs (fixed at the start).
    bool runRec1 = false, runStand = false, runSlite = false;
    // Sound activation and silence skipping.
    std::atomic<int> saPaused{0};
    FILETIME saPauseTime{0, 0};
    std::atomic<int> slPaused{0};
    std::atomic<int> slResumePending{0};
    // A part was closed; the next sound opens the next file.
    std::atomic<int> nextPart{0};
    // Serialises the split-wait hand-over between SBlite and the writer.
    std::mutex splitLock;
    unsigned splitGen = 0;
    // The sound's length as the capture side last set it (read by the analysis stage).
    std::atomic<DWORD> length{0};
    // Captured bytes since the capture device was (re)opened.
    std::atomic<ULONGLONG> capturedOpen{0};
    double secSinceHdr = 0;
    DWORD lastResume = 0xFFFFFFFFu;
    WFmtPtr rec1Fmt, rec2Fmt;
    BOOL doubleSpeed = FALSE;
    // The sound-activation trace while this recording writes one (Stand's thread only).
    CDebugProt* standTrace = nullptr;

    RecPipe() = default;
    RecPipe(const RecPipe&) = delete;
    RecPipe& operator=(const RecPipe&) = delete;
    // A last resort for an owner that did not stop the recording: every stage is aborted and joined.
    ~RecPipe();
};

// The priority for a new worker thread: one level below the caller's, at least the lowest.
int GetWorkerPriority();

class CException;
class CWaveView;
class CDebugProt;
namespace dict::audio {
// The trace file of sound activation (not owned; null: no trace). Read when a recording starts.
void SetSoundTrace(CDebugProt* trace);
CDebugProt* GetSoundTrace();
double OptDouble(const char* name);
// Records a caught exception in theLastError under tag (a file exception with its code, text and file).
void RecordExc(const char* tag, CException* e);
// "<time> - <text of the event bit>", the text of an automatic bookmark.
CString RecEventText(const FILETIME& time, DWORD bit);
CRecView* RecViewOf(CWaveView* view);
// A mark of the error record's state, to tell whether an operation recorded a failure without
// wiping what was recorded before it.
struct ErrorMark {
    BOOL set = FALSE;
    CString point;
    FILETIME time{0, 0};
};
ErrorMark MarkError();
BOOL ErrorSince(const ErrorMark& mark);
} // namespace dict::audio
