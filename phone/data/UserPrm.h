#pragma once
// A detached copy of all values of one user: the users dialog edits one per user and writes the
// changed ones back through the CUser setters; a call session fills one with the user's
// effective values at login and uses it for the whole call (file names, folders, the alert and
// copy jobs). Passwords are held in clear only here in memory; the store keeps them protected.

#include "CString.h"
#include "FNFrmt.h"
#include "RegData.h"
#include "Time.h"
#include "WinTypes.h"

class CUser;

struct CSmtpPrm {
    CString Server;
    CString Address; // sender
    CString Account;
    CString Password;
    int Port = 0;
    BOOL Aut = FALSE;

    // The stored values under their global names; a user's own are "u" + the name (RegFields.h).
    template <typename Self, typename V> static void Fields(Self& p, V& v) {
        v.Str("AlertSmtpServer", p.Server);
        v.Str("AlertSmtpAddress", p.Address);
        v.Str("AlertSmtpAccount", p.Account);
        v.Str("AlertSmtpPassword", p.Password);
        v.Int("AlertSmtpPort", p.Port);
        v.Bool("AlertSmtpAut", p.Aut);
    }
};

struct CAlertPrm {
    BOOL IsPlay = FALSE;
    BOOL IsWnd = FALSE;
    BOOL IsEmail = FALSE;
    int TypeFile = 0; // uAlertTypeFile: 1 the global AlertFile, 0 File
    int MailType = 0;
    CString File;
    CString Address;
    CString Subject;
    CString Body;
    CSmtpPrm Smtp;

    // The stored values under their global names, the mail server's included; TypeFile, a
    // user's choice only, is not among them.
    template <typename Self, typename V> static void Fields(Self& p, V& v) {
        v.Bool("AlertIsPlay", p.IsPlay);
        v.Bool("AlertIsWnd", p.IsWnd);
        v.Bool("AlertIsEmail", p.IsEmail);
        v.Int("AlertMailType", p.MailType);
        v.Str("AlertFile", p.File);
        v.Str("AlertAddress", p.Address);
        v.Str("AlertSubject", p.Subject);
        v.Str("AlertBody", p.Body);
        CSmtpPrm::Fields(p.Smtp, v);
    }
};

struct CCopyPrm {
    BOOL IsCopyFold = FALSE;
    BOOL IsCopyFtp = FALSE;
    BOOL IsDel = FALSE;
    CString Fold;
    CString FtpAddress;
    CString FtpFold;
    CString FtpAccount;
    CString FtpPassword;

    // The stored values under their global names.
    template <typename Self, typename V> static void Fields(Self& p, V& v) {
        v.Bool("CopyIsCopyFold", p.IsCopyFold);
        v.Bool("CopyIsCopyFtp", p.IsCopyFtp);
        v.Bool("CopyIsDel", p.IsDel);
        v.Str("CopyFold", p.Fold);
        v.Str("CopyFtpAddress", p.FtpAddress);
        v.Str("CopyFtpFold", p.FtpFold);
        v.Str("CopyFtpAccount", p.FtpAccount);
        v.Str("CopyFtpPassword", p.FtpPassword);
    }
};

// Edit states of the users dialog.
enum : int {
    USERPRM_NONE = -1,
    USERPRM_NEW = 0,
    USERPRM_STORED = 1,
    USERPRM_DELETE = 2,
};

class CUserPrm {
public:
    CUserPrm();
    // Filled from the user: its own values (eff FALSE) or the values in force (eff TRUE). The user
    // pointer stays null; the creator sets it.
    CUserPrm(CUser& user, BOOL eff);
    ~CUserPrm();
    CUserPrm(const CUserPrm&) = delete;

    // Every value of the other record, the record id included; user pointer and edit state stay.
    void Copy(const CUserPrm& other);
    // Every value as an empty store of a user with that id gives it (the defaults); user pointer
    // and edit state stay.
    void SetDefaults(int recordId);

    // The folder of the user's recordings, with a trailing slash; the priority folder below it.
    CString GetUserFold() const;
    CString GetPriorFold() const;
    // FrmtLastFileNum as the user's store holds it now; 0 without a user.
    int GetLastFileNum() const;
    // Whether the record differs from the user's store (always for a new record or none).
    BOOL IsChanged() const;
    // Sets every value of the record into the user's store (not written to the registry); the
    // login values (UserID, password, description) only with login set.
    void StoreToUser(CUser& user, BOOL login) const;

    CString GetFirstLevel() const;
    CString GetDateTimeLevel(BOOL wildcard) const;
    CString GetDateTimeLevelAt(BOOL wildcard, const SYSTEMTIME& now) const;
    CString MakeFileNameFrmt(const char* number, BOOL wildcard) const;
    CString MakeFileNameFrmtAt(const char* number, BOOL wildcard, const SYSTEMTIME& now) const;
    BOOL CheckFileNameFrmt(const char* fileName, BOOL active, const char* number, int digits) const;

    // A login refuses the user unless the password read well (see PaswState).
    BOOL IsPaswValid() const { return PaswRead != PASW_UNREADABLE; }

    CFNFrmt Frmt;
    CAlertPrm Alert;
    CCopyPrm CopyPrm;
    CUser* User = nullptr;
    int RecordId = -1;
    CString Name;
    CString ID;
    CString Pasw;
    CString Descr;
    int Time = 0;
    int Size = 0;
    BOOL IsTime = FALSE;
    BOOL IsSize = FALSE;
    BOOL IsAlDef = FALSE;
    BOOL IsCopyDef = FALSE;
    BOOL IsFfnDef = FALSE;
    int PriorityType = 0;
    BOOL AskPriority = FALSE;
    int EditState = USERPRM_NONE;
    PaswState PaswRead = PASW_NONE;

    // The user's own plain values, under their names in the user's store (RegFields.h); the
    // name, the login values and the record's parts are read and written apart.
    template <typename Self, typename V> static void OwnFields(Self& p, V& v) {
        v.Int("Time", p.Time);
        v.Int("Size", p.Size);
        v.Bool("IsTime", p.IsTime);
        v.Bool("IsSize", p.IsSize);
        v.Bool("IsAlDef", p.IsAlDef);
        v.Bool("IsCopyDef", p.IsCopyDef);
        v.Bool("IsFfnDef", p.IsFfnDef);
        v.Int("PriorityType", p.PriorityType);
    }

private:
    // Copies every member; Copy keeps the user pointer and the edit state.
    CUserPrm& operator=(const CUserPrm&) = default;
};
