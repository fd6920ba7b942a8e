/*
 * Checks the option store through its public calls and, where the stored form matters, through the
 * nodes it leaves in its packs. TestStore supplies fixed defaults, checks and a string correction,
 * so an expected result shows which layer or fallback answered. The look-up tests put nodes into
 * layers and read them back, the profile tests follow ids and names through create, clone, import
 * and delete, and the registry tests write with one store and read with another. The last test
 * runs readers against a writing thread.
 */
#include "OptProf.h"

#include "ErrorRecord.h"
#include "Registry.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A store with a small vocabulary: "Num" defaults to 42 and 7 is invalid for it; "Dbl"
// defaults to 2.5 and must be at least 1.0 unless "Zero" allows 0.0; "Path" is kept per user.
class TestStore : public COptProf {
public:
    int GetDefInt(const char* name) override { return std::strcmp(name, "Num") == 0 ? 42 : 0; }
    BOOL GetDefBool(const char* name) override { return std::strcmp(name, "Flag") == 0; }
    double GetDefDouble(const char* name) override { return std::strcmp(name, "Dbl") == 0 ? 2.5 : 0.0; }
    CString GetDefStr(const char* name) override { return std::strcmp(name, "Text") == 0 ? "def" : ""; }
    // Follows the same contract as GetArr: the full count 3 comes back whatever the capacity, even
    // with a null buffer, while the copy stops at the smaller of cap and 3.
    int GetDefArr(const char* name, int* buf, int cap) override {
        static const int def[] = {9, 8, 7};
        if (std::strcmp(name, "Arr") != 0)
            return 0;
        for (int i = 0; buf && i < cap && i < 3; ++i)
            buf[i] = def[i];
        return 3;
    }
    // The value 7 exists to fail: a node holding 7 is found, rejected here and answered with 42.
    BOOL CheckInt(const char* name, int v) override { return !(std::strcmp(name, "Num") == 0 && v == 7); }
    BOOL CheckDouble(const char* name, double v) override {
        return std::strcmp(name, "Dbl") != 0 || v >= 1.0;
    }
    // One zero element rejects the whole array, so {4, 0} fails. An empty array passes.
    BOOL CheckArr(const char*, const int* v, int n) override {
        for (int i = 0; i < n; ++i)
            if (v[i] == 0)
                return FALSE;
        return TRUE;
    }
    // The added mark makes the correction visible: a stored "mine" reads as "mine!" and the
    // default reads as "def!". It also means that "Text" can't read as empty, which the thread
    // test relies on.
    CString CorrectStr(const char* name, const CString& t) override {
        return std::strcmp(name, "Text") == 0 ? t + "!" : t;
    }
    BOOL IsUserOption(const char* name) const override { return strcasecmp(name, "Path") == 0; }
};

const char kKey[] = "Software\\Quorvan\\TestProduct";

std::unique_ptr<BushNode> IntNode(const char* name, LONG v) {
    return std::make_unique<BushNode>(name, v);
}
std::unique_ptr<BushNode> StrNode(const char* name, const char* v) {
    return std::make_unique<BushNode>(name, v);
}

// A tree with profiles 1 "Work" (active) and 2 "Home".
BushPack TwoProfiles() {
    BushPack tree;
    tree.AddNode(IntNode("ActiveProf", 1));
    // Both profiles get an empty Options pack, so tests can add nodes to it directly. The ids are
    // node names, hence text and not numbers.
    for (auto [id, name] : {std::pair{"1", "Work"}, std::pair{"2", "Home"}}) {
        BushPack prof;
        prof.AddNode(StrNode("NameProf", name));
        prof.AddNode(std::make_unique<BushNode>("Options", BushPack()));
        tree.AddNode(std::make_unique<BushNode>(id, prof));
    }
    return tree;
}

enum Layer { Override, CmdLine, General, Active };

// Index 0 is the override pack, 1 the command line, 2 the general profile and 3 the active one.
// That is the look-up order, and it must match the packs array in the test below.
struct LayerCase {
    const char* what;
    // nodes per layer; kind 'i' int, 's' str, 'e' int without values, 0 none
    char kind[4];
    LONG value[4];
    int expected;
};

TEST(OptProfLookUp, FirstLayerHoldingTheNameDecides) {
    const LayerCase cases[] = {
        {"only the active profile", {0, 0, 0, 'i'}, {0, 0, 0, 5}, 5},
        {"general before active", {0, 0, 'i', 'i'}, {0, 0, 3, 5}, 3},
        {"general int beats active str", {0, 0, 'i', 's'}, {0, 0, 3, 0}, 3},
        {"wrong kind in the first layer gives the default", {0, 0, 's', 'i'}, {0, 0, 0, 5}, 42},
        {"command line before the profiles", {0, 'i', 'i', 'i'}, {0, 9, 3, 5}, 9},
        {"override before everything", {'i', 'i', 'i', 'i'}, {1, 9, 3, 5}, 1},
        {"failed check gives the default, not a lower layer", {0, 0, 'i', 'i'}, {0, 0, 7, 5}, 42},
        {"int node without values gives the default", {0, 'e', 0, 'i'}, {0, 0, 0, 5}, 42},
        {"no layer has it", {0, 0, 0, 0}, {0, 0, 0, 0}, 42},
    };
    // The store is built anew for each row, so nodes of one case can't answer in the next. For
    // example, the row with 7 in general and 5 in active stops at the 7, which CheckInt rejects,
    // and yields 42; the 5 is not tried.
    for (const LayerCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestStore store;
        store.SetProfiles(TwoProfiles());
        // The store keeps just the pointer, so this pack has to live until the last look-up of the
        // row. It is attached even when it stays empty, which also shows that an empty layer
        // passes the question on.
        BushPack override;
        store.SetOverridePack(&override);
        // The two Options getters create what is missing; TwoProfiles has no general profile, so
        // this call makes it.
        BushPack* packs[4] = {&override, &store.GetCmdLinePack(), store.GetGeneralOptions(),
                              store.GetActiveOptions()};
        for (int l = 0; l < 4; ++l) {
            if (c.kind[l] == 'i')
                packs[l]->AddNode(IntNode("Num", c.value[l]));
            else if (c.kind[l] == 's')
                packs[l]->AddNode(StrNode("Num", "5"));
            else if (c.kind[l] == 'e')
                packs[l]->AddNode(std::make_unique<BushNode>("Num", nullptr, 0));
        }
        EXPECT_EQ(store.GetInt("Num"), c.expected);
    }
}

// An override of 0 has to beat a stored 1: the presence of the node decides, not whether its value
// is true. Any nonzero integer reads as 1, shown with 17.
TEST(OptProfLookUp, OverrideFlagWinsAndBoolIsZeroOrOne) {
    TestStore store;
    store.SetProfiles(TwoProfiles());
    store.GetActiveOptions()->AddNode(IntNode("SBEnable", 1));
    store.GetActiveOptions()->AddNode(IntNode("Other", 17));
    BushPack override;
    override.AddNode(IntNode("SBEnable", 0));
    store.SetOverridePack(&override);
    EXPECT_EQ(store.GetBool("SBEnable"), 0);
    EXPECT_EQ(store.GetBool("Other"), 1);
    // Without the override layer the value in the active profile shows through again, since the
    // override did not change the tree.
    store.SetOverridePack(nullptr);
    EXPECT_EQ(store.GetBool("SBEnable"), 1);
    EXPECT_EQ(store.GetBool("Flag"), 1); // default
}

// The defaults compare with case, so a missed node would give 0 for "NUM" and 42 for "Num".
// Reading 11 for both proves that the command-line node was found.
TEST(OptProfLookUp, CommandLineNamesIgnoreCase) {
    TestStore store;
    store.GetCmdLinePack().AddNode(IntNode("num", 11));
    EXPECT_EQ(store.GetInt("NUM"), 11);
    EXPECT_EQ(store.GetInt("Num"), 11);
}

TEST(OptProfLookUp, DoublesAreTextWithTwoDecimals) {
    TestStore store;
    store.SetDouble("Dbl", 1.005, FALSE);
    const BushNode* n = store.GetActiveOptions()->FindNode("Dbl");
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->Type(), BUSH_STR);
    EXPECT_EQ(n->Strs()[0], "1.00"); // "%.2f" of 1.005 (just below it in binary), with a point in any locale
    EXPECT_DOUBLE_EQ(store.GetDouble("Dbl"), 1.0);

    // SetStr puts a text node where SetDouble had put one, so GetDouble parses whatever text is
    // there. "12.5kg" gives 12.5, which also passes the minimum of 1.0.
    store.SetStr("Dbl", "12.5kg", FALSE);
    EXPECT_DOUBLE_EQ(store.GetDouble("Dbl"), 12.5) << "the leading number counts";
    store.SetStr("Dbl", "abc", FALSE);
    EXPECT_DOUBLE_EQ(store.GetDouble("Dbl"), 2.5) << "0.0 fails the check: default";
    store.SetStr("Other", "abc", FALSE);
    EXPECT_DOUBLE_EQ(store.GetDouble("Other"), 0.0) << "0.0 passes: no number reads as 0.0";
    // The integer node replaces the text node under the same name. GetDouble wants text, so the 3
    // is not converted and the default 2.5 answers.
    store.SetInt("Dbl", 3, FALSE);
    EXPECT_DOUBLE_EQ(store.GetDouble("Dbl"), 2.5) << "an int node is the wrong kind";
    store.SetDouble("Neg", -3.456, TRUE);
    EXPECT_EQ(store.GetGeneralOptions()->FindNode("Neg")->Strs()[0], "-3.46");
}

TEST(OptProfLookUp, StringsArraysAndBlocks) {
    TestStore store;
    EXPECT_EQ(store.GetStr("Text"), "def!") << "the default passes the correction too";
    store.SetStr("Text", "mine", FALSE);
    EXPECT_EQ(store.GetStr("Text"), "mine!");

    int buf[4] = {-1, -1, -1, -1};
    // Nothing is stored yet, so the count comes from GetDefArr. A null buffer with capacity 0 is
    // the way to ask for the size first.
    EXPECT_EQ(store.GetArr("Arr", nullptr, 0), 3);
    const int five[] = {1, 2, 3, 4, 5};
    store.SetArr("Arr", five, 5, FALSE);
    EXPECT_EQ(store.GetArr("Arr", nullptr, 0), 5);
    // Of five stored values two are copied and the third slot keeps its -1, so a caller must
    // compare the returned count with its capacity before using the buffer.
    EXPECT_EQ(store.GetArr("Arr", buf, 2), 5) << "the stored count, only capacity copied";
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[1], 2);
    EXPECT_EQ(buf[2], -1);
    const int withZero[] = {4, 0};
    store.SetArr("Arr", withZero, 2, FALSE);
    // The zero fails CheckArr, so count and contents both come from the default: 3 is returned and
    // the buffer starts with 9, not with the stored 4.
    EXPECT_EQ(store.GetArr("Arr", buf, 4), 3) << "a failing array gives the default";
    EXPECT_EQ(buf[0], 9);

    const BYTE block[] = {1, 2, 3};
    BYTE out[2] = {0, 0};
    store.SetBin("Blk", block, 3, FALSE);
    EXPECT_EQ(store.GetBin("Blk", nullptr, 0), 3);
    // Blocks follow the array rule: length 3 is returned although two bytes fit.
    EXPECT_EQ(store.GetBin("Blk", out, 2), 3);
    EXPECT_EQ(out[1], 2);
    store.SetBin("Blk", block, 0, FALSE);
    EXPECT_EQ(store.GetBin("Blk", out, 2), 0) << "an empty block is no value";
    store.SetInt("Blk", 1, FALSE);
    EXPECT_EQ(store.GetBin("Blk", nullptr, 0), 0);
}

TEST(OptProfLookUp, SettersWriteGeneralOrActiveOnlyAndIsStoredSkipsGeneral) {
    TestStore store;
    // With profile 1 active, TRUE as the last setter argument must reach 999999 and FALSE must
    // reach profile 1, without a copy in the other.
    store.SetProfiles(TwoProfiles());
    store.SetInt("G", 1, TRUE);
    store.SetInt("A", 2, FALSE);
    EXPECT_NE(store.GetGeneralOptions()->FindNode("G"), nullptr);
    EXPECT_EQ(store.GetActiveOptions()->FindNode("G"), nullptr);
    EXPECT_NE(store.GetActiveOptions()->FindNode("A"), nullptr);
    EXPECT_EQ(store.GetCmdLinePack().Count(), 0);
    // A look-up of "G" would find the general node, yet IsStored does not ask that layer, so the
    // two answers may differ.
    EXPECT_FALSE(store.IsStored("G"));
    EXPECT_TRUE(store.IsStored("A"));
    store.GetCmdLinePack().AddNode(IntNode("C", 1));
    EXPECT_TRUE(store.IsStored("c"));
}

TEST(OptProfProfiles, FirstLookUpInEmptyTreeCreatesYourProfileAndGeneral) {
    TestStore store;
    // Asking for the count or the active id must not create anything. The first value look-up
    // does, and from then on profile 0 and the general profile exist.
    EXPECT_EQ(store.GetProfCount(), 0);
    EXPECT_EQ(store.GetActiveProf(), -1);
    EXPECT_EQ(store.GetInt("Num"), 42);
    EXPECT_EQ(store.GetProfCount(), 1);
    EXPECT_EQ(store.GetActiveProf(), 0);
    EXPECT_EQ(store.GetProfName(0), "Your profile");
    EXPECT_EQ(store.GetProfName(OPT_GENERAL_PROF), "General profile (999999)");
    EXPECT_EQ(store.GetProfIdAt(0), 0);
    EXPECT_EQ(store.GetProfIdAt(1), -1) << "the general profile is never listed";
}

TEST(OptProfProfiles, NewProfNamesAndIds) {
    TestStore store;
    EXPECT_EQ(store.GetNewProfId(), 0);
    // The id rule depends on whether the tree is empty: an empty one gives 0, but the ActiveProf
    // node alone is enough to make the first id 1.
    store.SetActiveProf(5); // a tree holding only ActiveProf
    EXPECT_EQ(store.GetNewProfId(), 1);
    EXPECT_EQ(store.NewProf(-1, -1), 1);
    EXPECT_EQ(store.NewProf(-1, -1), 2);
    EXPECT_EQ(store.NewProf(-1, 10), 10) << "a free requested id is used";
    // After id 10 exists the next id is 11, not 3, so gaps in the numbering are not filled.
    EXPECT_EQ(store.NewProf(-1, 2), 11) << "a taken one is not";
    EXPECT_EQ(store.GetProfName(1), "New profile");
    EXPECT_EQ(store.GetProfName(2), "New profile (1)");
    EXPECT_EQ(store.GetProfName(10), "New profile (2)");
    EXPECT_EQ(store.GetActiveProf(), -1) << "NewProf leaves ActiveProf alone (5 does not exist)";

    store.SetProfName(1, "Work");
    store.SetProfNote(1, "note");
    store.SetProfReadOnly(1, 1);
    EXPECT_EQ(store.NewProf(99, -1), -1) << "a missing source";
    // Both clones come from profile 1. The first takes "Work - clone"; the second finds that name
    // in use and gets " (1)" appended.
    const int c1 = store.NewProf(1, -1);
    const int c2 = store.NewProf(1, -1);
    EXPECT_EQ(store.GetProfName(c1), "Work - clone");
    EXPECT_EQ(store.GetProfName(c2), "Work - clone (1)");
    EXPECT_EQ(store.GetProfNote(c1), "note") << "a clone copies the pack";
    EXPECT_EQ(store.IsProfReadOnly(c1), 1);
    EXPECT_EQ(store.FindProfByName("work"), 1);
    EXPECT_EQ(store.FindProfByName("nobody"), -1);
    // The count compares whole names without regard to case, so "Work - clone (1)" is not counted.
    EXPECT_EQ(store.CountProfName("WORK - CLONE"), 1);
}

TEST(OptProfProfiles, UniqueNameSearchStopsAfter999) {
    TestStore store;
    BushPack tree;
    // Profiles 0 to 999 take "X" and "X (1)" up to "X (999)", which uses up every candidate the
    // search can try for the base name "X".
    for (int i = 0; i <= 999; ++i) {
        BushPack prof;
        prof.AddNode(StrNode("NameProf", i == 0 ? CString("X") : FormatStr("X (%d)", i)));
        tree.AddNode(std::make_unique<BushNode>(FormatStr("%d", i), prof));
    }
    store.SetProfiles(tree);
    const int id = store.NewProf(-1, -1);
    store.SetProfName(id, "X");
    const int clone = store.NewProf(-1, -1); // "New profile" is free
    EXPECT_EQ(store.GetProfName(clone), "New profile");
    BushPack imported;
    imported.AddNode(StrNode("NameProf", "X"));
    BushNode node("7", imported);
    // The node is named "7", but with -1 requested the import picks the id itself. The search for
    // a free name ends at 999 and hands back that last candidate, so names can repeat and must not
    // serve as keys.
    const int imp = store.ImportProf(&node, -1);
    EXPECT_EQ(store.GetProfName(imp), "X (999)") << "the last candidate is used even when taken";
}

TEST(OptProfProfiles, ImportKeepsEverythingButNameAndId) {
    TestStore store;
    store.SetProfiles(TwoProfiles());
    BushPack prof;
    prof.AddNode(StrNode("NameProf", "Home"));
    prof.AddNode(StrNode("NoteProf", "imported"));
    BushPack opts;
    opts.AddNode(IntNode("Num", 3));
    prof.AddNode(std::make_unique<BushNode>("Options", opts));
    BushNode node("1", prof);
    // Id 1 and the name "Home" are both in use. The import therefore moves to id 3 and to "Home
    // (1)", while note and options arrive unchanged.
    const int id = store.ImportProf(&node, 1);
    EXPECT_EQ(id, 3) << "requested id 1 exists: the next free one";
    EXPECT_EQ(store.GetProfName(id), "Home (1)");
    EXPECT_EQ(store.GetProfNote(id), "imported");
    ASSERT_NE(store.GetProfPack(id), nullptr);
    EXPECT_NE(store.GetProfPack(id)->FindPath("Options\\Num", FALSE), nullptr);
    EXPECT_EQ(store.ImportProf(&node, 20), 20);

    // A profile with an empty name is refused with -1, as is a null node, so callers have to test
    // the id before using it.
    BushPack nameless;
    nameless.AddNode(StrNode("NameProf", ""));
    BushNode bad("4", nameless);
    EXPECT_EQ(store.ImportProf(&bad, -1), -1);
    EXPECT_EQ(store.ImportProf(nullptr, -1), -1);
}

TEST(OptProfProfiles, DeleteActiveThenNextLookUpTakesFirstRemaining) {
    TestStore store;
    store.SetProfiles(TwoProfiles());
    EXPECT_EQ(store.GetActiveProfName(), "Work");
    // The ActiveProf node now points at a missing profile, which reads as -1 and an empty name.
    // The plain getters leave it so; the GetInt below has to choose a profile and takes 2, the
    // first one left.
    store.DeleteProf(1);
    EXPECT_EQ(store.GetActiveProf(), -1);
    EXPECT_EQ(store.GetActiveProfName(), "");
    store.GetInt("Num");
    EXPECT_EQ(store.GetActiveProf(), 2);
    store.DeleteProf(2);
    store.DeleteProf(77); // nothing
    // No profile is left, so GetActiveProfPack has to make one, and it gets id 0 again.
    BushPack* active = store.GetActiveProfPack();
    EXPECT_EQ(active, store.GetProfPack(0));
    EXPECT_EQ(store.GetProfName(0), "Your profile");
}

TEST(OptProfProfiles, DuplicateNamesAndMissingIds) {
    TestStore store;
    store.SetProfiles(TwoProfiles());
    EXPECT_EQ(store.FindDupProfName(), -1);
    store.SetProfName(2, "WORK");
    // "Work" and "WORK" count as equal, and the id of the first of the pair is returned, here 1.
    EXPECT_EQ(store.FindDupProfName(), 1);
    EXPECT_EQ(store.CountProfName("work"), 2);
    // Creates the general profile, because SetProfName does nothing for an id that doesn't exist.
    store.GetGeneralProfPack();
    store.SetProfName(OPT_GENERAL_PROF, "home");
    store.SetProfName(2, "Home");
    EXPECT_EQ(store.FindDupProfName(), 2) << "the general profile takes part";
    // operations on a missing id
    store.SetProfName(50, "x");
    EXPECT_EQ(store.GetProfPack(50), nullptr);
    EXPECT_EQ(store.GetProfName(50), "");
    EXPECT_EQ(store.IsProfReadOnly(50), 0);
    // A start-up id without a profile is not stored, so the getter still reports none.
    store.SetStartupProf(50);
    EXPECT_EQ(store.GetStartupProf(), -1);
}

// --- registry ---

TEST(OptProfRegistry, RoundTripAndFirstStart) {
    dict::test::TestRoot root;
    TestStore store;
    // A missing key is a success with the flag set, and the load already makes profile 0, so the
    // setters below have a profile to write to.
    ASSERT_TRUE(store.ReadRegOpt(kKey, HKEY_CURRENT_USER));
    EXPECT_TRUE(store.IsProfilesMissing());
    EXPECT_EQ(store.GetActiveProf(), 0);
    store.SetInt("Num", 5, FALSE);
    store.SetDouble("Dbl", 1.25, TRUE);
    const int ids[] = {3, 4};
    store.SetArr("Arr", ids, 2, FALSE);
    ASSERT_TRUE(store.WriteRegOpt());

    TestStore again;
    ASSERT_TRUE(again.ReadRegOpt(kKey, HKEY_CURRENT_USER));
    EXPECT_FALSE(again.IsProfilesMissing());
    EXPECT_EQ(again.GetInt("num"), 5) << "names from the registry ignore case";
    EXPECT_DOUBLE_EQ(again.GetDouble("Dbl"), 1.25);
    EXPECT_EQ(again.GetArr("Arr", nullptr, 0), 2);
    EXPECT_EQ(again.GetProfName(OPT_GENERAL_PROF), "General profile (999999)");
}

TEST(OptProfRegistry, RequestedProfileThenStartupProfile) {
    dict::test::TestRoot root;
    {
        TestStore store;
        store.SetProfiles(TwoProfiles());
        store.SetStartupProf(2);
        ASSERT_TRUE(store.ReadRegOpt(kKey, HKEY_CURRENT_USER)); // sets key and root
        // ReadRegOpt has replaced the tree with what the registry holds, so the profiles and the
        // start-up id are set again before saving.
        store.SetProfiles(TwoProfiles());
        store.SetStartupProf(2);
        ASSERT_TRUE(store.WriteRegOpt());
    }
    struct Case {
        const char* requested;
        BOOL enabled;
        int active;
    } cases[] = {
        {"", TRUE, 2},     {"work", TRUE, 1},  {"nobody", TRUE, 2},
        {"home", TRUE, 2}, {"work", FALSE, 1}, // disabled: ActiveProf as stored
    };
    // The saved tree has ActiveProf 1 and start-up profile 2. A requested name that exists wins,
    // compared without case; an empty or unknown one falls back to 2. With profiles disabled the
    // stored 1 stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        TestStore store;
        store.SetRequestedProf(c.requested);
        store.SetProfilesEnabled(c.enabled);
        ASSERT_TRUE(store.ReadRegOpt(kKey, HKEY_CURRENT_USER));
        EXPECT_EQ(store.GetActiveProf(), c.active);
    }
}

TEST(OptProfRegistry, FailuresAreRecorded) {
    dict::test::TestRoot root;
    TestStore store;
    // The record outlives a single call, so it is cleared first; otherwise an older failure point
    // could satisfy the check.
    theLastError.Clear();
    EXPECT_FALSE(store.ReadRegOpt(kKey, nullptr));
    EXPECT_EQ(theLastError.GetPoint(), "COptProf::ReadRegOpt_1");
    EXPECT_EQ(theLastError.GetCode(), 87u);
    EXPECT_EQ(store.GetInt("Num"), 42) << "look-ups still work after a failed load";

    TestStore unsaved; // never read: no root
    theLastError.Clear();
    EXPECT_FALSE(unsaved.WriteRegOpt());
    EXPECT_EQ(theLastError.GetPoint(), "COptProf::WriteRegOpt_1");
}

TEST(OptProfRegistry, UserOptionsStayInTheUsersBranchWhenShared) {
    dict::test::TestRoot root;
    {
        TestStore userA;
        ASSERT_TRUE(userA.ReadRegOpt(kKey, HKEY_LOCAL_MACHINE));
        // The same option goes into the active and the general profile, because both copies have
        // to be kept out of the shared tree.
        userA.SetStr("Path", "/home/a/trace.txt", FALSE);
        userA.SetStr("Path", "/home/a/general", TRUE);
        userA.SetInt("Num", 5, FALSE);
        ASSERT_TRUE(userA.WriteRegOpt());
    }
    BushPack machine;
    ASSERT_EQ(machine.LoadFromRegistry(HKEY_LOCAL_MACHINE, CString(kKey) + "\\Profiles"), 0);
    EXPECT_EQ(machine.FindPath("0\\Options\\Path", FALSE), nullptr) << "not in the shared tree";
    EXPECT_NE(machine.FindPath("0\\Options\\Num", FALSE), nullptr);
    EXPECT_EQ(machine.FindPath("999999\\Options\\Path", FALSE), nullptr);
    BushPack mine;
    ASSERT_EQ(mine.LoadFromRegistry(HKEY_CURRENT_USER, CString(kKey) + "\\UserOptions"), 0);
    EXPECT_NE(mine.FindPath("0\\Options\\Path", FALSE), nullptr);

    {
        TestStore againA;
        ASSERT_TRUE(againA.ReadRegOpt(kKey, HKEY_LOCAL_MACHINE));
        // Both copies come back from the user's branch, and the general one answers since that
        // layer is asked before the active profile.
        EXPECT_EQ(againA.GetStr("Path"), "/home/a/general");
        EXPECT_EQ(againA.GetInt("Num"), 5);
    }
    // Another user (no UserOptions of their own), and a shared tree in which an older
    // version left user A's path: neither reaches the other user.
    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, CString(kKey) + "\\UserOptions"), 0);
    BushNode* opts = machine.FindPath("0\\Options", FALSE);
    ASSERT_NE(opts, nullptr);
    // Changes the loaded copy in place; the save that follows puts the path into the shared tree.
    // ReadRegOpt must then ignore it there, so user B gets the empty default.
    opts->Pack(0)->AddNode(StrNode("Path", "/home/a/old"));
    ASSERT_EQ(machine.SaveToRegistry(HKEY_LOCAL_MACHINE, CString(kKey) + "\\Profiles"), 0);
    TestStore userB;
    ASSERT_TRUE(userB.ReadRegOpt(kKey, HKEY_LOCAL_MACHINE));
    EXPECT_EQ(userB.GetStr("Path"), "");
    EXPECT_EQ(userB.GetInt("Num"), 5) << "shared options are shared";
}

// --- threads ---

TEST(OptProfThreads, ReadersWhileTheGuiThreadWrites) {
    TestStore store; // empty: the first look-ups race to create the profiles
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // The writer stores 0 to 999 and the default is 42, so a value outside that range
                // would mean a torn or stale read.
                const int v = store.GetInt("Num");
                if (v != 42 && (v < 0 || v > 1000))
                    ++bad;
                if (store.GetStr("Text").IsEmpty())
                    ++bad;
            }
        });
    }
    // Odd rounds write the general profile, even ones the active profile. Every hundredth round
    // also deletes the profile just made active, so readers meet a store whose active profile is
    // gone and must choose another.
    for (int i = 0; i < 2000; ++i) {
        store.SetInt("Num", i % 1000, i % 2);
        if (i % 100 == 0) {
            const int id = store.NewProf(-1, -1);
            store.SetActiveProf(id);
            store.DeleteProf(id);
        }
        // Replaces the whole tree while readers may be in the middle of a look-up. The last time
        // is round 1500; later rounds delete the profile they add, which is why two remain at the
        // end.
        if (i % 500 == 0)
            store.SetProfiles(TwoProfiles());
    }
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(store.GetProfCount(), 2);
}

} // namespace
