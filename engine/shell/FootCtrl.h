#pragma once
// One foot-pedal device opened by this process: a joystick whose buttons are the pedals, the
// foot switch on a serial port or on USB (through its two vendor libraries), or the USB foot
// pedal (through its vendor library). The device turns its button changes into pedal events
// for the window that uses it last, learns which codes belong to which pedal, and keeps other
// running copies away from the device with a named mutex while it holds it.
//
// Devices are made, found and destroyed by the foot-pedal map (FootMap.h); everything runs on
// the GUI thread.
//
// Events: the client message (WM_FCPEDAL) is posted to the active client with wParam 1 for a
// pedal down, 0 for a pedal up and 0xFFFF for a device failure, lParam the pedal 1..3; in
// learn mode a final (0, 0) ends learning.

#include "ErrorRecord.h"
#include "FrameWnd.h"
#include "PedalLibs.h"

#include <memory>
#include <vector>

class CFootMap;
class CFootCtrl;
class CDebugProt;

// The main view's pedal event and free-device messages.
#ifndef WM_FCPEDAL
#define WM_FCPEDAL (WM_USER + 14)
#endif
#ifndef WM_FCFREEDEV
#define WM_FCFREEDEV (WM_USER + 15)
#endif

// Device id: kind in bits 24-31, the switch's connection in bits 8-15, and the joystick
// index, USB switch index or serial port bit in bits 0-7. The same layout is the
// suppression mask.
constexpr DWORD FC_KIND_MASK = 0xFF000000;
constexpr DWORD FC_KIND_JOYSTICK = 0x01000000;
constexpr DWORD FC_KIND_OLYMPUS = 0x02000000;
constexpr DWORD FC_KIND_INFINITY = 0x04000000;
constexpr DWORD FC_CONN_MASK = 0x0000FF00;
constexpr DWORD FC_CONN_RS232C = 0x00000100;
constexpr DWORD FC_CONN_USB = 0x00000400;
constexpr DWORD FC_INDEX_MASK = 0x000000FF;

inline DWORD FCKind(DWORD id) {
    return id & FC_KIND_MASK;
}
inline DWORD FCConn(DWORD id) {
    return id & FC_CONN_MASK;
}
inline DWORD FCIndex(DWORD id) {
    return id & FC_INDEX_MASK;
}

// Device status.
enum : int {
    FCST_OK = 0,          // open and working
    FCST_UNSUPPORTED = 1, // this kind cannot work on this system
    FCST_SUPPRESSED = 2,  // hidden by the suppression mask
    FCST_NOLIBRARY = 3,   // vendor library missing or incomplete
    FCST_OPENFAILED = 4,  // opening failed
    FCST_READFAILED = 5,  // reading failed while scanning
};

// wParam of a device failure event.
constexpr WPARAM FC_EVENT_FAILURE = 0xFFFF;
// The placeholder client: keeps a device open without receiving events.
#define FC_PLACEHOLDER_WND (reinterpret_cast<HWND>(1))

struct FCtrlClient {
    HWND hWnd;
    int nPedals; // 2 or 3
};

// The hidden window of a device: its timer 1 polls joysticks and the USB pedal, and the switch
// libraries post their switch codes to it.
class CFCtrlWnd : public CFrameWnd {
public:
    explicit CFCtrlWnd(CFootCtrl* owner) : m_pOwner(owner) { m_bAutoDelete = FALSE; }

protected:
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnVendorMsg(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    CFootCtrl* m_pOwner;
};

class CFootCtrl {
public:
    // Creates and opens the device; read the result with GetStatus of the map.
    CFootCtrl(CFootMap* map, DWORD id, LPCTSTR name, HWND client, int pedals);
    // Closes the device and tells other instances that it is free.
    ~CFootCtrl();
    CFootCtrl(const CFootCtrl&) = delete;
    CFootCtrl& operator=(const CFootCtrl&) = delete;

    // (Re)opens the device and sets the status.
    BOOL InitFCtrl();
    bool IsSame(DWORD id, LPCTSTR name) const;
    bool IsEmpty() const { return m_Clients.empty(); }
    void AddClient(HWND wnd, int pedals);
    // Every entry of the window; 0 = all.
    void RemoveClient(HWND wnd);
    bool IsDevSupported() const;

    void SetScanning(BOOL on, BOOL learn);
    // The input: the switch code of WM_FCVENDORMSG, or 0 from the timer.
    void ScanActive(UINT code);

    // From the 5 ints (null: the kind's default map) and the pedal count (0: keep).
    void InitPedalMap(const int* map, int pedals);
    void GetPedalMap(int* map) const;
    // 0 valid, 1 incomplete, 2 two pedals share a code.
    int CheckMap() const;
    void GetDevInfo(DWORD* id, CString* name, HWND* active, int* pedals) const;
    // Looks for the joystick of this name under another index; the id follows the find.
    bool SetNewJoystick();

    int GetStatus() const { return m_nStatus; }
    const ErrorRecord& GetError() const { return m_Err; }
    DWORD GetId() const { return m_dwID; }
    const CString& GetName() const { return m_strName; }

    // The switch vendor's selection of device and ports in the current user's settings.
    static void SaveRegConnect_Olympus();
    static void SetRegConnect_Olympus(DWORD connection, DWORD portBit);
    static void ResetRegConnect_Olympus();

private:
    void RecordFailure(const char* tag, DWORD code, const CString& text, const CString& moreDetails);
    CString IdNameDetails() const;
    void Post(WPARAM wParam, LPARAM lParam) const;
    HWND ActiveWindow(int* pedals) const;
    void ScanOlympus(UINT code, HWND active, int pedals);
    void ScanButtons(UINT state, HWND active, int pedals);
    int MapSlot(int pedal, int pedals) const { return (pedals == 2 && pedal == 2) ? 3 : pedal; }

    std::vector<FCtrlClient> m_Clients;
    DWORD m_dwID;
    CString m_strName;
    int m_nDefPedals = 3;
    int m_nStatus = FCST_OK;
    HANDLE m_hMutex = nullptr;
    bool m_bMutexOwned = false;
    std::unique_ptr<CFCtrlWnd> m_pWnd;
    int m_PedalMap[5] = {0, 0, 0, 0, 0};
    bool m_bHasMap = false;
    UINT m_nLastState = 0;
    BOOL m_bScanning = FALSE;
    BOOL m_bLearn = FALSE;
    int m_nLearnCount = 0;
    int m_nReportLen = 0;
    ErrorRecord m_Err;
    CFootMap* m_pMap;
};

// The set of pedals down in what the USB pedal's library read (got bytes of the buffer, at
// most size), and the report length once it can be told (0 until then, then 2 or 3).
UINT InfinityReportState(const BYTE* buffer, int got, int size, int& reportLen);

bool IsSameFCtrl(DWORD id1, LPCTSTR name1, DWORD id2, LPCTSTR name2);
CString GetFCtrlMutexName(DWORD id, LPCTSTR name);
bool IsFCtrlBusy(DWORD id, LPCTSTR name);
// Display name of a device; for joysticks the buffer holds the product name on entry.
void GetFCtrlName(DWORD id, LPTSTR name, int size);
// The joystick's OEM name (number from 1); the buffer holds the product name on entry.
void GetJoystickOEMName(int number, LPTSTR name, int size);

// The general trace file the pedal code writes its trace lines to (none: no tracing). The
// application sets it when it opens its trace files.
void SetFootTraceFile(CDebugProt* file);
void FootTrace(const char* format, ...);
