// The serial foot switch library: one switch at a time, on the port that the current user's
// foot switch settings select.

#include "PedalLibs.h"
#include "PedalSource.h"
#include "PedalVirtual.h"

#include "Registry.h"

#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace dict::vendor {
namespace {
// Compared by value only. Passing it to OpenRSFootSW works like passing null: the port is opened
// and held, but no thread reads it and nothing is posted.
const HWND kNoWindow = reinterpret_cast<HWND>(1);

// Guards the three variables below. While g_open is true exactly one of g_source and g_watcher is
// set, and closing empties both.
std::mutex g_lock;
std::unique_ptr<PedalSource> g_source;
std::unique_ptr<SwitchWatcher> g_watcher;
bool g_open = false;

std::string ReadSetting(HKEY key, const char* name) {
    char buf[64] = {};
    DWORD type = 0, size = sizeof buf - 1;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return "";
    buf[size < sizeof buf ? size : sizeof buf - 1] = '\0';
    return buf;
}

// The selected port number 1-4, or 0 when the settings select no serial port.
int SelectedPort() {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, FOOTSW_REG_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    std::string device = ReadSetting(key, "SelectFootSWDevice");
    std::string port = ReadSetting(key, "SelectComPorts");
    RegCloseKey(key);
    // "COM3" gives '3' - '0' = 3, while "COM5", "COM10" (five characters) and "com1" all give 0.
    if (device != "RS232C" || port.size() != 4 || port.compare(0, 3, "COM") != 0 || port[3] < '1' ||
        port[3] > '4')
        return 0;
    return port[3] - '0';
}

std::string PortPath(int port) {
    std::string v = PedalVirtualDir() + "/COM" + std::to_string(port);
    struct stat st;
    // lstat looks at the link itself, so a virtual port whose terminal has gone is still chosen
    // and the open fails, instead of falling through to the hardware port.
    if (::lstat(v.c_str(), &st) == 0)
        return v;
    return "/dev/ttyS" + std::to_string(port - 1);
}
} // namespace

int CheckFootSwitch(int* value) {
    if (value)
        *value = SelectedPort();
    return FOOTSW_OK;
}

int OpenRSFootSW(HWND wnd) {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_open)
        return FOOTSW_FAIL;
    int port = SelectedPort();
    if (port == 0)
        return FOOTSW_FAIL;
    auto source = PedalSource::OpenFile(PortPath(port), true);
    if (!source)
        return FOOTSW_FAIL;
    if (wnd && wnd != kNoWindow)
        g_watcher = std::make_unique<SwitchWatcher>(std::move(source), wnd);
    else
        g_source = std::move(source);
    g_open = true;
    return FOOTSW_OK;
}

int CloseRSFootSW() {
    // Declared outside the locked block so that they are destroyed after g_lock is released: the
    // watcher's destructor waits for its thread to end, and other callers should not wait with it.
    std::unique_ptr<SwitchWatcher> w;
    std::unique_ptr<PedalSource> s;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (!g_open)
            return FOOTSW_FAIL;
        w = std::move(g_watcher);
        s = std::move(g_source);
        g_open = false;
    }
    return FOOTSW_OK;
}
} // namespace dict::vendor
