/*
 * Shows the choices as text before the install starts. Summary builds that text from the app
 * object alone, and OnSetActive calls it anew on each visit, so a choice changed after going back
 * shows up here. The page stores no choice itself.
 */
#include "PageReady.h"

#include "InPackApp.h"
#include "SetupStrings.h"
#include "WizardPage.h"
#include "setupres.h"

namespace {
CString Res(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}
} // namespace

CPageReady::CPageReady() : CPropertyPage(IDD_PAGE_READY) {
    // The page owns this brush: WindowProc lends it out for painting the summary field, so it has
    // to live until the destructor deletes it.
    m_hWindowBrush = ::CreateSolidBrush(::GetSysColor(COLOR_WINDOW));
}

CPageReady::~CPageReady() {
    if (m_hWindowBrush)
        ::DeleteObject(m_hWindowBrush);
}

BOOL CPageReady::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    CInPackApp* app = GetInPackApp();
    SetSideBitmap(m_hWnd, IDC_SIDE, app->m_hSideBitmap);
    FillControlText(m_hWnd, IDC_READY_INTRO, app->m_softInst.GetProdName());
    return TRUE;
}

CString CPageReady::Summary(const CInPackApp& app) {
    CString text;
    // The usage part is left out when there is no record or the record does not ask for the usage;
    // the destination follows in either case.
    if (app.Record() && app.Record()->askUsage) {
        text = Res(IDS_SETUP_SUM_USAGE) + "\r\n\r\n\t";
        if (app.m_nCommonReg == 1) {
            text += Res(IDS_SETUP_SUM_COMMON) + "\r\n\t";
            if (app.m_nCommonSet == 1) {
                text += Res(IDS_SETUP_SUM_ALL_USERS);
                // -1 means that no access choice applies, so nothing is added; 1 adds the full
                // access text, another value the read-only text.
                if (app.m_nSetAccess != -1)
                    text += " " + Res(app.m_nSetAccess == 1 ? IDS_SETUP_SUM_FULL : IDS_SETUP_SUM_READONLY);
            } else {
                text += Res(IDS_SETUP_SUM_EACH_USER);
            }
        } else {
            text += Res(IDS_SETUP_SUM_SINGLE) + "\r\n\t" + Res(IDS_SETUP_SUM_ONE_USER);
        }
        text += "\r\n\r\n";
    }
    text += Res(IDS_SETUP_SUM_DEST) + "\r\n\r\n\t" + app.m_strDestPath;
    return text;
}

BOOL CPageReady::OnSetActive() {
    SetWizButtons(*this, PSWIZB_BACK | PSWIZB_NEXT);
    ::SetDlgItemText(m_hWnd, IDC_READY_SUMMARY, Summary(*GetInPackApp()));
    return CPropertyPage::OnSetActive();
}

BOOL CPageReady::OnQueryCancel() {
    return GetInPackApp()->ConfirmExit();
}

LRESULT CPageReady::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CTLCOLORSTATIC)
        if (HBRUSH b = WindowColourField(m_hWnd, IDC_READY_SUMMARY, wParam, lParam, m_hWindowBrush))
            return reinterpret_cast<LRESULT>(b);
    return CPropertyPage::WindowProc(message, wParam, lParam);
}
