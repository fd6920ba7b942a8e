// The codec manager's functions as the engine's format code calls them: metrics, tag and
// format details, enumeration with its filters, suggestion, streams and their codes.

#include "AcmDriver.h"
#include "MmTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace dict::acm;
using dict::mm::test::MessageQueue;
using dict::mm::test::Posted;

namespace {
// Checks the acm functions by their return codes and by the structures, sizes and window messages
// they give back. Formats travel as byte vectors, because a compressed format is longer than
// WAVEFORMATEX; the helpers size their buffers by the largest format reported here, so that a
// format of any tag fits. Standard and PcmBytes make the inputs, while Enum and Suggest wrap a
// call, check its code and return the results as copies. A failed check inside a helper is
// recorded, but the helper carries on.
DWORD MaxSize() {
    DWORD n = 0;
    EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &n), MMSYSERR_NOERROR);
    return n;
}

// What one enumeration yields, filled by Collect through the instance argument. formats and names
// run in parallel, and a stopAfter of 0 sets no limit.
struct Enumerated {
    std::vector<Bytes> formats;
    std::vector<std::string> names;
    size_t stopAfter = 0;
};

BOOL CALLBACK Collect(HACMDRIVERID, LPACMFORMATDETAILS d, DWORD_PTR inst, DWORD) {
    auto* e = reinterpret_cast<Enumerated*>(inst);
    // Copied, so that the results do not depend on the details structure once the callback has
    // returned.
    e->formats.push_back(CopyFormat(d->pwfx));
    e->names.push_back(d->szFormat);
    // FALSE ends the enumeration. The test comes after the push, so a stopAfter of 1 keeps exactly
    // one format.
    return e->stopAfter == 0 || e->formats.size() < e->stopAfter;
}

// Runs one enumeration with tmpl as the filter. A format with extra bytes must also be passed as
// full, since tmpl carries only the WAVEFORMATEX part; the tag is taken from tmpl either way, so
// both must describe the same format.
Enumerated Enum(const WAVEFORMATEX& tmpl, DWORD flags, size_t stopAfter = 0, const Bytes* full = nullptr) {
    Enumerated e;
    e.stopAfter = stopAfter;
    Bytes buf(MaxSize(), 0);
    if (full)
        std::memcpy(buf.data(), full->data(), full->size());
    else
        std::memcpy(buf.data(), &tmpl, sizeof tmpl);
    ACMFORMATDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwFormatTag = tmpl.wFormatTag;
    d.pwfx = reinterpret_cast<LPWAVEFORMATEX>(buf.data());
    d.cbwfx = static_cast<DWORD>(buf.size());
    // Success is expected also when the callback stops early or when nothing matches; an empty
    // result is not an error.
    EXPECT_EQ(acmFormatEnum(nullptr, &d, Collect, reinterpret_cast<DWORD_PTR>(&e), flags), MMSYSERR_NOERROR);
    return e;
}

// The same buffer carries the wanted fields in and the suggestion out, so want is copied to its
// front first. When the call is expected to fail, the return value is of no interest.
Bytes Suggest(const Bytes& src, const WAVEFORMATEX& want, DWORD flags, MMRESULT expect = MMSYSERR_NOERROR) {
    Bytes out(MaxSize(), 0);
    std::memcpy(out.data(), &want, sizeof want);
    Bytes s = src;
    EXPECT_EQ(acmFormatSuggest(nullptr, reinterpret_cast<LPWAVEFORMATEX>(s.data()),
                               reinterpret_cast<LPWAVEFORMATEX>(out.data()), static_cast<DWORD>(out.size()),
                               flags),
              expect);
    // Cuts the buffer from the largest size down to the length of the format it now holds.
    out.resize(FormatBytes(AsFormat(out)));
    return out;
}

// Gives the first match in the driver's own order. Where a driver has several formats for one rate
// and channel count, that order decides: MP3 at 44100 Hz stereo comes out as the 32 kBit/s one.
Bytes Standard(WORD tag, DWORD rate, WORD ch) {
    for (auto& f : DriverFor(tag)->Formats())
        if (AsFormat(f)->nSamplesPerSec == rate && AsFormat(f)->nChannels == ch)
            return f;
    ADD_FAILURE() << "no standard format";
    return {};
}

Bytes PcmBytes(DWORD rate, WORD bits, WORD ch) {
    WAVEFORMATEX f = MakePcm(rate, bits, ch);
    return CopyFormat(&f);
}
} // namespace

TEST(Acm, MetricsAndTagDetails) {
    // 18 bytes of WAVEFORMATEX, 4 for the samples per block and the coefficient count, and 7 * 4
    // for the pairs make 50.
    EXPECT_EQ(MaxSize(), 50u); // MS ADPCM with its seven coefficient pairs
    // The order of the rows matters, as each row's position is compared with the tag index the
    // manager reports.
    struct Case {
        WORD tag;
        const char* name;
        DWORD size;
    } cases[] = {{WAVE_FORMAT_PCM, "PCM", 18},
                 {WAVE_FORMAT_IMA_ADPCM, "IMA ADPCM", 20},
                 {WAVE_FORMAT_ADPCM, "Microsoft ADPCM", 50},
                 {WAVE_FORMAT_ALAW, "CCITT A-Law", 18},
                 {WAVE_FORMAT_MULAW, "CCITT u-Law", 18},
                 {WAVE_FORMAT_GSM610, "GSM 6.10", 20},
                 {WAVE_FORMAT_MPEGLAYER3, "MPEG Layer-3", 30}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        ACMFORMATTAGDETAILS t{};
        t.cbStruct = sizeof t;
        t.dwFormatTag = cases[i].tag;
        ASSERT_EQ(acmFormatTagDetails(nullptr, &t, ACM_FORMATTAGDETAILSF_FORMATTAG), MMSYSERR_NOERROR);
        EXPECT_STREQ(t.szFormatTag, cases[i].name);
        EXPECT_EQ(t.cbFormatSize, cases[i].size);
        EXPECT_EQ(t.dwFormatTagIndex, i);
        EXPECT_GT(t.cStandardFormats, 0u);
    }
    ACMFORMATTAGDETAILS t{};
    t.cbStruct = sizeof t;
    t.dwFormatTag = 0x1234;
    EXPECT_EQ(acmFormatTagDetails(nullptr, &t, ACM_FORMATTAGDETAILSF_FORMATTAG),
              static_cast<MMRESULT>(ACMERR_NOTPOSSIBLE));
    // With an unknown tag the question goes to all tags, and the 50 bytes of MS ADPCM are the
    // largest in the table above.
    t.dwFormatTag = WAVE_FORMAT_UNKNOWN;
    ASSERT_EQ(acmFormatTagDetails(nullptr, &t, ACM_FORMATTAGDETAILSF_LARGESTSIZE), MMSYSERR_NOERROR);
    EXPECT_EQ(t.dwFormatTag, static_cast<DWORD>(WAVE_FORMAT_ADPCM));
    // A structure size too small for the fields is a bad parameter, not a format that cannot be
    // found.
    t.cbStruct = 8;
    EXPECT_EQ(acmFormatTagDetails(nullptr, &t, ACM_FORMATTAGDETAILSF_INDEX),
              static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
}

// Two refusals are kept apart: a block whose lengths do not fit the buffer is an invalid
// parameter, while a block that fits but contradicts itself is not possible.
TEST(Acm, FormatDetailsCheckTheClaimedSize) {
    Bytes ms = Standard(WAVE_FORMAT_ADPCM, 22050, 1);
    ACMFORMATDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwFormatTag = WAVE_FORMAT_ADPCM;
    d.pwfx = reinterpret_cast<LPWAVEFORMATEX>(ms.data());
    d.cbwfx = static_cast<DWORD>(ms.size());
    ASSERT_EQ(acmFormatDetails(nullptr, &d, ACM_FORMATDETAILSF_FORMAT), MMSYSERR_NOERROR);
    EXPECT_STREQ(d.szFormat, "22.050 kHz, 4 Bit, Mono");

    // a cbSize that claims more than the buffer holds is refused, not read
    d.pwfx->cbSize = 200;
    EXPECT_EQ(acmFormatDetails(nullptr, &d, ACM_FORMATDETAILSF_FORMAT),
              static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
    // a coefficient count the extra bytes do not hold is not a format the driver knows
    d.pwfx->cbSize = 32;
    // The low byte of the coefficient count, which follows the two-byte samples per block. Nine
    // pairs would need 4 + 9 * 4 = 40 extra bytes, but cbSize grants 32.
    ms[sizeof(WAVEFORMATEX) + 2] = 9;
    EXPECT_EQ(acmFormatDetails(nullptr, &d, ACM_FORMATDETAILSF_FORMAT),
              static_cast<MMRESULT>(ACMERR_NOTPOSSIBLE));

    // PCM's cbSize means nothing; a PCM block is 18 bytes
    WAVEFORMATEX pcm = MakePcm(8000, 16, 1);
    pcm.cbSize = 999;
    d.pwfx = &pcm;
    d.cbwfx = sizeof pcm;
    d.dwFormatTag = WAVE_FORMAT_PCM;
    ASSERT_EQ(acmFormatDetails(nullptr, &d, ACM_FORMATDETAILSF_FORMAT), MMSYSERR_NOERROR);
    EXPECT_STREQ(d.szFormat, "8.000 kHz, 16 Bit, Mono");
    // 8000 frames of 2 bytes need 16000 bytes per second, so this value contradicts the other
    // fields.
    pcm.nAvgBytesPerSec = 1;
    EXPECT_EQ(acmFormatDetails(nullptr, &d, ACM_FORMATDETAILSF_FORMAT),
              static_cast<MMRESULT>(ACMERR_NOTPOSSIBLE));

    Bytes mp3 = Standard(WAVE_FORMAT_MPEGLAYER3, 44100, 2);
    d.pwfx = reinterpret_cast<LPWAVEFORMATEX>(mp3.data());
    d.cbwfx = static_cast<DWORD>(mp3.size());
    d.dwFormatTag = WAVE_FORMAT_MPEGLAYER3;
    ASSERT_EQ(acmFormatDetails(nullptr, &d, ACM_FORMATDETAILSF_FORMAT), MMSYSERR_NOERROR);
    EXPECT_STREQ(d.szFormat, "32 kBit/s, 44.100 kHz, Stereo");
    // An MPEG-1 Layer 3 frame takes 144 * bit rate / sample rate bytes: 144 * 32000 / 44100 is
    // 104.49, cut to 104.
    EXPECT_EQ(reinterpret_cast<const MPEGLAYER3WAVEFORMAT*>(mp3.data())->nBlockSize, 104u);
}

TEST(Acm, EnumerationFiltersAndOrder) {
    // what the device lists ask for: every PCM format, in a fixed order
    WAVEFORMATEX t{};
    t.wFormatTag = WAVE_FORMAT_PCM;
    auto pcm = Enum(t, ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_INPUT);
    // Seven rates, two sample sizes and two channel counts, as PcmCodec::Formats lists them.
    ASSERT_EQ(pcm.formats.size(), 28u);
    for (auto& f : pcm.formats)
        EXPECT_EQ(AsFormat(f)->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(AsFormat(pcm.formats.front())->nSamplesPerSec, 8000u);
    // The second entry shows that the channel count varies fastest.
    EXPECT_EQ(pcm.names[1], "8.000 kHz, 8 Bit, Stereo");
    // A second run must give the same names in the same order.
    EXPECT_EQ(Enum(t, ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_INPUT).names, pcm.names);

    // a search by query: the first format of a tag, channels and rate
    t.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
    t.nChannels = 2;
    t.nSamplesPerSec = 22050;
    auto q =
        Enum(t, ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_NCHANNELS | ACM_FORMATENUMF_NSAMPLESPERSEC, 1);
    ASSERT_EQ(q.formats.size(), 1u);
    // Twice the 512 bytes of a mono block at this rate, as both channels share the block.
    EXPECT_EQ(AsFormat(q.formats[0])->nBlockAlign, 1024u);

    t = WAVEFORMATEX{};
    t.wFormatTag = WAVE_FORMAT_GSM610;
    t.nChannels = 2;
    // GSM 6.10 has no stereo format, so the filters leave nothing over, and Enum still expects a
    // success code.
    EXPECT_TRUE(Enum(t, ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_NCHANNELS).formats.empty());
    EXPECT_TRUE(Enum(t, ACM_FORMATENUMF_HARDWARE).formats.empty());

    // all formats of all drivers, the PCM ones first
    auto all = Enum(WAVEFORMATEX{}, 0);
    // A lower bound only, so that a driver may gain formats without breaking the test.
    EXPECT_GT(all.formats.size(), 200u);
    EXPECT_EQ(AsFormat(all.formats[0])->wFormatTag, WAVE_FORMAT_PCM);

    // what a compressed format converts into: its own PCM only
    Bytes ima = Standard(WAVE_FORMAT_IMA_ADPCM, 11025, 1);
    // The IMA format goes in twice: as the template for its tag, and in full because its extra
    // bytes lie beyond WAVEFORMATEX.
    auto conv = Enum(*AsFormat(ima), ACM_FORMATENUMF_CONVERT, 0, &ima);
    ASSERT_EQ(conv.formats.size(), 1u);
    EXPECT_TRUE(IsPcm16(AsFormat(conv.formats[0])));
    EXPECT_EQ(AsFormat(conv.formats[0])->nSamplesPerSec, 11025u);
}

TEST(Acm, Suggestions) {
    WAVEFORMATEX none{};
    // Without flags a compressed source must lead to 16-bit PCM of its own rate and channels, and
    // PCM to itself. The case with only the rate flag wants 8 bits and mono as well, yet must keep
    // 16 bits and stereo, since unflagged fields are ignored.
    struct Case {
        Bytes src;
        DWORD flags;
        WAVEFORMATEX want;
        WORD tag;
        DWORD rate;
        WORD bits, ch;
    } cases[] = {
        {Standard(WAVE_FORMAT_IMA_ADPCM, 22050, 2), 0, none, WAVE_FORMAT_PCM, 22050, 16, 2},
        {Standard(WAVE_FORMAT_ADPCM, 8000, 1), 0, none, WAVE_FORMAT_PCM, 8000, 16, 1},
        {Standard(WAVE_FORMAT_GSM610, 8000, 1), 0, none, WAVE_FORMAT_PCM, 8000, 16, 1},
        {Standard(WAVE_FORMAT_MPEGLAYER3, 44100, 2), 0, none, WAVE_FORMAT_PCM, 44100, 16, 2},
        {Standard(WAVE_FORMAT_ALAW, 8000, 1), 0, none, WAVE_FORMAT_PCM, 8000, 16, 1},
        {PcmBytes(44100, 16, 2), 0, none, WAVE_FORMAT_PCM, 44100, 16, 2},
        {PcmBytes(44100, 16, 2), ACM_FORMATSUGGESTF_NSAMPLESPERSEC, MakePcm(8000, 8, 1), WAVE_FORMAT_PCM,
         8000, 16, 2},
        {PcmBytes(22050, 16, 1), ACM_FORMATSUGGESTF_WFORMATTAG,
         [] {
             // Only the tag is set; the zero rate and channel count must not reach the result,
             // which takes them from the source.
             WAVEFORMATEX w{};
             w.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
             return w;
         }(),
         WAVE_FORMAT_IMA_ADPCM, 22050, 4, 1},
        {PcmBytes(8000, 16, 1), ACM_FORMATSUGGESTF_WFORMATTAG,
         [] {
             WAVEFORMATEX w{};
             w.wFormatTag = WAVE_FORMAT_MULAW;
             return w;
         }(),
         WAVE_FORMAT_MULAW, 8000, 8, 1},
    };
    for (auto& c : cases) {
        Bytes out = Suggest(c.src, c.want, c.flags);
        const WAVEFORMATEX* f = AsFormat(out);
        EXPECT_EQ(f->wFormatTag, c.tag) << AsFormat(c.src)->wFormatTag;
        EXPECT_EQ(f->nSamplesPerSec, c.rate);
        EXPECT_EQ(f->wBitsPerSample, c.bits);
        EXPECT_EQ(f->nChannels, c.ch);
    }
    // GSM is mono only; a buffer too small for the suggestion is refused
    WAVEFORMATEX gsm{};
    gsm.wFormatTag = WAVE_FORMAT_GSM610;
    // The tag is known but no mono format matches the stereo source, so the suggestion fails
    // instead of mixing the channels down.
    Suggest(PcmBytes(8000, 16, 2), gsm, ACM_FORMATSUGGESTF_WFORMATTAG, ACMERR_NOTPOSSIBLE);
    Bytes ms = Standard(WAVE_FORMAT_ADPCM, 8000, 1);
    // Enough for the 18 bytes of the template, but not for the 50 bytes of a full MS ADPCM format.
    Bytes tiny(20, 0);
    WAVEFORMATEX w{};
    w.wFormatTag = WAVE_FORMAT_ADPCM;
    std::memcpy(tiny.data(), &w, sizeof w);
    Bytes src = PcmBytes(8000, 16, 1);
    EXPECT_EQ(acmFormatSuggest(nullptr, reinterpret_cast<LPWAVEFORMATEX>(src.data()),
                               reinterpret_cast<LPWAVEFORMATEX>(tiny.data()), 20,
                               ACM_FORMATSUGGESTF_WFORMATTAG),
              static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
}

TEST(Acm, StreamsOpenOnlySingleHops) {
    Bytes ima = Standard(WAVE_FORMAT_IMA_ADPCM, 22050, 1);
    Bytes gsm = Standard(WAVE_FORMAT_GSM610, 8000, 1);
    // One stream does one step. PCM to PCM may change rate, bits and channels together, while a
    // codec pairs only with 16-bit PCM of its own rate and channel count.
    struct Case {
        Bytes src, dst;
        MMRESULT want;
    } cases[] = {
        {PcmBytes(44100, 16, 2), PcmBytes(8000, 8, 1), MMSYSERR_NOERROR},
        {ima, PcmBytes(22050, 16, 1), MMSYSERR_NOERROR},
        {PcmBytes(22050, 16, 1), ima, MMSYSERR_NOERROR},
        {ima, PcmBytes(8000, 16, 1), ACMERR_NOTPOSSIBLE}, // the rate changes in a second stream
        {ima, PcmBytes(22050, 8, 1), ACMERR_NOTPOSSIBLE},
        {ima, gsm, ACMERR_NOTPOSSIBLE}, // codec to codec goes through PCM
        {PcmBytes(8000, 16, 2), gsm, ACMERR_NOTPOSSIBLE},
    };
    for (auto& c : cases) {
        // Cleared for each case, so that a refused open does not leave the previous, closed handle
        // to be closed again.
        HACMSTREAM h = nullptr;
        EXPECT_EQ(acmStreamOpen(&h, nullptr, reinterpret_cast<LPWAVEFORMATEX>(c.src.data()),
                                reinterpret_cast<LPWAVEFORMATEX>(c.dst.data()), nullptr, 0, 0,
                                ACM_STREAMOPENF_NONREALTIME),
                  c.want);
        // A query opens no stream and takes no handle, but must give the same verdict as the real
        // open.
        EXPECT_EQ(acmStreamOpen(nullptr, nullptr, reinterpret_cast<LPWAVEFORMATEX>(c.src.data()),
                                reinterpret_cast<LPWAVEFORMATEX>(c.dst.data()), nullptr, 0, 0,
                                ACM_STREAMOPENF_QUERY),
                  c.want);
        if (h) {
            EXPECT_EQ(acmStreamClose(h, 0), MMSYSERR_NOERROR);
        }
    }
}

TEST(Acm, StreamHeadersSizesAndDoneMessages) {
    MessageQueue q; // stands in for the window layer
    HWND wnd = dict::mm::test::TestWindow();
    Bytes ima = Standard(WAVE_FORMAT_IMA_ADPCM, 22050, 1); // 512-byte blocks of 1017 samples
    Bytes pcm = PcmBytes(22050, 16, 1);
    HACMSTREAM h = nullptr;
    ASSERT_EQ(acmStreamOpen(&h, nullptr, reinterpret_cast<LPWAVEFORMATEX>(ima.data()),
                            reinterpret_cast<LPWAVEFORMATEX>(pcm.data()), nullptr,
                            reinterpret_cast<DWORD_PTR>(wnd), 0,
                            CALLBACK_WINDOW | ACM_STREAMOPENF_NONREALTIME),
              MMSYSERR_NOERROR);
    Posted p;
    ASSERT_TRUE(q.Next(p));
    EXPECT_EQ(p.msg, static_cast<UINT>(MM_ACM_OPEN));

    DWORD dst = 0, src = 0;
    ASSERT_EQ(acmStreamSize(h, 20000, &dst, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
    // 20000 / 512 is a little over 39, so room for 40 blocks is reported, each 1017 samples of 2
    // bytes.
    EXPECT_EQ(dst, 40u * 1017 * 2); // 39 whole blocks and a part
    ASSERT_EQ(acmStreamSize(h, dst, &src, ACM_STREAMSIZEF_DESTINATION), MMSYSERR_NOERROR);
    // The reverse question rounds down: 81360 bytes hold exactly 40 decoded blocks of 2034 bytes.
    EXPECT_EQ(src, 40u * 512);
    // 100 bytes cannot take even one decoded block, and a size of zero is reported as an error.
    EXPECT_EQ(acmStreamSize(h, 100, &src, ACM_STREAMSIZEF_DESTINATION),
              static_cast<MMRESULT>(ACMERR_NOTPOSSIBLE));

    // 1300 bytes are two blocks of 512 and a rest of 276, which the later steps work through.
    std::vector<BYTE> in(1300, 0), out(dst);
    ACMSTREAMHEADER hd{};
    hd.cbStruct = sizeof hd;
    hd.pbSrc = in.data();
    hd.cbSrcLength = static_cast<DWORD>(in.size());
    hd.pbDst = out.data();
    hd.cbDstLength = static_cast<DWORD>(out.size());
    // A header must be prepared before its first conversion; this refused call must post no done
    // message either.
    EXPECT_EQ(acmStreamConvert(h, &hd, ACM_STREAMCONVERTF_BLOCKALIGN),
              static_cast<MMRESULT>(ACMERR_UNPREPARED));
    ASSERT_EQ(acmStreamPrepareHeader(h, &hd, 0), MMSYSERR_NOERROR);
    EXPECT_TRUE(hd.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);

    // block-aligned: two whole blocks; then the rest without alignment
    ASSERT_EQ(acmStreamConvert(h, &hd, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
    EXPECT_EQ(hd.cbSrcLengthUsed, 1024u);
    EXPECT_EQ(hd.cbDstLengthUsed, 2u * 1017 * 2);
    EXPECT_TRUE(hd.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
    ASSERT_TRUE(q.Next(p));
    EXPECT_EQ(p.msg, static_cast<UINT>(MM_ACM_DONE));
    EXPECT_EQ(p.lParam, reinterpret_cast<LPARAM>(&hd));
    // A prepared header may be used with a shorter source length than it was prepared with.
    hd.cbSrcLength = 1300 - 1024;
    // The unused bytes move to the front, because the header keeps pointing at the start of the
    // buffer.
    std::memmove(in.data(), in.data() + 1024, hd.cbSrcLength);
    ASSERT_EQ(acmStreamConvert(h, &hd, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
    // 276 bytes are less than a block, so an aligned call produces nothing, yet it succeeds and
    // posts its done message.
    EXPECT_EQ(hd.cbDstLengthUsed, 0u);
    ASSERT_EQ(acmStreamConvert(h, &hd, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(hd.cbSrcLengthUsed, 276u);
    // The 4-byte block header holds one sample, and each further 4 bytes hold 8: 1 + 68 * 8 = 545
    // samples, or 1090 bytes.
    EXPECT_EQ(hd.cbDstLengthUsed, (1u + (276 - 4) / 4 * 8) * 2); // the header sample and whole 4-byte groups

    hd.cbSrcLength = 5000; // more than was prepared
    EXPECT_EQ(acmStreamConvert(h, &hd, 0), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
    hd.cbSrcLength = 100;
    // Unpreparing needs the length given at preparation, so 100 is refused and the header stays
    // prepared until 1300 is put back.
    EXPECT_EQ(acmStreamUnprepareHeader(h, &hd, 0), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
    hd.cbSrcLength = 1300;
    ASSERT_EQ(acmStreamUnprepareHeader(h, &hd, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamUnprepareHeader(h, &hd, 0), static_cast<MMRESULT>(ACMERR_UNPREPARED));
    ASSERT_EQ(acmStreamClose(h, 0), MMSYSERR_NOERROR);
    // A closed handle must be recognised as invalid, not used again.
    EXPECT_EQ(acmStreamClose(h, 0), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
    std::vector<UINT> rest;
    while (q.Next(p, 100))
        rest.push_back(p.msg);
    // One message each for the empty aligned call and the unaligned one, then the close. The
    // refused conversions add none.
    EXPECT_EQ(rest, (std::vector<UINT>{MM_ACM_DONE, MM_ACM_DONE, MM_ACM_CLOSE}));
}

TEST(Acm, ChooserComesFromTheWindowLayer) {
    Bytes buf(MaxSize(), 0);
    ACMFORMATCHOOSE c{};
    c.cbStruct = sizeof c;
    c.pwfx = reinterpret_cast<LPWAVEFORMATEX>(buf.data());
    c.cbwfx = static_cast<DWORD>(buf.size());
    // With no hook set there is nothing to show a chooser, which is reported as not supported.
    EXPECT_EQ(acmFormatChoose(&c), static_cast<MMRESULT>(MMSYSERR_NOTSUPPORTED));
    // The hook writes its choice straight into the caller's format buffer, and its return value
    // becomes the result of acmFormatChoose.
    SetFormatChooserHook([](LPACMFORMATCHOOSE p) -> MMRESULT {
        WAVEFORMATEX f = MakePcm(11025, 8, 1);
        std::memcpy(p->pwfx, &f, sizeof f);
        return MMSYSERR_NOERROR;
    });
    ASSERT_EQ(acmFormatChoose(&c), MMSYSERR_NOERROR);
    EXPECT_EQ(c.pwfx->nSamplesPerSec, 11025u);
    SetFormatChooserHook([](LPACMFORMATCHOOSE) -> MMRESULT { return ACMERR_CANCELED; });
    EXPECT_EQ(acmFormatChoose(&c), static_cast<MMRESULT>(ACMERR_CANCELED));
    // The hook outlasts the test, so it is removed before other tests run.
    SetFormatChooserHook(nullptr);
}

TEST(Acm, Mp3OfAnyAverageRateDecodesButEncodesOnlyStandardRates) {
    Bytes mp3 = Standard(WAVE_FORMAT_MPEGLAYER3, 22050, 1);
    // 5123 bytes per second are 40984 bits per second, an average that matches no standard bit
    // rate.
    reinterpret_cast<WAVEFORMATEX*>(mp3.data())->nAvgBytesPerSec = 5123; // a file of variable bit rate
    Bytes pcm = PcmBytes(22050, 16, 1);
    HACMSTREAM h = nullptr;
    ASSERT_EQ(acmStreamOpen(&h, nullptr, reinterpret_cast<LPWAVEFORMATEX>(mp3.data()),
                            reinterpret_cast<LPWAVEFORMATEX>(pcm.data()), nullptr, 0, 0,
                            ACM_STREAMOPENF_NONREALTIME),
              MMSYSERR_NOERROR);
    acmStreamClose(h, 0);
    // The same format is refused as a target, since the encoder needs a standard rate to work at.
    // A query is enough here and leaves no stream to close.
    EXPECT_EQ(acmStreamOpen(&h, nullptr, reinterpret_cast<LPWAVEFORMATEX>(pcm.data()),
                            reinterpret_cast<LPWAVEFORMATEX>(mp3.data()), nullptr, 0, 0,
                            ACM_STREAMOPENF_QUERY),
              static_cast<MMRESULT>(ACMERR_NOTPOSSIBLE));
}
