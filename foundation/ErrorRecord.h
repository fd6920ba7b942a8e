#pragma once
// The error record: every routine of the suite that fails records where and why in
// theLastError and returns FALSE; its callers add their location tags in front
// ("COpt::OnApply_1:COptProf::WriteRegOpt_1"), and the top level reports the whole chain.
//
// Each operation takes the record's own lock for its whole duration and never across
// calls; text lookups and details builders keep no state and take no lock.

#include "CString.h"
#include "File.h"
#include "WaveFormat.h"
#include "WinTypes.h"

#include <mutex>

// Flags bit: the report window offers no e-mail button (set by the mail functions' own failures).
constexpr DWORD ErrFlagNoMail = 0x10000000;

// The string id of "Unknown error.", the text of every lookup that finds none.
constexpr UINT IDS_UNKNOWN_ERROR = 64767;

class ErrorRecord {
public:
    ErrorRecord();
    ~ErrorRecord();
    // Value semantics: a copy takes all fields of the other record (under its lock).
    ErrorRecord(const ErrorRecord& other);
    ErrorRecord& operator=(const ErrorRecord& other);

    // Empties the six data fields. The keep-first mode is kept; Set-refused becomes 1, so that
    // AddPoint and SetText stay silent until the next accepted Set. Returns 0.
    int Clear();
    // Records an error, unless an error is held and keep-first mode is on (then refused).
    void Set(const char* tag, DWORD code, const char* text, const char* details, DWORD flags);
    // Point becomes tag + ":" + Point, unless the last Set was refused (or none was accepted).
    void AddPoint(const char* tag);
    // Replaces Text, unless the last Set was refused (or none was accepted).
    void SetText(const char* text);
    // Appends to Details (always).
    void AddDetails(const char* text);
    BOOL IsSet() const;

    int GetKeepFirst() const;
    // Saves the mode (one level) and sets the new one.
    void PushKeepFirst(int mode);
    // Restores the saved mode.
    void PopKeepFirst();

    // Takes the six data fields of the other record; Set-refused becomes 0 when it holds an
    // error. Returns IsSet().
    BOOL CopyFrom(const ErrorRecord& other);
    // Writes the six data fields into the other record (its modes stay).
    void CopyTo(ErrorRecord& other) const;

    CString GetPoint() const;
    CString GetText() const;
    CString GetDetails() const;
    DWORD GetCode() const;
    DWORD GetFlags() const;
    // UTC time of the last accepted Set; zero when empty (a copy, read under the lock).
    FILETIME GetTime() const;
    // Set-refused flag (0 or 1).
    int GetSetRefused() const;

    // Details text of a wave format: tag name, description and the structure as hex dumps;
    // the dump of "NULL" for a null format.
    CString WFmtDetails(const WAVEFORMATEX* format);

private:
    struct Fields {
        CString point;
        DWORD code = 0;
        CString text;
        CString details;
        FILETIME time{0, 0};
        DWORD flags = 0;
    };
    mutable std::mutex m_lock;
    Fields m_data;
    int m_keepFirst = 0;
    int m_savedKeepFirst = 0;
    int m_setRefused = 1;
};

// The program's one error record (constructed on first use, lives until exit).
ErrorRecord& TheLastErrorRecord();
#define theLastError (TheLastErrorRecord())

namespace dict {
// Names a format's tag and describes the format (the codec manager installs it); returns
// FALSE when it cannot, leaving the texts empty.
using WaveFormatNamer = BOOL (*)(const WAVEFORMATEX* format, CString& tagName, CString& description);
void SetWaveFormatNamer(WaveFormatNamer namer);
} // namespace dict

// Message texts by source of the code; never empty ("Unknown error." when the source has none).
CString GetWinErrText(DWORD code);
CString GetMMErrText(DWORD code);
CString GetMapiErrText(DWORD code);
CString GetTapiErrText(DWORD code);
CString GetDssErrText(DWORD code);
// The exception's own message; empty for null, "Unknown error." for an empty message.
CString GetFileExcText(const CFileException* e);

// Hex dump with 12 bytes a line; empty for length 0.
CString HexDumpText(const void* data, UINT length);
// HexDumpText of the text's characters (terminator excluded); empty for null.
CString HexDumpTextSz(const char* text);
// Dumps of the exception's cause, OS error and file name; empty for null.
CString FileExcDetails(const CFileException* e);
