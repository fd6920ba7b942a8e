#include "UserPrm.h"

#include "PhoneProduct.h"
#include "StringTable.h"
#include "User.h"

namespace {
void AddTrailSlash(CString& text) {
    if (text.IsEmpty() || text[text.GetLength() - 1] != '/')
        text += '/';
}
} // namespace

CUserPrm::CUserPrm() = default;

CUserPrm::CUserPrm(CUser& user, BOOL eff) {
    RecordId = user.GetRecordId();
    Name = user.GetName();
    ID = user.GetID();
    PaswRead = user.GetStore().ReadPasw("Pasw", Pasw);
    Descr = user.GetDescr();
    Time = user.GetTime();
    Size = user.GetSize();
    IsTime = user.GetIsTime();
    IsSize = user.GetIsSize();
    IsAlDef = user.GetIsAlDef();
    IsCopyDef = user.GetIsCopyDef();
    IsFfnDef = user.GetIsFfnDef();
    PriorityType = user.GetPriorityType();
    AskPriority = user.IsAskPriority();

    if (eff) {
        Frmt.FoldType = user.GetEffFrmtFoldType();
        Frmt.Fold = user.GetEffFrmtFold();
        Frmt.FirstLevel = user.GetEffFrmtFirstLevel();
        Frmt.Prefix = user.GetEffFrmtPrefix();
        Frmt.DateTimeLevel = user.GetEffFrmtDateTimeLevel();
        Frmt.IsAddDateTime = user.GetEffFrmtIsAddDateTime();
        Frmt.IsAddTime = user.GetEffFrmtIsAddTime();
        Frmt.LastLevel = user.GetEffFrmtLastLevel();
        Frmt.SysName = user.GetEffFrmtSysName();
        Frmt.UserMinName = user.GetEffFrmtUserMinName();
        Frmt.UserMaxName = user.GetEffFrmtUserMaxName();
        Alert.IsPlay = user.GetEffAlertIsPlay();
        Alert.IsWnd = user.GetEffAlertIsWnd();
        Alert.IsEmail = user.GetEffAlertIsEmail();
        Alert.File = user.GetEffAlertFile();
        Alert.Address = user.GetEffAlertAddress();
        Alert.Subject = user.GetEffAlertSubject();
        Alert.Body = user.GetEffAlertBody();
        Alert.MailType = user.GetEffAlertMailType();
        Alert.Smtp.Server = user.GetEffAlertSmtpServer();
        Alert.Smtp.Address = user.GetEffAlertSmtpAddress();
        Alert.Smtp.Account = user.GetEffAlertSmtpAccount();
        Alert.Smtp.Password = user.GetEffAlertSmtpPassword();
        Alert.Smtp.Port = user.GetEffAlertSmtpPort();
        Alert.Smtp.Aut = user.GetEffAlertSmtpAut();
        CopyPrm.IsCopyFold = user.GetEffCopyIsCopyFold();
        CopyPrm.IsCopyFtp = user.GetEffCopyIsCopyFtp();
        CopyPrm.IsDel = user.GetEffCopyIsDel();
        CopyPrm.Fold = user.GetEffCopyFold();
        CopyPrm.FtpAddress = user.GetEffCopyFtpAddress();
        CopyPrm.FtpFold = user.GetEffCopyFtpFold();
        CopyPrm.FtpAccount = user.GetEffCopyFtpAccount();
        CopyPrm.FtpPassword = user.GetEffCopyFtpPassword();
    } else {
        Frmt.FoldType = user.GetFrmtFoldType();
        Frmt.Fold = user.GetFrmtFold();
        Frmt.FirstLevel = user.GetFrmtFirstLevel();
        Frmt.Prefix = user.GetFrmtPrefix();
        Frmt.DateTimeLevel = user.GetFrmtDateTimeLevel();
        Frmt.IsAddDateTime = user.GetFrmtIsAddDateTime();
        Frmt.IsAddTime = user.GetFrmtIsAddTime();
        Frmt.LastLevel = user.GetFrmtLastLevel();
        Frmt.SysName = user.GetFrmtSysName();
        Frmt.UserMinName = user.GetFrmtUserMinName();
        Frmt.UserMaxName = user.GetFrmtUserMaxName();
        Alert.IsPlay = user.GetAlertIsPlay();
        Alert.IsWnd = user.GetAlertIsWnd();
        Alert.IsEmail = user.GetAlertIsEmail();
        Alert.File = user.GetAlertFile();
        Alert.Address = user.GetAlertAddress();
        Alert.Subject = user.GetAlertSubject();
        Alert.Body = user.GetAlertBody();
        Alert.MailType = user.GetAlertMailType();
        Alert.Smtp.Server = user.GetAlertSmtpServer();
        Alert.Smtp.Address = user.GetAlertSmtpAddress();
        Alert.Smtp.Account = user.GetAlertSmtpAccount();
        Alert.Smtp.Password = user.GetAlertSmtpPassword();
        Alert.Smtp.Port = user.GetAlertSmtpPort();
        Alert.Smtp.Aut = user.GetAlertSmtpAut();
        CopyPrm.IsCopyFold = user.GetCopyIsCopyFold();
        CopyPrm.IsCopyFtp = user.GetCopyIsCopyFtp();
        CopyPrm.IsDel = user.GetCopyIsDel();
        CopyPrm.Fold = user.GetCopyFold();
        CopyPrm.FtpAddress = user.GetCopyFtpAddress();
        CopyPrm.FtpFold = user.GetCopyFtpFold();
        CopyPrm.FtpAccount = user.GetCopyFtpAccount();
        CopyPrm.FtpPassword = user.GetCopyFtpPassword();
    }
    Alert.TypeFile = user.GetAlertTypeFile();
}

CUserPrm::~CUserPrm() = default;

void CUserPrm::Copy(const CUserPrm& other) {
    if (&other == this)
        return;
    Frmt.Copy(other.Frmt);
    Alert = other.Alert;
    CopyPrm = other.CopyPrm;
    RecordId = other.RecordId;
    Name = other.Name;
    ID = other.ID;
    Pasw = other.Pasw;
    Descr = other.Descr;
    Time = other.Time;
    Size = other.Size;
    IsTime = other.IsTime;
    IsSize = other.IsSize;
    IsAlDef = other.IsAlDef;
    IsCopyDef = other.IsCopyDef;
    IsFfnDef = other.IsFfnDef;
    PriorityType = other.PriorityType;
    AskPriority = other.AskPriority;
    PaswRead = other.PaswRead;
}

void CUserPrm::SetDefaults(int recordId) {
    CUser fresh;
    fresh.InitUser(recordId);
    fresh.GetStore().GetPack().Clear();
    const CUserPrm defaults(fresh, FALSE);
    Copy(defaults);
}

CString CUserPrm::GetUserFold() const {
    CString fold;
    switch (Frmt.FoldType) {
    case 1:
        fold = Frmt.Fold;
        break;
    case 0:
        fold = AppOptions().GetStr("FoldRoot");
        AddTrailSlash(fold); // a root given with its slash gets no second one
        fold += SafeNamePart(Name);
        break;
    default:
        fold = AppOptions().GetStr("FoldRoot");
        break;
    }
    AddTrailSlash(fold);
    return fold;
}

CString CUserPrm::GetPriorFold() const {
    CString priority;
    priority.LoadString(IDS_PRIORITY_FOLD);
    return FormatStr("%s%s/", GetUserFold(), priority);
}

int CUserPrm::GetLastFileNum() const {
    return User ? User->GetFrmtLastFileNum() : 0;
}

BOOL CUserPrm::IsChanged() const {
    if (!User || EditState == USERPRM_NEW)
        return TRUE;
    CUser& u = *User;
    // in the order of the record
    return Name != u.GetName() || ID != u.GetID() || Pasw != u.GetPasw() || Descr != u.GetDescr() ||
           Time != u.GetTime() || Size != u.GetSize() || IsTime != u.GetIsTime() || IsSize != u.GetIsSize() ||
           IsAlDef != u.GetIsAlDef() || IsCopyDef != u.GetIsCopyDef() || IsFfnDef != u.GetIsFfnDef() ||
           PriorityType != u.GetPriorityType() || Frmt.FoldType != u.GetFrmtFoldType() ||
           Frmt.Fold != u.GetFrmtFold() || Frmt.FirstLevel != u.GetFrmtFirstLevel() ||
           Frmt.DateTimeLevel != u.GetFrmtDateTimeLevel() || Frmt.LastLevel != u.GetFrmtLastLevel() ||
           Frmt.Prefix != u.GetFrmtPrefix() || Frmt.IsAddDateTime != u.GetFrmtIsAddDateTime() ||
           Frmt.IsAddTime != u.GetFrmtIsAddTime() || Frmt.SysName != u.GetFrmtSysName() ||
           Frmt.UserMinName != u.GetFrmtUserMinName() || Frmt.UserMaxName != u.GetFrmtUserMaxName() ||
           Alert.IsPlay != u.GetAlertIsPlay() || Alert.IsWnd != u.GetAlertIsWnd() ||
           Alert.IsEmail != u.GetAlertIsEmail() || Alert.TypeFile != u.GetAlertTypeFile() ||
           Alert.File != u.GetAlertFile() || Alert.Address != u.GetAlertAddress() ||
           Alert.Subject != u.GetAlertSubject() || Alert.Body != u.GetAlertBody() ||
           Alert.MailType != u.GetAlertMailType() || Alert.Smtp.Server != u.GetAlertSmtpServer() ||
           Alert.Smtp.Address != u.GetAlertSmtpAddress() || Alert.Smtp.Account != u.GetAlertSmtpAccount() ||
           Alert.Smtp.Password != u.GetAlertSmtpPassword() || Alert.Smtp.Port != u.GetAlertSmtpPort() ||
           Alert.Smtp.Aut != u.GetAlertSmtpAut() || CopyPrm.IsCopyFold != u.GetCopyIsCopyFold() ||
           CopyPrm.IsCopyFtp != u.GetCopyIsCopyFtp() || CopyPrm.IsDel != u.GetCopyIsDel() ||
           CopyPrm.Fold != u.GetCopyFold() || CopyPrm.FtpAddress != u.GetCopyFtpAddress() ||
           CopyPrm.FtpFold != u.GetCopyFtpFold() || CopyPrm.FtpAccount != u.GetCopyFtpAccount() ||
           CopyPrm.FtpPassword != u.GetCopyFtpPassword();
}

void CUserPrm::StoreToUser(CUser& u, BOOL login) const {
    u.SetName(Name);
    if (login) {
        u.SetID(ID);
        u.SetPasw(Pasw);
        u.SetDescr(Descr);
    }
    u.SetTime(Time);
    u.SetSize(Size);
    u.SetIsTime(IsTime);
    u.SetIsSize(IsSize);
    u.SetIsAlDef(IsAlDef);
    u.SetIsCopyDef(IsCopyDef);
    u.SetIsFfnDef(IsFfnDef);
    u.SetPriorityType(PriorityType);
    Frmt.WriteOpt(u.GetStore());
    u.SetAlertIsPlay(Alert.IsPlay);
    u.SetAlertIsWnd(Alert.IsWnd);
    u.SetAlertIsEmail(Alert.IsEmail);
    u.SetAlertTypeFile(Alert.TypeFile);
    u.SetAlertFile(Alert.File);
    u.SetAlertMailType(Alert.MailType);
    u.SetAlertAddress(Alert.Address);
    u.SetAlertSubject(Alert.Subject);
    u.SetAlertBody(Alert.Body);
    u.SetAlertSmtpServer(Alert.Smtp.Server);
    u.SetAlertSmtpAddress(Alert.Smtp.Address);
    u.SetAlertSmtpAccount(Alert.Smtp.Account);
    u.SetAlertSmtpPassword(Alert.Smtp.Password);
    u.SetAlertSmtpPort(Alert.Smtp.Port);
    u.SetAlertSmtpAut(Alert.Smtp.Aut);
    u.SetCopyIsCopyFold(CopyPrm.IsCopyFold);
    u.SetCopyIsCopyFtp(CopyPrm.IsCopyFtp);
    u.SetCopyIsDel(CopyPrm.IsDel);
    u.SetCopyFold(CopyPrm.Fold);
    u.SetCopyFtpAddress(CopyPrm.FtpAddress);
    u.SetCopyFtpFold(CopyPrm.FtpFold);
    u.SetCopyFtpAccount(CopyPrm.FtpAccount);
    u.SetCopyFtpPassword(CopyPrm.FtpPassword);
}

CString CUserPrm::GetFirstLevel() const {
    return SafeNamePart(Frmt.FirstLevel == 1 && !Frmt.Prefix.IsEmpty() ? Frmt.Prefix : Name);
}

CString CUserPrm::GetDateTimeLevelAt(BOOL wildcard, const SYSTEMTIME& now) const {
    if (!Frmt.IsAddDateTime)
        return CString();
    CString text = wildcard ? CString("_????????")
                            : FormatStr("_%04i%02i%02i", static_cast<int>(now.wYear),
                                        static_cast<int>(now.wMonth), static_cast<int>(now.wDay));
    if (Frmt.IsAddTime)
        text += wildcard ? CString("_????")
                         : FormatStr("_%02i%02i", static_cast<int>(now.wHour), static_cast<int>(now.wMinute));
    return text;
}

CString CUserPrm::GetDateTimeLevel(BOOL wildcard) const {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return GetDateTimeLevelAt(wildcard, now);
}

CString CUserPrm::MakeFileNameFrmtAt(const char* number, BOOL wildcard, const SYSTEMTIME& now) const {
    const CString num = SafeNamePart(number ? number : "");
    if (Frmt.DateTimeLevel == 2)
        return GetFirstLevel() + "_" + num + GetDateTimeLevelAt(wildcard, now) + ".wav";
    return GetFirstLevel() + GetDateTimeLevelAt(wildcard, now) + "_" + num + ".wav";
}

CString CUserPrm::MakeFileNameFrmt(const char* number, BOOL wildcard) const {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return MakeFileNameFrmtAt(number, wildcard, now);
}

BOOL CUserPrm::CheckFileNameFrmt(const char* fileName, BOOL active, const char* number, int digits) const {
    CString first;
    if (active)
        first.LoadString(IDS_ACTIVE_PREFIX);
    first += GetFirstLevel();
    return CheckNameFrmt(fileName, first, number, digits, Frmt.IsAddDateTime, Frmt.IsAddTime,
                         Frmt.DateTimeLevel == 2);
}
