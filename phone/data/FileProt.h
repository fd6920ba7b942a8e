#pragma once
// The telephone server's two text logs: the event log and the SMTP log. One writer class opens
// a log, stamps lines, clears the log daily or by size into one ".bak" generation and writes the
// diagnostic header after a clear. Failures become error records; a failed write silences the
// log until it is opened again.
//
// The SMTP log is written from the mail threads too: its three operations run under its own
// lock, and the clear time it stores is handed to the GUI thread, which owns the Set store.

#include "CString.h"
#include "ErrorRecords.h"
#include "PhoneProduct.h"
#include "File.h"
#include "Time.h"
#include "WinTypes.h"

#include <mutex>

// Activity words of the event log.
constexpr UINT IDS_LOG_RUN_APP = 58276;
constexpr UINT IDS_LOG_CLOSE_APP = 58277;
constexpr UINT IDS_LOG_DISCONNECT = 58278;
constexpr UINT IDS_LOG_LOGIN = 58279;
constexpr UINT IDS_LOG_LOGOFF = 58280;
constexpr UINT IDS_LOG_INIT = 58281;
constexpr UINT IDS_LOG_CONNECT = 58282;
constexpr UINT IDS_LOG_RUN_EVENT = 58283;
constexpr UINT IDS_LOG_CLOSE_EVENT = 58284;
constexpr UINT IDS_LOG_START_SERVICE = 58285;
constexpr UINT IDS_LOG_CLOSE_SERVICE = 58286;

// The open modes the owners use: at start-up and after an options change, and after a clear.
constexpr UINT LOG_OPEN_KEEP = CFile::modeCreate | CFile::modeNoTruncate | CFile::typeBinary;
constexpr UINT LOG_OPEN_EMPTY = CFile::modeCreate | CFile::typeBinary;

class CFileProt {
public:
    CFileProt(const char* pathOption, const char* clearOption, BOOL header);
    virtual ~CFileProt();
    CFileProt(const CFileProt&) = delete;
    CFileProt& operator=(const CFileProt&) = delete;

    // Opens (creates) the log with the mode plus read-write and share-deny-none. Failures go to
    // the error slot. Tag "CFileProt::InitProt_".
    virtual BOOL InitProt(const char* path, UINT openMode);
    // Writes the text (with the stamp when asked) at the position (-1: the end); the end of the
    // file after writing, or 0 when nothing was written. Tag "CFileProt::WriteStr_".
    virtual int WriteStr(const char* text, BOOL stamp = TRUE, LONGLONG position = -1);
    virtual void CloseProt();

    BOOL IsOk() const { return m_ok; }
    // The slot failures of InitProt go to (the application's slot unless set).
    void SetErrorSlot(ErrorSlot* slot) { m_slot = slot ? slot : &AppErrorSlot(); }
    ErrorSlot& GetErrorSlot() { return *m_slot; }
    // The path the log was last opened with.
    const CString& GetFilePath() const { return m_filePath; }

    // The backup name of a log: the file name's extension replaced by ".bak" (appended when the
    // name has none).
    static CString BackupName(const char* path);
    // The stamp of a line: "yyyy.mm.dd hh:mm:ss.mmm;".
    static CString StampText(const SYSTEMTIME& time);

protected:
    BOOL InitProtBase(const char* path, UINT openMode);
    int WriteStrBase(const char* text, BOOL stamp, LONGLONG position);
    void CloseProtBase();

private:
    BOOL ClearDue(const SYSTEMTIME& now);
    // Stores the clear time in the Set store and writes it (on the GUI thread).
    void StoreClearTime(const SYSTEMTIME& now);
    int Fail(int step, DWORD code, const CString& text, const CString& details);

    CStdioFile m_file;
    BOOL m_ok = FALSE;
    CString m_pathOption;
    CString m_clearOption;
    BOOL m_header = FALSE;
    ErrorSlot* m_slot;
    CString m_filePath;
    BOOL m_haveClear = FALSE; // m_lastClear holds the latest clear, not yet seen in Set
    SYSTEMTIME m_lastClear{};
};

class CFileProtEvent : public CFileProt {
public:
    CFileProtEvent();
    // Lines, copy workers and the mail threads write into it at once.
    int WriteStr(const char* text, BOOL stamp = TRUE, LONGLONG position = -1) override;
    void CloseProt() override;

private:
    std::recursive_mutex m_lock;
};

class CFileProtSMTP : public CFileProt {
public:
    CFileProtSMTP();
    // When the path is the event log's stored path, opens a numbered sibling in the same folder
    // and stores its path as LogSmtpFile. Tag "CFileProtSMTP::InitProt_".
    BOOL InitProt(const char* path, UINT openMode) override;
    int WriteStr(const char* text, BOOL stamp = TRUE, LONGLONG position = -1) override;
    void CloseProt() override;

private:
    std::recursive_mutex m_lock;
};

// The application's logging state in force (read from Options until the application sets it).
namespace dict::phone {
void SetLogEventState(BOOL use, int type);
// The diagnostic header written at the top of a cleared log (the application's own, when set).
using SysInfoFn = CString (*)();
void SetSysInfoFn(SysInfoFn fn);
} // namespace dict::phone
BOOL GetLogEventUse();
int GetLogEventType();
// "Product: %s\r\nSystem: ...\r\nMain: %s\r\n".
CString GetSysInfoText();

// The application's two logs.
CFileProtEvent& AppEventLog();
// A line of the server's own (not a recording's) into the event log, when it is in use, in the
// shape of the log's type: after the empty fields of a recording's line ("Report" and "Details"),
// alone on its line at the "Debugging" level. From any thread.
void WriteEventNote(const char* text);
CFileProtSMTP& AppSmtpLog();
