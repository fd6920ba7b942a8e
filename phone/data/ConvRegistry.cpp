/*
 * Finds out which layout a user's stored settings have and brings older ones up to date at
 * start-up. ConvRegistry drives it: GetVerOption yields the version, the 1.0 to 1.1 and 1.1 to 1.2
 * steps run in that order, and the new version is written before clear passwords are protected.
 * The steps load registry subtrees into packs, rename and move nodes in memory, and save the packs
 * again. Failures gather in one error slot, to which callers add their own point, and ConvRegistry
 * posts it.
 */
#include "ConvRegistry.h"

#include "MyRegKey.h"
#include "PhoneProduct.h"
#include "RegOpt.h"

#include <string_view>

#include <memory>
#include <vector>

namespace {
// Builds the details for an error record: a dump of the key path, then of the root handle. The
// handle is narrowed to a DWORD first, so four bytes are dumped whatever the pointer size.
CString RootDetails(HKEY root, const char* keyPath) {
    DWORD rootValue = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(root));
    return HexDumpTextStr(CString(keyPath ? keyPath : "")) + HexDumpText(&rootValue, sizeof rootValue);
}

// Returns FALSE so that a caller can record and leave in one statement. The point number is joined
// to the tag, so "GetProductVer_" with 2 is recorded as GetProductVer_2 and tells which step
// failed.
BOOL Fail(ErrorSlot& slot, const char* tag, int point, LONG code, const char* details) {
    NewErrorRecord(slot, ErrPoint(tag, point), static_cast<DWORD>(code),
                   GetWinErrText(static_cast<DWORD>(code)), details, 0);
    return FALSE;
}

// A deep copy of a node under the new name, added only when the pack has no node of that name.
void Rename(BushPack& pack, const BushNode* node, const char* newName) {
    // The null check lets callers pass a lookup result straight in. A value already stored under
    // the new name wins over the old one.
    if (!node || pack.FindNode(newName))
        return;
    // It has to be a copy, because the callers remove the subkey that holds the original right
    // afterwards.
    pack.AddNode(std::make_unique<BushNode>(newName, *node));
}

struct Move {
    const char* from; // path under the converted key
    const char* to;
};

// Every value of the subkey moved up into the pack (same names replaced); the subkey removed.
void MoveUp(BushPack& pack, const char* subName) {
    BushNode* sub = pack.FindNode(subName);
    if (!sub || sub->Type() != BUSH_PACK) {
        // A plain value that merely has the subkey's name is dropped, with nothing to move up.
        if (sub)
            pack.RemoveNode(subName, TRUE);
        return;
    }
    // The values are copied out before the removal, since sub and its inner pack belong to the
    // node being removed. Removing first also means that a value named like the subkey itself
    // survives the move.
    std::vector<std::unique_ptr<BushNode>> values;
    if (BushPack* inner = sub->Pack())
        for (const BushNode& n : *inner)
            values.push_back(std::make_unique<BushNode>(n.Name(), n));
    pack.RemoveNode(subName, TRUE);
    for (auto& v : values)
        pack.AddNode(std::move(v));
}

// Has no presence check, unlike Rename: a node already stored under this name is replaced.
void SetIntNode(BushPack& pack, const char* name, LONG value) {
    pack.AddNode(std::make_unique<BushNode>(name, value));
}

// The first int of a node, when it is an int node with a value.
bool FirstInt(const BushNode* node, LONG& value) {
    // On false the value is left untouched, so a caller that goes on regardless must have preset
    // it.
    if (!node || node->Type() != BUSH_INT || node->Ints().empty())
        return false;
    value = node->Ints()[0];
    return true;
}
} // namespace

BOOL GetProductVer(ErrorSlot& slot, HKEY root, const char* keyPath, int& major, int& minor) {
    const CString details = RootDetails(root, keyPath);
    CMyRegKey key;
    RegResult r = key.Open(root, keyPath, KEY_QUERY_VALUE);
    if (r.error != ERROR_SUCCESS)
        return Fail(slot, "GetProductVer_", 1, r.error, details);
    // Both numbers go to locals first. If MinorVer is missing, the caller's pair stays whole, and
    // GetVerOption counts on that to find its zeros still in place.
    DWORD ma = 0, mi = 0;
    r = key.QueryDWORD("MajorVer", ma);
    if (r.error != ERROR_SUCCESS)
        return Fail(slot, "GetProductVer_", 2, r.error, details);
    r = key.QueryDWORD("MinorVer", mi);
    if (r.error != ERROR_SUCCESS)
        return Fail(slot, "GetProductVer_", 3, r.error, details);
    major = static_cast<int>(ma);
    minor = static_cast<int>(mi);
    return TRUE;
}

// The failure points match those of GetProductVer: 1 for opening the key, 2 for MajorVer, 3 for
// MinorVer.
BOOL SetProductVer(ErrorSlot& slot, HKEY root, const char* keyPath, int major, int minor) {
    const CString details = RootDetails(root, keyPath);
    CMyRegKey key;
    RegResult r = key.Open(root, keyPath, KEY_WRITE);
    if (r.error != ERROR_SUCCESS)
        return Fail(slot, "SetProductVer_", 1, r.error, details);
    r = key.SetDWORD("MajorVer", static_cast<DWORD>(major));
    if (r.error != ERROR_SUCCESS)
        return Fail(slot, "SetProductVer_", 2, r.error, details);
    r = key.SetDWORD("MinorVer", static_cast<DWORD>(minor));
    if (r.error != ERROR_SUCCESS)
        return Fail(slot, "SetProductVer_", 3, r.error, details);
    return TRUE;
}

BOOL ReadProductVersion(ErrorSlot& slot, const char* productKey, int& major, int& minor) {
    return GetProductVer(slot, HKEY_LOCAL_MACHINE, CString(productKey) + "\\ProductVersion", major, minor);
}

BOOL ReadOptionVersion(ErrorSlot& slot, const char* productKey, int& major, int& minor) {
    return GetProductVer(slot, HKEY_CURRENT_USER, CString(productKey) + "\\OptionVersion", major, minor);
}

BOOL WriteOptionVersion(ErrorSlot& slot, const char* productKey, int major, int minor) {
    return SetProductVer(slot, HKEY_CURRENT_USER, CString(productKey) + "\\OptionVersion", major, minor);
}

BOOL GetVerOption(ErrorSlot& slot, const char* productKey, int& major, int& minor) {
    major = 0;
    minor = 0;
    if (!ReadOptionVersion(slot, productKey, major, minor)) {
        // A missing key or value is a normal state on a first start or with an old layout. The
        // record is dropped so that callers don't take it for a failure; any other error ends the
        // search.
        if (slot && slot->GetCode() == ERROR_FILE_NOT_FOUND) {
            slot.reset();
        } else {
            AddErrorPoint(slot, ErrPoint("App::GetVerOption_", 1));
            return FALSE;
        }
    }
    // Zero for both means that no complete version was read; a stored 0.0 is handled the same way.
    if (major == 0 && minor == 0) {
        CMyRegKey key;
        // The step from 1.0 to 1.1 removes Main, so finding the key marks settings that have not
        // been through it.
        const RegResult r = key.Open(HKEY_CURRENT_USER, CString(productKey) + "\\Options\\Main", KEY_READ);
        if (r.error == ERROR_SUCCESS) {
            major = 1;
            minor = 0;
        } else if (r.error == ERROR_FILE_NOT_FOUND) {
            major = 1;
            minor = 10;
        } else {
            return Fail(slot, "App::GetVerOption_", 2, r.error, nullptr);
        }
    }
    return TRUE;
}

BOOL ConvCopyValue(const BushNode* source, BushPack& target, const char* newName, int kind) {
    // FALSE covers a missing source, a taken name, a wrong type and an empty node alike. Callers
    // use TRUE to mark the target store for saving.
    if (!source || target.FindNode(newName))
        return FALSE;
    switch (kind) {
    case 1:
        if (source->Type() != BUSH_INT || source->Ints().empty())
            return FALSE;
        target.AddNode(std::make_unique<BushNode>(newName, source->Ints().data(),
                                                  static_cast<int>(source->Ints().size())));
        return TRUE;
    case 2:
        if (source->Type() != BUSH_INT || source->Ints().empty())
            return FALSE;
        target.AddNode(std::make_unique<BushNode>(newName, source->Ints()[0]));
        return TRUE;
    case 3: {
        // Both byte block types are accepted, but only the first block of the node is copied.
        if ((source->Type() != BUSH_BIN && source->Type() != BUSH_BIN_ENC) || source->Bins().empty())
            return FALSE;
        const BushBin& b = source->Bins()[0];
        target.AddNode(std::make_unique<BushNode>(newName, b.Data(), b.Length(), 0));
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// Works in three phases: load all five stores, change them in memory, save those that changed. A
// load error therefore returns before anything is written.
BOOL ConvRegistry_10_11(ErrorSlot& slot, const char* productKey) {
    const CString base(productKey ? productKey : "");
    struct Store {
        // The two points end up in the error record: a failed load of Options gives
        // ConvRegistry_10_11_1. The changed flag alone decides whether a store is saved.
        const char* name;
        int loadPoint;
        int savePoint;
        bool mayMiss; // a missing key is skipped (else it is an empty pack)
        BushPack pack;
        bool present = false;
        bool changed = false;
    };
    // Device, Options and Users are sources and may be missing. Set and Wnd receive moved values,
    // so a missing key counts as an empty pack that can be filled.
    Store device{"Device", 4, 9, true, {}}, options{"Options", 1, 9, true, {}},
        users{"Users", 2, 9, true, {}}, set{"Set", 2, 8, false, {}}, wnd{"Wnd", 3, 7, false, {}};
    for (Store* s : {&device, &options, &users, &set, &wnd}) {
        const LONG rc = s->pack.LoadFromRegistry(HKEY_CURRENT_USER, base + "\\" + s->name);
        if (rc == ERROR_SUCCESS)
            s->present = true;
        else if (rc == ERROR_FILE_NOT_FOUND)
            s->present = !s->mayMiss;
        else
            return Fail(slot, "ConvRegistry_10_11_", s->loadPoint, rc, nullptr);
    }

    if (device.present) {
        for (BushNode& line : device.pack) {
            // Only subkeys are lines; plain values directly under Device are passed over.
            if (line.Type() != BUSH_PACK || !line.Pack())
                continue;
            BushPack& p = *line.Pack();
            // These two removals don't set the changed flag. They reach the registry only when
            // some line also had AdwWave or DParam to move, because the whole store is then saved;
            // a Device key with nothing but DKeyMap stays as it is.
            p.RemoveNode("DKeyMap", TRUE);
            p.RemoveNode("DSsf", TRUE);
            for (const char* sub : {"AdwWave", "DParam"}) {
                if (p.FindNode(sub)) {
                    MoveUp(p, sub);
                    device.changed = true;
                }
            }
        }
    }

    if (options.present) {
        // Set without looking further, since the old subkeys are removed below whether or not
        // anything is moved out of them.
        options.changed = true;
        BushPack& o = options.pack;
        struct Copy {
            const char* from;
            Store* target;
            const char* to;
            int kind;
        };
        // the old log-clear time goes to the name the event log reads
        const Copy copies[] = {
            {"Main\\LCol", &wnd, "MainCol", 1},     {"Main\\Rect", &wnd, "MainRect", 1},
            {"Main\\KeyMap", &wnd, "KeyMapCol", 1}, {"Main\\Ssf", &wnd, "SsfCol", 1},
            {"Main\\Tray", &set, "Tray", 2},        {"Main\\TmLog", &set, "LastTimeLogClearEvent", 3},
        };
        // Must run before Main is removed, as the sources lie under it. These values leave Options
        // for the Wnd or Set store, and that store is marked for saving only when something was
        // really added.
        for (const Copy& c : copies)
            if (ConvCopyValue(o.FindPath(c.from, FALSE), c.target->pack, c.to, c.kind))
                c.target->changed = true;
        o.RemoveNode("Main", TRUE);
        const Move moves[] = {
            {"Alert\\Adres", "AlertAddress"},
            {"Alert\\Body", "AlertBody"},
            {"Alert\\IsEmail", "AlertIsEmail"},
            {"Alert\\IsLoop", "AlertIsLoop"},
            {"Alert\\IsPlay", "AlertIsPlay"},
            {"Alert\\IsWindow", "AlertIsWnd"},
            {"Alert\\PlayFile", "AlertFile"},
            {"Alert\\Title", "AlertSubject"},
            {"GlbConf\\FoldTemp", "FoldTemp"},
            {"GlbConf\\FoldRoot", "FoldRoot"},
            {"GlbConf\\InvID", "InvID"},
            {"GlbConf\\LocDevPlay", "LocDevPlay"},
            {"GlbConf\\Log", "LogEventUse"},
            {"GlbConf\\LFile", "LogEventFile"},
            {"GlbConf\\LType", "LogTypeClear"},
            {"GlbConf\\LSize", "LogFileSize"},
            {"GlbConf\\Ring", "AnswerAfterRing"},
            {"GlbConf\\WFmt", "TapiRecWFmt"},
            {"GlbConf\\UserWait", "WaitUserActions"},
        };
        for (const Move& m : moves) {
            const BushNode* node = o.FindPath(m.from, FALSE);
            // Has to be worked out before Rename, after which the new name is always found when
            // node exists.
            const bool added = node && !o.FindNode(m.to);
            Rename(o, node, m.to);
            if (added && std::string_view(m.to) == "LogEventUse") {
                // Stays 0 when the old value is not an int, which then leads to type 1.
                LONG log = 0;
                FirstInt(node, log);
                // Log 0 gives type 1. Otherwise LogExt decides by its presence, not its value:
                // with it the type is 3, without it 2. The lookup needs GlbConf, so it has to
                // happen before the removal below.
                const LONG type = log == 0 ? 1 : (o.FindPath("GlbConf\\LogExt", FALSE) ? 3 : 2);
                SetIntNode(o, "LogEventType", type);
            }
        }
        // Whatever the table does not list under Alert or GlbConf is lost here.
        o.RemoveNode("Alert", TRUE);
        o.RemoveNode("GlbConf", TRUE);
    }

    if (users.present) {
        users.changed = true;
        BushPack& u = users.pack;
        // Col and LastID sit beside the user subkeys and move to other stores, so they are copied
        // before their removal below.
        if (ConvCopyValue(u.FindNode("Col"), wnd.pack, "UsersCol", 1))
            wnd.changed = true;
        if (ConvCopyValue(u.FindNode("LastID"), set.pack, "UsersLastID", 2))
            set.changed = true;
        u.RemoveNode("Col", TRUE);
        u.RemoveNode("LastID", TRUE);
        const Move moves[] = {
            {"FrmtFile\\FirstCtrl", "FrmtFirstLevel"},    {"FrmtFile\\LastCtrl", "FrmtLastLevel"},
            {"FrmtFile\\IsAddDate", "FrmtIsAddDateTime"}, {"FrmtFile\\Prefix", "FrmtPrefix"},
            {"FrmtFile\\LastSysPos", "FrmtSysName"},      {"FrmtFile\\LastMinPos", "FrmtUserMinName"},
            {"FrmtFile\\LastMaxPos", "FrmtUserMaxName"},  {"FrmtFile\\SysNum", "FrmtLastFileNum"},
            {"UsAlert\\UAdres", "uAlertAddress"},         {"UsAlert\\UBody", "uAlertBody"},
            {"UsAlert\\UIsEmail", "uAlertIsEmail"},       {"UsAlert\\UiFile", "uAlertTypeFile"},
            {"UsAlert\\UIsPlay", "uAlertIsPlay"},         {"UsAlert\\UIsWindow", "uAlertIsWnd"},
            {"UsAlert\\UPlayFile", "uAlertFile"},         {"UsAlert\\UTitle", "uAlertSubject"},
        };
        for (BushNode& user : u) {
            if (user.Type() != BUSH_PACK || !user.Pack())
                continue;
            BushPack& p = *user.Pack();
            // Goes first, so a value from UPrm that already has one of the new names is kept by
            // the Rename calls that follow.
            MoveUp(p, "UPrm");
            for (const Move& m : moves)
                Rename(p, p.FindPath(m.from, FALSE), m.to);
            // Only now, as the Rename calls still read from both subkeys.
            p.RemoveNode("FrmtFile", TRUE);
            p.RemoveNode("UsAlert", TRUE);
        }
    }

    for (Store* s : {&device, &options, &users, &wnd, &set}) {
        // Untouched stores are not rewritten. A save error leaves at once; point 9 stands for
        // Device, Options and Users alike, while 7 is Wnd and 8 is Set.
        if (!s->changed)
            continue;
        const LONG rc = s->pack.SaveToRegistry(HKEY_CURRENT_USER, base + "\\" + s->name);
        if (rc != ERROR_SUCCESS)
            return Fail(slot, "ConvRegistry_10_11_", s->savePoint, rc, nullptr);
    }
    return TRUE;
}

BOOL ConvRegistry_11_12(ErrorSlot& slot, const char* productKey) {
    const CString key = CString(productKey ? productKey : "") + "\\Users";
    BushPack users;
    const LONG rc = users.LoadFromRegistry(HKEY_CURRENT_USER, key);
    // Without a Users key there is nothing to convert, which counts as success, and the key is not
    // created.
    if (rc == ERROR_FILE_NOT_FOUND)
        return TRUE;
    if (rc != ERROR_SUCCESS)
        return Fail(slot, "ConvRegistry_11_12_", 1, rc, nullptr);
    for (BushNode& user : users) {
        if (user.Type() != BUSH_PACK || !user.Pack())
            continue;
        BushPack& p = *user.Pack();
        LONG v = 0;
        // A nonzero IsAlNone becomes three separate flags set to 0, replacing what they held. With
        // 0 or no int value the flags keep their state; the old node goes in either case.
        if (FirstInt(p.FindNode("IsAlNone"), v) && v != 0)
            for (const char* n : {"uAlertIsPlay", "uAlertIsWnd", "uAlertIsEmail"})
                SetIntNode(p, n, 0);
        p.RemoveNode("IsAlNone", TRUE);
        if (FirstInt(p.FindNode("IsCopyNone"), v) && v != 0)
            for (const char* n : {"uCopyIsCopyFold", "uCopyIsCopyFtp"})
                SetIntNode(p, n, 0);
        p.RemoveNode("IsCopyNone", TRUE);
        // Set for each user, even when a value is already there.
        SetIntNode(p, "IsFfnDef", 0);
        if (const BushNode* pos = p.FindNode("FoldPos")) {
            // The number is taken over before FoldPos is removed; a FoldPos that is not an int is
            // dropped without a successor.
            if (FirstInt(pos, v))
                SetIntNode(p, "FrmtFoldType", v);
            p.RemoveNode("FoldPos", TRUE);
        }
        if (const BushNode* fold = p.FindNode("Fold")) {
            // Only a string is carried over, and it replaces a FrmtFold that is already there. A
            // Fold of another type just disappears.
            if (fold->Type() == BUSH_STR && !fold->Strs().empty())
                p.AddNode(std::make_unique<BushNode>("FrmtFold", fold->Strs()[0].c_str()));
            p.RemoveNode("Fold", TRUE);
        }
    }
    // Written back even when no user had old values.
    const LONG wrc = users.SaveToRegistry(HKEY_CURRENT_USER, key);
    if (wrc != ERROR_SUCCESS)
        return Fail(slot, "ConvRegistry_11_12_", 2, wrc, nullptr);
    return TRUE;
}

BOOL ProtectStoredPasswords(ErrorSlot& slot, const char* productKey) {
    bool protectedAny = false;
    for (const char* name : {"Options", "Users"}) {
        CRegOpt store;
        if (!store.ReadRegOpt(slot, CString(productKey ? productKey : "") + "\\" + name, HKEY_CURRENT_USER))
            return FALSE;
        // False means that this store needs no writing, so starts with nothing left to protect
        // don't rewrite the key.
        if (!store.ProtectClearPasswords())
            continue;
        if (!store.WriteRegOpt(slot))
            return FALSE;
        protectedAny = true;
    }
    // the clear text must not stay behind in the hive's write-ahead log
    if (protectedAny)
        RegFlushKey(HKEY_CURRENT_USER);
    return TRUE;
}

void ConvRegistry(const char* productKey, int major, int minor, CRegData* loadedWnd) {
    ErrorSlot& slot = AppErrorSlot();
    int ma = 0, mi = 0;
    // With the version unknown nothing is touched: no step runs, no version is written, and the
    // passwords are left for a later start.
    if (!GetVerOption(slot, productKey, ma, mi)) {
        AddErrorPoint(slot, ErrPoint("App::ConvRegistry_", 1));
        PostErrorRecord(slot);
        return;
    }
    // Folded into one number for comparing: 1.20 gives 1 * 100 + 20 = 120.
    const int v = ma * 100 + mi;
    const int program = major * 100 + minor;
    // Set even when a step fails, because the first step may already have saved Wnd before it
    // failed on another store.
    bool converted = false;
    if (v < program) {
        BOOL ok = TRUE;
        // The steps chain: 100 runs both, 110 only the second, and the second is skipped when the
        // first failed. Any other older version just has the new number written.
        if (v == 100) {
            ok = ConvRegistry_10_11(slot, productKey);
            converted = true;
        }
        if (ok && (v == 100 || v == 110)) {
            ok = ConvRegistry_11_12(slot, productKey);
            converted = true;
        }
        if (!ok)
            PostErrorRecord(slot);
        // also after a failed step: a failed conversion is not tried again
        if (!WriteOptionVersion(slot, productKey, major, minor)) {
            AddErrorPoint(slot, ErrPoint("App::ConvRegistry_", 2));
            PostErrorRecord(slot);
        }
    }
    // a layout newer than the program keeps its version: it was not converted
    if (!ProtectStoredPasswords(slot, productKey)) {
        AddErrorPoint(slot, ErrPoint("App::ConvRegistry_", 3));
        PostErrorRecord(slot);
    }
    // GetRoot tells whether the store was loaded before; if not, there is no path to read again.
    if (converted && loadedWnd && loadedWnd->GetRoot()) {
        if (!loadedWnd->ReadRegOpt(slot, loadedWnd->GetPath(), loadedWnd->GetRoot()))
            PostErrorRecord(slot);
    }
}
