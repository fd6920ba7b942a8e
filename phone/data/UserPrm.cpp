/*
 * Builds a record of one user's values from a CUser, compares it with that user's store and writes
 * it back, and derives folders and file names from it. Reading, comparing and writing run the same
 * field lists with a different visitor, so a field added to a list takes part in all three. Values
 * outside the lists, such as the name, the login values and Alert.TypeFile, are handled by hand in
 * each of these methods.
 */
#include "UserPrm.h"

#include "PhoneProduct.h"
#include "RegFields.h"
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
    using namespace dict::phone;
    // Values come from the store in memory; the constructor itself reads no registry key.
    CRegData& own = user.GetStore();
    RecordId = user.GetRecordId();
    Name = user.GetName();
    ID = user.GetID();
    PaswRead = own.ReadPasw("Pasw", Pasw);
    Descr = user.GetDescr();
    RegRead ownValues(own);
    // Must run before the parts below: it fills IsFfnDef, IsAlDef and IsCopyDef, which choose
    // their source.
    OwnFields(*this, ownValues);
    AskPriority = user.IsAskPriority();

    // the values in force come from the global Options while the user follows them; the user's
    // own copies of the global values carry a "u" before the name
    RegRead ownCopies(own, "u");
    RegRead global(AppOptions());
    Frmt.ReadOpt(eff && IsFfnDef ? static_cast<CRegData&>(AppOptions()) : own);
    // Set after ReadOpt, so that an empty stored folder is replaced by the user's default folder.
    Frmt.Fold = eff ? user.GetEffFrmtFold() : user.GetFrmtFold();
    CAlertPrm::Fields(Alert, eff && IsAlDef ? global : ownCopies);
    if (eff)
        Alert.File = user.GetEffAlertFile();
    CCopyPrm::Fields(CopyPrm, eff && IsCopyDef ? global : ownCopies);
    // Taken from the user even with eff set, as the field list leaves it out.
    Alert.TypeFile = user.GetAlertTypeFile();
}

CUserPrm::~CUserPrm() = default;

void CUserPrm::Copy(const CUserPrm& other) {
    if (&other == this)
        return;
    // The assignment below overwrites both members, so they are put aside first.
    CUser* const user = User;
    const int state = EditState;
    *this = other;
    User = user;
    EditState = state;
}

void CUserPrm::SetDefaults(int recordId) {
    CUser fresh;
    fresh.InitUser(recordId);
    // Drops whatever InitUser read, which is why its result does not matter; the id remains and
    // decides which name value is read.
    fresh.GetStore().GetPack().Clear();
    const CUserPrm defaults(fresh, FALSE);
    Copy(defaults);
}

CString CUserPrm::GetUserFold() const {
    CString fold;
    // With root "/rec" and name Anna, type 0 gives "/rec/Anna/" and a type other than 0 and 1
    // gives "/rec/".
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
    // Asks the user's store each time, because the number can move on after the record was filled.
    return User ? User->GetFrmtLastFileNum() : 0;
}

BOOL CUserPrm::IsChanged() const {
    if (!User || EditState == USERPRM_NEW)
        return TRUE;
    using namespace dict::phone;
    CUser& u = *User;
    CRegData& own = u.GetStore();
    if (Name != u.GetName() || ID != u.GetID() || Pasw != u.GetPasw() || Descr != u.GetDescr() ||
        Alert.TypeFile != u.GetAlertTypeFile())
        return TRUE;
    // the folder compares with the one the user's store gives (its default while none is stored)
    CFNFrmt stored(Frmt);
    // The object began as a copy of Frmt, so a member that ReadOpt leaves alone cannot count as a
    // difference.
    stored.ReadOpt(own);
    stored.Fold = u.GetFrmtFold();
    if (!(RegValues::Of(Frmt) == RegValues::Of(stored)))
        return TRUE;
    RegDiffers ownValues(own), ownCopies(own, "u");
    OwnFields(*this, ownValues);
    CAlertPrm::Fields(Alert, ownCopies);
    CCopyPrm::Fields(CopyPrm, ownCopies);
    return ownValues.Differs() || ownCopies.Differs();
}

// A record filled with eff TRUE would put global values into the user's own ones here.
void CUserPrm::StoreToUser(CUser& u, BOOL login) const {
    using namespace dict::phone;
    u.SetName(Name);
    if (login) {
        u.SetID(ID);
        u.SetPasw(Pasw);
        u.SetDescr(Descr);
    }
    CRegData& own = u.GetStore();
    RegWrite ownValues(own), ownCopies(own, "u");
    OwnFields(*this, ownValues);
    Frmt.WriteOpt(own);
    u.SetAlertTypeFile(Alert.TypeFile);
    CAlertPrm::Fields(Alert, ownCopies);
    CCopyPrm::Fields(CopyPrm, ownCopies);
}

CString CUserPrm::GetFirstLevel() const {
    // An empty prefix falls back to the name; either one passes SafeNamePart before it enters a
    // file name.
    return SafeNamePart(Frmt.FirstLevel == 1 && !Frmt.Prefix.IsEmpty() ? Frmt.Prefix : Name);
}

CString CUserPrm::GetDateTimeLevelAt(BOOL wildcard, const SYSTEMTIME& now) const {
    // Without the date there is no time either, whatever IsAddTime says.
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
    // One clock reading serves date and time, so they cannot fall on different sides of midnight.
    GetLocalTime(&now);
    return GetDateTimeLevelAt(wildcard, now);
}

CString CUserPrm::MakeFileNameFrmtAt(const char* number, BOOL wildcard, const SYSTEMTIME& now) const {
    const CString num = SafeNamePart(number ? number : "");
    // Level 2 puts the number before the date, other levels after it; CheckFileNameFrmt passes the
    // same test on and must stay in step.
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
    // The active prefix stands before the first level, so both are matched as one leading text.
    first += GetFirstLevel();
    return CheckNameFrmt(fileName, first, number, digits, Frmt.IsAddDateTime, Frmt.IsAddTime,
                         Frmt.DateTimeLevel == 2);
}
