#pragma once
// The list of the telephone server's users in the order they were loaded or added. The list
// owns its users. The anonymous user (record id -1) is kept apart, in the list's anonymous slot.

#include "User.h"

#include <memory>
#include <vector>

class CUsers {
public:
    CUsers();
    ~CUsers();
    CUsers(const CUsers&) = delete;
    CUsers& operator=(const CUsers&) = delete;

    // Loads every user under ProductKey\Users and the anonymous user, creating that one when it
    // is missing. The first failure is posted to the main window; what was loaded stays.
    // Subkeys whose names are not record ids (an optional minus and digits) are skipped.
    BOOL InitUsers();
    // A new user with that id and its store read; the caller adds it to the list.
    BOOL GetNewUser(int recordId, std::unique_ptr<CUser>& user);
    // Deletes the user's key with its subkeys, then removes and deletes the user. A key that
    // cannot be deleted leaves the user in the list and gives FALSE with a record in the
    // application's slot.
    BOOL DelUser(int recordId);
    CUser* GetUserByID(int recordId) const;
    // The user (the anonymous one included) other than exceptId whose name, cleaned for a folder
    // name, is the same as this name cleaned ("A/B" and "A_B" both name the folder A_B): two
    // such accounts would share one folder and one numbering. Null when the name is free.
    CUser* FindFolderName(const char* name, int exceptId) const;
    int FindIndex(int recordId) const;
    void ClearUsers();

    int GetCount() const { return static_cast<int>(m_users.size()); }
    // The user at the index, or null outside the list.
    CUser* GetArrayItem(int index) const;
    void Add(std::unique_ptr<CUser> user);

    // The anonymous user, or null.
    CUser* GetAnonym() const { return m_anonym.get(); }
    std::unique_ptr<CUser>& AnonymSlot() { return m_anonym; }

private:
    std::vector<std::unique_ptr<CUser>> m_users;
    std::unique_ptr<CUser> m_anonym;
};

// The element at the index, or null when the index is outside the list.
template <typename T> T* GetArrayItem(const std::vector<std::unique_ptr<T>>& list, int index) {
    return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<size_t>(index)].get()
                                                               : nullptr;
}
