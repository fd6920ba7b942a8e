#pragma once
// The error report both wizards show after a recorded failure: the record's message in the error
// report window, with the product, the system, the time, the point and the code as details.

#include "CString.h"
#include "OsVersion.h"
#include "WinTypes.h"

#include <functional>

class CSoftInst;

// "Product: <title> <kind>", "System: ...", "Time: ...", "Point: ...", "Code: ..." and the
// record's own details, each line ended by CR LF.
CString WizardErrorDetails(CSoftInst& product, const char* kind, const OSVERSIONINFO& system);

// Shows theLastError (nothing when it holds no error) in the error report window, captioned with
// the program's title, owned by the safe owner of the moment.
void ShowWizardError(CSoftInst& product, const char* kind, const OSVERSIONINFO& system);

namespace dict::installer {
// Tests read the reports here instead of the window: title, message, details, flags.
using ReportHook = std::function<void(const CString&, const CString&, const CString&, DWORD)>;
void SetReportHook(ReportHook hook);
} // namespace dict::installer
