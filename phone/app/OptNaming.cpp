/*
 * Runs four option pages whose choices limit one another: file name rule, save mode, access scope
 * and password. Each page loads members from the option store, follows the controls while shown,
 * and writes back in OnOKExt. The Sibling functions let one page see another's choice before it is
 * applied. Save mode 2 cannot go with name rule 2 or access type 1, and the page being shown is
 * the one that gives way, so its ShowPage must ask the siblings before it sets its controls.
 */
#include "OptNaming.h"

#include "App.h"
#include "AppStrings.h"
#include "DataExchange.h"
#include "FNFrmtDlg.h"
#include "FNTemplDlg.h"
#include "Opt.h"
#include "OptFold.h"
#include "PhoneProduct.h"
#include "TextHelpers.h"
#include "User.h"
#include "Users.h"
#include "WinApp.h"
#include "configres.h"

#include <algorithm>
#include <cstdlib>

namespace {
CRegOpt& Options() {
    return GetTheApp()->GetOptions();
}

// Null when there is no sheet, when the page at that index has another type, or when it is not
// live. The callers then take the stored option instead.
template <typename Page> Page* LivePage(COpt* sheet, int index) {
    auto* page = sheet ? dynamic_cast<Page*>(sheet->GetPage(index)) : nullptr;
    return page && page->IsLive() ? page : nullptr;
}

// Empty or non-numeric text gives 0 and no range is checked here; that is left to the validated
// exchange.
int ParseInt(CWnd* page, int id) {
    CString text;
    page->GetDlgItemText(id, text);
    text.Trim();
    return std::atoi(text);
}

const COLORREF kBlue = RGB(0, 0, 255);
} // namespace

// A choice on a live page wins over the stored one. If mode 2 has been picked there but not
// applied, this returns 2 while the store may still say 1. The functions below follow the same
// rule for their own values.
int SiblingSaveModeType(COpt* sheet) {
    auto* p = LivePage<COptSaveMode>(sheet, COpt::PAGE_SAVEMODE);
    return p ? p->GetSaveModeType() : Options().GetInt("SaveModeType");
}
int SiblingSaveLastLevel(COpt* sheet) {
    auto* p = LivePage<COptSaveMode>(sheet, COpt::PAGE_SAVEMODE);
    return p ? p->GetSaveLastLevel() : Options().GetInt("SaveLastLevel");
}
int SiblingFnRuleType(COpt* sheet) {
    auto* p = LivePage<COptFnRule>(sheet, COpt::PAGE_FNRULE);
    return p ? p->GetFnRuleType() : Options().GetInt("FnRuleType");
}
int SiblingAccessType(COpt* sheet) {
    auto* p = LivePage<COptAccess>(sheet, COpt::PAGE_ACCESS);
    return p ? p->GetAccessType() : Options().GetInt("AccessType");
}
CString SiblingFoldRoot(COpt* sheet) {
    auto* p = LivePage<COptFold>(sheet, COpt::PAGE_FOLD);
    return p ? p->GetFoldRoot() : Options().GetStr("FoldRoot");
}

// ---- File name rules ----

BEGIN_MESSAGE_MAP(COptFnRule, OptionPage)
ON_BN_CLICKED(IDC_FNR_FORMAT, &COptFnRule::OnRule)
ON_BN_CLICKED(IDC_FNR_TEMPL, &COptFnRule::OnRule)
ON_BN_CLICKED(IDC_FNR_FORMAT_SPEC, &COptFnRule::OnFormatSpec)
ON_BN_CLICKED(IDC_FNR_TEMPL_SPEC, &COptFnRule::OnTemplSpec)
END_MESSAGE_MAP()

COptFnRule::COptFnRule(COpt* sheet) : OptionPage(IDD_OPT_FNRULE, sheet) {}

// Each of the eight prompts has two options, its kind and its file: prompt 3 uses Prompt_p3 and
// Prompt_f3. Number is set to the index, so position and number agree. With defaults set, the
// default values are read, which SetStates uses for comparing and RestoreDefault for resetting.
void COptFnRule::ReadPrompts(CRegData& store, TemplPrompts& prompts, BOOL defaults) {
    for (int k = 0; k < 8; ++k) {
        const CString p = FormatStr("Prompt_p%d", k), f = FormatStr("Prompt_f%d", k);
        prompts[static_cast<size_t>(k)].Number = k;
        prompts[static_cast<size_t>(k)].Kind = defaults ? store.GetDefInt(p) : store.GetInt(p);
        prompts[static_cast<size_t>(k)].File = defaults ? store.GetDefStr(f) : store.GetStr(f);
    }
}

void COptFnRule::ReadParam() {
    CRegOpt& o = Options();
    m_fnRuleType = o.GetInt("FnRuleType");
    m_templ = o.GetStr("FnRuleTempl");
    ReadPrompts(o, m_prompts, FALSE);
    m_frmt.ReadOpt(o);
    m_frmt.ExampleUser = "UserName";
}

// Copies the other pages' current choices into this page and into m_frmt, from which the example
// name is built. It must therefore run before ShowExample, or the example would follow an outdated
// save mode.
void COptFnRule::TakeSiblings() {
    m_saveModeType = SiblingSaveModeType(GetSheet());
    m_frmt.SaveMode = m_saveModeType;
    m_frmt.OneFileDigits = SiblingSaveLastLevel(GetSheet());
    m_foldRoot = SiblingFoldRoot(GetSheet());
}

void COptFnRule::FillControls() {
    // Any stored rule other than 2 shows as the format rule. OnRule then reads the radios back, so
    // a stored 0 becomes 1 in m_fnRuleType.
    CheckRadioButton(IDC_FNR_FORMAT, IDC_FNR_TEMPL, m_fnRuleType == 2 ? IDC_FNR_TEMPL : IDC_FNR_FORMAT);
    OnRule();
}

void COptFnRule::ShowExample() {
    CString text;
    if (m_fnRuleType == 1) {
        text = m_frmt.GetExample();
        // Set here as well, so that a template failure found earlier does not leave its mark on
        // the format example.
        m_templValid = TRUE;
    } else {
        CString example;
        // example serves both outcomes: the sample name on success, or the failure detail that
        // TemplFailText turns into a message.
        if (GetTemplExample(m_templ, nullptr, example)) {
            text = FormatStr("%s%s", ResText(IDS_EXAMPLE_ROOT).GetString(), example.GetString());
            m_templValid = TRUE;
        } else {
            text = TemplFailText(example);
            m_templValid = FALSE;
        }
    }
    SetDlgItemText(IDC_FNR_EXAMPLE, text);
    // A repaint makes the control ask for its colour again, and WindowProc answers according to
    // the new m_templValid.
    if (CWnd* e = GetDlgItem(IDC_FNR_EXAMPLE))
        e->Invalidate();
}

void COptFnRule::OnRule() {
    // The format rule wins when both radios or neither are checked, so the result is 1 or 2.
    m_fnRuleType = IsDlgButtonChecked(IDC_FNR_FORMAT) || !IsDlgButtonChecked(IDC_FNR_TEMPL) ? 1 : 2;
    GetDlgItem(IDC_FNR_FORMAT_SPEC)->EnableWindow(m_fnRuleType == 1);
    GetDlgItem(IDC_FNR_TEMPL_SPEC)->EnableWindow(m_fnRuleType == 2 && m_saveModeType != 2);
    ShowExample();
    OnModified();
}

void COptFnRule::ShowPage(int cmd) {
    OptionPage::ShowPage(cmd);
    if (cmd != SW_SHOW)
        return;
    // Taken on each show, because the user may have changed the other pages since the last one.
    TakeSiblings();
    // One-file mode does not allow the template rule, so the page falls back to the format rule.
    // FillControls must follow to move the radio, as OnRule reads the rule from there.
    if (m_saveModeType == 2 && m_fnRuleType == 2) {
        m_fnRuleType = 1;
        FillControls();
    }
    GetDlgItem(IDC_FNR_TEMPL)->EnableWindow(m_saveModeType != 2);
    GetDlgItem(IDC_FNR_TEMPL_SPEC)->EnableWindow(m_fnRuleType == 2 && m_saveModeType != 2);
    ShowInfo(IDC_FNR_ONEFILE_INFO, m_saveModeType == 2);
    ShowExample();
}

LRESULT COptFnRule::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CTLCOLORSTATIC &&
        reinterpret_cast<HWND>(lParam) == ::GetDlgItem(m_hWnd, IDC_FNR_EXAMPLE) && m_fnRuleType == 2 &&
        !m_templValid) {
        // The base call comes first because it may set a text colour itself; setting ours
        // afterwards makes it last. Its brush is still returned, so only the text changes. Windows
        // passes the drawing context in wParam and the control in lParam.
        const LRESULT brush = OptionPage::WindowProc(message, wParam, lParam);
        ::SetTextColor(reinterpret_cast<HDC>(wParam), RGB(128, 0, 0));
        return brush;
    }
    return OptionPage::WindowProc(message, wParam, lParam);
}

void COptFnRule::OnFormatSpec() {
    // The dialog is given the address of m_frmt, so there is nothing to copy back after OK.
    CFNFrmtDlg dlg(&m_frmt, FALSE, this);
    if (dlg.DoModal() == IDOK) {
        ShowExample();
        OnModified();
    }
}

void COptFnRule::OnTemplSpec() {
    CFNTemplDlg dlg(m_templ, m_foldRoot, &m_prompts, this);
    if (dlg.DoModal() != IDOK)
        return;
    // The template and the prompts are taken only after OK, so a cancelled dialog changes nothing
    // here. Number is not copied, since ReadPrompts has already fixed it to the index.
    m_templ = dlg.GetTempl();
    for (int k = 0; k < 8; ++k) {
        m_prompts[static_cast<size_t>(k)].Kind = dlg.GetPrompt(k).Kind;
        m_prompts[static_cast<size_t>(k)].File = dlg.GetPrompt(k).File;
    }
    ShowExample();
    OnModified();
}

void COptFnRule::SetStates() {
    if (!IsFilled())
        return;
    CRegOpt& o = Options();
    TemplPrompts def{};
    ReadPrompts(o, def, TRUE);
    BOOL differs = m_fnRuleType != o.GetDefInt("FnRuleType") || m_templ != o.GetDefStr("FnRuleTempl") ||
                   !m_frmt.IsDefOpt(o);
    // Stops at the first difference and is skipped entirely when the rule, template or format
    // already differs.
    for (int k = 0; k < 8 && !differs; ++k)
        differs = m_prompts[static_cast<size_t>(k)].Kind != def[static_cast<size_t>(k)].Kind ||
                  m_prompts[static_cast<size_t>(k)].File != def[static_cast<size_t>(k)].File;
    EnableRestore(differs);
}

BOOL COptFnRule::IsModified() {
    if (!IsLive())
        return FALSE;
    CRegOpt& o = Options();
    TemplPrompts stored{};
    ReadPrompts(o, stored, FALSE);
    for (int k = 0; k < 8; ++k)
        if (m_prompts[static_cast<size_t>(k)].Kind != stored[static_cast<size_t>(k)].Kind ||
            m_prompts[static_cast<size_t>(k)].File != stored[static_cast<size_t>(k)].File)
            return TRUE;
    return m_fnRuleType != o.GetInt("FnRuleType") || m_templ != o.GetStr("FnRuleTempl") ||
           m_frmt.IsChangedOpt(o);
}

void COptFnRule::RestoreDefault() {
    if (!IsFilled())
        return;
    CRegOpt& o = Options();
    m_fnRuleType = o.GetDefInt("FnRuleType");
    m_templ = o.GetDefStr("FnRuleTempl");
    ReadPrompts(o, m_prompts, TRUE);
    m_frmt.SetDefOpt(o);
    FillControls();
    OnModified();
}

BOOL COptFnRule::OnOKExt() {
    // a stored template is checked even when the page was never shown
    if (!IsRead()) {
        ReadParam();
    }
    // The siblings are asked again, because their choices may have changed after this page was
    // last shown.
    TakeSiblings();
    if (m_fnRuleType == 2) {
        CString message;
        // A template that fails stops the apply before this page writes anything. The format rule
        // needs no such check.
        if (!CheckTempl(m_templ, message)) {
            AfxMessageBox(FormatRes(IDS_TEMPL_ERROR, TemplFailText(message).GetString()), MB_ICONWARNING);
            return FALSE;
        }
    }
    // A page that was never filled has nothing to store; its values were read only for the check
    // above.
    if (!IsFilled())
        return TRUE;
    CRegOpt& o = Options();
    o.SetInt("FnRuleType", m_fnRuleType);
    o.SetStr("FnRuleTempl", m_templ);
    for (int k = 0; k < 8; ++k) {
        o.SetInt(FormatStr("Prompt_p%d", k), m_prompts[static_cast<size_t>(k)].Kind);
        o.SetStr(FormatStr("Prompt_f%d", k), m_prompts[static_cast<size_t>(k)].File);
    }
    m_frmt.WriteOpt(o);
    return TRUE;
}

// ---- Save mode ----

BEGIN_MESSAGE_MAP(COptSaveMode, OptionPage)
ON_BN_CLICKED(IDC_SAVE_INDIVIDUAL, &COptSaveMode::OnMode)
ON_BN_CLICKED(IDC_SAVE_ONEFILE, &COptSaveMode::OnMode)
ON_BN_CLICKED(IDC_SAVE_BYCALLS, &COptSaveMode::OnKind)
ON_BN_CLICKED(IDC_SAVE_BYSIZE, &COptSaveMode::OnKind)
ON_BN_CLICKED(IDC_SAVE_BYTIME, &COptSaveMode::OnKind)
ON_BN_CLICKED(IDC_SAVE_PRIORITY, &COptSaveMode::OnPriority)
ON_CONTROL_RANGE(EN_CHANGE, IDC_SAVE_CALLS, IDC_SAVE_LEVEL, &COptSaveMode::OnEditChange)
END_MESSAGE_MAP()

COptSaveMode::COptSaveMode(COpt* sheet) : OptionPage(IDD_OPT_SAVEMODE, sheet) {}

// Each range check directly follows the transfer of its field, so it tests the value just read.
// The limits match the spin ranges and text lengths set in FillControls.
void COptSaveMode::DoDataExchange(CDataExchange* dx) {
    OptionPage::DoDataExchange(dx);
    DDX_Check(dx, IDC_SAVE_PRIORITY, m_askPriority);
    DDX_Text(dx, IDC_SAVE_CALLS, m_saveFileCall);
    DDV_MinMaxInt(dx, m_saveFileCall, 1, 999);
    DDX_Text(dx, IDC_SAVE_SIZE, m_saveFileSize);
    DDV_MinMaxInt(dx, m_saveFileSize, 1, 32767);
    DDX_Text(dx, IDC_SAVE_TIME, m_saveFileTime);
    DDV_MinMaxInt(dx, m_saveFileTime, 1, 32767);
    DDX_Text(dx, IDC_SAVE_LEVEL, m_saveLastLevel);
    DDV_MinMaxInt(dx, m_saveLastLevel, 1, 4);
}

void COptSaveMode::ReadParam() {
    CRegOpt& o = Options();
    m_saveModeType = m_saveModeTypeRead = o.GetInt("SaveModeType");
    m_saveFileType = o.GetInt("SaveFileType");
    m_saveFileCall = o.GetInt("SaveFileCall");
    // The size is stored as a double but edited as a whole number, so 2.7 is read as 2. Differs
    // cuts it the same way, and the lost fraction alone does not count as a change.
    m_saveFileSize = static_cast<int>(o.GetDouble("SaveFileSize"));
    m_saveFileTime = o.GetInt("SaveFileTime");
    m_saveLastLevel = o.GetInt("SaveLastLevel");
    m_askPriority = o.GetBool("AskPriority") ? 1 : 0;
}

// The individual mode wins when both radios or neither are checked.
int COptSaveMode::ModeFromRadios() const {
    return IsDlgButtonChecked(IDC_SAVE_INDIVIDUAL) || !IsDlgButtonChecked(IDC_SAVE_ONEFILE) ? 1 : 2;
}

// With no kind checked, the answer is the option's default and not the member.
int COptSaveMode::KindFromRadios() const {
    for (int k = 1; k <= 3; ++k)
        if (IsDlgButtonChecked(IDC_SAVE_BYCALLS + k - 1))
            return k;
    return Options().GetDefInt("SaveFileType");
}

void COptSaveMode::FillControls() {
    if (!UpdateData(FALSE))
        return;
    SendDlgItemMessage(IDC_SAVE_CALLS, EM_LIMITTEXT, 3, 0);
    SendDlgItemMessage(IDC_SAVE_SIZE, EM_LIMITTEXT, 5, 0);
    SendDlgItemMessage(IDC_SAVE_TIME, EM_LIMITTEXT, 5, 0);
    SendDlgItemMessage(IDC_SAVE_LEVEL, EM_LIMITTEXT, 1, 0);
    struct Spin {
        int id, lo, hi, pos;
    } spins[] = {{IDC_SAVE_CALLS_SPIN, 1, 999, m_saveFileCall},
                 {IDC_SAVE_SIZE_SPIN, 1, 32767, m_saveFileSize},
                 {IDC_SAVE_TIME_SPIN, 1, 32767, m_saveFileTime},
                 {IDC_SAVE_LEVEL_SPIN, 1, 4, m_saveLastLevel}};
    // The range goes in before the position, because an up-down control moves a position outside
    // its range to the nearest limit.
    for (const Spin& s : spins) {
        SendDlgItemMessage(s.id, UDM_SETRANGE32, static_cast<WPARAM>(s.lo), s.hi);
        SendDlgItemMessage(s.id, UDM_SETPOS32, 0, s.pos);
    }
    CheckRadioButton(IDC_SAVE_BYCALLS, IDC_SAVE_BYTIME,
                     IDC_SAVE_BYCALLS + std::clamp(m_saveFileType, 1, 3) - 1);
    // OnKind runs before the mode radio is set, so its enabling may still be provisional. OnMode
    // comes last and calls EnableKinds again, when both the mode and the kind are known.
    OnKind();
    CheckRadioButton(IDC_SAVE_INDIVIDUAL, IDC_SAVE_ONEFILE,
                     m_saveModeType == 2 ? IDC_SAVE_ONEFILE : IDC_SAVE_INDIVIDUAL);
    OnMode();
}

void COptSaveMode::EnableKinds() {
    const BOOL one = m_saveModeType == 2;
    // Row k belongs to kind k + 1, and a 0 marks an empty slot that the loop skips. In mode 2 with
    // kind 2, row 1 is enabled and the other two are disabled; in mode 1 all three are disabled.
    static const int kinds[3][4] = {
        {IDC_SAVE_CALLS, IDC_SAVE_CALLS_SPIN, 0, 0},
        {IDC_SAVE_SIZE_SPIN, IDC_SAVE_SIZE, IDC_SAVE_SIZE_LABEL, IDC_SAVE_SIZE_UNIT},
        {IDC_SAVE_TIME_SPIN, IDC_SAVE_TIME, IDC_SAVE_TIME_LABEL, IDC_SAVE_TIME_UNIT}};
    for (int k = 0; k < 3; ++k)
        for (int id : kinds[k])
            if (CWnd* c = id ? GetDlgItem(id) : nullptr)
                c->EnableWindow(one && m_saveFileType == k + 1);
}

void COptSaveMode::OnMode() {
    if (!IsFilled() && !IsRead())
        return;
    // The old mode is kept because the exchange can fail. With "0" in the calls field the range 1
    // to 999 refuses it, and both the member and the radio go back.
    const int previous = m_saveModeType;
    m_saveModeType = ModeFromRadios();
    if (!UpdateData(TRUE)) {
        m_saveModeType = previous;
        CheckRadioButton(IDC_SAVE_INDIVIDUAL, IDC_SAVE_ONEFILE,
                         previous == 2 ? IDC_SAVE_ONEFILE : IDC_SAVE_INDIVIDUAL);
        return;
    }
    const BOOL one = m_saveModeType == 2;
    // The priority question belongs to individual files, and the controls below to the one-file
    // mode, so they are enabled in opposite cases.
    GetDlgItem(IDC_SAVE_PRIORITY)->EnableWindow(!one);
    for (int id : {IDC_SAVE_BYCALLS, IDC_SAVE_BYSIZE, IDC_SAVE_BYTIME, IDC_SAVE_LEVEL_SPIN, IDC_SAVE_LEVEL,
                   IDC_SAVE_LEVEL_LABEL1, IDC_SAVE_LEVEL_LABEL2, IDC_SAVE_LEVEL_LABEL3, IDC_SAVE_GROUP,
                   IDC_SAVE_LEVEL_LABEL4})
        if (CWnd* c = GetDlgItem(id))
            c->EnableWindow(one);
    EnableKinds();
    OnModified();
}

void COptSaveMode::OnKind() {
    // Taken back in the same way as in OnMode when a field holds a value out of range.
    const int previous = m_saveFileType;
    m_saveFileType = KindFromRadios();
    if (!UpdateData(TRUE)) {
        m_saveFileType = previous;
        CheckRadioButton(IDC_SAVE_BYCALLS, IDC_SAVE_BYTIME,
                         IDC_SAVE_BYCALLS + std::clamp(previous, 1, 3) - 1);
        return;
    }
    EnableKinds();
    OnModified();
}

void COptSaveMode::OnPriority() {
    if (UpdateData(TRUE))
        OnModified();
}

void COptSaveMode::OnEditChange(UINT id) {
    if (!IsLive())
        return;
    // Reading one field avoids the range checks while a number is being typed. An emptied field
    // gives 0 for the moment, and OnKillActive refuses it if the user tries to leave.
    const int v = ParseInt(this, static_cast<int>(id));
    switch (id) {
    case IDC_SAVE_CALLS:
        m_saveFileCall = v;
        break;
    case IDC_SAVE_SIZE:
        m_saveFileSize = v;
        break;
    case IDC_SAVE_TIME:
        m_saveFileTime = v;
        break;
    case IDC_SAVE_LEVEL:
        m_saveLastLevel = v;
        break;
    default:
        return;
    }
    OnModified();
}

void COptSaveMode::ShowPage(int cmd) {
    OptionPage::ShowPage(cmd);
    if (cmd != SW_SHOW)
        return;
    // One-file mode gives way when either the template rule or access type 1 is chosen on the
    // other pages. FillControls then moves the radio, which Differs and OnOKExt read instead of
    // the member.
    m_fnRuleType = SiblingFnRuleType(GetSheet());
    m_accessType = SiblingAccessType(GetSheet());
    if (m_saveModeType == 2 && (m_fnRuleType == 2 || m_accessType == 1)) {
        m_saveModeType = 1;
        FillControls();
    }
    GetDlgItem(IDC_SAVE_ONEFILE)->EnableWindow(m_fnRuleType != 2 && m_accessType != 1);
    ShowInfo(IDC_SAVE_TEMPL_INFO, m_fnRuleType == 2);
    ShowInfo(IDC_SAVE_ACCESS_INFO, m_accessType == 1);
}

// Compares the page with the defaults or with the stored options, depending on def; SetStates
// needs the first and IsModified the second. Mode and kind come from the radios, and the stored
// flag is turned into 0 or 1 to match m_askPriority.
BOOL COptSaveMode::Differs(CRegData& o, BOOL def) {
    auto i = [&](const char* n) { return def ? o.GetDefInt(n) : o.GetInt(n); };
    const int size = static_cast<int>(def ? o.GetDefDouble("SaveFileSize") : o.GetDouble("SaveFileSize"));
    const int prio = (def ? o.GetDefBool("AskPriority") : o.GetBool("AskPriority")) ? 1 : 0;
    return ModeFromRadios() != i("SaveModeType") || m_askPriority != prio ||
           KindFromRadios() != i("SaveFileType") || m_saveFileCall != i("SaveFileCall") ||
           m_saveFileSize != size || m_saveFileTime != i("SaveFileTime") ||
           m_saveLastLevel != i("SaveLastLevel");
}

void COptSaveMode::SetStates() {
    if (IsFilled())
        EnableRestore(Differs(Options(), TRUE));
}

BOOL COptSaveMode::IsModified() {
    return IsLive() && Differs(Options(), FALSE);
}

void COptSaveMode::RestoreDefault() {
    if (!IsFilled())
        return;
    CRegOpt& o = Options();
    m_saveModeType = o.GetDefInt("SaveModeType");
    m_saveFileType = o.GetDefInt("SaveFileType");
    m_saveFileCall = o.GetDefInt("SaveFileCall");
    m_saveFileSize = static_cast<int>(o.GetDefDouble("SaveFileSize"));
    m_saveFileTime = o.GetDefInt("SaveFileTime");
    m_saveLastLevel = o.GetDefInt("SaveLastLevel");
    m_askPriority = o.GetDefBool("AskPriority") ? 1 : 0;
    FillControls();
    OnModified();
}

BOOL COptSaveMode::OnKillActive() {
    return !IsLive() || UpdateData(TRUE);
}

BOOL COptSaveMode::OnOKExt() {
    if (!IsLive())
        return TRUE;
    CRegOpt& o = Options();
    m_saveModeType = ModeFromRadios();
    o.SetInt("SaveModeType", m_saveModeType);
    o.SetInt("SaveFileType", KindFromRadios());
    o.SetInt("SaveFileCall", m_saveFileCall);
    o.SetDouble("SaveFileSize", m_saveFileSize);
    o.SetInt("SaveFileTime", m_saveFileTime);
    o.SetInt("SaveLastLevel", m_saveLastLevel);
    o.SetBool("AskPriority", m_askPriority);
    // Runs only when the mode has gone from another value to 1 since it was read or last applied.
    // m_saveModeTypeRead is updated at the very end, so a failure below leaves it as it was and
    // another apply goes through the users again.
    if (m_saveModeType != m_saveModeTypeRead && m_saveModeType == 1) {
        // back to individual files: every user's next "one file" starts a new file
        CUsers& users = GetTheApp()->GetUsers();
        // Empty places in the list are skipped, and the first user whose save fails ends the apply
        // with an error record.
        for (int i = 0; i < users.GetCount(); ++i)
            if (CUser* u = users.GetArrayItem(i); u && !u->Save_NewFileSCOF(AppErrorSlot(), TRUE)) {
                AddErrorPoint(AppErrorSlot(), ErrPoint("COptSaveMode::OnOKExt_", 1));
                PostErrorRecord(AppErrorSlot());
                return FALSE;
            }
        // The anonymous user is fetched by a separate call and handled on its own; the point
        // number 2 tells its failure from that of a listed user.
        if (CUser* anonym = users.GetAnonym(); anonym && !anonym->Save_NewFileSCOF(AppErrorSlot(), TRUE)) {
            AddErrorPoint(AppErrorSlot(), ErrPoint("COptSaveMode::OnOKExt_", 2));
            PostErrorRecord(AppErrorSlot());
            return FALSE;
        }
    }
    m_saveModeTypeRead = m_saveModeType;
    return TRUE;
}

// ---- Access authorities ----

BEGIN_MESSAGE_MAP(COptAccess, OptionPage)
ON_BN_CLICKED(IDC_ACC_ALL, &COptAccess::OnScope)
ON_BN_CLICKED(IDC_ACC_CURRENT, &COptAccess::OnScope)
ON_BN_CLICKED(IDC_ACC_UPD_ALL, &COptAccess::OnAuthority)
ON_BN_CLICKED(IDC_ACC_UPD_RERECORD, &COptAccess::OnAuthority)
ON_BN_CLICKED(IDC_ACC_UPD_LISTEN, &COptAccess::OnAuthority)
ON_BN_CLICKED(IDC_ACC_UPD_RECORD, &COptAccess::OnAuthority)
END_MESSAGE_MAP()

COptAccess::COptAccess(COpt* sheet) : OptionPage(IDD_OPT_ACCESS, sheet) {}

void COptAccess::ReadParam() {
    m_accessType = Options().GetInt("AccessType");
    m_accessUpdateType = Options().GetInt("AccessUpdateType");
}

// The radios come first and the member is used only when neither is checked. COptSaveMode gets its
// view of this page through here, so it sees a choice that is not yet applied.
int COptAccess::GetAccessType() const {
    if (IsDlgButtonChecked(IDC_ACC_ALL))
        return 1;
    if (IsDlgButtonChecked(IDC_ACC_CURRENT))
        return 2;
    return m_accessType;
}

int COptAccess::UpdateTypeFromRadios() const {
    for (int t = 1; t <= 4; ++t)
        if (IsDlgButtonChecked(IDC_ACC_UPD_ALL + t - 1))
            return t;
    return m_accessUpdateType;
}

void COptAccess::FillControls() {
    CheckDlgButton(IDC_ACC_ALL, m_accessType == 1);
    CheckDlgButton(IDC_ACC_CURRENT, m_accessType == 2);
    // A value outside 2 to 4 falls back to 1 and is not moved to the nearest limit: both 0 and 5
    // check the first button.
    const int upd = m_accessUpdateType >= 2 && m_accessUpdateType <= 4 ? m_accessUpdateType : 1;
    CheckRadioButton(IDC_ACC_UPD_ALL, IDC_ACC_UPD_RECORD, IDC_ACC_UPD_ALL + upd - 1);
    // The update authorities matter only with access type 2, and with type 1 they keep their
    // choice but are greyed. The loop needs the four ids to be consecutive.
    for (int id = IDC_ACC_UPD_ALL; id <= IDC_ACC_UPD_RECORD; ++id)
        GetDlgItem(id)->EnableWindow(m_accessType == 2);
}

void COptAccess::OnScope() {
    if (!IsFilled())
        return;
    m_accessType = GetAccessType();
    for (int id = IDC_ACC_UPD_ALL; id <= IDC_ACC_UPD_RECORD; ++id)
        GetDlgItem(id)->EnableWindow(m_accessType == 2);
    OnModified();
}

void COptAccess::OnAuthority() {
    m_accessUpdateType = UpdateTypeFromRadios();
    OnModified();
}

void COptAccess::ShowPage(int cmd) {
    OptionPage::ShowPage(cmd);
    if (cmd != SW_SHOW)
        return;
    m_saveModeType = SiblingSaveModeType(GetSheet());
    // One-file mode excludes access type 1, so the page moves to type 2 and fills the radios again
    // before that button is disabled below.
    if (m_saveModeType == 2 && GetAccessType() == 1) {
        m_accessType = 2;
        FillControls();
    }
    GetDlgItem(IDC_ACC_ALL)->EnableWindow(m_saveModeType != 2);
    ShowInfo(IDC_ACC_ONEFILE_INFO, m_saveModeType == 2);
}

void COptAccess::SetStates() {
    if (IsFilled())
        EnableRestore(GetAccessType() != Options().GetDefInt("AccessType") ||
                      UpdateTypeFromRadios() != Options().GetDefInt("AccessUpdateType"));
}

BOOL COptAccess::IsModified() {
    return IsLive() && (GetAccessType() != Options().GetInt("AccessType") ||
                        UpdateTypeFromRadios() != Options().GetInt("AccessUpdateType"));
}

void COptAccess::RestoreDefault() {
    if (!IsFilled())
        return;
    m_accessType = Options().GetDefInt("AccessType");
    m_accessUpdateType = Options().GetDefInt("AccessUpdateType");
    // The default may be the type that one-file mode rules out; this applies the same limit as
    // ShowPage, using the save mode seen at the last show.
    if (m_saveModeType == 2 && m_accessType == 1)
        m_accessType = 2;
    FillControls();
    OnModified();
}

BOOL COptAccess::OnOKExt() {
    if (!IsLive())
        return TRUE;
    Options().SetInt("AccessType", GetAccessType());
    Options().SetInt("AccessUpdateType", UpdateTypeFromRadios());
    return TRUE;
}

// ---- Password setting ----

BEGIN_MESSAGE_MAP(COptPassword, OptionPage)
ON_CONTROL_RANGE(BN_CLICKED, IDC_PASW_USER, IDC_PASW_GLOBAL, &COptPassword::OnType)
ON_CONTROL_RANGE(EN_CHANGE, IDC_PASW_GLOBAL_EDIT, IDC_PASW_INVID, &COptPassword::OnEditChange)
END_MESSAGE_MAP()

COptPassword::COptPassword(COpt* sheet) : OptionPage(IDD_OPT_PASSWORD, sheet) {
    // The members start from the defaults, so they hold usable values before ReadParam runs;
    // without an application object they keep their initial ones.
    if (App* app = GetTheApp()) {
        CRegOpt& o = app->GetOptions();
        m_type = o.GetDefInt("PasswordType");
        m_global = o.GetDefStr("PasswordGlobal");
        m_invId = o.GetDefInt("InvID");
    }
}

void COptPassword::DoDataExchange(CDataExchange* dx) {
    OptionPage::DoDataExchange(dx);
    DDX_Text(dx, IDC_PASW_GLOBAL_EDIT, m_global);
    DDX_Text(dx, IDC_PASW_INVID, m_invId);
    DDV_MinMaxInt(dx, m_invId, 1, 9);
}

void COptPassword::ReadParam() {
    CRegOpt& o = Options();
    m_type = o.GetInt("PasswordType");
    // The password has its own reading call. IsModified uses it too, so both sides of its
    // comparison come from the same form.
    o.ReadPasw("PasswordGlobal", m_global);
    m_invId = o.GetInt("InvID");
}

// 2 is no password, 3 the global one and 1 the user's own, which is also the answer when nothing
// is checked.
int COptPassword::TypeFromRadios() const {
    if (IsDlgButtonChecked(IDC_PASW_NONE))
        return 2;
    if (IsDlgButtonChecked(IDC_PASW_GLOBAL))
        return 3;
    return 1;
}

// Checks the radio for a type and records it in m_shownType, the choice OnType returns to. It asks
// no question, so filling the page or taking back a click shows no warning. The global password
// can be edited only with type 3.
void COptPassword::ClickType(int type) {
    const int id = type == 2 ? IDC_PASW_NONE : type == 3 ? IDC_PASW_GLOBAL : IDC_PASW_USER;
    CheckRadioButton(IDC_PASW_USER, IDC_PASW_GLOBAL, id);
    m_shownType = TypeFromRadios();
    GetDlgItem(IDC_PASW_GLOBAL_EDIT)->EnableWindow(m_shownType == 3);
    OnModified();
}

void COptPassword::FillControls() {
    ClickType(m_type);
    SendDlgItemMessage(IDC_PASW_INVID_SPIN, UDM_SETRANGE32, 1, 9);
    SendDlgItemMessage(IDC_PASW_INVID_SPIN, UDM_SETPOS32, 0, m_invId);
    SendDlgItemMessage(IDC_PASW_INVID, EM_LIMITTEXT, 1, 0);
}

void COptPassword::OnType(UINT) {
    // Clicking the type already shown, or choosing type 1, asks nothing. If type 1 is shown, the
    // user clicks type 2 and answers No, m_shownType is still 1 and ClickType puts that radio
    // back.
    const int chosen = TypeFromRadios();
    // a weaker login is the administrator's explicit choice, after its warning
    if (chosen != m_shownType && chosen != 1 &&
        AfxMessageBox(ResText(chosen == 2 ? IDS_PASW_NONE_WARN : IDS_PASW_GLOBAL_WARN),
                      MB_YESNO | MB_ICONWARNING) != IDYES) {
        ClickType(m_shownType);
        return;
    }
    ClickType(chosen);
}

void COptPassword::OnEditChange(UINT id) {
    if (!IsLive())
        return;
    if (id == IDC_PASW_GLOBAL_EDIT)
        GetDlgItemText(IDC_PASW_GLOBAL_EDIT, m_global);
    else
        m_invId = ParseInt(this, static_cast<int>(id));
    OnModified();
}

void COptPassword::SetStates() {
    if (!IsFilled())
        return;
    CRegOpt& o = Options();
    EnableRestore(m_global != o.GetDefStr("PasswordGlobal") ||
                  TypeFromRadios() != o.GetDefInt("PasswordType") || m_invId != o.GetDefInt("InvID"));
}

BOOL COptPassword::IsModified() {
    if (!IsLive())
        return FALSE;
    CRegOpt& o = Options();
    CString stored;
    o.ReadPasw("PasswordGlobal", stored);
    return m_global != stored || TypeFromRadios() != o.GetInt("PasswordType") || m_invId != o.GetInt("InvID");
}

void COptPassword::RestoreDefault() {
    if (!IsFilled())
        return;
    CRegOpt& o = Options();
    m_global = o.GetDefStr("PasswordGlobal");
    m_type = o.GetDefInt("PasswordType");
    m_invId = o.GetDefInt("InvID");
    // The edits are filled first; FillControls then reaches OnModified through ClickType, so no
    // separate call is needed here.
    UpdateData(FALSE);
    FillControls();
}

BOOL COptPassword::OnKillActive() {
    if (!IsLive())
        return TRUE;
    // The global type needs a password, so the page cannot be left with an empty one. The message
    // names the field by the radio's own caption, cut to 100 characters, and the focus moves to
    // the edit.
    if (TypeFromRadios() == 3 && m_global.IsEmpty()) {
        CString caption;
        GetDlgItemText(IDC_PASW_GLOBAL, caption);
        AfxMessageBox(FormatRes(IDS_FIELD_EMPTY, caption.Left(100).GetString()), MB_ICONWARNING);
        GetDlgItem(IDC_PASW_GLOBAL_EDIT)->SetFocus();
        return FALSE;
    }
    return TRUE;
}

BOOL COptPassword::OnOKExt() {
    if (!IsLive())
        return TRUE;
    CRegOpt& o = Options();
    // The type is taken from the radios, since m_type keeps the value that was read or restored
    // and does not follow the clicks.
    o.SetInt("PasswordType", TypeFromRadios());
    o.SetStr("PasswordGlobal", m_global); // kept protected by the store
    o.SetInt("InvID", m_invId);
    return TRUE;
}
