/*
 * Serves library handles and entry points from constant tables. A handle is the address of a row
 * in kModules: LoadLibrary finds the row by name and asks whether it is available, and
 * GetProcAddress turns the handle back into the row and searches its entries. Callers must cast
 * the result to the function's real type before calling it.
 */
#include "VendorModule.h"

#include "PedalLibs.h"
#include "PedalSource.h"

#include <cstring>
#include <strings.h>

namespace dict::vendor {
namespace {
struct Entry {
    const char* name;
    FARPROC proc;
};
struct Module {
    const char* name;
    const Entry* entries;
    size_t count;
    bool (*available)();
};

// through the generic function pointer type, which converts to and from any other
template <typename F> FARPROC Proc(F f) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

const Entry kUsbSwitch[] = {
    {"GetFootSWInfo", Proc(&GetFootSWInfo)},
    {"OpenUSBFootSW", Proc(&OpenUSBFootSW)},
    {"CloseUSBFootSW", Proc(&CloseUSBFootSW)},
};
const Entry kSerialSwitch[] = {
    {"CheckFootSwitch", Proc(&CheckFootSwitch)},
    {"OpenRSFootSW", Proc(&OpenRSFootSW)},
    {"CloseRSFootSW", Proc(&CloseRSFootSW)},
};
const Entry kUsbPedal[] = {
    {"StartWatch", Proc(&StartWatch)},
    {"StopWatch", Proc(&StopWatch)},
    {"GetData", Proc(&GetData)},
};

bool Always() {
    return true;
}

// Each count must match its table, because GetProcAddress looks at that many entries; one added
// without raising the count is not found.
const Module kModules[] = {
    {"dssusbf.dll", kUsbSwitch, 3, &HidAvailable},
    {"dssfsapi.dll", kSerialSwitch, 3, &Always},
    {"infinity.dll", kUsbPedal, 3, &HidAvailable},
    {"hid.dll", nullptr, 0, &HidAvailable},
};

// Compares addresses without following the handle, so an unknown or null one simply gives null.
const Module* FromHandle(HMODULE h) {
    for (const Module& m : kModules)
        if (reinterpret_cast<HMODULE>(const_cast<Module*>(&m)) == h)
            return &m;
    return nullptr;
}
} // namespace
} // namespace dict::vendor

using namespace dict::vendor;

HMODULE LoadLibrary(LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    for (const Module& m : kModules)
        if (::strcasecmp(name, m.name) == 0) {
            // A module whose check fails ends in the same error as an unknown name.
            if (!m.available())
                break;
            return reinterpret_cast<HMODULE>(const_cast<Module*>(&m));
        }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// Loads are not counted: a handle stays usable after this call, however often it is freed.
BOOL FreeLibrary(HMODULE module) {
    if (!FromHandle(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    const Module* m = FromHandle(module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Entry names, unlike module names, must match in case; a null name is reported as not found.
    if (name)
        for (size_t i = 0; i < m->count; ++i)
            if (std::strcmp(m->entries[i].name, name) == 0)
                return m->entries[i].proc;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}
