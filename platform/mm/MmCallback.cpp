#include "MmCallback.h"

#include "PostHook.h"

// Events belong to the synchronisation part of the base layer; a program without it has no
// events to give us, so the reference is weak.
BOOL SetEvent(HANDLE h) __attribute__((weak));

namespace dict::mm {
MMRESULT Callback::Set(DWORD_PTR cb, DWORD_PTR inst, DWORD flags) {
    kind = flags & CALLBACK_TYPEMASK;
    target = cb;
    instance = inst;
    switch (kind) {
    case CALLBACK_NULL:
        return MMSYSERR_NOERROR;
    case CALLBACK_WINDOW:
    case CALLBACK_FUNCTION:
    case CALLBACK_EVENT:
        return cb ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
    default:
        return MMSYSERR_INVALFLAG;
    }
}

void Callback::Deliver(void* handle, UINT msg, DWORD_PTR p1, DWORD_PTR p2) const {
    switch (kind) {
    case CALLBACK_WINDOW:
        PostToWindow(reinterpret_cast<HWND>(target), msg, reinterpret_cast<WPARAM>(handle),
                     static_cast<LPARAM>(p1));
        break;
    case CALLBACK_FUNCTION:
        reinterpret_cast<WAVECALLBACK>(target)(handle, msg, instance, p1, p2);
        break;
    case CALLBACK_EVENT:
        if (::SetEvent)
            ::SetEvent(reinterpret_cast<HANDLE>(target));
        break;
    default:
        break;
    }
}
} // namespace dict::mm
