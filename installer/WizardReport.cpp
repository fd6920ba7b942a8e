/*
 * Turns theLastError into a report: WizardErrorDetails builds the detail lines, and
 * ShowWizardError hands them with the title, message and flags to g_hook if one is set, otherwise
 * to the error window. With no error recorded neither is reached.
 */
#include "WizardReport.h"

#include "ErrorDlg.h"
#include "ErrorRecord.h"
#include "SoftInst.h"
#include "TextHelpers.h"
#include "WinApp.h"

namespace {
dict::installer::ReportHook g_hook;
}

// An empty hook brings the window back.
void dict::installer::SetReportHook(ReportHook hook) {
    g_hook = std::move(hook);
}

CString WizardErrorDetails(CSoftInst& product, const char* kind, const OSVERSIONINFO& system) {
    CString details;
    details.Format("Product: %s %s\r\n", product.GetTitle(FALSE).GetString(), kind);
    CString line;
    line.Format("System: a=%d i=%d u=%d p=%d v=[%s]", static_cast<int>(system.dwMajorVersion),
                static_cast<int>(system.dwMinorVersion), static_cast<int>(system.dwBuildNumber),
                static_cast<int>(system.dwPlatformId), system.szCSDVersion);
    details += line + "\r\n";
    line.Format("Time: %s\r\n", FileTimeToText(theLastError.GetTime(), 0).GetString());
    details += line;
    line.Format("Point: %s\r\n", theLastError.GetPoint().GetString());
    details += line;
    // The same code in hexadecimal and unsigned decimal: 0x80004005 gives
    // "0x80004005(2147500037)".
    line.Format("Code: 0x%X(%u)\r\n", static_cast<unsigned>(theLastError.GetCode()),
                static_cast<unsigned>(theLastError.GetCode()));
    details += line;
    details += theLastError.GetDetails();
    return details;
}

void ShowWizardError(CSoftInst& product, const char* kind, const OSVERSIONINFO& system) {
    if (!theLastError.IsSet())
        return;
    const CString title = AfxGetAppName();
    const CString details = WizardErrorDetails(product, kind, system);
    if (g_hook) {
        g_hook(title, theLastError.GetText(), details, theLastError.GetFlags());
        return;
    }
    CWnd* owner = AfxGetMainWnd();
    // A main window that is not yet created or is hidden cannot serve as owner; the report then
    // has none.
    if (owner && (!owner->m_hWnd || !::IsWindowVisible(owner->m_hWnd)))
        owner = nullptr;
    // Read before the report opens, so that afterwards only an owner that was enabled is enabled
    // again; one disabled beforehand is not switched on here.
    const BOOL wasEnabled = owner ? ::IsWindowEnabled(owner->m_hWnd) : FALSE;
    ShowErrorDlg(owner, title, theLastError.GetText(), details, nullptr, theLastError.GetFlags());
    if (owner && wasEnabled)
        ::EnableWindow(owner->m_hWnd, TRUE);
}
