#pragma once
// Virtual foot pedals for tests and machines without one, in "<runtime>/pedal":
//   "usb<i>"     a USB foot switch (index i, counted from 0): a FIFO, each byte the set of
//                pedals down;
//   "infinity"   the USB foot pedal: a FIFO of its input reports, 3 bytes each (report id 0,
//                the set of pedals down, 0);
//   "COM<n>"     a serial port (1 to 4): a link to the slave side of a pseudo terminal; the
//                switch on it sends one byte, the set of pedals down, at each change.
// While a virtual device exists the libraries use it in place of the hardware of its kind.

#include "WinTypes.h"

#include <string>

namespace dict::vendor {
std::string PedalVirtualDir();

class PedalVirtual {
public:
    enum Kind { UsbSwitch, UsbPedal, SerialSwitch };
    // index: the USB switch index, or the port number 1-4; unused for the USB pedal.
    PedalVirtual(Kind kind, int index = 0);
    ~PedalVirtual();
    PedalVirtual(const PedalVirtual&) = delete;
    PedalVirtual& operator=(const PedalVirtual&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Sends the set of pedals down (bits 1, 2, 4, 8).
    bool SetPedals(UINT bits);
    // Sends raw bytes (a report of another length, a broken report).
    bool SendRaw(const BYTE* data, size_t size);
    const std::string& Path() const { return m_path; }

private:
    Kind m_kind;
    std::string m_path;
    int m_fd = -1;
};
} // namespace dict::vendor
