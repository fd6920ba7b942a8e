/*
 * Holds the process-wide settings that the application hands to the sound engine, and reads them
 * back for it. The single values are atomics, so they can be set and read from different threads;
 * the prefix is a string and goes under a lock instead. The atomics guard the pointers only, so
 * the objects behind them must stay alive while the engine may use them.
 */
#include "AudioEnv.h"

#include "foundation/DebugProt.h"
#include "File64.h"
#include "OptProf.h"

#include <mutex>

std::atomic<int> g_WaitState{0};
WaitCancel g_WaitCancel;

namespace dict::audio {
namespace {
std::atomic<COptProf*> g_options{nullptr};
std::atomic<ErrorReporter> g_reporter{nullptr};
std::atomic<BOOL> g_automation{FALSE};
std::atomic<std::unique_ptr<CDebugProt>*> g_generalTrace{nullptr};
std::mutex g_prefixLock;
// Made on first use, so it is ready even for a call during static initialisation. Callers must
// hold g_prefixLock.
CString& Prefix() {
    static CString prefix("Snd");
    return prefix;
}
} // namespace

void SetOptions(COptProf* store) {
    g_options = store;
}
COptProf* GetOptions() {
    return g_options;
}

int OptInt(const char* name) {
    // Read once into a local, so the pointer tested is the pointer used even if SetOptions changes
    // it in between. The other look-ups and ReportError do the same.
    COptProf* o = g_options;
    return o ? o->GetInt(name) : 0;
}

BOOL OptBool(const char* name) {
    COptProf* o = g_options;
    return o ? o->GetBool(name) : FALSE;
}

CString OptStr(const char* name) {
    COptProf* o = g_options;
    return o ? o->GetStr(name) : CString();
}

int OptBin(const char* name, BYTE* buffer, int capacity) {
    COptProf* o = g_options;
    return o ? o->GetBin(name, buffer, capacity) : 0;
}

void SetFilePrefix(const char* prefix) {
    std::lock_guard<std::mutex> g(g_prefixLock);
    Prefix() = prefix ? prefix : "";
}

CString GetFilePrefix() {
    std::lock_guard<std::mutex> g(g_prefixLock);
    return Prefix();
}

void SetErrorReporter(ErrorReporter reporter) {
    g_reporter = reporter;
}

void ReportError() {
    ErrorReporter r = g_reporter;
    if (r)
        r();
}

void SetGeneralTraceSlot(std::unique_ptr<CDebugProt>* slot) {
    g_generalTrace = slot;
}
CDebugProt* GetGeneralTrace() {
    // The slot is kept and not the trace itself, so a trace that is opened or replaced later is
    // seen at the next call. A trace without an open stream counts as none.
    std::unique_ptr<CDebugProt>* slot = g_generalTrace;
    CDebugProt* trace = slot ? slot->get() : nullptr;
    return trace && trace->GetStream() ? trace : nullptr;
}

void SetAutomationEngine(BOOL on) {
    g_automation = on ? TRUE : FALSE;
}
BOOL IsAutomationEngine() {
    return g_automation;
}

DWORD GetWorkFolder(CString& folder) {
    return GetPrivateTempFolder(OptStr("FoldTemp"), GetFilePrefix(), folder);
}
} // namespace dict::audio
