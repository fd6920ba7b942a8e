/*
 * Edits the settings of two logs and, on apply, brings the running logs in line with them.
 * ReadParam takes the on/off flags and the information type from the application and the rest from
 * the option store; the handlers then change only the members. OnKillActive checks the files of
 * the logs in use and the size limit. OnOKExt treats the event log first and the SMTP log second,
 * closing or reopening each as needed, and writes the options only after both have succeeded.
 */
#include "OptLog.h"

#include "App.h"
#include "CLocale.h"
#include "AppStrings.h"
#include "CommDlg.h"
#include "DataExchange.h"
#include "FileHelpers.h"
#include "FileProt.h"
#include "PhoneProduct.h"
#include "TextHelpers.h"
#include "WinApp.h"
#include "configres.h"

#include <algorithm>
#include <cstdlib>

BEGIN_MESSAGE_MAP(COptLog, OptionPage)
ON_CONTROL_RANGE(BN_CLICKED, IDC_LOG_EVENT_USE, IDC_LOG_EVENT_USE, &COptLog::OnUse)
ON_CONTROL_RANGE(BN_CLICKED, IDC_LOG_SMTP_USE, IDC_LOG_SMTP_USE, &COptLog::OnUse)
ON_CONTROL_RANGE(BN_CLICKED, IDC_LOG_DAILY, IDC_LOG_BYSIZE, &COptLog::OnClearRule)
ON_CONTROL_RANGE(BN_CLICKED, IDC_LOG_REPORT, IDC_LOG_DEBUGGING, &COptLog::OnType)
ON_CONTROL_RANGE(EN_CHANGE, IDC_LOG_SIZE, IDC_LOG_SMTP_FILE, &COptLog::OnEditChange)
ON_CONTROL_RANGE(BN_CLICKED, IDC_LOG_EVENT_BROWSE, IDC_LOG_EVENT_BROWSE, &COptLog::OnBrowse)
ON_CONTROL_RANGE(BN_CLICKED, IDC_LOG_SMTP_BROWSE, IDC_LOG_SMTP_BROWSE, &COptLog::OnBrowse)
END_MESSAGE_MAP()

namespace {
const char kSeparator[] = "- - - - -\r\n";
} // namespace

COptLog::COptLog(COpt* sheet) : OptionPage(IDD_OPT_LOG, sheet) {}

void COptLog::DoDataExchange(CDataExchange* dx) {
    OptionPage::DoDataExchange(dx);
    DDX_Check(dx, IDC_LOG_EVENT_USE, m_eventUse);
    DDX_Check(dx, IDC_LOG_SMTP_USE, m_smtpUse);
    DDX_Text(dx, IDC_LOG_EVENT_FILE, m_eventFile);
    DDX_Text(dx, IDC_LOG_SMTP_FILE, m_smtpFile);
    DDX_Text(dx, IDC_LOG_SIZE, m_fileSize);
    // A size outside 0.1 to 99999 makes UpdateData fail, and the callers that test its result then
    // refuse the click or the page change.
    DDV_MinMaxDouble(dx, m_fileSize, 0.1, 99999);
}

void COptLog::ReadParam() {
    App* app = GetTheApp();
    CRegOpt& o = app->GetOptions();
    m_eventUse = app->GetLogEventUse() ? 1 : 0;
    m_eventType = app->GetLogEventType();
    m_smtpUse = app->GetLogSmtpUse() ? 1 : 0;
    // The second copy keeps the name as it was read, so OnOKExt can tell that the log has to move
    // to another file.
    m_eventFile = m_eventFileRead = o.GetStr("LogEventFile");
    m_smtpFile = m_smtpFileRead = o.GetStr("LogSmtpFile");
    m_typeClear = o.GetInt("LogTypeClear");
    m_fileSize = o.GetDouble("LogFileSize");
}

void COptLog::FillControls() {
    // The three radio ids must be consecutive. Type 2 gives IDC_LOG_REPORT + 1, the middle button;
    // a stored 0 shows as the first and a 7 as the third.
    CheckRadioButton(IDC_LOG_REPORT, IDC_LOG_DEBUGGING, IDC_LOG_REPORT + std::clamp(m_eventType, 1, 3) - 1);
    CheckDlgButton(IDC_LOG_DAILY, m_typeClear == 0);
    CheckDlgButton(IDC_LOG_BYSIZE, m_typeClear == 1);
    EventStates();
    SmtpStates();
    // Five characters are just enough for the upper limit, 99999.
    SendDlgItemMessage(IDC_LOG_SIZE, EM_LIMITTEXT, 5, 0);
}

// The clearing rule is shared by both logs, so it stays enabled while at least one is in use. The
// size edit also needs the by-size button checked. EventStates and SmtpStates both end here
// because either switch can change the result.
void COptLog::SizeState() {
    const BOOL any = m_eventUse || m_smtpUse;
    for (int id : {IDC_LOG_DAILY, IDC_LOG_BYSIZE, IDC_LOG_MB, IDC_LOG_CLEAR_GROUP})
        if (CWnd* c = GetDlgItem(id))
            c->EnableWindow(any);
    if (CWnd* c = GetDlgItem(IDC_LOG_SIZE))
        c->EnableWindow(any && IsDlgButtonChecked(IDC_LOG_BYSIZE));
}

void COptLog::EventStates() {
    for (int id : {IDC_LOG_EVENT_FILE, IDC_LOG_REPORT, IDC_LOG_AUDIT, IDC_LOG_DEBUGGING})
        GetDlgItem(id)->EnableWindow(m_eventUse);
    EnableBrowse(IDC_LOG_EVENT_BROWSE, m_eventUse);
    SizeState();
}

void COptLog::SmtpStates() {
    GetDlgItem(IDC_LOG_SMTP_FILE)->EnableWindow(m_smtpUse);
    EnableBrowse(IDC_LOG_SMTP_BROWSE, m_smtpUse);
    SizeState();
}

void COptLog::OnUse(UINT id) {
    if (!UpdateData(TRUE)) {
        CheckDlgButton(static_cast<int>(id), BST_CHECKED);
        return;
    }
    if (id == IDC_LOG_EVENT_USE)
        EventStates();
    else
        SmtpStates();
    OnModified();
}

void COptLog::OnClearRule(UINT) {
    if (!UpdateData(TRUE)) {
        // m_typeClear still holds the old rule here, so the buttons go back to what they showed
        // before the click.
        CheckDlgButton(IDC_LOG_DAILY, m_typeClear == 0);
        CheckDlgButton(IDC_LOG_BYSIZE, m_typeClear == 1);
        return;
    }
    // By size counts only when it is checked alone; both or neither checked gives 0, the daily
    // rule.
    m_typeClear = IsDlgButtonChecked(IDC_LOG_BYSIZE) && !IsDlgButtonChecked(IDC_LOG_DAILY) ? 1 : 0;
    SizeState();
    OnModified();
}

void COptLog::OnType(UINT) {
    // Type 1 stands when none of the three buttons is checked.
    m_eventType = 1;
    for (int t = 1; t <= 3; ++t)
        if (IsDlgButtonChecked(IDC_LOG_REPORT + t - 1)) {
            m_eventType = t;
            break;
        }
    OnModified();
}

void COptLog::OnEditChange(UINT id) {
    if (!IsLive())
        return;
    // Reads just the changed control. A full exchange would run the range check on every keystroke
    // and refuse a size still being typed: "0.5" passes through "0", which is below 0.1.
    CString text;
    GetDlgItemText(static_cast<int>(id), text);
    if (id == IDC_LOG_SIZE)
        m_fileSize = dict::StrToDouble(text, nullptr); // the exchange writes "." whatever the locale
    else if (id == IDC_LOG_EVENT_FILE)
        m_eventFile = text;
    else if (id == IDC_LOG_SMTP_FILE)
        m_smtpFile = text;
    else
        return;
    OnModified();
}

void COptLog::OnBrowse(UINT id) {
    const BOOL event = id == IDC_LOG_EVENT_BROWSE;
    CString& file = event ? m_eventFile : m_smtpFile;
    CFileDialog dlg(FALSE, nullptr, file, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, ResText(IDS_LOG_FILTER),
                    this);
    if (dlg.DoModal() != IDOK)
        return;
    file = dlg.GetPathName();
    UpdateData(FALSE);
    OnModified();
    SendDlgItemMessage(event ? IDC_LOG_EVENT_FILE : IDC_LOG_SMTP_FILE, EM_SETSEL, 0, -1);
}

void COptLog::SetStates() {
    CRegOpt& o = GetTheApp()->GetOptions();
    // The flags are brought to 0 or 1 before comparing, because the members are ints while the
    // store returns them as booleans.
    const BOOL atDefaults =
        m_eventUse == (o.GetDefBool("LogEventUse") ? 1 : 0) && m_eventType == o.GetDefInt("LogEventType") &&
        m_eventFile == o.GetDefStr("LogEventFile") && m_smtpUse == (o.GetDefBool("LogSmtpUse") ? 1 : 0) &&
        m_smtpFile == o.GetDefStr("LogSmtpFile") && m_typeClear == o.GetDefInt("LogTypeClear") &&
        m_fileSize == o.GetDefDouble("LogFileSize");
    EnableRestore(!atDefaults);
}

BOOL COptLog::IsModified() {
    if (!IsLive())
        return FALSE;
    App* app = GetTheApp();
    CRegOpt& o = app->GetOptions();
    // Flags and type are compared with the running application, the other values with the option
    // store, the same sources ReadParam uses.
    return m_eventUse != (app->GetLogEventUse() ? 1 : 0) || m_eventType != app->GetLogEventType() ||
           m_smtpUse != (app->GetLogSmtpUse() ? 1 : 0) || m_eventFile != o.GetStr("LogEventFile") ||
           m_smtpFile != o.GetStr("LogSmtpFile") || m_typeClear != o.GetInt("LogTypeClear") ||
           m_fileSize != o.GetDouble("LogFileSize");
}

void COptLog::RestoreDefault() {
    CRegOpt& o = GetTheApp()->GetOptions();
    m_eventUse = o.GetDefBool("LogEventUse") ? 1 : 0;
    m_eventType = o.GetDefInt("LogEventType");
    m_eventFile = o.GetDefStr("LogEventFile");
    m_smtpUse = o.GetDefBool("LogSmtpUse") ? 1 : 0;
    m_smtpFile = o.GetDefStr("LogSmtpFile");
    m_typeClear = o.GetDefInt("LogTypeClear");
    m_fileSize = o.GetDefDouble("LogFileSize");
    // UpdateData fills the edits and check boxes; FillControls then sets the radios and the
    // enabled states, which the exchange does not cover.
    UpdateData(FALSE);
    FillControls();
    OnModified();
}

// An empty name takes the option's default, and an existing file passes at once. For a new file
// only the folder is checked: "/var/log/calls.txt" has its last slash at index 8, so Left(9) gives
// "/var/log/". On refusal the edit gets the focus with its text selected.
BOOL COptLog::CheckLogFile(CString& file, const char* option, int editId) {
    if (file.IsEmpty()) {
        file = GetTheApp()->GetOptions().GetDefStr(option);
        return UpdateData(FALSE);
    }
    if (IsFileExist(file))
        return TRUE;
    // the log's folder must be there (a bare name stands for the program folder)
    const int slash = file.ReverseFind('/');
    CString folder = slash >= 0 ? file.Left(slash + 1) : CString();
    if (GetTheApp()->CheckFoldApp(folder))
        return TRUE;
    if (CWnd* edit = GetDlgItem(editId)) {
        edit->SetFocus();
        edit->SendMessage(EM_SETSEL, 0, -1);
    }
    return FALSE;
}

BOOL COptLog::OnKillActive() {
    if (!IsLive())
        return TRUE;
    // The file of a log that is switched off is not checked, so it cannot hold the user on the
    // page.
    if (m_eventUse && !CheckLogFile(m_eventFile, "LogEventFile", IDC_LOG_EVENT_FILE))
        return FALSE;
    if (m_smtpUse && !CheckLogFile(m_smtpFile, "LogSmtpFile", IDC_LOG_SMTP_FILE))
        return FALSE;
    // The size is checked last, even when neither log is in use.
    return UpdateData(TRUE);
}

void COptLog::CloseShowingErrors(CFileProt& log) {
    // Cleared first, so that an error left from earlier work is not shown as a failure to close. A
    // failed close is only reported and does not stop the apply.
    log.GetErrorSlot().reset();
    log.CloseProt();
    if (ErrorSlot& slot = log.GetErrorSlot(); slot) {
        CString text = slot->GetText();
        if (text.IsEmpty())
            text = "Unknown error.";
        AfxMessageBox(text, MB_ICONERROR);
        slot.reset();
    }
}

BOOL COptLog::Reopen(CFileProt& log, const CString& file, const char* point, BOOL announce, BOOL event) {
    // Must be asked before InitProt, because afterwards a file made by the opening would look like
    // an old one and miss its heading.
    const BOOL existed = IsFileExist(file);
    if (!log.InitProt(file, LOG_OPEN_KEEP)) {
        AddErrorPoint(log.GetErrorSlot(), point);
        PostErrorRecord(log.GetErrorSlot());
        log.GetErrorSlot().reset();
        return FALSE;
    }
    // The added line break belongs to the SMTP title only, since + binds tighter than the
    // conditional operator.
    if (!existed)
        log.WriteStr(event ? GetTheApp()->GetSysInfo() : GetTheApp()->GetSoftInst().GetTitle(TRUE) + "\r\n",
                     FALSE);
    if (announce) {
        log.WriteStr(kSeparator, FALSE);
        log.WriteStr(FormatStr(";;;;%s\r\n", ResText(IDS_LOG_RUN_EVENT).GetString()), TRUE);
    }
    return TRUE;
}

BOOL COptLog::OnOKExt() {
    if (!IsLive())
        return TRUE;
    App* app = GetTheApp();
    CFileProtEvent& eventLog = AppEventLog();
    CFileProtSMTP& smtpLog = AppSmtpLog();
    const CString closeText = ResText(IDS_LOG_CLOSE_EVENT);

    // the event log: switched, or moved to another file
    BOOL reopen = FALSE, announce = FALSE;
    if (m_eventUse != (app->GetLogEventUse() ? 1 : 0)) {
        app->SetLogEventUse(m_eventUse);
        if (!m_eventUse) {
            // The closing note has to go in while the log is still open, so both writes come
            // before CloseShowingErrors.
            eventLog.WriteStr(FormatStr(";;;;%s\r\n", closeText.GetString()), TRUE);
            eventLog.WriteStr(kSeparator, FALSE);
            CloseShowingErrors(eventLog);
        } else {
            reopen = announce = TRUE;
        }
    } else if (m_eventFile != m_eventFileRead) {
        // A changed file name alone means a move: the old file is closed and the new one opened if
        // the log is in use. announce stays FALSE, so the new file gets no run note.
        CloseShowingErrors(eventLog);
        reopen = m_eventUse;
    }
    if (reopen && !Reopen(eventLog, m_eventFile, ErrPoint("COptLog::OnOKExt_", 1), announce, TRUE))
        return FALSE;

    // the information type
    if (m_eventType != app->GetLogEventType()) {
        app->SetLogEventType(m_eventType);
        app->SetLogEventUse(app->GetLogEventUse()); // tells the data layer the new type
        // The separators frame the column heading of the new type. Types 1 and 2 have a heading;
        // type 3 gets the separators alone.
        eventLog.WriteStr(kSeparator, FALSE);
        if (m_eventUse && m_eventType == 2)
            eventLog.WriteStr("Date\\Time;DevName;DevID;UserName;UserSysID;Activity;FileName;Note\r\n",
                              FALSE);
        else if (m_eventUse && m_eventType == 1)
            eventLog.WriteStr("Date\\Time;UserName;UserID;User variable file name component\r\n", FALSE);
        eventLog.WriteStr(kSeparator, FALSE);
    }

    // the SMTP log
    reopen = announce = FALSE;
    // Same steps as for the event log; the flags were reset above so that its outcome does not
    // carry over.
    if (m_smtpUse != (app->GetLogSmtpUse() ? 1 : 0)) {
        app->SetLogSmtpUse(m_smtpUse);
        if (m_smtpUse) {
            reopen = announce = TRUE;
        } else {
            smtpLog.WriteStr(FormatStr("%s\r\n", closeText.GetString()), TRUE);
            smtpLog.WriteStr(kSeparator, FALSE);
            CloseShowingErrors(smtpLog);
        }
    } else if (m_smtpFile != m_smtpFileRead) {
        CloseShowingErrors(smtpLog);
        reopen = m_smtpUse;
    }
    if (reopen && !Reopen(smtpLog, m_smtpFile, "COptLog::OnOKExt_2", announce, FALSE))
        return FALSE;

    // Reached only when both logs are settled; a failed Reopen returns earlier and leaves these
    // options unwritten.
    CRegOpt& o = app->GetOptions();
    o.SetBool("LogEventUse", m_eventUse);
    o.SetInt("LogEventType", m_eventType);
    o.SetStr("LogEventFile", m_eventFile);
    o.SetBool("LogSmtpUse", m_smtpUse);
    o.SetStr("LogSmtpFile", m_smtpFile);
    o.SetInt("LogTypeClear", m_typeClear);
    o.SetDouble("LogFileSize", m_fileSize);
    return TRUE;
}
