// ringmoor_demoinst: what the installer leaves behind, for running the telephone server from the
// build (the run command and the tests): the installed version and folder under the product key
// in the machine branch, and, when asked, one user account that callers can log in with.
//
//   ringmoor_demoinst [<user name> <user id> <password>]
//
// The version and folder are those of the ringmoor program beside this one. A user whose id is
// already taken is left as it is; a user name that, made a folder name, is another user's is
// refused. Exit code 0 on success.

#include "ConvRegistry.h"
#include "ErrorRecords.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "SoftInst.h"
#include "User.h"
#include "Users.h"
#include "Utils.h"

#include "MyRegKey.h"

#include <cstdio>
#include <memory>

namespace {
int Fail(ErrorSlot& slot, const char* what) {
    std::fprintf(stderr, "ringmoor_demoinst: %s: %s\n", what, slot ? slot->GetText().GetString() : "failed");
    return 1;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 1 && argc != 4) {
        std::fprintf(stderr, "usage: ringmoor_demoinst [<user name> <user id> <password>]\n");
        return 2;
    }
    CSoftInst soft;
    const CString key = soft.GetRegKey();
    dict::phone::SetProductKey(key);
    ErrorSlot slot;
    if (!SetProductVer(slot, HKEY_LOCAL_MACHINE, key + "\\ProductVersion", soft.GetMajor(), soft.GetMinor()))
        return Fail(slot, "version");
    CMyRegKey product;
    if (product.Open(HKEY_LOCAL_MACHINE, key, KEY_ALL_ACCESS).error != ERROR_SUCCESS ||
        product.SetStr("Path", GetFoldApp()).error != ERROR_SUCCESS) {
        std::fprintf(stderr, "ringmoor_demoinst: cannot write the install folder\n");
        return 1;
    }
    if (argc == 1)
        return 0;

    CRegOpt options, set;
    if (!options.ReadRegOpt(slot, key + "\\Options", HKEY_CURRENT_USER) ||
        !set.ReadRegOpt(slot, key + "\\Set", HKEY_CURRENT_USER))
        return Fail(slot, "settings");
    dict::phone::SetGlobalStores(&options, &set, nullptr);
    CUsers users;
    users.InitUsers();
    for (int i = 0; i < users.GetCount(); ++i)
        if (users.GetArrayItem(i)->GetID() == argv[2]) {
            std::printf("user id %s exists already\n", argv[2]);
            dict::phone::SetGlobalStores(nullptr, nullptr, nullptr);
            return 0;
        }
    // two accounts whose names make one folder name would share their recordings
    if (CUser* holder = users.FindFolderName(argv[1], 0x7FFFFFFF)) {
        std::fprintf(stderr,
                     "ringmoor_demoinst: the user name \"%s\" is taken (as a folder name) by user %s\n",
                     argv[1], holder->GetName().GetString());
        dict::phone::SetGlobalStores(nullptr, nullptr, nullptr);
        return 1;
    }
    const int id = set.GetInt("UsersLastID") + 1;
    std::unique_ptr<CUser> user;
    if (!users.GetNewUser(id, user) || !user)
        return Fail(AppErrorSlot(), "user");
    user->SetName(argv[1]);
    user->SetID(argv[2]);
    user->SetPasw(argv[3]);
    int rc = 0;
    if (!user->GetStore().WriteRegOpt(slot)) {
        rc = Fail(slot, "user");
    } else {
        set.SetInt("UsersLastID", id);
        if (!set.WriteRegOpt(slot))
            rc = Fail(slot, "settings");
        else
            std::printf("user %s (id %s) created\n", argv[1], argv[2]);
    }
    user.reset();
    dict::phone::SetGlobalStores(nullptr, nullptr, nullptr);
    return rc;
}
