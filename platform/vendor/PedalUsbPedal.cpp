// The USB foot pedal library: a watch on the pedal (the virtual one, else the first HID
// device of the pedal's maker), read by polling its input reports.

#include "PedalIds.h"
#include "PedalLibs.h"
#include "PedalSource.h"
#include "PedalVirtual.h"

#include <map>
#include <mutex>
#include <sys/stat.h>

namespace dict::vendor {
namespace {
std::mutex g_lock;
std::map<int, std::unique_ptr<PedalSource>> g_watches;
int g_lastWatch = 0;
} // namespace

BOOL StartWatch(int /*kind*/, int /*period*/, int /*reportSize*/, int* watch) {
    if (!watch)
        return FALSE;
    std::string v = PedalVirtualDir() + "/infinity";
    struct stat st;
    std::unique_ptr<PedalSource> source;
    if (::stat(v.c_str(), &st) == 0)
        source = PedalSource::OpenFile(v, false);
    else {
        auto paths = HidPaths(kPedalVendor, kPedalProduct);
        if (!paths.empty())
            source = PedalSource::OpenHid(paths.front());
    }
    if (!source)
        return FALSE;
    std::lock_guard<std::mutex> g(g_lock);
    *watch = ++g_lastWatch;
    g_watches.emplace(*watch, std::move(source));
    return TRUE;
}

BOOL StopWatch(int* watch) {
    if (!watch)
        return FALSE;
    std::lock_guard<std::mutex> g(g_lock);
    return g_watches.erase(*watch) ? TRUE : FALSE;
}

BOOL GetData(int* watch, BYTE* buffer, int size, int* got) {
    if (got)
        *got = -1;
    if (!watch || !buffer || size <= 0 || !got)
        return FALSE;
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_watches.find(*watch);
    if (it == g_watches.end())
        return FALSE;
    // whole reports only: everything waiting, without blocking
    int total = 0;
    while (total < size) {
        int want = size - total;
        if (size >= 3) {
            want -= want % 3; // a FIFO of 3-byte reports is never split inside a report
            if (want == 0)
                break;
        }
        int n = it->second->Read(buffer + total, want, 0, true);
        if (n < 0) {
            if (total == 0)
                return FALSE;
            break;
        }
        if (n == 0)
            break;
        total += n;
    }
    *got = total;
    return TRUE;
}
} // namespace dict::vendor
