#pragma once
// Copying one saved recording to the copy folder and to the FTP site, on a worker thread of its
// own, with the retries of the user's earlier failed copies (the retry queues of the data file).
//
// The copies of a new recording are written into the retry queues before they start and leave
// them when made, so that a run cut short by a crash is made at the next start. A copy arrives
// whole under its name or not at all, and never replaces another recording of that name.
//
// Each destination is tracked on its own: a failed copy is queued for that destination only, a
// retry failure never queues the job's own recording again, and a recording is deleted only
// when no destination still waits for it, and (for recordings read back from a queue) only when
// it lies inside the recording folders.

#include "BushPack.h"
#include "CString.h"
#include "CopyJob.h"
#include "ErrorRecords.h"
#include "WinTypes.h"

#include <cstddef>
#include <memory>

constexpr UINT IDS_OP_COPY_FOLD = 58273; // "(Operation: Copy new recordings to folder)"
constexpr UINT IDS_OP_COPY_FTP = 58274;  // "(Operation: Copy new recordings to FTP)"

class CUser;

class CCopyRec {
public:
    CCopyRec();
    explicit CCopyRec(std::unique_ptr<CCopyJob> job);
    ~CCopyRec();
    CCopyRec(const CCopyRec&) = delete;
    CCopyRec& operator=(const CCopyRec&) = delete;

    void SetJob(std::unique_ptr<CCopyJob> job) { m_job = std::move(job); }

    // The worker's body.
    void RunCopyProcess();
    void CopyFtp();
    void CopyFold();
    void QueueFailures();
    // A pending entry left by a killed run (its job's user, path, priority and kinds): its
    // copies go into the retry queues unless a queue holds the recording already. The caller
    // saves the data file. TRUE when a queue changed.
    BOOL WriteDownPending();

    // The port of the FTP service (21).
    static void SetFtpPort(WORD port);

    // The outcome of the run, for the caller's log and the tests.
    BOOL FtpFailed() const { return m_ftpFailed; }
    BOOL FoldFailed() const { return m_foldFailed; }
    BOOL SameFile() const { return m_sameFile; }

private:
    // A recording read back from a queue may be deleted: no other queue holds it and it lies
    // inside a recording folder.
    BOOL MayDeleteQueued(const CString& path, BushPack* otherQueue);
    void DeleteQueued(const CString& path, const char* tag, int point);
    // A queue's entry is taken out of it.
    void Dequeue(BushPack* queue, const CString& name);
    // A queued recording has reached its destination: its entry goes, and so does the recording
    // where the job deletes what it copied and MayDeleteQueued allows it.
    void EntrySent(BushPack* queue, const CString& name, const CString& path, BushPack* otherQueue,
                   const char* tag, int point);
    // The job's recording as the next entry of a queue (the entry's name; empty when the queue
    // is full).
    CString Enqueue(BushPack* queue, const char* counter);
    // Puts the job's own copies into the retry queues and saves the data file before they start.
    void WriteDownJob();
    // The job's own entry goes once its copy is made.
    void Delivered(BushPack* queue, CString& own, const char* counter);
    void FtpError(int point, const CString& kept);
    void ReportCopyFailure();

    ErrorSlot m_error;
    BOOL m_ftpFailed = FALSE;
    BOOL m_foldFailed = FALSE;
    BOOL m_changed = FALSE;
    BOOL m_sameFile = FALSE;
    CString m_userId;
    CString m_ownFtp, m_ownFold; // the names of the job's own entries in the queues
    CString m_desc;
    BushPack* m_ftp = nullptr;
    BushPack* m_fold = nullptr;
    BushPack* m_prm = nullptr;
    std::unique_ptr<CCopyJob> m_job;
};

// ---- pending entries ----
//
// The copies of a new recording are pending from the moment it is filed: the call session writes
// a small file beside the data file (the user, the recording's path, its priority and the copy
// kinds, no address or password) before it posts the job. The session never waits for
// theDataMutex, which a worker holds through a whole upload; the copy worker, once it holds it,
// writes the job down in the retry queues and removes the entry. A run killed in between leaves
// the entry, and the next start takes it over into the retry queues (TakeOverPendingCopies).

// Writes the job's pending entry as a whole file (written under a temporary name and renamed), and
// names it in job.PendingFile. FALSE when it cannot be written (the job still runs, unprotected).
BOOL WritePendingCopy(CCopyJob& job);
// Removes the job's pending entry, once its copies are on disk in the retry queues.
void DropPendingCopy(CCopyJob& job);
// The entries' text: a header line, the user's id, three flags (priority, folder, FTP), the path.
CString MakePendingCopy(const CCopyJob& job);
// Reads an entry's bytes into the job (UserId, Path, Priority, IsCopyFold, IsCopyFtp); FALSE when
// they are not an entry.
BOOL ParsePendingCopy(const char* data, size_t size, CCopyJob& job);
// At the start, before any line answers or worker runs: every pending entry left by a killed run
// goes into its user's retry queues (once: a queue that holds the recording already is left as it
// is; an entry whose recording is gone is dropped), the data file is saved, and the entries go.
// Returns the number of entries taken into the queues.
int TakeOverPendingCopies();

// A retry job for the user's waiting copies (RetryOnly, the user's effective copy settings and
// recording folders); null when none of the user's queues of a copy kind that is on holds entries.
std::unique_ptr<CCopyJob> MakeRetryJob(CUser& user);

// Runs a copy job on a worker thread of its own. A retry job is not started (FALSE) while an
// earlier retry of the same user still runs, so that a silent server does not pile up workers.
BOOL StartCopyWorker(std::unique_ptr<CCopyJob> job);
// How many copy workers are still running (the shutdown waits for them).
int RunningCopyWorkers();
