/*
 * Shows a progress window beside a computation that keeps the GUI thread busy. The constructor
 * disables the owner and creates the dialog, and OnInitDialog sets the state to 1. The computation
 * then calls SetPos and IsCancelled in turn; the second dispatches the messages through which a
 * Cancel click reaches OnCancel. That handler only records state 2, so the computation ends
 * itself, and the destructor gives the owner back.
 */
#include "ExecDlg.h"

#include "DlgHelpers.h"
#include "wizardsres.h"

#include "CommCtrl.h"

BEGIN_MESSAGE_MAP(CExecDlg, CDialog)
END_MESSAGE_MAP()

CExecDlg::CExecDlg() : CDialog(IDD_EXECUTING, nullptr) {
    m_owner = dict::options::SafeOwner(nullptr);
    if (m_owner)
        ::EnableWindow(m_owner, FALSE);
    Create(IDD_EXECUTING, m_owner ? CWnd::FromHandle(m_owner) : nullptr);
}

CExecDlg::~CExecDlg() {
    // Enabled before the window is destroyed: with its owner still disabled, Windows could
    // activate another program's window instead.
    if (m_owner)
        ::EnableWindow(m_owner, TRUE);
    if (m_hWnd)
        DestroyWindow();
}

BOOL CExecDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_state = 1;
    ::SendDlgItemMessage(m_hWnd, IDC_EXEC_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    ::SendDlgItemMessage(m_hWnd, IDC_EXEC_PROGRESS, PBM_SETPOS, 0, 0);
    CenterWindow(m_owner ? CWnd::FromHandle(m_owner) : nullptr);
    ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CExecDlg::IsCancelled() {
    if (m_state == 0)
        return FALSE;
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!m_hWnd || !::IsDialogMessage(m_hWnd, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessage(&msg);
        }
    }
    return m_state == 2;
}

void CExecDlg::SetPos(int percent) {
    if (m_state != 1)
        return;
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    ::SendDlgItemMessage(m_hWnd, IDC_EXEC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void CExecDlg::OnCancel() {
    // the window stays until its owner deletes it; the computation sees the state
    if (HWND b = ::GetDlgItem(m_hWnd, IDCANCEL))
        ::EnableWindow(b, FALSE);
    m_state = 2;
}
