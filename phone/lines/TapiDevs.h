#pragma once
// The telephone server's TAPI line application: it opens TAPI, examines every line device,
// keeps one line object for each device that can serve as a dictation line and turns TAPI's
// events (a new call, rings, call states, keypad digits, a closed or removed device) into steps
// of the lines. One object in the program (the application's), reached by the callback through
// theTapiDevs. GUI thread only: TAPI delivers its callbacks through a hidden window.

#include "CString.h"
#include "Tapi.h"
#include "WinTypes.h"

#include <memory>
#include <vector>

class TD;
class CFile;

// The prompt and digit files are the same for every line: each is held open (others may read it,
// not change it) once for the whole server, shared by the lines that protect it, and closed with
// the last of them. Null when the file cannot be opened, or when opening it would eat into the
// descriptors the server keeps in reserve for its lines, sockets and windows: then the file stays
// unprotected, and the event log says so once.
std::shared_ptr<CFile> HoldSysFile(const CString& path);

class CTapiDevs {
public:
    CTapiDevs();
    ~CTapiDevs();
    CTapiDevs(const CTapiDevs&) = delete;
    CTapiDevs& operator=(const CTapiDevs&) = delete;

    BOOL DevInitialize();
    void ResetDevs();
    void CloseDevs();
    TD* FindByLine(HLINE hLine);
    TD* FindByCall(HCALL hCall);
    void RemoveDev(DWORD devId);
    static void LineCallBackProc(DWORD hDevice, DWORD dwMessage, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                 DWORD_PTR dwParam2, DWORD_PTR dwParam3);
    static BOOL HasDevClass(const char* name, const LINEDEVCAPS* caps);
    static LONG GetDevCaps(HLINEAPP app, DWORD devId, DWORD apiVersion, std::vector<BYTE>& block);
    static LONG GetDevStatus(HLINE hLine, std::vector<BYTE>& block);
    static LONG GetLineID(HLINE hLine, const char* deviceClass, std::vector<BYTE>& block);
    static LONG GetWaveID(HLINE hLine, const char* deviceClass, DWORD& id);
    static LONG GetPortName(HLINE hLine, CString& name);

    // The lines by device index.
    int GetSize() const { return static_cast<int>(m_lines.size()); }
    TD* GetAt(int index) const;
    // The line whose timers carry this key (the high word of a line timer id).
    TD* FindByTimerKey(int key) const;
    // Whether the pointer names one of the lines.
    BOOL IsLine(const TD* line) const;
    HLINEAPP GetLineApp() const { return m_hLineApp; }

private:
    void OnEvent(DWORD hDevice, DWORD msg, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3);
    void CallHeader(TD* line);
    void Answer(TD* line, const CString& args);
    void StartOfCall(TD* line, const CString& args);
    void LogReply(LONG code, const CString& args);

    std::vector<std::unique_ptr<TD>> m_lines;
    HLINEAPP m_hLineApp = 0;
};

extern CTapiDevs* theTapiDevs;
