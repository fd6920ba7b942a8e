#include "CopyRec.h"

#include "DataFile.h"
#include "FNFrmt.h"
#include "FileApi.h"
#include "FileProt.h"
#include "FileHelpers.h"
#include "PhoneProduct.h"
#include "Sync.h"
#include "Thread.h"
#include "User.h"
#include "UserPrm.h"
#include "Utils.h"
#include "WinInet.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <sys/stat.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
const char* const kRunTag = "CCopyRec::RunCopyProcess_";
const char* const kFtpTag = "CCopyRec::CopyFtp_";
const char* const kFoldTag = "CCopyRec::CopyFold_";

std::atomic<WORD> g_ftpPort{INTERNET_DEFAULT_FTP_PORT};

// The copy folder is how other accounts receive recordings, which the server keeps private: its
// copies and the folders made for them get the modes this account gives its files by default
// (its umask), not the private modes of the originals.
mode_t AccountUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    return 022;
}

void ShareCopy(const CString& path) {
    ::chmod(path, 0666 & ~AccountUmask());
}

// CreateFoldUp for a folder of the copy folder: the levels it makes are shared like the copies.
BOOL CreateSharedFoldUp(ErrorSlot& slot, const CString& folder) {
    std::vector<CString> made;
    for (CString level = folder; !level.IsEmpty() && !IsDirExist(level);) {
        made.push_back(level);
        const int slash = level.TrimRight('/').ReverseFind('/');
        level = slash > 0 ? level.Left(slash) : CString();
    }
    if (!CreateFoldUp(slot, folder))
        return FALSE;
    for (const CString& level : made)
        ::chmod(level, 0777 & ~AccountUmask());
    return TRUE;
}

// The FTP address may name its server's port ("host:port"); without one the server is reached on
// the port set for all copies (the FTP port by default).
void SplitFtpAddress(const CString& address, CString& host, WORD& port) {
    host = address;
    port = g_ftpPort.load();
    const std::string text = address.GetString();
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || text.find(':') != colon || colon + 1 == text.size() ||
        text.size() - colon > 6)
        return;
    unsigned value = 0;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (value == 0 || value > 65535)
        return;
    host = text.substr(0, colon).c_str();
    port = static_cast<WORD>(value);
}

CString Str(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

CString HexDword(DWORD v) {
    return HexDumpText(&v, sizeof v);
}

// Folder joined with a part; an empty folder gives the part alone.
CString Join(const CString& folder, const CString& part) {
    if (folder.IsEmpty())
        return part;
    CString f = folder;
    SetTrailSlashStr(f, 1);
    return f + part;
}

// The FTP side names folders with "/".
CString FtpPath(CString path) {
    path.Replace("\\", "/");
    return path;
}

bool Exists(const char* path) {
    return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

// The str entries of a queue in their order: name and value.
std::vector<std::pair<CString, CString>> Entries(BushPack* queue) {
    std::vector<std::pair<CString, CString>> out;
    if (!queue)
        return out;
    for (const BushNode& node : *queue)
        out.emplace_back(node.Name(), node.Type() == BUSH_STR && !node.Strs().empty()
                                          ? CString(node.Strs().front().c_str())
                                          : CString());
    return out;
}

// TRUE when a queue entry (priority character, then the path) names the path.
BOOL QueueHolds(BushPack* queue, const CString& path) {
    for (const auto& [name, value] : Entries(queue))
        if (value.GetLength() > 1 && value.Mid(1) == path)
            return TRUE;
    return FALSE;
}

std::string RealPath(const char* path) {
    char buffer[PATH_MAX];
    return ::realpath(path, buffer) ? std::string(buffer) : std::string();
}

// ---- whole copies under free names ----
//
// A copy is written under a temporary name beside its final one and gets the final name only
// when it is whole, so that whoever takes the recordings from the copy folder or the FTP folder
// never sees part of one under a recording's name. The temporary name carries the machine and
// the process, so that two servers copying into one folder never write into one file, and it
// does not end in the recording's extension, so that no reader takes it for a recording.
//
// Several servers may copy into one folder, and each names its recordings by its own numbers:
// a file of the final name that holds another recording is never replaced, the copy takes the
// first free name "<name>(2).<ext>", "<name>(3).<ext>" ... and the event log says so.

constexpr int kMaxFreeNames = 9999;

CString TempNameOf(const CString& name) {
    char host[256] = {0};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0])
        std::snprintf(host, sizeof host, "host");
    for (char* p = host; *p; ++p)
        if (*p == '/' || *p == '\\' || static_cast<unsigned char>(*p) < ' ')
            *p = '_';
    return FormatStr("~%s.%s-%ld.part", name.GetString(), host, static_cast<long>(::getpid()));
}

// The n-th name for the recording: the name itself, then "<stem>(n)<ext>".
CString NthName(const CString& name, int n) {
    if (n <= 1)
        return name;
    const int dot = name.ReverseFind('.');
    const CString stem = dot > 0 ? name.Left(dot) : name, ext = dot > 0 ? name.Mid(dot) : CString();
    return FormatStr("%s(%d)%s", stem.GetString(), n, ext.GetString());
}

bool SameBytes(const char* a, const char* b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y)
        return false;
    char bx[65536], by[65536];
    for (;;) {
        x.read(bx, sizeof bx);
        y.read(by, sizeof by);
        if (x.gcount() != y.gcount() || std::memcmp(bx, by, static_cast<size_t>(x.gcount())) != 0)
            return false;
        if (x.gcount() == 0 || !x || !y)
            return !x && !y && x.gcount() == y.gcount();
    }
}

void NoteOtherName(const CString& kind, const CString& wanted, const CString& taken) {
    WriteEventNote(FormatStr("%s: %s holds another recording, the copy is named %s", kind.GetString(),
                             wanted.GetString(), taken.GetString()));
}

// Copies the recording into the folder under its name, whole: FALSE with the last error set
// when it cannot; dest receives the path it has there. The same bytes under the name already
// are this copy, made by a run that was cut short before it could say so.
BOOL CopyWhole(const CString& path, const CString& folder, const CString& name, CString& dest) {
    const CString temp = Join(folder, TempNameOf(name));
    if (!CopyFile(path, temp, FALSE)) {
        const DWORD code = GetLastError();
        ::unlink(temp);
        SetLastError(code);
        return FALSE;
    }
    ShareCopy(temp);
    for (int n = 1; n <= kMaxFreeNames; ++n) {
        dest = Join(folder, NthName(name, n));
        bool placed = ::link(temp, dest) == 0;
        if (!placed && errno != EEXIST) {
            // a file system without hard links: the name is taken only when it is free
            if (Exists(dest)) {
                errno = EEXIST;
            } else if (::rename(temp, dest) == 0) {
                if (n > 1)
                    NoteOtherName(Str(IDS_OP_COPY_FOLD), Join(folder, name), dest);
                return TRUE;
            } else {
                const DWORD code = dict::ErrnoToWin32(errno);
                ::unlink(temp);
                SetLastError(code);
                return FALSE;
            }
        }
        if (!placed && !SameBytes(path, dest))
            continue;
        ::unlink(temp);
        if (placed && n > 1)
            NoteOtherName(Str(IDS_OP_COPY_FOLD), Join(folder, name), dest);
        return TRUE;
    }
    ::unlink(temp);
    SetLastError(ERROR_FILE_EXISTS);
    return FALSE;
}

// Uploads the recording into the current FTP folder under its name, whole: FALSE with the last
// error of the failing step. A name is taken as used when the server tells its time (MDTM).
BOOL PutWhole(HINTERNET connect, const CString& path, const CString& name) {
    const CString temp = TempNameOf(name);
    if (!FtpPutFile(connect, path, temp, FTP_TRANSFER_TYPE_BINARY, 0)) {
        const DWORD code = GetLastError();
        FtpDeleteFile(connect, temp);
        SetLastError(code);
        return FALSE;
    }
    for (int n = 1; n <= kMaxFreeNames; ++n) {
        const CString final = NthName(name, n);
        if (FtpCommand(connect, FALSE, FTP_TRANSFER_TYPE_BINARY, "MDTM " + final, 0, nullptr))
            continue; // taken
        if (!FtpRenameFile(connect, temp, final)) {
            const DWORD code = GetLastError();
            FtpDeleteFile(connect, temp);
            SetLastError(code);
            return FALSE;
        }
        if (n > 1)
            NoteOtherName(Str(IDS_OP_COPY_FTP), name, final);
        return TRUE;
    }
    FtpDeleteFile(connect, temp);
    SetLastError(ERROR_FILE_EXISTS);
    return FALSE;
}
} // namespace

CCopyRec::CCopyRec() = default;

CCopyRec::CCopyRec(std::unique_ptr<CCopyJob> job) : m_job(std::move(job)) {}

CCopyRec::~CCopyRec() = default;

void CCopyRec::SetFtpPort(WORD port) {
    g_ftpPort = port ? port : WORD(INTERNET_DEFAULT_FTP_PORT);
}

void CCopyRec::RunCopyProcess() {
    if (!m_job)
        return;
    CCopyJob& job = *m_job;
    m_userId.Format("%d", job.UserId);
    m_desc = HexDumpTextStr(m_userId) + HexDumpTextStr(job.Path) + HexDword(job.IsCopyFold) +
             HexDword(job.IsCopyFtp) + HexDword(job.IsDel) + HexDumpTextStr(job.Fold) +
             HexDumpTextStr(job.FtpAddress) + HexDumpTextStr(job.FtpFold) + HexDumpTextStr(job.FtpAccount);

    // One worker per user at a time.
    HANDLE event = nullptr;
    for (;;) {
        event = CreateEvent(nullptr, TRUE, FALSE, m_userId);
        if (!event) {
            const DWORD code = GetLastError();
            NewErrorRecord(m_error, ErrPoint(kRunTag, 1), code, GetWinErrText(code), "");
            PostDeliveryError(m_error);
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
        CloseHandle(event);
        Sleep(50);
    }

    {
        std::lock_guard<std::mutex> data(theDataMutex);
        m_ftp = theDataFile.GetUserKey(job.UserId, "Ftp");
        m_fold = theDataFile.GetUserKey(job.UserId, "Fold");
        m_prm = theDataFile.GetUserKey(job.UserId, "Prm");
        WriteDownJob();
        CopyFtp();
        CopyFold();
        QueueFailures();
        if (m_changed && theDataFile.SaveFile())
            m_changed = FALSE;
        if (!m_changed)
            DropPendingCopy(job); // a run whose write-down could not be saved keeps it until now
        m_ftp = m_fold = m_prm = nullptr;
    }

    if (job.IsDel && !job.RetryOnly && !m_ftpFailed && !m_foldFailed && !m_sameFile) {
        if (!DeleteAppFile(m_error, job.Path)) {
            AddErrorPoint(m_error, ErrPoint(kRunTag, 2));
            PostDeliveryError(m_error);
        }
    }
    CloseHandle(event);
}

// ---- FTP ----

void CCopyRec::ReportCopyFailure() {
    // A waiting copy was reported when it first failed; the retries of a retry job (at start-up
    // and on the timer, which backs off) go to the event log alone.
    PostDeliveryError(m_error, m_job && m_job->RetryOnly);
}

void CCopyRec::FtpError(int point, const CString& kept) {
    const DWORD code = GetLastError();
    const CString text = GetInetErrText(code) + "\r\n" + Str(IDS_OP_COPY_FTP);
    const CString details = HexDumpTextStr(GetInetExtErrText(code)) + kept + m_desc;
    NewErrorRecord(m_error, ErrPoint(kFtpTag, point), code, text, details);
    ReportCopyFailure();
}

void CCopyRec::CopyFtp() {
    CCopyJob& job = *m_job;
    if (!job.IsCopyFtp || (job.RetryOnly && (!m_ftp || m_ftp->Count() == 0)))
        return;
    HINTERNET session = InternetOpen(GetProductTitle(), INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!session) {
        FtpError(1, "");
        m_ftpFailed = TRUE;
        return;
    }
    CString host;
    WORD port = INTERNET_DEFAULT_FTP_PORT;
    SplitFtpAddress(job.FtpAddress, host, port);
    HINTERNET connect =
        InternetConnect(session, host, port, job.FtpAccount, job.FtpPassword, INTERNET_SERVICE_FTP, 0, 0);
    if (!connect) {
        FtpError(2, "");
        m_ftpFailed = TRUE;
        InternetCloseHandle(session);
        return;
    }

    // Folders are taken from the login folder, not from whichever folder is current, so that a
    // relative FTP folder names the same place for every entry.
    CString login;
    {
        char buffer[MAX_PATH + 1] = {0};
        DWORD length = sizeof buffer;
        if (FtpGetCurrentDirectory(connect, buffer, &length))
            login = buffer;
    }
    CString base = FtpPath(job.FtpFold);
    if (!base.IsEmpty() && base[0] != '/' && !login.IsEmpty())
        base = Join(login, base);
    const CString priority = Join(base.IsEmpty() ? login : base, Str(IDS_PRIORITY_FOLD));

    // Makes the folder the current one (an empty folder: the login folder stays current); a
    // failed creation only adds its texts to the report of a failed change.
    auto enter = [&](const CString& folder, int point) -> BOOL {
        if (folder.IsEmpty())
            return TRUE;
        CString kept;
        if (!FtpCreateDirectory(connect, folder)) {
            const DWORD code = GetLastError();
            kept = HexDumpTextStr(GetInetErrText(code)) + HexDumpTextStr(GetInetExtErrText(code));
        }
        if (!FtpSetCurrentDirectory(connect, folder)) {
            FtpError(point, kept);
            return FALSE;
        }
        return TRUE;
    };

    // a retry job has no recording of its own: the login folder is current, no entry's folder yet
    CString current = job.Priority ? priority : base;
    bool entered = !job.RetryOnly;
    if (job.RetryOnly) {
        // nothing of its own to send first
    } else if (!enter(current, 3)) {
        m_ftpFailed = TRUE;
    } else if (!PutWhole(connect, job.Path, SplitPathEx(job.Path).fileName)) {
        FtpError(4, "");
        m_ftpFailed = TRUE;
    } else {
        Delivered(m_ftp, m_ownFtp, "FTN");
    }
    if (!m_ftpFailed && m_ftp && m_ftp->Count() > 0) {
        // The retries: a failure stops them and leaves the entry queued; it never makes this
        // job's recording, which has arrived, a failure.
        BOOL done = TRUE;
        for (const auto& [name, value] : Entries(m_ftp)) {
            if (name == m_ownFtp)
                continue; // this job's own, which failed: it waits for the next run
            if (value.GetLength() < 2) {
                Dequeue(m_ftp, name);
                continue;
            }
            const CString folder = value[0] == '1' ? priority : base;
            const CString path = value.Mid(1);
            if (!Exists(path)) {
                Dequeue(m_ftp, name);
                continue;
            }
            if (!entered || folder != current) {
                if (!enter(folder, 5)) {
                    done = FALSE;
                    break;
                }
                current = folder;
                entered = true;
            }
            if (!PutWhole(connect, path, SplitPathEx(path).fileName)) {
                FtpError(6, "");
                done = FALSE;
                break;
            }
            EntrySent(m_ftp, name, path, m_fold, kFtpTag, 7);
        }
        if (done) {
            theDataFile.SetInt(m_prm, "FTN", 0);
            m_changed = TRUE;
        }
    }
    InternetCloseHandle(connect);
    InternetCloseHandle(session);
}

// ---- folder ----

void CCopyRec::CopyFold() {
    CCopyJob& job = *m_job;
    if (!job.IsCopyFold || (job.RetryOnly && (!m_fold || m_fold->Count() == 0)))
        return;
    const CString base = job.Fold;
    const CString priority = Join(base, Str(IDS_PRIORITY_FOLD));
    const CString opText = Str(IDS_OP_COPY_FOLD);

    if (!job.RetryOnly) { // a retry job has no recording of its own to copy first
        const CString folder = job.Priority ? priority : base;
        if (!IsDirExist(folder) && !CreateSharedFoldUp(m_error, folder)) {
            AddErrorPoint(m_error, ErrPoint(kFoldTag, 1), opText);
            PostDeliveryError(m_error);
            m_foldFailed = TRUE;
            return;
        }
        const CString name = SplitPathEx(job.Path).fileName;
        CString dest = Join(folder, name);
        m_sameFile = dict::SameFile(dest, job.Path) ? TRUE : FALSE;
        if (!m_sameFile && !CopyWhole(job.Path, folder, name, dest)) {
            const DWORD code = GetLastError();
            NewErrorRecord(m_error, ErrPoint(kFoldTag, 2), code, GetWinErrText(code),
                           HexDumpTextStr(dest) + m_desc);
            PostDeliveryError(m_error);
            m_foldFailed = TRUE;
            return;
        }
        Delivered(m_fold, m_ownFold, "FDN");
    }
    if (!m_fold || m_fold->Count() == 0)
        return;
    BOOL done = TRUE;
    for (const auto& [name, value] : Entries(m_fold)) {
        if (name == m_ownFold)
            continue;
        if (value.GetLength() < 2) {
            Dequeue(m_fold, name);
            continue;
        }
        const CString entryFolder = value[0] == '1' ? priority : base;
        const CString path = value.Mid(1);
        const CString entryName = SplitPathEx(path).fileName;
        CString entryDest = Join(entryFolder, entryName);
        // gone, or already its own copy: nothing to copy
        if (!Exists(path) || dict::SameFile(entryDest, path)) {
            Dequeue(m_fold, name);
            continue;
        }
        if (!IsDirExist(entryFolder) && !CreateSharedFoldUp(m_error, entryFolder)) {
            AddErrorPoint(m_error, ErrPoint(kFoldTag, 3), opText);
            ReportCopyFailure();
            done = FALSE;
            break;
        }
        if (!CopyWhole(path, entryFolder, entryName, entryDest)) {
            const DWORD code = GetLastError();
            NewErrorRecord(m_error, ErrPoint(kFoldTag, 4), code, GetWinErrText(code),
                           HexDumpTextStr(path) + HexDumpTextStr(entryDest) + m_desc);
            ReportCopyFailure();
            done = FALSE;
            break;
        }
        EntrySent(m_fold, name, path, m_ftp, kFoldTag, 5);
    }
    if (done) {
        theDataFile.SetInt(m_prm, "FDN", 0);
        m_changed = TRUE;
    }
}

// ---- deleting and queueing ----

BOOL CCopyRec::MayDeleteQueued(const CString& path, BushPack* otherQueue) {
    if (QueueHolds(otherQueue, path))
        return FALSE; // the other destination still waits for it
    const std::string real = RealPath(path);
    if (real.empty())
        return FALSE;
    std::vector<CString> folders = m_job->RecFolds;
    folders.push_back(SplitPathEx(m_job->Path).foldNoSlash);
    for (const CString& folder : folders) {
        if (folder.IsEmpty())
            continue;
        std::string root = RealPath(folder);
        if (root.empty())
            continue;
        if (root.back() != '/')
            root += '/';
        if (real.size() > root.size() && real.compare(0, root.size(), root) == 0)
            return TRUE;
    }
    return FALSE;
}

void CCopyRec::DeleteQueued(const CString& path, const char* tag, int point) {
    if (!DeleteAppFile(m_error, path)) {
        AddErrorPoint(m_error, ErrPoint(tag, point));
        PostDeliveryError(m_error);
    }
}

void CCopyRec::Dequeue(BushPack* queue, const CString& name) {
    theDataFile.RemoveValue(queue, name);
    m_changed = TRUE;
}

void CCopyRec::EntrySent(BushPack* queue, const CString& name, const CString& path, BushPack* otherQueue,
                         const char* tag, int point) {
    if (m_job->IsDel && MayDeleteQueued(path, otherQueue))
        DeleteQueued(path, tag, point);
    Dequeue(queue, name);
}

CString CCopyRec::Enqueue(BushPack* pack, const char* counter) {
    if (!pack || pack->Count() >= theDataFile.GetSizeList())
        return CString(); // a full queue drops the job: a failure has been reported
    int n = theDataFile.GetInt(m_prm, counter) + 1;
    CString name;
    name.Format("%d", n);
    while (pack->FindNode(name)) { // never replace a waiting entry
        name.Format("%d", ++n);
    }
    theDataFile.SetStr(pack, name, CString(m_job->Priority ? "1" : "0") + m_job->Path);
    theDataFile.SetInt(m_prm, counter, n);
    m_changed = TRUE;
    return name;
}

void CCopyRec::WriteDownJob() {
    // The copies of a new recording are in the retry queues, on disk, before they start: a run
    // cut short by a crash or a kill leaves them there, and the next start makes them.
    if (m_job->RetryOnly)
        return;
    if (m_job->IsCopyFtp)
        m_ownFtp = Enqueue(m_ftp, "FTN");
    if (m_job->IsCopyFold)
        m_ownFold = Enqueue(m_fold, "FDN");
    if (m_changed && theDataFile.SaveFile())
        m_changed = FALSE;
    if (!m_changed)
        DropPendingCopy(*m_job); // the queues on disk hold the copies now
}

BOOL CCopyRec::WriteDownPending() {
    m_ftp = theDataFile.GetUserKey(m_job->UserId, "Ftp");
    m_fold = theDataFile.GetUserKey(m_job->UserId, "Fold");
    m_prm = theDataFile.GetUserKey(m_job->UserId, "Prm");
    if (m_job->IsCopyFtp && !QueueHolds(m_ftp, m_job->Path))
        Enqueue(m_ftp, "FTN");
    if (m_job->IsCopyFold && !QueueHolds(m_fold, m_job->Path))
        Enqueue(m_fold, "FDN");
    m_ftp = m_fold = m_prm = nullptr;
    return m_changed;
}

void CCopyRec::Delivered(BushPack* pack, CString& own, const char* counter) {
    if (own.IsEmpty())
        return;
    theDataFile.RemoveValue(pack, own);
    // the counter as it was before the entry, when nothing was queued after it
    const int number = std::atoi(own);
    own.Empty();
    if (pack && pack->Count() == 0)
        theDataFile.SetInt(m_prm, counter, 0);
    else if (theDataFile.GetInt(m_prm, counter) == number)
        theDataFile.SetInt(m_prm, counter, number - 1);
    m_changed = TRUE;
}

void CCopyRec::QueueFailures() {
    if ((!m_ftpFailed && !m_foldFailed) || m_job->RetryOnly)
        return;
    // the job's own entries are queued already, unless a full queue had no room for them then
    if (m_ftpFailed && m_ownFtp.IsEmpty())
        Enqueue(m_ftp, "FTN");
    if (m_foldFailed && m_ownFold.IsEmpty() && !m_sameFile)
        Enqueue(m_fold, "FDN");
}

// ---- retries without a new recording ----

namespace {
std::mutex g_retryLock;
std::set<int> g_retrying; // users whose retry job runs
std::atomic<int> g_copyWorkers{0};
} // namespace

std::unique_ptr<CCopyJob> MakeRetryJob(CUser& user) {
    const int id = user.GetRecordId();
    const BOOL fold = user.GetEffCopyIsCopyFold() && theDataFile.CountUserEntries(id, "Fold") > 0;
    const BOOL ftp = user.GetEffCopyIsCopyFtp() && theDataFile.CountUserEntries(id, "Ftp") > 0;
    if (!fold && !ftp)
        return nullptr;
    auto job = std::make_unique<CCopyJob>();
    job->RetryOnly = TRUE;
    job->UserId = id;
    job->IsCopyFold = fold ? 1 : 0;
    job->IsCopyFtp = ftp ? 1 : 0;
    job->IsDel = user.GetEffCopyIsDel() ? 1 : 0;
    job->Fold = user.GetEffCopyFold();
    SetTrailSlashStr(job->Fold, 0);
    job->FtpAddress = user.GetEffCopyFtpAddress();
    job->FtpFold = user.GetEffCopyFtpFold();
    SetTrailSlashStr(job->FtpFold, 0);
    job->FtpAccount = user.GetEffCopyFtpAccount();
    job->FtpPassword = user.GetEffCopyFtpPassword();
    // the folders the user's recordings are saved in, as the call session names them
    const CUserPrm prm(user, TRUE);
    CString root = AppOptions().GetStr("FoldRoot"), mine = prm.GetUserFold(), prior = prm.GetPriorFold();
    for (CString* f : {&root, &mine, &prior}) {
        SetTrailSlashStr(*f, 0);
        job->RecFolds.push_back(*f);
    }
    return job;
}

int RunningCopyWorkers() {
    return g_copyWorkers.load();
}

BOOL StartCopyWorker(std::unique_ptr<CCopyJob> job) {
    if (!job)
        return FALSE;
    const bool retry = job->RetryOnly;
    const int id = job->UserId;
    if (retry) {
        std::lock_guard<std::mutex> g(g_retryLock);
        if (!g_retrying.insert(id).second)
            return FALSE;
    }
    ++g_copyWorkers;
    try {
        std::thread([j = std::move(job), retry, id]() mutable {
            {
                CCopyRec rec(std::move(j));
                rec.RunCopyProcess();
            }
            if (retry) {
                std::lock_guard<std::mutex> g(g_retryLock);
                g_retrying.erase(id);
            }
            --g_copyWorkers;
        }).detach();
    } catch (const std::system_error&) {
        --g_copyWorkers;
        if (retry) {
            std::lock_guard<std::mutex> g(g_retryLock);
            g_retrying.erase(id);
        }
        return FALSE;
    }
    return TRUE;
}

// ---- pending entries ----

namespace {
const char* const kPendingHeader = "ringmoor pending copy 1\n";
const char* const kPendingExt = ".pnd";
const char* const kPendingTempExt = ".pnd~";
// An entry is a few hundred bytes; nothing larger is read.
constexpr size_t kMaxPendingSize = 8192;
std::atomic<unsigned> g_pendingSerial{0};

bool EndsWith(const std::string& text, const char* end) {
    const size_t n = std::strlen(end);
    return text.size() > n && text.compare(text.size() - n, n, end) == 0;
}

// The folder of the data file, with its slash.
std::string PendingFolder() {
    return SplitPathEx(theDataFile.GetPath()).fold.GetString();
}

// Reads a whole small file; FALSE when it is larger than max or cannot be read.
bool ReadSmallFile(const std::string& path, size_t max, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    out.clear();
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (out.size() + static_cast<size_t>(n) > max) {
            ok = false;
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}
} // namespace

CString MakePendingCopy(const CCopyJob& job) {
    return FormatStr("%s%d\n%c%c%c\n%s", kPendingHeader, job.UserId, job.Priority ? '1' : '0',
                     job.IsCopyFold ? '1' : '0', job.IsCopyFtp ? '1' : '0', job.Path.GetString());
}

BOOL ParsePendingCopy(const char* data, size_t size, CCopyJob& job) {
    if (!data || size > kMaxPendingSize)
        return FALSE;
    const std::string_view text(data, size);
    const size_t header = std::strlen(kPendingHeader);
    if (text.size() < header || text.compare(0, header, kPendingHeader) != 0)
        return FALSE;
    const size_t idEnd = text.find('\n', header);
    if (idEnd == std::string_view::npos)
        return FALSE;
    int id = 0;
    const auto [end, error] = std::from_chars(data + header, data + idEnd, id);
    if (error != std::errc() || end != data + idEnd || idEnd == header)
        return FALSE;
    const size_t flags = idEnd + 1;
    if (text.size() < flags + 5 || text[flags + 3] != '\n')
        return FALSE;
    for (size_t i = flags; i < flags + 3; ++i)
        if (text[i] != '0' && text[i] != '1')
            return FALSE;
    const std::string_view path = text.substr(flags + 4);
    if (path.empty() || path.size() >= PATH_MAX || path.find('\0') != std::string_view::npos ||
        path.find('\n') != std::string_view::npos)
        return FALSE;
    job.UserId = id;
    job.Priority = text[flags] == '1';
    job.IsCopyFold = text[flags + 1] == '1';
    job.IsCopyFtp = text[flags + 2] == '1';
    job.Path = std::string(path).c_str();
    return TRUE;
}

BOOL WritePendingCopy(CCopyJob& job) {
    // A name of its own for every entry, in the order of the saves: the time, the process, a
    // serial number. Written whole under a temporary name and renamed: a killed process leaves
    // the entry whole or not at all. No sync: the entry has to outlive the process, which the
    // kernel's cache does; the recording it stands for is not synced either.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const CString name = FormatStr(
        "%s%016llx-%lx-%x", PendingFolder().c_str(),
        static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
        static_cast<unsigned long>(::getpid()), g_pendingSerial.fetch_add(1));
    const CString text = MakePendingCopy(job);
    const CString temp = name + kPendingTempExt, path = name + kPendingExt;
    const int fd = ::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return FALSE;
    const ssize_t written = ::write(fd, text.GetString(), static_cast<size_t>(text.GetLength()));
    const bool closed = ::close(fd) == 0;
    if (written != text.GetLength() || !closed || ::rename(temp, path) != 0) {
        ::unlink(temp);
        return FALSE;
    }
    job.PendingFile = path;
    return TRUE;
}

void DropPendingCopy(CCopyJob& job) {
    if (job.PendingFile.IsEmpty())
        return;
    ::unlink(job.PendingFile);
    job.PendingFile.Empty();
}

int TakeOverPendingCopies() {
    const std::string folder = PendingFolder();
    std::vector<std::string> entries;
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            struct stat st {};
            if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
                st.st_uid != ::geteuid())
                continue;
            if (EndsWith(name, kPendingTempExt))
                ::unlinkat(::dirfd(dir), e->d_name, 0); // an entry a killed run did not finish
            else if (EndsWith(name, kPendingExt))
                entries.push_back(folder + name);
        }
        ::closedir(dir);
    }
    if (entries.empty())
        return 0;
    std::sort(entries.begin(), entries.end()); // the order of the saves
    int taken = 0;
    bool changed = false;
    // at the start no worker runs yet: the lock is free
    std::lock_guard<std::mutex> data(theDataMutex);
    for (const std::string& entry : entries) {
        std::string bytes;
        auto job = std::make_unique<CCopyJob>();
        if (!ReadSmallFile(entry, kMaxPendingSize, bytes) ||
            !ParsePendingCopy(bytes.data(), bytes.size(), *job) || !Exists(job->Path))
            continue; // not an entry, or its recording is gone: dropped below
        CCopyRec rec(std::move(job));
        if (rec.WriteDownPending()) {
            changed = true;
            ++taken;
        }
    }
    // the entries go once the queues that hold them are on disk; else the next start tries again
    if (changed && !theDataFile.SaveFile())
        return 0;
    for (const std::string& entry : entries)
        ::unlink(entry.c_str());
    return taken;
}
