/*
 * Runs a CDialog over the window layer's dialogs, modeless or modal. Both ways set a creation
 * hook, build the window from a resource or an in-memory template, and clear the hook.
 * WM_INITDIALOG arrives during that build; AfxDlgProc passes it to OnInitDialog, which loads the
 * controls. OnOK stores them back and ends the dialog, which DoModal's loop notices.
 */
#include "Dialog.h"

#include "Resource.h"
#include "UiCore.h"
#include "WinApp.h"

// These ids come from the buttons, but also from Enter, Escape and WM_CLOSE, which are turned into
// the same commands. Both handlers are virtual, so an override is reached without an entry of its
// own.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;
CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}
CDialog::~CDialog() = default;

INT_PTR AfxDlgProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG)
        return FALSE;
    auto* d = dynamic_cast<CDialog*>(dict::ui::AttachedWnd(hwnd));
    return d ? d->OnInitDialog() : TRUE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    const dict::ui::DialogRes* r = dict::ui::FindDialogRes(static_cast<int>(templateId));
    if (!r)
        return FALSE;
    HookNextCreation();
    HWND h = dict::ui::CreateDialogFromRes(*r, parent ? parent->m_hWnd : nullptr, &AfxDlgProc, 0, false);
    // Cleared even when the creation failed, so that the hook doesn't outlast this call.
    dict::ui::SetCreationHook(nullptr);
    return h ? TRUE : FALSE;
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE tmpl, CWnd* parent) {
    dict::ui::DialogRes r;
    if (!dict::ui::ResFromTemplate(tmpl, r))
        return FALSE;
    m_pParentWnd = parent;
    HookNextCreation();
    HWND h = dict::ui::CreateDialogFromRes(r, parent ? parent->m_hWnd : nullptr, &AfxDlgProc, 0, false);
    dict::ui::SetCreationHook(nullptr);
    return h ? TRUE : FALSE;
}

// Only the pointer is kept, so the template must live until DoModal has read it. DoModal prefers
// it to the resource id.
BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATE tmpl, CWnd* parent) {
    m_lpDialogTemplate = tmpl;
    m_pParentWnd = parent;
    return tmpl ? TRUE : FALSE;
}

INT_PTR CDialog::DoModal() {
    dict::ui::DialogRes inMemory;
    const dict::ui::DialogRes* r = nullptr;
    if (m_lpDialogTemplate) {
        if (!dict::ui::ResFromTemplate(m_lpDialogTemplate, inMemory))
            return -1;
        r = &inMemory;
    } else {
        r = dict::ui::FindDialogRes(static_cast<int>(m_nIDTemplate));
    }
    if (!r)
        return -1;
    // the owner: the given parent's top-level window, else the main window (there may be
    // no application object at all)
    HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!parent)
        if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd && ::IsWindowVisible(main->m_hWnd))
            parent = main->m_hWnd;
    // The parent may be a child window, but the window to disable is the top-level one above it.
    HWND owner = parent ? ::GetAncestor(parent, GA_ROOT) : nullptr;
    // An owner that was already disabled, say by another modal dialog, must not be enabled at the
    // end.
    bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
    HookNextCreation();
    HWND dlg = dict::ui::CreateDialogFromRes(*r, owner, &AfxDlgProc, 0, true);
    dict::ui::SetCreationHook(nullptr);
    if (!dlg)
        return -1;
    auto w = dict::ui::Find(dlg);
    // OnInitDialog may already have ended the dialog; then it is neither shown nor run.
    if (!w->dialogEnded) {
        if (ownerWasEnabled)
            ::EnableWindow(owner, FALSE);
        ::ShowWindow(dlg, SW_SHOW);
        dict::ui::RunModalLoop([dlg] {
            auto d = dict::ui::Find(dlg);
            return !d || d->dialogEnded;
        }, dlg);
        if (ownerWasEnabled && ::IsWindow(owner))
            ::EnableWindow(owner, TRUE);
    }
    // Read before the window is destroyed.
    INT_PTR result = w->dialogResult;
    ::DestroyWindow(dlg);
    if (owner && ::IsWindow(owner))
        ::SetActiveWindow(owner);
    return result;
}

void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // When a check fails the dialog stays open, so the user can correct the entry.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Only key messages are offered. TRUE means that IsDialogMessage has also dispatched the message,
// so it must not be dispatched again.
BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (msg->message >= WM_KEYDOWN && msg->message <= WM_SYSKEYUP && m_hWnd)
        return ::IsDialogMessage(m_hWnd, msg);
    return FALSE;
}

void CDialog::NextDlgCtrl() const { ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
void CDialog::PrevDlgCtrl() const { ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
// The TRUE says that wParam is a window; with 0, as in the two methods above, it is a direction.
void CDialog::GotoDlgCtrl(CWnd* ctl) {
    if (ctl)
        ::SendMessage(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(ctl->m_hWnd), TRUE);
}
void CDialog::SetDefID(UINT id) { ::SendMessage(m_hWnd, DM_SETDEFID, id, 0); }
DWORD CDialog::GetDefID() const { return static_cast<DWORD>(::SendMessage(m_hWnd, DM_GETDEFID, 0, 0)); }
