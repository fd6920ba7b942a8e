/*
 * Runs CDataFile on real files in a temporary folder and compares the bytes on disk, the values
 * read back and the error points posted. The expected files are put together from a header built
 * by hand and the Bush stream writer, so the file layout is checked independently of MakeImage.
 * Most tests break or change the file and then open it again, often with a second object after the
 * first has been closed. One test uses a thread to hold theDataMutex, and two fork a child to act
 * as another process or to be killed.
 */
#include "DataFile.h"

#include "BushStream.h"
#include "FileApi.h"
#include "PhoneProduct.h"
#include "phone/data/testsupport/PostedErrors.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <chrono>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using Bytes = std::vector<BYTE>;

// A missing file gives an empty vector, so a comparison with expected bytes fails instead of the
// read.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// N (big-endian) and the header text with its NUL.
Bytes Header(const std::string& text) {
    // Counts the NUL as the file does: "KLEV_DAT_V1 x" has 13 characters, so N is 14 and the bytes
    // start with 00 00 00 0E.
    const DWORD n = static_cast<DWORD>(text.size() + 1);
    Bytes b;
    b.reserve(4 + n);
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(BYTE(n >> shift));
    for (char c : text)
        b.push_back(static_cast<BYTE>(c));
    b.push_back(0);
    return b;
}

Bytes Append(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Uses the same writer as the product, so the tests check where the stream lies in the file, not
// how the stream itself is coded.
Bytes Stream(const BushPack& pack) {
    Bytes out;
    EXPECT_GE(BushStreamWritePack(pack, out, nullptr, 0), 0);
    return out;
}

// A tree with one user's queue entry and counter.
BushPack SampleTree() {
    // "Ftp" goes in before "Prm", the same order in which the byte-exact test asks for the two
    // packs; keep them in step.
    BushPack ftp;
    ftp.AddNode(std::make_unique<BushNode>("1", "0/rec/anna_0001.wav"));
    BushPack prm;
    prm.AddNode(std::make_unique<BushNode>("FTN", static_cast<LONG>(1)));
    BushPack user;
    user.AddNode(std::make_unique<BushNode>("Ftp", ftp));
    user.AddNode(std::make_unique<BushNode>("Prm", prm));
    BushPack usr;
    usr.AddNode(std::make_unique<BushNode>("7", user));
    BushPack root;
    root.AddNode(std::make_unique<BushNode>("Usr", usr));
    return root;
}

// Sets a fixed product title, because the title is part of the header and the tests compare whole
// files. The file object is not opened here, so a test can first lay out the folder as it needs
// it.
class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dict::phone::SetProductTitle("Ringmoor 1.20 (build 5)");
        // The folder has a point in its name, so a backup name cut at the wrong point would show
        // in all tests that look for the backup.
        folder = root.File("prog.d");
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        path = folder + "/ringmoor.dat";
        backup = folder + "/ringmoor.da~";
        file.SetFolder(folder.c_str());
    }

    // Members are destroyed in reverse order: the data file closes first, while its folder and the
    // error collector still exist.
    dict::test::TestRoot root;
    dict::test::PostedErrors errors;
    std::string folder, path, backup;
    CDataFile file;
};
} // namespace

// A first start is no error: the file is made, held and nothing is posted. Asking for a user's
// pack must not touch the disk.
TEST_F(DataFileTest, MissingFileIsCreatedWithTheHeaderOnly) {
    ASSERT_TRUE(file.Open());
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(ReadBytes(path), Header("KLEV_DAT_V1 Ringmoor 1.20 (build 5)"));
    // the tree holds only "Usr"; a user's key appears in memory, the file stays as it is
    BushPack* prm = file.GetUserKey(3, "Prm");
    ASSERT_NE(prm, nullptr);
    EXPECT_EQ(file.GetInt(prm, "CME"), 0);
    EXPECT_EQ(ReadBytes(path), Header("KLEV_DAT_V1 Ringmoor 1.20 (build 5)"));
    EXPECT_TRUE(errors.points().empty());
}

TEST_F(DataFileTest, SaveWritesTheTreeByteExactAndReopenReadsIt) {
    ASSERT_TRUE(file.Open());
    // This pointer is kept across the save on purpose and used again afterwards.
    BushPack* ftp = file.GetUserKey(7, "Ftp");
    file.SetStr(ftp, "1", "0/rec/anna_0001.wav");
    file.SetInt(file.GetUserKey(7, "Prm"), "FTN", 1);
    ASSERT_TRUE(file.SaveFile());
    EXPECT_EQ(ReadBytes(path), Append(Header("KLEV_DAT_V1 Ringmoor 1.20 (build 5)"), Stream(SampleTree())));
    // the packs handed out before the save still belong to the tree
    EXPECT_TRUE(file.FindStrValue(ftp, "0/rec/anna_0001.wav"));

    CDataFile again;
    again.SetFolder(folder.c_str());
    // The first object holds the file against writers, so it lets go before the second one opens
    // it for reading and writing.
    file.Close();
    ASSERT_TRUE(again.Open());
    EXPECT_EQ(again.GetInt(again.GetUserKey(7, "Prm"), "FTN"), 1);
    EXPECT_TRUE(again.FindStrValue(again.GetUserKey(7, "Ftp"), "0/rec/anna_0001.wav"));
    // Same path in another case: the queue is searched by exact text.
    EXPECT_FALSE(again.FindStrValue(again.GetUserKey(7, "Ftp"), "0/REC/anna_0001.wav"));
    // no temporary file is left behind
    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFile((folder + "/~kl*").c_str(), &fd);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE)
        FindClose(h);
}

// A save killed midway leaves its temporary file: the next start removes it, and nothing else.
TEST_F(DataFileTest, TheStartRemovesTemporaryFilesOfKilledSaves) {
    // One, four and two hex digits, in both cases: the range of names the clean-up has to accept.
    const char* stale[] = {"~kl1.tmp", "~klBEEF.tmp", "~kla0.tmp"};
    // Near misses, one per rule: a letter that is no hex digit, five digits, a longer extension,
    // no tilde, and no digits at all.
    const char* kept[] = {"~klev1.tmp", "~kl12345.tmp", "~kl1.tmpx", "kl1.tmp", "~kl.tmp"};
    for (const char* n : stale)
        std::ofstream(folder + "/" + n) << "half a save";
    for (const char* n : kept)
        std::ofstream(folder + "/" + n) << "other";
    ASSERT_EQ(::mkdir((folder + "/~kl2.tmp").c_str(), 0700), 0); // a folder is no leftover
    ASSERT_TRUE(file.Open());
    for (const char* n : stale)
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + n)) << n;
    for (const char* n : kept)
        EXPECT_TRUE(std::filesystem::exists(folder + "/" + n)) << n;
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/~kl2.tmp"));
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(DataFileTest, DamagedHeadersAreKeptAsBackupAndANewFileIsStarted) {
    const Bytes tree = Stream(SampleTree());
    Bytes noNul = Header("KLEV_DAT_V1 x");
    // N still fits the text and just the last byte is wrong, so this case reaches the NUL check
    // and not the length checks.
    noNul.back() = 'y';
    // Each row fails the header check in its own way: too short for a length, zero, -16, 40 bytes
    // announced with 4 present, no NUL, one wrong character in the magic, and a positive length
    // far above the limit. Where a good tree follows, it must not rescue the file.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"three bytes", {0, 0, 0}},
        {"length 0", Append({0, 0, 0, 0}, tree)},
        {"negative length", Append({0xFF, 0xFF, 0xFF, 0xF0}, tree)},
        {"shorter than announced", {0, 0, 0, 40, 'K', 'L', 'E', 'V'}},
        {"no final NUL", Append(noNul, tree)},
        {"wrong magic", Append(Header("KLEV_DAT_V2 x"), tree)},
        {"huge length", Append({0x7F, 0xFF, 0xFF, 0xFF}, tree)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(backup, {'o', 'l', 'd'}); // an older copy is replaced
        WriteBytes(path, c.bytes);
        // OpenFile is called directly, as the clean-up of temporary files plays no part here.
        ASSERT_TRUE(file.OpenFile());
        EXPECT_EQ(ReadBytes(backup), c.bytes);
        EXPECT_EQ(ReadBytes(path), Header("KLEV_DAT_V1 Ringmoor 1.20 (build 5)"));
        EXPECT_EQ(file.GetInt(file.GetUserKey(7, "Prm"), "FTN"), 0);
        // Lets go of the file before the next round overwrites it.
        file.Close();
    }
    // Damage that could be put aside is handled quietly; an error would be posted only if the
    // backup failed.
    EXPECT_TRUE(errors.points().empty());
}

TEST_F(DataFileTest, AnotherTitleIsAcceptedAndATreeWithoutUsrGetsOne) {
    WriteBytes(path, Append(Header("KLEV_DAT_V1 Some other title"), Stream(SampleTree())));
    ASSERT_TRUE(file.Open());
    EXPECT_EQ(file.GetInt(file.GetUserKey(7, "Prm"), "FTN"), 1);
    file.Close();

    BushPack noUsr;
    noUsr.AddNode(std::make_unique<BushNode>("Other", static_cast<LONG>(5)));
    // The magic with an empty title gives N = 13, the shortest header that can pass: 12 characters
    // and the NUL.
    WriteBytes(path, Append(Header("KLEV_DAT_V1 "), Stream(noUsr)));
    ASSERT_TRUE(file.Open());
    EXPECT_NE(file.GetUserKey(-1, "Fold"), nullptr);
    ASSERT_TRUE(file.SaveFile());
    CDataFile again;
    again.SetFolder(folder.c_str());
    file.Close();
    ASSERT_TRUE(again.Open());
    // the anonymous user's entries live under Usr\-1
    BushPack tree;
    // Read from the disk and parsed here, so that the check does not rest on packs which
    // GetUserKey would create when missing.
    const Bytes image = ReadBytes(path);
    ASSERT_EQ(CDataFile::ParseImage(image.data(), image.size(), tree), CDataFile::IMAGE_OK);
    EXPECT_NE(tree.FindPath("Usr\\-1\\Fold", FALSE), nullptr);
    // A node the class does not know is carried over by the save.
    EXPECT_NE(tree.FindPath("Other", FALSE), nullptr);
}

TEST_F(DataFileTest, UnreadableTreeGivesAnEmptyTreeButIsKeptBeforeTheNextSave) {
    Bytes damaged = Append(Header("KLEV_DAT_V1 x"), Stream(SampleTree()));
    // Cuts the stream, not the header, which leads to IMAGE_BAD_TREE instead of IMAGE_DAMAGED.
    damaged.resize(damaged.size() - 3);
    WriteBytes(path, damaged);
    ASSERT_TRUE(file.Open());
    EXPECT_EQ(file.GetInt(file.GetUserKey(7, "Prm"), "FTN"), 0);
    EXPECT_EQ(ReadBytes(path), damaged); // not renamed, not written
    EXPECT_EQ(ReadBytes(backup), damaged);
    EXPECT_TRUE(errors.points().empty());
    ASSERT_TRUE(file.SaveFile());
    // The save has replaced the data file by now, so this copy is the last place that has the old
    // bytes.
    EXPECT_EQ(ReadBytes(backup), damaged);
}

TEST_F(DataFileTest, BackupNameComesFromTheFileNameNotAPointInTheFolder) {
    const std::string dotted = root.File("prog.v2");
    ASSERT_EQ(::mkdir(dotted.c_str(), 0700), 0);
    file.SetFolder(dotted.c_str());
    // The first four bytes read as 16909060, far above the accepted header length, so the file
    // counts as damaged.
    WriteBytes(dotted + "/ringmoor.dat", {1, 2, 3, 4, 5});
    ASSERT_TRUE(file.Open());
    EXPECT_EQ(ReadBytes(dotted + "/ringmoor.da~"), Bytes({1, 2, 3, 4, 5}));
}

TEST_F(DataFileTest, FailedBackupLeavesTheDamagedFileUntouched) {
    WriteBytes(path, {9, 9, 9, 9, 9});
    // a folder in the backup's place: neither rename nor copy can make it
    ASSERT_EQ(::mkdir(backup.c_str(), 0700), 0);
    // With something inside, the folder cannot be replaced by a rename either.
    ASSERT_EQ(::mkdir((backup + "/x").c_str(), 0700), 0);
    EXPECT_FALSE(file.Open());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadBytes(path), Bytes({9, 9, 9, 9, 9}));
    EXPECT_TRUE(errors.Has("CDataFile::OpenFile_4"));
    // A failed open leaves no tree behind, so there is nothing a later save could write over the
    // damaged file.
    EXPECT_EQ(file.GetUserKey(1, "Ftp"), nullptr);
}

TEST_F(DataFileTest, FailedSaveKeepsEveryChangeForTheNextSave) {
    ASSERT_TRUE(file.Open());
    file.SetInt(file.GetUserKey(2, "Prm"), "CME", 4);
    // Taken after the change in memory, which shows that SetInt alone leaves the file as it was.
    const Bytes before = ReadBytes(path);
    // with the folder gone no temporary file can be made
    const std::string moved = root.File("moved");
    // The save fails at its first step, the temporary name, so the old file has not been released
    // or touched when it gives up.
    ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
    EXPECT_FALSE(file.SaveFile());
    EXPECT_TRUE(errors.Has("CDataFile::SaveFile_1"));
    ASSERT_EQ(::rename(moved.c_str(), folder.c_str()), 0);
    EXPECT_EQ(ReadBytes(path), before);
    // the change is still there and reaches the disk with the next save
    EXPECT_EQ(file.GetInt(file.GetUserKey(2, "Prm"), "CME"), 4);
    ASSERT_TRUE(file.SaveFile());
    CDataFile again;
    again.SetFolder(folder.c_str());
    file.Close();
    ASSERT_TRUE(again.Open());
    EXPECT_EQ(again.GetInt(again.GetUserKey(2, "Prm"), "CME"), 4);
}

// The rival open happens in a child process, since the hold is meant to work between processes.
// The child asks for writing and itself allows all sharing, so a refusal can come only from the
// parent's hold. Exit code 0 stands for refused.
TEST_F(DataFileTest, OpenFileIsHeldAgainstWritersOfOtherProcesses) {
    ASSERT_TRUE(file.Open());
    const pid_t pid = ::fork();
    if (pid == 0) {
        CFile other;
        CFileException e;
        const BOOL opened = other.Open(path.c_str(), CFile::modeReadWrite | CFile::shareDenyNone, &e);
        ::_exit(opened ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // and after a save the new file is held again
    ASSERT_TRUE(file.SaveFile());
    // The save put a new file under the name, and the hold had to move to it.
    EXPECT_TRUE(file.IsOpen());
}

TEST_F(DataFileTest, NodeOperationsAndUserRemoval) {
    ASSERT_TRUE(file.Open());
    file.SetInt(nullptr, "CME", 3); // nothing happens
    EXPECT_EQ(file.GetInt(nullptr, "CME"), 0);
    BushPack* fold = file.GetUserKey(5, "Fold");
    file.SetStr(fold, "1", "1/rec/Priority/a.wav");
    // The same name again: the first text has to be gone, not kept as a second entry.
    file.SetStr(fold, "1", "0/rec/b.wav"); // replaced
    EXPECT_FALSE(file.FindStrValue(fold, "1/rec/Priority/a.wav"));
    EXPECT_TRUE(file.FindStrValue(fold, "0/rec/b.wav"));
    file.RemoveValue(fold, "1");
    EXPECT_EQ(fold->Count(), 0);
    BushPack* sub = file.AddPack(file.GetUserKey(5, "Prm"), "X");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(file.AddPack(nullptr, "X"), nullptr);
    file.SetSizeList(12);
    EXPECT_EQ(file.GetSizeList(), 12);

    file.SetInt(file.GetUserKey(5, "Prm"), "CME", 2);
    // Nobody holds theDataMutex, so the user's node is freed at once and the packs fetched above
    // must not be used from here on.
    file.DelUser(5);
    // GetUserKey makes a fresh, empty pack for the deleted user, so the counter starts from 0.
    EXPECT_EQ(file.GetInt(file.GetUserKey(5, "Prm"), "CME"), 0);
}

// Deleting a user in the users dialog never waits for a copy worker, which holds theDataMutex
// through a whole upload; the packs the worker holds stay usable until it lets go.
TEST_F(DataFileTest, DeletingAUserDoesNotWaitForAStalledCopy) {
    ASSERT_TRUE(file.Open());
    file.SetStr(file.GetUserKey(5, "Ftp"), "1", "0/rec/a.wav");
    // The first promise brings the pack over and shows that the worker has the mutex; the second
    // keeps the worker inside until the checks are done. Without them the deletion might run
    // before the mutex is taken.
    std::promise<BushPack*> held;
    std::promise<void> letGo;
    std::thread worker([&] {
        std::lock_guard<std::mutex> data(theDataMutex);
        held.set_value(file.GetUserKey(5, "Ftp"));
        letGo.get_future().wait();
    });
    BushPack* ftp = held.get_future().get();
    // Runs on a thread of its own, so a deletion that blocks shows up as a timeout and not as a
    // test that hangs.
    auto deleted = std::async(std::launch::async, [&] { file.DelUser(5); });
    const bool waited = deleted.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
    // EXPECT and not ASSERT: leaving early would skip the release of the worker and destroy a
    // thread that is still joinable.
    EXPECT_FALSE(waited) << "the deletion waited for the copy worker";
    // The user is out of the tree by now, but the node waits in the list of dropped ones, so the
    // worker's pointer still works.
    EXPECT_TRUE(file.FindStrValue(ftp, "0/rec/a.wav")) << "the worker's pack was freed under it";
    letGo.set_value();
    worker.join();
    deleted.wait();
    // Counts without creating, so 0 means that the user's queue is really gone.
    EXPECT_EQ(file.CountUserEntries(5, "Ftp"), 0);
    // User 6 does not exist; the call serves to empty the list now that theDataMutex is free.
    file.DelUser(6); // with the workers gone, what was taken out is freed
}

// A save killed at any moment leaves either the old or the new file, never a damaged one.
TEST_F(DataFileTest, SurvivesAKillInTheMiddleOfASave) {
    ASSERT_TRUE(file.Open());
    // Puts a tree into the file before the first round. A file with just a header would parse as
    // IMAGE_BAD_TREE and fail the check below if the child were killed before its first save.
    ASSERT_TRUE(file.SaveFile());
    // The child opens the same file for writing, so this hold has to go first.
    file.Close();
    // The pause grows from 20 to 55 milliseconds in steps of 7, so the kills fall at different
    // moments of the child's work.
    for (int round = 0; round < 6; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            CDataFile child;
            child.SetFolder(folder.c_str());
            if (!child.Open())
                ::_exit(2);
            // a tree of some size, so that a write takes a while
            BushPack* ftp = child.GetUserKey(1, "Ftp");
            // 300 entries of 4000 characters make an image of about 1.2 million bytes.
            const std::string path(4000, 'p');
            for (int i = 0; i < 300; ++i)
                child.SetStr(ftp, std::to_string(i + 1).c_str(), path.c_str());
            // Has no end of its own; the signal from the parent stops it.
            for (int n = 1;; ++n) {
                child.SetInt(child.GetUserKey(1, "Prm"), "FTN", n);
                child.SaveFile();
            }
        }
        ::usleep(static_cast<useconds_t>(20000 + round * 7000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child that could not open the file exits with 2 instead of dying by the signal, and is
        // caught here.
        ASSERT_TRUE(WIFSIGNALED(status));

        const Bytes image = ReadBytes(path);
        BushPack tree;
        EXPECT_EQ(CDataFile::ParseImage(image.data(), image.size(), tree), CDataFile::IMAGE_OK) << round;
        ASSERT_TRUE(file.Open());
        // Opening makes a backup for a damaged header or an unreadable tree, so no backup means
        // the file was accepted whole.
        EXPECT_FALSE(Exists(backup)) << round;
        file.Close();
    }
}
