/*
 * Runs the backup and restore functions, without their dialogs, on files in a test folder and on
 * the product's registry key. Fill writes known settings, and Tree turns the key into bytes, so
 * comparing two vectors shows whether anything in it changed. Failures are told apart by the point
 * in the ErrorSlot, which has to be reset before a further failure is checked. The tests go from a
 * full round trip over an empty key to refused backups and damaged files.
 */
#include "BackupConf.h"

#include "App.h"
#include "BushPack.h"
#include "BushStream.h"
#include "Registry.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const char kInfo[] =
    "Product: Ringmoor 1.2 (build 4)\r\nSystem: a=6 i=1 u=0 p=2 v=[]\r\nMain: /opt/ringmoor\r\n";

// Googletest builds a new fixture for each test, so root and slot start fresh; the empty-backup
// test relies on the product key being absent at its start.
class BackupConf : public ::testing::Test {
protected:
    static CString Key() { return GetProductDescriptor().GetRegKey(); }
    // The assertion leaves only this helper, not the test that called it. Missing parent keys are
    // created on the way, so "Users\\1" needs no separate step.
    static void SetStr(const char* sub, const char* name, const char* value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, Key() + "\\" + sub, 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size of a REG_SZ value includes the closing NUL: "3" is stored as two bytes.
        RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                      static_cast<DWORD>(std::strlen(value) + 1));
        RegCloseKey(key);
    }
    // The product key as a stream: equal streams, equal trees.
    static std::vector<BYTE> Tree() {
        BushPack pack;
        // The result is not checked, since a missing key simply leaves the pack empty.
        pack.LoadFromRegistry(HKEY_CURRENT_USER, Key());
        std::vector<BYTE> out;
        BushStreamWritePack(pack, out, nullptr, 0);
        return out;
    }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Covers keys one and two levels deep and a key name with spaces.
    void Fill() {
        SetStr("Options", "AlertSubject", "New recording");
        SetStr("Set", "UsersLastID", "3");
        SetStr("Users\\1", "ID", "1001");
        SetStr("Device\\Voice Modem 1", "Welcome", "Welcome.wav");
    }

    dict::test::TestRoot root;
    ErrorSlot slot;
};

// Back up, change and remove settings, restore: the tree is the one backed up, to the byte.
TEST_F(BackupConf, RestoreGivesBackExactlyTheSavedTree) {
    Fill();
    const std::vector<BYTE> saved = Tree();
    const std::string file = root.File("KlevPack.cfg");
    ASSERT_TRUE(BackupConfToFile(file.c_str(), kInfo, slot));
    // Skips the 4-byte length, then compares the 12 characters of the tag, the info text and the
    // closing NUL that ends the header.
    EXPECT_EQ(Bytes(file).substr(4, 12 + std::strlen(kInfo) + 1),
              std::string("KLEV_CFG_V1 ") + kInfo + std::string(1, '\0'));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int files = 0;
    // A leftover temporary file counts as 100, so it can never add up to the expected 1; folders
    // count as 0.
    for (const auto& entry : fs::directory_iterator(root.Path()))
        files += entry.path().extension() == ".tmp" ? 100 : entry.is_regular_file();
    EXPECT_EQ(files, 1) << "the backup, and no temporary file beside it";

    // One value changed, one key added and one branch removed: the restore must undo all three, so
    // merging into the present key would not be enough.
    SetStr("Options", "AlertSubject", "Changed");
    SetStr("Users\\2", "ID", "1002");
    RegDeleteTree(HKEY_CURRENT_USER, Key() + "\\Device");
    // Without this check, the final comparison could pass though nothing had been changed.
    ASSERT_NE(Tree(), saved);
    ASSERT_TRUE(RestoreConfFromFile(file.c_str(), slot)) << slot->GetPoint();
    EXPECT_EQ(Tree(), saved);
}

// Without any settings the backup holds an empty tree, and restoring it empties the key.
TEST_F(BackupConf, MissingKeyGivesAnEmptyBackup) {
    const std::string file = root.File("empty.cfg");
    ASSERT_TRUE(BackupConfToFile(file.c_str(), kInfo, slot));
    // Filled only after the backup, so the restore has settings to remove.
    Fill();
    ASSERT_TRUE(RestoreConfFromFile(file.c_str(), slot));
    BushPack pack;
    // Success here means that the key itself exists after the restore, though it holds nothing.
    EXPECT_EQ(pack.LoadFromRegistry(HKEY_CURRENT_USER, Key()), ERROR_SUCCESS);
    EXPECT_EQ(pack.Count(), 0);
}

// A backup that fails leaves an earlier file of the same name as it was; one that no restore
// could read back (a header above 500 bytes) is refused instead of reported as done.
TEST_F(BackupConf, FailedBackupKeepsTheEarlierFile) {
    Fill();
    const std::string file = root.File("KlevPack.cfg");
    ASSERT_TRUE(BackupConfToFile(file.c_str(), kInfo, slot));
    const std::string good = Bytes(file);
    // 7 + 500 + 2 = 509 characters, above the limit even before the tag and the NUL are added.
    const std::string longInfo = "Main: /" + std::string(500, 'p') + "\r\n";
    EXPECT_FALSE(BackupConfToFile(file.c_str(), longInfo.c_str(), slot));
    ASSERT_TRUE(slot);
    EXPECT_EQ(std::string(slot->GetPoint()), "Frm::BackupConf_4");
    EXPECT_EQ(Bytes(file), good);

    slot.reset();
    // The temporary file would lie in the same missing folder, so opening it already fails, and
    // the system's code reaches the record.
    EXPECT_FALSE(BackupConfToFile(root.File("no/such/folder/x.cfg").c_str(), kInfo, slot));
    ASSERT_TRUE(slot);
    EXPECT_EQ(std::string(slot->GetPoint()), "Frm::BackupConf_3");
    EXPECT_EQ(slot->GetCode(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// A damaged file, and a tree that cannot be written to the registry, leave the settings whole.
TEST_F(BackupConf, FailedRestoreKeepsTheCurrentConfiguration) {
    Fill();
    const std::vector<BYTE> current = Tree();
    const std::string file = root.File("bad.cfg");
    const std::string corrupted = "The program cannot read your backup configuration.\r\nFile '" + file +
                                  "' is corrupted or has an incorrect data format.";
    // 0x0d is 13: the 12 characters of the tag plus the NUL, with no info text between. The
    // explicit size 4 is needed because a plain literal would end at its first zero byte.
    const std::string header = std::string("\0\0\0\x0d", 4) + "KLEV_CFG_V1 " + std::string(1, '\0');
    // a tree whose key name holds an empty level: the registry refuses it half way
    BushPack inner;
    inner.AddNode(std::make_unique<BushNode>("AlertSubject", "Restored"));
    BushPack bad;
    bad.AddNode(std::make_unique<BushNode>("Options", inner));
    // The literal holds two backslashes in a row, which makes the empty level. The valid "Options"
    // node is added before it.
    bad.AddNode(std::make_unique<BushNode>("Users\\\\1", inner));
    std::vector<BYTE> badTree;
    // The stream format accepts this tree, so the failure comes from the registry step and not
    // from the parser.
    ASSERT_GT(BushStreamWritePack(bad, badTree, nullptr, 0), 0);
    // The cases in turn: a header length of 0, a header ending in 'x' instead of NUL, a foreign
    // tag, two bytes that form no tree, a length of 0x28 (40) followed by only 4 bytes, and a
    // readable tree that the registry refuses. An empty text means that the message is not
    // compared.
    struct Case {
        std::string bytes;
        const char* point;
        std::string text;
    } cases[] = {
        {std::string("\0\0\0\0", 4), "Frm::RestoreConf_1", corrupted},
        {std::string("\0\0\0\x0d", 4) + "KLEV_CFG_V1 x", "Frm::RestoreConf_2", corrupted},
        {std::string("\0\0\0\x0d", 4) + "OTHER_PRODU " + std::string(1, '\0'), "Frm::RestoreConf_3",
         corrupted},
        {header + "\x01\x02", "Frm::RestoreConf_4", corrupted},
        {std::string("\0\0\0\x28", 4) + "KLEV", "Frm::RestoreConf_6",
         "An attempt was made to access " + file + " past its end."},
        {header + std::string(badTree.begin(), badTree.end()), "Frm::RestoreConf_5", ""},
    };
    for (const Case& c : cases) {
        // The unnamed stream is destroyed at the end of this statement, so the file is written and
        // closed before the restore opens it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        slot.reset();
        EXPECT_FALSE(RestoreConfFromFile(file.c_str(), slot)) << c.point;
        ASSERT_TRUE(slot) << c.point;
        EXPECT_EQ(std::string(slot->GetPoint()), c.point);
        if (!c.text.empty()) {
            EXPECT_EQ(std::string(slot->GetText()), c.text) << c.point;
        }
        // Compared after every case, so a change to the settings is reported with the point that
        // caused it.
        EXPECT_EQ(Tree(), current) << c.point;
    }
}

} // namespace
