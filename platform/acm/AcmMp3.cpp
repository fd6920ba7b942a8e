// MPEG layer-3 (format 0x55, MPEGLAYER3WAVEFORMAT): LAME encodes, mpg123 decodes. Both hold
// samples back (the codec delay); what does not fit the caller's buffer waits for the next call.

#include "AcmDriver.h"

#include <lame/lame.h>
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace dict::acm {
namespace {
// The lists below hold bit rates in kbit/s. IsMpeg1 and the 16000 Hz limit decide which list
// belongs to a sampling rate; AllowedBitrate and Formats must split at the same points.
const DWORD kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
const WORD kMpeg1Rates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
const WORD kMpeg2Rates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
const WORD kMpeg25Rates[] = {8, 16, 24, 32, 40, 48, 56, 64};

// Tells MPEG-1 from the lower-rate versions. The answer means something only for rates in kRates,
// which KnownRate checks.
bool IsMpeg1(DWORD rate) {
    return rate >= 32000;
}
// The lower-rate versions carry half as many samples in a frame. The size estimates of both
// converters depend on this.
DWORD SamplesPerFrame(DWORD rate) {
    return IsMpeg1(rate) ? 1152 : 576;
}

// The limits differ by sampling rate: 320 is allowed at 44100 but not at 22050, where the list
// ends at 160, and at 8000 it ends at 64.
bool AllowedBitrate(DWORD rate, DWORD kbps) {
    auto has = [&](const auto& list) {
        return std::find(std::begin(list), std::end(list), kbps) != std::end(list);
    };
    if (IsMpeg1(rate))
        return has(kMpeg1Rates);
    if (rate >= 16000)
        return has(kMpeg2Rates);
    return has(kMpeg25Rates);
}

bool KnownRate(DWORD rate) {
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

// Makes a complete block with the MP3 fields after the base structure. kbps is the total for all
// channels, not for each one.
Bytes Make(DWORD rate, WORD ch, DWORD kbps) {
    MPEGLAYER3WAVEFORMAT f{};
    f.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    f.wfx.nChannels = ch;
    f.wfx.nSamplesPerSec = rate;
    f.wfx.nAvgBytesPerSec = kbps * 1000 / 8;
    f.wfx.nBlockAlign = 1;
    f.wfx.wBitsPerSample = 0;
    f.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    f.wID = MPEGLAYER3_ID_MPEG;
    f.fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
    // Size of a frame without padding, rounded down: at 44100 Hz and 128 kbit/s, 144 * 128 * 1000
    // / 44100 gives 417. Multiplying before the division by the rate keeps the precision, and the
    // product stays well inside 32 bits.
    f.nBlockSize = static_cast<WORD>(SamplesPerFrame(rate) / 8 * kbps * 1000 / rate);
    f.nFramesPerBlock = 1;
    f.nCodecDelay = 1393;
    const BYTE* b = reinterpret_cast<const BYTE*>(&f);
    return Bytes(b, b + sizeof f);
}

// Average frame length from the byte rate: 16000 * 1152 / 44100 gives 417. Knows lets very low
// averages through, for which the division gives 0; the floor of 1 keeps DstSize in the decoder
// from dividing by zero.
DWORD FrameBytes(const WAVEFORMATEX* f) {
    return std::max<DWORD>(1, static_cast<DWORD>(static_cast<unsigned long long>(f->nAvgBytesPerSec) *
                                                 SamplesPerFrame(f->nSamplesPerSec) / f->nSamplesPerSec));
}

DWORD Clamp(unsigned long long v) {
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v);
}

// Hands out what a codec made, as far as the caller's buffer goes.
struct Pending {
    Bytes bytes;
    size_t start = 0;
    // With 1000 bytes held and room for 400, three calls give 400, 400 and 200. The storage is
    // cleared only once all is taken; until then start marks what is already gone.
    DWORD Give(BYTE* dst, DWORD room) {
        DWORD n = static_cast<DWORD>(std::min<size_t>(room, bytes.size() - start));
        if (n == 0)
            return 0; // nothing held (an empty vector has no data to copy from)
        std::memcpy(dst, bytes.data() + start, n);
        start += n;
        if (start == bytes.size()) {
            bytes.clear();
            start = 0;
        }
        return n;
    }
    size_t Size() const { return bytes.size() - start; }
};

class Mp3Encoder : public Converter {
public:
    // Only the base structures are copied. The MP3 fields behind mp3 are not, so cbSize in m_mp3
    // counts bytes that the copy does not have.
    Mp3Encoder(const WAVEFORMATEX* pcm, const WAVEFORMATEX* mp3) : m_pcm(*pcm), m_mp3(*mp3) { Init(); }
    ~Mp3Encoder() override {
        if (m_lame)
            lame_close(m_lame);
    }
    // A constructor cannot return a failure, so Open asks here and drops an encoder that LAME
    // refused to set up.
    bool Ok() const { return m_lame != nullptr; }

    // Works in a fixed order: restart if asked, hand out what is held, encode whole frames, flush
    // at the end of the stream, then hand out again. Output that finds no room stays in m_pending.
    MMRESULT Convert(const BYTE* src, DWORD srcLen, DWORD& used, BYTE* dst, DWORD dstLen, DWORD& produced,
                     DWORD flags) override {
        used = produced = 0;
        // A fresh encoder also forgets the samples the old one held back, and unclaimed output of
        // the old stream is thrown away. Init clears m_flushed, so the new stream can be flushed
        // in its turn.
        if (flags & ACM_STREAMCONVERTF_START) {
            lame_close(m_lame);
            Init();
            m_pending = Pending();
        }
        if (!m_lame)
            return MMSYSERR_ERROR;
        produced = m_pending.Give(dst, dstLen);
        // used is still 0 here, so the caller has to offer the same source again.
        if (m_pending.Size())
            return MMSYSERR_NOERROR; // the caller must take what is made before giving more
        // A part frame is left unused: 10 bytes of 16-bit stereo are 2 frames, and 8 bytes are
        // taken.
        DWORD frames = srcLen / m_pcm.nBlockAlign;
        if (frames) {
            // LAME's worst case is 1.25 bytes for each sample of a channel plus 7200: 4608 frames
            // need 12960 bytes.
            std::vector<unsigned char> out(frames * 5 / 4 + 7200);
            const auto* s = reinterpret_cast<const short*>(src);
            // Mono passes the same samples for left and right. The cast is there because the
            // interleaved call takes a non-const pointer.
            int n =
                m_pcm.nChannels == 2
                    ? lame_encode_buffer_interleaved(m_lame, const_cast<short*>(s), static_cast<int>(frames),
                                                     out.data(), static_cast<int>(out.size()))
                    : lame_encode_buffer(m_lame, s, s, static_cast<int>(frames), out.data(),
                                         static_cast<int>(out.size()));
            if (n < 0)
                return MMSYSERR_ERROR;
            m_pending.bytes.insert(m_pending.bytes.end(), out.begin(), out.begin() + n);
            used = frames * m_pcm.nBlockAlign;
        }
        // A call without the block-align flag counts as the end, even if the end flag is missing.
        // m_flushed keeps later calls, which only fetch the remaining output, from flushing again.
        bool end = (flags & ACM_STREAMCONVERTF_END) || !(flags & ACM_STREAMCONVERTF_BLOCKALIGN);
        if (end && !m_flushed) {
            std::vector<unsigned char> out(7200);
            int n = lame_encode_flush(m_lame, out.data(), static_cast<int>(out.size()));
            // Zero bytes and an error from the flush are treated alike: nothing is added and the
            // call still succeeds.
            if (n > 0)
                m_pending.bytes.insert(m_pending.bytes.end(), out.begin(), out.begin() + n);
            m_flushed = true;
        }
        // m_pending was empty before this call encoded anything, so these bytes follow directly on
        // those given at the top.
        produced += m_pending.Give(dst + produced, dstLen - produced);
        return MMSYSERR_NOERROR;
    }
    // Adds four frames and 16 bytes for output held back from before. One second of 44100 Hz
    // stereo at 128 kbit/s gives 16000 + 4 * 417 + 16 = 17684.
    DWORD DstSize(DWORD src) const override {
        unsigned long long frames = src / m_pcm.nBlockAlign;
        return Clamp(frames * m_mp3.nAvgBytesPerSec / m_pcm.nSamplesPerSec + 4ull * FrameBytes(&m_mp3) + 16);
    }
    // The plain ratio, with no allowance for held frames; what goes over the room waits in
    // m_pending. Knows refuses an average of 0, so the division is defined.
    DWORD SrcSize(DWORD dst) const override {
        unsigned long long frames =
            static_cast<unsigned long long>(dst) * m_pcm.nSamplesPerSec / m_mp3.nAvgBytesPerSec;
        return Clamp(frames * m_pcm.nBlockAlign);
    }

private:
    // Leaves m_lame null on failure, which Ok reports and Convert turns into an error. The input
    // and output rates are equal, because CodedSide refuses pairs that differ, so LAME does not
    // resample.
    void Init() {
        m_flushed = false;
        m_lame = lame_init();
        if (!m_lame)
            return;
        lame_set_in_samplerate(m_lame, static_cast<int>(m_pcm.nSamplesPerSec));
        lame_set_out_samplerate(m_lame, static_cast<int>(m_mp3.nSamplesPerSec));
        lame_set_num_channels(m_lame, m_pcm.nChannels);
        lame_set_mode(m_lame, m_mp3.nChannels == 1 ? MONO : JOINT_STEREO);
        // Turns bytes a second back into kbit/s: 16000 gives 128. Open has already checked that
        // this comes out whole and is a standard rate.
        lame_set_brate(m_lame, static_cast<int>(m_mp3.nAvgBytesPerSec * 8 / 1000));
        // Without this LAME puts an information frame at the head, which is meant to be filled in
        // after encoding; a stream already handed out cannot be changed.
        lame_set_bWriteVbrTag(m_lame, 0);
        lame_set_quality(m_lame, 5);
        if (lame_init_params(m_lame) < 0) {
            lame_close(m_lame);
            m_lame = nullptr;
        }
    }
    WAVEFORMATEX m_pcm, m_mp3;
    lame_t m_lame = nullptr;
    Pending m_pending;
    bool m_flushed = false;
};

// From API 46 on the library needs no such call, and the lambda is empty. Before that it must run
// once in the process, ahead of the first handle, even if streams open on several threads.
void InitMpg123() {
    static std::once_flag once;
    std::call_once(once, [] {
#if MPG123_API_VERSION < 46
        mpg123_init();
#endif
    });
}

class Mp3Decoder : public Converter {
public:
    Mp3Decoder(const WAVEFORMATEX* mp3, const WAVEFORMATEX* pcm) : m_mp3(*mp3), m_pcm(*pcm) { Init(); }
    ~Mp3Decoder() override {
        if (m_h)
            mpg123_delete(m_h);
    }
    bool Ok() const { return m_h != nullptr; }

    // Once nothing is pending, the whole source is fed to mpg123, which keeps part frames itself
    // until the rest arrives. Of the flags only the start flag is looked at: the end needs no
    // flush here.
    MMRESULT Convert(const BYTE* src, DWORD srcLen, DWORD& used, BYTE* dst, DWORD dstLen, DWORD& produced,
                     DWORD flags) override {
        used = produced = 0;
        if (flags & ACM_STREAMCONVERTF_START) {
            mpg123_delete(m_h);
            Init();
            m_pending = Pending();
        }
        if (!m_h)
            return MMSYSERR_ERROR;
        produced = m_pending.Give(dst, dstLen);
        // The source is not taken while old output waits; used stays 0 and the caller offers it
        // again.
        if (m_pending.Size())
            return MMSYSERR_NOERROR;
        if (srcLen) {
            if (mpg123_feed(m_h, src, srcLen) != MPG123_OK)
                return MMSYSERR_ERROR;
            used = srcLen;
        }
        std::vector<BYTE> out(64 * 1024);
        // Reads until mpg123 has nothing more to give for the data fed so far.
        while (true) {
            size_t done = 0;
            int r = mpg123_read(m_h, out.data(), out.size(), &done);
            // The samples are saved before the result is looked at, since a read may hand some out
            // together with a request for more data.
            if (done)
                m_pending.bytes.insert(m_pending.bytes.end(), out.begin(),
                                       out.begin() + static_cast<long>(done));
            // A new format is announced before its samples come, so stopping there would leave
            // decoded sound behind until the next call.
            if (r == MPG123_NEW_FORMAT || (r == MPG123_OK && done))
                continue;
            if (r == MPG123_NEED_MORE || r == MPG123_OK || r == MPG123_DONE)
                break;
            if (r == MPG123_ERR)
                return MMSYSERR_ERROR;
            break;
        }
        produced += m_pending.Give(dst + produced, dstLen - produced);
        return MMSYSERR_NOERROR;
    }
    // Two frames more than the source holds cover data kept back from earlier calls. 417 bytes at
    // 44100 Hz, 128 kbit/s, stereo count as 3 frames: 3 * 1152 * 4 = 13824.
    DWORD DstSize(DWORD src) const override {
        unsigned long long frames = src / FrameBytes(&m_mp3) + 2;
        return Clamp(frames * SamplesPerFrame(m_mp3.nSamplesPerSec) * m_pcm.nBlockAlign);
    }
    // Counts whole frames only: 13824 bytes of room hold 3 and give 1251, while room for less than
    // one frame gives 0.
    DWORD SrcSize(DWORD dst) const override {
        unsigned long long frames = dst / (SamplesPerFrame(m_mp3.nSamplesPerSec) * m_pcm.nBlockAlign);
        return Clamp(frames * FrameBytes(&m_mp3));
    }

private:
    // On failure m_h is left null, which Ok reports and Convert turns into an error.
    void Init() {
        InitMpg123();
        int err = 0;
        m_h = mpg123_new(nullptr, &err);
        if (!m_h)
            return;
        mpg123_param(m_h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // All output formats are first switched off and then one is allowed, so the decoder can
        // only hand out the rate, channels and 16-bit samples that the caller opened the stream
        // for. The sizes in DstSize rest on that.
        mpg123_format_none(m_h);
        mpg123_format(m_h, static_cast<long>(m_pcm.nSamplesPerSec),
                      m_pcm.nChannels == 2 ? MPG123_STEREO : MPG123_MONO, MPG123_ENC_SIGNED_16);
        if (mpg123_open_feed(m_h) != MPG123_OK) {
            mpg123_delete(m_h);
            m_h = nullptr;
        }
    }
    WAVEFORMATEX m_mp3, m_pcm;
    mpg123_handle* m_h = nullptr;
    Pending m_pending;
};

class Mp3Codec : public Codec {
public:
    WORD Tag() const override { return WAVE_FORMAT_MPEGLAYER3; }
    const char* TagName() const override { return "MPEG Layer-3"; }
    DWORD FormatSize() const override { return sizeof(MPEGLAYER3WAVEFORMAT); }
    // Ordered by sampling rate, then channels, then bit rate, 216 formats in all. The choice of
    // list must match AllowedBitrate, or formats would be listed that Open refuses to encode.
    std::vector<Bytes> Formats() const override {
        std::vector<Bytes> v;
        for (DWORD r : kRates)
            for (WORD c : {1, 2}) {
                auto add = [&](const auto& list) {
                    for (WORD k : list)
                        v.push_back(Make(r, c, k));
                };
                if (IsMpeg1(r))
                    add(kMpeg1Rates);
                else if (r >= 16000)
                    add(kMpeg2Rates);
                else
                    add(kMpeg25Rates);
            }
        return v;
    }
    // Asks for the base structure only and reads none of the MP3 fields, so a block without them
    // passes. The average may not exceed 40000 bytes a second, which is 320 kbit/s.
    bool Knows(const WAVEFORMATEX* f, size_t size) const override {
        if (size < sizeof(WAVEFORMATEX) || f->wFormatTag != Tag() || f->nChannels < 1 || f->nChannels > 2 ||
            !KnownRate(f->nSamplesPerSec) || f->nAvgBytesPerSec == 0 || f->nAvgBytesPerSec > 320000 / 8)
            return false;
        return true; // any average rate decodes (files of variable bit rate say what they average)
    }
    std::string Describe(const WAVEFORMATEX* f) const override {
        // 125 bytes a second make one kbit/s, so 16000 reads as 128.
        return std::to_string(f->nAvgBytesPerSec / 125) + " kBit/s, " + RateText(f->nSamplesPerSec) + ", " +
               ChannelText(f->nChannels);
    }
    bool Suggest(const WAVEFORMATEX* src, const WAVEFORMATEX* want, DWORD flags, Bytes& out) const override {
        // The comparison passed as ok is worked out even when its flag is not set, so want must be
        // readable in any case.
        auto fixed = [&](DWORD flag, bool ok) { return !(flags & flag) || ok; };
        if (src->wFormatTag == Tag()) {
            if (!Knows(src, FormatBytes(src)) ||
                !fixed(ACM_FORMATSUGGESTF_WFORMATTAG, want->wFormatTag == WAVE_FORMAT_PCM) ||
                !fixed(ACM_FORMATSUGGESTF_NSAMPLESPERSEC, want->nSamplesPerSec == src->nSamplesPerSec) ||
                !fixed(ACM_FORMATSUGGESTF_NCHANNELS, want->nChannels == src->nChannels) ||
                !fixed(ACM_FORMATSUGGESTF_WBITSPERSAMPLE, want->wBitsPerSample == 16))
                return false;
            WAVEFORMATEX f = MakePcm(src->nSamplesPerSec, 16, src->nChannels);
            out = CopyFormat(&f);
            return true;
        }
        // Encoding also needs a rate from kRates, as PCM may have others that MP3 cannot carry.
        if (!IsPcm16(src) || !KnownRate(src->nSamplesPerSec) || !(flags & ACM_FORMATSUGGESTF_WFORMATTAG) ||
            want->wFormatTag != Tag() ||
            !fixed(ACM_FORMATSUGGESTF_NSAMPLESPERSEC, want->nSamplesPerSec == src->nSamplesPerSec) ||
            !fixed(ACM_FORMATSUGGESTF_NCHANNELS, want->nChannels == src->nChannels) ||
            !fixed(ACM_FORMATSUGGESTF_WBITSPERSAMPLE, want->wBitsPerSample == 0))
            return false;
        DWORD r = src->nSamplesPerSec;
        // These are for each channel: stereo gets 128 at 44100, 64 at 22050 and 32 at 8000. Single
        // and doubled, they are all in the list for their rate, so Open accepts what is suggested
        // here.
        DWORD kbps = IsMpeg1(r) ? 64 : r >= 16000 ? 32 : 16;
        out = Make(r, src->nChannels, kbps * src->nChannels);
        return true;
    }
    std::unique_ptr<Converter> Open(const WAVEFORMATEX* s, const WAVEFORMATEX* d) const override {
        bool encode = false;
        const WAVEFORMATEX* coded = CodedSide(*this, s, d, encode);
        if (!coded)
            return nullptr;
        const WAVEFORMATEX* pcm = encode ? s : d;
        if (encode) {
            // Decoding has no such test. An average of 16000 is 128 kbit/s and passes; 16001 is
            // not a whole number of kbit/s and is refused.
            if (coded->nAvgBytesPerSec % 125 != 0 ||
                !AllowedBitrate(coded->nSamplesPerSec, coded->nAvgBytesPerSec / 125))
                return nullptr; // the encoder makes the standard bit rates only
            auto e = std::make_unique<Mp3Encoder>(pcm, coded);
            return e->Ok() ? std::move(e) : nullptr;
        }
        // The decoder takes the coded side first and the encoder the PCM side first; both
        // parameters have the same type, so the compiler would not notice a swap.
        auto dec = std::make_unique<Mp3Decoder>(coded, pcm);
        return dec->Ok() ? std::move(dec) : nullptr;
    }
};
} // namespace

std::unique_ptr<Codec> MakeMp3Codec() {
    return std::make_unique<Mp3Codec>();
}
} // namespace dict::acm
