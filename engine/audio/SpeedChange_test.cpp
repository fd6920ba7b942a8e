// The speed changer alone: frame dropping and repeating, the stretcher's sizes and lag choice,
// pitch and duration of stretched sines, and clicks at block joins of stretched speech.

#include "SpeedChange.h"

#include "Fft.h"
#include "PcmFormat.h"
#include "TestRoot.h"
#include "ToneEnvelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using dict::test::Pcm;

namespace {
std::vector<BYTE> ToBytes(const std::vector<int16_t>& s) {
    std::vector<BYTE> b(s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i) {
        b[2 * i] = static_cast<BYTE>(s[i] & 0xFF);
        b[2 * i + 1] = static_cast<BYTE>((s[i] >> 8) & 0xFF);
    }
    return b;
}

std::vector<int16_t> ToSamples(const std::vector<BYTE>& b) {
    std::vector<int16_t> s(b.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return s;
}

std::vector<int16_t> Sine(double freq, DWORD rate, double seconds, double amp = 12000) {
    std::vector<int16_t> s(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(std::lround(amp * std::sin(2 * std::numbers::pi * freq * i / rate)));
    return s;
}

// Runs the changer the way playback does: blocks of `block` bytes, no new block while the changer
// is full, and calls without input at the end until nothing more comes out.
std::vector<BYTE> RunChanger(CPlaySpeed& ps, const std::vector<BYTE>& in, DWORD block, double speed,
                             int method) {
    std::vector<BYTE> out, room(static_cast<size_t>(block * 2.5));
    size_t pos = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        ps.SetSpeed(speed, method);
        DWORD used = 0, written = 0;
        for (;;) {
            const BYTE* data = nullptr;
            DWORD count = 0;
            if (!ps.IsFull() && pos < in.size()) {
                count = static_cast<DWORD>(std::min<size_t>(block, in.size() - pos));
                data = in.data() + pos;
                pos += count;
            }
            used = ps.Process(data, count, room.data(), static_cast<DWORD>(room.size()), &written);
            if (used || count == 0)
                break;
        }
        if (!written && !used)
            break;
        out.insert(out.end(), room.begin(), room.begin() + written);
    }
    return out;
}

// The output frames at the end of a sound that may fade into the silence after it: the steps that
// bring the last input out of the analysis buffer (L samples), and the zeros that complete the
// last input frame.
size_t EndFade(const CTimeStretch& ts) {
    const int len = 2 * ts.GetSearch() + 3 * ts.GetHop();
    return static_cast<size_t>(len / ts.GetInFrames() + 2) * ts.GetHop();
}

// Frequency from the zero crossings of the middle part of a signal (edges skipped).
double Frequency(const std::vector<int16_t>& s, DWORD rate) {
    const size_t a = s.size() / 4, b = s.size() * 3 / 4;
    size_t first = 0, last = 0;
    int crossings = 0;
    for (size_t i = a + 1; i < b; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (!crossings)
                first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}
} // namespace

// Every lag up to the count asked for, odd counts and those of the stretcher's searches included
// (a transform may leave the values past the count unfinished), and the best lag is the first
// place of the largest of them.
TEST(Fft, CorrelationEqualsTheDirectSum) {
    for (int n : {256, 512, 1024}) {
        dict::audio::CrossCorrelator c(n);
        std::vector<double> x(n), y(n);
        std::mt19937 gen(n);
        std::uniform_real_distribution<double> u(-1000, 1000);
        for (int i = 0; i < n; ++i) {
            x[i] = i < n * 3 / 4 ? u(gen) : 0.0;
            y[i] = u(gen);
        }
        for (int lags : {n, n / 2, n * 7 / 16, n * 7 / 16 - 1, 1}) {
            std::vector<double> out(lags);
            c.Correlate(x.data(), y.data(), out.data(), lags);
            for (int m = 0; m < lags; ++m) {
                double direct = 0;
                for (int k = 0; k < n; ++k)
                    direct += x[k] * y[(k + m) % n];
                ASSERT_NEAR(out[m] / (4.0 * n), direct, 1e-6 * (1 + std::fabs(direct)))
                    << "n " << n << " lags " << lags << " lag " << m;
            }
            EXPECT_EQ(c.BestLag(x.data(), y.data(), lags),
                      std::max_element(out.begin(), out.end()) - out.begin())
                << "n " << n << " lags " << lags;
        }
    }
}

// The transforms of every size from the smallest, each against its sum done directly, and the
// reordered pair (forward into bit-reversed order, back from it) giving the values back times N.
TEST(Fft, TransformsEqualTheDirectSum) {
    for (int n : {4, 8, 16, 32, 64, 128, 256, 512, 1024}) {
        const dict::audio::Fft fft(n);
        std::mt19937 gen(n);
        std::uniform_real_distribution<double> u(-1000, 1000);
        std::vector<double> re(n), im(n);
        for (int i = 0; i < n; ++i) {
            re[i] = u(gen);
            im[i] = u(gen);
        }
        for (const int sign : {-1, 1}) {
            std::vector<double> r = re, m = im;
            if (sign < 0)
                fft.Forward(r.data(), m.data());
            else
                fft.Inverse(r.data(), m.data());
            for (int k = 0; k < n; ++k) {
                double dr = 0, di = 0;
                for (int j = 0; j < n; ++j) {
                    const double a = sign * 2.0 * std::numbers::pi * static_cast<double>((j * k) % n) / n;
                    dr += re[j] * std::cos(a) - im[j] * std::sin(a);
                    di += re[j] * std::sin(a) + im[j] * std::cos(a);
                }
                ASSERT_NEAR(r[k], dr, 1e-9 * 1000 * n) << "n " << n << " sign " << sign << " k " << k;
                ASSERT_NEAR(m[k], di, 1e-9 * 1000 * n) << "n " << n << " sign " << sign << " k " << k;
            }
        }
        std::vector<double> r(n), m(n);
        fft.ForwardToReversed(re.data(), im.data(), r.data(), m.data());
        fft.InverseReversed(r.data(), m.data(), n);
        for (int k = 0; k < n; ++k) {
            ASSERT_NEAR(r[k], n * re[k], 1e-9 * 1000 * n) << "n " << n << " k " << k;
            ASSERT_NEAR(m[k], n * im[k], 1e-9 * 1000 * n) << "n " << n << " k " << k;
        }
    }
}

TEST(TimeStretch, SizesFollowTheRateAndTheSpeed) {
    struct Case {
        DWORD rate;
        double speed;
        int n, w, s, h, in;
    } cases[] = {
        {44100, 1.0, 1024, 800, 224, 400, 400}, {48000, 3.0, 1024, 800, 224, 400, 1200},
        {22050, 1.5, 512, 400, 112, 200, 300},  {22051, 1.5, 1024, 800, 224, 400, 600},
        {16000, 0.5, 512, 400, 112, 200, 100},  {11025, 2.0, 256, 200, 56, 100, 200},
        {8000, 0.5, 256, 200, 56, 100, 50},     {8000, 1.25, 256, 200, 56, 100, 125},
        {8000, 1.005, 256, 200, 56, 100, 100}, // 100.5: the half goes towards zero
    };
    for (const Case& c : cases) {
        WAVEFORMATEX f = Pcm(c.rate, 16, 1);
        CTimeStretch ts(1.0 / c.speed, &f);
        EXPECT_EQ(ts.GetFftSize(), c.n) << c.rate;
        EXPECT_EQ(ts.GetWindow(), c.w) << c.rate;
        EXPECT_EQ(ts.GetSearch(), c.s) << c.rate;
        EXPECT_EQ(ts.GetHop(), c.h) << c.rate;
        EXPECT_EQ(ts.GetInFrames(), c.in) << c.rate << " " << c.speed;
        EXPECT_EQ(ts.GetFrameOutBytes(), static_cast<DWORD>(c.h * 2));
    }
}

TEST(TimeStretch, AStartWritesTheInputFromItsFirstSampleAndStereoBecomesTheAverage) {
    WAVEFORMATEX mono = Pcm(16000, 16, 1), stereo = Pcm(16000, 16, 2);
    CTimeStretch m(1.0 / 1.5, &mono), st(1.0 / 1.5, &stereo);
    const int in = m.GetInFrames(), h = m.GetHop(), len = 2 * m.GetSearch() + 3 * h;
    std::vector<int16_t> left = Sine(440, 16000, 1.0), right = Sine(1234, 16000, 1.0, 5000);
    std::vector<int16_t> avg(left.size()), inter(2 * left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        const int r = right[i] + ((left[i] + right[i]) & 1); // an even sum: the average is exact
        inter[2 * i] = left[i];
        inter[2 * i + 1] = static_cast<int16_t>(r);
        avg[i] = static_cast<int16_t>((left[i] + r) / 2);
    }
    std::vector<BYTE> a = ToBytes(avg), b = ToBytes(inter);
    std::vector<BYTE> outM(h * 2), outS(h * 4);
    const int silentSteps = (len + in - 1) / in - 1; // the buffer fills first
    for (int step = 0; step * in + in <= static_cast<int>(avg.size()); ++step) {
        const int wm = m.ProcessFrame(a.data() + step * in * 2, outM.data());
        const int ws = st.ProcessFrame(b.data() + step * in * 4, outS.data());
        ASSERT_EQ(wm, step < silentSteps ? 0 : h) << "step " << step;
        ASSERT_EQ(ws, wm) << "step " << step;
        if (!wm)
            continue;
        std::vector<int16_t> sm = ToSamples(outM), ss = ToSamples(outS);
        for (int j = 0; j < h; ++j) {
            if (step == silentSteps) {
                ASSERT_EQ(sm[j], avg[j]) << "the first piece is the input, frame " << j;
            }
            ASSERT_EQ(ss[2 * j], ss[2 * j + 1]) << "step " << step;
            ASSERT_EQ(ss[2 * j], sm[j]) << "step " << step;
        }
    }
    EXPECT_EQ(m.GetOwedSteps(), silentSteps);
    // After a reset the history is gone: the sound starts afresh at the new place.
    m.Reset();
    EXPECT_EQ(m.GetOwedSteps(), 0);
    for (int step = 0; step < silentSteps; ++step)
        ASSERT_EQ(m.ProcessFrame(a.data() + 4000 + step * in * 2, outM.data()), 0);
    ASSERT_EQ(m.ProcessFrame(a.data() + 4000 + silentSteps * in * 2, outM.data()), h);
    const std::vector<int16_t> again = ToSamples(outM);
    for (int j = 0; j < h; ++j)
        ASSERT_EQ(again[j], avg[2000 + j]) << "frame " << j;
}

TEST(PlaySpeed, DropRepeatFrames) {
    struct Case {
        double speed;
        DWORD frames;
        std::vector<int> expect; // source frame of each output frame
    };
    std::vector<Case> cases;
    {
        Case c{2.0, 100, {}};
        for (int i = 0; i < 100; i += 2)
            c.expect.push_back(i);
        cases.push_back(c);
        Case d{0.5, 100, {}};
        for (int i = 0; i < 100; ++i)
            d.expect.insert(d.expect.end(), {i, i});
        cases.push_back(d);
        Case e{1.01, 50, {}};
        for (int i = 0; i < 49; ++i)
            e.expect.push_back(i);
        cases.push_back(e);
    }
    WAVEFORMATEX f = Pcm(8000, 16, 2);
    for (const Case& c : cases) {
        std::vector<BYTE> in(c.frames * 4);
        for (DWORD i = 0; i < c.frames; ++i) {
            in[4 * i] = static_cast<BYTE>(i);
            in[4 * i + 1] = 0x11;
            in[4 * i + 2] = static_cast<BYTE>(i);
            in[4 * i + 3] = 0x22;
        }
        in.push_back(0x7F); // a trailing part-frame is dropped
        CPlaySpeed ps;
        ps.Init(c.frames * 4, &f);
        ps.SetSpeed(c.speed, 0);
        std::vector<BYTE> out(c.frames * 10);
        DWORD written = 0;
        EXPECT_EQ(ps.Process(in.data(), static_cast<DWORD>(in.size()), out.data(),
                             static_cast<DWORD>(out.size()), &written),
                  in.size());
        ASSERT_EQ(written, c.expect.size() * 4) << c.speed;
        for (size_t k = 0; k < c.expect.size(); ++k) {
            ASSERT_EQ(out[4 * k], c.expect[k]) << c.speed << " frame " << k;
            ASSERT_EQ(out[4 * k + 1], 0x11);
            ASSERT_EQ(out[4 * k + 3], 0x22);
        }
        EXPECT_FALSE(ps.IsFull()); // drop/repeat keeps nothing
        // No input: nothing out.
        EXPECT_EQ(ps.Process(nullptr, 0, out.data(), static_cast<DWORD>(out.size()), &written), 0u);
        EXPECT_EQ(written, 0u);
    }
}

TEST(PlaySpeed, StretchBuffersUntilFullAndFlushPadsThePartialFrame) {
    WAVEFORMATEX f = Pcm(44100, 16, 1);
    CPlaySpeed ps;
    ps.Init(8820, &f);
    EXPECT_EQ(ps.GetMethod(), -1);
    ps.SetSpeed(2.0, 1);
    std::vector<BYTE> ten(10, 0x40), out(22050);
    DWORD written = 99;
    EXPECT_EQ(ps.Process(ten.data(), 10, out.data(), 22050, &written), 0u);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(ps.GetFrameInBytes(), 1600u);
    EXPECT_EQ(ps.GetBuffered(), 10u);
    // A call without input flushes: 10 bytes and 1590 zero bytes make one frame; the steps of
    // silence that bring it out of the analysis buffer (two more here) count as padding too.
    EXPECT_EQ(ps.Process(nullptr, 0, out.data(), 22050, &written), 3 * 1600u);
    EXPECT_EQ(written, 800u);
    EXPECT_EQ(ps.GetBuffered(), 0u);
    EXPECT_EQ(ps.Process(nullptr, 0, out.data(), 22050, &written), 0u);

    // Whole blocks: 5 frames of 1600 from a block of 8820, the rest stays in arrival order.
    std::vector<BYTE> block(8820);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<BYTE>(i * 7);
    EXPECT_EQ(ps.Process(block.data(), 8820, out.data(), 22050, &written), 8000u);
    EXPECT_EQ(written, 5 * 800u);
    EXPECT_EQ(ps.GetBuffered(), 820u);
    // The same speed and method again changes nothing; a new speed starts afresh.
    ps.SetSpeed(2.0, 1);
    EXPECT_EQ(ps.GetBuffered(), 820u);
    ps.SetSpeed(1.5, 1);
    EXPECT_EQ(ps.GetBuffered(), 0u);
    EXPECT_FALSE(ps.IsFull()); // the stretcher is made on the next block
}

TEST(PlaySpeed, StretchNeverWritesPastTheRoom) {
    WAVEFORMATEX f = Pcm(8000, 8, 1);
    CPlaySpeed ps;
    ps.Init(300, &f); // a block smaller than one input frame at speed 3 is still served
    ps.SetSpeed(3.0, 1);
    std::vector<BYTE> block(300, 0x90), out(2000, 0xEE);
    DWORD total = 0;
    for (int i = 0; i < 20; ++i) {
        DWORD written = 0;
        ps.Process(block.data(), 300, out.data(), 150, &written);
        ASSERT_LE(written, 150u);
        total += written;
    }
    for (size_t i = 150; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xEE);
    EXPECT_GT(total, 0u);
}

TEST(PlaySpeed, SineKeepsItsPitchOrMovesWithTheSpeed) {
    const DWORD rates[] = {16000, 44100};
    for (DWORD rate : rates) {
        WAVEFORMATEX f = Pcm(rate, 16, 1);
        const DWORD block = rate / 10 * 2;
        const double freq = 440;
        std::vector<BYTE> in = ToBytes(Sine(freq, rate, 3.0));
        for (double speed : {0.5, 1.5, 3.0}) {
            for (int method : {0, 1}) {
                CPlaySpeed ps;
                ps.Init(block, &f);
                std::vector<int16_t> out = ToSamples(RunChanger(ps, in, block, speed, method));
                // Stretched: within one output step; dropped or repeated: each block loses less
                // than a frame.
                const double expectLen = in.size() / 2 / speed;
                const double slack = method ? (ps.GetStretcher() ? ps.GetStretcher()->GetHop() : 0)
                                            : static_cast<double>(in.size() / block + 1);
                EXPECT_NEAR(out.size(), expectLen, slack)
                    << rate << " speed " << speed << " method " << method;
                const double got = Frequency(out, rate);
                const double want = method ? freq : freq * speed;
                EXPECT_NEAR(got, want, want * 0.01) << rate << " speed " << speed << " method " << method;
            }
        }
    }
}

// A steady tone stretched as playback drives the changer, at every rate and speed: after the
// stretcher's lead-in (its analysis buffer filling) the envelope never falls below half the tone's
// level, so no piece of silence is put in, and the output is within one output step of
// input / speed. Each format's samples are read back as the mono value the stretcher works on.
TEST(PlaySpeed, SteadyToneStaysSteadyAtEverySpeedAndRate) {
    struct Format {
        DWORD rate;
        WORD bits, channels;
    };
    const Format formats[] = {{8000, 16, 1},  {11025, 16, 1}, {16000, 16, 1}, {22050, 16, 1}, {44100, 16, 1},
                              {48000, 16, 1}, {8000, 8, 1},   {22050, 16, 2}, {16000, 8, 2}};
    const double freq = 220, seconds = 4;
    for (const Format& fm : formats) {
        WAVEFORMATEX f = Pcm(fm.rate, fm.bits, fm.channels);
        const int amp = fm.bits == 16 ? 12000 : 100;
        const size_t frames = static_cast<size_t>(fm.rate * seconds);
        std::vector<BYTE> in;
        for (size_t i = 0; i < frames; ++i) {
            const long v = std::lround(amp * std::sin(2 * std::numbers::pi * freq * i / fm.rate));
            for (WORD c = 0; c < fm.channels; ++c) {
                if (fm.bits == 16) {
                    in.push_back(static_cast<BYTE>(v & 0xFF));
                    in.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
                } else {
                    in.push_back(static_cast<BYTE>(v + 128));
                }
            }
        }
        // A tenth of a second, in whole frames, as playback reads.
        const DWORD block = (f.nAvgBytesPerSec / 10 + f.nBlockAlign - 1) / f.nBlockAlign * f.nBlockAlign;
        for (double speed : {0.5, 0.75, 1.25, 1.5, 2.0, 3.0}) {
            SCOPED_TRACE(testing::Message()
                         << fm.rate << " Hz " << fm.bits << " bit " << fm.channels << " ch, speed " << speed);
            CPlaySpeed ps;
            ps.Init(block, &f);
            const std::vector<BYTE> outBytes = RunChanger(ps, in, block, speed, 1);
            ASSERT_NE(ps.GetStretcher(), nullptr);
            const CTimeStretch& ts = *ps.GetStretcher();
            std::vector<int> out(outBytes.size() / f.nBlockAlign);
            for (size_t i = 0; i < out.size(); ++i) {
                const BYTE* b = outBytes.data() + i * f.nBlockAlign;
                out[i] = fm.bits == 16 ? static_cast<int16_t>(b[0] | (b[1] << 8)) : b[0] - 128;
            }
            const double expect = frames / speed;
            EXPECT_LE(std::fabs(static_cast<double>(out.size()) - expect), ts.GetHop())
                << out.size() << " frames out, " << expect << " expected";
            // The tone sounds from the first output frame; the steps that bring the last input out
            // of the analysis buffer fade into the silence after it.
            const size_t fade = EndFade(ts);
            const size_t period = static_cast<size_t>(fm.rate / freq) + 2;
            ASSERT_GT(out.size(), fade + 2 * ts.GetHop());
            const wavtest::EnvelopeDip dip = wavtest::LowestEnvelope(out, period, 0, out.size() - fade);
            EXPECT_GE(dip.level, amp / 2) << "a dip at output frame " << dip.where << " of " << out.size();
        }
    }
}

// Blocks smaller than two input frames: the changer is full only once it holds a whole frame, so
// playback keeps reading, and the whole tone comes out, steady, up to one step of input / speed.
TEST(PlaySpeed, BlocksBelowTwoInputFramesPlayToTheEnd) {
    WAVEFORMATEX f = Pcm(8000, 16, 1);
    const std::vector<int16_t> tone = Sine(220, 8000, 3.0);
    for (double speed : {1.5, 3.0}) {
        const CTimeStretch ts(1.0 / speed, &f);
        const DWORD block = ts.GetFrameInBytes() * 3 / 2;
        CPlaySpeed ps;
        ps.Init(block, &f);
        const std::vector<BYTE> outBytes = RunChanger(ps, ToBytes(tone), block, speed, 1);
        const std::vector<int16_t> out16 = ToSamples(outBytes);
        EXPECT_NEAR(static_cast<double>(out16.size()), tone.size() / speed, ts.GetHop()) << speed;
        const std::vector<int> out(out16.begin(), out16.end());
        const size_t fade = EndFade(ts);
        ASSERT_GT(out.size(), fade + 2 * ts.GetHop()) << speed;
        const wavtest::EnvelopeDip dip = wavtest::LowestEnvelope(out, 8000 / 220 + 2, 0, out.size() - fade);
        EXPECT_GE(dip.level, 6000) << speed << ": a dip at " << dip.where;
    }
}

// Speech made by the speech synthesiser, as 16-bit mono at the rate.
std::vector<int16_t> Speech(const dict::test::TestRoot& root, DWORD rate) {
    const std::string wav = root.File("speech.wav"), raw = root.File("speech.raw");
    const std::string make =
        "espeak-ng -s 160 -w '" + wav +
        "' 'Please transcribe this letter to the customer about the delivery on Monday.'" + " && sox '" +
        wav + "' -t raw -e signed-integer -b 16 -c 1 -r " + std::to_string(rate) + " '" + raw + "'";
    EXPECT_EQ(std::system(make.c_str()), 0) << "espeak-ng and sox make the speech fixture";
    std::ifstream f(raw, std::ios::binary);
    std::vector<BYTE> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return ToSamples(b);
}

int LargestJump(const std::vector<int16_t>& s) {
    int m = 0;
    for (size_t i = 1; i < s.size(); ++i)
        m = std::max(m, std::abs(s[i] - s[i - 1]));
    return m;
}

// Each step's lag is the first lag of the largest circular cross-correlation, summed directly here
// over the analysis buffer (the last L input samples) and the reference the previous step left
// (W samples after its lag and one hop, zero after W); a lag whose best rival comes within
// rounding of it may go either way.
TEST(TimeStretch, EachLagIsTheLargestDirectCorrelation) {
    dict::test::TestRoot root;
    for (DWORD rate : {8000u, 16000u, 44100u}) {
        std::vector<int16_t> speech = Speech(root, rate);
        speech.resize(std::min<size_t>(speech.size(), rate * 3 / 2));
        WAVEFORMATEX f = Pcm(rate, 16, 1);
        const std::vector<BYTE> bytes = ToBytes(speech);
        for (double speed : {0.5, 1.5, 3.0}) {
            CTimeStretch ts(1.0 / speed, &f);
            const int n = ts.GetFftSize(), w = ts.GetWindow(), h = ts.GetHop(), in = ts.GetInFrames();
            const int len = 2 * ts.GetSearch() + 3 * h, lags = 2 * ts.GetSearch();
            std::vector<double> ref(n, 0.0), buf(len);
            std::vector<BYTE> out(ts.GetFrameOutBytes());
            int checked = 0;
            bool started = false;
            for (int step = 0; (step + 1) * in <= static_cast<int>(speech.size()); ++step) {
                const int wrote =
                    ts.ProcessFrame(bytes.data() + static_cast<size_t>(step) * in * 2, out.data());
                const int end = (step + 1) * in; // the buffer holds input [end - len, end)
                ASSERT_EQ(wrote, end >= len ? h : 0) << rate << " speed " << speed << " step " << step;
                if (!wrote)
                    continue;
                if (!started) {
                    // The first piece: the first input sample, before the buffer's start.
                    started = true;
                    ASSERT_EQ(ts.GetLastLag(), len - end) << rate << " speed " << speed;
                    for (int k = 0; k < w; ++k)
                        ref[k] = speech[h + k];
                    continue;
                }
                for (int k = 0; k < len; ++k)
                    buf[k] = speech[end - len + k];
                std::vector<double> c(lags, 0.0);
                for (int m = 0; m < lags; ++m)
                    for (int k = 0; k < w; ++k)
                        c[m] += ref[k] * buf[(k + m) % n];
                const int best = static_cast<int>(std::max_element(c.begin(), c.end()) - c.begin());
                bool tie = false;
                for (int m = 0; m < lags; ++m)
                    tie = tie || (m != best && c[best] - c[m] <= 1e-9 * std::fabs(c[best]));
                const bool silent = std::all_of(ref.begin(), ref.end(), [](double v) { return v == 0.0; });
                if (silent) {
                    EXPECT_EQ(ts.GetLastLag(), 0) << rate << " speed " << speed << " step " << step;
                } else if (!tie) {
                    ASSERT_EQ(ts.GetLastLag(), best) << rate << " speed " << speed << " step " << step;
                    ++checked;
                }
                for (int k = 0; k < w; ++k)
                    ref[k] = buf[ts.GetLastLag() + h + k];
            }
            EXPECT_GT(checked, 10) << rate << " speed " << speed;
        }
    }
}

TEST(PlaySpeed, StretchedSpeechHasNoClicksAtBlockJoins) {
    dict::test::TestRoot root;
    for (DWORD rate : {16000u, 44100u}) {
        std::vector<int16_t> speech = Speech(root, rate);
        ASSERT_GT(speech.size(), rate); // over a second of speech
        const int original = LargestJump(speech);
        ASSERT_GT(original, 100);
        WAVEFORMATEX f = Pcm(rate, 16, 1);
        const DWORD block = rate / 10 * 2;
        for (double speed : {0.5, 0.75, 1.5, 2.0, 3.0}) {
            CPlaySpeed ps;
            ps.Init(block, &f);
            std::vector<int16_t> out = ToSamples(RunChanger(ps, ToBytes(speech), block, speed, 1));
            ASSERT_NE(ps.GetStretcher(), nullptr);
            EXPECT_NEAR(out.size(), speech.size() / speed, ps.GetStretcher()->GetHop())
                << rate << " speed " << speed;
            // A cross-fade of two pieces may add their slopes, a click jumps far beyond them.
            EXPECT_LE(LargestJump(out), original * 3 / 2) << rate << " speed " << speed;
        }
    }
}

// Pressing play (or a pedal's resume) at a slower or faster speed: what the user hears first is
// the sound at the play position, not a fade-in from silence, with a steady tone and with speech.
TEST(PlaySpeed, PlaybackStartsWithTheFirstSampleAtEverySpeed) {
    dict::test::TestRoot root;
    for (DWORD rate : {8000u, 16000u, 44100u}) {
        const std::vector<int16_t> speech = Speech(root, rate);
        const std::vector<int16_t> tone = Sine(440, rate, 1.0);
        // From the loudest moment of the speech, in the middle of a word.
        const size_t loud = static_cast<size_t>(
            std::max_element(speech.begin(), speech.end(),
                             [](int16_t x, int16_t y) { return std::abs(x) < std::abs(y); }) -
            speech.begin());
        const std::vector<int16_t> word(
            speech.begin() + static_cast<long>(loud - std::min<size_t>(loud, rate / 100)), speech.end());
        WAVEFORMATEX f = Pcm(rate, 16, 1);
        const DWORD block = rate / 10 * 2;
        const size_t first = rate * 5 / 1000; // 5 ms
        for (const auto* sound : {&tone, &word}) {
            for (double speed : {0.5, 0.75, 1.5, 2.0, 3.0}) {
                CPlaySpeed ps;
                ps.Init(block, &f);
                const std::vector<int16_t> out = ToSamples(RunChanger(ps, ToBytes(*sound), block, speed, 1));
                ASSERT_GT(out.size(), first);
                for (size_t i = 0; i < first; ++i)
                    ASSERT_EQ(out[i], (*sound)[i]) << rate << " Hz, speed " << speed << ", "
                                                   << (sound == &tone ? "tone" : "speech") << ", frame " << i;
            }
        }
    }
}
