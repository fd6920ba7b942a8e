#pragma once
// A virtual joystick for tests and machines without one: a small text file
// "<runtime>/joystick/js<index>" that the joystick API reads on every call. While the file
// exists it takes the place of the device of that index.
//
// The file holds lines "name=<product name>", "buttons=<count>", "state=<button bits>" and
// "plugged=<0|1>"; unknown lines are ignored, a missing state is 0.

#include "WinTypes.h"

#include <string>

namespace dict::mm {
struct JoyVirtualState {
    std::string name;
    UINT buttons = 4;
    UINT state = 0;
    bool plugged = true;
};

// Parses the file's text; false when it names no joystick (no "name=" line) or is too long.
bool ParseJoyVirtual(const std::string& text, JoyVirtualState& out);
std::string FormatJoyVirtual(const JoyVirtualState& s);
// The file of the slot.
std::string JoyVirtualPath(UINT index);
// Reads the slot's file; false when there is none or it cannot be parsed.
bool ReadJoyVirtual(UINT index, JoyVirtualState& out);

// The virtual joystick of one slot, as a test drives it: created with its name, removed on
// destruction. Each change rewrites the file at once (atomically).
class JoyVirtual {
public:
    JoyVirtual(UINT index, const std::string& name, UINT buttons = 4);
    ~JoyVirtual();
    JoyVirtual(const JoyVirtual&) = delete;
    JoyVirtual& operator=(const JoyVirtual&) = delete;

    void SetButtons(UINT state);
    void SetPlugged(bool plugged);
    UINT Index() const { return m_index; }

private:
    void Write();
    UINT m_index;
    JoyVirtualState m_state;
};
} // namespace dict::mm
