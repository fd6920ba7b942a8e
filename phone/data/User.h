#pragma once
// One user account of the telephone server: a settings store on ProductKey\Users\<record id>
// and the record id (-1 the anonymous user). Plain getters and setters read and change the
// user's own values; the effective getters answer the value in force for this user, which is
// the global Options value while the user follows the global settings.

#include "PhoneProduct.h"
#include "RegOpt.h"

#include <memory>

class CUser {
public:
    CUser();
    ~CUser();
    CUser(const CUser&) = delete;
    CUser& operator=(const CUser&) = delete;

    // Sets the id and reads ProductKey\Users\<id> (a missing key gives an empty store).
    BOOL InitUser(int recordId);
    int GetRecordId() const { return m_id; }
    CRegOpt& GetStore() { return *m_store; }

    // The user's key path, "<product key>\Users\<id>".
    static CString KeyPath(int recordId);

#define DICT_USER_STR(Fn, Value)                                                                             \
    CString Get##Fn() {                                                                                      \
        return m_store->GetStr(Value);                                                                       \
    }                                                                                                        \
    void Set##Fn(const char* v) {                                                                            \
        m_store->SetStr(Value, v);                                                                           \
    }
#define DICT_USER_INT(Fn, Value)                                                                             \
    int Get##Fn() {                                                                                          \
        return m_store->GetInt(Value);                                                                       \
    }                                                                                                        \
    void Set##Fn(int v) {                                                                                    \
        m_store->SetInt(Value, v);                                                                           \
    }
#define DICT_USER_BOOL(Fn, Value)                                                                            \
    BOOL Get##Fn() {                                                                                         \
        return m_store->GetBool(Value);                                                                      \
    }                                                                                                        \
    void Set##Fn(BOOL v) {                                                                                   \
        m_store->SetBool(Value, v ? TRUE : FALSE);                                                           \
    }

    // Name, or NameAnonym for the anonymous user.
    CString GetName();
    void SetName(const char* name);
    DICT_USER_STR(ID, "ID")
    DICT_USER_STR(Pasw, "Pasw")
    DICT_USER_STR(Descr, "Descr")
    DICT_USER_BOOL(IsTime, "IsTime")
    DICT_USER_INT(Time, "Time")
    DICT_USER_BOOL(IsSize, "IsSize")
    DICT_USER_INT(Size, "Size")
    DICT_USER_BOOL(IsAlDef, "IsAlDef")
    DICT_USER_BOOL(IsCopyDef, "IsCopyDef")
    DICT_USER_BOOL(IsFfnDef, "IsFfnDef")
    DICT_USER_INT(PriorityType, "PriorityType")
    DICT_USER_BOOL(NewFileSCOF, "NewFileSCOF")
    DICT_USER_INT(FrmtLastFileNum, "FrmtLastFileNum")
    DICT_USER_INT(FrmtFoldType, "FrmtFoldType")
    // FrmtFold, or GetDefFold when it is empty.
    CString GetFrmtFold();
    void SetFrmtFold(const char* v) {
        m_store->SetStr("FrmtFold", v);
    }
    DICT_USER_INT(FrmtFirstLevel, "FrmtFirstLevel")
    DICT_USER_STR(FrmtPrefix, "FrmtPrefix")
    DICT_USER_INT(FrmtDateTimeLevel, "FrmtDateTimeLevel")
    DICT_USER_BOOL(FrmtIsAddDateTime, "FrmtIsAddDateTime")
    DICT_USER_BOOL(FrmtIsAddTime, "FrmtIsAddTime")
    DICT_USER_INT(FrmtLastLevel, "FrmtLastLevel")
    DICT_USER_INT(FrmtSysName, "FrmtSysName")
    DICT_USER_INT(FrmtUserMinName, "FrmtUserMinName")
    DICT_USER_INT(FrmtUserMaxName, "FrmtUserMaxName")
    DICT_USER_BOOL(AlertIsPlay, "uAlertIsPlay")
    DICT_USER_BOOL(AlertIsWnd, "uAlertIsWnd")
    DICT_USER_BOOL(AlertIsEmail, "uAlertIsEmail")
    DICT_USER_INT(AlertTypeFile, "uAlertTypeFile")
    DICT_USER_STR(AlertFile, "uAlertFile")
    DICT_USER_INT(AlertMailType, "uAlertMailType")
    DICT_USER_STR(AlertAddress, "uAlertAddress")
    DICT_USER_STR(AlertSubject, "uAlertSubject")
    DICT_USER_STR(AlertBody, "uAlertBody")
    DICT_USER_STR(AlertSmtpServer, "uAlertSmtpServer")
    DICT_USER_STR(AlertSmtpAddress, "uAlertSmtpAddress")
    DICT_USER_STR(AlertSmtpAccount, "uAlertSmtpAccount")
    DICT_USER_STR(AlertSmtpPassword, "uAlertSmtpPassword")
    DICT_USER_INT(AlertSmtpPort, "uAlertSmtpPort")
    DICT_USER_BOOL(AlertSmtpAut, "uAlertSmtpAut")
    DICT_USER_BOOL(CopyIsCopyFold, "uCopyIsCopyFold")
    DICT_USER_BOOL(CopyIsCopyFtp, "uCopyIsCopyFtp")
    DICT_USER_BOOL(CopyIsDel, "uCopyIsDel")
    DICT_USER_STR(CopyFold, "uCopyFold")
    DICT_USER_STR(CopyFtpAddress, "uCopyFtpAddress")
    DICT_USER_STR(CopyFtpFold, "uCopyFtpFold")
    DICT_USER_STR(CopyFtpAccount, "uCopyFtpAccount")
    DICT_USER_STR(CopyFtpPassword, "uCopyFtpPassword")

#undef DICT_USER_STR
#undef DICT_USER_INT
#undef DICT_USER_BOOL

    // How the user's password reads: a login must be refused unless this is PASW_OK or
    // PASW_NONE (a stored password that cannot be unprotected is no valid password).
    PaswState GetPaswState();

    // Options' FoldRoot with a trailing slash, followed by the user's name.
    CString GetDefFold();

    CString GetEffFrmtFold();
#define DICT_USER_EFF(Type, Fn, Flag, Global, GetGlobal)                                                     \
    Type GetEff##Fn() {                                                                                      \
        return Get##Flag() ? AppOptions().GetGlobal(Global) : Get##Fn();                                     \
    }
    DICT_USER_EFF(int, FrmtFoldType, IsFfnDef, "FrmtFoldType", GetInt)
    DICT_USER_EFF(int, FrmtFirstLevel, IsFfnDef, "FrmtFirstLevel", GetInt)
    DICT_USER_EFF(CString, FrmtPrefix, IsFfnDef, "FrmtPrefix", GetStr)
    DICT_USER_EFF(int, FrmtDateTimeLevel, IsFfnDef, "FrmtDateTimeLevel", GetInt)
    DICT_USER_EFF(BOOL, FrmtIsAddDateTime, IsFfnDef, "FrmtIsAddDateTime", GetBool)
    DICT_USER_EFF(BOOL, FrmtIsAddTime, IsFfnDef, "FrmtIsAddTime", GetBool)
    DICT_USER_EFF(int, FrmtLastLevel, IsFfnDef, "FrmtLastLevel", GetInt)
    DICT_USER_EFF(int, FrmtSysName, IsFfnDef, "FrmtSysName", GetInt)
    DICT_USER_EFF(int, FrmtUserMinName, IsFfnDef, "FrmtUserMinName", GetInt)
    DICT_USER_EFF(int, FrmtUserMaxName, IsFfnDef, "FrmtUserMaxName", GetInt)
    DICT_USER_EFF(BOOL, AlertIsPlay, IsAlDef, "AlertIsPlay", GetBool)
    DICT_USER_EFF(BOOL, AlertIsWnd, IsAlDef, "AlertIsWnd", GetBool)
    DICT_USER_EFF(BOOL, AlertIsEmail, IsAlDef, "AlertIsEmail", GetBool)
    DICT_USER_EFF(int, AlertMailType, IsAlDef, "AlertMailType", GetInt)
    DICT_USER_EFF(CString, AlertAddress, IsAlDef, "AlertAddress", GetStr)
    DICT_USER_EFF(CString, AlertSubject, IsAlDef, "AlertSubject", GetStr)
    DICT_USER_EFF(CString, AlertBody, IsAlDef, "AlertBody", GetStr)
    DICT_USER_EFF(CString, AlertSmtpServer, IsAlDef, "AlertSmtpServer", GetStr)
    DICT_USER_EFF(CString, AlertSmtpAddress, IsAlDef, "AlertSmtpAddress", GetStr)
    DICT_USER_EFF(CString, AlertSmtpAccount, IsAlDef, "AlertSmtpAccount", GetStr)
    DICT_USER_EFF(CString, AlertSmtpPassword, IsAlDef, "AlertSmtpPassword", GetStr)
    DICT_USER_EFF(int, AlertSmtpPort, IsAlDef, "AlertSmtpPort", GetInt)
    DICT_USER_EFF(BOOL, AlertSmtpAut, IsAlDef, "AlertSmtpAut", GetBool)
    DICT_USER_EFF(BOOL, CopyIsCopyFold, IsCopyDef, "CopyIsCopyFold", GetBool)
    DICT_USER_EFF(BOOL, CopyIsCopyFtp, IsCopyDef, "CopyIsCopyFtp", GetBool)
    DICT_USER_EFF(BOOL, CopyIsDel, IsCopyDef, "CopyIsDel", GetBool)
    DICT_USER_EFF(CString, CopyFold, IsCopyDef, "CopyFold", GetStr)
    DICT_USER_EFF(CString, CopyFtpAddress, IsCopyDef, "CopyFtpAddress", GetStr)
    DICT_USER_EFF(CString, CopyFtpFold, IsCopyDef, "CopyFtpFold", GetStr)
    DICT_USER_EFF(CString, CopyFtpAccount, IsCopyDef, "CopyFtpAccount", GetStr)
    DICT_USER_EFF(CString, CopyFtpPassword, IsCopyDef, "CopyFtpPassword", GetStr)
#undef DICT_USER_EFF
    // The global AlertFile while the user follows the global alerts or picks the global sound
    // (uAlertTypeFile 1), else the user's own.
    CString GetEffAlertFile();

    // Whether a caller of this user is asked for the priority of a recording before it is saved.
    BOOL IsAskPriority();

    // Sets NewFileSCOF and writes the user's store at once.
    BOOL Save_NewFileSCOF(ErrorSlot& slot, BOOL flag);

private:
    std::unique_ptr<CRegOpt> m_store;
    int m_id = 0;
};
