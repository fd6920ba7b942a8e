#pragma once
// The voice-modem lines the engine can record from. A voice modem's line device has a wave-in
// device of its own, which delivers sound only while the line is off-hook: the list keeps each
// such line with its wave device ids, and the object takes one line off-hook (a call placed
// without dialling a number) for a recording and hangs it up afterwards.
//
// Everything here runs on the GUI thread. Taking a line off-hook and hanging up wait for the
// provider's reply to the request, at most GetReplyTimeout() milliseconds each.

#include "CString.h"
#include "Tapi.h"
#include "WinTypes.h"

#include <vector>

class CAudioDevLink;
class CDebugProt;

struct TapiLineRec {
    CString name;         // the line name of the capabilities
    DWORD lineId = 0;     // the line device id
    int waveInId = -1;    // every listed line has one
    int waveOutId = -1;   // -1: none
    DWORD apiVersion = 0; // negotiated while the list was built
};

namespace dict::audio {
// What the list takes from a line's capability block (`size` bytes as the provider filled them,
// any content): the name, whether it offers automated voice, and which wave ids to ask for
// (neither: the line is left out).
struct LineCapsInfo {
    CString name;
    bool automatedVoice = false;
    bool askWaveIn = false;
    bool askWaveOut = false;
};
LineCapsInfo ReadLineCaps(const BYTE* block, size_t size, DWORD negotiatedVersion);
} // namespace dict::audio

class CTapiDevs {
public:
    // The longest wait for one reply of the provider (a modem that never answers a request must
    // not freeze the program).
    static constexpr DWORD kReplyTimeoutMs = 10000;

    CTapiDevs() = default;
    ~CTapiDevs();
    CTapiDevs(const CTapiDevs&) = delete;
    CTapiDevs& operator=(const CTapiDevs&) = delete;

    // Closes the line and shuts the line application down when held, forgets the call handle
    // without dropping the call, and empties the list.
    void ResetTD();
    // Rebuilds the list from the line devices that offer automated voice and a wave input.
    // Records nothing: a device that fails a step is left out (the trace shows why).
    void InitTD();

    int GetListCount() const { return static_cast<int>(m_lines.size()); }
    // -1 (or "") when the index is not below the count; indexes compare as unsigned values.
    int GetLineID(int index) const;
    CString GetName(int index) const;
    int GetWaveInID(int index) const;
    int GetWaveOutID(int index) const;
    // Index of the first record with that name (exact, case-sensitive) or id; -1 if none.
    int FindByName(const char* name) const;
    int FindByWaveIn(int waveInId) const;
    int FindByWaveOut(int waveOutId) const;

    // Takes the line off-hook: opens a line application and the line and places a call without
    // digits (schema 1: an empty dial string; otherwise ","; schema 0 first sets the modem to
    // tone and blind dialling). TRUE once the provider has accepted the call. Always closes an
    // earlier call first. A failure is recorded in theLastError; device id -1 records nothing.
    BOOL MakeCall(DWORD deviceId, HWND wnd, int schema);
    // Drops and frees the call, closes the line and shuts the line application down; TRUE when
    // all went without error (nothing held: TRUE). After a failure every handle is released.
    BOOL CloseCall();

    // A trace file of its own, written when open; without one (null) the program's general trace
    // as it is at each line written, since the Debug dialog may close and reopen it. Not owned.
    void SetTrace(CDebugProt* general) { m_pTrace = general; }
    void SetReplyTimeout(DWORD ms) { m_replyTimeoutMs = ms; }
    DWORD GetReplyTimeout() const { return m_replyTimeoutMs; }

    // Installs the look-ups of the device stores' link: a line's device id by its name, and the
    // line (device id and name) that records through a wave-in device. The list must outlive it.
    void LinkLookups(CAudioDevLink& link) const;

    HLINEAPP GetLineAppHandle() const { return m_hLineApp; }
    HLINE GetLineHandle() const { return m_hLine; }
    HCALL GetCallHandle() const { return m_hCall; }

private:
    void Trace(const char* text, BOOL withTime = TRUE);
    CDebugProt* TraceFile() const;
    // lineGetID of a wave class into *id (left alone on failure), with its trace points.
    void GetWaveId(HLINE line, const char* deviceClass, int sizePoint, int resultPoint,
                   std::vector<BYTE>& buffer, int* id);
    // Reads the messages until the reply to the request: 0 with the reply's result, or the
    // failure of lineGetMessage when none came in time.
    LONG WaitReply(LONG request, LONG& result);
    // Schema 0: the modem's dialling options; FALSE when recorded.
    BOOL SetModemOptions(DWORD deviceId, DWORD version);
    BOOL FailMakeCall(const char* point, LONG code, const CString& details, DWORD version, bool silent);
    BOOL FailCloseCall(const char* point, LONG code, const CString& details);
    // Releases whatever is held without checks or waits; all handles become 0.
    void ReleaseAll();
    // Closes the line and shuts the line application down, without checks; the call's handle
    // is left to the caller.
    void CloseLineApp();

    std::vector<TapiLineRec> m_lines;
    HANDLE m_hEvent = nullptr;
    HLINEAPP m_hLineApp = 0;
    HLINE m_hLine = 0;
    HCALL m_hCall = 0;
    CDebugProt* m_pTrace = nullptr;
    DWORD m_replyTimeoutMs = kReplyTimeoutMs;
};
