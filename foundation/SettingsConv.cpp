/*
 * Brings settings that an older program version left in the registry to the current layout.
 * ConvRegistry reads the stored version and two install flags, picks the conversion steps for the
 * edition, runs them until one fails, moves the profiles to the other registry branch if needed
 * and then updates the stored markers. A step loads keys into packs, rearranges the nodes and
 * saves them, mostly inside one RegTransaction that ends with Commit. Steps build on each other's
 * layout, so their order matters. Failures go to theLastError and come back as FALSE; a missing
 * source key is not a failure.
 */
#include "SettingsConv.h"

#include "AppOptProf.h"
#include "ErrorRecord.h"
#include "InstalledProduct.h"
#include "MyRegKey.h"
#include "OptProf.h"
#include "Registry.h"
#include "TextHelpers.h"

#include <memory>
#include <strings.h>

namespace {

constexpr UINT IDS_ADMIN_MUST_CONVERT = 58901;

// A null product key counts as empty text, so the path then starts with the backslash.
CString Join(const char* productKey, const char* sub) {
    return CString(productKey ? productKey : "") + "\\" + sub;
}

// Keeps the low 32 bits of the root handle, so the error details show which branch was in use with
// the same length on every platform.
CString RootDump(HKEY root) {
    const DWORD handle = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(root));
    return HexDumpText(&handle, sizeof handle);
}

// A step's failure: its tag, the code, the code's text and the details.
void Fail(const char* tag, LONG code, const char* details = "") {
    theLastError.Set(tag, static_cast<DWORD>(code), GetWinErrText(static_cast<DWORD>(code)), details, 0);
}

// Loads a key into the pack. Sets `found`; a failure other than "not found" is recorded.
bool Load(BushPack& pack, HKEY root, const CString& path, const char* tag, bool& found,
          bool pathDetails = false) {
    const LONG rc = pack.LoadFromRegistry(root, path);
    // found is false both for a missing key and for a failed load; the return value tells the two
    // apart, so callers check it first.
    found = rc == ERROR_SUCCESS;
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND)
        return true;
    Fail(tag, rc, pathDetails ? HexDumpTextSz(path).GetString() : "");
    return false;
}

bool Save(const BushPack& pack, HKEY root, const CString& path, const char* tag) {
    const LONG rc = pack.SaveToRegistry(root, path);
    if (rc == ERROR_SUCCESS)
        return true;
    Fail(tag, rc);
    return false;
}

// The key counts as present when it can be opened for reading. The handle is closed at once, so
// nothing stays open during the save or delete that follows.
bool KeyExists(HKEY root, const CString& path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Accepts a null node, so the result of a search can be passed straight in. For a pack it also
// makes sure that Pack(0) exists, which lets callers dereference it without another test.
bool HasKind(const BushNode* n, LONG type) {
    if (!n || n->Type() != type)
        return false;
    return type != BUSH_PACK || n->Pack(0) != nullptr;
}

// move A -> B inside a pack: when the node at `from` (a path) has the kind, B gets its value
// unless B exists; A is then removed. Returns whether B received a value.
bool MoveValue(BushPack& pack, const char* from, const char* to, LONG type, BushPack* target = nullptr,
               bool asFlag = false) {
    // Without a target the value stays in the same pack, usually rising from a group to the top
    // level.
    BushPack& dest = target ? *target : pack;
    BushNode* old = pack.FindPath(from, FALSE);
    if (!HasKind(old, type))
        return false;
    bool moved = false;
    if (!dict::FindNodeConst(&dest, to)) {
        auto copy = std::make_unique<BushNode>(to, *old);
        // Reduces the first value to 0 or 1, so 17 becomes 1. A node without values is left as it
        // is, because there is no first element to touch.
        if (asFlag && copy->Type() == BUSH_INT && !copy->Ints().empty())
            copy->Ints()[0] = copy->Ints()[0] != 0 ? 1 : 0;
        dest.AddNode(std::move(copy));
        moved = true;
    }
    // The node is removed through its own parent, since a path such as General\TempFolder ends in
    // a sub-pack and not in the pack passed in. After this, old must not be used.
    if (BushPack* holder = old->Parent())
        holder->RemoveNodeOf(old, TRUE);
    return moved;
}

// The edition text carries a prefix: "ALKOR" matches "EDITION_ALKOR" in upper or lower case.
bool IsEdition(const CString& edition, const char* code) {
    return edition.CompareNoCase(CString("EDITION_") + code) == 0;
}

// The value 1 selects the machine branch; other values select the user's branch.
HKEY Branch(int comSet) {
    return comSet == 1 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

void SetIntNode(BushPack& pack, const char* name, LONG v) {
    pack.AddNode(std::make_unique<BushNode>(name, v));
}

void SetStrNode(BushPack& pack, const char* name, const char* v) {
    pack.AddNode(std::make_unique<BushNode>(name, v));
}

} // namespace

// ---------------------------------------------------------------------------------------------

BOOL GetVerOption(const char* productKey, int& major, int& minor) {
    major = 0;
    minor = 0;
    if (ReadOptionVersion(productKey, major, minor))
        return TRUE;
    // Just "not found" means that no version was stored, and then the layout below has to tell.
    // Another error is passed on, because guessing a version could start the wrong steps.
    if (theLastError.GetCode() != ERROR_FILE_NOT_FOUND) {
        theLastError.AddPoint("CMainApp::GetVerOption_1");
        return FALSE;
    }
    major = 0;
    minor = 0;
    BushPack view, options;
    // The guess needs both keys. Without them the version stays 0.0, which ConvRegistry takes as
    // nothing to convert.
    if (view.LoadFromRegistry(HKEY_CURRENT_USER, Join(productKey, "View")) != ERROR_SUCCESS ||
        options.LoadFromRegistry(HKEY_CURRENT_USER, Join(productKey, "Options")) != ERROR_SUCCESS)
        return TRUE;
    // Each test looks for a node that the matching step removes: ActiveSchem inside Record is
    // moved by the 10_20 step, WindowPosX by the 20_21 step. The older mark is tested first, so a
    // store that has both starts at 1.0 and passes through both steps. With neither mark the
    // version is 2.10.
    if (options.FindPath("Record\\ActiveSchem", FALSE)) {
        major = 1;
        minor = 0;
    } else if (view.FindNode("WindowPosX")) {
        major = 2;
        minor = 0;
    } else {
        major = 2;
        minor = 10;
    }
    return TRUE;
}

// Flattens the groups Record and General of the Options key into top-level nodes with new names,
// and moves the tips flag over to the View key.
BOOL ConvRegistryALKOR_10_20(const char* productKey) {
    const CString optPath = Join(productKey, "Options");
    const CString viewPath = Join(productKey, "View");
    // Ties the writes to Options and View together; they count once Commit succeeds, so each early
    // return below leaves before that point.
    dict::RegTransaction tx(HKEY_CURRENT_USER);
    BushPack options, view;
    bool haveOptions = false, haveView = false;
    if (!Load(options, HKEY_CURRENT_USER, optPath, "ConvRegistryALKOR_10_20_1", haveOptions))
        return FALSE;
    if (!haveOptions)
        return TRUE;
    if (!Load(view, HKEY_CURRENT_USER, viewPath, "ConvRegistryALKOR_10_20_2", haveView))
        return FALSE;
    bool viewChanged = false;
    // This value changes packs: it leaves Options and arrives in View as 0 or 1. It has to be
    // taken before the General group is removed further down.
    if (haveView)
        viewChanged = MoveValue(options, "General\\ViewTips", "Tips", BUSH_INT, &view, true);
    // Has to run before Record is removed, as the value lives inside that group.
    bool optChanged = MoveValue(options, "Record\\ActiveSchem", "ActiveSchem", BUSH_INT);
    // The count is compared after both groups are gone. A new node and a removed group can cancel
    // out in the number, but in that case MoveValue has already reported the change.
    const int before = options.Count();
    options.RemoveNode("Record", TRUE);
    optChanged |= MoveValue(options, "General\\TempFolder", "FoldTemp", BUSH_STR);
    optChanged |= MoveValue(options, "General\\DefFolderType", "FoldDefType", BUSH_INT);
    optChanged |= MoveValue(options, "General\\DefFolderThis", "FoldDefThis", BUSH_STR);
    optChanged |= MoveValue(options, "General\\ReloadLast", "SULoadLast", BUSH_INT);
    options.RemoveNode("General", TRUE);
    // the old groups are gone too, so a changed key is always written back
    optChanged |= options.Count() != before || options.FindNode("ActiveSchem") != nullptr;
    if (viewChanged && !Save(view, HKEY_CURRENT_USER, viewPath, "ConvRegistryALKOR_10_20_3"))
        return FALSE;
    if (optChanged && !Save(options, HKEY_CURRENT_USER, optPath, "ConvRegistryALKOR_10_20_4"))
        return FALSE;
    // A failed Commit is a failed step, although both saves returned success before it.
    const LONG rc = tx.Commit();
    if (rc != ERROR_SUCCESS) {
        Fail("ConvRegistryALKOR_10_20_4", rc);
        return FALSE;
    }
    return TRUE;
}

// Moves the window position out of View into its own key ListWnd\Main. With WindowPosX 40 and
// WindowPosY 30, Main gets PosX 40, PosY 30, Height 100 and Width 100.
BOOL ConvRegistryALKOR_20_21(const char* productKey) {
    const CString viewPath = Join(productKey, "View");
    dict::RegTransaction tx(HKEY_CURRENT_USER);
    BushPack view;
    bool haveView = false;
    if (!Load(view, HKEY_CURRENT_USER, viewPath, "ConvRegistryALKOR_20_21_1", haveView))
        return FALSE;
    if (!haveView)
        return TRUE;
    BushPack main;
    const bool posX = MoveValue(view, "WindowPosX", "PosX", BUSH_INT, &main);
    const bool posY = MoveValue(view, "WindowPosY", "PosY", BUSH_INT, &main);
    bool viewChanged = posX || posY;
    // One of the two positions is enough to create the key. The old width and height are dropped
    // rather than carried over, and fixed values of 100 take their place.
    if (main.Count() > 0) {
        SetIntNode(main, "Height", 100);
        SetIntNode(main, "Width", 100);
        view.RemoveNode("WindowHeight", TRUE);
        view.RemoveNode("WindowWidth", TRUE);
        if (!Save(main, HKEY_CURRENT_USER, Join(productKey, "ListWnd\\Main"), "ConvRegistryALKOR_20_21_2"))
            return FALSE;
    }
    // Tied to WindowPosX, the node by which GetVerOption recognises this layout. A RecModeApp that
    // is already there keeps its value.
    if (posX && !view.FindNode("RecModeApp")) {
        SetIntNode(view, "RecModeApp", 0);
        viewChanged = true;
    }
    if (viewChanged && !Save(view, HKEY_CURRENT_USER, viewPath, "ConvRegistryALKOR_20_21_3"))
        return FALSE;
    const LONG rc = tx.Commit();
    if (rc != ERROR_SUCCESS) {
        Fail("ConvRegistryALKOR_20_21_3", rc);
        return FALSE;
    }
    return TRUE;
}

BOOL ConvRegistryALKOR_21_22(const char* productKey) {
    // Pairs of the old name in View and the new name in Options. Some names stay the same and are
    // listed all the same, because a value without a pair is not copied and goes away with the
    // View key.
    static const char* const kCopies[][2] = {
        {"ShowMark", "ViewShowMark"},
        {"RecIns", "RecModeIns"},
        {"RecAppend", "RecModeApp"},
        {"MarkAutoStop", "ViewAutoStop"},
        {"OptActivePage", "ViewOptLastPage"},
        {"StepValue", "ViewStepValue"},
        {"LastUseFolder", "FoldLastUse"},
        {"Tips", "ViewShowTips"},
        {"BookMarks", "ViewShowBook"},
        {"BookAuto", "BookScroll"},
        {"BookCol", "BookListCol"},
        {"HotkeyCol", "HKListCol"},
        {"BookSplitRow0", "BookSplitRow0"},
        {"BookSplitRow1", "BookSplitRow1"},
        {"BookWordWrap", "BookWordWrap"},
        {"BookShowIcon", "BookShowIcon"},
        {"AnnotWordWrap", "ViewNoteWordWrap"},
        {"TypeLevel", "ViewTypeLevel"},
    };
    const CString optPath = Join(productKey, "Options");
    const CString viewPath = Join(productKey, "View");
    dict::RegTransaction tx(HKEY_CURRENT_USER);
    BushPack options, view;
    bool haveOptions = false, haveView = false;
    if (!Load(options, HKEY_CURRENT_USER, optPath, "ConvRegistryALKOR_21_22_1", haveOptions))
        return FALSE;
    if (!Load(view, HKEY_CURRENT_USER, viewPath, "ConvRegistryALKOR_21_22_2", haveView))
        return FALSE;
    // The merge needs both keys; if either is absent, the step succeeds and leaves the registry as
    // it is.
    if (!haveOptions || !haveView)
        return TRUE;
    // A value already in Options wins over the one from View, so newer settings are not
    // overwritten by old ones.
    for (const auto& c : kCopies) {
        const BushNode* old = view.FindNode(c[0]);
        if (old && !options.FindNode(c[1]))
            options.AddNode(std::make_unique<BushNode>(c[1], *old));
    }
    if (!Save(options, HKEY_CURRENT_USER, optPath, "ConvRegistryALKOR_21_22_4"))
        return FALSE;
    // The key is deleted after its values have been saved under Options. "Not found" is accepted,
    // since the goal is that the key is gone.
    const LONG del = RegDeleteTree(HKEY_CURRENT_USER, viewPath);
    if (del != ERROR_SUCCESS && del != ERROR_FILE_NOT_FOUND) {
        Fail("ConvRegistryALKOR_21_22_3", del);
        return FALSE;
    }
    const LONG rc = tx.Commit();
    if (rc != ERROR_SUCCESS) {
        Fail("ConvRegistryALKOR_21_22_4", rc);
        return FALSE;
    }
    return TRUE;
}

namespace {
// The administrator test of the machine-branch steps.
bool AdminCheck(const char* productKey, int storedComSet, const char* tag, const char* programName) {
    // Permission matters for the machine branch alone; the user's own branch passes without a
    // test.
    if (storedComSet != 1 || TestRegAccess(productKey, 1))
        return true;
    // The record carries code 0 and a ready message with the program's name instead of a system
    // error text, and it is shown with the exclamation icon.
    theLastError.Set(tag, 0, FormatRes(IDS_ADMIN_MUST_CONVERT, programName ? programName : ""), "",
                     MB_ICONEXCLAMATION);
    return false;
}
} // namespace

// Gathers the four separate keys into profile 0 of a new Profiles tree, so that Options becomes
// Profiles\0\Options.
BOOL ConvRegistryALKOR_22prof(const char* productKey, int storedComSet, const char* programName) {
    // Asked before the transaction starts, so a user without the rights gets the message and
    // nothing has been written.
    if (!AdminCheck(productKey, storedComSet, "ConvRegistryALKOR_22prof_1", programName))
        return FALSE;
    const HKEY root = Branch(storedComSet);
    const CString profPath = Join(productKey, "Profiles");
    static const char* const kKeys[] = {"Options", "WaveSchems", "WaveDevIn", "WaveDevOut"};
    dict::RegTransaction tx(root);
    if (KeyExists(root, profPath))
        return TRUE; // already converted (in the machine branch: by another user's start)
    BushPack prof;
    bool any = false;
    for (const char* k : kKeys) {
        BushPack pack;
        bool found = false;
        // The path is passed on as error details because the same tag serves four keys.
        if (!Load(pack, root, Join(productKey, k), "ConvRegistryALKOR_22prof_2", found, true))
            return FALSE;
        if (found) {
            prof.AddNode(std::make_unique<BushNode>(k, pack));
            any = true;
        }
    }
    if (!any)
        return TRUE; // nothing to convert; the option store makes its profile on demand
    // The same name the option store gives to a profile it creates itself, so converted and fresh
    // installations look alike.
    SetStrNode(prof, "NameProf", "Your profile");
    BushPack tree;
    // ActiveProf has to match the node name "0" used for the profile on the next line.
    SetIntNode(tree, "ActiveProf", 0);
    tree.AddNode(std::make_unique<BushNode>("0", prof));
    tree.SetCompareMode(BUSH_COMPARE_NOCASE);
    if (!Save(tree, root, profPath, "ConvRegistryALKOR_22prof_4"))
        return FALSE;
    // The sources go after the tree has been saved. A key that was not there to begin with is no
    // error, as one of the four was enough to get here.
    for (const char* k : kKeys) {
        const CString path = Join(productKey, k);
        const LONG rc = RegDeleteTree(root, path);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
            Fail("ConvRegistryALKOR_22prof_3", rc, HexDumpTextSz(path));
            return FALSE;
        }
    }
    const LONG rc = tx.Commit();
    if (rc != ERROR_SUCCESS) {
        Fail("ConvRegistryALKOR_22prof_4", rc);
        return FALSE;
    }
    return TRUE;
}

BOOL ConvRegistryALKOR_22_22a(const char* productKey, int storedComSet, const char* programName) {
    if (!AdminCheck(productKey, storedComSet, "ConvRegistryALKOR_22_22a_1", programName))
        return FALSE;
    const HKEY root = Branch(storedComSet);
    const CString profPath = Join(productKey, "Profiles");
    BushPack tree;
    bool found = false;
    if (!Load(tree, root, profPath, "ConvRegistryALKOR_22_22a_2", found))
        return FALSE;
    if (!found)
        return TRUE;
    // The tree also holds plain values such as ActiveProf; the kind test skips these and lets
    // through the profile packs, the general one included. A second run finds neither the old
    // names nor the old kinds it converts, so repeating the step does no harm.
    for (BushNode& n : tree)
        if (HasKind(&n, BUSH_PACK))
            ConvOptions22a(n.Pack(0));
    return Save(tree, root, profPath, "ConvRegistryALKOR_22_22a_3") ? TRUE : FALSE;
}

void ConvOptions22a(BushPack* profPack) {
    if (!profPack)
        return;
    BushNode* optNode = profPack->FindNode("Options");
    if (!HasKind(optNode, BUSH_PACK))
        return;
    BushPack& o = *optNode->Pack(0);
    // The option store keeps doubles as text with two decimals and treats an integer node as the
    // wrong kind, so a stored 5 has to become "5.00". A node without values gives "0.00".
    auto fixed2 = [](const BushNode* n) { return dict::FormatFixed2(n->Ints().empty() ? 0 : n->Ints()[0]); };

    // Tested for the integer kind, so a value that is text already stays untouched. The new text
    // is built before the node of the same name is replaced.
    if (BushNode* n = o.FindNode("ASPauseSize"); HasKind(n, BUSH_INT))
        SetStrNode(o, "ASPauseSize", fixed2(n));
    // foot-pedal options renamed; the new node replaces one that exists
    auto convert = [&o](const char* from, auto&& make) {
        BushNode* n = o.FindNode(from);
        if (!n)
            return false;
        // The new node is built first, because it is made from the old one. A null result means
        // the wrong kind: the old node then stays under its old name and the caller gets false.
        std::unique_ptr<BushNode> made = make(*n);
        if (!made)
            return false;
        o.RemoveNodeOf(n, TRUE);
        o.AddNode(std::move(made));
        return true;
    };
    // Returns a maker for convert. The name is captured by value because the parameter is gone
    // when the maker runs; fixed2 lives until the function ends and can be held by reference.
    auto intAsText = [&fixed2](const char* to) {
        return [to, &fixed2](const BushNode& n) -> std::unique_ptr<BushNode> {
            return HasKind(&n, BUSH_INT) ? std::make_unique<BushNode>(to, fixed2(&n).GetString()) : nullptr;
        };
    };
    auto copyAs = [](const char* to) {
        return [to](const BushNode& n) -> std::unique_ptr<BushNode> {
            return std::make_unique<BushNode>(to, n);
        };
    };
    // Steps change from integer to text, so 3 becomes "3.00"; the speeds, the enable flag and the
    // device name keep their value and get just a new name.
    convert("FPBackStep", intAsText("FCBackStep"));
    convert("FPRwndSpeed", copyAs("FCBackSpeed"));
    convert("FPEnable", copyAs("FCEnable"));
    convert("FPFrwdSpeed", copyAs("FCForwSpeed"));
    convert("FPFrwdStep", intAsText("FCForwStep"));
    // The main id is written only along with a converted device name, so a profile without one
    // gets neither node.
    if (convert("FPDeviceName", copyAs("FCDevName")))
        SetIntNode(o, "FCDevMainID", 0x1000000);
    // The old value picks the pedal count: nonzero gives 3, zero or an empty node gives 2.
    convert("FPTypeCtrl", [](const BushNode& n) -> std::unique_ptr<BushNode> {
        if (!HasKind(&n, BUSH_INT))
            return nullptr;
        return std::make_unique<BushNode>("FCNumbPedal",
                                          static_cast<LONG>(!n.Ints().empty() && n.Ints()[0] ? 3 : 2));
    });
    for (const char* gone : {"FPLeftPedalEvent", "FPMiddlePedalEvent", "FPReghtPedalEvent"})
        o.RemoveNode(gone, TRUE);
    const BushNode* l = o.FindNode("FPLeftPedalFuncID");
    const BushNode* m = o.FindNode("FPMiddlePedalFuncID");
    const BushNode* r = o.FindNode("FPRightPedalFuncID");
    // The three single values become one array of five with zeros at both ends: 4, 5 and 6 give
    // {0, 4, 5, 6, 0}. All three nodes must exist; one of the wrong kind counts as 0.
    if (l && m && r) {
        auto val = [](const BushNode* n) -> LONG {
            return HasKind(n, BUSH_INT) && !n->Ints().empty() ? n->Ints()[0] : 0;
        };
        const LONG funcs[] = {0, val(l), val(m), val(r), 0};
        o.AddNode(std::make_unique<BushNode>("FCPedalFunc", funcs, 5));
    }
    // Runs whether or not the array was made, so no old name is left. The pointers l, m and r are
    // dead from here on.
    for (const char* gone : {"FPLeftPedalFuncID", "FPMiddlePedalFuncID", "FPRightPedalFuncID"})
        o.RemoveNode(gone, TRUE);
}

// ---------------------------------------------------------------------------------------------

BOOL MovePackInReg(HKEY srcRoot, const char* srcPath, HKEY dstRoot, const char* dstPath,
                   const std::function<BOOL(BushPack&)>& adjust) {
    // Built up front because the load, save and delete failures report the same source and
    // destination.
    const CString details =
        HexDumpTextSz(srcPath) + RootDump(srcRoot) + HexDumpTextSz(dstPath) + RootDump(dstRoot);
    BushPack pack;
    LONG rc = pack.LoadFromRegistry(srcRoot, srcPath);
    if (rc == ERROR_FILE_NOT_FOUND)
        return TRUE;
    if (rc != ERROR_SUCCESS) {
        Fail("CMainApp::MovePackInReg_1", rc, details);
        return FALSE;
    }
    if (KeyExists(dstRoot, dstPath))
        return TRUE; // somebody's settings are there already: keep both as they are
    // Called when the source is loaded and the destination is known to be free. It may change the
    // pack before it is saved; on FALSE it has recorded its own error, and neither the source nor
    // the destination key has been written by this function.
    if (adjust && !adjust(pack))
        return FALSE;
    // The copy is written before the source is removed, so a failed save leaves the settings where
    // they were.
    rc = pack.SaveToRegistry(dstRoot, dstPath);
    if (rc != ERROR_SUCCESS) {
        Fail("CMainApp::MovePackInReg_3", rc, details);
        return FALSE;
    }
    if (srcRoot == HKEY_LOCAL_MACHINE)
        return TRUE; // shared by every user: one user's start never takes it away
    rc = RegDeleteTree(srcRoot, srcPath);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        Fail("CMainApp::MovePackInReg_2", rc, details);
        return FALSE;
    }
    return TRUE;
}

BOOL MoveProfiles(const char* productKey, int storedComSet, int installedComSet) {
    // Both flags are reduced to yes or no first, so that equal branches end the call without
    // touching the registry.
    const bool srcMachine = storedComSet != 0;
    const bool dstMachine = installedComSet != 0;
    if (srcMachine == dstMachine)
        return TRUE;
    const CString path = Join(productKey, "Profiles");
    const CString userPath = Join(productKey, "UserOptions");
    auto adjust = [&](BushPack& tree) -> BOOL {
        // Needed for its list of user options and, on the way out of the machine branch, as a
        // workspace. ReadRegOpt is not called on it, so it is tied to no registry key.
        CAppOptProf vocabulary;
        if (dstMachine) {
            // into the shared tree: this user's trace and path options stay with the user
            BushPack mine;
            vocabulary.SplitUserOptions(tree, mine);
            // Saved before the shared tree is written. If this fails, the move stops and the
            // user's profiles stay complete in the old place.
            const LONG rc = mine.SaveToRegistry(HKEY_CURRENT_USER, userPath);
            if (rc != ERROR_SUCCESS) {
                Fail("CMainApp::MoveProfiles_1", rc, HexDumpTextSz(userPath));
                return FALSE;
            }
            return TRUE;
        }
        // out of the shared tree: another user's trace and path options are not taken along
        BushPack others;
        // Takes the user options out of the tree; the pack others is then dropped on purpose.
        vocabulary.SplitUserOptions(tree, others);
        BushPack mine;
        const LONG rc = mine.LoadFromRegistry(HKEY_CURRENT_USER, userPath);
        // A user without a UserOptions key is normal: mine stays empty and the merge adds nothing.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
            Fail("CMainApp::MoveProfiles_1", rc, HexDumpTextSz(userPath));
            return FALSE;
        }
        // The store merges into its own tree, so the stripped tree goes in, the user's options are
        // added to matching profiles, and a deep copy comes back as the pack to be saved.
        vocabulary.SetProfiles(tree);
        vocabulary.MergeUserOptions(mine);
        tree = vocabulary.GetProfiles();
        return TRUE;
    };
    return MovePackInReg(Branch(srcMachine ? 1 : 0), path, Branch(dstMachine ? 1 : 0), path, adjust);
}

BOOL TestRegAccess(const char* productKey, int commonSet) {
    CMyRegKey key;
    // Asks for the rights that a conversion needs. Only a refusal counts as no access; a missing
    // key gives TRUE, so the result does not prove that the key exists.
    const RegResult r =
        key.Open(Branch(commonSet), productKey, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE);
    key.Close();
    return r.error == ERROR_ACCESS_DENIED ? FALSE : TRUE;
}

// ---------------------------------------------------------------------------------------------

void ConvRegistry(const SettingsConvParams& p) {
    const char* key = p.productKey;
    // The callback is optional. It is called right after a failure, while theLastError still
    // describes it.
    auto report = [&p]() {
        if (p.report)
            p.report();
    };
    int major = 0, minor = 0;
    if (!GetVerOption(key, major, minor)) {
        theLastError.AddPoint("CMainApp::ConvRegistry_1");
        report();
        // A version of 0 selects no steps, so an unreadable version does not start a conversion.
        major = minor = 0;
    }
    // missing values count as 0; they are recorded below
    bool comSetKnown = true, comRegStored = true, comSetStored = true;
    int storedComReg = 0, storedComSet = 0;
    if (!ReadComRegOption(key, storedComReg)) {
        storedComReg = 0;
        comRegStored = false;
        // A missing value is expected on a first start and is not reported; other errors are.
        if (theLastError.GetCode() != ERROR_FILE_NOT_FOUND) {
            theLastError.AddPoint("CMainApp::ConvRegistry_2");
            report();
        }
    }
    if (!ReadOptionComSet(key, storedComSet)) {
        storedComSet = 0;
        comSetStored = false;
        if (theLastError.GetCode() != ERROR_FILE_NOT_FOUND) {
            // The branch that holds the profiles is unknown now, so the move below is left out
            // instead of working from a guess.
            comSetKnown = false;
            theLastError.AddPoint("CMainApp::ConvRegistry_3");
            report();
        }
    }

    // Puts the version into one number: 2 and 10 give 210, 1 and 0 give 100. This is the form the
    // cases below use.
    const int stored = major * 100 + minor;
    const int current = p.curMajor * 100 + p.curMinor;
    bool stepsOk = true;
    if (stored != 0 && stored != current) {
        using Step = std::function<BOOL()>;
        const Step s10_20 = [&] { return ConvRegistryALKOR_10_20(key); };
        const Step s20_21 = [&] { return ConvRegistryALKOR_20_21(key); };
        const Step s21_22 = [&] { return ConvRegistryALKOR_21_22(key); };
        const Step s22prof = [&] { return ConvRegistryALKOR_22prof(key, storedComSet, p.programName); };
        const Step s22_22a = [&] { return ConvRegistryALKOR_22_22a(key, storedComSet, p.programName); };
        std::vector<Step> steps;
        // Every case runs the same chain from a later starting point. A store at 210 skips the
        // first two steps, because their old layouts are behind it.
        if (IsEdition(p.edition, "ALKOR")) {
            switch (stored) {
            case 100:
                steps = {s10_20, s20_21, s21_22, s22prof, s22_22a};
                break;
            case 200:
                steps = {s20_21, s21_22, s22prof, s22_22a};
                break;
            case 210:
                steps = {s21_22, s22prof, s22_22a};
                break;
            case 220:
                steps = {s22prof, s22_22a};
                break;
            default:
                break;
            }
        } else if (IsEdition(p.edition, "EVLAN")) {
            if (stored == 210)
                steps = {s21_22, s22prof, s22_22a};
            else if (stored == 220)
                steps = {s22_22a};
        }
        // Stops at the first failure, since a later step expects the layout the earlier one
        // leaves. One report is made for the failed step.
        for (const Step& s : steps) {
            if (!s()) {
                stepsOk = false;
                report();
                break;
            }
        }
    }

    bool moveOk = true;
    // Runs after the steps, because they look for the settings in the branch named by the stored
    // flag, not by the installed one.
    if (comSetKnown && storedComSet != p.installedComSet) {
        if (!MoveProfiles(key, storedComSet, p.installedComSet)) {
            moveOk = false;
            report();
        }
    }
    // The new version is stored only when no step failed. After a failure the old number stays, so
    // the next start tries the steps again.
    if (stored != current && stepsOk) {
        if (!WriteOptionVersion(key, p.curMajor, p.curMinor)) {
            theLastError.AddPoint("CMainApp::ConvRegistry_4");
            report();
        }
    }
    // Written also when the value was missing, even if the installed value equals the assumed 0,
    // so that the next start finds one.
    if (!comRegStored || p.installedComReg != storedComReg) {
        if (!WriteComRegOption(key, p.installedComReg)) {
            theLastError.AddPoint("CMainApp::ConvRegistry_5");
            report();
        }
    }
    // After a failed move the stored flag must keep naming the old branch; with the new value the
    // next start would see no difference and leave the profiles behind.
    if ((!comSetStored || p.installedComSet != storedComSet) && moveOk) {
        if (!WriteOptionComSet(key, p.installedComSet)) {
            theLastError.AddPoint("CMainApp::ConvRegistry_6");
            report();
        }
    }
}
