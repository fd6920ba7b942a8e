// GSM 6.10 in the WAV framing of format 0x31: 65-byte blocks of two frames, 320 samples. Our own
// decoder; the encoder is libgsm's.

#include "BlockConverter.h"
#include "GsmDecoder.h"

#include <gsm.h>

namespace dict::acm {
namespace {
const DWORD kRates[] = {8000, 11025, 22050, 44100};

class GsmConverter : public BlockConverter {
public:
    // The base must be built first, because Restart reads m_encode. Called from this constructor,
    // Restart runs as this class's own version.
    explicit GsmConverter(bool encode)
        : BlockConverter(encode, 1, GsmDecoder::kBlockBytes, GsmDecoder::kBlockSamples) {
        Restart();
    }
    ~GsmConverter() override {
        if (m_gsm)
            gsm_destroy(m_gsm);
    }

protected:
    // Starting over must drop what earlier blocks left in the codec. The decoder is reset in
    // place; the encoder is destroyed and made anew, which also loses its options, so the WAV
    // framing has to be set again.
    void Restart() override {
        if (!m_encode) {
            m_decoder.Reset();
            return;
        }
        if (m_gsm)
            gsm_destroy(m_gsm);
        m_gsm = gsm_create();
        int one = 1;
        gsm_option(m_gsm, GSM_OPT_WAV49, &one);
    }
    void DecodeBlock(const BYTE* in, DWORD bytes, int16_t* out) override {
        if (bytes >= GsmDecoder::kBlockBytes) {
            m_decoder.DecodeBlock(in, out);
            return;
        }
        // A short last block is filled up with zeros, since the decoder takes a whole block.
        BYTE block[GsmDecoder::kBlockBytes] = {};
        std::memcpy(block, in, bytes);
        m_decoder.DecodeBlock(block, out);
    }
    // Reads 320 samples whatever count is passed, so the caller must supply a full block. They are
    // copied because gsm_encode takes a pointer to non-const samples.
    void EncodeBlock(const int16_t* in, DWORD, BYTE* out) override {
        gsm_signal s[320];
        std::memcpy(s, in, sizeof s);
        // In this framing a frame is 32 and a half bytes. The first call writes 32 and keeps the
        // odd half byte in m_gsm; the second writes it with its own frame as 33 bytes. Both must
        // run in this order on the same handle.
        gsm_encode(m_gsm, s, out);
        gsm_encode(m_gsm, s + 160, out + 32);
    }

private:
    // Stays null when decoding; m_decoder does the work then.
    gsm m_gsm = nullptr;
    GsmDecoder m_decoder;
};

class GsmCodec : public Codec {
public:
    WORD Tag() const override { return WAVE_FORMAT_GSM610; }
    const char* TagName() const override { return "GSM 6.10"; }
    DWORD FormatSize() const override { return sizeof(GSM610WAVEFORMAT); }
    static Bytes Make(DWORD rate) {
        GSM610WAVEFORMAT f{};
        f.wfx.wFormatTag = WAVE_FORMAT_GSM610;
        f.wfx.nChannels = 1;
        f.wfx.nSamplesPerSec = rate;
        // The average is rounded down: 8000 Hz gives 1625 bytes a second, and 44100 gives 8957.
        f.wfx.nAvgBytesPerSec = rate * 65 / 320;
        f.wfx.nBlockAlign = 65;
        f.wfx.wBitsPerSample = 0;
        // Counts the two bytes of wSamplesPerBlock that follow the base structure.
        f.wfx.cbSize = 2;
        f.wSamplesPerBlock = 320;
        const BYTE* b = reinterpret_cast<const BYTE*>(&f);
        return Bytes(b, b + sizeof f);
    }
    std::vector<Bytes> Formats() const override {
        std::vector<Bytes> v;
        for (DWORD r : kRates)
            v.push_back(Make(r));
        return v;
    }
    // Size and cbSize must both cover wSamplesPerBlock before it is read. The average byte rate is
    // not compared, so a block that rounds it otherwise still passes.
    bool Knows(const WAVEFORMATEX* f, size_t size) const override {
        if (size < sizeof(GSM610WAVEFORMAT) || f->wFormatTag != Tag() || f->cbSize < 2 || f->nChannels != 1 ||
            f->nBlockAlign != 65 || f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 192000)
            return false;
        return reinterpret_cast<const GSM610WAVEFORMAT*>(f)->wSamplesPerBlock == 320;
    }
    // Leaves out the bit depth even if the block has one set.
    std::string Describe(const WAVEFORMATEX* f) const override {
        return RateText(f->nSamplesPerSec) + ", " + ChannelText(f->nChannels);
    }
    bool Suggest(const WAVEFORMATEX* src, const WAVEFORMATEX* want, DWORD flags, Bytes& out) const override {
        // Passes when the flag is not set. The comparison is worked out before the call, so want
        // must be readable whatever the flags are.
        auto fixed = [&](DWORD flag, bool ok) { return !(flags & flag) || ok; };
        if (src->wFormatTag == Tag()) {
            if (!Knows(src, FormatBytes(src)) ||
                !fixed(ACM_FORMATSUGGESTF_WFORMATTAG, want->wFormatTag == WAVE_FORMAT_PCM) ||
                !fixed(ACM_FORMATSUGGESTF_NSAMPLESPERSEC, want->nSamplesPerSec == src->nSamplesPerSec) ||
                !fixed(ACM_FORMATSUGGESTF_NCHANNELS, want->nChannels == 1) ||
                !fixed(ACM_FORMATSUGGESTF_WBITSPERSAMPLE, want->wBitsPerSample == 16))
                return false;
            WAVEFORMATEX f = MakePcm(src->nSamplesPerSec, 16, 1);
            out = CopyFormat(&f);
            return true;
        }
        // Stereo PCM is refused, not mixed down, and encoding is offered only when the caller
        // names this tag.
        if (!IsPcm16(src) || src->nChannels != 1 || !(flags & ACM_FORMATSUGGESTF_WFORMATTAG) ||
            want->wFormatTag != Tag() ||
            !fixed(ACM_FORMATSUGGESTF_NSAMPLESPERSEC, want->nSamplesPerSec == src->nSamplesPerSec) ||
            !fixed(ACM_FORMATSUGGESTF_NCHANNELS, want->nChannels == 1) ||
            !fixed(ACM_FORMATSUGGESTF_WBITSPERSAMPLE, want->wBitsPerSample == 0))
            return false;
        out = Make(src->nSamplesPerSec);
        return true;
    }
    // Returns null unless one side is 16-bit mono PCM, the other passes Knows, and the rates are
    // equal.
    std::unique_ptr<Converter> Open(const WAVEFORMATEX* s, const WAVEFORMATEX* d) const override {
        bool encode = s->wFormatTag == WAVE_FORMAT_PCM;
        const WAVEFORMATEX* pcm = encode ? s : d;
        const WAVEFORMATEX* coded = encode ? d : s;
        if (!IsPcm16(pcm) || !Knows(coded, FormatBytes(coded)) ||
            pcm->nSamplesPerSec != coded->nSamplesPerSec || pcm->nChannels != 1)
            return nullptr;
        return std::make_unique<GsmConverter>(encode);
    }
};
} // namespace

std::unique_ptr<Codec> MakeGsmCodec() {
    return std::make_unique<GsmCodec>();
}
} // namespace dict::acm
