#pragma once
// The codec manager's drivers: one format tag each, a fixed list of standard formats, and
// converters between the tag's formats and PCM (the PCM driver converts PCM to PCM).
//
// A converter is stateful, like a real codec: it consumes what it reports as used, may hold
// samples back (codec delay, rate change) and gives them out at the end of the stream
// (ACM_STREAMCONVERTF_END, or a conversion without ACM_STREAMCONVERTF_BLOCKALIGN).

#include "MsAcm.h"

#include <memory>
#include <string>
#include <vector>

namespace dict::acm {
using Bytes = std::vector<BYTE>;

class Converter {
public:
    virtual ~Converter() = default;
    // flags: ACM_STREAMCONVERTF_BLOCKALIGN (whole source blocks only), _START (state reset), _END.
    virtual MMRESULT Convert(const BYTE* src, DWORD srcLen, DWORD& used, BYTE* dst, DWORD dstLen,
                             DWORD& produced, DWORD flags) = 0;
    // The most bytes srcBytes can become, and the source bytes whose output fits in dstBytes.
    virtual DWORD DstSize(DWORD srcBytes) const = 0;
    virtual DWORD SrcSize(DWORD dstBytes) const = 0;
};

class Codec {
public:
    virtual ~Codec() = default;
    virtual WORD Tag() const = 0;
    virtual const char* TagName() const = 0;
    virtual DWORD FormatSize() const = 0;           // the largest format block of the tag
    virtual std::vector<Bytes> Formats() const = 0; // the standard formats, in their fixed order
    // Whether a format block of this tag (of `size` bytes really present) is one the driver handles.
    virtual bool Knows(const WAVEFORMATEX* f, size_t size) const = 0;
    virtual std::string Describe(const WAVEFORMATEX* f) const;
    // A format this driver turns src into in one hop, within the fields `flags` fixes in want.
    virtual bool Suggest(const WAVEFORMATEX* src, const WAVEFORMATEX* want, DWORD flags,
                         Bytes& out) const = 0;
    // A converter from src to dst (one of them of this tag, the other PCM), or null.
    virtual std::unique_ptr<Converter> Open(const WAVEFORMATEX* src, const WAVEFORMATEX* dst) const = 0;
    virtual DWORD Support() const { return ACMDRIVERDETAILS_SUPPORTF_CODEC; }
};

// The installed drivers, in their fixed order (PCM first).
const std::vector<std::unique_ptr<Codec>>& Drivers();
const Codec* DriverFor(WORD tag);

// The size of a format block: 16 or 18 for PCM (never its cbSize), 18 + cbSize otherwise.
size_t FormatBytes(const WAVEFORMATEX* f);
// Checks an untrusted block of n bytes: long enough for its header and for the extra bytes its
// cbSize claims. Gives the block's size, 0 when it is not a whole format.
size_t CheckFormatBlock(const void* p, size_t n);
Bytes CopyFormat(const WAVEFORMATEX* f);
inline const WAVEFORMATEX* AsFormat(const Bytes& b) {
    return reinterpret_cast<const WAVEFORMATEX*>(b.data());
}

using dict::MakePcm; // (WaveFormat.h)
bool IsPcm16(const WAVEFORMATEX* f);
bool IsGoodPcm(const WAVEFORMATEX* f);
// The coded side of a conversion between 16-bit PCM and `codec`'s tag (`encode` tells which way it
// runs), or null unless the PCM side is 16-bit, the coded side is a format `codec` knows, and both
// have the same rate and channels.
const WAVEFORMATEX* CodedSide(const Codec& codec, const WAVEFORMATEX* src, const WAVEFORMATEX* dst,
                              bool& encode);
// "8.000 kHz" and friends
std::string RateText(DWORD rate);
std::string ChannelText(WORD channels);

std::unique_ptr<Codec> MakePcmCodec();
std::unique_ptr<Codec> MakeAlawCodec();
std::unique_ptr<Codec> MakeMulawCodec();
std::unique_ptr<Codec> MakeImaAdpcmCodec();
std::unique_ptr<Codec> MakeMsAdpcmCodec();
std::unique_ptr<Codec> MakeGsmCodec();
std::unique_ptr<Codec> MakeMp3Codec();
} // namespace dict::acm
