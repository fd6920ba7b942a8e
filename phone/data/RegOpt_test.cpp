/*
 * Checks the settings store by reading values back through its typed getters. The bulk is a table:
 * each row gets a new store, may put one value into it, and states what the getter must then
 * answer, which covers default, check and stored value in one pass. Separate tests take the names
 * whose answer depends on something else: a file on the machine, another value in the same store,
 * the screen size, the current time or the codec manager. Paths in the table are placeholders,
 * filled in at run time from the program folders and a temporary test folder.
 */
#include "RegOpt.h"

#include "FileHelpers.h"
#include "PhoneProduct.h"
#include "TestRoot.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

namespace {
using Stored = std::variant<std::monostate, int, const char*>;
using Expected = std::variant<int, double, const char*>;

// The kind picks both the getter and the alternative read from expect, so the two must agree: a
// 'd' row needs 5.0, because a plain 5 would be held as an int and std::get<double> would throw. A
// 'b' row holds its 0 or 1 as an int. Stored may differ in type from the getter, as with "12.5 MB"
// read as the double 12.5.
struct Row {
    const char* name;
    Stored stored;   // none, an int node or a string node ("$ROOT"/"$FILE"/"$GONE" are replaced)
    char kind;       // 'i' int, 'b' bool, 'd' double, 's' string
    Expected expect; // "$APP" the program folder, "$DATA" the data folder, "$ROOT", "$FILE" as above
};

// Turns a table text into a real path. With a test folder /t, "$ROOTev.log" becomes "/t/ev.log"
// and "$GONEw.wav" becomes "/t/gone/w.wav". A text without placeholders comes back unchanged.
std::string Fill(std::string text, const std::string& root) {
    auto rep = [&](const std::string& from, const std::string& to) {
        // The search resumes behind the inserted text, so a folder name that happened to contain
        // the placeholder could not make the loop run forever.
        for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
            text.replace(p, from.size(), to);
    };
    // The table writes "$APPSndSys/..." with no separator of its own, so the program and data
    // folders have to end in one. The test folder gets its slash added below for the same reason.
    rep("$APP", GetFoldApp().str());
    rep("$DATA", GetFoldData().str());
    rep("$ROOT", root + "/");
    rep("$FILE", root + "/exists.wav");
    // The test does not create this folder. Rows using it show how a value reads when the folder
    // it names, or the parent folder of its file, is missing.
    rep("$GONE", root + "/gone/");
    return text;
}

// Every value of the Options, Set, Wnd, Device and Users stores with its default, its check and
// what a stored value reads as.
const Row kRows[] = {
    // Options: line handling
    {"InvID", {}, 'i', 5},
    {"InvID", 0, 'i', 5},
    {"InvID", 10, 'i', 5},
    {"InvID", 9, 'i', 9},
    {"WaitUserActions", {}, 'i', 60000},
    {"WaitUserPaused", {}, 'i', 10000},
    {"DataFileSizeList", {}, 'i', 50},
    {"DataFileSizeList", 0, 'i', 50}, // a queue that keeps nothing would drop every failed copy
    {"DataFileSizeList", -3, 'i', 50},
    {"DataFileSizeList", 1, 'i', 1},
    {"AuthenticType", {}, 'i', 1},
    {"AuthenticType", 3, 'i', 1},
    {"PasswordType", {}, 'i', 1},
    {"PasswordType", 3, 'i', 3},
    {"PasswordType", 4, 'i', 1},
    {"PasswordGlobal", {}, 's', ""},
    {"AccessType", {}, 'i', 1},
    {"AccessType", 2, 'i', 2},
    {"AccessUpdateType", {}, 'i', 1},
    {"AccessUpdateType", 4, 'i', 4},
    {"AccessUpdateType", 5, 'i', 1},
    // saving and naming
    {"SaveModeType", {}, 'i', 1},
    {"SaveModeType", 3, 'i', 1},
    {"SaveFileType", {}, 'i', 1},
    {"SaveFileType", 4, 'i', 1},
    {"SaveFileCall", {}, 'i', 50},
    {"SaveFileSize", {}, 'd', 10.0},
    {"SaveFileSize", "12.5 MB", 'd', 12.5},
    {"SaveFileTime", {}, 'i', 60},
    {"SaveLastLevel", {}, 'i', 4},
    {"AskPriority", {}, 'b', 0},
    {"FnRuleType", {}, 'i', 1},
    {"FnRuleType", 0, 'i', 1},
    {"FnRuleTempl", {}, 's', "<UserID>_<SystemNumber-4-4>_<Date>_<Time>"},
    {"FnRuleTempl", "", 's', "<UserID>_<SystemNumber-4-4>_<Date>_<Time>"},
    {"FnRuleTempl", "<UserID>", 's', "<UserID>"},
    {"Prompt_p0", {}, 'i', 1},
    {"Prompt_p3", {}, 'i', 1},
    {"Prompt_p4", {}, 'i', 2},
    {"Prompt_p7", {}, 'i', 2},
    {"Prompt_p2", 3, 'i', 1},
    {"Prompt_p5", 1, 'i', 1},
    {"Prompt_p8", {}, 'i', 0},
    {"Prompt_f0", {}, 's', "$APPSndSys/Prompt0.wav"},
    {"Prompt_f7", {}, 's', "$APPSndSys/Prompt7.wav"},
    {"Prompt_f3", "$FILE", 's', "$FILE"},
    {"Prompt_f3", "$ROOT", 's', "$APPSndSys/Prompt3.wav"},
    {"FrmtFoldType", {}, 'i', 2},
    {"FrmtFoldType", 3, 'i', 2},
    {"FrmtFoldType", 0, 'i', 0},
    {"FrmtFold", {}, 's', ""},
    {"FrmtFirstLevel", {}, 'i', 0},
    {"FrmtFirstLevel", 2, 'i', 0},
    {"FrmtPrefix", {}, 's', ""},
    {"FrmtDateTimeLevel", {}, 'i', 2},
    {"FrmtDateTimeLevel", 0, 'i', 2},
    {"FrmtDateTimeLevel", 1, 'i', 1},
    {"FrmtIsAddDateTime", {}, 'b', 1},
    {"FrmtIsAddTime", {}, 'b', 1},
    {"FrmtLastLevel", {}, 'i', 0},
    {"FrmtLastLevel", 2, 'i', 0},
    {"FrmtSysName", {}, 'i', 4},
    {"FrmtUserMinName", {}, 'i', 1},
    {"FrmtUserMaxName", {}, 'i', 5},
    {"FrmtLastFileNum", {}, 'i', 0},
    // folders and sound
    {"FoldRoot", {}, 's', "$DATARoot/"},
    {"FoldRoot", "$ROOT", 's', "$ROOT"},
    {"FoldRoot", "$GONE", 's', "$DATARoot/"},
    {"FoldTemp", "$GONE", 's', ""},
    {"LocDevPlay", {}, 's', "(system default)"},
    {"snd0", {}, 's', "$APPSndDigit/snd0.wav"},
    {"snd9", {}, 's', "$APPSndDigit/snd9.wav"},
    {"snda", {}, 's', "$APPSndDigit/snda.wav"},
    {"sndd", {}, 's', "$APPSndDigit/sndd.wav"},
    {"snde", {}, 's', ""},
    {"snd5", "any", 's', "any"},
    // alerts
    {"AlertIsPlay", {}, 'b', 0},
    {"AlertIsLoop", {}, 'b', 1},
    {"AlertIsWnd", {}, 'b', 0},
    {"AlertIsEmail", {}, 'b', 0},
    {"AlertFile", "$FILE", 's', "$FILE"},
    {"AlertMailType", {}, 'i', 1},
    {"AlertMailType", 2, 'i', 2},
    {"AlertMailType", 3, 'i', 1},
    {"AlertAddress", {}, 's', ""},
    {"AlertSubject", {}, 's', ""},
    {"AlertBody", {}, 's', ""},
    {"AlertSmtpServer", {}, 's', ""},
    {"AlertSmtpAddress", {}, 's', ""},
    {"AlertSmtpPort", {}, 'i', 25},
    {"AlertSmtpAut", {}, 'b', 0},
    {"AlertSmtpAccount", {}, 's', ""},
    {"AlertSmtpPassword", {}, 's', ""},
    // copying and logs
    {"CopyIsCopyFold", {}, 'b', 0},
    {"CopyFold", {}, 's', ""},
    {"CopyIsCopyFtp", {}, 'b', 0},
    {"CopyFtpAddress", {}, 's', ""},
    {"CopyFtpFold", {}, 's', ""},
    {"CopyFtpAccount", {}, 's', ""},
    {"CopyFtpPassword", {}, 's', ""},
    {"CopyIsDel", {}, 'b', 0},
    {"LogEventUse", {}, 'b', 1},
    {"LogEventType", {}, 'i', 1},
    {"LogEventType", 7, 'i', 7},
    {"LogEventFile", {}, 's', "$DATARoot/KleVEvent.log"},
    {"LogEventFile", "$ROOTev.log", 's', "$ROOTev.log"},
    {"LogEventFile", "$GONEev.log", 's', "$DATARoot/KleVEvent.log"},
    {"LogEventFile", "ev.log", 's', "$DATARoot/KleVEvent.log"},
    {"LogSmtpUse", {}, 'b', 0},
    {"LogSmtpFile", {}, 's', "$DATARoot/KleVSmtp.log"},
    {"LogTypeClear", {}, 'i', 0},
    {"LogTypeClear", 2, 'i', 0},
    {"LogTypeClear", 1, 'i', 1},
    {"LogFileSize", {}, 'd', 5.0},
    // Set and Wnd
    {"UsersLastID", {}, 'i', 0},
    {"Tray", {}, 'b', 1},
    {"OptLastPage", {}, 'i', 0},
    // Device
    {"Close", {}, 'b', 0},
    {"PlayClose", {}, 'b', 1},
    {"Notify", {}, 'b', 0},
    {"Jump", {}, 'i', 4},
    {"CleanRec", {}, 'd', 0.5},
    {"AnswerAfterRing", {}, 'i', 3},
    {"AnswerAfterRing", 12, 'i', 3},
    {"AnswerAfterRing", 0, 'i', 3},
    {"AnswerAfterRing", 9, 'i', 9},
    {"AdwCheckIn", {}, 'b', 1},
    {"AdwCheckOut", {}, 'b', 1},
    {"WaveIn", {}, 's', ""},
    {"WaveOut", {}, 's', ""},
    {"KAppend", {}, 'i', '1'},
    {"KHelp", {}, 'i', '2'},
    {"KInsert", {}, 'i', '3'},
    {"KPlay", {}, 'i', '4'},
    {"KBack", {}, 'i', '5'},
    {"KForward", {}, 'i', '6'},
    {"KBegin", {}, 'i', '8'},
    {"KEnd", {}, 'i', '9'},
    {"KEsc", {}, 'i', '*'},
    {"KOK", {}, 'i', '#'},
    {"Abandon", {}, 's', "$APPSndSys/Abandon.wav"},
    {"Welcome", {}, 's', "$APPSndSys/Welcome.wav"},
    {"OptionsReRec", {}, 's', "$APPSndSys/OptionsReRec.wav"},
    {"Welcome", "$FILE", 's', "$FILE"},
    {"Welcome", "$GONEw.wav", 's', "$APPSndSys/Welcome.wav"},
    {"welcome", {}, 's', ""},
    // Users
    {"Name", {}, 's', "NoName"},
    {"NameAnonym", {}, 's', "Anonymous"},
    {"ID", {}, 's', ""},
    {"Pasw", {}, 's', ""},
    {"Descr", {}, 's', ""},
    {"IsTime", {}, 'b', 1},
    {"Time", {}, 'i', 30},
    {"IsSize", {}, 'b', 0},
    {"Size", {}, 'i', 10},
    {"IsAlDef", {}, 'b', 1},
    {"IsCopyDef", {}, 'b', 1},
    {"IsFfnDef", {}, 'b', 1},
    {"PriorityType", {}, 'i', 1},
    {"PriorityType", 7, 'i', 7},
    {"NewFileSCOF", {}, 'b', 1},
    {"uAlertIsPlay", {}, 'b', 0},
    {"uAlertIsWnd", {}, 'b', 0},
    {"uAlertIsEmail", {}, 'b', 0},
    {"uAlertTypeFile", {}, 'i', 1},
    {"uAlertTypeFile", 2, 'i', 1},
    {"uAlertTypeFile", 0, 'i', 0},
    {"uAlertMailType", {}, 'i', 1},
    {"uAlertMailType", 0, 'i', 1},
    {"uAlertAddress", {}, 's', ""},
    {"uAlertSubject", {}, 's', ""},
    {"uAlertBody", {}, 's', ""},
    {"uAlertSmtpServer", {}, 's', ""},
    {"uAlertSmtpAddress", {}, 's', ""},
    {"uAlertSmtpAccount", {}, 's', ""},
    {"uAlertSmtpPassword", {}, 's', ""},
    {"uAlertSmtpPort", {}, 'i', 25},
    {"uAlertSmtpAut", {}, 'b', 0},
    {"uCopyIsCopyFold", {}, 'b', 0},
    {"uCopyIsCopyFtp", {}, 'b', 0},
    {"uCopyIsDel", {}, 'b', 0},
    {"uCopyFold", {}, 's', ""},
    {"uCopyFtpAddress", {}, 's', ""},
    {"uCopyFtpFold", {}, 's', ""},
    {"uCopyFtpAccount", {}, 's', ""},
    {"uCopyFtpPassword", {}, 's', ""},
    // names no table lists; names match exactly
    {"Unlisted", {}, 'i', 0},
    {"invid", {}, 'i', 0},
    {"Unlisted", {}, 's', ""},
    {"Unlisted", {}, 'd', 0.0},
};

// Rows are independent of each other, so the same name can appear several times with different
// stored values, and the order of the table does not matter.
TEST(RegOpt, EveryValueReadsItsDefaultItsCheckAndItsStoredValue) {
    dict::test::TestRoot root;
    // The file must exist before the first row runs, because rows such as Prompt_f3 and AlertFile
    // expect its path to be accepted. The temporary stream closes at the end of the statement, so
    // the file is complete by then.
    std::ofstream(root.File("exists.wav")) << "x";
    for (const Row& row : kRows) {
        // A store shared between rows would let a value stored by one row stand in for the default
        // expected by the next one of that name.
        CRegOpt store;
        const std::string name = row.name;
        // A row with std::monostate matches neither branch; the store stays empty and the getter
        // has to fall back on the default.
        if (std::holds_alternative<int>(row.stored))
            store.SetInt(row.name, std::get<int>(row.stored));
        else if (std::holds_alternative<const char*>(row.stored))
            store.SetStr(row.name, Fill(std::get<const char*>(row.stored), root.Path()).c_str());
        SCOPED_TRACE(name);
        switch (row.kind) {
        case 'i':
            EXPECT_EQ(std::get<int>(row.expect), store.GetInt(row.name));
            break;
        case 'b':
            EXPECT_EQ(std::get<int>(row.expect), store.GetBool(row.name));
            break;
        case 'd':
            // Exact comparison is fine here because the expected values, such as 12.5, 10.0 and
            // 0.5, have exact binary forms.
            EXPECT_EQ(std::get<double>(row.expect), store.GetDouble(row.name));
            break;
        default: {
            std::string expected = Fill(std::get<const char*>(row.expect), root.Path());
            // The temporary folder has no placeholder, so the empty text in its row is replaced by
            // the real folder here. A new row for this name would get the same expectation.
            if (name == "FoldTemp")
                expected = GetTempFolder().str();
            EXPECT_EQ(expected, store.GetStr(row.name).str());
        }
        }
    }
}

TEST(RegOpt, TheSoundsThatMustExistAndTheTemporaryFolder) {
    dict::test::TestRoot root;
    CRegOpt store;
    // the alert sound defaults to the notification sound next to the program, or nothing
    const CString ding = GetFoldApp() + "Media/ding.wav";
    // Whether the notification sound is there depends on the machine, so the expectation asks for
    // the file itself instead of fixing one answer.
    EXPECT_EQ(IsFileExist(ding) ? ding : CString(), store.GetStr("AlertFile"));
    store.SetStr("AlertFile", root.File("gone.wav").c_str());
    // A stored path to a file that is not there gives the same answer as no stored path at all.
    EXPECT_EQ(IsFileExist(ding) ? ding : CString(), store.GetStr("AlertFile"));
    EXPECT_EQ(GetTempFolder(), store.GetStr("FoldTemp"));
    // the registry keeps what was stored even while it reads as the default
    EXPECT_EQ(root.File("gone.wav"), store.GetPack().FindNode("AlertFile")->Strs()[0]);
}

// The value read for one name depends on another name in the same store. Mode 2 reads as 1 while
// AccessType is 1, and as 2 once AccessType is 2. Nothing stores the mode again in between, so the
// correction must act on reading and leave the stored 2 in place.
TEST(RegOpt, OneFileModeIsCorrectedWhileCallersReachAllTheirFiles) {
    CRegOpt options;
    options.SetInt("SaveModeType", 2);
    options.SetInt("AccessType", 1);
    EXPECT_EQ(1, options.GetInt("SaveModeType"));
    options.SetInt("AccessType", 2);
    EXPECT_EQ(2, options.GetInt("SaveModeType"));
    CRegOpt device; // AccessType reads its default 1 here
    device.SetInt("SaveModeType", 2);
    EXPECT_EQ(1, device.GetInt("SaveModeType"));
}

// The default of uAlertFile is whatever AlertFile reads as in the same store. The first store has
// its own AlertFile and passes it on; the second has none, so the default of AlertFile comes
// through.
TEST(RegOpt, TheUsersOwnAlertSoundFollowsTheStoresAlertFile) {
    dict::test::TestRoot root;
    std::ofstream(root.File("exists.wav")) << "x";
    CRegOpt options, user;
    options.SetStr("AlertFile", root.File("exists.wav").c_str());
    EXPECT_EQ(root.File("exists.wav"), options.GetStr("uAlertFile").str());
    EXPECT_EQ(user.GetDefStr("AlertFile"), user.GetStr("uAlertFile"));
}

TEST(RegOpt, WindowArraysFollowTheScreen) {
    // A fixed screen makes the numbers independent of the machine. The rectangle is centred and
    // ordered left, right, top, bottom: with 1024 x 768 the centre is 512, 384, giving 512 - 250 =
    // 262, 512 + 250 = 762, 384 - 150 = 234 and 384 + 150 = 534.
    dict::phone::SetScreenSizeFn([](int& cx, int& cy) {
        cx = 1024;
        cy = 768;
    });
    CRegOpt wnd;
    int rect[4] = {};
    EXPECT_EQ(4, wnd.GetArr("MainRect", rect, 4));
    EXPECT_EQ(262, rect[0]);
    EXPECT_EQ(762, rect[1]);
    EXPECT_EQ(234, rect[2]);
    EXPECT_EQ(534, rect[3]);
    // Odd sizes pin down the rounding: 1281 / 2 is taken as 640 and 1025 / 2 as 512, so the halves
    // are cut off before the offsets are applied.
    dict::phone::SetScreenSizeFn([](int& cx, int& cy) {
        cx = 1281;
        cy = 1025;
    });
    wnd.GetArr("MainRect", rect, 4);
    EXPECT_EQ(640 - 250, rect[0]);
    EXPECT_EQ(512 + 150, rect[3]);
    // The size function outlives this test's store, so it is reset to keep the made-up screen out
    // of later tests.
    dict::phone::SetScreenSizeFn(nullptr);

    struct {
        const char* name;
        std::vector<int> values;
    } arrays[] = {{"MainCol", {45, 13, 24, 15}}, {"UsersCol", {40, 10, 10, 10, 10, 10, 10}},
                  {"KeyMapCol", {80, 20}},       {"SsfCol", {25, 69}},
                  {"PromptCol", {18, 12, 69}},   {"Other", {}}};
    for (const auto& a : arrays) {
        // The -1 marks elements the store did not touch, which lets the loop below notice a write
        // past the capacity.
        std::vector<int> buf(8, -1);
        // The capacity of 2 is deliberately smaller than most arrays. The answer is still the full
        // count, but only two elements are written: MainCol answers 4 and leaves 45, 13, -1 and so
        // on. An unlisted name answers 0 and writes nothing.
        const int n = wnd.GetArr(a.name, buf.data(), 2);
        EXPECT_EQ(static_cast<int>(a.values.size()), n) << a.name;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(i < 2 && i < n ? a.values[static_cast<size_t>(i)] : -1, buf[static_cast<size_t>(i)])
                << a.name;
    }
}

TEST(RegOpt, TheFirstReadOfALogClearTimeStoresNow) {
    dict::test::TestRoot root;
    ErrorSlot slot;
    const CString key = "Software\\TestCo\\TestPhone\\Set";
    {
        CRegOpt set;
        ASSERT_TRUE(set.ReadRegOpt(slot, key, HKEY_CURRENT_USER));
        // A null buffer only asks for the size. The time is stored by the first read that brings a
        // buffer, so asking for the size first does no harm.
        EXPECT_EQ(16, set.GetBin("LastTimeLogClearSmtp", nullptr, 0));
        EXPECT_EQ(nullptr, set.GetPack().FindNode("LastTimeLogClearSmtp")); // asking writes nothing
        SYSTEMTIME before{}, t{};
        GetLocalTime(&before);
        ASSERT_EQ(16, set.GetBin("LastTimeLogClearSmtp", reinterpret_cast<BYTE*>(&t), 16));
        // Only year and day are compared, since the clock moves on between the two calls.
        EXPECT_EQ(before.wYear, t.wYear);
        EXPECT_EQ(before.wDay, t.wDay);
    }
    // A second store on the same registry key shows that the time reached the registry and was not
    // just kept in the first object.
    CRegOpt again;
    ASSERT_TRUE(again.ReadRegOpt(slot, key, HKEY_CURRENT_USER));
    SYSTEMTIME stored{};
    const BYTE marker[16] = {0xE8, 0x07, 3, 0, 1, 0, 5, 0, 9, 0, 41, 0, 0, 0, 0, 0};
    ASSERT_NE(nullptr, again.GetPack().FindNode("LastTimeLogClearSmtp")); // written at once
    again.SetBin("LastTimeLogClearSmtp", marker, 16);
    // Once a time is stored it is returned as it is; the current time is used only while there is
    // none.
    EXPECT_EQ(16, again.GetBin("LastTimeLogClearSmtp", reinterpret_cast<BYTE*>(&stored), 16));
    EXPECT_EQ(2024, stored.wYear);
    EXPECT_EQ(41, stored.wMinute);
    EXPECT_FALSE(slot);
}

TEST(RegOpt, TheDefaultRecordingFormatIsMonoAdpcmAt8000) {
    CRegOpt options;
    const int size = options.GetBin("TapiRecWFmt", nullptr, 0);
    // A WAVEFORMATEX takes 18 bytes, so a smaller answer would make the cast below read past the
    // buffer.
    ASSERT_GE(size, 18);
    std::vector<BYTE> buf(static_cast<size_t>(size), 0xCC);
    // The buffer has to be exactly as large as the first call said, because another size only gets
    // the size as its answer and leaves the format unfilled.
    ASSERT_EQ(size, options.GetBin("TapiRecWFmt", buf.data(), size));
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(buf.data());
    EXPECT_EQ(2, wf->wFormatTag);
    EXPECT_EQ(1, wf->nChannels);
    EXPECT_EQ(8000u, wf->nSamplesPerSec);
    EXPECT_EQ(4, wf->wBitsPerSample);
    // The block size is completed by the codec manager, so the test asks only that it was filled
    // in and does not fix a number.
    EXPECT_GT(wf->nBlockAlign, 0);
}
} // namespace
