#pragma once
// The call trace of one telephone line: one text line per step of the call (prompts, digits,
// engine calls, errors), copied into the error report when something fails during the call.
//
// The buffer has a fixed size. Once the fill reaches the threshold a gap marker "[...]" is
// written; from then on, when a line does not fit, the oldest whole lines after the marker go.
// FixHead (called after the login) lowers the threshold to the current fill, so the connection
// and the login stay at the head of the trace.
//
// While the caller types a password the line is in password entry: digits written with
// WriteDigit then show as "*", so the password never reaches an error report or a log.
//
// Used from the user-interface thread only.

#include "CString.h"
#include "WinTypes.h"

#include <memory>

class CProtBuf {
public:
    explicit CProtBuf(int size);
    ~CProtBuf();
    CProtBuf(const CProtBuf&) = delete;
    CProtBuf& operator=(const CProtBuf&) = delete;

    // Frees any buffer and starts an empty trace (the start of a call). The threshold starts
    // again at size - 20000, so each call keeps its own head.
    void Alloc();
    // Releases the trace (the end of a call); fill and cut back to 0.
    void Free();
    // Appends one line, with the local time "hh:mm:ss.mmm  " in front when stamp is set.
    // Nothing happens while no buffer is allocated.
    void WriteStr(const char* text, BOOL stamp);
    // Writes a line that shows a keypad digit: the first "%c" of the text is replaced by the
    // digit, or by "*" in password entry.
    void WriteDigit(const char* text, char digit, BOOL stamp);
    // Everything written so far stays for the rest of the call.
    void FixHead();

    // Password entry on or off (the session switches it around the password prompt).
    void SetPasswordEntry(BOOL on) { m_passwordEntry = on ? TRUE : FALSE; }
    BOOL IsPasswordEntry() const { return m_passwordEntry; }
    // The character to trace for a keypad digit: '*' in password entry.
    char TraceDigit(char digit) const { return m_passwordEntry ? '*' : digit; }

    // The trace text; null while no buffer is allocated.
    const char* GetText() const { return m_buffer.get(); }
    int GetSize() const { return m_size; }
    int GetThreshold() const { return m_threshold; }
    int GetFill() const { return m_fill; }
    int GetCut() const { return m_cut; }

    // The stamped form of a line at the given time ("hh:mm:ss.mmm  text").
    static CString StampLine(const char* text, const SYSTEMTIME& time);

private:
    void PutLine(const char* line, int length);

    std::unique_ptr<char[]> m_buffer;
    int m_size;
    int m_threshold;
    int m_fill = 0;
    int m_cut = 0;
    BOOL m_passwordEntry = FALSE;
};

// Bytes of each line's trace.
constexpr int kLineTraceSize = 100000;
