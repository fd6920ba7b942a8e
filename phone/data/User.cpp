/*
 * Answers a user's settings from a store that InitUser fills from the registry key of the record
 * id. The effective getters test the user's switch first and, while it is set, read AppOptions()
 * anew at each call. Setters change the store in memory; Save_NewFileSCOF also writes it out.
 */
#include "User.h"

#include "FNFrmt.h"
#include "PhoneProduct.h"

CUser::CUser() : m_store(std::make_unique<CRegOpt>()) {}

CUser::~CUser() = default;

CString CUser::KeyPath(int recordId) {
    return FormatStr("%s\\%s\\%d", GetProductKey(), "Users", recordId);
}

BOOL CUser::InitUser(int recordId) {
    m_id = recordId;
    // The id is already set here and stays set when the read fails.
    ErrorSlot& slot = AppErrorSlot();
    if (!m_store->ReadRegOpt(slot, KeyPath(recordId), HKEY_CURRENT_USER)) {
        AddErrorPoint(slot, ErrPoint("CUser::InitUser_", 1));
        return FALSE;
    }
    return TRUE;
}

CString CUser::GetName() {
    return m_store->GetStr(m_id == -1 ? "NameAnonym" : "Name");
}

void CUser::SetName(const char* name) {
    m_store->SetStr(m_id == -1 ? "NameAnonym" : "Name", name);
}

PaswState CUser::GetPaswState() {
    CString text;
    return m_store->ReadPasw("Pasw", text);
}

CString CUser::GetDefFold() {
    CString root = AppOptions().GetStr("FoldRoot");
    // The empty test comes first because the index would be -1; an empty root becomes "/".
    if (root.IsEmpty() || root[root.GetLength() - 1] != '/')
        root += '/';
    return root + SafeNamePart(GetName());
}

CString CUser::GetFrmtFold() {
    CString fold = m_store->GetStr("FrmtFold");
    return fold.IsEmpty() ? GetDefFold() : fold;
}

CString CUser::GetEffFrmtFold() {
    return GetIsFfnDef() ? AppOptions().GetStr("FrmtFold") : GetFrmtFold();
}

CString CUser::GetEffAlertFile() {
    return GetIsAlDef() || GetAlertTypeFile() == 1 ? AppOptions().GetStr("AlertFile") : GetAlertFile();
}

BOOL CUser::IsAskPriority() {
    CRegOpt& options = AppOptions();
    // Save mode 2 in the global options overrules the user's own priority type.
    if (options.GetInt("SaveModeType") == 2)
        return FALSE;
    switch (GetPriorityType()) {
    case 1:
        return options.GetBool("AskPriority");
    case 2:
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CUser::Save_NewFileSCOF(ErrorSlot& slot, BOOL flag) {
    m_store->SetBool("NewFileSCOF", flag);
    // When the write fails, the store in memory keeps the new flag.
    if (!m_store->WriteRegOpt(slot)) {
        AddErrorPoint(slot, ErrPoint("CUser::Save_NewFileSCOF_", 1));
        return FALSE;
    }
    return TRUE;
}
