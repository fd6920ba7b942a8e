#pragma once
// How an open device tells its client: a window message (through the window layer's
// PostMessage), a function, or an event; none when the client asked for none.

#include "MmSystem.h"

namespace dict::mm {
struct Callback {
    DWORD kind = CALLBACK_NULL;
    DWORD_PTR target = 0;
    DWORD_PTR instance = 0;

    // MMSYSERR_INVALFLAG for kinds this layer does not deliver (thread callbacks),
    // MMSYSERR_INVALPARAM for a window or event kind without a target.
    MMRESULT Set(DWORD_PTR cb, DWORD_PTR inst, DWORD flags);
    // Window: msg with wParam = the device handle and lParam = p1. Function: (handle, msg, instance, p1, p2).
    // Event: the event is set.
    void Deliver(void* handle, UINT msg, DWORD_PTR p1, DWORD_PTR p2) const;
};

// The wave device id behind an open wave handle, -1 when it is none of the given direction.
UINT WaveDeviceIdOf(void* handle, bool capture);
} // namespace dict::mm
