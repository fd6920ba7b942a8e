// The asynchronous socket against real TCP peers on 127.0.0.1 (plain POSIX sockets of the
// test on ports the system picks): the order of its notifications, the codes of refused and
// reset connections, the socket errors of its calls.

#include "AsyncSocket.h"

#include "TestRoot.h"
#include "UiTest.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using dict::ui::test::Pump;
using dict::ui::test::WaitFor;

namespace {

// A socket that writes down every notification ("connect 0", "send 0", "receive 0", "close 10054").
class LoggingSocket : public CAsyncSocket {
public:
    std::vector<std::string> log;
    std::string received;
    bool readOnReceive = true;

    void OnConnect(int e) override { log.push_back("connect " + std::to_string(e)); }
    void OnSend(int e) override { log.push_back("send " + std::to_string(e)); }
    void OnClose(int e) override { log.push_back("close " + std::to_string(e)); }
    void OnReceive(int e) override {
        log.push_back("receive " + std::to_string(e));
        if (readOnReceive)
            ReadAll();
    }
    // Takes what has arrived; the code of the last Receive (0: data or nothing yet ended the loop).
    int ReadAll() {
        char buf[4096];
        for (;;) {
            const int n = Receive(buf, sizeof buf);
            if (n > 0) {
                received.append(buf, static_cast<size_t>(n));
                continue;
            }
            return n == 0 ? 0 : GetLastError();
        }
    }
    size_t Count(const std::string& entry) const {
        size_t n = 0;
        for (const auto& l : log)
            n += l == entry;
        return n;
    }
};

// A listening POSIX socket on 127.0.0.1 and the connection it accepts.
class Peer {
public:
    Peer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 4) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    ~Peer() {
        if (m_conn >= 0)
            ::close(m_conn);
        if (m_listen >= 0)
            ::close(m_listen);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    UINT Port() const { return m_port; }
    // Waits up to ten seconds for the client's connection.
    bool Accept() {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1)
            return false;
        m_conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        return m_conn >= 0;
    }
    bool Send(const std::string& s) {
        return ::send(m_conn, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
    }
    // Everything the client has sent so far (waiting up to ms for the first bytes).
    std::string Drain(int ms) {
        std::string got;
        char buf[65536];
        pollfd p{m_conn, POLLIN, 0};
        while (::poll(&p, 1, got.empty() ? ms : 50) == 1) {
            const ssize_t n = ::recv(m_conn, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    // An orderly close (FIN).
    void Close() {
        ::close(m_conn);
        m_conn = -1;
    }
    // An abortive close: the client's side is reset (RST).
    void Reset() {
        linger l{1, 0};
        ::setsockopt(m_conn, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        Close();
    }
    // Stops listening: connections to the port are refused from now on.
    void StopListening() {
        ::close(m_listen);
        m_listen = -1;
    }

private:
    int m_listen = -1;
    int m_conn = -1;
    UINT m_port = 0;
};

// A private root, a listening peer and a socket of the test.
class AsyncSocket : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(peer.Port(), 0u); }
    // Starts the connection as the mail client does: FALSE with WSAEWOULDBLOCK, OnConnect after.
    void StartConnect(UINT port) {
        ASSERT_TRUE(s.Create());
        EXPECT_FALSE(s.Connect("127.0.0.1", port));
        EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEWOULDBLOCK);
    }
    // Connects to the peer and waits for the first two notifications (the connection, then
    // the socket is writable).
    void Connect() {
        StartConnect(peer.Port());
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(WaitFor([&] { return s.log.size() >= 2; })) << ::testing::PrintToString(s.log);
    }

    dict::test::TestRoot root;
    Peer peer;
    LoggingSocket s;
};

} // namespace

TEST_F(AsyncSocket, ConnectThenSendThenEachReceiveThenClose) {
    Connect();
    // the connection first, then the socket is writable
    ASSERT_EQ(s.log, (std::vector<std::string>{"connect 0", "send 0"}));

    // the server's greeting: one OnReceive, whose Receive takes it all
    ASSERT_TRUE(peer.Send("220 ready\r\n"));
    ASSERT_TRUE(WaitFor([&] { return s.log.size() >= 3; })) << ::testing::PrintToString(s.log);
    EXPECT_EQ(s.log.back(), "receive 0");
    EXPECT_EQ(s.received, "220 ready\r\n");

    // what the client sends arrives as it was
    const std::string hello = "EHLO here\r\n";
    EXPECT_EQ(s.Send(hello.data(), static_cast<int>(hello.size())), static_cast<int>(hello.size()));
    EXPECT_EQ(peer.Drain(10000), hello);

    // no further OnReceive comes until Receive has been called again (Receive asks for the
    // next one before it reads, so one may come that finds nothing: settle those first)
    Pump(200);
    s.readOnReceive = false;
    const size_t before = s.Count("receive 0");
    ASSERT_TRUE(peer.Send("250 one\r\n"));
    ASSERT_TRUE(WaitFor([&] { return s.Count("receive 0") == before + 1; }))
        << ::testing::PrintToString(s.log);
    ASSERT_TRUE(peer.Send("250 two\r\n"));
    Pump(200);
    EXPECT_EQ(s.Count("receive 0"), before + 1) << ::testing::PrintToString(s.log);
    EXPECT_EQ(s.ReadAll(), WSAEWOULDBLOCK);
    EXPECT_EQ(s.received, "220 ready\r\n250 one\r\n250 two\r\n");

    // the server closes: OnClose(0) once, and Receive gives 0
    s.readOnReceive = true;
    peer.Close();
    ASSERT_TRUE(WaitFor([&] { return s.Count("close 0") == 1; })) << ::testing::PrintToString(s.log);
    Pump(100);
    EXPECT_EQ(s.Count("close 0"), 1u) << ::testing::PrintToString(s.log);
    EXPECT_EQ(s.log.back(), "close 0");
    // reading after the close (as a handler that takes the rest does) gives 0 and tells it no more
    char c;
    EXPECT_EQ(s.Receive(&c, 1), 0);
    Pump(200);
    EXPECT_EQ(s.Count("close 0"), 1u) << ::testing::PrintToString(s.log);
    // no OnSend beyond the one after the connection: no Send would have blocked
    EXPECT_EQ(s.Count("send 0"), 1u);
}

TEST_F(AsyncSocket, RefusedConnectionIsReportedByOnConnect) {
    const UINT port = peer.Port();
    peer.StopListening();
    StartConnect(port);
    ASSERT_TRUE(WaitFor([&] { return !s.log.empty(); })) << ::testing::PrintToString(s.log);
    Pump(100);
    // the refusal is the only notification: no OnSend, no OnClose
    EXPECT_EQ(s.log, (std::vector<std::string>{"connect " + std::to_string(WSAECONNREFUSED)}));
}

TEST_F(AsyncSocket, ResetConnectionClosesWithConnReset) {
    Connect();
    peer.Reset();
    ASSERT_TRUE(WaitFor([&] { return s.log.size() >= 3; })) << ::testing::PrintToString(s.log);
    Pump(100);
    EXPECT_EQ(s.log,
              (std::vector<std::string>{"connect 0", "send 0", "close " + std::to_string(WSAECONNRESET)}));
    // sending into the reset connection fails with the same code and does not end the process
    const char data[] = "QUIT\r\n";
    int rc = s.Send(data, sizeof data - 1);
    if (rc != SOCKET_ERROR) // the first send may still be taken by the system
        rc = s.Send(data, sizeof data - 1);
    EXPECT_EQ(rc, SOCKET_ERROR);
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAECONNRESET);
}

TEST_F(AsyncSocket, SendThatWouldBlockIsFollowedByOneOnSend) {
    Connect();
    ASSERT_EQ(s.Count("send 0"), 1u);

    // the peer reads nothing: the socket's buffers fill up
    std::string chunk(65536, 'x');
    size_t sent = 0;
    int rc = 0;
    for (int i = 0; i < 4096; ++i) {
        rc = s.Send(chunk.data(), static_cast<int>(chunk.size()));
        if (rc == SOCKET_ERROR)
            break;
        sent += static_cast<size_t>(rc);
    }
    ASSERT_EQ(rc, SOCKET_ERROR);
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEWOULDBLOCK);
    Pump(100);
    EXPECT_EQ(s.Count("send 0"), 1u); // nothing until there is room again

    // the peer takes it all: one OnSend, and every byte arrived
    size_t got = 0;
    while (got < sent) {
        std::string part = peer.Drain(10000);
        if (part.empty())
            break;
        got += part.size();
        Pump(10);
    }
    EXPECT_EQ(got, sent);
    ASSERT_TRUE(WaitFor([&] { return s.Count("send 0") == 2; })) << ::testing::PrintToString(s.log);
    Pump(100);
    EXPECT_EQ(s.Count("send 0"), 2u);
}

TEST_F(AsyncSocket, ClosedSocketHearsNothingMore) {
    Connect();
    ASSERT_TRUE(peer.Send("220 ready\r\n"));
    s.Close();
    EXPECT_EQ(s.m_hSocket, INVALID_SOCKET);
    peer.Close();
    Pump(200);
    EXPECT_EQ(s.log, (std::vector<std::string>{"connect 0", "send 0"}));
}

TEST_F(AsyncSocket, CallsRefusedWithTheirSocketError) {
    char buf[8];
    struct Case {
        const char* what;
        bool create;
        std::function<int(CAsyncSocket&)> call;
        int failed;
        int code;
    };
    const std::vector<Case> cases = {
        {"Send without a socket", false, [&](CAsyncSocket& s) { return s.Send("x", 1); }, SOCKET_ERROR,
         WSAENOTSOCK},
        {"Receive without a socket", false, [&](CAsyncSocket& s) { return s.Receive(buf, 8); }, SOCKET_ERROR,
         WSAENOTSOCK},
        {"Connect without a socket", false, [](CAsyncSocket& s) { return s.Connect("127.0.0.1", 25); }, FALSE,
         WSAENOTSOCK},
        {"StartTls without a socket", false, [](CAsyncSocket& s) { return s.StartTls("localhost"); }, FALSE,
         WSAENOTSOCK},
        {"Connect to port 0", true, [](CAsyncSocket& s) { return s.Connect("127.0.0.1", 0); }, FALSE,
         WSAEINVAL},
        {"Connect to a port past 65535", true, [](CAsyncSocket& s) { return s.Connect("127.0.0.1", 70000); },
         FALSE, WSAEINVAL},
        {"Connect to no host", true, [](CAsyncSocket& s) { return s.Connect("", 25); }, FALSE, WSAEINVAL},
        {"Send of no buffer", true, [](CAsyncSocket& s) { return s.Send(nullptr, 4); }, SOCKET_ERROR,
         WSAEFAULT},
        {"Receive into no room", true, [&](CAsyncSocket& s) { return s.Receive(buf, 0); }, SOCKET_ERROR,
         WSAEFAULT},
        {"Create twice", true, [](CAsyncSocket& s) { return s.Create(); }, FALSE, WSAEINVAL},
        {"Create on a bad address", false,
         [](CAsyncSocket& s) { return s.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "x.y"); }, FALSE, WSAEINVAL},
    };
    for (const auto& c : cases) {
        CAsyncSocket socket;
        if (c.create) {
            ASSERT_TRUE(socket.Create()) << c.what;
        }
        WSASetLastError(0);
        EXPECT_EQ(c.call(socket), c.failed) << c.what;
        EXPECT_EQ(CAsyncSocket::GetLastError(), c.code) << c.what;
    }
    // a host name that fits and one that does not
    char name[256];
    EXPECT_EQ(gethostname(name, sizeof name), 0);
    EXPECT_GT(std::string(name).size(), 0u);
    EXPECT_EQ(gethostname(name, 1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}
