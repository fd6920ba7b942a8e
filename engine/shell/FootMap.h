#pragma once
// The process's registry of open foot-pedal devices. Windows connect to a device through it
// and get a small handle (from 1, never reused); several windows may share one device, of
// which only the most recently activated receives the pedal events; a device is opened when
// its first window connects and closed when its last window leaves. The map also loads the
// three vendor libraries (built-in modules, VendorModule.h), lists the devices that are
// present and answers the clients' questions about a device. GUI thread only.
//
// What the application does with it:
//   at start:          theApp keeps one CFootMap; SetFootTraceFile(general trace file)
//   main view shown:   SetParam({FCMaskSupp, WM_FCPEDAL, WM_FCFREEDEV, main window class,
//                      main window, automation mode, FCTimeScan, FCTimeCloseCOM});
//                      with FCEnable: h = Connect(FCDevMainID, FCDevName, view, FCNumbPedal),
//                      SetPedalMap(h, FCPedalEvent, FCNumbPedal), SetScan(h, TRUE, FALSE)
//   WM_FCPEDAL:        wParam 1 down, 0 up, 0xFFFF device failure; lParam the pedal 1..3
//   disconnecting:     RemoveClient(0, view window)
//   frame disabled:    SetScan(h, FALSE, FALSE); enabled again: SetScan(h, TRUE, FALSE)
//   WM_FCFREEDEV,      (another copy closed a device) or a device-change notice while
//                      GetStatus(h) is not 0: connect again
//   options / wizard:  Connect(id, name, FC_PLACEHOLDER_WND, n) keeps a device open without
//                      events; learning: SetScan(h, TRUE, TRUE), then GetPedalMap and
//                      CheckPedalMap; GetFoundFCtrls lists the present devices
//   at exit:           the map's destructor closes everything.

#include "FootCtrl.h"

#include "VendorModule.h"

#include <memory>
#include <vector>

struct CFootMapParam {
    int nMaskSupp = 0;    // FCMaskSupp
    UINT nClientMsg = 0;  // WM_FCPEDAL
    UINT nFreeDevMsg = 0; // WM_FCFREEDEV
    CString strMainClass; // the class of the interactive main window
    HWND hMainWnd = nullptr;
    BOOL bNoMutex = FALSE; // automation mode: no named mutex, other copies not asked
    int nTimeScan = 50;    // FCTimeScan, ms (0: joysticks and the USB pedal are not polled)
    int nTimeCloseCOM = 0; // FCTimeCloseCOM, ms
};

struct FootFound {
    DWORD dwID;
    char szName[128];
};

// The system version, read once.
struct FootSysVer {
    DWORD dwPlatform = 0;
    DWORD dwMajor = 0;
    DWORD dwMinor = 0;
};

class CFootMap {
public:
    CFootMap();
    ~CFootMap();
    CFootMap(const CFootMap&) = delete;
    CFootMap& operator=(const CFootMap&) = delete;

    void SetParam(const CFootMapParam& param) { m_Param = param; }
    const CFootMapParam& GetParam() const { return m_Param; }

    // The handle, 0 when refused (another copy holds the device, or a switch of the same
    // connection is open already).
    int Connect(DWORD id, LPCTSTR name, HWND wnd, int pedals);
    void ActivateClient(int handle, HWND wnd, int pedals);
    // (0, 0) closes every device; handle 0 takes the window away from every device.
    void RemoveClient(int handle, HWND wnd);
    // flag 1: the devices without clients; 0: all.
    void CloseIdle(int flag);
    BOOL GetFoundFCtrls(std::vector<FootFound>& list);
    BOOL SetScan(int handle, BOOL on, BOOL learn);
    BOOL SetPedalMap(int handle, const int* map, int pedals);
    BOOL GetPedalMap(int handle, int* map, int pedals);
    BOOL GetDevInfo(int handle, DWORD* id, CString* name, HWND* active, int* pedals);
    int CheckPedalMap(int handle);
    BOOL GetStatus(int handle, int* status, ErrorRecord* err);
    BOOL IsDevBusy(DWORD id, LPCTSTR name);

    // The vendor libraries (each TRUE when loaded with all three entry points).
    BOOL InitDLL_Infinity();
    BOOL InitDLL_Olympus_usb();
    BOOL InitDLL_Olympus_com();
    BOOL Connect_Infinity();
    CFootCtrl* FindDevice(int handle) const;
    DWORD FindOlympusBySubKind(DWORD connection) const;
    int DeviceCount() const { return static_cast<int>(m_Devices.size()); }

    // Read by the devices.
    PFN_StartWatch m_pStartWatch = nullptr;
    PFN_StopWatch m_pStopWatch = nullptr;
    PFN_GetData m_pGetData = nullptr;
    PFN_CheckFootSwitch m_pCheckFootSwitch = nullptr;
    PFN_OpenRSFootSW m_pOpenRSFootSW = nullptr;
    PFN_CloseRSFootSW m_pCloseRSFootSW = nullptr;
    PFN_GetFootSWInfo m_pGetFootSWInfo = nullptr;
    PFN_OpenUSBFootSW m_pOpenUSBFootSW = nullptr;
    PFN_CloseUSBFootSW m_pCloseUSBFootSW = nullptr;
    int m_hWatch = -1;
    ErrorRecord m_ErrInfinity, m_ErrOlympusUsb, m_ErrOlympusCom;
    FootSysVer m_Ver;

private:
    struct Entry {
        int handle;
        std::unique_ptr<CFootCtrl> dev;
    };
    std::vector<Entry> m_Devices;
    int m_nLastHandle = 0;
    HMODULE m_hInfinity = nullptr, m_hOlympusUsb = nullptr, m_hOlympusCom = nullptr;
    CFootMapParam m_Param;
};
