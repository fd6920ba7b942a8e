/*
 * Tests the media helpers without a network: packets are put into the jitter buffer by hand, a
 * tone goes through both G.711 laws and back, and tables of payloads and message bodies check the
 * intake rules. The G.711 test needs a codec driver for each law, as it asserts Ok() first.
 */
#include "MediaPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace dict::sipline;

namespace {
// All samples have one value, so f[0] is enough to tell which frame was played, and 0 means
// silence.
std::vector<int16_t> Frame(int16_t v) { return std::vector<int16_t>(kFrameSamples, v); }
} // namespace

TEST(JitterBuffer, PutsPacketsBackInOrderAndFillsALostOneWithSilence) {
    JitterBuffer jb(2);
    std::vector<int16_t> f;
    EXPECT_FALSE(jb.Take(f)) << "nothing before the first frames";
    EXPECT_TRUE(jb.Put(101, Frame(2)));
    // Accepted although it is below the first number, because nothing has been played yet; Take
    // then starts from 100.
    EXPECT_TRUE(jb.Put(100, Frame(1))); // overtaken on the way
    EXPECT_TRUE(jb.Put(103, Frame(4))); // 102 is lost
    EXPECT_FALSE(jb.Put(101, Frame(9))) << "a duplicate";
    std::vector<int16_t> played;
    for (int i = 0; i < 4 && jb.Take(f); ++i)
        played.push_back(f[0]);
    EXPECT_EQ(played, (std::vector<int16_t>{1, 2, 0, 4}));
    EXPECT_EQ(jb.Lost(), 1u);
    EXPECT_FALSE(jb.Put(102, Frame(3))) << "too late for its turn";
    // The second 101 and the overdue 102 both count as late, while Lost() counted 102 once when
    // its turn passed.
    EXPECT_EQ(jb.Late(), 2u);
}

TEST(JitterBuffer, RunsDryFillsAgainAndFollowsTheSequenceAcrossItsWrap) {
    JitterBuffer jb(2);
    std::vector<int16_t> f;
    ASSERT_TRUE(jb.Put(65534, Frame(1)));
    ASSERT_TRUE(jb.Put(65535, Frame(2)));
    ASSERT_TRUE(jb.Take(f));
    EXPECT_EQ(f[0], 1);
    ASSERT_TRUE(jb.Take(f));
    EXPECT_EQ(f[0], 2);
    // The buffer emptied on the Take before, so it is filling again: this silence is not counted
    // as lost.
    ASSERT_TRUE(jb.Take(f)) << "dry after it played: silence";
    EXPECT_EQ(f[0], 0);
    // Sequence 0 continues from 65535 as extended number 131072, which is exactly the one due, so
    // it is not late.
    ASSERT_TRUE(jb.Put(0, Frame(3)));
    ASSERT_TRUE(jb.Put(1, Frame(4)));
    ASSERT_TRUE(jb.Take(f));
    EXPECT_EQ(f[0], 3);
    // a sender that starts afresh far ahead is followed, not waited for
    ASSERT_TRUE(jb.Put(30000, Frame(7)));
    ASSERT_TRUE(jb.Put(30001, Frame(8)));
    // Frame 4 was still held, but 30000 lies more than 600 past the number due, so the restart
    // dropped it and 7 is heard next.
    ASSERT_TRUE(jb.Take(f));
    EXPECT_EQ(f[0], 7);
}

TEST(G711, RoundTripsWithinTheLawsStep) {
    for (bool alaw : {false, true}) {
        G711 codec(alaw);
        ASSERT_TRUE(codec.Ok());
        std::vector<int16_t> tone(kFrameSamples);
        // With a peak of 8000 neither law uses steps above 256, so an allowance of 260 covers the
        // rounding of both.
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<int16_t>(8000 * std::sin(static_cast<double>(i) * 0.3));
        const std::vector<uint8_t> law = codec.Encode(tone.data(), tone.size());
        ASSERT_EQ(law.size(), tone.size());
        const std::vector<int16_t> back = codec.Decode(law.data(), law.size());
        ASSERT_EQ(back.size(), tone.size());
        for (size_t i = 0; i < tone.size(); ++i)
            EXPECT_NEAR(back[i], tone[i], 260) << i;
        // Decode refuses by the length before it reads, so the 160-byte buffer is not overrun by a
        // claimed 1281.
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
    // strlen gives 0 for the empty body, so that case tests a valid pointer with no bytes behind
    // it.
    for (const auto& k : cases)
        EXPECT_EQ(InfoDigit(k.type, reinterpret_cast<const uint8_t*>(k.body), std::strlen(k.body)), k.key) << k.body;
}
