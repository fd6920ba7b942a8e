// The event log and the SMTP log: clearing by day and by size, the header, positions, the
// path clash of the two logs and the silence after a failure.

#include "FileProt.h"

#include "PhoneProduct.h"
#include "RegOpt.h"
#include "TestRoot.h"
#include "UiTest.h"
#include "WinUser.h"

#include "RunAlone.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps "\r\n" as two bytes, so sizes and offsets match the file. A missing file reads
// as empty text.
std::string ReadAll(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
// Replaces the file's content; the folder must exist already, which is why tests create it first.
void WriteAll(const std::string& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
}

SYSTEMTIME Yesterday() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    FILETIME ft;
    SystemTimeToFileTime(&t, &ft);
    ULONGLONG u = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // FILETIME counts units of 100 nanoseconds, and one day is 24 * 3600 * 10000000 of them.
    // Subtracting there gets the first day of a month or year right.
    u -= 864000000000ULL;
    ft.dwLowDateTime = static_cast<DWORD>(u);
    ft.dwHighDateTime = static_cast<DWORD>(u >> 32);
    FileTimeToSystemTime(&ft, &t);
    return t;
}

// Each test starts with clearing by day and the event log on with type 2, in a folder of its own.
// The clear times live in the Set store, which outlasts a single test, so tests that depend on one
// set it themselves.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppOptions().SetInt("LogTypeClear", 0);
        dict::phone::SetLogEventState(TRUE, 2);
        // The folder "logs" is not made here; tests that do not create it rely on InitProt doing
        // so.
        path = root.File("logs/KleVEvent.log");
    }
    void SetClear(const char* option, const SYSTEMTIME& t) {
        // The same raw bytes the log stores, so ClearDue reads this value like one of its own.
        AppSet().SetBin(option, reinterpret_cast<const BYTE*>(&t), LOGCLEAR_TIME_SIZE);
    }
    SYSTEMTIME GetClear(const char* option) {
        SYSTEMTIME t{};
        AppSet().GetBin(option, reinterpret_cast<BYTE*>(&t), LOGCLEAR_TIME_SIZE);
        return t;
    }
    dict::test::TestRoot root;
    std::string path;
};

} // namespace

TEST(LogNames, TheBackupNameReplacesTheFileNamesExtension) {
    // The second case has a point in the folder only, and the fourth shows that just the last
    // extension is replaced.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"/a/b/KleVEvent.log", "/a/b/KleVEvent.bak"},
                 {"/a/b.d/KleVEvent", "/a/b.d/KleVEvent.bak"},
                 {"/a/log", "/a/log.bak"},
                 {"/a/x.y.txt", "/a/x.y.bak"}};
    for (const auto& c : cases)
        EXPECT_STREQ(CFileProt::BackupName(c.in).GetString(), c.out) << c.in;
}

TEST_F(LogTest, ALogClearedYesterdayBecomesTheBackupOnTodaysFirstWrite) {
    fs::create_directories(root.File("logs"));
    WriteAll(path, "old lines\r\n");
    // Must be gone afterwards, since one backup generation is kept.
    WriteAll(root.File("logs/KleVEvent.bak"), "older backup\r\n");
    SetClear("LastTimeLogClearEvent", Yesterday());
    CFileProtEvent log;
    ASSERT_TRUE(log.InitProt(path.c_str(), LOG_OPEN_KEEP));
    const int end = log.WriteStr("first;line\r\n");
    EXPECT_EQ(ReadAll(root.File("logs/KleVEvent.bak")), "old lines\r\n");
    const std::string text = ReadAll(path);
    // The returned end equals the whole file, header and stamp included.
    EXPECT_EQ(end, static_cast<int>(text.size()));
    // Searching backwards from position 0 can match only there, so this tests that the file starts
    // with the product line.
    EXPECT_EQ(text.rfind("Product: ", 0), 0u) << text;
    EXPECT_NE(
        text.find("\r\n- - - - -\r\nDate\\Time;DevName;DevID;UserName;UserSysID;Activity;FileName;Note\r\n"
                  "- - - - -\r\n"),
        std::string::npos)
        << text;
    // "first;line" and its line end are 12 characters.
    EXPECT_EQ(text.substr(text.size() - 12), "first;line\r\n");
    // the stamp: "yyyy.mm.dd hh:mm:ss.mmm;"
    const size_t stamp = text.rfind("- - - - -\r\n") + 11;
    EXPECT_EQ(text[stamp + 4], '.');
    EXPECT_EQ(text[stamp + 23], ';');
    SYSTEMTIME now{}, stored = GetClear("LastTimeLogClearEvent");
    GetLocalTime(&now);
    EXPECT_EQ(stored.wDay, now.wDay);
    // a second write the same day does not clear
    log.WriteStr("second\r\n");
    EXPECT_EQ(ReadAll(root.File("logs/KleVEvent.bak")), "old lines\r\n");
    EXPECT_NE(ReadAll(path).find("first;line\r\n"), std::string::npos);
}

TEST_F(LogTest, TheHeaderFollowsTheEventLogsTypeAndUse) {
    const struct {
        BOOL use;
        int type;
        const char* columns; // null: no column line
    } cases[] = {{TRUE, 1, "Date\\Time;UserName;UserID;User variable file name component\r\n"},
                 {TRUE, 3, nullptr},
                 {FALSE, 2, nullptr}};
    for (const auto& c : cases) {
        dict::phone::SetLogEventState(c.use, c.type);
        SetClear("LastTimeLogClearEvent", Yesterday());
        // A new log for each case: the one before remembers its clear in m_lastClear and would not
        // look at the reset time in the store.
        CFileProtEvent log;
        ASSERT_TRUE(log.InitProt(path.c_str(), LOG_OPEN_KEEP));
        // Without a stamp the text follows the header directly, so the expected string can be one
        // piece.
        log.WriteStr("x\r\n", FALSE);
        const std::string text = ReadAll(path);
        const std::string dashes = "- - - - -\r\n";
        if (c.columns)
            EXPECT_NE(text.find(dashes + c.columns + dashes + "x\r\n"), std::string::npos) << text;
        else
            EXPECT_NE(text.find(dashes + dashes + "x\r\n"), std::string::npos) << text;
    }
    // the SMTP log writes no dashes and no columns
    SetClear("LastTimeLogClearSmtp", Yesterday());
    // Only the system information is written at the top of this log, because it is constructed
    // without the header flag.
    CFileProtSMTP smtp;
    const std::string smtpPath = root.File("logs/KleVSmtp.log");
    ASSERT_TRUE(smtp.InitProt(smtpPath.c_str(), LOG_OPEN_KEEP));
    smtp.WriteStr("y\r\n", FALSE);
    const std::string text = ReadAll(smtpPath);
    EXPECT_EQ(text.find("- - - - -"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 3), "y\r\n");
}

TEST_F(LogTest, SizeClearingStartsOnlyAboveTheLimit) {
    AppOptions().SetInt("LogTypeClear", 1);
    AppOptions().SetDouble("LogFileSize", 0.01);
    // 0.01 * 1048576 is 10485.76, so these two sizes lie directly on either side of the limit.
    for (size_t size : {size_t(10485), size_t(10486)}) {
        // Otherwise a backup left by another round could be taken for this one's.
        fs::remove(root.File("logs/KleVEvent.bak"));
        fs::create_directories(root.File("logs"));
        WriteAll(path, std::string(size, 'a'));
        CFileProtEvent log;
        ASSERT_TRUE(log.InitProt(path.c_str(), LOG_OPEN_KEEP));
        log.WriteStr("z", FALSE);
        EXPECT_EQ(fs::exists(root.File("logs/KleVEvent.bak")), size == 10486) << size;
    }
}

TEST_F(LogTest, PositionZeroOverwritesAndTheEndIsReturned) {
    CFileProtEvent log;
    ASSERT_TRUE(log.InitProt(path.c_str(), LOG_OPEN_KEEP));
    log.WriteStr("0123456789", FALSE);
    // Two bytes are replaced and the length stays 10, which is what the call returns.
    EXPECT_EQ(log.WriteStr("AB", FALSE, 0), 10);
    EXPECT_EQ(ReadAll(path), "AB23456789");
}

TEST_F(LogTest, TheSmtpLogNeverSharesTheEventLogsFile) {
    fs::create_directories(root.File("logs"));
    // The clash is found by comparing with this stored option; no event log needs to be open.
    AppOptions().SetStr("LogEventFile", path.c_str());
    WriteAll(root.File("logs/KleVEvent1.tmp"), ""); // taken: the next number is used
    CFileProtSMTP smtp;
    ASSERT_TRUE(smtp.InitProt(path.c_str(), LOG_OPEN_KEEP));
    const std::string expected = root.File("logs/KleVEvent2.log");
    // The replaced path must also reach Options, or the next start would meet the same clash.
    EXPECT_EQ(std::string(AppOptions().GetStr("LogSmtpFile").GetString()), expected);
    smtp.WriteStr("mail\r\n", FALSE);
    EXPECT_EQ(ReadAll(expected), "mail\r\n");
    // The temporary file that reserved the number must not stay behind.
    EXPECT_FALSE(fs::exists(root.File("logs/KleVEvent2.tmp")));
}

TEST_F(LogTest, AfterAWriteErrorTheLogStaysSilentUntilOpenedAgain) {
    // A folder with something in it bears the backup's name, so it is found as existing and
    // DeleteFile fails. The clear stops there, before the log is renamed.
    fs::create_directories(root.File("logs/KleVEvent.bak/inside")); // the old backup cannot be deleted
    SetClear("LastTimeLogClearEvent", Yesterday());
    CFileProtEvent log;
    ASSERT_TRUE(log.InitProt(path.c_str(), LOG_OPEN_KEEP));
    EXPECT_EQ(log.WriteStr("lost\r\n"), 0);
    EXPECT_FALSE(log.IsOk());
    SetClear("LastTimeLogClearEvent", GetClear("LastTimeLogClearSmtp")); // today: no clear due
    EXPECT_EQ(log.WriteStr("still lost\r\n"), 0);
    // Opening again is what lifts the silence.
    ASSERT_TRUE(log.InitProt(path.c_str(), LOG_OPEN_KEEP));
    EXPECT_GT(log.WriteStr("back\r\n", FALSE), 0);
    EXPECT_EQ(ReadAll(path), "back\r\n");
}

TEST_F(LogTest, TheFirstWriteOnAMailThreadStoresTheFirstClearTimeOnTheGuiThread) {
    // the Set store is the process's own: earlier tests of the program leave a clear time in it
    if (dict::test::RunAlone(true))
        return;
    CFileProtSMTP smtp;
    const std::string smtpPath = root.File("logs/KleVSmtp.log");
    // Opening here also makes the sink window on this thread, which the mail thread's post needs.
    ASSERT_TRUE(smtp.InitProt(smtpPath.c_str(), LOG_OPEN_KEEP)); // on the GUI thread
    ASSERT_FALSE(AppSet().HasBin("LastTimeLogClearSmtp"));
    std::thread worker([&] { smtp.WriteStr("first mail\r\n"); });
    // This thread handles no messages while it joins, so the posted job is still waiting when the
    // store is checked next.
    worker.join();
    EXPECT_FALSE(AppSet().HasBin("LastTimeLogClearSmtp")) << "the mail thread wrote the Set store";
    // The stored time appears once the waiting message is handled.
    dict::ui::test::WaitFor([] { return AppSet().HasBin("LastTimeLogClearSmtp"); });
    ASSERT_TRUE(AppSet().HasBin("LastTimeLogClearSmtp"));
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_EQ(GetClear("LastTimeLogClearSmtp").wDay, now.wDay);
    // A first write without a stored clear time records today and does not clear.
    EXPECT_NE(ReadAll(smtpPath).find("first mail\r\n"), std::string::npos);
}

TEST_F(LogTest, AClearOnAMailThreadStoresItsTimeOnTheGuiThread) {
    CFileProtSMTP smtp;
    const std::string smtpPath = root.File("logs/KleVSmtp.log");
    ASSERT_TRUE(smtp.InitProt(smtpPath.c_str(), LOG_OPEN_KEEP)); // on the GUI thread
    const SYSTEMTIME old = Yesterday();
    // Set after opening, which is early enough: the clear time is read at the write.
    SetClear("LastTimeLogClearSmtp", old);
    std::thread worker([&] {
        smtp.WriteStr("one\r\n");
        smtp.WriteStr("two\r\n"); // no second clear while the GUI thread has not stored the time
    });
    worker.join();
    // The store still has the old day, although the log was already cleared on the other thread.
    EXPECT_EQ(GetClear("LastTimeLogClearSmtp").wDay, old.wDay);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    dict::ui::test::WaitFor([&] { return GetClear("LastTimeLogClearSmtp").wDay == now.wDay; });
    EXPECT_EQ(GetClear("LastTimeLogClearSmtp").wDay, now.wDay);
    const std::string text = ReadAll(smtpPath);
    // A second clear would have moved this line into the backup, so finding both lines proves
    // there was one.
    EXPECT_NE(text.find("one\r\n"), std::string::npos);
    EXPECT_NE(text.find("two\r\n"), std::string::npos);
}
