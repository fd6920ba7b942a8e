/*
 * Reads and writes RIFF WAVE data held in memory. ParseWav walks the chunks and yields a copy of
 * the format block plus a pointer into the caller's image, so that image must outlive the view.
 * LoadPcmWav builds on it: it takes 8-bit or 16-bit PCM in mono or stereo and copies the samples
 * into a PcmSource, whose Get then serves them as 16-bit values.
 */
#include "WavImage.h"

#include "ConfigText.h"

#include <algorithm>
#include <cstring>

namespace dict::mm {
namespace {
DWORD Le32(const BYTE* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}
void Put32(std::vector<BYTE>& v, DWORD x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<BYTE>(x >> (8 * i)));
}
void Put16(std::vector<BYTE>& v, WORD x) {
    v.push_back(static_cast<BYTE>(x));
    v.push_back(static_cast<BYTE>(x >> 8));
}
void PutId(std::vector<BYTE>& v, const char* id) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<BYTE>(id[i]));
}
} // namespace

bool ParseWav(const BYTE* p, size_t n, WavView& out) {
    out = WavView();
    if (!p || n < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return false;
    size_t pos = 12;
    bool haveFmt = false;
    while (pos + 8 <= n) {
        const BYTE* id = p + pos;
        size_t len = Le32(p + pos + 4);
        size_t body = pos + 8;
        size_t avail = std::min(len, n - body);
        if (std::memcmp(id, "fmt ", 4) == 0 && !haveFmt) {
            // A 14-byte chunk ends before the bits per sample; the zero padding then makes that
            // field read as 0, which LoadPcmWav refuses.
            if (avail < 14)
                return false;
            out.format.assign(p + body, p + body + avail);
            if (out.format.size() < 18)
                out.format.resize(18, 0);
            WAVEFORMATEX* f = reinterpret_cast<WAVEFORMATEX*>(out.format.data());
            if (avail < 18)
                f->cbSize = 0;
            else if (f->cbSize > avail - 18)
                f->cbSize = static_cast<WORD>(avail - 18); // claims more than the chunk holds
            haveFmt = true;
        } else if (std::memcmp(id, "data", 4) == 0 && haveFmt) {
            out.data = p + body;
            out.dataLength = avail;
            return true;
        }
        // Tested before the sum below, so that pos cannot wrap. Chunks start at even offsets: a
        // body at 20 with 5 bytes puts the next chunk at 26.
        if (len > n - body)
            break;
        pos = body + len + (len & 1);
    }
    return false;
}

int PcmSource::Get(unsigned long long frame, WORD channel, WORD outChannels) const {
    auto one = [&](WORD c) -> int {
        size_t bytes = bits / 8;
        size_t off = static_cast<size_t>((frame * channels + c) * bytes);
        // A frame past the end is silence, so callers may read beyond the last one.
        if (off + bytes > data.size())
            return 0;
        // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512.
        if (bits == 8)
            return (static_cast<int>(data[off]) - 128) << 8;
        return static_cast<int16_t>(data[off] | (data[off + 1] << 8));
    };
    if (channels == 1)
        return one(0);
    if (outChannels == 1)
        return (one(0) + one(1)) / 2;
    return one(std::min<WORD>(channel, channels - 1));
}

bool LoadFile(const std::string& path, std::vector<BYTE>& out, size_t maxBytes) {
    // a device or a pipe has no end to read up to: regular files only
    return ReadRegularFile(path, maxBytes, out);
}

bool LoadPcmWav(const std::string& path, PcmSource& out) {
    std::vector<BYTE> file;
    WavView v;
    if (!LoadFile(path, file) || !ParseWav(file.data(), file.size(), v))
        return false;
    const WAVEFORMATEX* f = v.Format();
    if (f->wFormatTag != WAVE_FORMAT_PCM || (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) ||
        f->nChannels < 1 || f->nChannels > 2 || f->nSamplesPerSec == 0)
        return false;
    out.rate = f->nSamplesPerSec;
    out.channels = f->nChannels;
    out.bits = f->wBitsPerSample;
    out.data.assign(v.data, v.data + v.dataLength);
    // 16-bit stereo has 2 * 16 / 8 = 4 bytes a frame; 10 bytes make 2 frames, and the odd rest is
    // not counted.
    out.frames = v.dataLength / (out.channels * out.bits / 8);
    return true;
}

std::vector<BYTE> MakePcmWavHeader(const WAVEFORMATEX& f, DWORD dataLength) {
    std::vector<BYTE> h;
    PutId(h, "RIFF");
    // The RIFF length leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data chunk's head make 36.
    Put32(h, 36 + dataLength);
    PutId(h, "WAVE");
    PutId(h, "fmt ");
    Put32(h, 16);
    Put16(h, f.wFormatTag);
    Put16(h, f.nChannels);
    Put32(h, f.nSamplesPerSec);
    Put32(h, f.nAvgBytesPerSec);
    Put16(h, f.nBlockAlign);
    Put16(h, f.wBitsPerSample);
    PutId(h, "data");
    Put32(h, dataLength);
    return h;
}
} // namespace dict::mm
