/*
 * Exercises the option conversion and the profile move end to end against registry keys. Helpers
 * build node trees in memory, save them under one product key and read results back by path.
 * Starter plays a program start: it optionally records a layout version, runs ConvRegistry and
 * collects the error points reported. A test therefore seeds the old keys first, then starts or
 * calls a single function, then compares trees, recorded version and sharing mode. The rename
 * rules of ConvOptions22a are checked on packs in memory, without the registry.
 */
#include "SettingsConv.h"

#include "ErrorRecord.h"
#include "InstalledProduct.h"
#include "Registry.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char kKey[] = "Software\\Quorvan\\BENTUserver";

// With an empty sub the result would end in a backslash, so code that means the product key itself
// has to use kKey, as Exists does.
CString Path(const char* sub) {
    return CString(kKey) + "\\" + sub;
}

std::unique_ptr<BushNode> Int(const char* n, LONG v) {
    return std::make_unique<BushNode>(n, v);
}
std::unique_ptr<BushNode> Str(const char* n, const char* v) {
    return std::make_unique<BushNode>(n, v);
}
// The callers fill the inner pack completely before wrapping it here, so trees are built from the
// innermost options outwards.
std::unique_ptr<BushNode> Pack(const char* n, const BushPack& p) {
    return std::make_unique<BushNode>(n, p);
}

// A failed ASSERT leaves only this helper, not the calling test, so the test goes on and its later
// checks fail as well.
void SaveKey(HKEY root, const char* sub, const BushPack& pack) {
    ASSERT_EQ(pack.SaveToRegistry(root, Path(sub)), 0);
}

// A wrong load result is recorded without stopping, and the pack is returned in either case;
// lookups in it then yield the fallback values of IntAt and StrAt.
BushPack LoadKey(HKEY root, const char* sub, LONG expected = 0) {
    BushPack p;
    EXPECT_EQ(p.LoadFromRegistry(root, Path(sub)), expected) << sub;
    return p;
}

// Any failure to open counts as absent, not only a missing key. An empty sub asks for the product
// key itself.
bool Exists(HKEY root, const char* sub) {
    HKEY k = nullptr;
    if (RegOpenKeyEx(root, *sub ? Path(sub) : CString(kKey), 0, KEY_READ, &k) != 0)
        return false;
    RegCloseKey(k);
    return true;
}

// A missing node, a node of another type and an empty one all give -12345, a value no test stores,
// so a comparison fails instead of reading through a null pointer.
LONG IntAt(const BushPack& p, const char* path) {
    const BushNode* n = p.FindPath(path, FALSE);
    return n && n->Type() == BUSH_INT && !n->Ints().empty() ? n->Ints()[0] : -12345;
}

std::string StrAt(const BushPack& p, const char* path) {
    const BushNode* n = p.FindPath(path, FALSE);
    return n && n->Type() == BUSH_STR && !n->Strs().empty() ? n->Strs()[0] : "<none>";
}

// A value the registry image refuses to load (its magic with an unknown node type).
void PutDamagedValue(HKEY root, const char* sub) {
    HKEY k = nullptr;
    // RegCreateKeyEx opens the key if it is there already, so the bad value joins the good ones
    // saved earlier and makes the load of the whole key fail.
    ASSERT_EQ(RegCreateKeyEx(root, Path(sub), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), 0);
    const BYTE bad[] = {0x68, 0x96, 0x79, 0x16, 0x02, 0, 0, 0, 0, 0};
    ASSERT_EQ(RegSetValueEx(k, "Broken", 0, REG_BINARY, bad, sizeof bad), 0);
    RegCloseKey(k);
}

// One simulated start of version 2.41. The reports stay in the object after the call, so a test
// can check both how many failures there were and where they arose.
struct Starter {
    std::vector<std::string> reports;
    void operator()(const char* edition, int major, int minor, int comSet = 0, int comReg = 0) {
        SettingsConvParams p;
        p.productKey = kKey;
        p.edition = CString("EDITION_") + edition;
        p.curMajor = 2;
        p.curMinor = 41;
        p.installedComSet = comSet;
        p.installedComReg = comReg;
        p.programName = "corvane";
        // The error point is copied out during the callback because theLastError is shared state
        // that a later failure may overwrite.
        p.report = [this] { reports.push_back(theLastError.GetPoint().str()); };
        // Passing 0, 0 writes no version, which leaves ConvRegistry to work out the layout from
        // the keys it finds.
        if (major || minor) {
            ASSERT_TRUE(WriteOptionVersion(kKey, major, minor));
        }
        ConvRegistry(p);
    }
};

void ExpectVersion(int major, int minor) {
    int ma = -1, mi = -1;
    ASSERT_TRUE(ReadOptionVersion(kKey, ma, mi));
    EXPECT_EQ(ma, major);
    EXPECT_EQ(mi, minor);
}

// With no old keys there is nothing to convert or move, so even with sharing mode 1 a Profiles
// tree must not appear in either branch, while version and both modes are still recorded.
TEST(SettingsConv, FirstStartRecordsVersionAndModesOnly) {
    dict::test::TestRoot root;
    Starter run;
    run("ALKOR", 0, 0, 1, 1);
    EXPECT_TRUE(run.reports.empty());
    ExpectVersion(2, 41);
    int v = -1;
    ASSERT_TRUE(ReadOptionComSet(kKey, v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(ReadComRegOption(kKey, v));
    EXPECT_EQ(v, 1);
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "Profiles"));
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, "Profiles"));
}

// The 1.00 layout: "Options" with its groups and "View".
void MakeLayout100() {
    BushPack general, record, options, view, schemes;
    general.AddNode(Int("ViewTips", 5));
    general.AddNode(Str("TempFolder", "/old/temp"));
    // The old name carries a different path from FoldTemp below, so the result shows which of the
    // two was kept.
    general.AddNode(Int("DefFolderType", 1));
    general.AddNode(Str("DefFolderThis", "/docs"));
    general.AddNode(Int("ReloadLast", 1));
    record.AddNode(Int("ActiveSchem", 3));
    options.AddNode(Pack("General", general));
    options.AddNode(Pack("Record", record));
    options.AddNode(Str("FoldTemp", "/new/temp")); // the new name exists: it wins
    // The only foot control option in this layout. It gives FCNumbPedal 3 after the last step,
    // whereas the value 0 in the rename test gives 2.
    options.AddNode(Int("FPTypeCtrl", 1));
    view.AddNode(Int("WindowPosX", 10));
    view.AddNode(Int("WindowPosY", 20));
    view.AddNode(Int("WindowHeight", 300));
    view.AddNode(Int("WindowWidth", 400));
    view.AddNode(Int("ShowMark", 1));
    view.AddNode(Str("StepValue", "2.50"));
    // Descending widths, so a conversion that sorted or reversed the columns would show up in the
    // comparison.
    const LONG cols[] = {30, 20, 10};
    view.AddNode(std::make_unique<BushNode>("BookCol", cols, 3));
    schemes.AddNode(Pack("0", BushPack()));
    SaveKey(HKEY_CURRENT_USER, "Options", options);
    SaveKey(HKEY_CURRENT_USER, "View", view);
    SaveKey(HKEY_CURRENT_USER, "WaveSchems", schemes);
}

// No version is stored, so the start depends on the same recognition that GetVerOption shows
// first: 1 * 100 + 0 = 100. The checks then follow the old keys into profile 0, into ListWnd\Main,
// and finally to their removal.
TEST(SettingsConv, AlkorFromLayout100RunsEveryStep) {
    dict::test::TestRoot root;
    MakeLayout100();
    int ma = -1, mi = -1;
    ASSERT_TRUE(GetVerOption(kKey, ma, mi));
    EXPECT_EQ(ma * 100 + mi, 100) << "recognised from the old keys";
    Starter run;
    run("ALKOR", 0, 0);
    EXPECT_TRUE(run.reports.empty()) << (run.reports.empty() ? "" : run.reports[0]);
    ExpectVersion(2, 41);

    const BushPack prof = LoadKey(HKEY_CURRENT_USER, "Profiles");
    EXPECT_EQ(IntAt(prof, "ActiveProf"), 0);
    EXPECT_EQ(StrAt(prof, "0\\NameProf"), "Your profile");
    EXPECT_EQ(IntAt(prof, "0\\Options\\ActiveSchem"), 3);
    EXPECT_EQ(StrAt(prof, "0\\Options\\FoldTemp"), "/new/temp");
    EXPECT_EQ(IntAt(prof, "0\\Options\\FoldDefType"), 1);
    EXPECT_EQ(StrAt(prof, "0\\Options\\FoldDefThis"), "/docs");
    EXPECT_EQ(IntAt(prof, "0\\Options\\SULoadLast"), 1);
    EXPECT_EQ(IntAt(prof, "0\\Options\\ViewShowTips"), 1) << "ViewTips became a flag";
    EXPECT_EQ(IntAt(prof, "0\\Options\\ViewShowMark"), 1);
    EXPECT_EQ(StrAt(prof, "0\\Options\\ViewStepValue"), "2.50");
    EXPECT_EQ(IntAt(prof, "0\\Options\\FCNumbPedal"), 3) << "the last step ran too";
    EXPECT_EQ(prof.FindPath("0\\Options\\General", FALSE), nullptr);
    EXPECT_EQ(prof.FindPath("0\\Options\\Record", FALSE), nullptr);
    const BushNode* cols = prof.FindPath("0\\Options\\BookListCol", FALSE);
    ASSERT_NE(cols, nullptr);
    EXPECT_EQ(cols->Ints(), (std::vector<LONG>{30, 20, 10}));
    EXPECT_NE(prof.FindPath("0\\WaveSchems\\0", FALSE), nullptr);

    const BushPack main = LoadKey(HKEY_CURRENT_USER, "ListWnd\\Main");
    EXPECT_EQ(IntAt(main, "PosX"), 10);
    EXPECT_EQ(IntAt(main, "PosY"), 20);
    // Only the position is carried over from View: the old height of 300 and width of 400 both end
    // up as 100.
    EXPECT_EQ(IntAt(main, "Height"), 100);
    EXPECT_EQ(IntAt(main, "Width"), 100);
    for (const char* gone : {"View", "Options", "WaveSchems"})
        EXPECT_FALSE(Exists(HKEY_CURRENT_USER, gone)) << gone;
}

// The damaged value stops the first step while it loads Options. Exactly one report is expected,
// so the later steps must not run on the unconverted keys, and the version stays at 1.0. View is
// checked because Options itself can no longer be loaded.
TEST(SettingsConv, FailedStepKeepsKeysAndVersionForTheNextStart) {
    dict::test::TestRoot root;
    MakeLayout100();
    PutDamagedValue(HKEY_CURRENT_USER, "Options");
    Starter run;
    run("ALKOR", 1, 0);
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0], "ConvRegistryALKOR_10_20_1");
    ExpectVersion(1, 0);
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, "View"));
    const BushPack view = LoadKey(HKEY_CURRENT_USER, "View");
    EXPECT_EQ(IntAt(view, "WindowPosX"), 10) << "nothing of the failed run was written";
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "Profiles"));
}

// Each row is one start, with the stored version as major * 100 + minor, so 210 becomes 2 and 10.
// The version must end at 2.41 even where no step applies, as for DOMSE.
TEST(SettingsConv, StepTableByEdition) {
    struct Case {
        const char* edition;
        int stored;
        bool profilesMade; // 22prof ran
        bool optionsFixed; // 22_22a ran on a Profiles tree
    } cases[] = {
        {"EVLAN", 220, false, true}, {"EVLAN", 210, true, true},   {"DOMSE", 210, false, false},
        {"ALKOR", 220, true, true},  {"ALKOR", 241, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edition) + " " + std::to_string(c.stored));
        // Created inside the loop because each case counts on not finding the keys of the one
        // before.
        dict::test::TestRoot root;
        BushPack options, profOpts, prof, tree;
        // The 7 here and the 15 in the ready-made profile tell the sources apart: "7.00" can only
        // come from the old Options key, "15.00" only from the existing tree.
        options.AddNode(Int("ASPauseSize", 7));
        SaveKey(HKEY_CURRENT_USER, "Options", options);
        // Where 22prof is expected to run, Profiles is left out so that the tree found afterwards
        // must be its work.
        if (!c.profilesMade) {
            profOpts.AddNode(Int("ASPauseSize", 15));
            prof.AddNode(Str("NameProf", "Mine"));
            prof.AddNode(Pack("Options", profOpts));
            tree.AddNode(Pack("0", prof));
            SaveKey(HKEY_CURRENT_USER, "Profiles", tree);
        }
        Starter run;
        run(c.edition, c.stored / 100, c.stored % 100);
        EXPECT_TRUE(run.reports.empty());
        ExpectVersion(2, 41);
        // The step that makes the profiles also removes its source, so the old key survives
        // exactly where that step did not run.
        EXPECT_EQ(Exists(HKEY_CURRENT_USER, "Options"), !c.profilesMade);
        const BushPack after = LoadKey(HKEY_CURRENT_USER, "Profiles");
        const std::string expected = c.profilesMade ? "7.00" : c.optionsFixed ? "15.00" : "<none>";
        EXPECT_EQ(StrAt(after, "0\\Options\\ASPauseSize"), expected);
    }
}

TEST(SettingsConv, ConvOptions22aRenamesFootControl) {
    BushPack opts;
    opts.AddNode(Int("ASPauseSize", 15));
    opts.AddNode(Int("FPBackStep", 5));
    opts.AddNode(Str("FPRwndSpeed", "1.50"));
    // Present under both names with different values: the old FPEnable is 1, so FCEnable has to
    // change from 0 to 1.
    opts.AddNode(Int("FCEnable", 0));
    opts.AddNode(Int("FPEnable", 1)); // replaces the new node
    opts.AddNode(Int("FPFrwdStep", 4));
    opts.AddNode(Str("FPDeviceName", "Joystick"));
    opts.AddNode(Int("FPTypeCtrl", 0));
    opts.AddNode(Int("FPLeftPedalEvent", 1));
    opts.AddNode(Int("FPLeftPedalFuncID", 2));
    // Deliberately a string where the other two are integers; the option is present, but has no
    // usable number.
    opts.AddNode(Str("FPMiddlePedalFuncID", "x"));
    opts.AddNode(Int("FPRightPedalFuncID", 6));
    BushPack prof;
    prof.AddNode(Pack("Options", opts));
    ConvOptions22a(&prof);
    EXPECT_EQ(StrAt(prof, "Options\\ASPauseSize"), "15.00");
    EXPECT_EQ(StrAt(prof, "Options\\FCBackStep"), "5.00");
    EXPECT_EQ(StrAt(prof, "Options\\FCBackSpeed"), "1.50");
    EXPECT_EQ(IntAt(prof, "Options\\FCEnable"), 1);
    EXPECT_EQ(StrAt(prof, "Options\\FCForwStep"), "4.00");
    EXPECT_EQ(StrAt(prof, "Options\\FCDevName"), "Joystick");
    EXPECT_EQ(IntAt(prof, "Options\\FCDevMainID"), 0x1000000);
    EXPECT_EQ(IntAt(prof, "Options\\FCNumbPedal"), 2);
    const BushNode* funcs = prof.FindPath("Options\\FCPedalFunc", FALSE);
    ASSERT_NE(funcs, nullptr);
    // The left function 2 lands at index 1 and the right function 6 at index 3. The unusable
    // middle one leaves 0 at index 2, and the two ends are 0 too.
    EXPECT_EQ(funcs->Ints(), (std::vector<LONG>{0, 2, 0, 6, 0}));
    // Old names must go even without a new counterpart checked above, such as FPLeftPedalEvent.
    for (const BushNode& n : *prof.FindNode("Options")->Pack(0))
        EXPECT_NE(std::string(n.Name()).substr(0, 2), "FP") << n.Name();

    // The middle pedal is absent here, not just of the wrong type. Both old nodes are still
    // removed, so two nodes go in and none remain.
    BushPack two;
    two.AddNode(Int("FPLeftPedalFuncID", 2));
    two.AddNode(Int("FPRightPedalFuncID", 6));
    BushPack prof2;
    prof2.AddNode(Pack("Options", two));
    ConvOptions22a(&prof2);
    EXPECT_EQ(prof2.FindNode("Options")->Pack(0)->Count(), 0) << "no FCPedalFunc without all three";
    // A null pack is accepted, and a profile without Options must not gain one.
    ConvOptions22a(nullptr);
    BushPack empty;
    ConvOptions22a(&empty);
    EXPECT_EQ(empty.Count(), 0);
}

// A user's profiles holding a shared option and a trace option.
BushPack UserTree(const char* name, const char* trace) {
    // The name shows whose profile a test is looking at, and the trace path shows whose trace
    // option it holds, so the two can be followed separately when a move splits them.
    BushPack opts, prof, tree;
    opts.AddNode(Int("SBEnable", 1));
    opts.AddNode(Str("DebugFile1", trace));
    prof.AddNode(Str("NameProf", name));
    prof.AddNode(Pack("Options", opts));
    tree.AddNode(Int("ActiveProf", 0));
    tree.AddNode(Pack("0", prof));
    return tree;
}

// The stored version equals the current one, so no layout step is due and the change of sharing
// mode from 0 to 1 is the only thing at work.
TEST(SettingsConv, MoveToTheMachineKeepsTraceOptionsWithTheUser) {
    dict::test::TestRoot root;
    SaveKey(HKEY_CURRENT_USER, "Profiles", UserTree("A", "/home/a/t.txt"));
    ASSERT_TRUE(WriteOptionComSet(kKey, 0));
    Starter run;
    run("DOMSE", 2, 41, 1);
    EXPECT_TRUE(run.reports.empty());
    const BushPack machine = LoadKey(HKEY_LOCAL_MACHINE, "Profiles");
    EXPECT_EQ(StrAt(machine, "0\\NameProf"), "A");
    EXPECT_EQ(IntAt(machine, "0\\Options\\SBEnable"), 1);
    EXPECT_EQ(machine.FindPath("0\\Options\\DebugFile1", FALSE), nullptr);
    EXPECT_EQ(StrAt(LoadKey(HKEY_CURRENT_USER, "UserOptions"), "0\\Options\\DebugFile1"), "/home/a/t.txt");
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "Profiles")) << "the user's own source goes";
    int v = -1;
    ASSERT_TRUE(ReadOptionComSet(kKey, v));
    EXPECT_EQ(v, 1);
}

TEST(SettingsConv, MoveNeverOverwritesOrTakesAwaySharedProfiles) {
    dict::test::TestRoot root;
    // to the machine: another user's move came first
    SaveKey(HKEY_LOCAL_MACHINE, "Profiles", UserTree("Shared", "/home/b/t.txt"));
    SaveKey(HKEY_CURRENT_USER, "Profiles", UserTree("Mine", "/home/a/t.txt"));
    // Returns TRUE although nothing was moved: an existing destination is not a failure, and the
    // user's source must then stay, since its contents were not taken over.
    ASSERT_TRUE(MoveProfiles(kKey, 0, 1));
    EXPECT_EQ(StrAt(LoadKey(HKEY_LOCAL_MACHINE, "Profiles"), "0\\NameProf"), "Shared");
    EXPECT_EQ(StrAt(LoadKey(HKEY_CURRENT_USER, "Profiles"), "0\\NameProf"), "Mine");

    // to the user: the shared tree stays; this user's own trace options come back
    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, Path("Profiles")), 0);
    // UserOptions mirrors the layout of Profiles, so the path 0\Options\DebugFile1 matches the
    // same option of profile 0 in the shared tree.
    BushPack mineOpts, mineProf, mine;
    mineOpts.AddNode(Str("DebugFile1", "/home/a/mine.txt"));
    mineProf.AddNode(Pack("Options", mineOpts));
    mine.AddNode(Pack("0", mineProf));
    SaveKey(HKEY_CURRENT_USER, "UserOptions", mine);
    ASSERT_TRUE(MoveProfiles(kKey, 1, 0));
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, "Profiles"));
    const BushPack user = LoadKey(HKEY_CURRENT_USER, "Profiles");
    EXPECT_EQ(StrAt(user, "0\\NameProf"), "Shared");
    EXPECT_EQ(StrAt(user, "0\\Options\\DebugFile1"), "/home/a/mine.txt") << "not user b's";

    // a second run finds the user's tree there and leaves it
    SaveKey(HKEY_CURRENT_USER, "Profiles", UserTree("Changed", "/x"));
    ASSERT_TRUE(MoveProfiles(kKey, 1, 0));
    EXPECT_EQ(StrAt(LoadKey(HKEY_CURRENT_USER, "Profiles"), "0\\NameProf"), "Changed");
}

// The source cannot be loaded, so neither branch may change. The recorded mode 0 still differs
// from the installed 1, and that difference is what makes the next start attempt the move again.
TEST(SettingsConv, FailedMoveIsReportedAndTriedAgain) {
    dict::test::TestRoot root;
    SaveKey(HKEY_CURRENT_USER, "Profiles", UserTree("A", "/t"));
    PutDamagedValue(HKEY_CURRENT_USER, "Profiles");
    ASSERT_TRUE(WriteOptionComSet(kKey, 0));
    Starter run;
    run("DOMSE", 2, 41, 1);
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0], "CMainApp::MovePackInReg_1");
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, "Profiles"));
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, "Profiles"));
    int v = -1;
    ASSERT_TRUE(ReadOptionComSet(kKey, v));
    EXPECT_EQ(v, 0) << "the old mode stays recorded";
}

// The access test has a side effect: it leaves the product key in place, which is checked through
// the empty path.
TEST(SettingsConv, RegistryAccessTest) {
    dict::test::TestRoot root;
    EXPECT_TRUE(TestRegAccess(kKey, 0));
    EXPECT_TRUE(TestRegAccess(kKey, 1));
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, "")) << "the product key is created";
}

} // namespace
