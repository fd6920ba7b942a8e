/*
 * Edits a file-name format in m_edit, a copy of the caller's record. OnInitDialog fills the
 * controls from the copy and then sets m_initialized, after which OnChange takes control notices
 * as edits. An edit goes from the control into m_edit, then SetStates enables or greys the
 * controls that depend on it and ShowExample renews the sample path. OnOK checks the copy and
 * writes it back through m_frmt, so that pointer must stay valid while the dialog is open.
 */
#include "FNFrmtDlg.h"

#include "App.h"
#include "AppStrings.h"
#include "DataExchange.h"
#include "FileHelpers.h"
#include "PhoneProduct.h"
#include "TextHelpers.h"
#include "Utils.h"
#include "WinApp.h"
#include "CommCtrl.h"
#include "CtlColor.h"
#include "configres.h"

#include <cstdlib>

// Both ranges lead to OnChange, which tells the controls apart by id. The ids must therefore stay
// in sequence, and the radio groups and the loops in OnInitDialog rely on the same sequence.
BEGIN_MESSAGE_MAP(CFNFrmtDlg, CBaseDlg)
ON_CONTROL_RANGE(BN_CLICKED, IDC_FNF_ROOT, IDC_FNF_USERNUM, &CFNFrmtDlg::OnChange)
ON_CONTROL_RANGE(EN_CHANGE, IDC_FNF_FOLD, IDC_FNF_MAX, &CFNFrmtDlg::OnChange)
ON_BN_CLICKED(IDC_FNF_BROWSE, &CFNFrmtDlg::OnBrowse)
END_MESSAGE_MAP()

CFNFrmtDlg::CFNFrmtDlg(CFNFrmt* frmt, BOOL readOnly, CWnd* parent)
    : CBaseDlg(IDD_FNFRMT, parent), m_frmt(frmt), m_readOnly(readOnly) {
    m_browse = static_cast<HBITMAP>(::LoadImage(nullptr, MAKEINTRESOURCE(IDB_BROWSE), IMAGE_BITMAP, 0, 0,
                                                LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT));
    m_browseDis = static_cast<HBITMAP>(
        ::LoadImage(nullptr, MAKEINTRESOURCE(IDB_BROWSE_DIS), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
    m_edit.Copy(*frmt);
}

CFNFrmtDlg::~CFNFrmtDlg() {
    // A button does not take ownership of a bitmap set with BM_SETIMAGE, so the dialog frees both.
    for (HBITMAP b : {m_browse, m_browseDis})
        if (b)
            ::DeleteObject(b);
}

namespace {
int TextInt(CWnd* dlg, int id) {
    CString t;
    dlg->GetDlgItemText(id, t);
    t.Trim();
    // Empty or non-numeric text gives 0, which Validate refuses because its ranges start at 1 or
    // higher.
    return std::atoi(t);
}
} // namespace

BOOL CFNFrmtDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    for (int id : {IDC_FNF_SYSNAME, IDC_FNF_MIN, IDC_FNF_MAX})
        SendDlgItemMessage(id, EM_LIMITTEXT, 3, 0);
    // The spin limits are the outer limits in Validate, but typed text is not held to them, so the
    // check there is still needed.
    SendDlgItemMessage(IDC_FNF_SYSNAME_SPIN, UDM_SETRANGE32, 1, 4);
    SendDlgItemMessage(IDC_FNF_MIN_SPIN, UDM_SETRANGE32, 1, 12);
    SendDlgItemMessage(IDC_FNF_MAX_SPIN, UDM_SETRANGE32, 1, 12);
    ShowValues();
    SetStates();
    if (m_readOnly) {
        for (int id = IDC_FNF_ROOT; id <= IDC_FNF_ONEFILE_INFO; ++id)
            if (CWnd* c = GetDlgItem(id))
                c->EnableWindow(FALSE);
    } else if (m_edit.SaveMode == 2) {
        // SetStates leaves the number controls alone in this mode, so disabling them once here
        // lasts.
        for (int id = IDC_FNF_SYSNUM; id <= IDC_FNF_MAX_LABEL; ++id)
            if (CWnd* c = GetDlgItem(id))
                c->EnableWindow(FALSE);
    }
    if (CWnd* info = GetDlgItem(IDC_FNF_ONEFILE_INFO)) {
        info->ShowWindow(m_edit.SaveMode == 2 ? SW_SHOW : SW_HIDE);
        dict::ui::InstallCtlColor(info->GetSafeHwnd());
    }
    // Must precede ShowExample, which does nothing until this is set.
    m_initialized = TRUE;
    ShowExample();
    return TRUE;
}

void CFNFrmtDlg::ShowValues() {
    // The old value is put back at the end instead of TRUE, so the first fill leaves the dialog
    // still marked as not initialized.
    const BOOL was = m_initialized;
    m_initialized = FALSE; // the fields' own change notices are not edits
    const CFNFrmt& f = m_edit;
    // FoldType 2 selects the root button, 1 the other folder and any other value the user button;
    // OnChange maps the buttons back to 2, 1 and 0.
    CheckRadioButton(IDC_FNF_ROOT, IDC_FNF_OTHER,
                     f.FoldType == 2   ? IDC_FNF_ROOT
                     : f.FoldType == 1 ? IDC_FNF_OTHER
                                       : IDC_FNF_USER);
    SetDlgItemText(IDC_FNF_FOLD, f.Fold);
    CheckRadioButton(IDC_FNF_FIRST_USER, IDC_FNF_FIRST_PREFIX,
                     f.FirstLevel == 1 ? IDC_FNF_FIRST_PREFIX : IDC_FNF_FIRST_USER);
    SetDlgItemText(IDC_FNF_PREFIX, f.Prefix);
    CheckDlgButton(IDC_FNF_DATETIME, f.IsAddDateTime);
    CheckDlgButton(IDC_FNF_TIME, f.IsAddTime);
    CheckRadioButton(IDC_FNF_LEVEL3, IDC_FNF_LEVEL2, f.DateTimeLevel == 1 ? IDC_FNF_LEVEL2 : IDC_FNF_LEVEL3);
    CheckRadioButton(IDC_FNF_SYSNUM, IDC_FNF_USERNUM, f.LastLevel == 1 ? IDC_FNF_USERNUM : IDC_FNF_SYSNUM);
    SetDlgItemInt(IDC_FNF_SYSNAME, static_cast<UINT>(f.SysName));
    SetDlgItemInt(IDC_FNF_MIN, static_cast<UINT>(f.UserMinName));
    SetDlgItemInt(IDC_FNF_MAX, static_cast<UINT>(f.UserMaxName));
    m_initialized = was;
}

void CFNFrmtDlg::SetStates() {
    // OnInitDialog has disabled the controls in read-only mode, and going on would enable some of
    // them again.
    if (m_readOnly)
        return;
    const CFNFrmt& f = m_edit;
    GetDlgItem(IDC_FNF_FOLD)->EnableWindow(f.FoldType == 1);
    GetDlgItem(IDC_FNF_BROWSE)->EnableWindow(f.FoldType == 1);
    if (HBITMAP pic = f.FoldType == 1 ? m_browse : m_browseDis)
        SendDlgItemMessage(IDC_FNF_BROWSE, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(pic));
    GetDlgItem(IDC_FNF_PREFIX)->EnableWindow(f.FirstLevel == 1);
    for (int id : {IDC_FNF_TIME, IDC_FNF_LEVEL3, IDC_FNF_LEVEL2})
        GetDlgItem(id)->EnableWindow(f.IsAddDateTime);
    if (f.SaveMode != 2) {
        for (int id : {IDC_FNF_SYSNAME, IDC_FNF_SYSNAME_SPIN, IDC_FNF_SYSNAME_LABEL})
            GetDlgItem(id)->EnableWindow(f.LastLevel == 0);
        for (int id : {IDC_FNF_MIN, IDC_FNF_MIN_SPIN, IDC_FNF_MAX, IDC_FNF_MAX_SPIN, IDC_FNF_MIN_LABEL,
                       IDC_FNF_MAX_LABEL})
            GetDlgItem(id)->EnableWindow(f.LastLevel == 1);
    }
}

void CFNFrmtDlg::ShowExample() {
    if (m_initialized)
        SetDlgItemText(IDC_FNF_EXAMPLE, m_edit.GetExample());
}

BOOL CFNFrmtDlg::Validate() {
    // Each end of the user range limits the other. Minimum 5 with maximum 3 fails on the minimum,
    // whose range is then 1 to 3. Minimum 4 with maximum 15 passes the minimum's test and fails on
    // the maximum, whose range is then 4 to 12.
    struct Check {
        int id, value, lo, hi;
    } checks[] = {{IDC_FNF_SYSNAME, m_edit.SysName, 1, 4},
                  {IDC_FNF_MIN, m_edit.UserMinName, 1, std::min(12, m_edit.UserMaxName)},
                  {IDC_FNF_MAX, m_edit.UserMaxName, std::max(1, m_edit.UserMinName), 12}};
    for (const Check& c : checks)
        if (c.value < c.lo || c.value > c.hi) {
            m_failedId = c.id;
            AfxMessageBox(FormatDdxMessage(IDS_DDX_RANGE_INT, FormatStr("%d", c.lo), FormatStr("%d", c.hi)),
                          MB_ICONEXCLAMATION);
            GetDlgItem(c.id)->SetFocus();
            SendDlgItemMessage(c.id, EM_SETSEL, 0, -1);
            return FALSE;
        }
    m_failedId = 0;
    return TRUE;
}

void CFNFrmtDlg::OnChange(UINT id) {
    if (!m_initialized || m_readOnly)
        return;
    CFNFrmt& f = m_edit;
    CString text;
    switch (id) {
    case IDC_FNF_FOLD:
    case IDC_FNF_PREFIX:
        GetDlgItemText(static_cast<int>(id), text);
        text.Trim();
        (id == IDC_FNF_FOLD ? f.Fold : f.Prefix) = text;
        break;
    case IDC_FNF_SYSNAME:
        f.SysName = TextInt(this, IDC_FNF_SYSNAME);
        break;
    case IDC_FNF_MIN:
        f.UserMinName = TextInt(this, IDC_FNF_MIN);
        break;
    case IDC_FNF_MAX:
        f.UserMaxName = TextInt(this, IDC_FNF_MAX);
        break;
    case IDC_FNF_ROOT:
    case IDC_FNF_USER:
    case IDC_FNF_OTHER:
        f.FoldType = IsDlgButtonChecked(IDC_FNF_ROOT) ? 2 : IsDlgButtonChecked(IDC_FNF_OTHER) ? 1 : 0;
        break;
    case IDC_FNF_FIRST_USER:
    case IDC_FNF_FIRST_PREFIX:
        f.FirstLevel = IsDlgButtonChecked(IDC_FNF_FIRST_PREFIX) ? 1 : 0;
        break;
    case IDC_FNF_DATETIME:
        f.IsAddDateTime = IsDlgButtonChecked(IDC_FNF_DATETIME) != 0;
        break;
    case IDC_FNF_TIME:
        f.IsAddTime = IsDlgButtonChecked(IDC_FNF_TIME) != 0;
        break;
    case IDC_FNF_LEVEL2:
    case IDC_FNF_LEVEL3:
        f.DateTimeLevel = IsDlgButtonChecked(IDC_FNF_LEVEL2) ? 1 : 2;
        break;
    case IDC_FNF_SYSNUM:
    case IDC_FNF_USERNUM:
        // the number kind changes only while the digit fields are in range
        if (!Validate()) {
            // The click has already moved the radio mark, so it is put back to the kind that
            // m_edit still holds.
            if (m_failedId == IDC_FNF_SYSNAME || m_failedId == IDC_FNF_MIN || m_failedId == IDC_FNF_MAX)
                CheckRadioButton(IDC_FNF_SYSNUM, IDC_FNF_USERNUM,
                                 f.LastLevel == 1 ? IDC_FNF_USERNUM : IDC_FNF_SYSNUM);
            return;
        }
        f.LastLevel = IsDlgButtonChecked(IDC_FNF_USERNUM) ? 1 : 0;
        break;
    default:
        break;
    }
    SetStates();
    ShowExample();
}

void CFNFrmtDlg::OnBrowse() {
    CString folder = m_edit.Fold;
    // Setting the text raises EN_CHANGE, and OnChange then stores the folder in m_edit and renews
    // the example.
    if (BrowseFolder(m_hWnd, ResText(IDS_BROWSE_RECFOLD), folder))
        SetDlgItemText(IDC_FNF_FOLD, folder);
}

void CFNFrmtDlg::OnOK() {
    // A read-only dialog closes before the checks and before the copy to m_frmt.
    if (m_readOnly) {
        EndDialog(IDOK);
        return;
    }
    if (!Validate())
        return;
    if (m_edit.FirstLevel == 1 && m_edit.Prefix.IsEmpty()) {
        CString caption;
        // The radio button's own caption names the empty field in the message.
        GetDlgItemText(IDC_FNF_FIRST_PREFIX, caption);
        AfxMessageBox(FormatRes(IDS_FIELD_EMPTY, caption.GetString()), MB_ICONWARNING);
        GetDlgItem(IDC_FNF_PREFIX)->SetFocus();
        return;
    }
    if (m_edit.FoldType == 1) {
        App* app = GetTheApp();
        // The field is refilled from m_edit.Fold whether or not the check succeeds, so the text
        // and the record show the same folder.
        if (app && !app->CheckFoldApp(m_edit.Fold)) {
            SetDlgItemText(IDC_FNF_FOLD, m_edit.Fold);
            GetDlgItem(IDC_FNF_FOLD)->SetFocus();
            SendDlgItemMessage(IDC_FNF_FOLD, EM_SETSEL, 0, -1);
            return;
        }
        SetDlgItemText(IDC_FNF_FOLD, m_edit.Fold);
        // the folder must take a file
        ErrorSlot& slot = AppErrorSlot();
        // On failure the error is recorded and posted, and the dialog stays open with the caller's
        // record untouched.
        if (!GetUniqueFileName(slot, m_edit.Fold, "tmp", nullptr)) {
            AddErrorPoint(slot, ErrPoint("CFNFrmtDlg::OnOK_", 1));
            PostErrorRecord(slot);
            return;
        }
    }
    // Each refusal above has already returned, so the caller's record gets the whole checked
    // format or nothing.
    m_frmt->Copy(m_edit);
    EndDialog(IDOK);
}

LRESULT CFNFrmtDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CTLCOLORSTATIC &&
        reinterpret_cast<HWND>(lParam) == ::GetDlgItem(m_hWnd, IDC_FNF_ONEFILE_INFO)) {
        // The base class runs first and supplies the brush; the text colour is set afterwards so
        // that the base handling cannot replace it.
        const LRESULT brush = CBaseDlg::WindowProc(message, wParam, lParam);
        ::SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 255));
        return brush;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
