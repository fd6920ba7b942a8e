#include "MediaPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace dict::sipline;

namespace {
std::vector<int16_t> Frame(int16_t v, size_t n = kFrameSamples) {
    return std::vector<int16_t>(n, v);
}

// The first sample of each 20 ms the buffer plays, for `frames` takes.
std::vector<int16_t> Play(JitterBuffer& jb, int frames) {
    std::vector<int16_t> played, f;
    for (int i = 0; i < frames && jb.Take(f); ++i) {
        EXPECT_EQ(f.size(), kFrameSamples);
        played.push_back(f.empty() ? -1 : f[0]);
    }
    return played;
}
} // namespace

TEST(JitterBuffer, PutsPacketsBackInOrderAndFillsALostOneWithSilence) {
    JitterBuffer jb(2);
    std::vector<int16_t> f;
    EXPECT_FALSE(jb.Take(f)) << "nothing before the first frames";
    EXPECT_TRUE(jb.Put(160 * 101, Frame(2)));
    EXPECT_TRUE(jb.Put(160 * 100, Frame(1))); // overtaken on the way
    EXPECT_TRUE(jb.Put(160 * 103, Frame(4))); // 102 is lost
    EXPECT_FALSE(jb.Put(160 * 101, Frame(9))) << "a duplicate";
    EXPECT_EQ(Play(jb, 4), (std::vector<int16_t>{1, 2, 0, 4}));
    EXPECT_EQ(jb.Lost(), 1u);
    EXPECT_FALSE(jb.Put(160 * 102, Frame(3))) << "too late for its turn";
    EXPECT_EQ(jb.Late(), 2u);
}

TEST(JitterBuffer, RunsDryFillsAgainAndFollowsTheTimestampAcrossItsWrap) {
    JitterBuffer jb(2);
    const uint32_t top = 0xFFFFFFFFu - 2 * 160 + 1; // two packets before the wrap
    ASSERT_TRUE(jb.Put(top, Frame(1)));
    ASSERT_TRUE(jb.Put(top + 160, Frame(2)));
    EXPECT_EQ(Play(jb, 3), (std::vector<int16_t>{1, 2, 0})) << "dry after it played: silence";
    ASSERT_TRUE(jb.Put(top + 5 * 160, Frame(3))); // after the wrap, later than due: taken up there
    ASSERT_TRUE(jb.Put(top + 6 * 160, Frame(4)));
    EXPECT_EQ(Play(jb, 2), (std::vector<int16_t>{3, 4}));
    // a sender that starts afresh far ahead is followed, not waited for
    ASSERT_TRUE(jb.Put(123456789, Frame(7)));
    ASSERT_TRUE(jb.Put(123456789 + 160, Frame(8)));
    EXPECT_EQ(Play(jb, 2), (std::vector<int16_t>{7, 8}));
}

// The sound is placed by its timestamps, not by sequence numbers: packets of the stream that
// carry no sound (telephone events, numbered in the same sequence) take no sound time. A key sent
// in place of the sound leaves its time silent, and the sound after it plays on time.
TEST(JitterBuffer, PacketsWithoutSoundTakeNoTime) {
    JitterBuffer keys(1);
    ASSERT_TRUE(keys.Put(0, Frame(1)));
    ASSERT_TRUE(keys.Put(160, Frame(2)));
    // 320..799: the key's events instead
    ASSERT_TRUE(keys.Put(800, Frame(3)));
    ASSERT_TRUE(keys.Put(960, Frame(4)));
    EXPECT_EQ(Play(keys, 7), (std::vector<int16_t>{1, 2, 0, 0, 0, 3, 4}));
}

// Packets of 10 to 60 ms come out at real time, 20 ms a take, whole.
TEST(JitterBuffer, AnyPacketTimeComesOutAtRealTime) {
    for (size_t ms : {10u, 20u, 30u, 40u, 60u}) {
        const size_t n = ms * 8;
        JitterBuffer jb(2);
        std::vector<int16_t> out, f;
        uint32_t ts = 4000;
        int16_t v = 1;
        // the packets arrive at their time: one every `ms`, the takes every 20 ms (in 10 ms steps)
        for (size_t t = 0; t < 4000; t += 10) {
            if (t % ms == 0) {
                std::vector<int16_t> p(n);
                for (auto& s : p)
                    s = v++;
                ASSERT_TRUE(jb.Put(ts, std::move(p)));
                ts += static_cast<uint32_t>(n);
            }
            if (t % 20 == 10 && jb.Take(f))
                out.insert(out.end(), f.begin(), f.end());
        }
        // from its first sample on, the sound is whole and in order
        const auto first = std::find(out.begin(), out.end(), 1);
        ASSERT_NE(first, out.end()) << ms;
        const size_t start = static_cast<size_t>(first - out.begin());
        EXPECT_LE(start, 3 * n + 160) << ms << " ms: the delay is a few packets";
        size_t whole = 0;
        while (start + whole < out.size() && out[start + whole] == static_cast<int16_t>(whole + 1))
            ++whole;
        EXPECT_GE(whole, out.size() - start - 2 * n) << ms << " ms: the sound is whole up to what is held";
        EXPECT_EQ(jb.Lost(), 0u) << ms;
    }
}

// The far end moved (a new address, a new sender): its timestamps start anywhere, and its
// sound follows right behind what was held.
TEST(JitterBuffer, FollowsANewSender) {
    JitterBuffer jb(2);
    ASSERT_TRUE(jb.Put(1000, Frame(1)));
    ASSERT_TRUE(jb.Put(1160, Frame(2)));
    EXPECT_EQ(Play(jb, 1), (std::vector<int16_t>{1}));
    jb.Follow();
    ASSERT_TRUE(jb.Put(77, Frame(3))) << "behind the old timestamps, yet in time";
    ASSERT_TRUE(jb.Put(77 + 160, Frame(4)));
    EXPECT_EQ(Play(jb, 3), (std::vector<int16_t>{2, 3, 4}));
    EXPECT_EQ(jb.Late(), 0u);
}

TEST(G711, RoundTripsWithinTheLawsStep) {
    for (bool alaw : {false, true}) {
        G711 codec(alaw);
        ASSERT_TRUE(codec.Ok());
        std::vector<int16_t> tone(kFrameSamples);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<int16_t>(8000 * std::sin(static_cast<double>(i) * 0.3));
        const std::vector<uint8_t> law = codec.Encode(tone.data(), tone.size());
        ASSERT_EQ(law.size(), tone.size());
        const std::vector<int16_t> back = codec.Decode(law.data(), law.size());
        ASSERT_EQ(back.size(), tone.size());
        for (size_t i = 0; i < tone.size(); ++i)
            EXPECT_NEAR(back[i], tone[i], 260) << i;
        EXPECT_TRUE(codec.Decode(law.data(), kMaxPayload + 1).empty()) << "a packet longer than any taken";
    }
}

TEST(RtpIntake, WhatAPacketIs) {
    EXPECT_EQ(ClassifyRtp(0, 160, 0, 101), RtpKind::Audio);
    EXPECT_EQ(ClassifyRtp(101, 4, 0, 101), RtpKind::Event);
    EXPECT_EQ(ClassifyRtp(8, 160, 0, 101), RtpKind::Drop) << "a format not agreed";
    EXPECT_EQ(ClassifyRtp(0, 0, 0, 101), RtpKind::Drop);
    EXPECT_EQ(ClassifyRtp(0, kMaxPayload + 1, 0, 101), RtpKind::Drop);
    EXPECT_EQ(ClassifyRtp(101, 3, 0, 101), RtpKind::Drop) << "shorter than an event";
    EXPECT_EQ(ClassifyRtp(101, 4, 0, -1), RtpKind::Drop) << "no events agreed";
}

TEST(RtpIntake, KeysOfSipInfoBodies) {
    const struct {
        const char* type;
        const char* body;
        char key;
    } cases[] = {
        {"application/dtmf-relay", "Signal=5\r\nDuration=160\r\n", '5'},
        {"Application/DTMF-Relay", "duration=100\nsignal = #\n", '#'},
        {"application/dtmf", " *\r\n", '*'},
        {"application/dtmf-relay", "Signal=x\r\n", 0},
        {"application/dtmf-relay", "Duration=100\r\n", 0},
        {"text/plain", "Signal=5", 0},
        {"application/dtmf", "", 0},
    };
    for (const auto& k : cases)
        EXPECT_EQ(InfoDigit(k.type, reinterpret_cast<const uint8_t*>(k.body), std::strlen(k.body)), k.key)
            << k.body;
}

// What an offer's SDP says of its audio: a session-level direction or address taken unless the
// audio says its own; the old hold (address 0.0.0.0); ports and addresses that are none refused.
TEST(RtpIntake, WhatAnSdpSaysOfItsAudio) {
    const std::string head = "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\n";
    const struct {
        std::string body;
        bool ok;
        const char* address;
        int port;
        SdpDir dir;
        int ptime;
    } cases[] = {
        {head + "c=IN IP4 10.0.0.1\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0 101\r\na=ptime:40\r\n", true,
         "10.0.0.1", 4000, SdpDir::SendRecv, 40},
        {head + "c=IN IP4 10.0.0.1\r\na=sendonly\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n", true, "10.0.0.1",
         4000, SdpDir::SendOnly, 0},
        {head + "c=IN IP4 10.0.0.1\r\na=sendonly\r\nm=audio 4000 RTP/AVP 0\r\na=sendrecv\r\n", true,
         "10.0.0.1", 4000, SdpDir::SendRecv, 0},
        {head + "t=0 0\nm=video 5000 RTP/AVP 96\nc=IN IP4 10.0.0.9\nm=audio 4002/2 RTP/AVP 8\nc=IN IP6 "
                "::1\na=inactive\n",
         true, "::1", 4002, SdpDir::Inactive, 0},
        {head + "c=IN IP4 0.0.0.0\r\nm=audio 4000 RTP/AVP 0\r\n", true, "0.0.0.0", 4000, SdpDir::Inactive, 0},
        {head + "c=IN IP4 pbx.example.org\r\nm=audio 0 RTP/AVP 0\r\n", true, "pbx.example.org", 0,
         SdpDir::SendRecv, 0},
        {head + "c=IN IP4 10.0.0.1\r\nm=audio 99999 RTP/AVP 0\r\n", false, "", -1, SdpDir::SendRecv, 0},
        {head + "c=IN IP4 10.0.0.1\r\nm=audio RTP/AVP 0\r\n", false, "", -1, SdpDir::SendRecv, 0},
        {head + "c=IN IP4 " + std::string(3000, 'a') + "\r\nm=audio 4000 RTP/AVP 0\r\n", false, "", -1,
         SdpDir::SendRecv, 0},
        {head + "c=IN IP4 10.0.0.1.1\r\nm=audio 4000 RTP/AVP 0\r\n", false, "", -1, SdpDir::SendRecv, 0},
        {head + "m=audio 4000 RTP/AVP 0\r\n", false, "", -1, SdpDir::SendRecv, 0},
        {head + "c=IN IP4 10.0.0.1\r\nm=video 4000 RTP/AVP 96\r\n", false, "", -1, SdpDir::SendRecv, 0},
        {head + "c=IN IP4 10.0.0.1\r\nm=audio 4000 RTP/AVP 0\r\na=ptime:x\r\n", false, "", -1,
         SdpDir::SendRecv, 0},
        {"no SDP at all", false, "", -1, SdpDir::SendRecv, 0},
    };
    for (const auto& k : cases) {
        const SdpFacts f = ReadSdp(reinterpret_cast<const uint8_t*>(k.body.data()), k.body.size());
        EXPECT_EQ(f.ok, k.ok) << k.body.substr(0, 300) << f.why;
        if (!f.ok || !k.ok)
            continue;
        EXPECT_EQ(f.address, k.address) << k.body;
        EXPECT_EQ(f.port, k.port) << k.body;
        EXPECT_EQ(f.dir, k.dir) << k.body;
        EXPECT_EQ(f.ptime, k.ptime) << k.body;
    }
}
