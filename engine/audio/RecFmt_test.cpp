// Conversion chains against virtual devices with fixed PCM lists and the real codec manager.

#include "RecFmt.h"

#include "ErrorRecord.h"
#include "MmTestSupport.h"
#include "MsAcm.h"
#include "engine/audio/testsupport/WFmtQuery.h"

#include <gtest/gtest.h>

using dict::mm::test::Pcm;
using dict::mm::test::SoundRoot;
using dict::test::Adpcm8k;

namespace {
// Device ids follow the order of the sections, counted separately for each direction: "Card In" is
// recording device 0, "Eight Bit" 1, "Deaf" 2, "Off" 3 and "One Rate" 4, while "Speakers" is
// playback device 0.
const char* kConf = R"(
speed = 0
[wavein "Card In"]
rates = 11025 22050 44100
bits = 8 16
channels = 1 2
[wavein "Eight Bit"]
rates = 11025 22050
bits = 8
channels = 1 2
[wavein "Deaf"]
rates = 12345
[wavein "Off"]
enabled = 0
[wavein "One Rate"]
rates = 11025
bits = 16
channels = 1
[waveout "Speakers"]
rates = 8000 16000
bits = 16
channels = 1
)";

// The assertion ends only this helper when the pointer is null. That is enough to keep the lines
// below from reading through it.
void ExpectPcm(const WAVEFORMATEX* f, DWORD rate, WORD bits, WORD channels) {
    ASSERT_TRUE(f);
    EXPECT_EQ(f->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f->nSamplesPerSec, rate);
    EXPECT_EQ(f->wBitsPerSample, bits);
    EXPECT_EQ(f->nChannels, channels);
}
} // namespace

TEST(RecFmt, PcmListsAreSortedAndCached) {
    SoundRoot root(kConf);
    CMapPcmFmts cache;
    CPcmFmt* list = cache.GetPcmFmt(0, 1);
    ASSERT_TRUE(list);
    // Three rates, two sample sizes and two channel counts make 3 * 2 * 2 = 12 formats.
    ASSERT_EQ(list->GetCount(), 12);
    for (int i = 1; i < list->GetCount(); ++i) {
        const WAVEFORMATEX &a = list->GetAt(i - 1), &b = list->GetAt(i);
        // The comparison is strict, so a format listed twice would fail as well.
        EXPECT_TRUE(a.nSamplesPerSec < b.nSamplesPerSec ||
                    (a.nSamplesPerSec == b.nSamplesPerSec &&
                     (a.wBitsPerSample < b.wBitsPerSample ||
                      (a.wBitsPerSample == b.wBitsPerSample && a.nChannels < b.nChannels))));
    }
    // The same pointer, not merely an equal list, shows that the device was not asked again.
    EXPECT_EQ(cache.GetPcmFmt(0, 1), list);
    EXPECT_NE(cache.GetPcmFmt(0, 0), list); // the playback device 0 is another device

    // A device that refuses every PCM format.
    EXPECT_FALSE(cache.GetPcmFmt(2, 1));
    EXPECT_EQ(theLastError.GetCode(), static_cast<DWORD>(WAVERR_BADFORMAT));
    // Each caller puts its point in front, so the text reads from the outermost call to the place
    // of the failure.
    EXPECT_EQ(theLastError.GetPoint(), "CMapPcmFmts::GetPcmFmt_2:CPcmFmt::CreateTF_1");
}

TEST(RecFmt, NearestAndDoubleRateFormats) {
    SoundRoot root(kConf);
    CMapPcmFmts cache;
    CPcmFmt* card = cache.GetPcmFmt(0, 1);
    CPcmFmt* eight = cache.GetPcmFmt(1, 1);
    ASSERT_TRUE(card && eight);
    struct Case {
        CPcmFmt* list;
        WAVEFORMATEX want;
        DWORD rate;
        WORD bits, channels;
    } cases[] = {
        {card, Pcm(32000, 16, 2), 22050, 16, 2},
        {card, Pcm(8000, 16, 1), 11025, 16, 1},   // below the lowest rate: the lowest
        {card, Pcm(96000, 8, 1), 44100, 8, 1},
        {eight, Pcm(22050, 16, 2), 22050, 8, 2},  // the rate only in 8 bits: 8 bits, same channels
    };
    // FindNearest replaces the block it is given, so each case works on its own copy of the wanted
    // format.
    for (const Case& c : cases) {
        WFmtPtr f = CopyWFmt(&c.want);
        c.list->FindNearest(f);
        ExpectPcm(f.get(), c.rate, c.bits, c.channels);
    }

    WFmtPtr single, twice;
    // Twice 11025 is listed, so the wanted format itself becomes the lower half of the pair.
    WAVEFORMATEX w = Pcm(11025, 16, 1);
    ASSERT_TRUE(card->FindDouble(&w, single, twice));
    ExpectPcm(single.get(), 11025, 16, 1);
    ExpectPcm(twice.get(), 22050, 16, 1);
    w = Pcm(44100, 16, 1); // no 88200: the highest pair
    ASSERT_TRUE(card->FindDouble(&w, single, twice));
    ExpectPcm(single.get(), 22050, 16, 1);
    ExpectPcm(twice.get(), 44100, 16, 1);
    w = Pcm(11025, 16, 1);
    // The eight-bit device lists both 11025 and 22050, but not with 16 bits. The outs still hold
    // the pair from the call before, so the two checks below show that a failure empties them.
    EXPECT_FALSE(eight->FindDouble(&w, single, twice));
    EXPECT_FALSE(single);
    EXPECT_FALSE(twice);
}

// The capture format equals the device format here, as the double-rate flag is 0. When the device
// refuses a PCM file's format, the intermediate follows the device and the file format is kept
// unchanged.
TEST(RecFmt, ChainsForPcmFiles) {
    SoundRoot root(kConf);
    CMapRecFmts chains;
    WAVEFORMATEX file = Pcm(32000, 16, 2);
    CRecFmt* c = chains.GetRecFmt(0, 1, 0, &file);
    ASSERT_TRUE(c);
    ExpectPcm(c->GetCaptFmt(), 22050, 16, 2);
    EXPECT_TRUE(IsEqualWFmt(c->GetIntermFmt(), c->GetCaptFmt()));
    EXPECT_TRUE(IsEqualWFmt(c->GetFileFmt(), &file));

    // 8000 lies below every rate of the card, so the lowest one, 11025, is taken.
    WAVEFORMATEX low = Pcm(8000, 16, 1);
    c = chains.GetRecFmt(0, 1, 0, &low);
    ASSERT_TRUE(c);
    ExpectPcm(c->GetCaptFmt(), 11025, 16, 1);

    // A format the device takes: no hop.
    WAVEFORMATEX direct = Pcm(44100, 16, 2);
    c = chains.GetRecFmt(0, 1, 0, &direct);
    ASSERT_TRUE(c);
    EXPECT_TRUE(IsEqualWFmt(c->GetCaptFmt(), &direct));
    EXPECT_TRUE(IsEqualWFmt(c->GetIntermFmt(), &direct));

    // The same keys: the same object; another direction: another chain.
    EXPECT_EQ(chains.GetRecFmt(0, 1, 0, &file), chains.GetRecFmt(0, 5, 0, &file));
    CRecFmt* play = chains.GetRecFmt(0, 0, 0, &file);
    ASSERT_TRUE(play);
    // "Speakers" lists 8000 and 16000 in 16-bit mono only. From 32000 stereo the rate falls to
    // 16000, and since stereo is not found there, the entry with the same bits is taken.
    ExpectPcm(play->GetCaptFmt(), 16000, 16, 1);
}

TEST(RecFmt, ChainsForCompressedFiles) {
    SoundRoot root(kConf);
    CMapRecFmts chains;
    WFmtPtr adpcm = Adpcm8k();
    WFmtPtr decoded = AllocWFmt(GetMaxSizeWFmt());
    // Asks the codec manager the same question as the chain does, so the expected intermediate
    // format is not written down by hand.
    ASSERT_EQ(acmFormatSuggest(nullptr, adpcm.get(), decoded.get(), GetMaxSizeWFmt(), 0), 0u);
    // The playback device takes 8000 Hz 16-bit mono: intermediate = device = capture = decoded.
    CRecFmt* c = chains.GetRecFmt(0, 0, 0, adpcm.get());
    ASSERT_TRUE(c);
    EXPECT_TRUE(IsEqualWFmt(c->GetIntermFmt(), decoded.get()));
    EXPECT_TRUE(IsEqualWFmt(c->GetDevFmt(), decoded.get()));
    EXPECT_TRUE(IsEqualWFmt(c->GetCaptFmt(), decoded.get()));
    // The recording card has no 8000 Hz: the intermediate stays, the device format is the nearest.
    c = chains.GetRecFmt(0, 1, 0, adpcm.get());
    ASSERT_TRUE(c);
    EXPECT_TRUE(IsEqualWFmt(c->GetIntermFmt(), decoded.get()));
    ExpectPcm(c->GetCaptFmt(), 11025, 16, 1);

    // Extra bytes that differ make another chain.
    WFmtPtr other = CopyWFmt(adpcm.get());
    // Flips one bit in the last byte of the block. The fixed fields stay equal, so only a
    // comparison that includes the extra bytes can tell the two keys apart.
    reinterpret_cast<BYTE*>(other.get())[GetSizeWFmt(other.get()) - 1] ^= 1;
    CRecFmt* c2 = chains.GetRecFmt(0, 0, 0, other.get());
    EXPECT_NE(c2, chains.GetRecFmt(0, 0, 0, adpcm.get()));
}

// Doubling changes only the capture format when the doubled rate is listed: the file, intermediate
// and device formats stay at 11025 and the device is opened at 22050.
TEST(RecFmt, DoubleRateChains) {
    SoundRoot root(kConf);
    CMapRecFmts chains;
    WAVEFORMATEX file = Pcm(11025, 16, 1);
    CRecFmt* c = chains.GetRecFmt(0, 1, 1, &file);
    ASSERT_TRUE(c);
    ExpectPcm(c->GetCaptFmt(), 22050, 16, 1);
    ExpectPcm(c->GetDevFmt(), 11025, 16, 1);
    ExpectPcm(c->GetIntermFmt(), 11025, 16, 1);
    // The double-rate flag is part of the key, so the plain chain for the same file is another
    // object.
    EXPECT_NE(c, chains.GetRecFmt(0, 1, 0, &file));

    // No rate pair in 16-bit mono: code 0.
    EXPECT_FALSE(chains.GetRecFmt(4, 1, 1, &file));
    EXPECT_EQ(theLastError.GetCode(), 0u);
    EXPECT_EQ(theLastError.GetPoint(), "CMapRecFmts::GetRecFmt_2:CRecFmt::CreateRF_3:CRecFmt::CreateChainRec2x_2");
}

TEST(RecFmt, FailuresTellWhatWentWrong) {
    SoundRoot root(kConf);
    CMapRecFmts chains;
    WAVEFORMATEX file = Pcm(22050, 16, 1);
    // A disabled device: code 3.
    EXPECT_FALSE(chains.GetRecFmt(3, 1, 0, &file));
    EXPECT_EQ(theLastError.GetCode(), static_cast<DWORD>(MMSYSERR_NOTENABLED));
    // A device that takes nothing: the list fails with 32.
    EXPECT_FALSE(chains.GetRecFmt(2, 1, 0, &file));
    EXPECT_EQ(theLastError.GetCode(), static_cast<DWORD>(WAVERR_BADFORMAT));
    // An invalid file format: code 0 with the text of 32.
    WAVEFORMATEX bad = file;
    // A PCM format with a byte rate of 0 is refused by the check at the start of CreateRF, before
    // any device is asked.
    bad.nAvgBytesPerSec = 0;
    EXPECT_FALSE(chains.GetRecFmt(0, 1, 0, &bad));
    EXPECT_EQ(theLastError.GetCode(), 0u);
    EXPECT_EQ(theLastError.GetText(), GetMMErrText(WAVERR_BADFORMAT));
    EXPECT_EQ(theLastError.GetPoint(), "CMapRecFmts::GetRecFmt_2:CRecFmt::CreateRF_1");
    // A null format ends in a failed request too.
    EXPECT_FALSE(chains.GetRecFmt(0, 1, 0, nullptr));
}
