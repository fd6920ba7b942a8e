/*
 * Moves copy and alert settings between their records and the dialog controls, and checks them
 * before they are kept. The enabling rules read the check boxes and buttons on screen, while the
 * checks read the records, so a caller has to run the data exchange before a check. Refused values
 * leave the user in the dialog, for folder errors with the focus on the field.
 */
#include "AlertCopyControls.h"

#include "App.h"
#include "AppStrings.h"
#include "CommDlg.h"
#include "FieldCheck.h"
#include "FileHelpers.h"
#include "phone/data/RegFields.h"
#include "WinApp.h"
#include "accountsres.h"
#include "configres.h"

#include <initializer_list>
#include <utility>

namespace {
BOOL Checked(CWnd& dlg, int id) {
    return dlg.IsDlgButtonChecked(id) == BST_CHECKED;
}
void Enable(CWnd& dlg, int id, BOOL on) {
    if (CWnd* w = dlg.GetDlgItem(id))
        w->EnableWindow(on);
}
void FocusAndSelect(CWnd& dlg, int id) {
    if (CWnd* field = dlg.GetDlgItem(id)) {
        field->SetFocus();
        field->SendMessage(EM_SETSEL, 0, -1);
    }
}
// The switches (check boxes) and then the texts of one record, both ways.
void DDX_Record(CDataExchange* dx, std::initializer_list<std::pair<int, BOOL*>> flags,
                std::initializer_list<std::pair<int, CString*>> texts) {
    for (const auto& [id, flag] : flags) {
        // Any nonzero flag is brought to 1 first, because a check box also knows a third state, 2.
        int v = *flag ? 1 : 0;
        DDX_Check(dx, id, v);
        *flag = v ? TRUE : FALSE;
    }
    for (const auto& [id, text] : texts)
        DDX_Text(dx, id, *text);
}
} // namespace

void DDX_CopyPrm(CDataExchange* dx, CCopyPrm& copy) {
    DDX_Record(
        dx,
        {{IDC_UC_IS_FOLD, &copy.IsCopyFold}, {IDC_UC_IS_FTP, &copy.IsCopyFtp}, {IDC_UC_IS_DEL, &copy.IsDel}},
        {{IDC_UC_FOLD, &copy.Fold},
         {IDC_UC_FTP_ADDRESS, &copy.FtpAddress},
         {IDC_UC_FTP_FOLD, &copy.FtpFold},
         {IDC_UC_FTP_ACCOUNT, &copy.FtpAccount},
         {IDC_UC_FTP_PASSWORD, &copy.FtpPassword}});
}

void CopyRules(CWnd& dlg, const CBrowseImages& images, BOOL usable) {
    const BOOL fold = Checked(dlg, IDC_UC_IS_FOLD);
    const BOOL ftp = Checked(dlg, IDC_UC_IS_FTP);
    Enable(dlg, IDC_UC_FOLD, fold);
    images.Set(dlg, IDC_UC_BROWSE, fold && usable);
    // The FTP labels and fields are taken as one run of consecutive ids; an id added inside that
    // run is switched along with them.
    for (int id = IDC_UC_FTP_ADDRESS_LABEL; id <= IDC_UC_FTP_PASSWORD; ++id)
        Enable(dlg, id, ftp);
    Enable(dlg, IDC_UC_IS_DEL, fold || ftp);
}

BOOL CheckCopyPrm(CWnd& dlg, CCopyPrm& copy) {
    if (copy.IsCopyFold) {
        if (copy.Fold.IsEmpty()) {
            AfxMessageBox(ResText(IDS_FIELD_EMPTY_PLAIN), MB_OK | MB_ICONWARNING);
            if (CWnd* field = dlg.GetDlgItem(IDC_UC_FOLD))
                field->SetFocus();
            return FALSE;
        }
        App* app = GetTheApp();
        // CheckFoldApp works on the record's own string: it trims it and puts the program folder
        // before a bare name, and those changes stay even when it refuses. Without an application
        // object this check is skipped.
        if (app && !app->CheckFoldApp(copy.Fold)) {
            FocusAndSelect(dlg, IDC_UC_FOLD);
            return FALSE;
        }
    }
    // The chain stops at the first field that RequireField refuses, so the order here is the order
    // in which the user is asked.
    return !copy.IsCopyFtp ||
           (RequireField(dlg, IDC_UC_FTP_ADDRESS_LABEL, IDC_UC_FTP_ADDRESS, copy.FtpAddress, 0) &&
            RequireField(dlg, IDC_UC_FTP_FOLD_LABEL, IDC_UC_FTP_FOLD, copy.FtpFold, 0) &&
            RequireField(dlg, IDC_UC_FTP_ACCOUNT_LABEL, IDC_UC_FTP_ACCOUNT, copy.FtpAccount, 0) &&
            RequireField(dlg, IDC_UC_FTP_PASSWORD_LABEL, IDC_UC_FTP_PASSWORD, copy.FtpPassword, 0));
}

CString CopyBrowseStart(const CString& folder) {
    CString text = folder;
    text.Trim(" ");
    // " /srv/rec/ " becomes "/srv/rec"; the length test keeps a lone "/" as it is.
    if (text.GetLength() > 1 && text.Right(1) == "/")
        text = text.Left(text.GetLength() - 1);
    return text;
}

void BrowseCopyFolder(CWnd& dlg, CCopyPrm& copy) {
    // What is typed has to reach the record first, or the browser would start from an older folder
    // and the later UpdateData(FALSE) would overwrite the typing.
    dlg.UpdateData(TRUE);
    if (!copy.Fold.IsEmpty()) {
        copy.Fold = CopyBrowseStart(copy.Fold);
        dlg.UpdateData(FALSE);
    }
    // The browser gets a copy, so a cancelled choice leaves the cleaned folder in the record.
    CString folder = copy.Fold;
    if (!BrowseFolder(dlg.GetSafeHwnd(), ResText(IDS_COPY_FOLDER_TITLE), folder))
        return;
    copy.Fold = folder;
    dlg.UpdateData(FALSE);
    FocusAndSelect(dlg, IDC_UC_FOLD);
}

bool SameCopyPrm(const CCopyPrm& a, const CCopyPrm& b) {
    // Only what RegValues takes from a record counts here; a field it leaves out cannot make two
    // records differ.
    return dict::phone::RegValues::Of(a) == dict::phone::RegValues::Of(b);
}

bool SameAlertPrm(const CAlertPrm& a, const CAlertPrm& b) {
    return dict::phone::RegValues::Of(a) == dict::phone::RegValues::Of(b);
}

void DDX_AlertPrm(CDataExchange* dx, CAlertPrm& alert) {
    DDX_Record(dx, {{IDC_UA_PLAY, &alert.IsPlay}, {IDC_UA_WND, &alert.IsWnd}, {IDC_UA_EMAIL, &alert.IsEmail}},
               {{IDC_UA_FILE, &alert.File},
                {IDC_UA_ADDRESS, &alert.Address},
                {IDC_UA_SUBJECT, &alert.Subject},
                {IDC_UA_BODY, &alert.Body}});
}

int AlertEmailRule(CWnd& dlg) {
    const BOOL email = Checked(dlg, IDC_UA_EMAIL);
    for (int id : {IDC_UA_ADDRESS_LABEL, IDC_UA_ADDRESS, IDC_UA_SUBJECT_LABEL, IDC_UA_SUBJECT,
                   IDC_UA_BODY_LABEL, IDC_UA_BODY, IDC_UA_MAPI, IDC_UA_SMTP})
        Enable(dlg, id, email);
    // SMTP needs its button on and the MAPI button off; with neither on, the type falls back to 1.
    const int type = Checked(dlg, IDC_UA_MAPI) || !Checked(dlg, IDC_UA_SMTP) ? 1 : 2;
    Enable(dlg, IDC_UA_SETTINGS, type == 2 && email);
    return type;
}

BOOL SmtpComplete(const CSmtpPrm& smtp) {
    return !smtp.Server.IsEmpty() && !smtp.Address.IsEmpty() &&
           (!smtp.Aut || (!smtp.Account.IsEmpty() && !smtp.Password.IsEmpty()));
}

BOOL CheckAlertMail(CWnd& dlg, const CAlertPrm& alert) {
    if (!alert.IsEmail)
        return TRUE;
    if (!RequireField(dlg, IDC_UA_ADDRESS_LABEL, IDC_UA_ADDRESS, alert.Address, MB_ICONWARNING))
        return FALSE;
    // Type 1 needs no server settings, so they are looked at for type 2 alone.
    if (alert.MailType == 2 && !SmtpComplete(alert.Smtp)) {
        AfxMessageBox(ResText(IDS_NEED_MAIL_SERVER), MB_OK);
        return FALSE;
    }
    return TRUE;
}

BOOL BrowseSoundFile(CWnd& owner, CString& file) {
    CFileDialog dlg(TRUE, nullptr, file, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, ResText(IDS_SOUND_FILTER),
                    &owner);
    // The dialog structure takes just a pointer to the title, so the string has to live until
    // DoModal returns.
    const CString title = ResText(IDS_SOUND_TITLE);
    dlg.m_ofn.lpstrTitle = title;
    if (dlg.DoModal() != IDOK)
        return FALSE;
    file = dlg.GetPathName();
    return TRUE;
}
