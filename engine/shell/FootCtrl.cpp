/*
 * Drives one foot control, an Olympus switch, an Infinity pedal or a joystick, and posts its pedal
 * presses and releases to the client window added last. The constructor takes a mutex shared
 * between processes, makes a hidden window and opens the device; SetScanning then starts the
 * readings. Polled kinds are read on that window's timer, while the Olympus switch sends its codes
 * there as messages, and both ways lead to ScanActive. The codes are translated through
 * m_PedalMap, which is preset, handed in or learned from the user's presses. Failures stay in
 * m_nStatus and m_Err, and a device whose status is not FCST_OK does not start scanning.
 */
#include "FootCtrl.h"

#include "DebugProt.h"
#include "FootMap.h"
#include "Handle.h"
#include "Joystick.h"
#include "OsVersion.h"
#include "Registry.h"
#include "Remote.h"
#include "Sync.h"
#include "Thread.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
// Not owned here. While it is null, or has no stream, FootTrace writes nothing.
CDebugProt* g_pTrace = nullptr;

// The switch vendor's selection saved while the serial ports are probed; a flag tells whether
// each text was read at all, so that only what was saved is written back.
CString g_strSavedDevice, g_strSavedPorts;
bool g_bSavedDevice = false, g_bSavedPorts = false;

const char kFootSWValueDevice[] = "SelectFootSWDevice";
const char kFootSWValuePorts[] = "SelectComPorts";

CString DumpDword(DWORD v) {
    return HexDumpText(&v, sizeof v);
}

// Cuts to the buffer and ends the text in every case: with size 5 "Infinity" becomes "Infi". A
// null buffer or a size of 0 is left alone.
void CopyCut(LPTSTR dst, int size, const char* src) {
    if (!dst || size <= 0)
        return;
    size_t n = std::strlen(src);
    if (n > static_cast<size_t>(size - 1))
        n = static_cast<size_t>(size - 1);
    std::memmove(dst, src, n);
    dst[n] = '\0';
}

// A non-empty text value; false when it is missing, of another type or empty.
LONG ReadText(HKEY key, const char* name, CString& out) {
    char buf[256] = {};
    // One byte less than the buffer is offered, so a value stored without its terminator still
    // ends in a zero. A text too long for it comes back as the error of the query.
    DWORD type = 0, size = sizeof buf - 1;
    LONG r = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    if (r != ERROR_SUCCESS)
        return r;
    // ERROR_INVALID_DATA stands for a value that exists but is of no use, which lets a caller tell
    // it from a missing one.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || buf[0] == '\0')
        return ERROR_INVALID_DATA;
    buf[sizeof buf - 1] = '\0';
    out = buf;
    return ERROR_SUCCESS;
}

LONG WriteText(HKEY key, const char* name, const char* text) {
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                         static_cast<DWORD>(std::strlen(text) + 1));
}

LONG OpenFootSWKey(HKEY& key) {
    // Creates the key when it does not exist yet; on success the caller has to close it.
    return RegCreateKeyEx(HKEY_CURRENT_USER, FOOTSW_REG_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
}

int PortNumber(DWORD bit) {
    // Ports are given as single bits: 1, 2 and 4 are COM1, COM2 and COM3, and any other value
    // counts as COM4.
    return bit == 1 ? 1 : bit == 2 ? 2 : bit == 4 ? 3 : 4;
}
} // namespace

void SetFootTraceFile(CDebugProt* file) {
    g_pTrace = file;
}

void FootTrace(const char* format, ...) {
    if (!g_pTrace || !g_pTrace->GetStream())
        return;
    // Longer lines are cut to 511 characters.
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    g_pTrace->WriteProt(buf, TRUE);
}

// ---- the hidden window ----

BEGIN_MESSAGE_MAP(CFCtrlWnd, CFrameWnd)
ON_WM_TIMER()
ON_MESSAGE(WM_FCVENDORMSG, &CFCtrlWnd::OnVendorMsg)
END_MESSAGE_MAP()

void CFCtrlWnd::OnTimer(UINT_PTR id) {
    // Timer 1 is the one SetScanning starts for polled devices. They are read inside ScanActive,
    // so no code is passed.
    if (id == 1)
        m_pOwner->ScanActive(0);
}

// The vendor library reports by message; wParam carries the press or release code that ScanOlympus
// compares with the pedal map.
LRESULT CFCtrlWnd::OnVendorMsg(WPARAM wParam, LPARAM) {
    m_pOwner->ScanActive(static_cast<UINT>(wParam));
    return 0;
}

// ---- free functions ----

bool IsSameFCtrl(DWORD id1, LPCTSTR name1, DWORD id2, LPCTSTR name2) {
    // A joystick's index can change when devices are plugged in again, so it is recognized by its
    // name, without regard to case; for the other kinds the id is enough.
    if (FCKind(id1) == FC_KIND_JOYSTICK)
        return ::strcasecmp(name1 ? name1 : "", name2 ? name2 : "") == 0;
    return id1 == id2;
}

// Every copy of the program has to build the same name for the same device, or the mutex would not
// keep them apart. As in IsSameFCtrl, a joystick goes by its name; another device with id 5 gives
// "MUR_mutex_footctrl_5".
CString GetFCtrlMutexName(DWORD id, LPCTSTR name) {
    CString s;
    if (FCKind(id) == FC_KIND_JOYSTICK)
        s.Format("MUR_mutex_footctrl_%s", name ? name : "");
    else
        s.Format("MUR_mutex_footctrl_%d", static_cast<int>(id));
    return s;
}

// Tries to take the device's mutex without waiting and gives it straight back, so the answer holds
// for that moment only and the constructor must take the mutex itself. A mutex left by an ended
// owner counts as free, and so does one that cannot be created.
bool IsFCtrlBusy(DWORD id, LPCTSTR name) {
    HANDLE h = CreateMutex(nullptr, FALSE, GetFCtrlMutexName(id, name));
    if (!h)
        return false;
    DWORD r = WaitForSingleObject(h, 0);
    bool busy = !(r == WAIT_OBJECT_0 || r == WAIT_ABANDONED);
    if (!busy)
        ReleaseMutex(h);
    CloseHandle(h);
    return busy;
}

// name goes in and out: the caller puts the driver's name there, which is the result when nothing
// better is found. number counts from 1, unlike the joystick index, so callers add 1.
void GetJoystickOEMName(int number, LPTSTR name, int size) {
    if (!name || size <= 0)
        return;
    CString result = name;
    OSVERSIONINFO v{};
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionEx(&v);
    // The registry is consulted on the Windows 9x family and on Windows XP (NT 5.1); elsewhere the
    // name passed in is kept unchanged.
    bool lookUp = v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ||
                  (v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion == 5 && v.dwMinorVersion == 1);
    if (lookUp) {
        bool found = false;
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE,
                         "System\\CurrentControlSet\\Control\\MediaResources\\joystick\\DINPUT.DLL\\"
                         "CurrentJoystickSettings",
                         0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
            CString valueName, oemKey;
            // Two steps are needed: this value names a subkey, and that subkey holds the name to
            // show.
            valueName.Format("Joystick%dOEMName", number);
            if (ReadText(key, valueName, oemKey) == ERROR_SUCCESS) {
                CString path =
                    "System\\CurrentControlSet\\Control\\MediaProperties\\PrivateProperties\\Joystick\\OEM\\";
                path += oemKey;
                HKEY oem = nullptr;
                if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &oem) == ERROR_SUCCESS) {
                    CString oemName;
                    if (ReadText(oem, "OEMName", oemName) == ERROR_SUCCESS) {
                        result = oemName;
                        found = true;
                    }
                    RegCloseKey(oem);
                }
            }
            RegCloseKey(key);
        }
        if (!found) {
            // With no registry name, a driver name such as "Gamepad driver" is shortened to
            // "Gamepad", whatever the case of the ending.
            const char suffix[] = " driver";
            int n = result.GetLength(), k = static_cast<int>(sizeof suffix - 1);
            if (n >= k && result.Right(k).CompareNoCase(suffix) == 0)
                result = result.Left(n - k);
        }
    }
    CopyCut(name, size, result);
}

void GetFCtrlName(DWORD id, LPTSTR name, int size) {
    if (!name || size <= 0)
        return;
    CString s;
    switch (FCKind(id)) {
    case FC_KIND_OLYMPUS: {
        s = "Olympus R23/24 Foot Switch";
        // Eight places are kept for the connection and the terminator, so that cutting hits the
        // product name and not the port. With size 32 the 26 characters are cut to 24, and " COM1"
        // still fits.
        if (size - 8 >= 0 && s.GetLength() > size - 8)
            s = s.Left(size - 8);
        CString tail;
        if (FCConn(id) == FC_CONN_USB) {
            tail = " USB";
            if (FCIndex(id) != 0)
                tail.AppendFormat("%d", static_cast<int>(FCIndex(id)));
        } else
            tail.Format(" COM%d", PortNumber(FCIndex(id)));
        s += tail;
        break;
    }
    case FC_KIND_INFINITY:
        s = "Infinity Foot Control";
        break;
    case FC_KIND_JOYSTICK:
        // The buffer's content on entry matters here: it is the fallback name, so the caller must
        // have filled it with a terminated text.
        GetJoystickOEMName(static_cast<int>(FCIndex(id)) + 1, name, size);
        return;
    default:
        s = "";
        break;
    }
    CopyCut(name, size, s);
}

// Turns the bytes of one read, which may hold several reports, into one pedal state. The second
// byte of a report is its state. If the last report shows no pedal the result is 0, otherwise it
// is the state of the first report.
UINT InfinityReportState(const BYTE* buf, int got, int size, int& reportLen) {
    if (got > size)
        got = size; // never past what the buffer holds
    if (got < 2)
        return 0;
    // The report length is worked out once and kept by the caller: 3 bytes give length 3, 4 bytes
    // give 2, while 6 fit both and leave it open until a later read.
    if (reportLen == 0) {
        if (got % 2 == 1)
            reportLen = 3;
        else if (got % 3 != 0)
            reportLen = 2;
    }
    // Looks at the state byte of the last report: for 6 bytes in reports of 3 that is buf[4]. A
    // press already released within the same read thus counts as no pedal.
    if (reportLen && got % reportLen == 0 && buf[got - reportLen + 1] == 0)
        return 0;
    return buf[1];
}

// ---- the device ----

CFootCtrl::CFootCtrl(CFootMap* map, DWORD id, LPCTSTR name, HWND client, int pedals)
    : m_dwID(id), m_strName(name ? name : ""), m_pMap(map) {
    // A count of 0 takes the default, and a positive one becomes the default for clients added
    // later.
    m_Clients.push_back({client, pedals > 0 ? pedals : m_nDefPedals});
    if (pedals > 0)
        m_nDefPedals = pedals;
    // With bNoMutex the handle stays null, and InitFCtrl then skips the ownership test.
    if (!m_pMap->GetParam().bNoMutex) {
        m_hMutex = CreateMutex(nullptr, FALSE, GetFCtrlMutexName(m_dwID, m_strName));
        // The map found the device free a moment ago; should another copy have taken it in
        // between, this copy does not wait for it (the opening then fails as busy).
        if (m_hMutex) {
            DWORD r = WaitForSingleObject(m_hMutex, 0);
            m_bMutexOwned = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
        }
    }
    // The window has to exist before InitFCtrl, which hands its handle to the vendor library. If
    // it cannot be made the object goes on, but without a timer for polled devices.
    m_pWnd = std::make_unique<CFCtrlWnd>(this);
    if (!m_pWnd->Create(nullptr, "", 0, CFrameWnd::rectDefault, nullptr, nullptr, WS_EX_TOOLWINDOW))
        m_pWnd.reset();
    // Gives the kind's preset codes, so the device can be scanned even if no learned map follows.
    // The result of the opening is kept in m_nStatus rather than returned.
    InitPedalMap(nullptr, 0);
    InitFCtrl();
}

// The order matters: readings stop first, then the device is closed, then the mutex is released.
// Other main windows are told last, so that the device is free when they try to open it.
CFootCtrl::~CFootCtrl() {
    SetScanning(FALSE, FALSE);
    if (FCKind(m_dwID) == FC_KIND_OLYMPUS) {
        if (FCConn(m_dwID) == FC_CONN_USB && m_pMap->m_pCloseUSBFootSW) {
            int r = m_pMap->m_pCloseUSBFootSW(static_cast<int>(FCIndex(m_dwID)));
            if (r != FOOTSW_OK)
                FootTrace("CFootCtrl::~CFootCtrl_1(%d)\r\n", r);
        } else if (FCConn(m_dwID) == FC_CONN_RS232C && m_pMap->m_pCloseRSFootSW) {
            int r = m_pMap->m_pCloseRSFootSW();
            if (r != FOOTSW_OK)
                FootTrace("CFootCtrl::~CFootCtrl_2(%d)\r\n", r);
        }
    }
    if (m_hMutex) {
        // Releasing is for the owner alone; the handle is closed in either case.
        if (m_bMutexOwned)
            ReleaseMutex(m_hMutex);
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
    if (m_pWnd && m_pWnd->m_hWnd)
        m_pWnd->DestroyWindow();
    m_pWnd.reset();

    const CFootMapParam& p = m_pMap->GetParam();
    // Without a class to look for or a message to send nobody is notified.
    if (!p.strMainClass.IsEmpty() && p.nFreeDevMsg != 0) {
        std::vector<HWND> targets;
        EnumWindows(
            [](HWND h, LPARAM l) -> BOOL {
                // Remote handles are left out because RemoteWindowsOfClass supplies them below;
                // taking them here as well would notify them twice.
                if (!dict::ui::IsRemoteHandle(h))
                    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&targets));
        for (HWND h : targets) {
            char cls[256] = {};
            if (GetClassName(h, cls, sizeof cls) > 0 && ::strcasecmp(cls, p.strMainClass) == 0 &&
                h != p.hMainWnd)
                PostMessage(h, p.nFreeDevMsg, 0, 0);
        }
        for (HWND h : dict::ui::RemoteWindowsOfClass(p.strMainClass))
            if (h != p.hMainWnd)
                PostMessage(h, p.nFreeDevMsg, 0, 0);
    }
}

CString CFootCtrl::IdNameDetails() const {
    return DumpDword(m_dwID) + HexDumpTextSz(m_strName);
}

void CFootCtrl::RecordFailure(const char* tag, DWORD code, const CString& text, const CString& details) {
    m_Err.Set(tag, code, text, details, 0);
}

bool CFootCtrl::IsDevSupported() const {
    const FootSysVer& v = m_pMap->m_Ver;
    // Windows 95 and NT 4. There the Olympus USB switch and the Infinity pedal are refused, while
    // serial switches and joysticks are accepted.
    bool old = (v.dwPlatform == VER_PLATFORM_WIN32_WINDOWS && v.dwMajor == 4 && v.dwMinor == 0) ||
               (v.dwPlatform == VER_PLATFORM_WIN32_NT && v.dwMajor == 4);
    switch (FCKind(m_dwID)) {
    case FC_KIND_JOYSTICK:
        return true;
    case FC_KIND_OLYMPUS:
        if (FCConn(m_dwID) == FC_CONN_RS232C)
            return true;
        return FCConn(m_dwID) == FC_CONN_USB && !old;
    case FC_KIND_INFINITY:
        return !old;
    default:
        return false;
    }
}

// Opens the device after a row of tests: supported, not suppressed, mutex owned, library loaded.
// Each failure sets its own status and records the point, so the caller can tell the reasons
// apart. Status and error are cleared first, which allows another attempt on the same object.
BOOL CFootCtrl::InitFCtrl() {
    m_nStatus = FCST_OK;
    m_Err.Clear();
    const DWORD kind = FCKind(m_dwID), conn = FCConn(m_dwID), index = FCIndex(m_dwID);
    if (!IsDevSupported()) {
        m_nStatus = FCST_UNSUPPORTED;
        RecordFailure("CFootCtrl::InitFCtrl_1", 0, GetWinErrText(6), IdNameDetails());
        return FALSE;
    }
    // One mask suppresses at three levels: a whole kind, one connection of the Olympus switch, or
    // a single serial port by its bit. The port bits are tested for serial switches only, since
    // for USB the index is a plain number.
    const DWORD mask = static_cast<DWORD>(m_pMap->GetParam().nMaskSupp);
    if ((mask & kind) || (kind == FC_KIND_OLYMPUS && (mask & conn)) ||
        (kind == FC_KIND_OLYMPUS && conn == FC_CONN_RS232C && (mask & index & FC_INDEX_MASK))) {
        m_nStatus = FCST_SUPPRESSED;
        RecordFailure("CFootCtrl::InitFCtrl_2", 0, GetWinErrText(6), IdNameDetails());
        return FALSE;
    }
    // The constructor may have lost the mutex to another copy. Each opening tries again without
    // waiting, so a device freed meanwhile can be taken.
    if (m_hMutex && !m_bMutexOwned) {
        DWORD r = WaitForSingleObject(m_hMutex, 0);
        m_bMutexOwned = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
        if (!m_bMutexOwned) {
            m_nStatus = FCST_OPENFAILED;
            RecordFailure("CFootCtrl::InitFCtrl_13", WAIT_TIMEOUT, GetWinErrText(WAIT_TIMEOUT),
                          IdNameDetails());
            return FALSE;
        }
    }
    if (kind != FC_KIND_JOYSTICK) {
        BOOL loaded = FALSE;
        // Points to the load error the map keeps per library. It is copied before this device's
        // point and details are added, so the map's record stays as it was.
        const ErrorRecord* libErr = nullptr;
        if (kind == FC_KIND_OLYMPUS && conn == FC_CONN_RS232C) {
            loaded = m_pMap->InitDLL_Olympus_com();
            libErr = &m_pMap->m_ErrOlympusCom;
        } else if (kind == FC_KIND_OLYMPUS) {
            loaded = m_pMap->InitDLL_Olympus_usb();
            libErr = &m_pMap->m_ErrOlympusUsb;
        } else {
            loaded = m_pMap->InitDLL_Infinity();
            libErr = &m_pMap->m_ErrInfinity;
        }
        if (!loaded) {
            m_nStatus = FCST_NOLIBRARY;
            m_Err.CopyFrom(*libErr);
            m_Err.AddPoint("CFootCtrl::InitFCtrl_3");
            m_Err.AddDetails(IdNameDetails());
            return FALSE;
        }
        HWND wnd = m_pWnd ? m_pWnd->m_hWnd : nullptr;
        if (kind == FC_KIND_OLYMPUS && conn == FC_CONN_USB) {
            // The vendor's registry selection is switched to USB before its library is asked for
            // switches and told to open one.
            SetRegConnect_Olympus(FC_CONN_USB, index);
            int count = 0;
            int r = m_pMap->m_pGetFootSWInfo(&count);
            // A successful call that finds no switch is a failure too.
            if (r != FOOTSW_OK || count <= 0) {
                m_nStatus = FCST_OPENFAILED;
                RecordFailure("CFootCtrl::InitFCtrl_4", static_cast<DWORD>(r), GetWinErrText(6),
                              IdNameDetails());
                return FALSE;
            }
            r = m_pMap->m_pOpenUSBFootSW(wnd, static_cast<int>(index));
            if (r != FOOTSW_OK) {
                m_nStatus = FCST_OPENFAILED;
                RecordFailure("CFootCtrl::InitFCtrl_5", static_cast<DWORD>(r), GetWinErrText(6),
                              IdNameDetails());
                return FALSE;
            }
        } else if (kind == FC_KIND_OLYMPUS) {
            SetRegConnect_Olympus(FC_CONN_RS232C, index);
            int value = 0;
            m_pMap->m_pCheckFootSwitch(&value);
            int r = m_pMap->m_pOpenRSFootSW(wnd);
            if (r != FOOTSW_OK) {
                m_nStatus = FCST_OPENFAILED;
                RecordFailure("CFootCtrl::InitFCtrl_6", static_cast<DWORD>(r), GetWinErrText(6),
                              IdNameDetails());
                return FALSE;
            }
        } else if (!m_pMap->Connect_Infinity()) {
            m_nStatus = FCST_OPENFAILED;
            RecordFailure("CFootCtrl::InitFCtrl_7", 0, GetWinErrText(6), IdNameDetails());
            return FALSE;
        }
        return TRUE;
    }

    // a joystick
    UINT n = joyGetNumDevs();
    // Joystick failures are recorded without returning, because SetNewJoystick below may still
    // find the device under another index.
    if (index >= n) {
        RecordFailure("CFootCtrl::InitFCtrl_8", 6, GetMMErrText(6),
                      DumpDword(m_dwID) + DumpDword(n) + HexDumpTextSz(m_strName));
    } else {
        JOYCAPS caps{};
        MMRESULT r = joyGetDevCaps(index, &caps, sizeof caps);
        if (r != JOYERR_NOERROR)
            RecordFailure("CFootCtrl::InitFCtrl_9", r, GetMMErrText(r), IdNameDetails());
        else {
            char found[128];
            CopyCut(found, sizeof found, caps.szPname);
            // found holds the driver's name and is replaced by the better name if there is one.
            // The index alone proves nothing: another joystick may sit there now, which the
            // comparison with m_strName reveals.
            GetJoystickOEMName(static_cast<int>(index) + 1, found, sizeof found);
            if (m_strName != found)
                RecordFailure("CFootCtrl::InitFCtrl_10", 6, GetMMErrText(6),
                              DumpDword(m_dwID) + HexDumpTextSz(found) + HexDumpTextSz(m_strName));
            else {
                JOYINFO info{};
                r = joyGetPos(index, &info);
                // An unplugged answer gets one more try after 100 ms before it counts.
                if (r == JOYERR_UNPLUGGED) {
                    Sleep(100);
                    r = joyGetPos(index, &info);
                    if (r != JOYERR_NOERROR)
                        RecordFailure("CFootCtrl::InitFCtrl_12", r, GetMMErrText(r), IdNameDetails());
                } else if (r != JOYERR_NOERROR)
                    RecordFailure("CFootCtrl::InitFCtrl_11", r, GetMMErrText(r), IdNameDetails());
            }
        }
    }
    // When the joystick turned up elsewhere, m_dwID has been changed to its new index and the
    // recorded error no longer applies.
    if (m_Err.IsSet() && SetNewJoystick())
        m_Err.Clear();
    m_nStatus = m_Err.IsSet() ? FCST_OPENFAILED : FCST_OK;
    return m_nStatus == FCST_OK;
}

// Looks through all indexes for a joystick of the stored name that answers. The search goes on
// after a hit, so of two with equal names the higher index is kept.
bool CFootCtrl::SetNewJoystick() {
    bool found = false;
    UINT n = joyGetNumDevs();
    for (UINT j = 0; j < n; ++j) {
        JOYCAPS caps{};
        MMRESULT r = joyGetDevCaps(j, &caps, sizeof caps);
        if (r != JOYERR_NOERROR) {
            FootTrace("CFootCtrl::SetNewJoystick_1(%d)\r\n", static_cast<int>(r));
            continue;
        }
        char name[128];
        CopyCut(name, sizeof name, caps.szPname);
        GetJoystickOEMName(static_cast<int>(j) + 1, name, sizeof name);
        if (m_strName != name)
            continue;
        JOYINFO info{};
        r = joyGetPos(j, &info);
        if (r == JOYERR_UNPLUGGED) {
            Sleep(100);
            r = joyGetPos(j, &info);
            FootTrace("CFootCtrl::SetNewJoystick_3(%d)\r\n", static_cast<int>(r));
            if (r == JOYERR_UNPLUGGED)
                continue;
        } else if (r != JOYERR_NOERROR) {
            FootTrace("CFootCtrl::SetNewJoystick_2(%d)\r\n", static_cast<int>(r));
            break;
        }
        // Only the index changes. The mutex of a joystick is named after m_strName and therefore
        // still covers the device.
        m_dwID = FC_KIND_JOYSTICK + j;
        found = true;
    }
    return found;
}

bool CFootCtrl::IsSame(DWORD id, LPCTSTR name) const {
    return IsSameFCtrl(id, name, m_dwID, m_strName);
}

void CFootCtrl::AddClient(HWND wnd, int pedals) {
    // Removing first keeps a window from being listed twice and moves it to the end, where the
    // active client is. A null window empties the whole list here, so it would remain as the
    // single client.
    RemoveClient(wnd);
    if (pedals > 0)
        m_nDefPedals = pedals;
    m_Clients.push_back({wnd, m_nDefPedals});
}

void CFootCtrl::RemoveClient(HWND wnd) {
    if (!wnd) {
        m_Clients.clear();
        return;
    }
    std::erase_if(m_Clients, [wnd](const FCtrlClient& c) { return c.hWnd == wnd; });
}

// The client added last is the active one; when it is removed, the one before it takes over again.
// Without clients the window is null and the pedal count 3.
HWND CFootCtrl::ActiveWindow(int* pedals) const {
    if (m_Clients.empty()) {
        *pedals = 3;
        return nullptr;
    }
    *pedals = m_Clients.back().nPedals;
    return m_Clients.back().hWnd;
}

// Events without a receiver are dropped silently: no client, the placeholder window, or no client
// message configured.
void CFootCtrl::Post(WPARAM wParam, LPARAM lParam) const {
    int pedals = 0;
    HWND wnd = ActiveWindow(&pedals);
    UINT msg = m_pMap->GetParam().nClientMsg;
    if (wnd && wnd != FC_PLACEHOLDER_WND && msg)
        PostMessage(wnd, msg, wParam, lParam);
}

void CFootCtrl::SetScanning(BOOL on, BOOL learn) {
    // Asking for the state already in force does nothing, and that includes learn: to change
    // between learning and normal use, scanning must be stopped first.
    if ((m_bScanning != FALSE) == (on != FALSE))
        return;
    const DWORD kind = FCKind(m_dwID);
    const bool polled = kind == FC_KIND_JOYSTICK || kind == FC_KIND_INFINITY;
    if (!on) {
        m_bLearn = FALSE;
        if (polled && m_pWnd)
            ::KillTimer(m_pWnd->m_hWnd, 1);
        m_bScanning = FALSE;
        return;
    }
    if (m_nStatus != FCST_OK)
        return;
    m_nLearnCount = 0;
    m_bLearn = learn;
    // Learning starts from empty codes. A caller that may want the old map back has to fetch it
    // with GetPedalMap beforehand and restore it with InitPedalMap.
    if (learn) {
        m_PedalMap[0] = static_cast<int>(m_dwID);
        m_PedalMap[1] = m_PedalMap[2] = m_PedalMap[3] = m_PedalMap[4] = 0;
    }
    m_nLastState = 0;
    int period = m_pMap->GetParam().nTimeScan;
    if (polled && period != 0 && m_pWnd) {
        // Reports that piled up while nobody was scanning are read away, or old presses would
        // appear as new ones. A read of 98 to 100 bytes leaves no room for another 3-byte report,
        // so more may be waiting; 97 or fewer ends the loop.
        if (kind == FC_KIND_INFINITY && m_pMap->m_pGetData) {
            BYTE buf[100];
            for (int i = 0; i < 1000; ++i) { // bounded: a pedal that never stops talking
                int got = 0;
                m_pMap->m_pGetData(&m_pMap->m_hWatch, buf, sizeof buf, &got);
                if (got <= 97)
                    break;
            }
        }
        ::SetTimer(m_pWnd->m_hWnd, 1, static_cast<UINT>(period), nullptr);
    }
    m_bScanning = TRUE;
}

// Common entry for the timer and the vendor's message; code is used by the Olympus branch alone.
// With the placeholder as active client it returns before reading.
void CFootCtrl::ScanActive(UINT code) {
    if (!m_bScanning || m_pMap->GetParam().nClientMsg == 0)
        return;
    int pedals = 3;
    HWND active = ActiveWindow(&pedals);
    if (active == FC_PLACEHOLDER_WND)
        return;
    switch (FCKind(m_dwID)) {
    case FC_KIND_OLYMPUS:
        ScanOlympus(code, active, pedals);
        return;
    case FC_KIND_JOYSTICK: {
        JOYINFO info{};
        MMRESULT r = joyGetPos(FCIndex(m_dwID), &info);
        if (r != JOYERR_NOERROR) {
            // Scanning stops before the failure is posted, so a lost joystick is reported once and
            // not at each timer tick. The new status also blocks a restart until InitFCtrl
            // succeeds.
            SetScanning(FALSE, FALSE);
            m_nStatus = FCST_READFAILED;
            RecordFailure("CFootCtrl::ScanActive_1", r, GetMMErrText(r), IdNameDetails());
            Post(FC_EVENT_FAILURE, 0);
            return;
        }
        // The low four buttons are considered; others cannot act as pedals.
        ScanButtons(info.wButtons & 0x0F, active, pedals);
        return;
    }
    case FC_KIND_INFINITY: {
        BYTE buf[15] = {};
        // The start value -1 makes a missing read function end as a read failure, whereas 0 means
        // that no new report came and the pedal state is unchanged.
        int got = -1;
        if (m_pMap->m_pGetData)
            m_pMap->m_pGetData(&m_pMap->m_hWatch, buf, sizeof buf, &got);
        if (got == 0)
            return;
        if (got < 2) {
            SetScanning(FALSE, FALSE);
            m_nStatus = FCST_READFAILED;
            RecordFailure("CFootCtrl::ScanActive_2", 0, "", "");
            return;
        }
        ScanButtons(InfinityReportState(buf, got, sizeof buf, m_nReportLen), active, pedals);
        return;
    }
    default:
        return;
    }
}

void CFootCtrl::ScanOlympus(UINT code, HWND, int pedals) {
    if (m_bLearn) {
        // Learning expects strict pairs of press and release: messages 1 and 2 belong to pedal 1,
        // 3 and 4 to pedal 2, 5 and 6 to pedal 3. Odd ones are presses.
        int n = ++m_nLearnCount;
        bool down = n == 1 || n == 3 || n == 5;
        int pedal = n <= 2 ? 1 : n <= 4 ? 2 : 3;
        Post(down ? 1 : 0, pedal);
        int slot = MapSlot(pedal, pedals);
        if (down)
            m_PedalMap[slot] = static_cast<int>((code & 0xFFFF) << 16);
        else {
            // The release code joins the press code stored one message earlier: press 0x8 gives
            // 0x80000, and release 0x8008 completes it to 0x88008.
            m_PedalMap[slot] =
                static_cast<int>((static_cast<UINT>(m_PedalMap[slot]) & 0xFFFF0000u) | (code & 0xFFFF));
            // The release of the last pedal ends the learning; the message with pedal 0 tells the
            // client so.
            if (pedal >= pedals) {
                SetScanning(FALSE, FALSE);
                Post(0, 0);
            }
        }
        return;
    }
    // Each map entry holds two codes: the press in the high half and the release in the low half.
    auto press = [this](int k) { return static_cast<UINT>(m_PedalMap[k]) >> 16; };
    auto release = [this](int k) { return static_cast<UINT>(m_PedalMap[k]) & 0xFFFF; };
    bool isPress = code == press(1) || code == press(2) || code == press(3);
    int pedal = 0;
    for (int k = 1; k <= 3 && !pedal; ++k) {
        if (k == 2 && pedals <= 2)
            continue;
        if (code == press(k) || code == release(k))
            pedal = k;
    }
    if (!pedal)
        return;
    if (isPress) {
        // One pedal at a time: while pedal 1 is held, a press of pedal 2 is ignored, and so is its
        // release, because only the pedal in m_nLastState can be released.
        if (m_nLastState != 0)
            return;
        Post(1, pedal);
        m_nLastState = static_cast<UINT>(pedal);
    } else {
        if (m_nLastState != static_cast<UINT>(pedal))
            return;
        Post(0, pedal);
        m_nLastState = 0;
    }
}

// Handles button states, where s is the set of bits now down. It translates them to a pedal by bit
// masks, since one pedal may close several buttons and its mask may contain another pedal's.
void CFootCtrl::ScanButtons(UINT s, HWND, int pedals) {
    UINT l = m_nLastState;
    // Only the steps from nothing to something and back count. Going from 1 to 3 is ignored and
    // the state stays 1, so the later release is reported for the pedal that was pressed.
    if (s == l || (s != 0 && l != 0))
        return;
    if (m_bLearn) {
        if (s != 0) {
            ++m_nLearnCount;
            Post(1, m_nLearnCount);
            int slot = MapSlot(m_nLearnCount, pedals);
            // The whole bit set is learned as one code: state 3 is stored as 0x30000. The low half
            // stays 0 because buttons have no release code. The range test keeps the write within
            // the three pedal entries.
            if (slot >= 1 && slot <= 3)
                m_PedalMap[slot] = static_cast<int>(s << 16);
            m_nLastState = s;
        } else {
            Post(0, m_nLearnCount);
            if (m_nLearnCount >= pedals) {
                SetScanning(FALSE, FALSE);
                Post(0, 0);
            } else
                m_nLastState = 0;
        }
        return;
    }
    // At a release s is 0, so the state remembered from the press is translated instead, and press
    // and release name the same pedal.
    UINT set = s != 0 ? s : l;
    UINT masks[4] = {0, static_cast<UINT>(m_PedalMap[1]) >> 16, static_cast<UINT>(m_PedalMap[2]) >> 16,
                     static_cast<UINT>(m_PedalMap[3]) >> 16};
    bool match[4] = {false, false, false, false};
    for (int k = 1; k <= 3; ++k) {
        if (k == 2 && pedals <= 2)
            continue;
        // an unlearned pedal (no code) matches nothing
        match[k] = masks[k] != 0 && (masks[k] & set) == masks[k];
    }
    // Drops a match whose mask is contained in another match. With the preset joystick masks 1, 3
    // and 2, state 3 matches all three, but 1 and 2 are parts of 3, so pedal 2 remains. Of equal
    // masks the last one is kept.
    bool left[4] = {false, match[1], match[2], match[3]};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3 && left[i]; ++j)
            if (j != i && match[j] && (masks[j] & masks[i]) == masks[i] && (masks[j] != masks[i] || j > i))
                left[i] = false;
    int pedal = 0;
    // Several pedals can remain if their masks do not contain each other. With masks 1, 2 and 4,
    // state 7 gives pedal 2, state 6 gives 3, and states 3 and 5 give 1.
    if (left[1] && left[2] && left[3])
        pedal = 2;
    else if (left[2] && left[3])
        pedal = 3;
    else if (left[1])
        pedal = 1;
    else if (left[2])
        pedal = 2;
    else if (left[3])
        pedal = 3;
    if (pedal)
        Post(s != 0 ? 1 : 0, pedal);
    // Stored even when no pedal matched, so an unknown combination must also be let go before the
    // next press is recognized.
    m_nLastState = s;
}

void CFootCtrl::InitPedalMap(const int* map, int pedals) {
    if (pedals > 0)
        m_nDefPedals = pedals;
    // a map without any pedal's code (nothing learned yet: the Options store zeros until the
    // wizard ran) would leave every pedal dead; the kind's default map serves instead
    if (map && (map[1] != 0 || map[2] != 0 || map[3] != 0)) {
        // Copies as many entries as m_PedalMap has, so the caller's array must be at least that
        // long. Entry 0 is then set to this device's id, whatever device the map was stored for.
        std::memcpy(m_PedalMap, map, sizeof m_PedalMap);
        m_PedalMap[0] = static_cast<int>(m_dwID);
        m_PedalMap[4] = 0;
    } else {
        m_PedalMap[0] = static_cast<int>(m_dwID);
        m_PedalMap[4] = 0;
        switch (FCKind(m_dwID)) {
        case FC_KIND_INFINITY:
            // One bit per pedal: masks 1, 2 and 4 in the high half.
            m_PedalMap[1] = 0x10000;
            m_PedalMap[2] = 0x20000;
            m_PedalMap[3] = 0x40000;
            break;
        case FC_KIND_OLYMPUS:
            // Press codes 8, 2 and 4, each with its release code, which is the same number with
            // 0x8000 added.
            m_PedalMap[1] = 0x88008;
            m_PedalMap[2] = 0x28002;
            m_PedalMap[3] = 0x48004;
            break;
        default:
            // Two buttons serve three pedals: pedal 2 has mask 3, both buttons together, which
            // ScanButtons prefers to the single ones.
            m_PedalMap[1] = 0x10000;
            m_PedalMap[2] = 0x30000;
            m_PedalMap[3] = 0x20000;
            break;
        }
    }
    m_bHasMap = true;
}

// The receiving array must have room for all entries of m_PedalMap; a null pointer is ignored.
void CFootCtrl::GetPedalMap(int* map) const {
    if (map)
        std::memcpy(map, m_PedalMap, sizeof m_PedalMap);
}

// Tests the map for the active client's pedal count: 0 means usable, 1 that a needed code is
// missing, 2 that two pedals share one. For button devices the press halves count, for Olympus the
// release halves as well.
int CFootCtrl::CheckMap() const {
    int p = 3;
    ActiveWindow(&p);
    UINT P[4], R[4];
    for (int k = 1; k <= 3; ++k) {
        P[k] = static_cast<UINT>(m_PedalMap[k]) >> 16;
        R[k] = static_cast<UINT>(m_PedalMap[k]) & 0xFFFF;
    }
    switch (FCKind(m_dwID)) {
    case FC_KIND_JOYSTICK:
    case FC_KIND_INFINITY:
        // With two pedals the entries are 1 and 3; entry 2 is left out, as in the scans.
        if (p == 2) {
            if (!(P[1] && P[3]))
                return 1;
            return P[1] == P[3] ? 2 : 0;
        }
        if (!(P[1] && P[2] && P[3]))
            return 1;
        // Only equal masks collide. The overlapping preset 1, 3, 2 passes, because ScanButtons can
        // tell those apart.
        return (P[1] == P[3] || P[1] == P[2] || P[2] == P[3]) ? 2 : 0;
    case FC_KIND_OLYMPUS:
        if (p == 2) {
            if (!(P[1] && R[1] && P[3] && R[3]))
                return 1;
            return (P[1] == P[3] || R[1] == R[3]) ? 2 : 0;
        }
        if (!(P[1] && R[1] && P[2] && R[2] && P[3] && R[3]))
            return 1;
        return (P[1] == P[2] || P[1] == P[3] || P[2] == P[3] || R[1] == R[2] || R[1] == R[3] || R[2] == R[3])
                   ? 2
                   : 0;
    default:
        return 0;
    }
}

// Each result is optional: a null pointer skips it. Window and pedal count are those of the active
// client, or null and 3 without one.
void CFootCtrl::GetDevInfo(DWORD* id, CString* name, HWND* active, int* pedals) const {
    int p = 3;
    HWND w = ActiveWindow(&p);
    if (id)
        *id = m_dwID;
    if (name)
        *name = m_strName;
    if (active)
        *active = w;
    if (pedals)
        *pedals = p;
}

// ---- the switch vendor's settings ----

void CFootCtrl::SaveRegConnect_Olympus() {
    g_strSavedDevice.Empty();
    g_strSavedPorts.Empty();
    // Cleared before reading, so that a failed save cannot bring back texts from an earlier round.
    // The saved texts are shared by all devices of the process: Save, the probing and Reset must
    // run as one sequence.
    g_bSavedDevice = g_bSavedPorts = false;
    HKEY key = nullptr;
    LONG r = OpenFootSWKey(key);
    if (r != ERROR_SUCCESS) {
        FootTrace("CFootCtrl::SetNewJoystick_1(%d)\r\n", static_cast<int>(r));
        return;
    }
    CString device, ports;
    r = ReadText(key, kFootSWValueDevice, device);
    if (r != ERROR_SUCCESS) {
        FootTrace(r == ERROR_INVALID_DATA ? "CFootCtrl::SetNewJoystick_3(%d)\r\n"
                                          : "CFootCtrl::SetNewJoystick_2(%d)\r\n",
                  static_cast<int>(r));
        // Without a usable device value the ports are not read either, and the later reset then
        // writes nothing.
        RegCloseKey(key);
        return;
    }
    g_strSavedDevice = device;
    g_bSavedDevice = true;
    r = ReadText(key, kFootSWValuePorts, ports);
    if (r != ERROR_SUCCESS) {
        FootTrace("CFootCtrl::SetNewJoystick_4(%d)\r\n", static_cast<int>(r));
        RegCloseKey(key);
        return;
    }
    g_strSavedPorts = ports;
    g_bSavedPorts = true;
    RegCloseKey(key);
}

void CFootCtrl::SetRegConnect_Olympus(DWORD connection, DWORD portBit) {
    HKEY key = nullptr;
    LONG r = OpenFootSWKey(key);
    if (r != ERROR_SUCCESS) {
        FootTrace("CFootCtrl::SetRegConnect_Olympus_1(%d)\r\n", static_cast<int>(r));
        return;
    }
    // Anything that is not serial is written as USB; the port value is then left untouched.
    bool serial = (connection & FC_CONN_MASK) == FC_CONN_RS232C;
    r = WriteText(key, kFootSWValueDevice, serial ? "RS232C" : "USB");
    if (r != ERROR_SUCCESS)
        FootTrace("CFootCtrl::SetRegConnect_Olympus_2(%d)\r\n", static_cast<int>(r));
    else if (serial) {
        CString port;
        // Port bit 4, for instance, is written as "COM3".
        port.Format("COM%d", PortNumber(portBit & FC_INDEX_MASK));
        r = WriteText(key, kFootSWValuePorts, port);
        if (r != ERROR_SUCCESS)
            FootTrace("CFootCtrl::SetRegConnect_Olympus_3(%d)\r\n", static_cast<int>(r));
    }
    RegCloseKey(key);
}

void CFootCtrl::ResetRegConnect_Olympus() {
    HKEY key = nullptr;
    LONG r = OpenFootSWKey(key);
    if (r != ERROR_SUCCESS) {
        FootTrace("CFootCtrl::ResetRegConnect_Olympus_1(%d)\r\n", static_cast<int>(r));
        return;
    }
    // Only what was saved goes back: a value that was missing before stays as the probing left it,
    // never an empty text.
    if (g_bSavedDevice) {
        r = WriteText(key, kFootSWValueDevice, g_strSavedDevice);
        // The saved text is used up even if writing failed, so a second reset does not write it
        // again.
        g_strSavedDevice.Empty();
        g_bSavedDevice = false;
        if (r != ERROR_SUCCESS) {
            FootTrace("CFootCtrl::ResetRegConnect_Olympus_2(%d)\r\n", static_cast<int>(r));
            RegCloseKey(key);
            return;
        }
    }
    if (g_bSavedPorts) {
        r = WriteText(key, kFootSWValuePorts, g_strSavedPorts);
        g_strSavedPorts.Empty();
        g_bSavedPorts = false;
        if (r != ERROR_SUCCESS)
            FootTrace("CFootCtrl::ResetRegConnect_Olympus_3(%d)\r\n", static_cast<int>(r));
    }
    RegCloseKey(key);
}
