// The USB foot switch library: the switches are the virtual ones ("usb0", "usb1", ... while
// they follow each other) and then the HID devices of the switch vendor.

#include "PedalIds.h"
#include "PedalLibs.h"
#include "PedalSource.h"
#include "PedalVirtual.h"

#include <map>
#include <mutex>
#include <sys/stat.h>

namespace dict::vendor {
namespace {
// a window that receives nothing (a probe)
const HWND kNoWindow = reinterpret_cast<HWND>(1);

struct Switch {
    std::string path;
    bool isVirtual;
};

std::vector<Switch> ListSwitches() {
    std::vector<Switch> out;
    std::string dir = PedalVirtualDir();
    for (int i = 0; i < 64; ++i) {
        std::string p = dir + "/usb" + std::to_string(i);
        struct stat st;
        if (::stat(p.c_str(), &st) != 0)
            break;
        out.push_back({p, true});
    }
    for (auto& p : HidPaths(kSwitchVendor, 0))
        out.push_back({p, false});
    return out;
}

struct OpenSwitch {
    std::unique_ptr<PedalSource> source; // held while no window listens
    std::unique_ptr<SwitchWatcher> watcher;
};

std::mutex g_lock;
std::map<int, OpenSwitch> g_open;
} // namespace

int GetFootSWInfo(int* count) {
    if (!count)
        return FOOTSW_FAIL;
    *count = static_cast<int>(ListSwitches().size());
    return FOOTSW_OK;
}

int OpenUSBFootSW(HWND wnd, int index) {
    std::lock_guard<std::mutex> g(g_lock);
    if (index < 0 || g_open.count(index))
        return FOOTSW_FAIL;
    auto list = ListSwitches();
    if (index >= static_cast<int>(list.size()))
        return FOOTSW_FAIL;
    const Switch& s = list[static_cast<size_t>(index)];
    auto source = s.isVirtual ? PedalSource::OpenFile(s.path, false) : PedalSource::OpenHid(s.path);
    if (!source)
        return FOOTSW_FAIL;
    OpenSwitch o;
    if (wnd && wnd != kNoWindow)
        o.watcher = std::make_unique<SwitchWatcher>(std::move(source), wnd);
    else
        o.source = std::move(source);
    g_open.emplace(index, std::move(o));
    return FOOTSW_OK;
}

int CloseUSBFootSW(int index) {
    OpenSwitch o;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_open.find(index);
        if (it == g_open.end())
            return FOOTSW_FAIL;
        o = std::move(it->second);
        g_open.erase(it);
    }
    return FOOTSW_OK; // the watcher stops as o goes
}
} // namespace dict::vendor
