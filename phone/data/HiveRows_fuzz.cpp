// Any rows in a registry hive as the programs read them: values of any type, name and length
// (a REG_DWORD of three bytes, a string without its end, a binary that is no Bush image) under
// the keys the telephone server's stores, its users and the engine's option profiles read.
//
// Input: records of [key][type][name length][name][data length, 2 bytes][data].

#include "AppOptProf.h"
#include "MyRegKey.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "Users.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// Every path in kKeys lies below Software\FuzzCo, as do kPhone and kEngine, so deleting that one
// key at the start of a run removes all that the records can write.
const char kPhone[] = "Software\\FuzzCo\\Phone";
const char kEngine[] = "Software\\FuzzCo\\Engine";
// A record's first byte picks the key modulo the 11 entries, so byte 12 picks entry 1, the Set
// store. A new key shifts what existing inputs mean.
const char* const kKeys[] = {
    "Software\\FuzzCo\\Phone\\Options",
    "Software\\FuzzCo\\Phone\\Set",
    "Software\\FuzzCo\\Phone\\Wnd",
    "Software\\FuzzCo\\Phone\\Users\\1",
    "Software\\FuzzCo\\Phone\\Users\\-1",
    "Software\\FuzzCo\\Phone\\Users\\2\\Sub",
    "Software\\FuzzCo\\Phone\\Device\\Line",
    "Software\\FuzzCo\\Engine\\Profiles",
    "Software\\FuzzCo\\Engine\\Profiles\\0",
    "Software\\FuzzCo\\Engine\\Profiles\\999999",
    "Software\\FuzzCo\\Engine\\Profiles\\0\\Rec",
};
// names the stores know, of every kind, and the fuzzer's own
const char* const kNames[] = {"InvID",      "FoldRoot",  "SaveFileSize",    "TapiRecWFmt",
                              "MainRect",   "Pasw",      "CopyFtpPassword", "Name",
                              "ActiveProf", "RecVolume", "ASWhenStart"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once per process, and ahead of the first registry call below, so all inputs share one
    // root directory and one product key.
    static const bool rooted = [] {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp overwrites the six X characters in place, hence the writable std::string.
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/hiverows-fuzz-XXXXXX";
        const char* made = ::mkdtemp(t.data());
        ::setenv("DICTSUITE_ROOT", made ? made : "/tmp/hiverows-fuzz", 1);
        dict::phone::SetProductKey(kPhone);
        return true;
    }();
    (void)rooted;
    // Rows of the previous input go first; otherwise a result would depend on the order of the
    // inputs.
    RegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\FuzzCo");
    std::vector<std::string> names;
    size_t at = 0;
    // A record is read only when its three header bytes are there; fewer end the loop.
    while (at + 3 <= size) {
        const char* key = kKeys[data[at] % (sizeof kKeys / sizeof kKeys[0])];
        // 0 to 11 covers the registry's types from REG_NONE to REG_QWORD.
        const DWORD type = data[at + 1] % 12;
        // 0 to 23 characters; an empty name addresses the key's default value.
        const size_t nameLen = data[at + 2] % 24;
        at += 3;
        // The name and the two length bytes have to fit, or the rest of the input is dropped.
        if (at + nameLen + 2 > size)
            break;
        std::string name(reinterpret_cast<const char*>(data + at), nameLen);
        at += nameLen;
        // Low byte first: 05 04 is 1029, and modulo 1024 leaves 5 bytes.
        const size_t len = (data[at] | (data[at + 1] << 8)) % 1024;
        at += 2;
        // A length beyond the input is cut to what is left, so a truncated last record is still
        // written.
        const size_t take = len < size - at ? len : size - at;
        CMyRegKey k;
        if (k.Open(HKEY_CURRENT_USER, key, KEY_WRITE).error == ERROR_SUCCESS)
            RegSetValueEx(k.GetKey(), name.c_str(), 0, type, take ? data + at : nullptr,
                          static_cast<DWORD>(take));
        at += take;
        names.push_back(name);
    }
    // The known names follow the input's own, so each store is also asked for values that no
    // record wrote.
    for (const char* n : kNames)
        names.emplace_back(n);

    ErrorSlot slot;
    for (const char* store : {"Options", "Set", "Wnd", "Users\\1", "Device\\Line"}) {
        CRegOpt s;
        s.ReadRegOpt(slot, CString(kPhone) + "\\" + store, HKEY_CURRENT_USER);
        for (const std::string& n : names) {
            s.GetInt(n.c_str());
            s.GetBool(n.c_str());
            s.GetDouble(n.c_str());
            s.GetStr(n.c_str());
            // Eight entries are fewer than a value of up to 1023 bytes can hold, so the clipping
            // to the capacity is reached too.
            int arr[8];
            s.GetArr(n.c_str(), arr, 8);
            BYTE bin[64];
            s.GetBin(n.c_str(), bin, sizeof bin);
        }
        s.GetText();
        slot.reset();
    }
    {
        CUsers users;
        users.InitUsers();
        // This slot lives as long as the process; without the reset a record would last into the
        // next input.
        AppErrorSlot().reset();
    }
    CAppOptProf profiles;
    if (profiles.ReadRegOpt(kEngine, HKEY_CURRENT_USER))
        for (const std::string& n : names) {
            profiles.GetInt(n.c_str());
            profiles.GetDouble(n.c_str());
            profiles.GetStr(n.c_str());
            int arr[8];
            profiles.GetArr(n.c_str(), arr, 8);
        }
    return 0;
}
