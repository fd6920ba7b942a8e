/*
 * Measures, checks, copies and describes wave format blocks, and keeps the one list of codecs. Raw
 * bytes enter through CheckFormatBlock, which is given their length; the other helpers take a
 * pointer and rely on the block being whole. CodedSide tells a codec which side of a conversion is
 * compressed, and DriverFor searches the list that Drivers builds on its first call.
 */
#include "AcmDriver.h"

#include <cstdio>
#include <cstring>

namespace dict::acm {

size_t FormatBytes(const WAVEFORMATEX* f) {
    if (!f)
        return 0;
    // A PCM block may end before cbSize, so that field is not read here.
    if (f->wFormatTag == WAVE_FORMAT_PCM)
        return sizeof(WAVEFORMATEX);
    return sizeof(WAVEFORMATEX) + f->cbSize;
}

size_t CheckFormatBlock(const void* p, size_t n) {
    if (!p || n < sizeof(PCMWAVEFORMAT))
        return 0;
    // The zeroed copy gives a 16-byte block a cbSize of 0 and frees p from any alignment need.
    WAVEFORMATEX f{};
    std::memcpy(&f, p, std::min(n, sizeof f));
    if (f.wFormatTag == WAVE_FORMAT_PCM)
        return n < sizeof(WAVEFORMATEX) ? sizeof(PCMWAVEFORMAT) : sizeof(WAVEFORMATEX);
    if (n < sizeof(WAVEFORMATEX))
        return 0;
    // With 20 bytes given, cbSize 2 needs 18 + 2 and passes; cbSize 32 needs 50 and gives 0.
    size_t size = sizeof(WAVEFORMATEX) + f.cbSize;
    return size <= n ? size : 0;
}

Bytes CopyFormat(const WAVEFORMATEX* f) {
    Bytes b(FormatBytes(f));
    // Only the 16 bytes a PCM source must have are read; the copy is still 18 bytes long, with
    // cbSize set to 0.
    std::memcpy(b.data(), f, f->wFormatTag == WAVE_FORMAT_PCM ? sizeof(PCMWAVEFORMAT) : b.size());
    if (f->wFormatTag == WAVE_FORMAT_PCM)
        reinterpret_cast<WAVEFORMATEX*>(b.data())->cbSize = 0;
    return b;
}

bool IsGoodPcm(const WAVEFORMATEX* f) {
    return f && f->wFormatTag == WAVE_FORMAT_PCM && (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
           f->nChannels >= 1 && f->nChannels <= 2 && f->nSamplesPerSec >= 1000 &&
           f->nSamplesPerSec <= 192000 && f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 &&
           f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

bool IsPcm16(const WAVEFORMATEX* f) {
    return IsGoodPcm(f) && f->wBitsPerSample == 16;
}

const WAVEFORMATEX* CodedSide(const Codec& codec, const WAVEFORMATEX* src, const WAVEFORMATEX* dst,
                              bool& encode) {
    // The source tag alone sets the direction.
    encode = src->wFormatTag == WAVE_FORMAT_PCM;
    const WAVEFORMATEX* pcm = encode ? src : dst;
    const WAVEFORMATEX* coded = encode ? dst : src;
    if (!IsPcm16(pcm) || !codec.Knows(coded, FormatBytes(coded)) ||
        pcm->nSamplesPerSec != coded->nSamplesPerSec || pcm->nChannels != coded->nChannels)
        return nullptr;
    return coded;
}

std::string RateText(DWORD rate) {
    char b[32];
    // The padding keeps leading zeros: 11025 gives "11.025 kHz".
    std::snprintf(b, sizeof b, "%u.%03u kHz", rate / 1000, rate % 1000);
    return b;
}

std::string ChannelText(WORD channels) {
    return channels == 1 ? "Mono" : channels == 2 ? "Stereo" : std::to_string(channels) + " channels";
}

std::string Codec::Describe(const WAVEFORMATEX* f) const {
    std::string s = RateText(f->nSamplesPerSec);
    if (f->wBitsPerSample)
        s += ", " + std::to_string(f->wBitsPerSample) + " Bit";
    s += ", " + ChannelText(f->nChannels);
    return s;
}

const std::vector<std::unique_ptr<Codec>>& Drivers() {
    // The list is never deleted, so codec pointers stay valid through static destruction.
    static const auto* d = [] {
        auto* v = new std::vector<std::unique_ptr<Codec>>;
        v->push_back(MakePcmCodec());
        v->push_back(MakeImaAdpcmCodec());
        v->push_back(MakeMsAdpcmCodec());
        v->push_back(MakeAlawCodec());
        v->push_back(MakeMulawCodec());
        v->push_back(MakeGsmCodec());
        v->push_back(MakeMp3Codec());
        return v;
    }();
    return *d;
}

const Codec* DriverFor(WORD tag) {
    for (auto& c : Drivers())
        if (c->Tag() == tag)
            return c.get();
    return nullptr;
}
} // namespace dict::acm
