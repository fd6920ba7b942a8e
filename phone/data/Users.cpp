/*
 * Loads the phone users from the registry into memory and looks up, adds and deletes them there.
 * InitUsers takes only the subkey names from the pack it loads; each CUser then reads its own
 * store through InitUser. Lookups by id or index search m_users alone, while FindFolderName also
 * checks the anonymous slot. Pointers handed out by the lookups stay owned by the list, so they
 * dangle after DelUser, ClearUsers or another InitUsers removes the user.
 */
#include "Users.h"

#include "BushPack.h"
#include "FNFrmt.h"
#include "MyRegKey.h"
#include "PhoneProduct.h"

#include <cstdlib>
#include <cstring>

namespace {
// A subkey name that is a record id: an optional minus and one to nine digits, nothing else.
bool ParseRecordId(const char* name, int& id) {
    if (!name)
        return false;
    const char* p = name;
    if (*p == '-')
        ++p;
    // Nine digits at most keep the value inside an int (999999999 fits, ten digits might not),
    // which atoi does not check. A lone "-" has zero digits and is refused.
    const size_t digits = std::strlen(p);
    if (digits == 0 || digits > 9)
        return false;
    for (const char* q = p; *q; ++q)
        if (*q < '0' || *q > '9')
            return false;
    // Converts from name rather than p, so the sign is kept: "-1" gives -1.
    id = std::atoi(name);
    return true;
}
} // namespace

CUsers::CUsers() = default;

CUsers::~CUsers() = default;

void CUsers::ClearUsers() {
    m_users.clear();
}

CUser* CUsers::GetArrayItem(int index) const {
    // The leading :: is needed because this member hides the template of the same name.
    return ::GetArrayItem(m_users, index);
}

// Dropping null here keeps m_users free of null entries, which FindIndex relies on when it
// dereferences each one.
void CUsers::Add(std::unique_ptr<CUser> user) {
    if (user)
        m_users.push_back(std::move(user));
}

CUser* CUsers::FindFolderName(const char* name, int exceptId) const {
    const CString wanted = SafeNamePart(name);
    auto same = [&](CUser* user) {
        return user && user->GetRecordId() != exceptId && SafeNamePart(user->GetName()) == wanted;
    };
    for (const auto& user : m_users)
        if (same(user.get()))
            return user.get();
    return same(m_anonym.get()) ? m_anonym.get() : nullptr;
}

CUser* CUsers::GetUserByID(int recordId) const {
    const int i = FindIndex(recordId);
    return i < 0 ? nullptr : m_users[static_cast<size_t>(i)].get();
}

int CUsers::FindIndex(int recordId) const {
    for (size_t i = 0; i < m_users.size(); ++i)
        if (m_users[i]->GetRecordId() == recordId)
            return static_cast<int>(i);
    return -1;
}

BOOL CUsers::GetNewUser(int recordId, std::unique_ptr<CUser>& user) {
    // Reset first, so a failed call leaves the caller with null and not with an earlier user.
    user.reset();
    auto created = std::make_unique<CUser>();
    if (!created->InitUser(recordId)) {
        AddErrorPoint(AppErrorSlot(), ErrPoint("CUsers::GetNewUser_", 1));
        return FALSE;
    }
    user = std::move(created);
    return TRUE;
}

BOOL CUsers::InitUsers() {
    ClearUsers();
    m_anonym.reset();
    ErrorSlot& slot = AppErrorSlot();
    const CString usersKey = GetProductKey() + "\\Users";
    BushPack pack;
    const LONG rc = pack.LoadFromRegistry(HKEY_CURRENT_USER, usersKey);
    // A missing Users key is normal on a first start: the list stays empty and the anonymous user
    // is created below.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        NewErrorRecord(slot, ErrPoint("CUsers::InitUsers_", 1), static_cast<DWORD>(rc),
                       GetWinErrText(static_cast<DWORD>(rc)), nullptr, 0);
        PostErrorRecord(slot);
        return FALSE;
    }
    for (const BushNode& node : pack) {
        if (node.Type() != BUSH_PACK)
            continue; // values directly under Users
        int id = 0;
        if (!ParseRecordId(node.Name(), id))
            continue; // not a user's key
        auto user = std::make_unique<CUser>();
        if (!user->InitUser(id)) {
            AddErrorPoint(slot, ErrPoint("CUsers::InitUsers_", 2));
            PostErrorRecord(slot);
            return FALSE;
        }
        if (id == -1)
            m_anonym = std::move(user);
        else
            m_users.push_back(std::move(user));
    }
    if (!m_anonym) {
        std::unique_ptr<CUser> anonym;
        if (!GetNewUser(-1, anonym)) {
            AddErrorPoint(slot, ErrPoint("CUsers::InitUsers_", 3));
            CString text;
            text.LoadString(IDS_ANONYM_NOT_INIT);
            AddErrorDetails(slot, text);
            PostErrorRecord(slot);
            return FALSE;
        }
        m_anonym = std::move(anonym);
    }
    return TRUE;
}

BOOL CUsers::DelUser(int recordId) {
    // The key goes before the list entry, so a failed deletion leaves both in place.
    const RegResult r = RegDeleteKeyTree(HKEY_CURRENT_USER, CUser::KeyPath(recordId));
    if (r.error != ERROR_SUCCESS) {
        NewErrorRecord(AppErrorSlot(), ErrPoint("CUsers::DelUser_", 1), static_cast<DWORD>(r.error),
                       GetWinErrText(static_cast<DWORD>(r.error)), HexDumpTextStr(CUser::KeyPath(recordId)),
                       0);
        return FALSE;
    }
    const int i = FindIndex(recordId);
    if (i >= 0)
        m_users.erase(m_users.begin() + i);
    return TRUE;
}
