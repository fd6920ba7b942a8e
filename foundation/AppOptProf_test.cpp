/*
 * Exercises the option store by putting values into it, reading them back through the public
 * getters and comparing the results with tables of expected texts. A row of Cases is expanded,
 * stored as a node in the active profile by Store, read by ReadBack and compared as a string, so
 * one loop serves every kind of option. Command-line rows are turned into an argument vector,
 * parsed, and printed by Dump in a fixed order. Tests build their own stores, but the playback
 * device check is static and has to be taken out again by the test that installs it. Where saved
 * profiles are involved, the command line is parsed before the registry is read, because the
 * requested profile is chosen during that read.
 */
#include "AppOptProf.h"

#include "FileApi.h"
#include "FileHelpers.h"
#include "Registry.h"
#include "ShellFolders.h"
#include "TestRoot.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// One row of the option table walk: the value stored in the active profile (null: none), what
// the look-up gives, and optionally a second option stored first and the edition.
struct OptCase {
    // Looked up with FindOption before use, so a misspelt name stops the walk instead of testing
    // nothing.
    const char* name;
    // Written as text whatever the kind; Store converts it, so it must parse as a number for Flag,
    // Int and Array options. Tokens such as $DIR are replaced first.
    const char* stored;
    // The text ReadBack must give, so a Number needs its two decimals: "7.5" stored is expected as
    // "7.50".
    const char* expected;
    // Stored as an int node with otherValue, so it can only name an option kept as an int. It
    // shows dependencies: ASFlashTimeOut 40000 falls back to 500 by itself, but is kept when
    // ASFlashTimeAct is 50000.
    const char* otherName = nullptr;
    int otherValue = 0;
    // Given without the "EDITION_" prefix, which the walk adds. It matters even for plain rows,
    // since some defaults change with it: PlaySpeedMethod is 1 here but 0 under FOTRA.
    const char* edition = "DOMSE";
    char readAs = 0; // 'b': read with GetBool instead of the kind's getter
};

// Input and result for the length limit of the MP3 tag texts: 40 characters go in and the first 30
// come back. The case table keeps c_str() pointers into both strings, so they must live as long as
// the table and never change.
const std::string k40(40, 'A');
const std::string k30(30, 'A');

// Values known only at run time.
struct Env {
    // Filled once at the start of the table walk. The folders differ between machines, so the
    // table can only name them by token.
    std::string temp, docs, cwd, prog, ding, existing;
};

// Replaces the tokens of a table text with the values of this run, for example
// "$PROGDebug1_general.txt" becomes the program's folder followed by "Debug1_general.txt". It is
// applied to both the stored and the expected text, so a row can store a real folder and expect it
// back with a slash added.
std::string Expand(const std::string& text, const Env& env) {
    std::string out = text;
    auto replace = [&out](const std::string& token, const std::string& value) {
        // Each round searches again from the start of the text, so a value must not contain its
        // own token or the loop would not end.
        for (size_t at; (at = out.find(token)) != std::string::npos;)
            out.replace(at, token.size(), value);
    };
    // No token is the beginning of another, $DIR and $DING included, so the order of these calls
    // does not matter for the table's texts. A new token has to keep that property.
    replace("$TEMP", env.temp);
    replace("$DOCS", env.docs);
    replace("$CWD", env.cwd);
    replace("$PROG", env.prog);
    replace("$DING", env.ding);
    replace("$DIR", env.existing);
    return out;
}

// Splits at commas: "10,20,30" gives 10, 20 and 30. An empty text gives no values and a comma at
// the very end adds none, but an empty or non-numeric item before that makes stoi throw.
std::vector<LONG> ParseInts(const std::string& text) {
    std::vector<LONG> v;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t comma = text.find(',', pos);
        // Without a further comma, comma - pos is a huge count, which substr cuts to the rest of
        // the text; the last item therefore needs no case of its own.
        v.push_back(std::stoi(text.substr(pos, comma - pos)));
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return v;
}

// Calls the getter that fits the option's kind and turns the result into text for comparison. The
// store's defaults, checks and corrections act inside that getter, which is why the rows compare
// what is read and not what was stored.
std::string ReadBack(CAppOptProf& store, const OptInfo& info, char readAs) {
    // Comes before the switch to override the kind. ASAbandonTime with 10 stored reads "10" by its
    // own getter but "1" as a bool, and ASWhenPause read this way also depends on ASWhenStart.
    if (readAs == 'b')
        return std::to_string(store.GetBool(info.name));
    switch (info.kind) {
    case OptKind::Flag:
        return std::to_string(store.GetBool(info.name));
    case OptKind::Int:
        return std::to_string(store.GetInt(info.name));
    case OptKind::Number:
        // Two decimals match the way Number options are written, and spare the table any
        // comparison of inexact doubles.
        return FormatStr("%.2f", store.GetDouble(info.name)).str();
    case OptKind::Str:
        return store.GetStr(info.name).str();
    case OptKind::Array: {
        int buf[8] = {};
        const int n = store.GetArr(info.name, buf, 8);
        std::string s;
        // Bounded by the buffer as well as by n, so a returned count above 8 cannot lead to a read
        // past buf.
        for (int i = 0; i < n && i < 8; ++i)
            s += (i ? "," : "") + std::to_string(buf[i]);
        return s;
    }
    case OptKind::Bin:
        // With no buffer and no capacity the call is used just for the size: DSSSaveWFmt with
        // "abc" stored reads "3".
        return std::to_string(store.GetBin(info.name, nullptr, 0));
    }
    // Reached only by a kind the switch does not handle; the "?" then shows up in the failed
    // comparison.
    return "?";
}

// Builds the node type that the option's kind calls for and hands its ownership to the pack. The
// value goes in unchecked, which lets a row plant an out-of-range value and see how the getter
// treats it.
void Store(BushPack& opts, const OptInfo& info, const std::string& value) {
    switch (info.kind) {
    case OptKind::Flag:
    case OptKind::Int:
        // The cast to LONG picks the int constructor of BushNode. Flags keep the full number, so
        // SUMin holds 5 and it is the reading that makes it 1.
        opts.AddNode(std::make_unique<BushNode>(info.name, static_cast<LONG>(std::stol(value))));
        break;
    case OptKind::Number:
    case OptKind::Str:
        // A Number stays text in the node, just as it stands in the row; turning it into a double
        // is left to the getter.
        opts.AddNode(std::make_unique<BushNode>(info.name, value.c_str()));
        break;
    case OptKind::Array: {
        const auto v = ParseInts(value);
        opts.AddNode(std::make_unique<BushNode>(info.name, v.data(), static_cast<int>(v.size())));
        break;
    }
    case OptKind::Bin:
        // The length is passed explicitly and leaves out the terminating zero, so "abc" is stored
        // as 3 bytes.
        opts.AddNode(std::make_unique<BushNode>(info.name, value.data(), static_cast<int>(value.size()), 0));
        break;
    }
}

// Gives the rows of the table walk. Many limits are pinned by rows on both sides: TAPIReTime 4
// falls back to the default 50 while 5 is kept, and PlaySpeedMinus keeps 0.50 but turns 0.60 into
// 0.10. Other rows show correction instead of fallback, such as MP3TagYear "02003" read as "200".
// An option added to the store's table needs at least one row here, or the walk fails.
const std::vector<OptCase>& Cases() {
    // Built on the first call, when k40 and k30 already exist, and kept until the program ends, so
    // the reference returned stays valid.
    static const std::vector<OptCase> cases = {
        // start-up
        {"SUPlay", nullptr, "0"},
        {"SUPlay", "1", "1"},
        {"SUPlay", "1", "0", "SURec", 1},
        {"SURec", nullptr, "0"},
        {"SURec", "1", "1"},
        {"SULoadThis", "1", "1"},
        {"SULoadThis", "1", "0", "SULoadLast", 1},
        {"SULoadFile", nullptr, ""},
        {"SULoadFile", "a.wav", "a.wav"},
        {"SULoadLast", "1", "1"},
        {"SULastCopy", "1", "1"},
        {"SUMin", "5", "1"},
        {"FileExcl", "5", "5"},
        // window and view
        {"ViewShowMark", nullptr, "1"},
        {"ViewShowMark", nullptr, "0", nullptr, 0, "FOTRA"},
        {"ViewShowTips", nullptr, "1"},
        {"ViewShowTips", "0", "0"},
        {"ViewShowBook", "1", "1"},
        {"ViewAlwaysTop", "1", "1"},
        {"ViewThinView", "1", "1"},
        {"ViewAutoStop", "1", "1"},
        {"ViewNoteWordWrap", nullptr, "1"},
        {"ViewTypeLevel", "1", "1"},
        {"ViewTypeLevel", "2", "0"},
        {"ViewStepValue", nullptr, "5.00"},
        {"ViewStepValue", "7.5", "7.50"},
        {"ViewOptLastPage", "4", "4"},
        {"TVTypePos", "1", "1"},
        {"TVTypePos", "2", "0"},
        {"MinMode", "2", "2"},
        {"MinMode", "3", "0"},
        {"MinMode", "-1", "0"},
        {"MinHideEff", nullptr, "1"},
        {"MinHideErr", nullptr, "1"},
        {"MinHideMes", "1", "0"},
        {"MinHideMes", "1", "1", "MinHideEff", 0},
        {"MixerInit", nullptr, "1"},
        // recording and playback
        {"RecModeIns", nullptr, "1"},
        {"RecModeApp", nullptr, "1"},
        {"RecHighPrior", "1", "1"},
        {"RecDelTail", "1", "1"},
        {"RecSizeTail", nullptr, "0.00"},
        {"RecSizeTail", "2.5", "2.50"},
        {"RecVolMax", "1", "1"},
        {"RecVolMax", "2", "0"},
        {"PlayDev", nullptr, "(system default)"},
        {"PlayDev", "Speakers", "Speakers"},
        {"PlayKeepSpeed", "1", "1"},
        {"PlaySpeedMethod", nullptr, "1"},
        {"PlaySpeedMethod", "0", "0"},
        {"PlaySpeedMethod", "2", "1"},
        {"PlaySpeedMethod", nullptr, "0", nullptr, 0, "FOTRA"},
        {"PlaySpeedMethod", "1", "0", nullptr, 0, "FOTRA"},
        {"PlaySpeedPlus", nullptr, "0.50"},
        {"PlaySpeedPlus", "2.50", "0.50"},
        {"PlaySpeedPlus", "2.00", "2.00"},
        {"PlaySpeedPlus", "0.00", "0.50"},
        {"PlaySpeedMinus", nullptr, "0.10"},
        {"PlaySpeedMinus", "0.50", "0.50"},
        {"PlaySpeedMinus", "0.60", "0.10"},
        {"PlayStepBackUse", "1", "1"},
        {"PlayStepBackSize", nullptr, "5.00"},
        {"PlayStepBackSize", "0.05", "5.00"},
        {"PlayStepBackSize", "1000", "1000.00"},
        {"PlayAPauseUse", "1", "1"},
        {"PlayAPausePlay", nullptr, "15.00"},
        {"PlayAPausePlay", "0.5", "15.00"},
        {"PlayAPauseSize", nullptr, "5.00"},
        {"PlayAPauseSize", "0", "0.00"},
        {"PlayAPauseSize", "1001", "5.00"},
        {"PlayAPauseStep", nullptr, "3.00"},
        {"PlayAPauseStep", "-1", "3.00"},
        // sound activation and tone detection
        {"SBEnable", "1", "1"},
        {"SBSizeWnd", nullptr, "1.00"},
        {"SBSizeWnd", "11", "1.00"},
        {"SBSizeAtom", nullptr, "0.10"},
        {"SBSizeAtom", "0.01", "0.01"},
        {"SBSizeAtom", "0.2", "0.10"},
        {"SBNoisePeak", nullptr, "90.00"},
        {"SBNoisePeak", "0.5", "90.00"},
        {"SBNoiseLevel", nullptr, "4.00"},
        {"SBNoiseLevel", "101", "4.00"},
        {"SBSizePause", nullptr, "5.00"},
        {"SBSizePause", "0.05", "5.00"},
        {"SBSkipPart0", "1", "1"},
        {"SBSkipPart1", "1", "1"},
        {"SBSkipEnd", "1", "1"},
        {"SBShowAdv", "1", "1"},
        {"DTEnable", "1", "1"},
        {"DTFreq1", nullptr, "350"},
        {"DTFreq2", nullptr, "440"},
        {"DTTolerance", nullptr, "0.10"},
        {"DTSizeTone", nullptr, "0.50"},
        // automatic saving
        {"ASWhenStart", "1", "1"},
        {"ASWhenPause", nullptr, "0"},
        {"ASWhenPause", "3", "3"},
        {"ASWhenPause", "1", "0", nullptr, 0, "DOMSE", 'b'},
        {"ASWhenPause", "1", "1", "ASWhenStart", 1, "DOMSE", 'b'},
        {"ASPauseSize", nullptr, "15.00"},
        {"ASMinSize", "5", "5"},
        {"ASAbandonTime", "10", "10"},
        {"ASAbandonTime", "10", "1", nullptr, 0, "DOMSE", 'b'},
        {"ASSkipPart0", "1", "1"},
        {"ASSkipPart1", "1", "1"},
        {"ASWhereFold", nullptr, "$DOCS"},
        {"ASWherePrefix", nullptr, "mur"},
        {"ASWhereTypeGen", nullptr, "1"},
        {"ASWhereTypeGen", "0", "0"},
        {"ASWhereTypeGen", "2", "1"},
        {"ASRecComment", "x", "x"},
        {"ASNotifyBeep", "1", "1"},
        {"ASNotifyHertz", nullptr, "2000"},
        {"ASNotifyHertz", "50", "2000"},
        {"ASNotifyHertz", "5000", "5000"},
        {"ASNotifyMSec", nullptr, "100"},
        {"ASNotifyMSec", "5", "100"},
        {"ASNotifyMSec", "1000", "1000"},
        {"ASNotifyPlay", "1", "1"},
        {"ASNotifyFile", nullptr, "$DING"},
        {"ASNotifyFlash", "1", "1"},
        {"ASFlashTimeAct", nullptr, "30000"},
        {"ASFlashTimeAct", "600001", "30000"},
        {"ASFlashTimeOut", nullptr, "500"},
        {"ASFlashTimeOut", "40000", "500"},
        {"ASFlashTimeOut", "0", "500"},
        {"ASFlashTimeOut", "30000", "30000"},
        {"ASFlashTimeOut", "40000", "40000", "ASFlashTimeAct", 50000},
        // bookmarks
        {"BookEventBMA", nullptr, "15"},
        {"BookCreateBMA", "1", "1"},
        {"BookAutoShow", nullptr, "1"},
        {"BookScroll", nullptr, "1"},
        {"BookShowIcon", nullptr, "1"},
        {"BookWordWrap", nullptr, "1"},
        {"BookPrefix", "p", "p"},
        {"BookBegName", "2", "2"},
        {"BookDisPrompt", "1", "1"},
        {"BookDisPrompt", "2", "0"},
        {"BookEndNameNumb", "1", "1"},
        {"BookEndNameTime", nullptr, "1"},
        {"BookEndNameNote", nullptr, "1"},
        {"BookListCol", nullptr, "49,25,24"},
        {"BookListCol", "10,0,5", "49,25,24"},
        {"BookListCol", "10,20,30", "10,20,30"},
        {"BookSplitRow0", nullptr, "-1"},
        {"BookSplitRow1", nullptr, "-1"},
        // foot control
        {"FCEnable", "1", "1"},
        {"FCDevName", "Pedal", "Pedal"},
        {"FCDevMainID", "7", "7"},
        {"FCNumbPedal", nullptr, "3"},
        {"FCNumbPedal", "2", "2"},
        {"FCNumbPedal", "4", "3"},
        {"FCPedalFunc", nullptr, "0,1,3,4,0"},
        {"FCPedalEvent", nullptr, ""},
        {"FCPedalEvent", "1,2", "1,2"},
        {"FCBackSpeed", nullptr, "1.50"},
        {"FCBackSpeed", "0.4", "1.50"},
        {"FCBackSpeed", "3.0", "3.00"},
        {"FCForwSpeed", nullptr, "1.50"},
        {"FCForwSpeed", "3.5", "1.50"},
        {"FCBackStep", nullptr, "5.00"},
        {"FCForwStep", nullptr, "5.00"},
        {"FCStopStep", nullptr, "2.00"},
        {"FCTimeScan", nullptr, "50"},
        {"FCTimeScan", "9", "50"},
        {"FCTimeScan", "10", "10"},
        {"FCTimeCloseCOM", nullptr, "50"},
        {"FCTimeCloseCOM", "5", "50"},
        {"FCMaskSupp", nullptr, "0"},
        {"FCMaskSupp", "5", "5"},
        {"FCMaskSupp", nullptr, "100663296", nullptr, 0, "ALKOR"},
        {"FCMaskSupp", "5", "100663296", nullptr, 0, "GUNT"},
        // folders, files, traces
        {"FoldDefType", "1", "1"},
        {"FoldDefType", "2", "0"},
        {"FoldLastUse", nullptr, "$CWD"},
        {"FoldDefThis", nullptr, "$DOCS"},
        {"FoldTemp", nullptr, "$TEMP"},
        {"FoldTemp", "/no/such/folder", "$TEMP"},
        {"FoldTemp", "$DIR", "$DIR/"},
        {"MP3TypeFile", "1", "1"},
        {"MP3TypeFile", "2", "0"},
        {"MP3UseTag", "1", "1"},
        {"MP3TagTitle", k40.c_str(), k30.c_str()},
        {"MP3TagArtist", k40.c_str(), k30.c_str()},
        {"MP3TagAlbum", k40.c_str(), k30.c_str()},
        {"MP3TagComm", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"MP3TagYear", "02003", "200"},
        {"MP3TagYear", "1999", "1999"},
        {"MP3TagYear", "abcd", ""},
        {"MP3TagYear", "0", ""},
        {"MP3TagGenre", nullptr, "-1"},
        {"MP3TagGenre", "148", "148"},
        {"MP3TagGenre", "149", "-1"},
        {"MP3TagGenre", "-5", "-5"},
        {"DSSInit", nullptr, "0"},
        {"DSSInit", "1", "0"},
        {"DSSInit", nullptr, "1", nullptr, 0, "KELM"},
        {"DSSInit", "1", "1", nullptr, 0, "MOSK"},
        {"DSSEnableBM", nullptr, "1"},
        {"DSSEnableHDR", nullptr, "1"},
        {"DSSSaveWFmt", nullptr, "0"},
        {"DSSSaveWFmt", "abc", "3"},
        {"DebugUse1", "1", "1"},
        {"DebugUse2", "1", "1"},
        {"DebugFile1", nullptr, "$PROGDebug1_general.txt"},
        {"DebugFile2", nullptr, "$PROGDebug2_soundact.txt"},
        {"HKUse", "1", "1"},
        {"HKListCol", nullptr, "40,40,19"},
        {"HKListCol", "0", "40,40,19"},
        {"TAPIInit", nullptr, "1"},
        {"TAPIWaveOut", nullptr, "10000"},
        {"TAPIWaveOut", "60001", "10000"},
        {"TAPIWaveOut", "250", "250"},
        {"TAPIWaveOnce", nullptr, "100"},
        {"TAPIWaveOnce", "60001", "100"},
        {"TAPISchema", "1", "1"},
        {"TAPISchema", "2", "0"},
        {"TAPIReTime", nullptr, "50"},
        {"TAPIReTime", "4", "50"},
        {"TAPIReTime", "5", "5"},
        {"TAPIReOpen", "1", "1"},
        {"ActiveSchem", nullptr, "-1"},
        {"ActiveSchem", "3", "3"},
    };
    return cases;
}

// Walks the rows with a new store for each, then goes through the option table the other way to
// find options that have no row.
TEST(AppOptProfTable, EveryOptionReadsItsDefaultCheckAndCorrection) {
    dict::test::TestRoot root;
    Env env;
    // A trailing slash is added because FoldTemp is expected with one, whether it comes from the
    // default or from a stored folder: "$DIR" is read back as "$DIR/".
    env.temp = GetTempFolder().str();
    if (!env.temp.empty() && env.temp.back() != '/')
        env.temp += '/';
    CString docs;
    // When the documents folder can't be found, docs stays empty and the $DOCS rows expect an
    // empty text.
    if (GetSpecialFolder(CSIDL_PERSONAL, docs).first == 0)
        env.docs = docs.str();
    env.cwd = GetCurDir().str();
    char exe[4096] = {};
    GetModuleFileName(nullptr, exe, sizeof exe);
    // Keeps everything up to and including the last slash: "/opt/app/run" gives "/opt/app/". File
    // names can then be appended directly.
    env.prog = std::string(exe).substr(0, std::string(exe).rfind('/') + 1);
    env.ding = env.prog + "Media/ding.wav";
    // Stops the test early, since the store offers the ding as a default only when the file exists
    // and the ASNotifyFile row would otherwise fail less clearly.
    ASSERT_TRUE(IsFileExist(env.ding.c_str())) << "the build puts the ding next to the program";
    env.existing = root.Path();

    std::set<std::string> covered;
    for (const OptCase& c : Cases()) {
        SCOPED_TRACE(std::string(c.name) + " stored " + (c.stored ? c.stored : "(none)") + " edition " +
                     c.edition);
        const OptInfo* info = CAppOptProf::FindOption(c.name);
        // Has to end the test on failure, because info is dereferenced from here on.
        ASSERT_NE(info, nullptr);
        // Records the table's own spelling and not the row's, so the final look-up, which minds
        // case, still matches.
        covered.insert(info->name);
        // A new store for each row keeps nodes and edition of one row from reaching the next.
        CAppOptProf store;
        // Set before anything is read, since defaults and checks depend on the edition. The prefix
        // "mur" is what the ASWherePrefix row expects as its default.
        store.SetProduct((std::string("EDITION_") + c.edition).c_str(), "mur");
        BushPack* opts = store.GetActiveOptions();
        if (c.otherName)
            opts->AddNode(std::make_unique<BushNode>(c.otherName, static_cast<LONG>(c.otherValue)));
        // Rows with a null value add no node at all, which is what makes the getter fall back to
        // the built-in default.
        if (c.stored)
            Store(*opts, *info, Expand(c.stored, env));
        EXPECT_EQ(ReadBack(store, *info, c.readAs), Expand(c.expected, env));
    }
    // Catches an option that was added to the store without a row here.
    for (const OptInfo& o : CAppOptProf::OptionTable())
        EXPECT_TRUE(covered.count(o.name)) << o.name << " is not walked";
    // Guards the loop above, which would pass without checking anything if the table were empty.
    EXPECT_GE(CAppOptProf::OptionTable().size(), 110u);
}

// Covers nodes of the wrong type and names in another case, which the rows of the walk can't
// express because Store picks the node type from the option's kind.
TEST(AppOptProfTable, WrongKindAndCaseOfNames) {
    CAppOptProf store;
    store.SetProduct("EDITION_DOMSE", "mur");
    // A text argument makes a str node. As an int, 1 would be an accepted MinMode, so reading 0
    // shows that the type of the node was the reason.
    store.GetActiveOptions()->AddNode(std::make_unique<BushNode>("MinMode", "1"));
    // 20 differs from the default 15, so the result tells whether the int node was used.
    store.GetActiveOptions()->AddNode(std::make_unique<BushNode>("ASPauseSize", static_cast<LONG>(20)));
    EXPECT_EQ(store.GetInt("MinMode"), 0) << "a str node is no int";
    EXPECT_DOUBLE_EQ(store.GetDouble("ASPauseSize"), 15.0) << "an int node is no number";
    EXPECT_EQ(store.GetDefInt("asnotifyhertz"), 2000) << "defaults compare names without case";
    // 5 is beyond the accepted modes; the walk keeps 2 and turns 3 into 0.
    EXPECT_FALSE(store.CheckInt("minmode", 5));
    EXPECT_EQ(CAppOptProf::FindOption("nosuchoption"), nullptr);
}

// The name is stored before the check exists and refused afterwards, which shows that the check
// works at each look-up and that a refused name falls back to the default.
TEST(AppOptProfDevices, PlaybackDeviceMustBeInTheDeviceList) {
    CAppOptProf store;
    store.SetStr("PlayDev", "USB Headset", FALSE);
    // The lambda captures nothing, as it must to convert to the plain function pointer the store
    // takes.
    CAppOptProf::SetPlayDevCheck([](const char* name) -> BOOL { return std::string(name) == "Speakers"; });
    EXPECT_EQ(store.GetStr("PlayDev"), "(system default)");
    store.SetStr("PlayDev", "Speakers", FALSE);
    EXPECT_EQ(store.GetStr("PlayDev"), "Speakers");
    // The check is shared by all stores, so leaving it in place would make other tests refuse
    // device names. The comparisons above use EXPECT, not ASSERT, so a mismatch there still lets
    // this line run.
    CAppOptProf::SetPlayDevCheck(nullptr);
}

// Compares pointers and not contents, to show that the stores work on the very packs held by the
// active profile and not on copies.
TEST(AppOptProfDevices, DeviceStoresLiveInTheActiveProfile) {
    CAppOptProf store;
    BushPack* in = store.GetDevSetsIn().GetPack();
    BushPack* out = store.GetDevSetsOut().GetPack();
    BushPack* schemes = store.GetSchemes().GetPack();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(schemes, nullptr);
    // Fetched after the GetPack calls, since the packs are made on demand and the nodes below are
    // dereferenced without a null test.
    BushPack* prof = store.GetActiveProfPack();
    EXPECT_EQ(prof->FindNode("WaveDevIn")->Pack(0), in);
    EXPECT_EQ(prof->FindNode("WaveDevOut")->Pack(0), out);
    EXPECT_EQ(prof->FindNode("WaveSchems")->Pack(0), schemes);
    EXPECT_EQ(store.GetDevSetsIn().GetPack(), in) << "made once";
    EXPECT_EQ(store.GetDevSetsIn().GetDirection(), WDEVSET_RECORDING);
    EXPECT_EQ(store.GetDevSetsOut().GetDirection(), WDEVSET_PLAYBACK);
}

TEST(AppOptProfFolders, DefaultFolderOfTheFileDialogs) {
    CAppOptProf store;
    store.SetStr("FoldLastUse", "/data/last", FALSE);
    store.SetStr("FoldDefThis", "/data/this/", FALSE);
    // FoldDefType is still at its default 0, which selects FoldLastUse; the missing slash is
    // added.
    EXPECT_EQ(store.GetDefFolder(), "/data/last/");
    store.SetInt("FoldDefType", 1, FALSE);
    // Type 1 selects FoldDefThis, whose own slash is not doubled.
    EXPECT_EQ(store.GetDefFolder(), "/data/this/");
    store.SetStr("FoldDefThis", "", FALSE);
    EXPECT_EQ(store.GetDefFolder(), "");
}

// Collects the names and compares whole sets, so an option wrongly counted as a user option fails
// the test just as a missing one does.
TEST(AppOptProfFolders, UserOptionsAreTheTraceAndPathOptions) {
    CAppOptProf store;
    std::set<std::string> user;
    for (const OptInfo& o : CAppOptProf::OptionTable())
        if (store.IsUserOption(o.name))
            user.insert(o.name);
    EXPECT_EQ(user, (std::set<std::string>{"DebugFile1", "DebugFile2", "DebugUse1", "DebugUse2", "FoldTemp",
                                           "ASWhereFold", "ASNotifyFile"}));
    EXPECT_TRUE(store.IsUserOption("debugfile1"));
}

// --- command line ---

struct CmdCase {
    // Without the program name, which the test puts in front.
    std::vector<std::string> args;
    // Null stands for the row with the very long file name, whose expected text is built in the
    // loop.
    const char* layer; // the command-line layer sorted by name: "name=value;..." (str values quoted)
    const char* profile = "";
    // Bits that can be added: 7 expects all three start flags.
    int flags = 0; // 1 automation, 2 register, 4 unregister
};

// Prints a pack as one line. Quotes mark str nodes, so the text also shows the node type:
// DTTolerance='0.25' is kept as text and FileExcl=1 as an int.
std::string Dump(const BushPack& pack) {
    std::vector<std::string> items;
    for (const BushNode& n : pack) {
        std::string v;
        if (n.Type() == BUSH_INT)
            v = std::to_string(n.Ints().empty() ? -999 : n.Ints()[0]);
        else if (n.Type() == BUSH_STR)
            v = "'" + (n.Strs().empty() ? std::string() : n.Strs()[0]) + "'";
        items.push_back(std::string(n.Name()) + "=" + v);
    }
    // Makes the result independent of the order in which the parser adds nodes. The sort goes by
    // byte value, so names typed in lower case come last, as in "TAPIReOpen=1;dtenable=1".
    std::sort(items.begin(), items.end());
    std::string s;
    for (const auto& i : items)
        s += (s.empty() ? "" : ";") + i;
    return s;
}

// Pins down the parser's rules row by row. Recording wins over playing in either order, the first
// file name wins over later ones, and names keep the case they were typed in. A switch that takes
// the next argument takes it even if it looks like a switch, so "-debugfile2 -play" traces to a
// file named "-play". A number too large is cut to 2147483647, and one that can't be read becomes
// 0.
TEST(AppOptProfCmdLine, Switches) {
    // Far longer than a usual path; used both as a file name, which must be kept whole, and as an
    // unknown switch, which must leave nothing behind.
    const std::string longArg(100000, 'x');
    const CmdCase cases[] = {
        {{"-record", "-play"}, "SUPlay=0;SURec=1"},
        {{"/play", "/record"}, "SUPlay=0;SURec=1"},
        {{"/P"}, "SUPlay=1;SURec=0"},
        {{"-r"}, "SUPlay=0;SURec=1"},
        {{"-", "/"}, ""},
        {{"-excl"}, "FileExcl=1"},
        {{"-TAPIWaveOut=250"}, "TAPIWaveOut=250"},
        {{"-TAPIWaveOut"}, ""},
        {{"-RecVolMax=x"}, "RecVolMax=0"},
        {{"-tapiwaveonce=12", "-DTFreq1=-3"}, "DTFreq1=-3;tapiwaveonce=12"},
        {{"-TAPIReTime=99999999999"}, "TAPIReTime=2147483647"},
        {{"-DTTolerance=0.25", "-DTSizeTone="}, "DTSizeTone='';DTTolerance='0.25'"},
        {{"-DebugFile1"}, ""},
        {{"-DebugFile1", "/tmp/t.txt"}, "DebugFile1='/tmp/t.txt';DebugUse1=1"},
        {{"-debugfile2", "-play"}, "DebugUse2=1;debugfile2='-play'"},
        {{"-pf", "Work"}, "", "Work"},
        {{"/PROFILE", "-play"}, "", "-play"},
        {{"-profile"}, ""},
        {{"a.wav", "b.wav"}, "SULoadFile='a.wav';SULoadLast=0;SULoadThis=1"},
        {{"", "c.wav"}, "SULoadFile='c.wav';SULoadLast=0;SULoadThis=1"},
        {{"-SBEnable", "-dtenable", "-TAPIReOpen"}, "SBEnable=1;TAPIReOpen=1;dtenable=1"},
        {{"-SULastCopy", "-SBSkipPart0", "-SBSkipPart1", "-ASSkipPart0", "-ASSkipPart1", "-DebugUse1",
          "-DebugUse2"},
         "ASSkipPart0=1;ASSkipPart1=1;DebugUse1=1;DebugUse2=1;SBSkipPart0=1;SBSkipPart1=1;SULastCopy=1"},
        {{"-unknown", "-SBEnableX", "-playx", "-=5", "/=", "-SBEnable=1"}, ""},
        {{"-Embedding"}, "", "", 1},
        {{"/automation", "/RegServer", "-UNREGSERVER"}, "", "", 7},
        {{longArg}, nullptr},
        {{"-" + longArg + "=1"}, ""},
    };
    for (const CmdCase& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string() : c.args[0].substr(0, 40));
        // The parser skips the first argument, so a program name has to fill that place or the
        // first real one would be lost.
        std::vector<std::string> strings = {"corvane"};
        strings.insert(strings.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // Points into the strings themselves, so the list must be complete before this loop;
        // adding to it later could move the texts and leave argv dangling.
        for (auto& s : strings)
            argv.push_back(s.data());
        // Ends the vector as in main; the count passed below leaves it out.
        argv.push_back(nullptr);
        CAppOptProf store;
        store.ParseCmdLine(argv.data(), static_cast<int>(strings.size()));
        const std::string expected =
            c.layer ? c.layer : "SULoadFile='" + longArg + "';SULoadLast=0;SULoadThis=1";
        EXPECT_EQ(Dump(store.GetCmdLinePack()), expected);
        EXPECT_EQ(store.GetRequestedProf(), c.profile);
        // The comparison is between a BOOL and a bool, so a set flag has to be exactly 1.
        EXPECT_EQ(store.IsAutomation(), (c.flags & 1) != 0);
        EXPECT_EQ(store.IsRegister(), (c.flags & 2) != 0);
        EXPECT_EQ(store.IsUnregister(), (c.flags & 4) != 0);
    }
}

// Saves two profiles in the registry, then starts twice with different command lines: once naming
// a profile that exists and once naming one that does not.
TEST(AppOptProfCmdLine, LayerDecidesLookUpsAndProfileSwitchPicksTheProfile) {
    dict::test::TestRoot root;
    const char key[] = "Software\\Quorvan\\BENTUserver";
    {
        CAppOptProf store;
        ASSERT_TRUE(store.ReadRegOpt(key, HKEY_CURRENT_USER));
        const int work = store.NewProf(-1, -1);
        store.SetProfName(work, "Work");
        // Makes profile 0 the startup profile, so "Work" can become active later only through the
        // -pf switch.
        store.SetStartupProf(0);
        store.SetInt("SBEnable", 0, FALSE);
        ASSERT_TRUE(store.WriteRegOpt());
    }
    const char* args[] = {"corvane", "-pf", "WORK", "-SBEnable", "-DebugFile1", "/tmp/trace.txt", "take.wav"};
    CAppOptProf store;
    // Comes before ReadRegOpt, which needs the requested name to pick the profile. "WORK" finds
    // "Work", so names are compared without case. The cast is only there to fit the parameter
    // type: the arguments are literals, which must not be written to.
    store.ParseCmdLine(const_cast<char**>(args), 7);
    ASSERT_TRUE(store.ReadRegOpt(key, HKEY_CURRENT_USER));
    EXPECT_EQ(store.GetActiveProfName(), "Work");
    EXPECT_EQ(store.GetBool("SBEnable"), 1);
    EXPECT_EQ(store.GetBool("DebugUse1"), 1);
    EXPECT_EQ(store.GetStr("DebugFile1"), "/tmp/trace.txt");
    EXPECT_EQ(store.GetStr("SULoadFile"), "take.wav");
    EXPECT_EQ(store.GetBool("SULoadLast"), 0);
    // Writes to the profile, while the look-up still finds the 1 from the command line first.
    store.SetInt("SBEnable", 0, FALSE);
    EXPECT_EQ(store.GetBool("SBEnable"), 1) << "setters never touch the command-line layer";

    const char* none[] = {"corvane", "-pf", "Nobody"};
    CAppOptProf other;
    other.ParseCmdLine(const_cast<char**>(none), 3);
    ASSERT_TRUE(other.ReadRegOpt(key, HKEY_CURRENT_USER));
    EXPECT_EQ(other.GetActiveProfName(), "Your profile") << "StartupProf decides";
}

// Uses one store for all three calls, so the final text would also show anything the first two had
// added.
TEST(AppOptProfCmdLine, NullAndEmptyArgumentVectors) {
    CAppOptProf store;
    // The count claims 5 arguments, but a null vector must be left alone whatever the count says.
    store.ParseCmdLine(nullptr, 5);
    char* argv[] = {const_cast<char*>("corvane"), nullptr, const_cast<char*>("-p")};
    store.ParseCmdLine(argv, 0);
    // The null in the middle is skipped and doesn't end the parsing: "-p" after it still sets
    // SUPlay to 1 and SURec to 0.
    store.ParseCmdLine(argv, 3);
    EXPECT_EQ(Dump(store.GetCmdLinePack()), "SUPlay=1;SURec=0");
}

} // namespace
