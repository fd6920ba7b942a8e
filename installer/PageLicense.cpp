/*
 * Shows the licence and borrows the sheet's Next and Cancel buttons for the answer. OnSetActive
 * saves their captions before writing its own, and OnKillActive puts the saved ones back; the
 * buttons are shared by the whole wizard, so the two must stay a pair. The text is loaded once,
 * while the brush lives as long as the page object because WindowProc hands it out for painting.
 */
#include "PageLicense.h"

#include "File.h"
#include "InPackApp.h"
#include "SetupStrings.h"
#include "WizardPage.h"
#include "setupres.h"

#include <vector>

CPageLicense::CPageLicense() : CPropertyPage(IDD_PAGE_LICENSE) {
    m_hWindowBrush = ::CreateSolidBrush(::GetSysColor(COLOR_WINDOW));
}

CPageLicense::~CPageLicense() {
    if (m_hWindowBrush)
        ::DeleteObject(m_hWindowBrush);
}

BOOL CPageLicense::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    CInPackApp* app = GetInPackApp();
    FillControlText(m_hWnd, IDC_LICENSE_QUESTION, app->m_softInst.GetProdName());
    CString text;
    // Stays FALSE if the file cannot be opened, is too long, is read short or throws; the field
    // then gets the error text from the resources.
    BOOL read = FALSE;
    try {
        CFile file;
        if (file.Open(app->m_softInst.GetFileByFlag(SOFTFILE_LICENCE),
                      CFile::modeRead | CFile::shareDenyNone)) {
            const ULONGLONG length = file.GetLength();
            // a licence of more than a few megabytes is no licence text
            if (length < 16u * 1024 * 1024) {
                // The extra zero byte ends the string. The size limit above also keeps the length
                // within the UINT that Read takes.
                std::vector<char> buffer(static_cast<size_t>(length) + 1, 0);
                if (file.Read(buffer.data(), static_cast<UINT>(length)) == length) {
                    text = buffer.data();
                    read = TRUE;
                }
            }
        }
    } catch (CException* e) {
        // MFC exceptions are thrown as pointers, and the catcher has to delete them.
        e->Delete();
    }
    if (!read)
        text.LoadString(IDS_SETUP_LICENSE_READ_ERROR);
    ::SetDlgItemText(m_hWnd, IDC_LICENSE_TEXT, text);
    return TRUE;
}

BOOL CPageLicense::OnSetActive() {
    // Puts the caret at the start, so the licence is shown from its top on each visit.
    HWND field = ::GetDlgItem(m_hWnd, IDC_LICENSE_TEXT);
    ::SendMessage(field, EM_SETSEL, 0, 0);
    ::SendMessage(field, EM_SCROLLCARET, 0, 0);
    SetWizButtons(*this, PSWIZB_BACK | PSWIZB_NEXT);
    if (CPropertySheet* sheet = GetSheet()) {
        char text[64] = {};
        ::GetDlgItemText(sheet->m_hWnd, IDCANCEL, text, sizeof text);
        m_strCancelText = text;
        ::GetDlgItemText(sheet->m_hWnd, ID_WIZNEXT, text, sizeof text);
        m_strNextText = text;
        CString no, yes;
        no.LoadString(IDS_SETUP_NO);
        yes.LoadString(IDS_SETUP_YES);
        ::SetDlgItemText(sheet->m_hWnd, IDCANCEL, no);
        ::SetDlgItemText(sheet->m_hWnd, ID_WIZNEXT, yes);
    }
    return CPropertyPage::OnSetActive();
}

BOOL CPageLicense::OnKillActive() {
    if (CPropertySheet* sheet = GetSheet()) {
        ::SetDlgItemText(sheet->m_hWnd, IDCANCEL, m_strCancelText);
        ::SetDlgItemText(sheet->m_hWnd, ID_WIZNEXT, m_strNextText);
    }
    return CPropertyPage::OnKillActive();
}

BOOL CPageLicense::OnQueryCancel() {
    return GetInPackApp()->ConfirmExit();
}

LRESULT CPageLicense::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A read-only edit field asks for its colours with the message for static controls, not the
    // one for edit fields. A null brush leaves the message to the base class.
    if (message == WM_CTLCOLORSTATIC)
        if (HBRUSH b = WindowColourField(m_hWnd, IDC_LICENSE_TEXT, wParam, lParam, m_hWindowBrush))
            return reinterpret_cast<LRESULT>(b);
    return CPropertyPage::WindowProc(message, wParam, lParam);
}
