#include "CopyRec.h"

#include "DataFile.h"
#include "FileProt.h"
#include "FtpTestServer.h"
#include "PhoneProduct.h"
#include "phone/data/testsupport/PostedErrors.h"
#include "Sync.h"
#include "TestRoot.h"
#include "User.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
using dict::test::FtpTestServer;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class CopyRecTest : public ::testing::Test {
protected:
    void SetUp() override {
        prog = root.File("prog");
        rec = root.File("rec");
        copy = root.File("copy");
        for (const std::string& d : {prog, rec, rec + "/Priority"})
            ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
        theDataFile.SetFolder(prog.c_str());
        ASSERT_TRUE(theDataFile.Open());
        theDataFile.SetSizeList(10);
    }
    void TearDown() override { theDataFile.Close(); }

    void StartServer(FtpTestServer::Options options = {}) {
        server = std::make_unique<FtpTestServer>(root.File("srv"), options);
        ASSERT_TRUE(server->Ok());
        CCopyRec::SetFtpPort(static_cast<WORD>(server->Port()));
    }

    // A saved recording of the recording folder.
    std::string Recording(const std::string& name, bool priority = false) {
        const std::string path = rec + (priority ? "/Priority/" : "/") + name;
        WriteText(path, "wave:" + name);
        return path;
    }

    std::unique_ptr<CCopyJob> Job(const std::string& path, bool fold, bool ftp, bool del,
                                  bool priority = false) {
        auto job = std::make_unique<CCopyJob>();
        job->UserId = 4;
        job->Path = path.c_str();
        job->Priority = priority;
        job->IsCopyFold = fold;
        job->IsCopyFtp = ftp;
        job->IsDel = del;
        job->Fold = copy.c_str();
        job->FtpAddress = "127.0.0.1";
        job->FtpFold = "in";
        job->FtpAccount = FtpTestServer::User();
        job->FtpPassword = FtpTestServer::Password();
        job->RecFolds.push_back(rec.c_str());
        return job;
    }

    std::unique_ptr<CCopyRec> Run(std::unique_ptr<CCopyJob> job) {
        auto r = std::make_unique<CCopyRec>(std::move(job));
        r->RunCopyProcess();
        return r;
    }

    // The user's queue and counter as the file on disk holds them.
    std::vector<std::string> DiskQueue(const char* queue) {
        const std::string bytes = ReadText(prog + "/ringmoor.dat");
        BushPack tree;
        EXPECT_EQ(CDataFile::ParseImage(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), tree),
                  CDataFile::IMAGE_OK);
        std::vector<std::string> out;
        BushNode* node = tree.FindPath((std::string("Usr\\4\\") + queue).c_str(), FALSE);
        if (node && node->Pack())
            for (const BushNode& entry : *node->Pack())
                out.push_back(std::string(entry.Name()) + "=" + entry.Strs().front());
        return out;
    }
    int Counter(const char* name) { return theDataFile.GetInt(theDataFile.GetUserKey(4, "Prm"), name); }

    std::string Ftp(const std::string& remote) { return ReadText(server->Root() + "/" + remote); }

    dict::test::TestRoot root;
    dict::test::PostedErrors errors;
    std::unique_ptr<FtpTestServer> server;
    std::string prog, rec, copy;
};
} // namespace

TEST_F(CopyRecTest, CopiesToFolderAndFtpIntoThePrioritySubFoldersAndDeletesTheOriginal) {
    StartServer();
    const std::string a = Recording("anna_0001.wav");
    const std::string b = Recording("anna_0002.wav", true);
    Run(Job(a, true, true, true));
    Run(Job(b, true, true, true, true));
    EXPECT_EQ(Ftp("in/anna_0001.wav"), "wave:anna_0001.wav");
    EXPECT_EQ(Ftp("in/Priority/anna_0002.wav"), "wave:anna_0002.wav");
    EXPECT_EQ(ReadText(copy + "/anna_0001.wav"), "wave:anna_0001.wav");
    EXPECT_EQ(ReadText(copy + "/Priority/anna_0002.wav"), "wave:anna_0002.wav");
    EXPECT_FALSE(Exists(a));
    EXPECT_FALSE(Exists(b));
    EXPECT_TRUE(errors.points().empty());
}

TEST_F(CopyRecTest, ServerDownQueuesTheUploadAndTheNextJobDeliversItExactlyOnce) {
    StartServer();
    const int port = server->Port();
    server->Stop();
    const std::string a = Recording("anna_0001.wav");
    const std::string p = Recording("anna_0002.wav", true);
    Run(Job(a, false, true, true));
    Run(Job(p, false, true, true, true));
    EXPECT_TRUE(errors.Has("CCopyRec::CopyFtp_2"));
    EXPECT_EQ(DiskQueue("Ftp"), (std::vector<std::string>{"1=0" + a, "2=1" + p}));
    EXPECT_EQ(Counter("FTN"), 2);
    EXPECT_TRUE(Exists(a)); // not deleted while its copy is outstanding

    server->Start();
    ASSERT_EQ(server->Port(), port);
    const std::string c = Recording("anna_0003.wav");
    Run(Job(c, false, true, true));
    EXPECT_EQ(Ftp("in/anna_0001.wav"), "wave:anna_0001.wav");
    EXPECT_EQ(Ftp("in/Priority/anna_0002.wav"), "wave:anna_0002.wav");
    EXPECT_EQ(Ftp("in/anna_0003.wav"), "wave:anna_0003.wav");
    EXPECT_TRUE(DiskQueue("Ftp").empty());
    EXPECT_EQ(Counter("FTN"), 0);
    EXPECT_FALSE(Exists(a));
    EXPECT_FALSE(Exists(p));
    EXPECT_FALSE(Exists(c));

    // nothing left to send: the next job uploads only its own recording
    ::unlink((server->Root() + "/in/anna_0001.wav").c_str());
    Run(Job(Recording("anna_0004.wav"), false, true, false));
    EXPECT_FALSE(Exists(server->Root() + "/in/anna_0001.wav"));
}

TEST_F(CopyRecTest, RefusedUploadIsReportedAndQueuedButAFullQueueDropsIt) {
    StartServer({.tls = false, .refuseUpload = true});
    const std::string a = Recording("anna_0001.wav");
    auto r = Run(Job(a, false, true, true));
    EXPECT_TRUE(r->FtpFailed());
    EXPECT_TRUE(errors.Has("CCopyRec::CopyFtp_4"));
    EXPECT_EQ(DiskQueue("Ftp"), (std::vector<std::string>{"1=0" + a}));
    EXPECT_TRUE(Exists(a));

    theDataFile.SetSizeList(0);
    const std::string b = Recording("anna_0002.wav");
    Run(Job(b, false, true, true));
    EXPECT_EQ(DiskQueue("Ftp"), (std::vector<std::string>{"1=0" + a}));
    EXPECT_TRUE(Exists(b));
}

TEST_F(CopyRecTest, CopyFolderThatIsTheRecordingFolderCopiesNothingAndKeepsTheFile) {
    const std::string gone = rec + "/gone.wav";
    const std::string queued = Recording("anna_0001.wav");
    BushPack* fold = theDataFile.GetUserKey(4, "Fold");
    theDataFile.SetStr(fold, "1", ("0" + gone).c_str());
    theDataFile.SetStr(fold, "2", ("0" + queued).c_str());
    theDataFile.SetInt(theDataFile.GetUserKey(4, "Prm"), "FDN", 2);

    const std::string a = Recording("anna_0002.wav");
    auto job = Job(a, true, false, true);
    job->Fold = rec.c_str();
    auto r = Run(std::move(job));
    EXPECT_TRUE(r->SameFile());
    EXPECT_FALSE(r->FoldFailed());
    EXPECT_TRUE(Exists(a));
    EXPECT_TRUE(Exists(queued));
    EXPECT_TRUE(DiskQueue("Fold").empty());
    EXPECT_EQ(Counter("FDN"), 0);
    EXPECT_TRUE(errors.points().empty());
}

// A recording waiting for both destinations is deleted only when both have it, and a path
// read back from the data file is deleted only inside the recording folders.
TEST_F(CopyRecTest, QueuedRecordingsAreDeletedOnlyWhenEveryDestinationHasThem) {
    StartServer();
    const std::string both = Recording("anna_0001.wav");
    const std::string outside = root.File("elsewhere.wav");
    WriteText(outside, "not a recording");
    BushPack* ftp = theDataFile.GetUserKey(4, "Ftp");
    BushPack* fold = theDataFile.GetUserKey(4, "Fold");
    theDataFile.SetStr(ftp, "1", ("0" + both).c_str());
    theDataFile.SetStr(fold, "1", ("0" + both).c_str());
    theDataFile.SetStr(fold, "2", ("0" + outside).c_str());

    // the folder job copies both entries but deletes neither: one waits for FTP, one is foreign
    Run(Job(Recording("anna_0002.wav"), true, false, true));
    EXPECT_EQ(ReadText(copy + "/anna_0001.wav"), "wave:anna_0001.wav");
    EXPECT_EQ(ReadText(copy + "/elsewhere.wav"), "not a recording");
    EXPECT_TRUE(Exists(both));
    EXPECT_TRUE(Exists(outside));
    EXPECT_TRUE(DiskQueue("Fold").empty());

    // the FTP job uploads it; now no destination waits and it goes
    Run(Job(Recording("anna_0003.wav"), false, true, true));
    EXPECT_EQ(Ftp("in/anna_0001.wav"), "wave:anna_0001.wav");
    EXPECT_FALSE(Exists(both));
    EXPECT_TRUE(DiskQueue("Ftp").empty());
    EXPECT_TRUE(errors.points().empty());
}

// A user who keeps the recordings keeps the queued ones too, once their copies are made.
TEST_F(CopyRecTest, QueuedRecordingsOfAUserWhoKeepsThemStayOnceCopied) {
    StartServer();
    for (const std::string queue : {"Fold", "Ftp"}) {
        SCOPED_TRACE(queue);
        const bool fold = queue == "Fold";
        const std::string name = "kept_" + queue + ".wav";
        const std::string queued = Recording(name);
        theDataFile.SetStr(theDataFile.GetUserKey(4, queue.c_str()), "1", ("0" + queued).c_str());
        Run(Job(Recording("new_" + queue + ".wav"), fold, !fold, false));
        EXPECT_EQ(fold ? ReadText(copy + "/" + name) : Ftp("in/" + name), "wave:" + name);
        EXPECT_TRUE(DiskQueue(queue.c_str()).empty());
        EXPECT_TRUE(Exists(queued));
    }
}

TEST_F(CopyRecTest, FailedRetryLeavesTheEntryQueuedAndDoesNotQueueTheUploadedRecording) {
    StartServer();
    // a file where the priority folder should be: the retry cannot change into it
    ASSERT_EQ(::mkdir((server->Root() + "/in").c_str(), 0700), 0);
    WriteText(server->Root() + "/in/Priority", "x");
    const std::string p = Recording("anna_0001.wav", true);
    theDataFile.SetStr(theDataFile.GetUserKey(4, "Ftp"), "1", ("1" + p).c_str());
    theDataFile.SetInt(theDataFile.GetUserKey(4, "Prm"), "FTN", 1);
    ASSERT_TRUE(theDataFile.SaveFile());

    const std::string a = Recording("anna_0002.wav");
    auto r = Run(Job(a, false, true, true));
    EXPECT_TRUE(errors.Has("CCopyRec::CopyFtp_5"));
    EXPECT_FALSE(r->FtpFailed());
    EXPECT_EQ(Ftp("in/anna_0002.wav"), "wave:anna_0002.wav");
    EXPECT_FALSE(Exists(a)); // it arrived: deleted, not queued again
    EXPECT_TRUE(Exists(p));
    EXPECT_EQ(DiskQueue("Ftp"), (std::vector<std::string>{"1=1" + p}));
    EXPECT_EQ(Counter("FTN"), 1);
}

TEST_F(CopyRecTest, FolderFailuresAreReportedAndQueued) {
    WriteText(copy, "a file in the copy folder's place");
    const std::string a = Recording("anna_0001.wav");
    auto r = Run(Job(a, true, false, true));
    EXPECT_TRUE(r->FoldFailed());
    EXPECT_TRUE(errors.Has("CCopyRec::CopyFold_1:CreateFoldUp_"));
    EXPECT_EQ(DiskQueue("Fold"), (std::vector<std::string>{"1=0" + a}));
    EXPECT_EQ(Counter("FDN"), 1);
    EXPECT_TRUE(Exists(a));

    // the folder is back: the next job copies both and works the queue off
    ::unlink(copy.c_str());
    const std::string b = Recording("anna_0002.wav");
    Run(Job(b, true, false, true));
    EXPECT_EQ(ReadText(copy + "/anna_0001.wav"), "wave:anna_0001.wav");
    EXPECT_EQ(ReadText(copy + "/anna_0002.wav"), "wave:anna_0002.wav");
    EXPECT_FALSE(Exists(a));
    EXPECT_FALSE(Exists(b));
    EXPECT_TRUE(DiskQueue("Fold").empty());
    EXPECT_EQ(Counter("FDN"), 0);
}

TEST_F(CopyRecTest, TwoRecordingsOfOneUserAtOnceBothArrive) {
    StartServer();
    const std::string a = Recording("anna_0001.wav");
    const std::string b = Recording("anna_0002.wav");
    std::thread first([&] { Run(Job(a, true, true, true)); });
    std::thread second([&] { Run(Job(b, true, true, true)); });
    first.join();
    second.join();
    EXPECT_EQ(Ftp("in/anna_0001.wav"), "wave:anna_0001.wav");
    EXPECT_EQ(Ftp("in/anna_0002.wav"), "wave:anna_0002.wav");
    EXPECT_EQ(ReadText(copy + "/anna_0002.wav"), "wave:anna_0002.wav");
    EXPECT_FALSE(Exists(a));
    EXPECT_FALSE(Exists(b));
    EXPECT_TRUE(errors.points().empty());
}

// A server on a port of its own is named with it in the address; the port set for all copies
// serves addresses without one.
TEST_F(CopyRecTest, AnAddressWithItsPortReachesThatPort) {
    StartServer();
    CCopyRec::SetFtpPort(1); // nothing listens there
    const std::string a = Recording("anna_0003.wav");
    auto job = Job(a, false, true, false);
    job->FtpAddress = ("127.0.0.1:" + std::to_string(server->Port())).c_str();
    Run(std::move(job));
    EXPECT_EQ(Ftp("in/anna_0003.wav"), "wave:anna_0003.wav");
    EXPECT_TRUE(errors.points().empty());
    CCopyRec::SetFtpPort(static_cast<WORD>(server->Port()));
}

// A user whose copy failed and who never saves again still gets it: the retry job (start-up and
// timer) works off both queues without a recording of its own, and a second retry of the user
// is not started while the first still waits.
TEST_F(CopyRecTest, ARetryJobDeliversWaitingCopiesWithoutANewRecording) {
    StartServer();
    server->Stop();
    const std::string a = Recording("anna_0001.wav");
    Run(Job(a, false, true, true)); // the server is down: queued for FTP
    const std::string b = Recording("anna_0002.wav", true);
    BushPack* fold = theDataFile.GetUserKey(4, "Fold");
    theDataFile.SetStr(fold, "1", ("1" + b).c_str());
    theDataFile.SetInt(theDataFile.GetUserKey(4, "Prm"), "FDN", 1);
    ASSERT_EQ(DiskQueue("Ftp").size(), 1u);
    const size_t reported = errors.points().size();
    server->Start();

    dict::phone::SetProductKey("Software\\TestCo\\TestPhone");
    CUser user;
    ASSERT_TRUE(user.InitUser(4));
    user.SetIsCopyDef(FALSE);
    user.SetCopyIsCopyFtp(TRUE);
    user.SetCopyIsCopyFold(FALSE);
    user.SetCopyIsDel(TRUE);
    user.SetCopyFold(copy.c_str());
    user.SetCopyFtpAddress("127.0.0.1");
    user.SetCopyFtpFold("in");
    user.SetCopyFtpAccount(FtpTestServer::User());
    user.SetCopyFtpPassword(FtpTestServer::Password());
    user.SetIsFfnDef(FALSE);
    user.SetFrmtFoldType(1);
    user.SetFrmtFold(rec.c_str());
    EXPECT_FALSE(MakeRetryJob(user) == nullptr); // the FTP queue waits; the folder copy is off
    user.SetCopyIsCopyFold(TRUE);
    auto job = MakeRetryJob(user);
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->RetryOnly);
    EXPECT_TRUE(job->Path.IsEmpty());

    HANDLE busy = CreateEvent(nullptr, TRUE, FALSE, "4"); // another worker of the user runs
    ASSERT_TRUE(StartCopyWorker(std::move(job)));
    EXPECT_FALSE(StartCopyWorker(MakeRetryJob(user))) << "a retry of the user already waits";
    CloseHandle(busy);
    for (int i = 0; i < 200 && !(DiskQueue("Ftp").empty() && DiskQueue("Fold").empty()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(DiskQueue("Ftp").empty());
    EXPECT_TRUE(DiskQueue("Fold").empty());
    EXPECT_EQ(Ftp("in/anna_0001.wav"), "wave:anna_0001.wav");
    EXPECT_EQ(ReadText(copy + "/Priority/anna_0002.wav"), "wave:anna_0002.wav");
    EXPECT_FALSE(Exists(a)); // every destination has them: deleted, as the user asked
    EXPECT_FALSE(Exists(b));
    EXPECT_EQ(errors.points().size(), reported);
    EXPECT_TRUE(MakeRetryJob(user) == nullptr); // nothing waits any more
}

// A server killed in the middle of an upload: the copy was written down before it started, so
// the next start makes it; and the receiver never sees the torn part under the recording's name.
TEST_F(CopyRecTest, ACopyCutShortByAKillIsMadeAtTheNextStartAndNeverShowsTornUnderItsName) {
    StartServer({.readLimit = 64 * 1024});
    const std::string a = rec + "/anna_0001.wav";
    std::string wave(512 * 1024, '\0');
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = static_cast<char>(i * 7 + i / 300);
    WriteText(a, wave);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CCopyRec(Job(a, true, true, false)).RunCopyProcess();
        ::_exit(0);
    }
    // killed once part of the upload has arrived
    const std::string in = server->Root() + "/in";
    bool partial = false;
    for (int i = 0; i < 400 && !partial; ++i) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(in, ec))
            partial = partial || (e.is_regular_file(ec) && e.file_size(ec) > 0);
        if (!partial)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(partial) << "the upload had begun";
    EXPECT_FALSE(Exists(in + "/anna_0001.wav")) << "a torn recording under its name";
    EXPECT_EQ(DiskQueue("Ftp"), (std::vector<std::string>{"1=0" + a}));
    EXPECT_EQ(DiskQueue("Fold"), (std::vector<std::string>{"1=0" + a}));

    // the next start: the data file as the killed run left it, and the retry of the waiting copies
    const int port = server->Port();
    server.reset();
    server = std::make_unique<FtpTestServer>(root.File("srv"), FtpTestServer::Options{.port = port});
    ASSERT_TRUE(server->Ok());
    theDataFile.Close();
    ASSERT_TRUE(theDataFile.Open());
    auto retry = Job("", true, true, false);
    retry->Path.Empty();
    retry->RetryOnly = TRUE;
    Run(std::move(retry));
    EXPECT_TRUE(Ftp("in/anna_0001.wav") == wave) << "the FTP copy is whole";
    EXPECT_TRUE(ReadText(copy + "/anna_0001.wav") == wave) << "the folder copy is whole";
    EXPECT_TRUE(DiskQueue("Ftp").empty());
    EXPECT_TRUE(DiskQueue("Fold").empty());
    EXPECT_TRUE(errors.points().empty());
}

// Two servers that copy into one copy folder and one FTP folder both name their first recording
// anna_0001.wav: neither replaces the other's, the second takes a free name and the event log
// says which; the same recording copied again (a run cut short after its copy) is not doubled.
TEST_F(CopyRecTest, TwoServersCopyingIntoOneFolderNeverReplaceEachOthersRecordings) {
    StartServer();
    dict::phone::SetLogEventState(TRUE, 3);
    const std::string logPath = root.File("event.log");
    ASSERT_TRUE(AppEventLog().InitProt(logPath.c_str(), LOG_OPEN_KEEP));
    const std::string other = root.File("rec2");
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    const std::string a = Recording("anna_0001.wav");
    const std::string b = other + "/anna_0001.wav";
    WriteText(b, "wave:the other server's anna_0001.wav");
    Run(Job(a, true, true, false));
    auto second = Job(b, true, true, false);
    second->RecFolds = {other.c_str()};
    Run(std::move(second));
    Run(Job(a, true, false, false)); // again: already there
    AppEventLog().CloseProt();

    EXPECT_EQ(ReadText(copy + "/anna_0001.wav"), "wave:anna_0001.wav");
    EXPECT_EQ(ReadText(copy + "/anna_0001(2).wav"), ReadText(b));
    EXPECT_EQ(Ftp("in/anna_0001.wav"), "wave:anna_0001.wav");
    EXPECT_EQ(Ftp("in/anna_0001(2).wav"), ReadText(b));
    std::vector<std::string> names;
    for (const std::string& folder : {copy, server->Root() + "/in"})
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.is_regular_file())
                names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"anna_0001(2).wav", "anna_0001(2).wav", "anna_0001.wav",
                                               "anna_0001.wav"}))
        << "no temporary file stays, no third copy";
    const std::string log = ReadText(logPath);
    EXPECT_NE(log.find(copy + "/anna_0001.wav holds another recording, the copy is named " + copy +
                       "/anna_0001(2).wav"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("anna_0001.wav holds another recording, the copy is named anna_0001(2).wav"),
              std::string::npos)
        << log;
    EXPECT_TRUE(errors.points().empty());
}

// A server killed right after a save while another user's upload holds the data file: the new
// recording's worker waits for the data file and never writes its copies down, but the save left
// them pending, and the next start makes them, once. An entry whose recording is gone since, and
// an entry the killed run had not finished writing, are dropped.
TEST_F(CopyRecTest, CopiesPendingWhenTheServerIsKilledRightAfterTheSaveAreMadeAtTheNextStartOnce) {
    StartServer({.readLimit = 16 * 1024});
    const std::string other = Recording("bert_0001.wav");
    WriteText(other, std::string(1024 * 1024, 'b')); // its upload lasts a minute
    const std::string a = Recording("anna_0001.wav");
    const std::string gone = Recording("anna_0002.wav");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto upload = Job(other, false, true, false);
        upload->UserId = 5;
        StartCopyWorker(std::move(upload));
        // the other user's worker holds the data file through its upload, its own entry written
        // down (on a busy machine the kill could else come before the worker's first save, and
        // leave the data file as it was opened, without a tree)
        for (int i = 0; i < 2000 && theDataMutex.try_lock(); ++i) {
            theDataMutex.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        auto saved = [&] {
            const std::string bytes = ReadText(prog + "/ringmoor.dat");
            BushPack tree;
            return CDataFile::ParseImage(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), tree) ==
                   CDataFile::IMAGE_OK;
        };
        for (int i = 0; i < 2000 && !saved(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const std::string& path : {a, gone}) {
            auto job = Job(path, true, false, false);
            if (!WritePendingCopy(*job))
                ::_exit(1);
            StartCopyWorker(std::move(job));
        }
        WriteText(prog + "/~torn.pnd~", "ringmoor pending"); // as if killed while writing one
        ::kill(::getpid(), SIGKILL);
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saves went through";
    EXPECT_TRUE(DiskQueue("Fold").empty()) << "the waiting worker wrote nothing down";
    ASSERT_EQ(::unlink(gone.c_str()), 0);

    // the next start
    server.reset();
    theDataFile.Close();
    ASSERT_TRUE(theDataFile.Open());
    EXPECT_EQ(TakeOverPendingCopies(), 1);
    EXPECT_EQ(DiskQueue("Fold"), (std::vector<std::string>{"1=0" + a}));
    auto retry = Job("", true, false, false);
    retry->Path.Empty();
    retry->RetryOnly = TRUE;
    Run(std::move(retry));
    EXPECT_EQ(ReadText(copy + "/anna_0001.wav"), "wave:anna_0001.wav");
    EXPECT_TRUE(DiskQueue("Fold").empty());

    // and the start after it finds nothing pending: no second copy
    theDataFile.Close();
    ASSERT_TRUE(theDataFile.Open());
    EXPECT_EQ(TakeOverPendingCopies(), 0);
    EXPECT_TRUE(DiskQueue("Fold").empty());
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(prog))
        if (e.path().filename() != "ringmoor.dat")
            left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_FALSE(Exists(copy + "/anna_0001(2).wav"));
}

// A worker that runs takes its job's pending entry over: once the queues on disk hold its copies
// the entry goes, and a later start has nothing to add (a recording copied is not copied again).
TEST_F(CopyRecTest, AWorkerRemovesItsPendingEntryOnceItsCopiesAreWrittenDown) {
    const std::string a = Recording("anna_0001.wav");
    auto job = Job(a, true, false, false);
    ASSERT_TRUE(WritePendingCopy(*job));
    const std::string pending = job->PendingFile.GetString();
    ASSERT_TRUE(Exists(pending));
    Run(std::move(job));
    EXPECT_FALSE(Exists(pending));
    EXPECT_EQ(ReadText(copy + "/anna_0001.wav"), "wave:anna_0001.wav");
    EXPECT_EQ(TakeOverPendingCopies(), 0);
    EXPECT_TRUE(DiskQueue("Fold").empty());
}

// The entry's reader takes what its writer makes, and nothing else.
TEST(PendingCopy, ReadsWhatItWritesAndRefusesAnythingElse) {
    CCopyJob job;
    job.UserId = -1;
    job.Path = "/rec/Priority/anna 0001.wav";
    job.Priority = 1;
    job.IsCopyFtp = 1;
    const CString text = MakePendingCopy(job);
    CCopyJob read;
    ASSERT_TRUE(ParsePendingCopy(text.GetString(), static_cast<size_t>(text.GetLength()), read));
    EXPECT_EQ(read.UserId, -1);
    EXPECT_STREQ(read.Path.GetString(), "/rec/Priority/anna 0001.wav");
    EXPECT_EQ(read.Priority, 1);
    EXPECT_EQ(read.IsCopyFold, 0);
    EXPECT_EQ(read.IsCopyFtp, 1);
    const std::string header = "ringmoor pending copy 1\n";
    for (const std::string& bad :
         {std::string(), std::string("ringmoor pending copy 2\n4\n001\n/a.wav"), header + "4\n001\n",
          header + "x4\n001\n/a.wav", header + "4\n00\n/a.wav", header + "4\n021\n/a.wav",
          header + "\n001\n/a.wav", header + "4\n001\n/a\n.wav", header + "4\n001\n" + std::string(5000, 'a'),
          header + "99999999999\n001\n/a.wav"}) {
        CCopyJob none;
        EXPECT_FALSE(ParsePendingCopy(bad.data(), bad.size(), none)) << bad;
    }
}
