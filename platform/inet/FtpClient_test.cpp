#include "WinInet.h"

#include "TestRoot.h"
#include "FtpTestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {
using dict::test::FtpTestServer;

// Reads in binary, so line ends and NUL bytes compare unchanged. A file that cannot be opened
// gives an empty string, so a lost upload shows as a mismatch with the expected bytes.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary: it is flushed and closed at the end of the statement, before an
// upload opens the file.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The length goes in as the buffer's size and comes back as the text's length without the
// terminator. A reply of 2047 characters still fits; one of 2048 needs 2049 bytes and gives the
// "<too long>" mark.
std::string LastResponse() {
    DWORD error = 0;
    char buffer[2048] = {0};
    DWORD length = sizeof buffer;
    if (!InternetGetLastResponseInfo(&error, buffer, &length))
        return "<too long>";
    return std::string(buffer, length);
}

// A session and a connection, closed at the end.
struct Ftp {
    HINTERNET session = nullptr;
    HINTERNET connect = nullptr;
    // The code of a failed connect, saved at once because later calls on this thread may change
    // GetLastError.
    DWORD error = 0;
    Ftp(int port, const char* user, const char* password, DWORD flags = 0) {
        session = InternetOpen("test agent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        connect = InternetConnect(session, "127.0.0.1", static_cast<INTERNET_PORT>(port), user, password,
                                  INTERNET_SERVICE_FTP, flags, 0);
        error = connect ? 0 : GetLastError();
    }
    // Closing the session also closes the connection made through it, so connect is not closed
    // separately.
    ~Ftp() {
        if (session)
            InternetCloseHandle(session);
    }
};

class FtpClientTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test early, so a CA file set by one test does not
    // stay in force for the next.
    void TearDown() override { dict::inet::SetTrustedCaFile(""); }
    dict::test::TestRoot root;
};
} // namespace

TEST_F(FtpClientTest, CreatesFoldersChangesIntoThemAndUploadsBinaryFiles) {
    FtpTestServer server(root.File("srv"), {});
    ASSERT_TRUE(server.Ok());
    const std::string local = root.File("rec 01.wav");
    std::string bytes("RIFF\r\n\0\x01\xff binary\n", 20);
    WriteText(local, bytes);
    // One pass with active data connections, one with passive. Both use the same server, so each
    // pass removes its files and folders at the end; otherwise the second pass would fail at
    // creating "in", which would already exist.
    for (DWORD flags : {DWORD(0), DWORD(INTERNET_FLAG_PASSIVE)}) {
        SCOPED_TRACE(flags);
        Ftp ftp(server.Port(), FtpTestServer::User(), FtpTestServer::Password(), flags);
        ASSERT_NE(ftp.connect, nullptr) << ftp.error;
        // The trailing slash is accepted: the folder made is the one entered as "in" below.
        EXPECT_TRUE(FtpCreateDirectory(ftp.connect, "in/")) << GetLastError() << LastResponse();
        EXPECT_TRUE(FtpCreateDirectory(ftp.connect, "in/Priority"));
        ASSERT_TRUE(FtpSetCurrentDirectory(ftp.connect, "in"));
        ASSERT_TRUE(FtpSetCurrentDirectory(ftp.connect, "Priority"));
        char cwd[64];
        DWORD len = sizeof cwd;
        ASSERT_TRUE(FtpGetCurrentDirectory(ftp.connect, cwd, &len));
        EXPECT_STREQ(cwd, "/in/Priority");
        ASSERT_TRUE(FtpPutFile(ftp.connect, local.c_str(), "rec 01.wav", FTP_TRANSFER_TYPE_BINARY, 0))
            << GetLastError() << LastResponse();
        EXPECT_EQ(ReadText(server.Root() + "/in/Priority/rec 01.wav"), bytes);
        // The reply is recorded after a success too: 226 reports the finished transfer.
        EXPECT_EQ(LastResponse().substr(0, 3), "226");
        // an existing folder cannot be made again: the server's reply tells why
        EXPECT_FALSE(FtpCreateDirectory(ftp.connect, "/in"));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_EXTENDED_ERROR));
        EXPECT_EQ(LastResponse().substr(0, 3), "550");
        ASSERT_TRUE(FtpSetCurrentDirectory(ftp.connect, "/"));
        ASSERT_TRUE(FtpPutFile(ftp.connect, local.c_str(), "top.wav", FTP_TRANSFER_TYPE_BINARY, 0));
        EXPECT_EQ(ReadText(server.Root() + "/top.wav"), bytes);
        ::unlink((server.Root() + "/top.wav").c_str());
        ::unlink((server.Root() + "/in/Priority/rec 01.wav").c_str());
        ::rmdir((server.Root() + "/in/Priority").c_str());
        ::rmdir((server.Root() + "/in").c_str());
    }
}

// A file is sent under one name and renamed when whole; a command tells whether a name is taken.
TEST_F(FtpClientTest, RenamesDeletesAndAsksAboutFilesInTheCurrentFolder) {
    FtpTestServer server(root.File("srv"), {});
    ASSERT_TRUE(server.Ok());
    const std::string local = root.File("a.wav");
    WriteText(local, "wave");
    Ftp ftp(server.Port(), FtpTestServer::User(), FtpTestServer::Password());
    ASSERT_NE(ftp.connect, nullptr) << ftp.error;
    ASSERT_TRUE(FtpCreateDirectory(ftp.connect, "in"));
    ASSERT_TRUE(FtpSetCurrentDirectory(ftp.connect, "in"));
    ASSERT_TRUE(FtpPutFile(ftp.connect, local.c_str(), "~a.wav.part", FTP_TRANSFER_TYPE_BINARY, 0));
    // MDTM asks for a file's modification time, so it tells whether a name is taken without a data
    // connection. Only the ".part" name exists yet, hence 550; the same command succeeds after the
    // rename.
    EXPECT_FALSE(FtpCommand(ftp.connect, FALSE, FTP_TRANSFER_TYPE_BINARY, "MDTM a.wav", 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_EXTENDED_ERROR));
    EXPECT_EQ(LastResponse().substr(0, 3), "550");
    ASSERT_TRUE(FtpRenameFile(ftp.connect, "~a.wav.part", "a.wav")) << GetLastError() << LastResponse();
    EXPECT_EQ(ReadText(server.Root() + "/in/a.wav"), "wave");
    EXPECT_FALSE(std::filesystem::exists(server.Root() + "/in/~a.wav.part"));
    EXPECT_TRUE(FtpCommand(ftp.connect, FALSE, FTP_TRANSFER_TYPE_BINARY, "MDTM a.wav", 0, nullptr));
    EXPECT_FALSE(FtpRenameFile(ftp.connect, "gone.wav", "b.wav"));
    EXPECT_TRUE(FtpDeleteFile(ftp.connect, "a.wav"));
    EXPECT_FALSE(std::filesystem::exists(server.Root() + "/in/a.wav"));
    EXPECT_FALSE(FtpDeleteFile(ftp.connect, "a.wav"));
    // no second command smuggled in, no data connection asked for
    SetLastError(0);
    // The last error was cleared just before, so the code checked next must come from this call
    // and not from the failed delete above.
    EXPECT_FALSE(FtpCommand(ftp.connect, FALSE, 0, "MDTM a.wav\r\nDELE x", 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(FtpCommand(ftp.connect, TRUE, 0, "LIST", 0, nullptr));
    // A single line feed, without a carriage return, is enough for a name to be refused.
    EXPECT_FALSE(FtpRenameFile(ftp.connect, "a.wav", "b\n.wav"));
}

TEST_F(FtpClientTest, FailuresGiveTheirCodesAndTheServersReply) {
    // Only uploads are refused; logging in and making folders still work, which the later steps
    // rely on.
    FtpTestServer server(root.File("srv"), {.tls = false, .refuseUpload = true});
    ASSERT_TRUE(server.Ok());
    const std::string local = root.File("a.wav");
    WriteText(local, "abc");

    Ftp wrong(server.Port(), FtpTestServer::User(), "wrong");
    EXPECT_EQ(wrong.connect, nullptr);
    EXPECT_EQ(wrong.error, static_cast<DWORD>(ERROR_INTERNET_LOGIN_FAILURE));
    // The reply can be read although no connection came about, because it is kept per thread and
    // not in the connection.
    EXPECT_EQ(LastResponse().substr(0, 3), "530");

    Ftp ftp(server.Port(), FtpTestServer::User(), FtpTestServer::Password());
    ASSERT_NE(ftp.connect, nullptr) << ftp.error;
    EXPECT_FALSE(FtpSetCurrentDirectory(ftp.connect, "missing"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_EXTENDED_ERROR));
    EXPECT_EQ(LastResponse().substr(0, 3), "550");
    // the refused upload
    EXPECT_FALSE(FtpPutFile(ftp.connect, local.c_str(), "a.wav", FTP_TRANSFER_TYPE_BINARY, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_EXTENDED_ERROR));
    EXPECT_EQ(LastResponse().substr(0, 3), "550");
    EXPECT_FALSE(std::ifstream(server.Root() + "/a.wav").good());
    // a missing local file
    EXPECT_FALSE(FtpPutFile(ftp.connect, root.File("none.wav").c_str(), "n.wav", 0, 0));
    // The code names the local file as the cause, unlike the extended error that stands for a
    // refusal by the server.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // a line break would smuggle a second command onto the control connection
    EXPECT_FALSE(FtpCreateDirectory(ftp.connect, "x\r\nDELE a.wav"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(FtpPutFile(ftp.connect, local.c_str(), "b\nc", 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // the connection still works after the failures
    EXPECT_TRUE(FtpCreateDirectory(ftp.connect, "made"));

    // a server that is down
    const int port = server.Port();
    // Stop waits for the server process to end, so the next connect finds nothing listening on the
    // port. The earlier connection is still open here and is closed only at the end of the test.
    server.Stop();
    Ftp down(port, FtpTestServer::User(), FtpTestServer::Password());
    EXPECT_EQ(down.connect, nullptr);
    EXPECT_EQ(down.error, static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));
}

TEST_F(FtpClientTest, UsesTlsWhenTheServerOffersIt) {
    FtpTestServer server(root.File("srv"), {.tls = true});
    ASSERT_TRUE(server.Ok());
    const std::string local = root.File("t.wav");
    WriteText(local, "tls data");
    {
        // the server's certificate is checked: unknown to the system, the connection is refused
        Ftp ftp(server.Port(), FtpTestServer::User(), FtpTestServer::Password());
        EXPECT_EQ(ftp.connect, nullptr);
        // A certificate that fails the check gives the same code as a server that is down.
        EXPECT_EQ(ftp.error, static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));
    }
    // The certificate is self-signed, so it can serve as its own authority. It has to be set
    // before connecting, as only later connections take it up.
    dict::inet::SetTrustedCaFile(server.CertFile());
    for (DWORD flags : {DWORD(0), DWORD(INTERNET_FLAG_PASSIVE)}) {
        Ftp ftp(server.Port(), FtpTestServer::User(), FtpTestServer::Password(), flags);
        ASSERT_NE(ftp.connect, nullptr) << ftp.error << LastResponse();
        ASSERT_TRUE(FtpCreateDirectory(ftp.connect, "sub"));
        ASSERT_TRUE(FtpSetCurrentDirectory(ftp.connect, "sub"));
        ASSERT_TRUE(FtpPutFile(ftp.connect, local.c_str(), "t.wav", FTP_TRANSFER_TYPE_BINARY, 0))
            << GetLastError() << LastResponse();
        EXPECT_EQ(ReadText(server.Root() + "/sub/t.wav"), "tls data");
        ::unlink((server.Root() + "/sub/t.wav").c_str());
        ::rmdir((server.Root() + "/sub").c_str());
    }
}

TEST_F(FtpClientTest, HandlesAreCheckedAndASessionClosesItsConnections) {
    FtpTestServer server(root.File("srv"), {});
    ASSERT_TRUE(server.Ok());
    int dummy = 0;
    // A valid pointer that InternetOpen or InternetConnect never returned must be refused as a
    // handle.
    EXPECT_FALSE(FtpCreateDirectory(&dummy, "x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(InternetCloseHandle(&dummy));
    EXPECT_EQ(InternetOpen("a", INTERNET_OPEN_TYPE_PROXY, "proxy:8080", nullptr, 0), nullptr);

    HINTERNET session = InternetOpen("a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(session, nullptr);
    // A real handle of the wrong kind gets a code of its own, distinct from that of an unknown
    // handle.
    EXPECT_FALSE(FtpCreateDirectory(session, "x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
    EXPECT_EQ(InternetConnect(session, "bad/host@x", 21, "u", "p", INTERNET_SERVICE_FTP, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_NAME_NOT_RESOLVED));
    // Opened without the Ftp struct, because the test closes the session itself while it still
    // holds the connection's handle.
    HINTERNET connect =
        InternetConnect(session, "127.0.0.1", static_cast<INTERNET_PORT>(server.Port()),
                        FtpTestServer::User(), FtpTestServer::Password(), INTERNET_SERVICE_FTP, 0, 0);
    ASSERT_NE(connect, nullptr);
    EXPECT_TRUE(InternetCloseHandle(session));
    // The session took its connection with it, so the old handle is now unknown, both for use and
    // for a second close.
    EXPECT_FALSE(FtpCreateDirectory(connect, "x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(InternetCloseHandle(connect));
}
