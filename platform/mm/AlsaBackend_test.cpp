// The ALSA backend on devices of a private ALSA configuration: a capture device that reads a
// file and a playback device that writes one (ALSA's file plugin over its null plugin), so the
// test needs no sound hardware.

#include "MmSystem.h"
#include "MmTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

using namespace dict::mm;
using namespace dict::mm::test;

namespace {
// Records from and plays to ALSA devices defined in a generated configuration, and compares the
// bytes with files. An AlsaRoot must exist before the first device call: it points ALSA at that
// configuration, then resets the backend so that the devices are listed anew. FindIn and FindOut
// turn the descriptions into device ids. The test then captures two buffers, plays the same two
// and checks out.raw, learning from posted window messages when each buffer is done.
class AlsaRoot {
public:
    AlsaRoot() {
        ::unsetenv("DICT_SOUND_CONF"); // no virtual configuration: the layer takes ALSA
        // The hint blocks put the devices into ALSA's device list, with the description as their
        // name. For capture, infile supplies the data in place of the null device's silence.
        std::ofstream(m_root.File("asound.conf"))
            << "pcm.dictout {\n type file\n slave { pcm { type null } }\n file \"" << m_root.File("out.raw")
            << "\"\n format \"raw\"\n hint { show on description \"Test Output\" }\n}\n"
               "pcm.dictin {\n type file\n slave { pcm { type null } }\n file \"/dev/null\"\n"
               " infile \""
            << m_root.File("in.raw")
            << "\"\n format \"raw\"\n hint { show on description \"Test Input\" }\n}\n";
        ::setenv("ALSA_CONFIG_PATH", m_root.File("asound.conf").c_str(), 1);
        // Must follow setenv, so that no backend built from the earlier configuration stays in
        // use.
        ResetBackend();
    }
    ~AlsaRoot() {
        // Runs while m_root and its files still exist, since members are destroyed after this
        // body.
        ResetBackend();
        ::unsetenv("ALSA_CONFIG_PATH");
    }
    std::string File(const std::string& n) const { return m_root.File(n); }

private:
    dict::test::TestRoot m_root;
};

int FindIn(const char* name) {
    for (UINT i = 0; i < waveInGetNumDevs(); ++i) {
        WAVEINCAPS c{};
        if (waveInGetDevCaps(i, &c, sizeof c) == MMSYSERR_NOERROR && std::strcmp(c.szPname, name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}
int FindOut(const char* name) {
    for (UINT i = 0; i < waveOutGetNumDevs(); ++i) {
        WAVEOUTCAPS c{};
        if (waveOutGetDevCaps(i, &c, sizeof c) == MMSYSERR_NOERROR && std::strcmp(c.szPname, name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}
} // namespace

TEST(AlsaBackend, DevicesFromTheHintsCaptureAndPlayback) {
    AlsaRoot root;
    std::vector<char> input(8000);
    // The pattern repeats every 256 bytes, and 1600 is 6 * 256 + 64, so the second buffer starts
    // at another point of it. Swapped or repeated buffers would therefore not match.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<char>((i * 13) & 0xFF);
    std::ofstream(root.File("in.raw"), std::ios::binary)
        .write(input.data(), static_cast<std::streamsize>(input.size()));

    int in = FindIn("Test Input");
    int out = FindOut("Test Output");
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    WAVEFORMATEX f = Pcm(8000, 16, 1);
    // A query yields no handle. It must not use up input either, as the first buffer is compared
    // from byte 0.
    EXPECT_EQ(waveInOpen(nullptr, static_cast<UINT>(in), &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);

    MessageQueue q;
    HWAVEIN hi = nullptr;
    ASSERT_EQ(waveInOpen(&hi, static_cast<UINT>(in), &f, reinterpret_cast<DWORD_PTR>(TestWindow()), 0,
                         CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    std::vector<std::vector<char>> data(2, std::vector<char>(1600));
    WAVEHDR h[2]{};
    // Both buffers are queued before the start, so the second is ready when the first is full.
    // Each holds 800 frames, 100 ms.
    for (int i = 0; i < 2; ++i) {
        h[i].lpData = data[i].data();
        h[i].dwBufferLength = 1600;
        ASSERT_EQ(waveInPrepareHeader(hi, &h[i], sizeof h[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(hi, &h[i], sizeof h[i]), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveInStart(hi), MMSYSERR_NOERROR);
    std::vector<WAVEHDR*> done;
    Posted p;
    // Skips other messages, such as the one for opening. When Next yields nothing more the loop
    // ends, and the count below reports the lack.
    while (done.size() < 2 && q.Next(p))
        if (p.msg == MM_WIM_DATA)
            done.push_back(reinterpret_cast<WAVEHDR*>(p.lParam));
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0], &h[0]);
    EXPECT_EQ(done[1], &h[1]);
    EXPECT_EQ(h[0].dwBytesRecorded, 1600u);
    EXPECT_EQ(std::memcmp(data[0].data(), input.data(), 1600), 0);
    EXPECT_EQ(std::memcmp(data[1].data(), input.data() + 1600, 1600), 0);
    ASSERT_EQ(waveInReset(hi), MMSYSERR_NOERROR);
    for (auto& x : h)
        waveInUnprepareHeader(hi, &x, sizeof x);
    ASSERT_EQ(waveInClose(hi), MMSYSERR_NOERROR);

    HWAVEOUT ho = nullptr;
    ASSERT_EQ(waveOutOpen(&ho, static_cast<UINT>(out), &f, reinterpret_cast<DWORD_PTR>(TestWindow()), 0,
                          CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    // May move the vector's memory, so h[1] has to take data() again below.
    data[1].push_back(0);
    for (int i = 0; i < 2; ++i) {
        // A fresh header clears the flags and the byte count left from recording.
        h[i] = WAVEHDR{};
        h[i].lpData = data[i].data();
        h[i].dwBufferLength = i == 0 ? 1600 : 1601; // a buffer that ends in half a frame
        ASSERT_EQ(waveOutPrepareHeader(ho, &h[i], sizeof h[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(ho, &h[i], sizeof h[i]), MMSYSERR_NOERROR);
    }
    done.clear();
    while (done.size() < 2 && q.Next(p))
        if (p.msg == MM_WOM_DONE)
            done.push_back(reinterpret_cast<WAVEHDR*>(p.lParam));
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0], &h[0]);
    for (auto& x : h)
        waveOutUnprepareHeader(ho, &x, sizeof x);
    // Closed before out.raw is read, so that everything played has reached the file.
    ASSERT_EQ(waveOutClose(ho), MMSYSERR_NOERROR);
    std::ifstream played(root.File("out.raw"), std::ios::binary);
    std::vector<char> got((std::istreambuf_iterator<char>(played)), std::istreambuf_iterator<char>());
    // Two times 1600 bytes: the odd byte of the second buffer must not be played.
    ASSERT_EQ(got.size(), 3200u);
    EXPECT_EQ(std::memcmp(got.data(), input.data(), 3200), 0);
}
