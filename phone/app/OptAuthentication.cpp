/*
 * Edits the login mode and the anonymous user's settings on a working copy, m_anon; edits reach
 * the stored user only in OnOKExt. ReadParam loads the copy, FillControls shows it, and the click
 * and text handlers keep it in step with the controls and then call OnModified. Leaving the page
 * in anonymous mode goes through OnKillActive, which validates the input. EnableRule works out
 * which controls are usable from the radio buttons, m_anon, and the save mode and file-name rule
 * that ShowPage picks up from the sibling pages.
 */
#include "OptAuthentication.h"

#include "AlertCopyControls.h"
#include "App.h"
#include "AppStrings.h"
#include "DataExchange.h"
#include "FNFrmtDlg.h"
#include "FieldCheck.h"
#include "Opt.h"
#include "OptNaming.h"
#include "PhoneProduct.h"
#include "phone/data/RegFields.h"
#include "RegOpt.h"
#include "User.h"
#include "UserAlertDlg.h"
#include "UserCopyDlg.h"
#include "Users.h"
#include "accountsres.h"
#include "configres.h"

// The handlers are bound to ranges of control ids, so renumbering the resource ids can silently
// detach a control from its handler.
BEGIN_MESSAGE_MAP(COptAuthentication, OptionPage)
ON_CONTROL_RANGE(BN_CLICKED, IDC_AU_USER, IDC_AU_ANONYM, &COptAuthentication::OnAuthClicked)
ON_CONTROL_RANGE(BN_CLICKED, IDC_AU_IS_TIME, IDC_AU_PRIOR_DENY, &COptAuthentication::OnButton)
ON_CONTROL_RANGE(EN_CHANGE, IDC_AU_NAME, IDC_AU_SIZE, &COptAuthentication::OnTextChanged)
END_MESSAGE_MAP()

namespace {
constexpr char kReadTag[] = "COptAuthentication::ReadParam_";
constexpr char kApplyTag[] = "COptAuthentication::OnOKExt_";

// Flattens the fields that OwnFields lists into one RegValues, so that two records can be compared
// with a single ==.
dict::phone::RegValues OwnValues(const CUserPrm& p) {
    dict::phone::RegValues values;
    CUserPrm::OwnFields(p, values);
    return values;
}
} // namespace

COptAuthentication::COptAuthentication(COpt* sheet) : OptionPage(IDD_OPT_AUTH, sheet) {}

// Compares by value, so a change that is typed and then undone leaves the page unmodified.
bool COptAuthentication::SameValues(const CUserPrm& a, const CUserPrm& b) {
    using dict::phone::RegValues;
    return a.Name == b.Name && OwnValues(a) == OwnValues(b) &&
           RegValues::Of(a.Frmt) == RegValues::Of(b.Frmt) && a.Alert.TypeFile == b.Alert.TypeFile &&
           SameAlertPrm(a.Alert, b.Alert) && SameCopyPrm(a.CopyPrm, b.CopyPrm);
}

void COptAuthentication::ReadParam() {
    m_authType = AppOptions().GetInt("AuthenticType");
    App* app = GetTheApp();
    // Cleared first, so the early returns below leave the page without an anonymous user, and
    // FillControls then disables that radio button.
    m_hasAnon = FALSE;
    if (!app)
        return;
    CUsers& users = app->GetUsers();
    // Creates the anonymous user, id -1, when there is none. A failure is reported but does not
    // end the method, since the null check below deals with it.
    if (!users.GetAnonym() && !users.GetNewUser(-1, users.AnonymSlot())) {
        AddErrorPoint(AppErrorSlot(), ErrPoint(kReadTag, 1), ResText(IDS_ANONYM_NOT_INIT));
        PostErrorRecord(AppErrorSlot());
    }
    CUser* anon = users.GetAnonym();
    if (!anon) {
        m_authType = 1;
        return;
    }
    m_hasAnon = TRUE;
    CUserPrm own(*anon, FALSE);
    m_anon.Copy(own);
    // Set after Copy, so these two hold whatever Copy does with them. IsModified and OnOKExt reach
    // the stored user through this pointer.
    m_anon.User = anon;
    m_anon.EditState = USERPRM_STORED;
}

void COptAuthentication::DoDataExchange(CDataExchange* dx) {
    OptionPage::DoDataExchange(dx);
    // Reduces the value to 0 or 1 on the way out and to plain TRUE or FALSE on the way back.
    auto flag = [dx](int id, BOOL& value) {
        int v = value ? 1 : 0;
        DDX_Check(dx, id, v);
        value = v ? TRUE : FALSE;
    };
    DDX_Text(dx, IDC_AU_NAME, m_anon.Name);
    flag(IDC_AU_IS_TIME, m_anon.IsTime);
    flag(IDC_AU_IS_SIZE, m_anon.IsSize);
    flag(IDC_AU_AL_DEF, m_anon.IsAlDef);
    flag(IDC_AU_COPY_DEF, m_anon.IsCopyDef);
    flag(IDC_AU_FFN_DEF, m_anon.IsFfnDef);
    DDX_Text(dx, IDC_AU_TIME, m_anon.Time);
    // the ranges are checked only where they count: when the anonymous user is in use
    const BOOL check = RadioAuthType() == 2;
    // The minutes are checked even when their switch is off, and so is the size below: a size of 0
    // is refused although IsSize is FALSE.
    if (check)
        DDV_MinMaxInt(dx, m_anon.Time, 1, 999);
    DDX_Text(dx, IDC_AU_SIZE, m_anon.Size);
    if (check)
        DDV_MinMaxInt(dx, m_anon.Size, 1, 99999999);
}

// Gives 2 only when the anonymous button alone is checked; neither or both checked gives 1, the
// login mode.
int COptAuthentication::RadioAuthType() const {
    return IsDlgButtonChecked(IDC_AU_ANONYM) == BST_CHECKED && IsDlgButtonChecked(IDC_AU_USER) != BST_CHECKED
               ? 2
               : 1;
}

// Numbers the checked button by its distance from IDC_AU_PRIOR_DEF, so the ids must be
// consecutive: IDC_AU_PRIOR_DENY, two above, gives 3. With none checked the result is 1.
int COptAuthentication::RadioPriority() const {
    for (int id = IDC_AU_PRIOR_DEF; id <= IDC_AU_PRIOR_DENY; ++id)
        if (IsDlgButtonChecked(id) == BST_CHECKED)
            return id - IDC_AU_PRIOR_DEF + 1;
    return 1;
}

void COptAuthentication::FillControls() {
    // Setting an edit text sends EN_CHANGE at once. The flag keeps the handlers from taking that
    // for typing and marking the page modified.
    m_filling = TRUE;
    UpdateData(FALSE);
    CheckRadioButton(IDC_AU_USER, IDC_AU_ANONYM, m_authType == 2 ? IDC_AU_ANONYM : IDC_AU_USER);
    GetDlgItem(IDC_AU_ANONYM)->EnableWindow(m_hasAnon);
    // A priority outside 1 to 3 is shown as 1. For 3 the button checked is IDC_AU_PRIOR_DEF + 2.
    const int type = m_anon.PriorityType >= 1 && m_anon.PriorityType <= 3 ? m_anon.PriorityType : 1;
    CheckRadioButton(IDC_AU_PRIOR_DEF, IDC_AU_PRIOR_DENY, IDC_AU_PRIOR_DEF + type - 1);
    // The text limits match the ranges in DoDataExchange: three digits for 999 and eight for
    // 99999999.
    SendDlgItemMessage(IDC_AU_TIME, EM_LIMITTEXT, 3, 0);
    SendDlgItemMessage(IDC_AU_SIZE, EM_LIMITTEXT, 8, 0);
    m_filling = FALSE;
    // Must follow the radio buttons, because EnableRule reads the mode from the window and not
    // from m_authType.
    EnableRule();
}

void COptAuthentication::EnableRule() {
    const BOOL a = IsDlgButtonChecked(IDC_AU_ANONYM) == BST_CHECKED && m_hasAnon;
    for (int id : {IDC_AU_NAME_LABEL, IDC_AU_NAME, IDC_AU_AL_GROUP, IDC_AU_COPY_GROUP, IDC_AU_FFN_GROUP,
                   IDC_AU_PRIOR_GROUP, IDC_AU_MINUTES, IDC_AU_MB, IDC_AU_FFN_NOTE, IDC_AU_PRIOR_NOTE,
                   IDC_AU_IS_TIME, IDC_AU_IS_SIZE, IDC_AU_AL_DEF, IDC_AU_COPY_DEF})
        GetDlgItem(id)->EnableWindow(a);
    GetDlgItem(IDC_AU_TIME)->EnableWindow(a && m_anon.IsTime);
    GetDlgItem(IDC_AU_SIZE)->EnableWindow(a && m_anon.IsSize);
    GetDlgItem(IDC_AU_AL_CUSTOM)->EnableWindow(a && !m_anon.IsAlDef);
    GetDlgItem(IDC_AU_COPY_CUSTOM)->EnableWindow(a && !m_anon.IsCopyDef);
    // File-name rule 2 switches off both format controls whatever IsFfnDef says, and the note
    // below appears instead. Save mode 2 does the same to the priority buttons.
    GetDlgItem(IDC_AU_FFN_DEF)->EnableWindow(a && m_fnRuleType != 2);
    GetDlgItem(IDC_AU_FFN_CUSTOM)->EnableWindow(a && !m_anon.IsFfnDef && m_fnRuleType != 2);
    for (int id = IDC_AU_PRIOR_DEF; id <= IDC_AU_PRIOR_DENY; ++id)
        GetDlgItem(id)->EnableWindow(a && m_saveModeType != 2);
    ShowInfo(IDC_AU_PRIOR_NOTE, m_saveModeType == 2);
    ShowInfo(IDC_AU_FFN_NOTE, m_fnRuleType == 2);
}

void COptAuthentication::ShowPage(int cmd) {
    OptionPage::ShowPage(cmd);
    if (cmd != SW_SHOW)
        return;
    // the save mode and the file-name rule as the sheet holds them now: the sibling pages' values
    // once they are read and shown, else the stored ones
    CRegOpt& options = AppOptions();
    // A missing sheet, or a page of another type, gives null here and so falls back to the stored
    // option.
    auto* save = GetSheet() ? dynamic_cast<COptSaveMode*>(GetSheet()->GetPage(COpt::PAGE_SAVEMODE)) : nullptr;
    m_saveModeType = save && save->IsLive() ? save->GetSaveModeType() : options.GetInt("SaveModeType");
    m_saveLastLevel = save && save->IsLive() ? save->GetSaveLastLevel() : options.GetInt("SaveLastLevel");
    auto* rule = GetSheet() ? dynamic_cast<COptFnRule*>(GetSheet()->GetPage(COpt::PAGE_FNRULE)) : nullptr;
    m_fnRuleType = rule && rule->IsLive() ? rule->GetFnRuleType() : options.GetInt("FnRuleType");
    EnableRule();
}

void COptAuthentication::OnAuthClicked(UINT) {
    if (!IsFilled() || m_filling)
        return;
    m_authType = RadioAuthType();
    EnableRule();
    OnModified();
}

// Takes the text without a range check while the user is still typing; an empty number box counts
// as 0 until OnKillActive checks it.
void COptAuthentication::OnTextChanged(UINT id) {
    if (!IsFilled() || m_filling)
        return;
    CString text;
    GetDlgItemText(static_cast<int>(id), text);
    if (id == IDC_AU_NAME)
        m_anon.Name = text;
    else if (id == IDC_AU_TIME || id == IDC_AU_SIZE)
        (id == IDC_AU_TIME ? m_anon.Time : m_anon.Size) = std::atoi(text);
    OnModified();
}

void COptAuthentication::OnButton(UINT id) {
    if (!IsFilled() || m_filling)
        return;
    // Reads the state after the click instead of flipping the field, so the field cannot drift
    // away from its control.
    auto checked = [this](int c) { return IsDlgButtonChecked(c) == BST_CHECKED ? TRUE : FALSE; };
    switch (id) {
    case IDC_AU_IS_TIME:
        m_anon.IsTime = checked(IDC_AU_IS_TIME);
        break;
    case IDC_AU_IS_SIZE:
        m_anon.IsSize = checked(IDC_AU_IS_SIZE);
        break;
    case IDC_AU_AL_DEF:
        m_anon.IsAlDef = checked(IDC_AU_AL_DEF);
        break;
    case IDC_AU_COPY_DEF:
        m_anon.IsCopyDef = checked(IDC_AU_COPY_DEF);
        break;
    case IDC_AU_FFN_DEF:
        m_anon.IsFfnDef = checked(IDC_AU_FFN_DEF);
        break;
    // The dialog gets a pointer into m_anon, so it works on the page's copy and not on the stored
    // user.
    case IDC_AU_AL_CUSTOM: {
        CUserAlertDlg dlg(&m_anon.Alert, FALSE, this);
        dlg.DoModal();
        break;
    }
    case IDC_AU_COPY_CUSTOM: {
        CUserCopyDlg dlg(&m_anon.CopyPrm, FALSE, this);
        dlg.DoModal();
        break;
    }
    case IDC_AU_FFN_CUSTOM: {
        // These three come from outside Frmt and may have changed since the last opening, so they
        // are refreshed each time.
        m_anon.Frmt.ExampleUser = m_anon.Name;
        m_anon.Frmt.SaveMode = m_saveModeType;
        m_anon.Frmt.OneFileDigits = m_saveLastLevel;
        CFNFrmtDlg dlg(&m_anon.Frmt, FALSE, this);
        dlg.DoModal();
        break;
    }
    default:
        if (id >= IDC_AU_PRIOR_DEF && id <= IDC_AU_PRIOR_DENY)
            m_anon.PriorityType = RadioPriority();
        break;
    }
    EnableRule();
    OnModified();
}

void COptAuthentication::SetStates() {
    CUserPrm defaults;
    defaults.SetDefaults(-1);
    // Without an anonymous user only the mode counts, since m_anon then holds nothing worth
    // comparing.
    const BOOL differs =
        m_authType != AppOptions().GetDefInt("AuthenticType") || (m_hasAnon && !SameValues(m_anon, defaults));
    EnableRestore(differs);
}

void COptAuthentication::RestoreDefault() {
    m_authType = AppOptions().GetDefInt("AuthenticType");
    if (m_hasAnon) {
        m_anon.SetDefaults(-1);
    }
    FillControls();
    OnModified();
}

BOOL COptAuthentication::IsModified() {
    if (!IsLive())
        return FALSE;
    if (m_authType != AppOptions().GetInt("AuthenticType"))
        return TRUE;
    if (!m_hasAnon || !m_anon.User)
        return FALSE;
    // Built anew from the user on each call, so no flag has to be reset after the values are
    // stored.
    CUserPrm stored(*m_anon.User, FALSE);
    return !SameValues(m_anon, stored);
}

// In login mode the page can be left with any name and limits, as they are not in use. Otherwise
// the exchange checks the numbers first and the name only after they pass.
BOOL COptAuthentication::OnKillActive() {
    if (!IsLive() || RadioAuthType() == 1)
        return TRUE;
    if (!UpdateData(TRUE))
        return FALSE;
    if (!RequireField(*this, IDC_AU_NAME_LABEL, IDC_AU_NAME, m_anon.Name, MB_ICONWARNING))
        return FALSE;
    m_anon.PriorityType = RadioPriority();
    FillControls();
    return TRUE;
}

BOOL COptAuthentication::OnOKExt() {
    if (!IsLive())
        return TRUE;
    m_authType = RadioAuthType();
    AppOptions().SetInt("AuthenticType", m_authType);
    if (!m_hasAnon || !m_anon.User)
        return TRUE;
    m_anon.PriorityType = RadioPriority();
    // Done in login mode too, so the anonymous settings are kept for a later change of mode.
    m_anon.StoreToUser(*m_anon.User, FALSE);
    ErrorSlot slot;
    if (!m_anon.User->GetStore().WriteRegOpt(slot)) {
        AddErrorPoint(slot, ErrPoint(kApplyTag, 1));
        PostErrorRecord(slot);
        return FALSE;
    }
    return TRUE;
}
