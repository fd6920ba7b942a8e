// The event log and the SMTP log.

#include "FileProt.h"

#include "ErrorRecord.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "Thread.h"
#include "Utils.h"
#include "WinUser.h"

#include <sys/utsname.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

// The tag and a step number together form the error point, so a step number must keep its meaning:
// 1 is the folder, 2 the file.
constexpr const char* kInitTag = "CFileProt::InitProt_";
constexpr const char* kSmtpInitTag = "CFileProtSMTP::InitProt_";
// Eleven characters with the line end.
constexpr const char* kDashes = "- - - - -\r\n";

// ---- the application's logging state ----
std::mutex g_stateLock;
// Until this is set the two getters read Options and the initial values below are not used;
// nothing here sets it back.
bool g_stateSet = false;
BOOL g_eventUse = TRUE;
int g_eventType = 1;
// Null selects the built-in text of GetSysInfoText.
dict::phone::SysInfoFn g_sysInfo = nullptr;

// ---- the GUI thread's side of a clear: storing its time in the Set store ----
constexpr UINT WM_LOG_STORE_CLEAR = WM_USER + 0x374;
constexpr const char* kSinkClass = "DictLogClearSink";

// Holds its own copies of the option name and time, because it is handled after the writer has
// gone on.
struct ClearTimeJob {
    CString option;
    SYSTEMTIME time{};
};

// Puts the time into the Set store and then writes the store out. Nobody waits for a result, so a
// failure is posted as a record: a new one when WriteRegOpt left none, else the one it made with
// this point added.
void StoreClearTimeNow(const ClearTimeJob& job) {
    CRegOpt& set = AppSet();
    // The time is kept as raw bytes of this size, and ClearDue accepts a value of no other size.
    set.SetBin(job.option, reinterpret_cast<const BYTE*>(&job.time), LOGCLEAR_TIME_SIZE);
    ErrorSlot slot;
    if (!set.WriteRegOpt(slot)) {
        if (!slot)
            NewErrorRecord(slot, ErrPoint("CFileProt::WriteStr_", 6), 0, nullptr, nullptr);
        else
            AddErrorPoint(slot, ErrPoint("CFileProt::WriteStr_", 6));
        PostErrorRecord(slot);
    }
}

LRESULT SinkProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_LOG_STORE_CLEAR) {
        // The sender gives up its pointer once the message is posted, so the job is owned and
        // freed here.
        std::unique_ptr<ClearTimeJob> job(reinterpret_cast<ClearTimeJob*>(wParam));
        if (job)
            StoreClearTimeNow(*job);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Atomic because writer threads read it in StoreClearTime while the GUI thread may be setting it.
std::atomic<HWND> g_sink{nullptr};

// Made on the GUI thread, the first time a log is opened there.
void EnsureSink() {
    // A window's messages are handled on the thread that made it, so another thread must not
    // create the sink. When no GUI thread is known (0), the calling thread makes it.
    const DWORD gui = GetCurrentGuiThreadId();
    if (gui != 0 && gui != GetCurrentThreadId())
        return;
    HWND h = g_sink.load();
    if (h && IsWindow(h))
        return;
    // The window may have to be made again after it was destroyed, but its class is registered
    // once.
    static bool registered = false;
    if (!registered) {
        WNDCLASS wc{};
        wc.lpfnWndProc = SinkProc;
        wc.lpszClassName = kSinkClass;
        RegisterClass(&wc);
        registered = true;
    }
    g_sink = CreateWindowEx(0, kSinkClass, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// Compares the calendar date, not the elapsed time: 23:59 and 00:01 two minutes later are
// different days.
BOOL SameDay(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

CString FileErrText(CFileException* e) {
    return GetFileExcText(e);
}

} // namespace

void dict::phone::SetLogEventState(BOOL use, int type) {
    std::lock_guard<std::mutex> g(g_stateLock);
    g_stateSet = true;
    g_eventUse = use;
    g_eventType = type;
}

void dict::phone::SetSysInfoFn(SysInfoFn fn) {
    std::lock_guard<std::mutex> g(g_stateLock);
    g_sysInfo = fn;
}

BOOL GetLogEventUse() {
    {
        // The inner block ends the lock before Options is read, so the store is not called with
        // g_stateLock held.
        std::lock_guard<std::mutex> g(g_stateLock);
        if (g_stateSet)
            return g_eventUse;
    }
    return AppOptions().GetBool("LogEventUse");
}

int GetLogEventType() {
    {
        std::lock_guard<std::mutex> g(g_stateLock);
        if (g_stateSet)
            return g_eventType;
    }
    return AppOptions().GetInt("LogEventType");
}

CString GetSysInfoText() {
    dict::phone::SysInfoFn fn;
    {
        // The pointer is copied under the lock and called outside it. The mutex is not recursive,
        // so a function that asks for GetLogEventUse would otherwise deadlock.
        std::lock_guard<std::mutex> g(g_stateLock);
        fn = g_sysInfo;
    }
    if (fn)
        return fn();
    // Zeroed, so a failing uname gives empty texts instead of garbage.
    utsname u{};
    ::uname(&u);
    char module[1024] = {};
    GetModuleFileName(nullptr, module, sizeof module);
    CString text;
    text += FormatStr("Product: %s\r\n", GetProductTitle().GetString());
    text += FormatStr("System: a=%d i=%d u=%d p=%d v=[%s %s]\r\n", static_cast<int>(sizeof(void*) * 8), 0, 0,
                      2, u.sysname, u.release);
    text += FormatStr("Main: %s\r\n", module);
    return text;
}

// ============================================================================================

CFileProt::CFileProt(const char* pathOption, const char* clearOption, BOOL header)
    : m_pathOption(pathOption), m_clearOption(clearOption), m_header(header), m_slot(&AppErrorSlot()) {}

// Calls the base form directly: a derived log's part, with its lock, is already destroyed at this
// point.
CFileProt::~CFileProt() {
    CloseProtBase();
}

// In "/a/b.d/KleVEvent" the last point (4) lies before the last slash (6), so ".bak" is appended.
// With neither in the name both positions are -1, which appends too.
CString CFileProt::BackupName(const char* path) {
    const CString p(path ? path : "");
    const int slash = p.ReverseFind('/');
    const int dot = p.ReverseFind('.');
    // only a point inside the file name starts its extension
    if (dot > slash)
        return p.Left(dot) + ".bak";
    return p + ".bak";
}

// Each field is padded, so for four-digit years the stamp is 24 characters long and ends with the
// field separator.
CString CFileProt::StampText(const SYSTEMTIME& t) {
    return FormatStr("%04i.%02i.%02i %02i:%02i:%02i.%03i;", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                     t.wSecond, t.wMilliseconds);
}

BOOL CFileProt::InitProt(const char* path, UINT openMode) {
    return InitProtBase(path, openMode);
}
int CFileProt::WriteStr(const char* text, BOOL stamp, LONGLONG position) {
    return WriteStrBase(text, stamp, position);
}
void CFileProt::CloseProt() {
    CloseProtBase();
}

// Serves both the owners' open and the reopen inside WriteStrBase after a clear. It closes a file
// that is still open first, and creates the folder if needed.
BOOL CFileProt::InitProtBase(const char* path, UINT openMode) {
    EnsureSink();
    CloseProtBase();
    // Copied before m_filePath is assigned, so a path that points into m_filePath stays valid.
    const CString p(path ? path : "");
    m_filePath = p;
    ErrorSlot& slot = *m_slot;
    const PathPartsEx parts = SplitPathEx(p);
    if (!parts.foldNoSlash.IsEmpty() && !IsDirExist(parts.foldNoSlash)) {
        if (!CreateFoldUp(slot, parts.foldNoSlash)) {
            AddErrorPoint(slot, ErrPoint(kInitTag, 1));
            return FALSE;
        }
    }
    CFileException e;
    // modeCreate is added to whatever the caller passes, so modeNoTruncate in openMode decides
    // whether the old lines survive.
    if (!m_file.Open(p, openMode | CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyNone, &e)) {
        if (e.m_strFileName.IsEmpty())
            e.m_strFileName = p;
        NewErrorRecord(slot, ErrPoint(kInitTag, 2), static_cast<DWORD>(e.m_lOsError), FileErrText(&e),
                       FileExcDetails(&e));
        return FALSE;
    }
    // The one place that ends the silence set by a failed write.
    m_ok = TRUE;
    return TRUE;
}

void CFileProt::CloseProtBase() {
    if (m_file.IsOpen())
        m_file.Abort();
}

// Type 1 clears by size, any other value by day. The day check may itself store a first clear
// time.
BOOL CFileProt::ClearDue(const SYSTEMTIME& now) {
    if (AppOptions().GetInt("LogTypeClear") == 1) {
        // The option counts units of 1048576 bytes: 0.01 gives 10485.76, so 10485 bytes stay and
        // 10486 are cleared.
        const double limit = AppOptions().GetDouble("LogFileSize") * 1048576.0;
        return static_cast<double>(m_file.GetLength()) > limit;
    }
    SYSTEMTIME last{};
    // The object's own time goes first, because the Set store may still hold the old day while the
    // posted job waits.
    if (m_haveClear) {
        last = m_lastClear;
    } else if (!AppSet().HasBin(m_clearOption)) {
        // no clear time yet: today is the first, stored on the GUI thread like every later one
        StoreClearTime(now);
        return FALSE;
    } else if (AppSet().GetBin(m_clearOption, reinterpret_cast<BYTE*>(&last), LOGCLEAR_TIME_SIZE) !=
               LOGCLEAR_TIME_SIZE) {
        // A stored value of another size is no usable time, so the log is left as it is.
        return FALSE;
    }
    return !SameDay(last, now);
}

void CFileProt::StoreClearTime(const SYSTEMTIME& now) {
    // Remembered before anything is posted, so the next write of this log sees the clear at once.
    m_lastClear = now;
    m_haveClear = TRUE;
    auto job = std::make_unique<ClearTimeJob>();
    job->option = m_clearOption;
    job->time = now;
    HWND sink = g_sink.load();
    // Without a sink there is nobody to post to, and the time is stored on the calling thread.
    if (GetCurrentGuiThreadId() == GetCurrentThreadId() || !sink) {
        StoreClearTimeNow(*job);
        return;
    }
    // If posting fails, job still owns the memory and frees it; the time then stays in m_lastClear
    // only.
    if (PostMessage(sink, WM_LOG_STORE_CLEAR, reinterpret_cast<WPARAM>(job.get()), 0))
        job.release(); // the GUI thread frees it
}

// Returns 0 so that WriteStrBase can return it directly as "nothing written". The record goes
// through a local slot and is posted, since the writer may be a mail thread.
int CFileProt::Fail(int step, DWORD code, const CString& text, const CString& details) {
    ErrorSlot slot;
    NewErrorRecord(slot, ErrPoint("CFileProt::WriteStr_", step), code, text, details);
    PostErrorRecord(slot);
    m_ok = FALSE;
    return 0;
}

// Clears the log first when that is due, then writes stamp and text and flushes. The variable step
// follows the progress, so that the catch block at the end can name the failing part: 7
// positioning, 8 the stamp, 9 the header or text.
int CFileProt::WriteStrBase(const char* text, BOOL stamp, LONGLONG position) {
    if (!m_file.IsOpen() || !m_ok)
        return 0;
    SYSTEMTIME now{};
    // One time serves the clear check, the stored clear time and the stamp, so they cannot fall on
    // different days.
    GetLocalTime(&now);
    int step = 7;
    try {
        if (ClearDue(now)) {
            m_file.Abort();
            const CString path = m_filePath;
            const CString backup = BackupName(path);
            // MoveFile does not replace an existing file, so the older backup has to go first.
            if (GetFileAttributes(backup) != INVALID_FILE_ATTRIBUTES && !DeleteFile(backup)) {
                // Fetched at once, before another call can overwrite it.
                const DWORD code = GetLastError();
                return Fail(2, code, GetWinErrText(code), HexDumpTextStr(path) + HexDumpTextStr(backup));
            }
            if (!MoveFile(path, backup)) {
                const DWORD code = GetLastError();
                return Fail(3, code, GetWinErrText(code), HexDumpTextStr(path) + HexDumpTextStr(backup));
            }
            // InitProtBase reports into *m_slot. A local slot takes its place for this call, so
            // the failure can be posted from here; the old slot is put back before the result is
            // looked at.
            ErrorSlot* old = m_slot;
            ErrorSlot local;
            m_slot = &local;
            const BOOL reopened = InitProtBase(path, LOG_OPEN_EMPTY);
            m_slot = old;
            if (!reopened) {
                AddErrorPoint(local, ErrPoint("CFileProt::WriteStr_", 5));
                PostErrorRecord(local);
                m_ok = FALSE;
                return 0;
            }
            // Stored after the reopen has succeeded, so a clear that failed earlier remains due.
            StoreClearTime(now);
            step = 9;
            CString head = GetSysInfoText();
            if (m_header) {
                head += kDashes;
                // With the log off or another type there is no column line, and the two dash lines
                // follow each other.
                if (GetLogEventUse()) {
                    const int type = GetLogEventType();
                    if (type == 2)
                        head += "Date\\Time;DevName;DevID;UserName;UserSysID;Activity;FileName;Note\r\n";
                    else if (type == 1)
                        head += "Date\\Time;UserName;UserID;User variable file name component\r\n";
                }
                head += kDashes;
            }
            m_file.Write(head.GetString(), static_cast<UINT>(head.GetLength()));
        }
        step = 7;
        // A given position overwrites the bytes there and inserts nothing.
        if (position < 0)
            m_file.SeekToEnd();
        else
            m_file.Seek(position, CFile::begin);
        if (stamp) {
            step = 8;
            const CString s = StampText(now);
            m_file.Write(s.GetString(), static_cast<UINT>(s.GetLength()));
        }
        step = 9;
        const size_t n = text ? std::strlen(text) : 0;
        if (n)
            m_file.Write(text, static_cast<UINT>(n));
        m_file.Flush();
        // The end of the file, not of the text: two characters written at 0 into ten bytes return
        // 10.
        return static_cast<int>(m_file.SeekToEnd());
    } catch (CFileException* e) {
        if (e->m_strFileName.IsEmpty())
            e->m_strFileName = m_filePath;
        // Code, text and details are copied out before Delete frees the exception.
        const DWORD code = static_cast<DWORD>(e->m_lOsError);
        const CString msg = FileErrText(e);
        const CString details = FileExcDetails(e);
        e->Delete();
        return Fail(step, code, msg, details);
    }
}

// ============================================================================================

CFileProtEvent::CFileProtEvent() : CFileProt("LogEventFile", "LastTimeLogClearEvent", TRUE) {}

int CFileProtEvent::WriteStr(const char* text, BOOL stamp, LONGLONG position) {
    // Keeps a clear, the stamp and the text of one call together when several threads write.
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return WriteStrBase(text, stamp, position);
}

void CFileProtEvent::CloseProt() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    CloseProtBase();
}

void WriteEventNote(const char* text) {
    if (!GetLogEventUse())
        return;
    const int type = GetLogEventType();
    // The stamp already ends in ";". For type 2 four more put the text in the sixth field,
    // Activity; for type 1 three more leave user name, ID and component empty before it.
    const char* shape = type == 1 ? ";;;%s\r\n" : type == 2 ? ";;;;%s\r\n" : "%s\r\n";
    AppEventLog().WriteStr(FormatStr(shape, text ? text : ""), TRUE);
}

CFileProtSMTP::CFileProtSMTP() : CFileProt("LogSmtpFile", "LastTimeLogClearSmtp", FALSE) {}

BOOL CFileProtSMTP::InitProt(const char* path, UINT openMode) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    CString p(path ? path : "");
    BOOL changed = FALSE;
    if (p == AppOptions().GetStr("LogEventFile")) {
        // the SMTP log never shares the event log's file
        const PathPartsEx parts = SplitPathEx(p);
        CString temp;
        if (!GetUniqueFileName(GetErrorSlot(), parts.fold, parts.fname, &temp)) {
            AddErrorPoint(GetErrorSlot(), ErrPoint(kSmtpInitTag, 1));
            return FALSE;
        }
        // Only the free number is wanted from the temporary file. If KleVEvent1.tmp exists,
        // KleVEvent2.tmp is made and removed, and the log becomes KleVEvent2.log.
        DeleteFile(temp);
        const PathPartsEx made = SplitPathEx(temp);
        p = parts.fold + made.fname + parts.ext;
        changed = TRUE;
    }
    if (!InitProtBase(p, openMode)) {
        AddErrorPoint(GetErrorSlot(), ErrPoint(kSmtpInitTag, 2));
        return FALSE;
    }
    // The new path is stored only after it could be opened.
    if (changed)
        AppOptions().SetStr("LogSmtpFile", p);
    return TRUE;
}

int CFileProtSMTP::WriteStr(const char* text, BOOL stamp, LONGLONG position) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return WriteStrBase(text, stamp, position);
}

void CFileProtSMTP::CloseProt() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    CloseProtBase();
}

CFileProtEvent& AppEventLog() {
    // Built at the first call; C++ makes this initialisation safe when threads arrive together.
    static CFileProtEvent log;
    return log;
}

CFileProtSMTP& AppSmtpLog() {
    static CFileProtSMTP log;
    return log;
}
