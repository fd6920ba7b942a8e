#pragma once
// Inside the pedal libraries: where a pedal's bytes come from (a file descriptor of a FIFO or
// a serial port, or a HID device through hidapi), and the thread that turns the bytes of a
// switch into posted switch codes.

#include "WinTypes.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct hid_device_;

namespace dict::vendor {
// hid_init once; false when the HID layer does not work here.
bool HidAvailable();
// The HID device paths of a vendor (and product, 0 = any), in enumeration order.
std::vector<std::string> HidPaths(unsigned short vendor, unsigned short product);

class PedalSource {
public:
    ~PedalSource();
    PedalSource(const PedalSource&) = delete;
    PedalSource& operator=(const PedalSource&) = delete;

    // A FIFO or a terminal (set to 9600 baud 8N1 raw); null when it cannot be opened.
    static std::unique_ptr<PedalSource> OpenFile(const std::string& path, bool serial);
    static std::unique_ptr<PedalSource> OpenHid(const std::string& path);

    // Waits up to timeoutMs for bytes: the count read, 0 for none, -1 when the device failed.
    // A HID report is given with a report id byte 0 in front when withReportId is set.
    int Read(BYTE* buffer, int size, int timeoutMs, bool withReportId = false);

private:
    PedalSource() = default;
    int m_fd = -1;
    hid_device_* m_hid = nullptr;
};

// Reads a switch's bytes (each the set of pedals down) on a thread of its own and posts
// WM_FCVENDORMSG with the switch codes of every change to the window.
class SwitchWatcher {
public:
    SwitchWatcher(std::unique_ptr<PedalSource> source, HWND wnd);
    ~SwitchWatcher();
    SwitchWatcher(const SwitchWatcher&) = delete;
    SwitchWatcher& operator=(const SwitchWatcher&) = delete;

private:
    void Run();
    std::unique_ptr<PedalSource> m_source;
    HWND m_wnd;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
} // namespace dict::vendor
