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
} // namespace
