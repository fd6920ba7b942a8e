#pragma once
// The trace file: a text file that grows across runs. Lines may be headed by the local time
// ("2024.01.31_12:34:56.789 "); whole reports are written straight into its stream.
//
// The file is opened as a text stream (a LF written reaches the file as CR LF), created when
// missing and never truncated, for reading and writing, others may read but not write.
// Writing never records an error: a write that fails closes the trace for good.
//
// Each trace file has a lock: WriteProt holds it from its seek to the position it returns,
// and a writer that uses GetStream holds it (Lock) for the whole of its report.

#include "File.h"
#include "WinTypes.h"

#include <mutex>

class CDebugProt : public CStdioFile {
public:
    // The open mode: modeCreate | modeNoTruncate | modeReadWrite | shareDenyWrite.
    static constexpr UINT kOpenMode = modeCreate | modeNoTruncate | modeReadWrite | shareDenyWrite;

    // Opens the file; a failure is recorded at "CDebugProt::CDebugProt_1" and leaves it closed.
    explicit CDebugProt(const char* path);
    ~CDebugProt() override;

    // Writes the text: at the end (position -1), headed by the time when withTime is set, or
    // at that offset from the start without a time. Returns the file position after the text,
    // or 0 when the file is closed or the write failed (the file is then closed).
    LONGLONG WriteProt(const char* text, BOOL withTime, LONGLONG position = -1);
    // The open C stream, or null when closed.
    FILE* GetStream() const { return m_pStream; }
    // The file's lock (re-entrant), for writers that format into GetStream.
    std::recursive_mutex& Lock() { return m_lock; }

private:
    std::recursive_mutex m_lock;
};
