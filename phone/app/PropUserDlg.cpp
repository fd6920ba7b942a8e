/*
 * Edits one user record inside a container dialog. ShowUser attaches a record, or none, and fills
 * the controls; after that the handlers write each change straight into that record and report it
 * to the container, so there is no separate copy to commit. The page only borrows the record,
 * which must stay alive until ShowUser is called with another one or with null. Options read in
 * OnInitDialog decide which fields can be used, and CheckCurPrm is the full check of the current
 * record.
 */
#include "PropUserDlg.h"

#include "AppStrings.h"
#include "CtlColor.h"
#include "DataExchange.h"
#include "DlgContainer.h"
#include "FNFrmt.h"
#include "FNFrmtDlg.h"
#include "FieldCheck.h"
#include "PhoneProduct.h"
#include "TextHelpers.h"
#include "RegOpt.h"
#include "UserAlertDlg.h"
#include "UserCopyDlg.h"
#include "UserPrm.h"
#include "Utils.h"
#include "WinApp.h"
#include "accountsres.h"
#include "configres.h"

// The range entries and the id arithmetic below need the three priority ids to be consecutive, and
// the default check boxes and customize buttons to lie between IDC_PU_AL_DEF and
// IDC_PU_FFN_CUSTOM.
BEGIN_MESSAGE_MAP(CPropUserDlg, CBaseDlg)
ON_EN_CHANGE(IDC_PU_NAME, &CPropUserDlg::OnNameChanged)
ON_EN_CHANGE(IDC_PU_ID, &CPropUserDlg::OnIdChanged)
ON_EN_CHANGE(IDC_PU_PASW, &CPropUserDlg::OnValueChanged)
ON_EN_CHANGE(IDC_PU_DESCR, &CPropUserDlg::OnValueChanged)
ON_EN_CHANGE(IDC_PU_TIME, &CPropUserDlg::OnValueChanged)
ON_EN_CHANGE(IDC_PU_SIZE, &CPropUserDlg::OnValueChanged)
ON_BN_CLICKED(IDC_PU_IS_TIME, &CPropUserDlg::OnIsTime)
ON_BN_CLICKED(IDC_PU_IS_SIZE, &CPropUserDlg::OnIsSize)
ON_CONTROL_RANGE(BN_CLICKED, IDC_PU_AL_DEF, IDC_PU_FFN_CUSTOM, &CPropUserDlg::OnDefault)
ON_CONTROL_RANGE(BN_CLICKED, IDC_PU_PRIOR_DEF, IDC_PU_PRIOR_DENY, &CPropUserDlg::OnPriority)
END_MESSAGE_MAP()

namespace {
constexpr char kCheckTag[] = "CPropUserDlg::CheckCurPrm_";
// The shared password is never hinted at, not even by its length.
constexpr char kPasswordMask[] = "********";
} // namespace

// The two id pointers are stored and not copied, so what they point to must outlive the page.
CPropUserDlg::CPropUserDlg(CDlgContainer* container, const int* afterId, const int* beforeId)
    : CBaseDlg(IDD_PROP_USER, container), m_container(container), m_afterId(afterId), m_beforeId(beforeId) {}

BOOL CPropUserDlg::CreatePage() {
    return Create(IDD_PROP_USER, m_container);
}

// Type 1, where each user has a password of their own, gets an empty hint, as does any value other
// than 2 and 3.
CString CPropUserDlg::PasswordHint(int passwordType) {
    if (passwordType == 2)
        return ResText(IDS_NO_PASSWORD);
    if (passwordType == 3)
        return FormatRes(IDS_ONE_PASSWORD, kPasswordMask);
    return CString();
}

BOOL CPropUserDlg::OnInitDialog() {
    CRegOpt& options = AppOptions();
    m_passwordType = options.GetInt("PasswordType");
    m_saveModeType = options.GetInt("SaveModeType");
    m_saveLastLevel = options.GetInt("SaveLastLevel");
    m_fnRuleType = options.GetInt("FnRuleType");
    // The text limits match the ranges in DoDataExchange: three digits for 999, five for 99999.
    SendDlgItemMessage(IDC_PU_TIME, EM_LIMITTEXT, 3, 0);
    SendDlgItemMessage(IDC_PU_SIZE, EM_LIMITTEXT, 5, 0);
    GetDlgItem(IDC_PU_PASW)->EnableWindow(m_passwordType == 1);
    SetDlgItemText(IDC_PU_PASW_HINT, PasswordHint(m_passwordType));
    for (int id : {IDC_PU_PASW_HINT, IDC_PU_FFN_NOTE, IDC_PU_PRIOR_NOTE})
        dict::ui::InstallCtlColor(GetDlgItem(id)->GetSafeHwnd());
    // no record yet: no data moves
    CBaseDlg::OnInitDialog();
    ShowUser(nullptr, FALSE);
    return TRUE;
}

// The record itself is the exchange target. When saving, a failed range check stops the exchange
// at that field: a Time of 0 leaves the name, UserID, password and description already updated,
// while the size fields are not read.
void CPropUserDlg::DoDataExchange(CDataExchange* dx) {
    CBaseDlg::DoDataExchange(dx);
    if (!m_prm)
        return;
    CUserPrm& p = *m_prm;
    // DDX_Check works on an int, so the flag passes through one and comes back as plain TRUE or
    // FALSE.
    auto flag = [dx](int id, BOOL& value) {
        int v = value ? 1 : 0;
        DDX_Check(dx, id, v);
        value = v ? TRUE : FALSE;
    };
    DDX_Text(dx, IDC_PU_NAME, p.Name);
    DDX_Text(dx, IDC_PU_ID, p.ID);
    DDX_Text(dx, IDC_PU_PASW, p.Pasw);
    DDX_Text(dx, IDC_PU_DESCR, p.Descr);
    flag(IDC_PU_IS_TIME, p.IsTime);
    DDX_Text(dx, IDC_PU_TIME, p.Time);
    DDV_MinMaxInt(dx, p.Time, 1, 999);
    flag(IDC_PU_IS_SIZE, p.IsSize);
    DDX_Text(dx, IDC_PU_SIZE, p.Size);
    DDV_MinMaxInt(dx, p.Size, 1, 99999);
    flag(IDC_PU_AL_DEF, p.IsAlDef);
    flag(IDC_PU_COPY_DEF, p.IsCopyDef);
    flag(IDC_PU_FFN_DEF, p.IsFfnDef);
}

// Combines the caller's wish with the options: a field the options rule out stays disabled even
// when on is TRUE. The notes explaining this are shown by option alone. The customize buttons are
// left to SetCustomizeStates.
void CPropUserDlg::EnableStep(BOOL on) {
    for (int id : {IDC_PU_NAME, IDC_PU_ID, IDC_PU_DESCR, IDC_PU_IS_TIME, IDC_PU_TIME, IDC_PU_MINUTES,
                   IDC_PU_IS_SIZE, IDC_PU_SIZE, IDC_PU_MB, IDC_PU_AL_DEF, IDC_PU_COPY_DEF, IDC_PU_PRIOR_NOTE})
        GetDlgItem(id)->EnableWindow(on);
    GetDlgItem(IDC_PU_PASW)->EnableWindow(on && m_passwordType == 1);
    for (int id = IDC_PU_PRIOR_DEF; id <= IDC_PU_PRIOR_DENY; ++id)
        GetDlgItem(id)->EnableWindow(on && m_saveModeType != 2);
    GetDlgItem(IDC_PU_PRIOR_NOTE)->ShowWindow(m_saveModeType == 2 ? SW_SHOW : SW_HIDE);
    GetDlgItem(IDC_PU_FFN_DEF)->EnableWindow(on && m_fnRuleType != 2);
    GetDlgItem(IDC_PU_FFN_NOTE)->ShowWindow(m_fnRuleType == 2 ? SW_SHOW : SW_HIDE);
}

// m_readOnly is not tested here, so the details of a read-only user can still be opened; the
// dialogs are handed that flag instead.
void CPropUserDlg::SetCustomizeStates() {
    GetDlgItem(IDC_PU_AL_CUSTOM)->EnableWindow(m_prm && !m_prm->IsAlDef);
    GetDlgItem(IDC_PU_COPY_CUSTOM)->EnableWindow(m_prm && !m_prm->IsCopyDef);
    GetDlgItem(IDC_PU_FFN_CUSTOM)->EnableWindow(m_prm && !m_prm->IsFfnDef && m_fnRuleType != 2);
}

void CPropUserDlg::ShowUser(CUserPrm* prm, BOOL readOnly) {
    m_prm = prm;
    m_readOnly = readOnly;
    if (prm && !readOnly)
        EnableStep(TRUE);
    // Setting edit texts raises EN_CHANGE just as typing does; the flag marks these changes as
    // loading, not user input.
    m_filling = TRUE;
    if (prm) {
        UpdateData(FALSE);
        // A stored type outside 1 to 3 is shown as 1 without changing the record. Type 3 selects
        // IDC_PU_PRIOR_DEF + 2.
        const int type = prm->PriorityType >= 1 && prm->PriorityType <= 3 ? prm->PriorityType : 1;
        CheckRadioButton(IDC_PU_PRIOR_DEF, IDC_PU_PRIOR_DENY, IDC_PU_PRIOR_DEF + type - 1);
        SendDlgItemMessage(IDC_PU_TIME, EM_SETREADONLY, !prm->IsTime, 0);
        SendDlgItemMessage(IDC_PU_SIZE, EM_SETREADONLY, !prm->IsSize, 0);
        GetDlgItem(IDC_PU_PASW_HINT)->ShowWindow(prm->RecordId == -1 ? SW_HIDE : SW_SHOW);
    } else {
        // With a null m_prm the exchange moves nothing and the previous user's values would stay
        // visible, so a blank record is attached for one UpdateData. The pointer must be cleared
        // again before this local goes out of scope.
        CUserPrm empty;
        m_prm = &empty;
        UpdateData(FALSE);
        m_prm = nullptr;
        // An id outside the group clears all three buttons.
        CheckRadioButton(IDC_PU_PRIOR_DEF, IDC_PU_PRIOR_DENY, 0);
    }
    m_filling = FALSE;
    SetCustomizeStates();
    if (!prm || readOnly)
        EnableStep(FALSE);
}

// TRUE means that a record is attached and every field was read into it, so callers may then use
// m_prm without a null check.
BOOL CPropUserDlg::ReadControls() {
    return m_prm && UpdateData(TRUE);
}

// The click handlers send their specific notice first; the general one follows only if the record
// is editable and the whole page reads without error.
void CPropUserDlg::AfterClick() {
    if (!m_readOnly && ReadControls())
        m_container->OnChangePrm();
}

void CPropUserDlg::OnNameChanged() {
    if (!Editable() || !ReadControls())
        return;
    m_container->OnChangeName(m_prm->Name);
    // Renaming an existing user leaves the folder alone; only a new user's folder is rebuilt, at
    // each change of the name. With the root "/rec" and a name part "Ann" it becomes "/rec/Ann".
    if (m_prm->EditState != USERPRM_NEW) {
        m_container->OnChangePrm();
        return;
    }
    // a new user's folder follows the name; the name cannot lead it out of the root folder
    CString root = AppOptions().GetStr("FoldRoot");
    if (root.Right(1) != "/")
        root += "/";
    m_prm->Frmt.Fold = root + SafeNamePart(m_prm->Name);
}

void CPropUserDlg::OnIdChanged() {
    // a new user's password is not made from the UserID: it stays empty until one is typed
    if (Editable() && ReadControls() && m_prm->EditState != USERPRM_NEW)
        m_container->OnChangePrm();
}

void CPropUserDlg::OnValueChanged() {
    if (Editable() && ReadControls())
        m_container->OnChangePrm();
}

void CPropUserDlg::OnIsTime() {
    if (!m_prm || m_filling)
        return;
    // The box is read directly, so the flag reaches the record even if AfterClick then fails on
    // another field, such as an empty number.
    m_prm->IsTime = IsDlgButtonChecked(IDC_PU_IS_TIME) == BST_CHECKED;
    // Read-only instead of disabled: the number stays readable while the limit is off.
    SendDlgItemMessage(IDC_PU_TIME, EM_SETREADONLY, !m_prm->IsTime, 0);
    m_container->OnChangeIsTime(m_prm->IsTime);
    AfterClick();
}

void CPropUserDlg::OnIsSize() {
    if (!m_prm || m_filling)
        return;
    m_prm->IsSize = IsDlgButtonChecked(IDC_PU_IS_SIZE) == BST_CHECKED;
    SendDlgItemMessage(IDC_PU_SIZE, EM_SETREADONLY, !m_prm->IsSize, 0);
    m_container->OnChangeIsSize(m_prm->IsSize);
    AfterClick();
}

void CPropUserDlg::OnDefault(UINT id) {
    if (!m_prm || m_filling)
        return;
    // The customize buttons share this id range but hold no check state, so they leave before it
    // is read.
    if (id == IDC_PU_AL_CUSTOM || id == IDC_PU_COPY_CUSTOM || id == IDC_PU_FFN_CUSTOM) {
        OnCustomize(id);
        return;
    }
    const BOOL on = IsDlgButtonChecked(static_cast<int>(id)) == BST_CHECKED;
    if (id == IDC_PU_AL_DEF) {
        m_prm->IsAlDef = on;
        // The customize button is usable only while its default box is clear, so it is updated at
        // once.
        SetCustomizeStates();
        m_container->OnChangeIsAlDef(on);
    } else if (id == IDC_PU_COPY_DEF) {
        m_prm->IsCopyDef = on;
        SetCustomizeStates();
        m_container->OnChangeIsCopyDef(on);
    } else if (id == IDC_PU_FFN_DEF) {
        m_prm->IsFfnDef = on;
        SetCustomizeStates();
        m_container->OnChangeIsFfnDef(on);
    } else {
        return;
    }
    AfterClick();
}

void CPropUserDlg::OnPriority(UINT) {
    if (!m_prm || m_filling)
        return;
    int type = 1;
    for (int id = IDC_PU_PRIOR_DEF; id <= IDC_PU_PRIOR_DENY; ++id)
        if (IsDlgButtonChecked(id) == BST_CHECKED) {
            // The reverse of the mapping in ShowUser: the third button gives 3. With none checked
            // the type stays 1.
            type = id - IDC_PU_PRIOR_DEF + 1;
            break;
        }
    m_prm->PriorityType = type;
    m_container->OnChangePriority(type);
    AfterClick();
}

void CPropUserDlg::OnCustomize(UINT id) {
    // An id that matches no dialog counts as cancelled, so no change is reported.
    INT_PTR result = IDCANCEL;
    if (id == IDC_PU_AL_CUSTOM) {
        CUserAlertDlg dlg(&m_prm->Alert, m_readOnly, this);
        result = dlg.DoModal();
    } else if (id == IDC_PU_COPY_CUSTOM) {
        CUserCopyDlg dlg(&m_prm->CopyPrm, m_readOnly, this);
        result = dlg.DoModal();
    } else if (id == IDC_PU_FFN_CUSTOM) {
        // Refreshed at each opening, so the format dialog works with the current name and the
        // page's options.
        m_prm->Frmt.ExampleUser = m_prm->Name;
        m_prm->Frmt.SaveMode = m_saveModeType;
        m_prm->Frmt.OneFileDigits = m_saveLastLevel;
        CFNFrmtDlg dlg(&m_prm->Frmt, m_readOnly, this);
        result = dlg.DoModal();
    }
    if (result == IDOK && !m_readOnly)
        m_container->OnChangePrm();
}

BOOL CPropUserDlg::CheckCurPrm() {
    // Nothing to edit means nothing to object to, so the caller may go on.
    if (!m_prm || m_readOnly)
        return TRUE;
    if (!ReadControls())
        return FALSE;
    // Uniqueness is tested before the required fields, so a clash is reported ahead of a missing
    // name.
    if (!m_container->CheckUniquePrm(m_prm)) {
        AfxMessageBox(FormatRes(IDS_FIELD_UNIQUE, "UserID"), MB_OK | MB_ICONWARNING);
        GotoDlgCtrl(GetDlgItem(IDC_PU_ID));
        return FALSE;
    }
    if (!RequireField(*this, IDC_PU_NAME_LABEL, IDC_PU_NAME, m_prm->Name, MB_ICONWARNING) ||
        !RequireField(*this, IDC_PU_ID_LABEL, IDC_PU_ID, m_prm->ID, MB_ICONWARNING))
        return FALSE;
    // a password is typed only where each user has one of their own
    if (m_passwordType == 1 &&
        !RequireField(*this, IDC_PU_PASW_LABEL, IDC_PU_PASW, m_prm->Pasw, MB_ICONWARNING))
        return FALSE;
    if (m_prm->EditState != USERPRM_NEW)
        return TRUE;
    // Only a new user gets this far, with the fields already accepted. The point numbers 1 and 2
    // tell in the posted record which of the two folder steps failed.
    ErrorSlot slot;
    const CString fold = m_prm->GetUserFold();
    if (!CreateFoldUp(slot, fold)) {
        AddErrorPoint(slot, ErrPoint(kCheckTag, 1));
        PostErrorRecord(slot);
        return FALSE;
    }
    // The name found is not kept; only success in that folder counts.
    if (!GetUniqueFileName(slot, fold, "~", nullptr)) {
        AddErrorPoint(slot, ErrPoint(kCheckTag, 2));
        PostErrorRecord(slot);
        return FALSE;
    }
    return TRUE;
}

BOOL CPropUserDlg::PreTranslateMessage(MSG* msg) {
    if (m_container && EmbeddedPageKeys(*this, m_container->GetSafeHwnd(), m_afterId, m_beforeId, msg))
        return TRUE;
    return CBaseDlg::PreTranslateMessage(msg);
}

LRESULT CPropUserDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CTLCOLORSTATIC) {
        const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        // The first and last conditions match those under which EnableStep shows these notes.
        const BOOL blue = (id == IDC_PU_PRIOR_NOTE && m_saveModeType == 2) ||
                          (id == IDC_PU_PASW_HINT && m_passwordType != 1) ||
                          (id == IDC_PU_FFN_NOTE && m_fnRuleType == 2);
        if (blue) {
            // As in OptionPage, the blue is set after the base call so that it lasts.
            const LRESULT brush = CBaseDlg::WindowProc(message, wParam, lParam);
            ::SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 255));
            return brush;
        }
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
