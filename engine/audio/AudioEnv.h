#pragma once
// What the sound file engine takes from the application above it: the option store, the product's
// file prefix, the top-level error reporter and whether the process runs as the automation engine;
// and the state of the one background file operation that may run at a time.

#include "CString.h"
#include "WinTypes.h"

#include <atomic>
#include <memory>

class COptProf;
class CDebugProt;

namespace dict::audio {
// The option store the engine reads (not owned; null: every option at its built-in default).
void SetOptions(COptProf* store);
COptProf* GetOptions();
// Option look-ups through the store; without one: 0, FALSE, "" and an empty block.
int OptInt(const char* name);
BOOL OptBool(const char* name);
CString OptStr(const char* name);
// The length of a binary option; up to capacity bytes copied into buffer when given.
int OptBin(const char* name, BYTE* buffer, int capacity);

// The product record's short name: the prefix of the engine's numbered files.
void SetFilePrefix(const char* prefix);
CString GetFilePrefix();

// The application's one top-level error reporter (shows theLastError, or hands it to the
// automation client). Without one a failure stays in the error record.
using ErrorReporter = void (*)();
void SetErrorReporter(ErrorReporter reporter);
void ReportError();

// The program's general trace: the application's slot of it, which the Debug dialog opens and
// closes while the program runs (null: no trace). GetGeneralTrace gives the open trace or null.
void SetGeneralTraceSlot(std::unique_ptr<CDebugProt>* slot);
CDebugProt* GetGeneralTrace();

void SetAutomationEngine(BOOL on);
BOOL IsAutomationEngine();

// The folder of the engine's temporary work files: the private folder below FoldTemp (see
// GetPrivateTempFolder); 0 or a Win32 code.
DWORD GetWorkFolder(CString& folder);
} // namespace dict::audio

// The kind of the running background file operation: 0 none, 2 insert a sound file, 3 to 8 and
// 10 save variants, 9 paste clipboard sound, 11 decode a DSS file.
extern std::atomic<int> g_WaitState;
// Pause and abort requests to the running background file operation.
struct WaitCancel {
    std::atomic<bool> pause{false};
    std::atomic<bool> abort{false};
};
extern WaitCancel g_WaitCancel;
