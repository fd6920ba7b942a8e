// The wave devices as the recorder's state machines use them: device lists and caps, format
// queries, the order and count of returned buffers, reset, pause and restart.

#include "MmSystem.h"
#include "MmTestSupport.h"
#include "Root.h"
#include "Sync.h"
#include "WavImage.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace dict::mm;
using namespace dict::mm::test;

namespace {
// Drives the waveIn and waveOut calls against virtual devices described by a small configuration
// text, and checks result codes, posted messages and the bytes that reach or come from a wave
// file. A test sets up its configuration, opens a device, hands it headers and waits for them to
// come back, mostly through a MessageQueue on the test window. A device refuses to close while a
// buffer is queued, so headers are returned and unprepared first. Tests that need a buffer to stay
// queued for a while run at speed 1.
const char* kConf = R"(
speed = 0
[wavein "Line In"]
source = tone 1000 50
mixer = Virtual Mixer
[wavein "Disabled In"]
enabled = 0
[wavein "Broken In"]
caps_error = 16
[wavein "Narrow In"]
rates = 11025 22050 44100
bits = 16
channels = 1
[wavein "Busy In"]
busy = 1
[wavein "Deaf In"]
rates = none
[waveout "Speakers"]
file = out.wav
[mixer "Virtual Mixer"]
)";

// Owns the sample memory and the headers that point into it. lpData holds raw pointers into data,
// so a copied Buffers would still point at the original's memory, and data must not be resized
// while a device has a header.
struct Buffers {
    std::vector<std::vector<char>> data;
    std::vector<WAVEHDR> hdr;
    Buffers(size_t n, size_t size) : data(n, std::vector<char>(size)), hdr(n) {
        for (size_t i = 0; i < n; ++i) {
            hdr[i] = WAVEHDR{};
            hdr[i].lpData = data[i].data();
            hdr[i].dwBufferLength = static_cast<DWORD>(size);
        }
    }
};

// Fills buffer i with bytes that tell where they came from.
void Stamp(Buffers& b) {
    // The factor 7 shifts the pattern per buffer: buffer 0 starts at 0, buffer 1 at 7, buffer 3 at
    // 21. A swapped or repeated buffer therefore shows up when the written file is compared.
    for (size_t i = 0; i < b.data.size(); ++i)
        for (size_t j = 0; j < b.data[i].size(); ++j)
            b.data[i][j] = static_cast<char>((i * 7 + j) & 0xFF);
}

// Opens the first device of the kind, its messages going to the test window.
MMRESULT OpenToWindow(HWAVEOUT& h, const WAVEFORMATEX& f) {
    return waveOutOpen(&h, 0, &f, reinterpret_cast<DWORD_PTR>(TestWindow()), 0, CALLBACK_WINDOW);
}
MMRESULT OpenToWindow(HWAVEIN& h, const WAVEFORMATEX& f) {
    return waveInOpen(&h, 0, &f, reinterpret_cast<DWORD_PTR>(TestWindow()), 0, CALLBACK_WINDOW);
}

// Prepares the buffer and queues it for playback: the first failure, or MMSYSERR_NOERROR.
MMRESULT PrepareAndWrite(HWAVEOUT h, WAVEHDR& hdr) {
    const MMRESULT r = waveOutPrepareHeader(h, &hdr, sizeof hdr);
    return r != MMSYSERR_NOERROR ? r : waveOutWrite(h, &hdr, sizeof hdr);
}

// How far the device has played, in bytes.
MMRESULT PlayedBytes(HWAVEOUT h, DWORD& bytes) {
    MMTIME t{};
    t.wType = TIME_BYTES;
    MMRESULT r = waveOutGetPosition(h, &t, sizeof t);
    bytes = t.u.cb;
    return r;
}

// The wave file a device wrote: its bytes and the view into them.
bool ReadWav(const std::string& path, std::vector<BYTE>& file, WavView& v) {
    return LoadFile(path, file) && ParseWav(file.data(), file.size(), v);
}

// Takes messages off the queue until n with the wanted id have come or Next gives false. Others,
// such as MM_WOM_OPEN, are consumed and dropped, so a test that cares about them reads them first.
// The result keeps arrival order and can be shorter than n, which is why callers assert its size
// before indexing.
std::vector<WAVEHDR*> Done(MessageQueue& q, UINT msg, size_t n) {
    std::vector<WAVEHDR*> v;
    Posted p;
    while (v.size() < n && q.Next(p)) {
        if (p.msg == msg)
            v.push_back(reinterpret_cast<WAVEHDR*>(p.lParam));
    }
    return v;
}
} // namespace

TEST(Wave, DeviceListsCapsAndQueries) {
    SoundRoot root(kConf);
    // The wavein sections count in their order in the text, from Line In as 0 to Deaf In as 5. The
    // disabled, broken and busy ones keep their number too; a section inserted in the middle would
    // shift the ids used below.
    EXPECT_EQ(waveInGetNumDevs(), 6u);
    EXPECT_EQ(waveOutGetNumDevs(), 1u);
    WAVEINCAPS ic{};
    ASSERT_EQ(waveInGetDevCaps(0, &ic, sizeof ic), MMSYSERR_NOERROR);
    EXPECT_STREQ(ic.szPname, "Line In");
    EXPECT_EQ(waveInGetDevCaps(1, &ic, sizeof ic), static_cast<MMRESULT>(MMSYSERR_NOTENABLED));
    EXPECT_EQ(waveInGetDevCaps(2, &ic, sizeof ic), static_cast<MMRESULT>(MMSYSERR_READERROR));
    EXPECT_EQ(waveInGetDevCaps(6, &ic, sizeof ic), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
    WAVEOUTCAPS oc{};
    ASSERT_EQ(waveOutGetDevCaps(0, &oc, sizeof oc), MMSYSERR_NOERROR);
    EXPECT_STREQ(oc.szPname, "Speakers");

    // A query opens nothing and so passes a null handle pointer. The rows for device 3 start from
    // a format that fits its section and then break one property at a time: the rate, the bits,
    // the channels.
    struct Case {
        UINT dev;
        WAVEFORMATEX f;
        MMRESULT want;
    } cases[] = {
        {3, Pcm(22050, 16, 1), MMSYSERR_NOERROR},
        {3, Pcm(32000, 16, 1), WAVERR_BADFORMAT},
        {3, Pcm(22050, 8, 1), WAVERR_BADFORMAT},
        {3, Pcm(22050, 16, 2), WAVERR_BADFORMAT},
        {1, Pcm(22050, 16, 1), MMSYSERR_NOTENABLED},
        {4, Pcm(22050, 16, 1), MMSYSERR_NOERROR}, // a query does not open, so a busy device answers
        {5, Pcm(8000, 8, 1), WAVERR_BADFORMAT},   // a device that takes no format at all
        {5, Pcm(44100, 16, 2), WAVERR_BADFORMAT},
        {9, Pcm(22050, 16, 1), MMSYSERR_BADDEVICEID},
    };
    for (auto& c : cases)
        EXPECT_EQ(waveInOpen(nullptr, c.dev, &c.f, 0, 0, WAVE_FORMAT_QUERY), c.want)
            << c.dev << " " << c.f.nSamplesPerSec;
    WAVEFORMATEX adpcm = Pcm(22050, 4, 1);
    adpcm.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
    EXPECT_EQ(waveInOpen(nullptr, 0, &adpcm, 0, 0, WAVE_FORMAT_QUERY),
              static_cast<MMRESULT>(WAVERR_BADFORMAT));

    HWAVEIN h = nullptr;
    WAVEFORMATEX f = Pcm(22050, 16, 1);
    // The same device answered the query in the table; a real open runs into busy = 1. On the next
    // line CALLBACK_WINDOW without a window is refused even though device and format are fine.
    EXPECT_EQ(waveInOpen(&h, 4, &f, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_ALLOCATED));
    EXPECT_EQ(waveInOpen(&h, 0, &f, 0, 0, CALLBACK_WINDOW), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
    EXPECT_EQ(waveInClose(nullptr), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
    char text[MAXERRORLENGTH];
    ASSERT_EQ(waveOutGetErrorText(WAVERR_BADFORMAT, text, sizeof text), MMSYSERR_NOERROR);
    EXPECT_STREQ(text, "This waveform-audio format is unsupported by your audio driver.");
}

TEST(Wave, ConfigurationIsFoundInTheLayersConfigFolder) {
    dict::test::TestRoot root;
    ::unsetenv("DICT_SOUND_CONF");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before ResetBackend makes the device list be read again.
    std::ofstream(dict::ConfigDir() + "/sound.conf") << "[wavein \"Only In\"]\n";
    ResetBackend();
    WAVEINCAPS ic{};
    ASSERT_EQ(waveInGetNumDevs(), 1u);
    ASSERT_EQ(waveInGetDevCaps(0, &ic, sizeof ic), MMSYSERR_NOERROR);
    EXPECT_STREQ(ic.szPname, "Only In");
    EXPECT_EQ(waveOutGetNumDevs(), 0u);
    ResetBackend();
}

TEST(Wave, PlaybackReturnsEveryBufferInOrderAndWritesTheBytes) {
    SoundRoot root(kConf);
    MessageQueue q;
    HWAVEOUT h = nullptr;
    ASSERT_EQ(OpenToWindow(h, Pcm(8000, 16, 1)), MMSYSERR_NOERROR);
    Posted p;
    ASSERT_TRUE(q.Next(p));
    EXPECT_EQ(p.msg, static_cast<UINT>(MM_WOM_OPEN));
    EXPECT_EQ(p.hwnd, TestWindow());
    EXPECT_EQ(p.wParam, reinterpret_cast<WPARAM>(h));

    Buffers b(4, 1000);
    Stamp(b);
    // The headers are not prepared yet, so this write must fail and leave nothing queued;
    // otherwise buffer 0 would come back twice and the counts below would be wrong.
    EXPECT_EQ(waveOutWrite(h, &b.hdr[0], sizeof(WAVEHDR)), static_cast<MMRESULT>(WAVERR_UNPREPARED));
    for (auto& hd : b.hdr)
        ASSERT_EQ(waveOutPrepareHeader(h, &hd, sizeof hd), MMSYSERR_NOERROR);
    for (auto& hd : b.hdr)
        ASSERT_EQ(waveOutWrite(h, &hd, sizeof hd), MMSYSERR_NOERROR);
    auto done = Done(q, MM_WOM_DONE, 4);
    ASSERT_EQ(done.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(done[i], &b.hdr[i]);
        // Exact equality, not a bit test: WHDR_INQUEUE has to be gone once the buffer is done,
        // while WHDR_PREPARED stays until the unprepare.
        EXPECT_EQ(b.hdr[i].dwFlags, static_cast<DWORD>(WHDR_DONE | WHDR_PREPARED));
    }
    EXPECT_EQ(q.Pending(), 0u);
    DWORD played = 0;
    ASSERT_EQ(PlayedBytes(h, played), MMSYSERR_NOERROR);
    EXPECT_EQ(played, 4000u);
    for (auto& hd : b.hdr)
        ASSERT_EQ(waveOutUnprepareHeader(h, &hd, sizeof hd), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(q.Next(p));
    EXPECT_EQ(p.msg, static_cast<UINT>(MM_WOM_CLOSE));

    std::vector<BYTE> file;
    WavView v;
    ASSERT_TRUE(ReadWav(root.File("out.wav"), file, v));
    EXPECT_EQ(v.Format()->nSamplesPerSec, 8000u);
    ASSERT_EQ(v.dataLength, 4000u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(v.data + i * 1000, b.data[i].data(), 1000), 0) << i;
}

TEST(Wave, BusyBuffersAreRefused) {
    // Speed 1 is what keeps the 8000 bytes queued: at 8000 Hz, 8 bits and one channel they last a
    // second, long enough for the three refusals that follow.
    SoundRoot root("speed = 1\n[waveout \"Speakers\"]\n");
    MessageQueue q;
    HWAVEOUT h = nullptr;
    ASSERT_EQ(OpenToWindow(h, Pcm(8000, 8, 1)), MMSYSERR_NOERROR);
    Buffers b(1, 8000); // one second
    ASSERT_EQ(PrepareAndWrite(h, b.hdr[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(h, &b.hdr[0], sizeof(WAVEHDR)), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
    EXPECT_EQ(waveOutUnprepareHeader(h, &b.hdr[0], sizeof(WAVEHDR)),
              static_cast<MMRESULT>(WAVERR_STILLPLAYING));
    EXPECT_EQ(waveOutClose(h), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
    ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutUnprepareHeader(h, &b.hdr[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

// The playback state machine resumes and repositions with a reset and counts on getting every
// queued buffer back, in order, and on the device playing again without a restart.
TEST(Wave, ResetReturnsAllQueuedBuffersInOrderAndLeavesPause) {
    SoundRoot root("speed = 1\n[waveout \"Speakers\"]\nfile = out.wav\n");
    MessageQueue q;
    HWAVEOUT h = nullptr;
    ASSERT_EQ(OpenToWindow(h, Pcm(8000, 16, 1)), MMSYSERR_NOERROR);
    Buffers b(5, 1600); // 0.1 s each
    for (auto& hd : b.hdr)
        ASSERT_EQ(PrepareAndWrite(h, hd), MMSYSERR_NOERROR);
    // Waits until buffer 0 has played, which leaves four of the five queued; 1600 bytes at 16000
    // bytes per second give 0.1 s before the next one ends, time enough to pause. Done also
    // swallows the open message here.
    auto first = Done(q, MM_WOM_DONE, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], &b.hdr[0]);
    ASSERT_EQ(waveOutPause(h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    // every buffer still queued is marked done before the reset returns
    for (size_t i = 1; i < 5; ++i)
        EXPECT_TRUE(b.hdr[i].dwFlags & WHDR_DONE) << i;
    auto rest = Done(q, MM_WOM_DONE, 4);
    ASSERT_EQ(rest.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(rest[i], &b.hdr[i + 1]);
    DWORD played = 0;
    PlayedBytes(h, played);
    EXPECT_EQ(played, 0u);
    // no longer paused: a new buffer plays
    b.hdr[1].dwFlags = WHDR_PREPARED;
    // The header was not unprepared after the reset. Its flags were set back to WHDR_PREPARED
    // alone, dropping WHDR_DONE, so it can be queued again without another prepare.
    ASSERT_EQ(waveOutWrite(h, &b.hdr[1], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    auto again = Done(q, MM_WOM_DONE, 1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], &b.hdr[1]);
    EXPECT_EQ(q.Pending(), 0u);
    for (auto& hd : b.hdr)
        waveOutUnprepareHeader(h, &hd, sizeof hd);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST(Wave, PauseAndRestartKeepThePosition) {
    SoundRoot root("speed = 1\n[waveout \"Speakers\"]\nfile = out.wav\n");
    MessageQueue q;
    HWAVEOUT h = nullptr;
    ASSERT_EQ(OpenToWindow(h, Pcm(8000, 8, 1)), MMSYSERR_NOERROR);
    Buffers b(1, 2400); // 0.3 s
    Stamp(b);
    ASSERT_EQ(PrepareAndWrite(h, b.hdr[0]), MMSYSERR_NOERROR);
    DWORD t0 = 0;
    // Pausing before the first byte has played would leave t1 at 0 and prove nothing about a kept
    // position.
    dict::test::WaitUntil([&] { // until the device has begun
        PlayedBytes(h, t0);
        return t0 != 0;
    });
    ASSERT_EQ(waveOutPause(h), MMSYSERR_NOERROR);
    // A short time for the pause to take hold before the first reading. The second comes 300 ms
    // later, as long as the whole buffer lasts (2400 bytes at 8000 per second), so a device still
    // running would have moved on.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    DWORD t1 = 0, t2 = 0;
    PlayedBytes(h, t1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PlayedBytes(h, t2);
    EXPECT_EQ(t1, t2);
    EXPECT_GT(t1, 0u);
    EXPECT_LT(t1, 2400u);
    EXPECT_FALSE(b.hdr[0].dwFlags & WHDR_DONE);
    ASSERT_EQ(waveOutRestart(h), MMSYSERR_NOERROR);
    auto done = Done(q, MM_WOM_DONE, 1);
    ASSERT_EQ(done.size(), 1u);
    waveOutUnprepareHeader(h, &b.hdr[0], sizeof(WAVEHDR));
    ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    std::vector<BYTE> file;
    WavView v;
    ASSERT_TRUE(ReadWav(root.File("out.wav"), file, v));
    ASSERT_EQ(v.dataLength, 2400u); // nothing lost and nothing twice across the pause
    EXPECT_EQ(std::memcmp(v.data, b.data[0].data(), 2400), 0);
}

TEST(Wave, CaptureFillsBuffersInOrderOnlyAfterStart) {
    SoundRoot root(kConf);
    MessageQueue q;
    HWAVEIN h = nullptr;
    ASSERT_EQ(OpenToWindow(h, Pcm(11025, 16, 1)), MMSYSERR_NOERROR);
    Posted p;
    ASSERT_TRUE(q.Next(p));
    EXPECT_EQ(p.msg, static_cast<UINT>(MM_WIM_OPEN));
    Buffers b(3, 2206); // 1103 frames
    for (auto& hd : b.hdr) {
        ASSERT_EQ(waveInPrepareHeader(h, &hd, sizeof hd), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(h, &hd, sizeof hd), MMSYSERR_NOERROR);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(q.Pending(), 0u); // not started
    ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
    auto done = Done(q, MM_WIM_DATA, 3);
    ASSERT_EQ(done.size(), 3u);
    int peak = 0;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(done[i], &b.hdr[i]);
        EXPECT_EQ(b.hdr[i].dwBytesRecorded, 2206u);
        auto* s = reinterpret_cast<const int16_t*>(b.data[i].data());
        for (size_t k = 0; k < 1103; ++k)
            peak = std::max(peak, std::abs(static_cast<int>(s[k])));
    }
    EXPECT_NEAR(peak, 16383, 200); // the 50 % tone
    // the tone goes on across buffers: the first sample of buffer 1 follows the last of buffer 0
    auto* s0 = reinterpret_cast<const int16_t*>(b.data[0].data());
    auto* s1 = reinterpret_cast<const int16_t*>(b.data[1].data());
    // From one sample to the next, a 1000 Hz sine of amplitude 16383 at 11025 Hz moves by at most
    // 2 * 16383 * sin(pi * 1000 / 11025), about 9211. A step under 10000 thus fits an unbroken
    // tone, whereas a phase jump at the buffer border can exceed it.
    EXPECT_LT(std::abs(s1[0] - s0[1102]), 10000);

    // buffers added while the device runs are filled at once; after a reset they come back empty
    ASSERT_EQ(waveInStop(h), MMSYSERR_NOERROR);
    for (auto& hd : b.hdr)
        ASSERT_EQ(waveInAddBuffer(h, &hd, sizeof hd), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR);
    auto back = Done(q, MM_WIM_DATA, 3);
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i], &b.hdr[i]);
        EXPECT_EQ(b.hdr[i].dwBytesRecorded, 0u);
        EXPECT_TRUE(b.hdr[i].dwFlags & WHDR_DONE);
    }
    for (auto& hd : b.hdr)
        ASSERT_EQ(waveInUnprepareHeader(h, &hd, sizeof hd), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInClose(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(q.Next(p));
    EXPECT_EQ(p.msg, static_cast<UINT>(MM_WIM_CLOSE));
}

TEST(Wave, CaptureFromAFileGivesItsSamples) {
    SoundRoot root("speed = 0\n[wavein \"File In\"]\nsource = file in.wav\n");
    WAVEFORMATEX f = Pcm(8000, 16, 1);
    // 800 samples from -12000 to 799 * 37 - 12000 = 17563, inside the 16-bit range. None of them
    // is 0, since 12000 is no multiple of 37, so the file's samples cannot be mistaken for the
    // silence after them.
    std::vector<int16_t> samples(800);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 37 - 12000);
    {
        // The inner scope closes the stream, so the file is complete before the device opens it.
        auto hdr = MakePcmWavHeader(f, 1600);
        std::ofstream out(root.File("in.wav"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(hdr.data()), static_cast<std::streamsize>(hdr.size()));
        out.write(reinterpret_cast<const char*>(samples.data()), 1600);
    }
    // a function callback, and more room than the file has: silence follows its end
    struct Seen {
        std::mutex m;
        std::vector<UINT> msgs;
        DWORD_PTR instance = 0;
    } seen;
    // The plus sign turns the lambda into a plain function pointer, which fits the callback
    // argument. That works only without captures, so the state comes in through the instance
    // value.
    auto cb = +[](HANDLE, UINT msg, DWORD_PTR inst, DWORD_PTR, DWORD_PTR) {
        auto* s = reinterpret_cast<Seen*>(inst);
        std::lock_guard<std::mutex> g(s->m);
        s->msgs.push_back(msg);
    };
    HWAVEIN h = nullptr;
    ASSERT_EQ(waveInOpen(&h, 0, &f, reinterpret_cast<DWORD_PTR>(cb), reinterpret_cast<DWORD_PTR>(&seen),
                         CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    Buffers b(1, 2000);
    ASSERT_EQ(waveInPrepareHeader(h, &b.hdr[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(h, &b.hdr[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
    auto done = [&] {
        // The device sets the flag from its own thread. The acquire load keeps the later reads of
        // the sample bytes from moving ahead of it.
        return std::atomic_ref<DWORD>(b.hdr[0].dwFlags).load(std::memory_order_acquire) & WHDR_DONE;
    };
    dict::test::WaitUntil(done);
    ASSERT_TRUE(b.hdr[0].dwFlags & WHDR_DONE);
    EXPECT_EQ(std::memcmp(b.data[0].data(), samples.data(), 1600), 0);
    auto* tail = reinterpret_cast<const int16_t*>(b.data[0].data() + 1600);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(tail[i], 0);
    waveInReset(h);
    waveInUnprepareHeader(h, &b.hdr[0], sizeof(WAVEHDR));
    ASSERT_EQ(waveInClose(h), MMSYSERR_NOERROR);
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_EQ(seen.msgs, (std::vector<UINT>{WIM_OPEN, WIM_DATA, WIM_CLOSE}));
}

TEST(Wave, EventCallbackIsSetForOpenDoneAndClose) {
    SoundRoot root("speed = 0\n[waveout \"Speakers\"]\n");
    // The second argument makes it an auto-reset event: a successful wait clears it, so the three
    // waits below need three separate signals.
    HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(ev, nullptr);
    WAVEFORMATEX f = Pcm(8000, 8, 1);
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, 0, &f, reinterpret_cast<DWORD_PTR>(ev), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    EXPECT_EQ(WaitForSingleObject(ev, 2000), static_cast<DWORD>(WAIT_OBJECT_0)); // open
    Buffers b(1, 800);
    ASSERT_EQ(PrepareAndWrite(h, b.hdr[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(WaitForSingleObject(ev, 2000), static_cast<DWORD>(WAIT_OBJECT_0)); // done
    EXPECT_TRUE(b.hdr[0].dwFlags & WHDR_DONE);
    waveOutUnprepareHeader(h, &b.hdr[0], sizeof(WAVEHDR));
    ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(WaitForSingleObject(ev, 2000), static_cast<DWORD>(WAIT_OBJECT_0)); // close
    EXPECT_EQ(waveOutOpen(&h, 0, &f, 0, 0, CALLBACK_THREAD), static_cast<MMRESULT>(MMSYSERR_INVALFLAG));
    CloseHandle(ev);
}

TEST(Wave, AFunctionCallbackMayCloseItsOwnDevice) {
    SoundRoot root("speed = 0\n[waveout \"Speakers\"]\n");
    struct State {
        WAVEHDR hdr{};
        // -1 stands for not closed yet; waveOutClose results are zero or above, so the wait below
        // ends on success and failure alike. The fields are atomic because the callback and the
        // test thread share them.
        std::atomic<int> closed{-1};
        std::atomic<bool> closeMessage{false};
    } st;
    auto cb = +[](HANDLE h, UINT msg, DWORD_PTR inst, DWORD_PTR, DWORD_PTR) {
        auto* s = reinterpret_cast<State*>(inst);
        if (msg == WOM_DONE) {
            waveOutUnprepareHeader(static_cast<HWAVEOUT>(h), &s->hdr, sizeof s->hdr);
            s->closed = static_cast<int>(waveOutClose(static_cast<HWAVEOUT>(h)));
        } else if (msg == WOM_CLOSE) {
            s->closeMessage = true;
        }
    };
    WAVEFORMATEX f = Pcm(8000, 8, 1);
    std::vector<char> data(800);
    st.hdr.lpData = data.data();
    st.hdr.dwBufferLength = 800;
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, 0, &f, reinterpret_cast<DWORD_PTR>(cb), reinterpret_cast<DWORD_PTR>(&st),
                          CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(PrepareAndWrite(h, st.hdr), MMSYSERR_NOERROR);
    dict::test::WaitUntil([&] { return st.closed >= 0; });
    EXPECT_EQ(st.closed, static_cast<int>(MMSYSERR_NOERROR));
    // closed is stored after waveOutClose has returned, so this also shows that WOM_CLOSE is
    // delivered before the close returns.
    EXPECT_TRUE(st.closeMessage);
    EXPECT_EQ(waveOutClose(h), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the device's thread ends by itself
}
