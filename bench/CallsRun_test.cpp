// The benchmark's own look-up of the lines' saved recordings.

#include "CallsRun.h"

#include <gtest/gtest.h>

namespace {
using namespace dict::test;

// A 16-bit mono PCM WAV file at 8 kHz holding the samples.
void WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
    auto u32 = [](std::string& b, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto data = static_cast<uint32_t>(samples.size() * 2);
    std::string b = "RIFF";
    u32(b, 36 + data);
    b += "WAVEfmt ";
    u32(b, 16);
    b += std::string("\x01\x00\x01\x00", 4);
    u32(b, 8000);
    u32(b, 16000);
    b += std::string("\x02\x00\x10\x00", 4);
    b += "data";
    u32(b, data);
    b.append(reinterpret_cast<const char*>(samples.data()), data);
    std::ofstream(path, std::ios::binary) << b;
}

class SavedRecordingsTest : public ::testing::Test {
protected:
    TestRoot root;
    std::string users = root.File("users");
    void SetUp() override { fs::create_directories(users + "/Sub"); }
};

// A line whose recording never came must not keep the others' recordings from being found: each
// line is found by its own user's name, in any subfolder; open recordings and other users whose
// names begin alike are not taken for it.
TEST_F(SavedRecordingsTest, EachLineFindsItsOwnRecordingWhenAnotherIsMissing) {
    WriteWav(users + "/Demo2_0001_20261219_1741.wav", {2, 2});
    WriteWav(users + "/Sub/Demo3_0001_20261219_1741.wav", {3, 3, 3});
    WriteWav(users + "/Demo12_0001_20261219_1741.wav", {12});
    WriteWav(users + "/Active-Demo1_0002_20261219_1741.wav", {1});
    std::ofstream(users + "/Demo4_0001_20261219_1741.wav") << "not a sound file";

    const auto recs = callsrun::SavedRecordings(users, 4, 0.5);
    ASSERT_EQ(4u, recs.size());
    EXPECT_FALSE(recs[0]) << "line 1 saved nothing";
    ASSERT_TRUE(recs[1]);
    EXPECT_EQ((std::vector<int16_t>{2, 2}), *recs[1]);
    ASSERT_TRUE(recs[2]);
    EXPECT_EQ((std::vector<int16_t>{3, 3, 3}), *recs[2]);
    EXPECT_FALSE(recs[3]) << "an unreadable file is no recording";
}

// A recording saved while the look-up waits is found.
TEST_F(SavedRecordingsTest, ARecordingSavedDuringTheWaitIsFound) {
    std::thread late([&] {
        Sleep(300);
        WriteWav(users + "/Demo1_0001.tmp", {7});
        fs::rename(users + "/Demo1_0001.tmp", users + "/Demo1_0001_20261219_1741.wav");
    });
    const auto recs = callsrun::SavedRecordings(users, 1, 10);
    late.join();
    ASSERT_TRUE(recs[0]);
    EXPECT_EQ((std::vector<int16_t>{7}), *recs[0]);
}
// What the benchmark's caller said against what the line recorded: a recording that began late is
// reported as its missing start, not as every sample lost; a changed sample and a gap still show.
TEST(CallsCompare, ALateStartIsReportedAsTheMissingStart) {
    std::vector<int16_t> said(64000);
    uint32_t seed = 12345; // never repeating, never quiet
    for (int16_t& v : said) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<int16_t>(((seed >> 16) & 0x3FFF) + 1000);
    }
    const size_t tail = 0;
    struct Case {
        const char* what;
        std::vector<int16_t> rec;
        long missingStart, lost;
        int gaps;
    };
    std::vector<int16_t> late(said.begin() + 9600, said.end()); // began 1.2 s late
    late.insert(late.begin(), 400, 0);
    std::vector<int16_t> changed = said;
    changed[30000] = 1;
    std::vector<int16_t> gap = said;
    gap.insert(gap.begin() + 20000, 160, 0);
    const Case cases[] = {
        {"whole", said, 0, 0, 0},
        {"began 1.2 s late", late, 9600, 0, 0},
        {"a changed sample", changed, 0, 1, 0},
        {"a gap", gap, 0, 0, 1},
        {"nothing of it", std::vector<int16_t>(64000, 5), 0, 64000, 0},
    };
    for (const Case& c : cases) {
        const callsrun::Comparison r = callsrun::Compare(said, c.rec, tail);
        EXPECT_EQ(r.missingStart, c.missingStart) << c.what;
        EXPECT_EQ(r.lost, c.lost) << c.what;
        EXPECT_EQ(r.gaps, c.gaps) << c.what;
    }
}
// A caller has finished only when he heard "Saved" itself: not another prompt after the key (his
// keys came late and went elsewhere), nor "Saved" of an earlier recording.
TEST(CallsCompare, OnlyTheSavedPromptAfterTheKeyFinishesTheCall) {
    auto sound = [](uint32_t seed, size_t n) {
        std::vector<int16_t> s(800, 0); // the prompt starts quiet
        for (size_t i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            s.push_back(static_cast<int16_t>(((seed >> 16) & 0x3FFF) + 1000));
        }
        return s;
    };
    const std::vector<int16_t> saved = sound(7, 4000), options = sound(8, 4000);
    auto heard = [](std::initializer_list<const std::vector<int16_t>*> parts) {
        std::vector<int16_t> h;
        for (const auto* p : parts)
            h.insert(h.end(), p->begin(), p->end());
        return h;
    };
    const std::vector<int16_t> quiet(2000, 0);
    struct Case {
        const char* what;
        std::vector<int16_t> heard;
        size_t from;
        bool finished;
    };
    const Case cases[] = {
        {"\"Saved\" after the key", heard({&quiet, &saved}), quiet.size(), true},
        {"another prompt after the key", heard({&quiet, &options}), quiet.size(), false},
        {"\"Saved\" only before the key", heard({&saved, &quiet, &options}), saved.size(), false},
        {"nothing heard", quiet, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(callsrun::HeardPrompt(c.heard, c.from, saved), c.finished) << c.what;
}
// The caller speaks when the beep has ended, whatever pauses a busy server leaves between the prompts
// before it: the sound arrives in pieces of any length, and the beep counts only when heard whole.
TEST(CallsCompare, TheCallerSpeaksWhenTheBeepHasEnded) {
    auto sound = [](uint32_t seed, size_t n) {
        std::vector<int16_t> s;
        for (size_t i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            s.push_back(static_cast<int16_t>(((seed >> 16) & 0x3FFF) + 1000));
        }
        return s;
    };
    const std::vector<int16_t> beep = sound(3, 2800), prompt = sound(4, 8000);
    const std::vector<int16_t> pause(9600, 0); // 1.2 s between two prompts: longer than the ear's quiet
    std::vector<int16_t> heard = prompt;
    heard.insert(heard.end(), pause.begin(), pause.end());
    heard.insert(heard.end(), prompt.begin(), prompt.end());
    heard.insert(heard.end(), pause.begin(), pause.end());
    const size_t beepEnd = heard.size() + beep.size();
    heard.insert(heard.end(), beep.begin(), beep.end());
    heard.insert(heard.end(), 800, 0);
    for (const size_t piece : {size_t{37}, size_t{160}, size_t{4096}, heard.size()}) {
        callsrun::PromptListener listener(beep);
        size_t doneAt = 0;
        for (size_t at = 0; at < heard.size() && !doneAt; at += piece) {
            const auto from = heard.begin() + static_cast<long>(at);
            if (listener.Hear(
                    std::vector<int16_t>(from, from + static_cast<long>(std::min(piece, heard.size() - at)))))
                doneAt = listener.Count();
        }
        EXPECT_GE(doneAt, beepEnd) << "pieces of " << piece;
        EXPECT_LT(doneAt, beepEnd + piece) << "pieces of " << piece;
    }
    // a beep heard in part, and prompts without one, do not let the caller speak
    const std::vector<int16_t> part(heard.begin(), heard.begin() + static_cast<long>(beepEnd - 1));
    EXPECT_FALSE(callsrun::PromptListener(beep).Hear(part));
    EXPECT_TRUE(callsrun::PromptListener(beep, false).Hear(part)) << "the beep has begun";
    callsrun::PromptListener none(beep);
    EXPECT_FALSE(none.Hear(
        std::vector<int16_t>(heard.begin(), heard.begin() + static_cast<long>(beepEnd - beep.size()))));
}
} // namespace
