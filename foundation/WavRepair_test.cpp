// What a killed recorder leaves: WAV files made by sox, their header put back to an earlier
// update and their last block cut in the middle, are repaired to the audio present, sample by
// sample as ffmpeg reads them; whole files and files that are not WAVs are left alone.

#include "WavRepair.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

std::string ReadAll(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& p, const std::string& s) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
}

bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

size_t DataAt(const std::string& bytes) {
    const size_t at = bytes.find("data");
    return at == std::string::npos ? at : at + 8;
}

void SetLe32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

uint32_t Le32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

// The samples of ffmpeg's 16-bit output (its header is 44 bytes: no extra chunks are asked for).
std::vector<int16_t> Samples(const std::string& wav) {
    const std::string bytes = ReadAll(wav);
    std::vector<int16_t> out;
    const size_t at = DataAt(bytes);
    if (at == std::string::npos || at > bytes.size())
        return out;
    out.resize((bytes.size() - at) / 2);
    std::memcpy(out.data(), bytes.data() + at, out.size() * 2);
    return out;
}

// The 16-bit mono samples ffmpeg decodes from a file.
std::vector<int16_t> Decoded(const std::string& root, const std::string& file) {
    const std::string out = root + "/decoded.wav";
    if (!Shell("ffmpeg -nostdin -y -v error -i '" + file +
               "' -ac 1 -c:a pcm_s16le -map_metadata -1 -fflags +bitexact '" + out + "'"))
        return {};
    return Samples(out);
}

class WavRepair : public ::testing::Test {
protected:
    dict::test::TestRoot root;
};

TEST_F(WavRepair, AKilledRecordersFileGetsTheHeaderOfTheAudioPresent) {
    struct Case {
        const char* name;
        const char* soxFormat; // what the telephone recording formats are
        size_t blockAlign;
    };
    const Case cases[] = {
        {"16-bit PCM", "-e signed-integer -b 16", 2},
        {"A-law", "-e a-law -b 8", 1},
        {"GSM 6.10", "-e gsm-full-rate", 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = root.File("whole.wav"), cut = root.File("Active-cut.wav");
        ASSERT_TRUE(Shell(std::string("sox -n -r 8000 -c 1 ") + c.soxFormat + " '" + whole +
                          "' synth 3 sine 300-900"));
        std::string bytes = ReadAll(whole);
        const size_t dataAt = DataAt(bytes);
        ASSERT_NE(dataAt, std::string::npos);
        const std::vector<int16_t> said = Decoded(root.Path(), whole);
        ASSERT_FALSE(said.empty());

        // the header of an update a second before the kill, and half a block written after it
        const size_t blocks = (bytes.size() - dataAt) / c.blockAlign;
        const size_t kept = (blocks - blocks / 4) * c.blockAlign;
        bytes.resize(dataAt + kept + c.blockAlign / 2);
        SetLe32(bytes, dataAt - 4, static_cast<uint32_t>(kept / 3));
        SetLe32(bytes, 4, static_cast<uint32_t>(dataAt - 8 + kept / 3));
        WriteAll(cut, bytes);

        ULONGLONG audio = 0;
        ASSERT_TRUE(RepairWavHeader(cut.c_str(), &audio));
        EXPECT_EQ(audio, kept);
        const std::string repaired = ReadAll(cut);
        EXPECT_EQ(repaired.size(), dataAt + kept);
        EXPECT_EQ(Le32(repaired, dataAt - 4), kept);
        EXPECT_EQ(Le32(repaired, 4), repaired.size() - 8);
        // every sample up to the kill, as another program reads the file
        const std::vector<int16_t> got = Decoded(root.Path(), cut);
        ASSERT_GE(said.size(), got.size());
        const size_t samples = c.blockAlign == 65 ? kept / 65 * 320 : kept / c.blockAlign;
        EXPECT_EQ(got.size(), samples);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), said.begin()));

        // a repaired file needs no more
        EXPECT_TRUE(RepairWavHeader(cut.c_str(), &audio));
        EXPECT_EQ(ReadAll(cut), repaired);
    }
}

TEST_F(WavRepair, WholeFilesAndOthersAreLeftAsTheyAre) {
    const std::string tagged = root.File("tagged.wav");
    ASSERT_TRUE(Shell("sox -n -r 8000 -c 1 -b 16 '" + tagged + "' synth 1 sine 440"));
    // a whole file with a list chunk behind its audio
    std::string bytes = ReadAll(tagged);
    const std::string list("LIST\x0c\0\0\0INFOISFT\0\0\0\0", 20);
    bytes += list;
    SetLe32(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
    WriteAll(tagged, bytes);
    ULONGLONG audio = 0;
    EXPECT_TRUE(RepairWavHeader(tagged.c_str(), &audio));
    EXPECT_EQ(audio, 16000u);
    EXPECT_EQ(ReadAll(tagged), bytes);

    // a header whose data size is 0, the audio behind it
    std::string zero = ReadAll(tagged).substr(0, bytes.size() - list.size());
    SetLe32(zero, DataAt(zero) - 4, 0);
    const std::string zeroFile = root.File("zero.wav");
    WriteAll(zeroFile, zero);
    EXPECT_TRUE(RepairWavHeader(zeroFile.c_str(), &audio));
    EXPECT_EQ(audio, 16000u);

    for (const std::string& other : {std::string("not a sound at all"), std::string("RIFF\0\0\0\0WAVE", 12),
                                     std::string("RIFF\x24\0\0\0WAVEdata\0\0\0\0", 20)}) {
        const std::string p = root.File("other.wav");
        WriteAll(p, other);
        EXPECT_FALSE(RepairWavHeader(p.c_str(), &audio));
        EXPECT_EQ(ReadAll(p), other);
    }
    EXPECT_FALSE(RepairWavHeader(root.File("missing.wav").c_str(), &audio));
}

} // namespace
