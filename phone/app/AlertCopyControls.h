#pragma once
// What the global alert and copy pages and the user's alert and copy dialogs have in common: the
// same controls (the same ids in their templates), the rules that enable them, the checks before
// the values are kept and the browse buttons.

#include "BrowseImages.h"
#include "DataExchange.h"
#include "UserPrm.h"

// The copy controls and the record's eight values, both ways.
void DDX_CopyPrm(CDataExchange* dx, CCopyPrm& copy);
// Folder rule and FTP rule: each group is enabled while its switch is on, deleting the original
// while either is; the browse button shows the usable picture only when usable.
void CopyRules(CWnd& dlg, const CBrowseImages& images, BOOL usable);
// The checks of the copy values, in order: folder copying with an empty or refused folder (the
// folder is kept as the folder check leaves it), FTP copying with an empty FTP field.
BOOL CheckCopyPrm(CWnd& dlg, CCopyPrm& copy);
// The folder text as the folder browser gets it: trimmed, without one trailing slash unless it is
// the root.
CString CopyBrowseStart(const CString& folder);
// The browse button of the copy folder: the folder browser from the (cleaned) folder; a chosen
// folder is put in the field and selected.
void BrowseCopyFolder(CWnd& dlg, CCopyPrm& copy);

// Whether two sets of copy values are the same.
bool SameCopyPrm(const CCopyPrm& a, const CCopyPrm& b);
// Whether two sets of alert values are the same, the mail server's included, the sound file's
// type (a user's choice only) left out.
bool SameAlertPrm(const CAlertPrm& a, const CAlertPrm& b);

// The alert controls of both levels: the three switches and the four texts.
void DDX_AlertPrm(CDataExchange* dx, CAlertPrm& alert);
// E-mail rule: the mail fields and both mail types enabled while e-mail is on, "Settings..." while
// it is on and SMTP is chosen. The mail type the buttons show (1 MAPI, 2 SMTP).
int AlertEmailRule(CWnd& dlg);
// Server and sender given, and the login too when the server asks for one.
BOOL SmtpComplete(const CSmtpPrm& smtp);
// The e-mail checks: an address, and for SMTP complete server settings.
BOOL CheckAlertMail(CWnd& dlg, const CAlertPrm& alert);
// The sound file's browse button: the open dialog for sound files from the current file.
BOOL BrowseSoundFile(CWnd& owner, CString& file);
