/*
 * Keeps the list of open pedal devices, gives windows handles to them and searches the system for
 * pedals. Connect joins a window to a device already in m_Devices or creates a CFootCtrl for it;
 * later calls turn the handle back into the device through FindDevice and pass the work on.
 * Connecting or activating first takes the window off its earlier device, and CloseIdle destroys
 * devices left without clients. The InitDLL methods fill the function pointers that GetFoundFCtrls
 * probes with, so each must succeed before its pointers are called.
 */
#include "FootMap.h"

#include "Joystick.h"
#include "OsVersion.h"
#include "Thread.h"

#include <cstring>

namespace {
// The detour through void (*)() keeps compilers from warning about a cast between unrelated
// function types. A null address stays null, which is what the InitDLL methods test for.
template <typename F> F ProcAs(FARPROC p) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// One step of loading a library: the point, the system code and its text in the library's record.
void LoadFailure(ErrorRecord& err, const char* tag, DWORD code) {
    err.Set(tag, code, GetWinErrText(code), "", 0);
    FootTrace("%s(%d)\r\n", tag, static_cast<int>(code));
}

void AddFound(std::vector<FootFound>& list, DWORD id, const char* productName) {
    FootFound f{};
    f.dwID = id;
    // The zeroed record and the size less one keep the name terminated: at most 127 characters go
    // into the 128. The buffer then goes to GetFCtrlName with this name, or an empty one, already
    // in it.
    if (productName)
        std::strncpy(f.szName, productName, sizeof f.szName - 1);
    GetFCtrlName(id, f.szName, sizeof f.szName);
    list.push_back(f);
}
} // namespace

CFootMap::CFootMap() {
    m_Devices.reserve(5);
    OSVERSIONINFO v{};
    // GetVersionEx fails unless the size is set beforehand. On failure m_Ver keeps its zeros.
    v.dwOSVersionInfoSize = sizeof v;
    if (GetVersionEx(&v)) {
        m_Ver.dwPlatform = v.dwPlatformId;
        m_Ver.dwMajor = v.dwMajorVersion;
        m_Ver.dwMinor = v.dwMinorVersion;
        // Here the record holds the kernel's release numbers; a 4.x kernel is no system without
        // USB HID (the old systems the USB pedals cannot work on), so it is not taken for one.
        if (m_Ver.dwPlatform == VER_PLATFORM_WIN32_NT && m_Ver.dwMajor < 5)
            m_Ver.dwMajor = 5;
    }
}

CFootMap::~CFootMap() {
    // Devices go first because they use the library pointers and the watch; the watch is stopped
    // next, while m_pStopWatch still points into a loaded library; the libraries are freed last.
    CloseIdle(0);
    if (m_pStopWatch && m_hWatch != -1) {
        if (!m_pStopWatch(&m_hWatch))
            FootTrace("CFootMap::~CFootMap_1(%X)\r\n", static_cast<unsigned>(m_hWatch));
        m_hWatch = -1;
    }
    for (HMODULE* h : {&m_hInfinity, &m_hOlympusUsb, &m_hOlympusCom})
        if (*h) {
            FreeLibrary(*h);
            *h = nullptr;
        }
}

// The map keeps ownership: the pointer is good only until CloseIdle removes the device. Handle 0
// finds nothing, since Connect numbers devices from 1.
CFootCtrl* CFootMap::FindDevice(int handle) const {
    for (const Entry& e : m_Devices)
        if (e.handle == handle)
            return e.dev.get();
    return nullptr;
}

DWORD CFootMap::FindOlympusBySubKind(DWORD connection) const {
    for (const Entry& e : m_Devices) {
        DWORD id = e.dev->GetId();
        if (FCKind(id) == FC_KIND_OLYMPUS && FCConn(id) == (connection & FC_CONN_MASK))
            return id;
    }
    return 0;
}

int CFootMap::Connect(DWORD id, LPCTSTR name, HWND wnd, int pedals) {
    for (const Entry& e : m_Devices)
        if (e.dev->IsSame(id, name)) {
            // Copied because ActivateClient may erase other entries from m_Devices, after which
            // the reference e and the loop's iterators are no longer valid. For the same reason
            // the loop is left at once.
            int handle = e.handle;
            ActivateClient(handle, wnd, pedals);
            return handle;
        }
    if (!m_Param.bNoMutex && IsFCtrlBusy(id, name))
        return 0;
    // One switch per connection: with USB switch 0 open, a request for USB switch 1 is refused.
    // Both refusals come before RemoveClient, so a refused window keeps the device it had.
    if (FCKind(id) == FC_KIND_OLYMPUS && FindOlympusBySubKind(FCConn(id)))
        return 0;
    // The window must not be null here: (0, 0) would close all devices instead of detaching one
    // window.
    RemoveClient(0, wnd);
    int handle = ++m_nLastHandle;
    auto dev = std::make_unique<CFootCtrl>(this, id, name, wnd, pedals);
    m_Devices.push_back({handle, std::move(dev)});
    return handle;
}

void CFootMap::ActivateClient(int handle, HWND wnd, int pedals) {
    // The window leaves all devices before it joins the chosen one, and idle ones are closed only
    // afterwards. Closing earlier would destroy the chosen device when this window is its sole
    // client. With an unknown handle the window ends up attached to nothing.
    for (Entry& e : m_Devices)
        e.dev->RemoveClient(wnd);
    if (CFootCtrl* dev = FindDevice(handle))
        dev->AddClient(wnd, pedals);
    CloseIdle(1);
}

void CFootMap::RemoveClient(int handle, HWND wnd) {
    if (handle == 0 && wnd == nullptr) {
        CloseIdle(0);
        return;
    }
    if (handle == 0) {
        // the window leaves every device it is a client of, not only the first in the list
        for (Entry& e : m_Devices)
            e.dev->RemoveClient(wnd);
    } else if (CFootCtrl* dev = FindDevice(handle))
        dev->RemoveClient(wnd);
    CloseIdle(1);
}

void CFootMap::CloseIdle(int flag) {
    // Runs backwards so that erasing does not disturb entries still to be visited: of three,
    // erasing index 1 moves the old index 2 down, but that one has been handled and index 0 is
    // next. An empty list ends the loop at once.
    for (size_t i = m_Devices.size(); i-- > 0;) {
        if (flag == 1 && !m_Devices[i].dev->IsEmpty())
            continue;
        // take it out of the list first: its closing posts to other windows
        std::unique_ptr<CFootCtrl> dev = std::move(m_Devices[i].dev);
        m_Devices.erase(m_Devices.begin() + static_cast<std::ptrdiff_t>(i));
        dev.reset();
    }
}

BOOL CFootMap::InitDLL_Infinity() {
    // Success and failure are both remembered: a complete set of pointers is reused, and once the
    // error record is set, later calls return FALSE without trying to load again.
    if (m_hInfinity && m_pStartWatch && m_pStopWatch && m_pGetData)
        return TRUE;
    if (m_ErrInfinity.IsSet())
        return FALSE;
    // Loaded only to learn whether the system has it, then released. The failure is recorded with
    // code 0 and the text of system error 2, file not found.
    HMODULE hid = LoadLibrary("HID.DLL");
    if (!hid) {
        m_ErrInfinity.Set("CFootMap::InitDLL_Infinity_1", 0, GetWinErrText(2), "", 0);
        FootTrace("CFootMap::InitDLL_Infinity_1()\r\n");
        return FALSE;
    }
    FreeLibrary(hid);
    // GetLastError is read before FreeLibrary, which could change it. Clearing the module and all
    // pointers means a partly loaded library is never taken for a usable one; the numbered tag
    // tells which step failed.
    auto fail = [this](const char* tag) {
        LoadFailure(m_ErrInfinity, tag, GetLastError());
        if (m_hInfinity)
            FreeLibrary(m_hInfinity);
        m_hInfinity = nullptr;
        m_pStartWatch = nullptr;
        m_pStopWatch = nullptr;
        m_pGetData = nullptr;
        return FALSE;
    };
    m_hInfinity = LoadLibrary("infinity.dll");
    if (!m_hInfinity)
        return fail("CFootMap::InitDLL_Infinity_2");
    if (!(m_pStartWatch = ProcAs<PFN_StartWatch>(GetProcAddress(m_hInfinity, "StartWatch"))))
        return fail("CFootMap::InitDLL_Infinity_3");
    if (!(m_pStopWatch = ProcAs<PFN_StopWatch>(GetProcAddress(m_hInfinity, "StopWatch"))))
        return fail("CFootMap::InitDLL_Infinity_4");
    if (!(m_pGetData = ProcAs<PFN_GetData>(GetProcAddress(m_hInfinity, "GetData"))))
        return fail("CFootMap::InitDLL_Infinity_5");
    return TRUE;
}

// Unlike InitDLL_Infinity, this remembers no result: each call drops the module, loads it again
// and looks up the pointers anew, so an earlier failure does not prevent another attempt. Do not
// keep copies of the pointers across a call.
BOOL CFootMap::InitDLL_Olympus_usb() {
    if (m_hOlympusUsb)
        FreeLibrary(m_hOlympusUsb);
    m_hOlympusUsb = nullptr;
    auto fail = [this](const char* tag) {
        LoadFailure(m_ErrOlympusUsb, tag, GetLastError());
        if (m_hOlympusUsb)
            FreeLibrary(m_hOlympusUsb);
        m_hOlympusUsb = nullptr;
        m_pGetFootSWInfo = nullptr;
        m_pOpenUSBFootSW = nullptr;
        m_pCloseUSBFootSW = nullptr;
        return FALSE;
    };
    m_hOlympusUsb = LoadLibrary("dssusbf.dll");
    if (!m_hOlympusUsb)
        return fail("CFootMap::InitDLL_Olympus_usb_1");
    if (!(m_pGetFootSWInfo = ProcAs<PFN_GetFootSWInfo>(GetProcAddress(m_hOlympusUsb, "GetFootSWInfo"))))
        return fail("CFootMap::InitDLL_Olympus_usb_2");
    if (!(m_pOpenUSBFootSW = ProcAs<PFN_OpenUSBFootSW>(GetProcAddress(m_hOlympusUsb, "OpenUSBFootSW"))))
        return fail("CFootMap::InitDLL_Olympus_usb_3");
    if (!(m_pCloseUSBFootSW = ProcAs<PFN_CloseUSBFootSW>(GetProcAddress(m_hOlympusUsb, "CloseUSBFootSW"))))
        return fail("CFootMap::InitDLL_Olympus_usb_4");
    return TRUE;
}

// Works as InitDLL_Olympus_usb does, but with its own module, pointers and error record, so one
// connection can fail while the other is usable.
BOOL CFootMap::InitDLL_Olympus_com() {
    if (m_hOlympusCom)
        FreeLibrary(m_hOlympusCom);
    m_hOlympusCom = nullptr;
    auto fail = [this](const char* tag) {
        LoadFailure(m_ErrOlympusCom, tag, GetLastError());
        if (m_hOlympusCom)
            FreeLibrary(m_hOlympusCom);
        m_hOlympusCom = nullptr;
        m_pCheckFootSwitch = nullptr;
        m_pOpenRSFootSW = nullptr;
        m_pCloseRSFootSW = nullptr;
        return FALSE;
    };
    m_hOlympusCom = LoadLibrary("dssfsapi.dll");
    if (!m_hOlympusCom)
        return fail("CFootMap::InitDLL_Olympus_com_1");
    if (!(m_pCheckFootSwitch = ProcAs<PFN_CheckFootSwitch>(GetProcAddress(m_hOlympusCom, "CheckFootSwitch"))))
        return fail("CFootMap::InitDLL_Olympus_com_2");
    if (!(m_pOpenRSFootSW = ProcAs<PFN_OpenRSFootSW>(GetProcAddress(m_hOlympusCom, "OpenRSFootSW"))))
        return fail("CFootMap::InitDLL_Olympus_com_3");
    if (!(m_pCloseRSFootSW = ProcAs<PFN_CloseRSFootSW>(GetProcAddress(m_hOlympusCom, "CloseRSFootSW"))))
        return fail("CFootMap::InitDLL_Olympus_com_4");
    return TRUE;
}

BOOL CFootMap::Connect_Infinity() {
    // One watch serves the whole map, and -1 means none is running. It is started on first need
    // and stays open after a search, until the destructor stops it.
    if (m_hWatch != -1)
        return TRUE;
    if (!m_pStartWatch || !m_pStartWatch(255, 12, 3, &m_hWatch)) {
        FootTrace("CFootMap::Connect_Infinity_1(%X)\r\n", static_cast<unsigned>(m_hWatch));
        // The failed call was given the address of m_hWatch and may have changed it; without the
        // reset the next call would report success.
        m_hWatch = -1;
        return FALSE;
    }
    return TRUE;
}

BOOL CFootMap::GetFoundFCtrls(std::vector<FootFound>& list) {
    list.clear();
    list.reserve(5);
    // A set bit excludes a kind, a connection or a serial port from the search.
    const DWORD mask = static_cast<DWORD>(m_Param.nMaskSupp);
    const HWND probe = FC_PLACEHOLDER_WND;
    if (!(mask & FC_KIND_INFINITY) && InitDLL_Infinity() && Connect_Infinity())
        AddFound(list, FC_KIND_INFINITY, nullptr);
    if (!(mask & FC_KIND_OLYMPUS)) {
        if (!(mask & FC_CONN_USB) && InitDLL_Olympus_usb()) {
            // A switch already open here is listed by its own id and the connection is not probed,
            // as probing would open it a second time.
            if (DWORD open = FindOlympusBySubKind(FC_CONN_USB))
                AddFound(list, open, nullptr);
            else {
                int count = 0;
                int r = m_pGetFootSWInfo(&count);
                // At most 256 indexes are tried, 0 to 255, so the index combined into the id stays
                // within its low eight bits. A switch is listed only if it both opens and closes.
                if (r != FOOTSW_OK || count <= 0)
                    FootTrace("CFootMap::GetFoundFCtrls_1(%d, %d)\r\n", r, count);
                else
                    for (int i = 0; i < count && i < 256; ++i) {
                        r = m_pOpenUSBFootSW(probe, i);
                        if (r != FOOTSW_OK) {
                            FootTrace("CFootMap::GetFoundFCtrls_2(%d, %d)\r\n", r, i);
                            continue;
                        }
                        r = m_pCloseUSBFootSW(i);
                        if (r == FOOTSW_OK)
                            AddFound(list, FC_KIND_OLYMPUS | FC_CONN_USB | static_cast<DWORD>(i), nullptr);
                        else
                            FootTrace("CFootMap::GetFoundFCtrls_3(%d, %d)\r\n", r, i);
                    }
            }
        }
        if (!(mask & FC_CONN_RS232C) && InitDLL_Olympus_com()) {
            if (DWORD open = FindOlympusBySubKind(FC_CONN_RS232C))
                AddFound(list, open, nullptr);
            else {
                // The loop below changes the stored connection setting for each port, and
                // ResetRegConnect_Olympus follows it. Do not return from inside the loop, or that
                // call is skipped.
                CFootCtrl::SaveRegConnect_Olympus();
                for (DWORD bit : {1u, 2u, 4u, 8u}) {
                    // The port number is for the trace only; the mask and the id use the bit. Bit
                    // 4, for example, is traced as port 2.
                    const int port = bit == 1 ? 0 : bit == 2 ? 1 : bit == 4 ? 2 : 3;
                    if (mask & bit)
                        continue;
                    // The setting has to be in place before the library is called for this port.
                    // m_pCheckFootSwitch is called after each change, and once more after the
                    // final reset.
                    CFootCtrl::SetRegConnect_Olympus(FC_CONN_RS232C, bit);
                    int value = 0;
                    m_pCheckFootSwitch(&value);
                    int r = m_pOpenRSFootSW(probe);
                    if (r == FOOTSW_OK) {
                        // Negative times become 0: converted to DWORD, -1 would be INFINITE and
                        // the search would never go on.
                        Sleep(static_cast<DWORD>(m_Param.nTimeCloseCOM > 0 ? m_Param.nTimeCloseCOM : 0));
                        r = m_pCloseRSFootSW();
                        if (r == FOOTSW_OK)
                            AddFound(list, FC_KIND_OLYMPUS | FC_CONN_RS232C | bit, nullptr);
                        else
                            FootTrace("CFootMap::GetFoundFCtrls_5(%d, %d)\r\n", r, port);
                    } else
                        FootTrace("CFootMap::GetFoundFCtrls_4(%d, %d)\r\n", r, port);
                }
                CFootCtrl::ResetRegConnect_Olympus();
                int value = 0;
                m_pCheckFootSwitch(&value);
            }
        }
    }
    if (!(mask & FC_KIND_JOYSTICK)) {
        // This is the number of joysticks the driver supports, not of those attached, hence the
        // position query for each.
        UINT n = joyGetNumDevs();
        for (UINT j = 0; j < n; ++j) {
            JOYCAPS caps{};
            MMRESULT r = joyGetDevCaps(j, &caps, sizeof caps);
            if (r != JOYERR_NOERROR) {
                FootTrace("CFootMap::GetFoundFCtrls_6(%d, %d)\r\n", static_cast<int>(r), static_cast<int>(j));
                continue;
            }
            JOYINFO info{};
            r = joyGetPos(j, &info);
            if (r == JOYERR_UNPLUGGED) {
                // An unplugged answer gets a second try after a pause. Ten such slots hold up the
                // calling thread for a second.
                Sleep(100);
                r = joyGetPos(j, &info);
                FootTrace("CFootMap::GetFoundFCtrls_8(%d, %d)\r\n", static_cast<int>(r), static_cast<int>(j));
                if (r == JOYERR_UNPLUGGED)
                    continue;
            } else if (r != JOYERR_NOERROR) {
                FootTrace("CFootMap::GetFoundFCtrls_7(%d, %d)\r\n", static_cast<int>(r), static_cast<int>(j));
                continue;
            }
            AddFound(list, FC_KIND_JOYSTICK + j, caps.szPname);
        }
    }
    // TRUE even when nothing was found or a library failed to load; the caller has to look at the
    // list.
    return TRUE;
}

BOOL CFootMap::SetScan(int handle, BOOL on, BOOL learn) {
    CFootCtrl* dev = FindDevice(handle);
    if (!dev)
        return FALSE;
    dev->SetScanning(on, learn);
    return TRUE;
}

BOOL CFootMap::SetPedalMap(int handle, const int* map, int pedals) {
    CFootCtrl* dev = FindDevice(handle);
    if (!dev)
        return FALSE;
    dev->InitPedalMap(map, pedals);
    return TRUE;
}

// The count is not used, so the caller's array must have room for all that the device writes.
BOOL CFootMap::GetPedalMap(int handle, int* map, int) {
    CFootCtrl* dev = FindDevice(handle);
    if (!dev)
        return FALSE;
    dev->GetPedalMap(map);
    return TRUE;
}

BOOL CFootMap::GetDevInfo(int handle, DWORD* id, CString* name, HWND* active, int* pedals) {
    CFootCtrl* dev = FindDevice(handle);
    if (!dev)
        return FALSE;
    dev->GetDevInfo(id, name, active, pedals);
    return TRUE;
}

int CFootMap::CheckPedalMap(int handle) {
    CFootCtrl* dev = FindDevice(handle);
    // An unknown handle gives 1 here, not 0 as in the neighbouring methods.
    return dev ? dev->CheckMap() : 1;
}

BOOL CFootMap::GetStatus(int handle, int* status, ErrorRecord* err) {
    CFootCtrl* dev = FindDevice(handle);
    if (!dev)
        return FALSE;
    // Either pointer may be null when that part is not wanted. With an unknown handle neither
    // target is touched.
    if (status)
        *status = dev->GetStatus();
    if (err)
        *err = dev->GetError();
    return TRUE;
}

// A device open in this map is not busy, since Connect would share it. Unlike Connect, this asks
// IsFCtrlBusy even when bNoMutex is set.
BOOL CFootMap::IsDevBusy(DWORD id, LPCTSTR name) {
    for (const Entry& e : m_Devices)
        if (e.dev->IsSame(id, name))
            return FALSE;
    return IsFCtrlBusy(id, name) ? TRUE : FALSE;
}
