/*
 * Checks the frame format and its transport from both ends: bytes built with Writer and Encode go
 * through FrameParser and Reader, first in memory and then over real sockets. The memory tests
 * also build malformed bytes that must be refused, while the socket tests run the peer in a second
 * thread. One parser serves a whole connection, since a single read from a stream can bring more
 * than one frame.
 */
#include "Wire.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace dict::wire;

TEST(Wire, FramesSurviveAnySplitOfTheStream) {
    Writer w;
    w.U32(0xA1B2C3D4).Str("wave/in").U8(7);
    auto one = Encode(kRequest, w);
    auto two = Encode(kAudio, Writer().Raw("\x01\x02", 2));
    std::vector<uint8_t> all = one;
    all.insert(all.end(), two.begin(), two.end());
    // A cut of 0 or of all.size() leaves one piece empty, so an empty Feed must succeed too. The
    // other cuts fall inside the headers, inside the payloads and between the two frames.
    for (size_t cut = 0; cut <= all.size(); ++cut) {
        FrameParser p;
        ASSERT_TRUE(p.Feed(all.data(), cut));
        ASSERT_TRUE(p.Feed(all.data() + cut, all.size() - cut));
        Frame f;
        ASSERT_TRUE(p.Next(f));
        EXPECT_EQ(f.type, kRequest);
        Reader r(f.payload);
        uint32_t v = 0;
        std::string s;
        uint8_t b = 0;
        EXPECT_TRUE(r.U32(v) && r.Str(s) && r.U8(b));
        EXPECT_EQ(v, 0xA1B2C3D4u);
        EXPECT_EQ(s, "wave/in");
        EXPECT_EQ(b, 7);
        ASSERT_TRUE(p.Next(f));
        EXPECT_EQ(f.type, kAudio);
        EXPECT_EQ(f.payload.size(), 2u);
        EXPECT_FALSE(p.Next(f));
    }
}

// Lengths are little-endian: FF FF 01 00 is 0x1FFFF, or 131071. The last case has just its four
// length bytes, so the parser must refuse on the length alone, without waiting for a type or
// payload.
TEST(Wire, BadLengthsAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"length below the type", {1, 0, 0, 0, 5}},
        {"length past the limit", {0xFF, 0xFF, 0x01, 0x00, 1, 0}},
        {"length of 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        FrameParser p;
        EXPECT_FALSE(p.Feed(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_TRUE(p.Broken()) << c.what;
        Frame f;
        EXPECT_FALSE(p.Next(f)) << c.what;
    }
}

TEST(Wire, ReaderStopsAtFieldsThatDoNotFit) {
    // a string whose length claims more than the payload holds
    Writer w;
    // Writes by hand the length that Str would put before its text: 1000, with only 3 bytes behind
    // it.
    w.U32(1000).Raw("abc", 3);
    Reader r(w.Data());
    std::string s;
    EXPECT_FALSE(r.Str(s));
    uint32_t v;
    EXPECT_FALSE(r.U32(v)); // stays failed
    // a string over the caller's limit
    Writer w2;
    w2.Str("abcdef");
    Reader r2(w2.Data());
    EXPECT_FALSE(r2.Str(s, 5));
    // a short number
    uint8_t two[2] = {1, 2};
    Reader r3(two, 2);
    EXPECT_FALSE(r3.U32(v));
}

TEST(Wire, SocketsConnectOnlyWhileListenedToAndCarryFrames) {
    dict::test::TestRoot root;
    std::string path = SocketPath();
    EXPECT_EQ(Connect(path), -1);
    int l = Listen(path);
    ASSERT_GE(l, 0);
    // A failed ASSERT in this lambda leaves only the lambda, so the main thread still goes on to
    // its own checks and the join.
    std::thread server([&] {
        int c = AcceptSameUser(l);
        ASSERT_GE(c, 0);
        FrameParser p;
        Frame f;
        ASSERT_TRUE(RecvFrame(c, p, f, 5000));
        SendFrame(c, kControlReply, Writer().U32(1).Str("echo"));
        ::close(c);
    });
    int fd = Connect(path);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendFrame(fd, kControl, Writer().Str("status")));
    FrameParser p;
    Frame f;
    ASSERT_TRUE(RecvFrame(fd, p, f, 5000));
    EXPECT_EQ(f.type, kControlReply);
    EXPECT_FALSE(RecvFrame(fd, p, f, 2000)); // the server closed
    server.join();
    ::close(fd);
    ::close(l);
}

// A reader without a time limit waits for the next frame, on a socket that blocks as on one that
// does not, and ends when the peer shuts the connection down.
TEST(Wire, UnlimitedWaitTakesFramesOnBlockingAndNonBlockingSockets) {
    for (bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        if (nonBlocking) {
            ASSERT_EQ(::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK), 0);
        }
        std::thread peer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the reader waits first
            SendFrame(sv[1], kAudio, Writer().U8(1).U8(2));
            SendFrame(sv[1], kAudio, Writer().U8(3).U8(4));
            ::shutdown(sv[1], SHUT_RDWR);
        });
        FrameParser p;
        Frame f;
        ASSERT_TRUE(RecvFrame(sv[0], p, f, -1));
        EXPECT_EQ(f.payload, (std::vector<uint8_t>{1, 2}));
        ASSERT_TRUE(RecvFrame(sv[0], p, f, -1));
        EXPECT_EQ(f.payload, (std::vector<uint8_t>{3, 4}));
        // The stream delivers the bytes already queued before it reports its end, so the shutdown
        // shows only on this third call.
        EXPECT_FALSE(RecvFrame(sv[0], p, f, -1));
        // Joined before the sockets are closed, so the thread cannot use a descriptor that is
        // already gone.
        peer.join();
        ::close(sv[0]);
        ::close(sv[1]);
    }
}
