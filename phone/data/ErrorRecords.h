#pragma once
// Error records of the telephone server.
//
// The server runs lines, copy workers and mail threads at once, so it keeps no global last
// error: each failure makes a new record on the heap, held in the error slot of the object that
// failed. Callers up the chain put their location tags in front; the owner then posts the record
// to the main window with WM_MESS_ERROR, whose handler reports and frees it.
//
// The record is the suite's ErrorRecord (point, code, text, details, time, flags); heap records
// never use its keep-first mode.
//
// Location tags are "Class::Method_" with the point number joined at the failure
// ("CDataFile::SaveFile_" + "2"); a caller that passes the failure on adds "its tag:" in front.

#include "CString.h"
#include "ErrorRecord.h"
#include "WaveFormat.h"
#include "WinTypes.h"

#include <memory>

// Posted to the main window: wParam = ErrorRecord* (or 0), lParam = CString* trace copy (or 0);
// the handler owns both (see TakePostedError).
#ifndef WM_MESS_ERROR
#define WM_MESS_ERROR (0x0400 + 1)
#endif

// An error slot: empty, or the one pending record of its owner.
using ErrorSlot = std::unique_ptr<ErrorRecord>;

// Puts a new record into the slot (a record the slot held is freed), stamped with the current
// UTC time. An empty or null text becomes "Unknown error.".
void NewErrorRecord(ErrorSlot& slot, const char* point, DWORD code, const char* text, const char* details,
                    DWORD flags = 0);

// Point := tag + ":" + point; details, when given, are appended. A null record (an empty slot)
// is left alone.
void AddErrorPoint(ErrorRecord* record, const char* tag, const char* details = nullptr);
void AddErrorPoint(ErrorSlot& slot, const char* tag, const char* details = nullptr);

// Appends text to the details; a null record (an empty slot) is left alone.
void AddErrorDetails(ErrorRecord* record, const char* text);
void AddErrorDetails(ErrorSlot& slot, const char* text);

// A location tag with its point number: ErrPoint("CDataFile::SaveFile_", 2) = "CDataFile::SaveFile_2".
CString ErrPoint(const char* tag, int point);

// The window that receives WM_MESS_ERROR; the main window sets itself when it is created.
void SetErrorWindow(HWND hwnd);
HWND GetErrorWindow();

// Posts the slot's record, with a heap copy of the trace when one is given, to the window (the
// error window when hwnd is null) and empties the slot. An empty slot posts nothing and gives
// FALSE. When the post fails the record and the copy are freed here and FALSE is returned.
BOOL PostErrorRecord(ErrorSlot& slot, const char* trace = nullptr, HWND hwnd = nullptr);

// Flags of the failures of the delivery workers (copies, mails), which nobody waits for: one is
// shown only when someone can answer and the same error is not on screen already, otherwise it
// goes to the event log. A retry of a waiting delivery, reported when it first failed, always
// goes to the log alone.
constexpr DWORD ErrFlagDelivery = 0x20000000;
constexpr DWORD ErrFlagRetry = 0x40000000;

// PostErrorRecord for a delivery worker: the record is marked as its failure (with retry, as a
// retry's) first.
BOOL PostDeliveryError(ErrorSlot& slot, BOOL retry = FALSE);

// The receiving side of WM_MESS_ERROR: takes ownership of what the message carries.
struct PostedError {
    std::unique_ptr<ErrorRecord> record;
    std::unique_ptr<CString> trace;
};
PostedError TakePostedError(WPARAM wParam, LPARAM lParam);

// ---- texts of the failures only the telephone server meets ----

// Windows Sockets code; connect tells the texts for a failed connect from the others.
CString GetSockErrText(DWORD code, BOOL connect);
// WinINet code 12001..12156 from the string table; "Unknown error." for the rest.
CString GetInetErrText(DWORD code);
// For 12003 (extended error) the server's last response on the calling thread; empty otherwise.
CString GetInetExtErrText(DWORD code);
// HexDumpText of the text's bytes, without terminator.
CString HexDumpTextStr(const CString& text);
// Details of a wave format: the dumps of its tag name, its description and its bytes (18 for
// PCM, else 18 + cbSize); the dump of "NULL" for a null format.
CString WFmtDetails(const WAVEFORMATEX* format);

// String ids.
constexpr UINT IDS_INET_ERR_BASE = 52768; // + WinINet code
