#pragma once
// The sound layer's mixer as the tests ask it directly: a line, a control of a type on a line,
// and the values of a control.

#include "MmSystem.h"

#include <gtest/gtest.h>

#include <vector>

namespace dict::mm::test {
// The line the flags choose by destination, source or id.
inline MIXERLINE Line(HMIXEROBJ m, DWORD flags, DWORD dest, DWORD src = 0, DWORD id = 0) {
    MIXERLINE l{};
    l.cbStruct = sizeof l;
    l.dwDestination = dest;
    l.dwSource = src;
    l.dwLineID = id;
    EXPECT_EQ(mixerGetLineInfo(m, &l, flags), MMSYSERR_NOERROR);
    return l;
}

// The control of a type on a line.
inline MMRESULT ControlByType(HMIXEROBJ m, DWORD line, DWORD type, MIXERCONTROL& c) {
    MIXERLINECONTROLS lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = line;
    lc.dwControlType = type;
    lc.cControls = 1;
    lc.cbmxctrl = sizeof c;
    lc.pamxctrl = &c;
    return mixerGetLineControls(m, &lc, MIXER_GETLINECONTROLSF_ONEBYTYPE | MIXER_OBJECTF_HMIXER);
}

// Reads the values of a control (or, with set, writes them): one, or one an item of a list.
inline MMRESULT Values(HMIXEROBJ m, DWORD control, DWORD items, std::vector<LONG>& v, bool set) {
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = control;
    d.cChannels = 1;
    d.cMultipleItems = items;
    d.cbDetails = sizeof(LONG);
    v.resize(items ? items : 1);
    d.paDetails = v.data();
    return set ? mixerSetControlDetails(m, &d, MIXER_OBJECTF_HMIXER)
               : mixerGetControlDetails(m, &d, MIXER_OBJECTF_HMIXER);
}
} // namespace dict::mm::test
