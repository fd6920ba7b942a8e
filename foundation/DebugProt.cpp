/*
 * Appends text to a shared trace file, or overwrites it at a given offset, under one lock per
 * object. Any failure inside WriteProt ends in Abort, after which the stream is null and later
 * calls return 0 at once.
 */
#include "DebugProt.h"

#include "ErrorRecord.h"
#include "Time.h"

#include <cstring>

CDebugProt::CDebugProt(const char* path) {
    CFileException e;
    if (!Open(path, kOpenMode, &e)) {
        CString details = FileExcDetails(&e);
        details += HexDumpTextSz(path);
        theLastError.Set("CDebugProt::CDebugProt_1", static_cast<DWORD>(e.m_lOsError), GetFileExcText(&e),
                         details, 0);
    }
}

CDebugProt::~CDebugProt() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_pStream || IsOpen())
        Abort();
}

LONGLONG CDebugProt::WriteProt(const char* text, BOOL withTime, LONGLONG position) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pStream)
        return 0;
    try {
        if (position == -1) {
            // Needed for each append, as a positioned write may have left the file position
            // elsewhere.
            SeekToEnd();
            if (withTime) {
                SYSTEMTIME st;
                GetLocalTime(&st);
                char prefix[40];
                int n = std::snprintf(prefix, sizeof prefix, "%04i.%02i.%02i_%02i:%02i:%02i.%03i ", st.wYear,
                                      st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
                Write(prefix, static_cast<UINT>(n));
            }
        } else {
            // The int thrown here is caught below, so a bad offset also closes the trace.
            if (position < 0)
                throw 0;
            Seek(position, CFile::begin);
        }
        if (text)
            Write(text, static_cast<UINT>(std::strlen(text)));
        // Kept inside the try block so that an error held back by buffering surfaces in this call.
        Flush();
        return static_cast<LONGLONG>(GetPosition());
    } catch (CFileException* e) {
        e->Delete();
    } catch (int) {
    }
    Abort();
    return 0;
}
