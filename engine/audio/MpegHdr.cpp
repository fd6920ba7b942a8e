/*
 * Decodes MPEG audio frame headers, finds the first frames of a stream and builds or updates the
 * info frame that describes it. The tables turn header fields into sample rate and bitrate, these
 * give the frame length, and the length leads each scan from one header to the next. FindMpegSync
 * supplies the starting point for ScanMP3Start and the recovery point for ScanMpegFrames, whose
 * list of frame starts has the form UpdateMpegInfoFrame expects. For a new info frame the order is
 * MakeMpegInfoFrame, SetMpegInfoPadding, then UpdateMpegInfoFrame, because the last computes a CRC
 * over bytes the others write. The functions share constant tables but no mutable state.
 */
#include "MpegHdr.h"

#include "AudioEnv.h"
#include "File.h"
#include "WaveFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Sample rates by version (0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1) and index.
const DWORD kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// kbit/s by column (MPEG-1 layers I, II, III, MPEG-2/2.5 layers I, II, III) and index.
const int kBitrates[6][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
};

// The frame-length coefficient of a version and layer.
int Coefficient(int version, int layer) {
    bool mpeg1 = version == 3;
    if (layer == 1)
        return mpeg1 ? 48000 : 24000;
    return mpeg1 ? 144000 : 72000;
}

// The version a sample rate belongs to, -1 when none.
int VersionOfRate(DWORD rate) {
    // Row 1, the reserved version, is left out, so its zero entries cannot match and a rate of 0
    // gives -1. No rate stands in two rows, so the order of the search does not affect the result.
    for (int v : {3, 2, 0})
        for (DWORD r : kRates[v])
            if (r == rate)
                return v;
    return -1;
}

constexpr int kScanBytes = 6922;

// A null text leaves the field as it was, which is zeros in MakeID3v1Tag. A text that fills the
// whole width gets no terminating zero.
void PutText(BYTE* at, const char* text, size_t width) {
    if (!text)
        return;
    size_t n = std::min(std::strlen(text), width);
    std::memcpy(at, text, n);
}
} // namespace

DWORD MpegSampleRate(int version, int index) {
    if (version < 0 || version > 3 || index < 0 || index > 2)
        return 0;
    return kRates[version][index];
}

int MpegBitrate(int version, int layer, int index) {
    if (version < 0 || version > 3 || version == 1 || layer < 1 || layer > 3 || index < 0 || index > 15)
        return -1;
    // Version 3 uses columns 0 to 2, the other versions 3 to 5. Version 2, layer 3, for example,
    // gives 3 + 3 - 1 = 5.
    int column = (version == 3 ? 0 : 3) + layer - 1;
    return kBitrates[column][index];
}

BOOL IsMpegBitrate(DWORD sampleRate, int kbps) {
    int v = VersionOfRate(sampleRate);
    // The column also holds 0 for free and -1 for invalid, so without this test the search below
    // would accept both as bitrates.
    if (v < 0 || kbps <= 0)
        return FALSE;
    const int* col = kBitrates[v == 3 ? 2 : 5];
    return std::find(col, col + 16, kbps) != col + 16;
}

DWORD MpegHdr::GetSampleRate() const {
    return MpegSampleRate(Version(), RateIndex());
}

int MpegHdr::GetBitrate() const {
    return MpegBitrate(Version(), Layer(), BitrateIndex());
}

// A valid header has a known sample rate and a positive bitrate, so free format fails here. The
// scans rely on this: the frame length of a valid header is positive, and following it moves
// forward.
BOOL MpegHdr::IsValid() const {
    if (!HasSync() || Version() == 1 || LayerBits() == 0)
        return FALSE;
    DWORD rate = GetSampleRate();
    if (rate == 0)
        return FALSE;
    int br = GetBitrate();
    return br > 0 && IsMpegBitrate(rate, br);
}

// The division rounds down: 144000 * 128 / 44100 gives 417. A free bitrate of 0 passes the check
// and gives length 0, so a result that is not -1 can still be no usable frame.
int MpegHdr::GetFrameLen() const {
    DWORD rate = GetSampleRate();
    int br = GetBitrate();
    if (Version() == 1 || Layer() == 0 || rate == 0 || br < 0)
        return -1;
    return static_cast<int>(static_cast<long long>(Coefficient(Version(), Layer())) * br / rate);
}

int MpegHdr::GetFrameLenPad() const {
    int n = GetFrameLen();
    return n < 0 ? n : n + (Padding() ? 1 : 0);
}

BOOL MpegHdr::GetWFmt(MPEGLAYER3WAVEFORMAT* format) const {
    if (!format || !IsValid() || !IsLayer3())
        return FALSE;
    return MakeMP3WFmt(GetSampleRate(), GetBitrate(), IsMono() ? 1 : 2, format);
}

BOOL MakeMP3WFmt(DWORD sampleRate, int kbps, int channels, MPEGLAYER3WAVEFORMAT* format) {
    if (!format || sampleRate == 0 || kbps <= 0)
        return FALSE;
    // A sample rate outside the tables still gets a format; it counts as MPEG-1 from 32000 Hz up.
    // IsMpegBitrate, in contrast, refuses such a rate.
    int coef = VersionOfRate(sampleRate) == 3 || (VersionOfRate(sampleRate) < 0 && sampleRate >= 32000)
                   ? 144000
                   : 72000;
    long long len = static_cast<long long>(coef) * kbps / sampleRate;
    // The length must fit the 16-bit nBlockSize.
    if (len <= 0 || len > 0xFFFF)
        return FALSE;
    // The result is built in a local and copied at the end, so a failed call leaves the caller's
    // format untouched.
    MPEGLAYER3WAVEFORMAT f{};
    f.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    f.wfx.nChannels = static_cast<WORD>(channels == 1 ? 1 : 2);
    f.wfx.nSamplesPerSec = sampleRate;
    // 1 kbit/s is 1000 / 8 = 125 bytes per second, so 128 kbit/s gives 16000.
    f.wfx.nAvgBytesPerSec = static_cast<DWORD>(kbps) * 125;
    f.wfx.nBlockAlign = 1;
    f.wfx.wBitsPerSample = 0;
    f.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    f.wID = MPEGLAYER3_ID_MPEG;
    f.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
    f.nBlockSize = static_cast<WORD>(len);
    f.nFramesPerBlock = 1;
    f.nCodecDelay = 1393;
    *format = f;
    return TRUE;
}

DWORD GetID3v2SizeBytes(const BYTE* p, size_t n) {
    if (!p || n < 10)
        return 0;
    if (p[0] != 'I' || p[1] != 'D' || p[2] != '3' || p[3] == 0xFF || p[4] == 0xFF)
        return 0;
    // Each size byte carries seven bits, and a set top bit means this is no tag header.
    for (int i = 6; i < 10; ++i)
        if (p[i] >= 0x80)
            return 0;
    // The bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257. With the ten header bytes added below, the tag
    // takes 267 bytes in the file, or 277 with a footer. The 28-bit size leaves room for both
    // additions in a DWORD.
    DWORD size = (static_cast<DWORD>(p[6]) << 21) | (static_cast<DWORD>(p[7]) << 14) |
                 (static_cast<DWORD>(p[8]) << 7) | static_cast<DWORD>(p[9]);
    size += 10;
    // Bit 0x10 of the flags announces a footer of ten more bytes, which the stored size does not
    // include.
    if (p[5] & 0x10)
        size += 10;
    return size;
}

DWORD GetID3v2Size(CFile* file) {
    if (!file)
        return 0;
    BYTE b[10];
    file->Seek(0, CFile::begin);
    UINT n = 0;
    // A read may give fewer bytes than asked for, so it is repeated until ten are there or the
    // file ends. With fewer than ten, GetID3v2SizeBytes returns 0 before it looks at the unfilled
    // part of the buffer.
    while (n < 10) {
        UINT got = file->Read(b + n, 10 - n);
        if (got == 0)
            break;
        n += got;
    }
    return GetID3v2SizeBytes(b, n);
}

// One sync pattern can turn up by chance in other data, so a candidate counts when the header one
// frame length later is valid too and agrees in layer, sample rate and mono or not. Bitrate and
// padding may differ between the two.
int FindMpegSync(const BYTE* buffer, int count) {
    if (!buffer || count < 4)
        return -1;
    // Limits where a candidate may start. For 6922 bytes the last offset is 5189, for 2000 bytes
    // it is 1728, and for 500 bytes it is 496, where the four header bytes just fit.
    int last = std::min(count - 4, std::max(count - 1733, 1728));
    for (int i = 0; i <= last; ++i) {
        if (buffer[i] != 0xFF || (buffer[i + 1] & 0xE0) != 0xE0)
            continue;
        MpegHdr h = MpegHdr::FromBytes(buffer + i);
        if (!h.IsValid() || h.GetBitrate() == 0)
            continue;
        int len = h.GetFrameLenPad();
        // The second header must lie wholly inside the buffer. A last frame with nothing behind it
        // is therefore not found.
        if (len <= 0 || i + len > count - 4)
            continue;
        MpegHdr n = MpegHdr::FromBytes(buffer + i + len);
        if (!n.IsValid() || n.GetBitrate() == 0)
            continue;
        if (n.LayerBits() == h.LayerBits() && n.GetSampleRate() == h.GetSampleRate() &&
            n.IsMono() == h.IsMono())
            return i;
    }
    return -1;
}

// The buffer needs room for six bytes, since the CRC bit in the first four decides whether two
// more are read. A file that ends between header and CRC gives 0, although four bytes have been
// filled in.
int ReadMpegHdr(CFile* file, BYTE* header) {
    if (!file || !header)
        return 0;
    UINT n = 0;
    while (n < 4) {
        UINT got = file->Read(header + n, 4 - n);
        if (got == 0)
            return 0;
        n += got;
    }
    if (!MpegHdr::FromBytes(header).HasCrc())
        return 4;
    while (n < 6) {
        UINT got = file->Read(header + n, 6 - n);
        if (got == 0)
            return 0;
        n += got;
    }
    return 6;
}

int ScanMP3Start(CFile* file, ULONGLONG start, MpegHdr* header, MPEGLAYER3WAVEFORMAT* format) {
    if (!file)
        return -1;
    ULONGLONG length = file->GetLength();
    if (start >= length)
        return -1;
    // The buffer is cut to what the file has left; start lies below length here, so it is not
    // empty.
    std::vector<BYTE> buf(static_cast<size_t>(std::min<ULONGLONG>(kScanBytes, length - start)));
    file->Seek(static_cast<LONGLONG>(start), CFile::begin);
    size_t got = 0;
    while (got < buf.size()) {
        UINT n = file->Read(buf.data() + got, static_cast<UINT>(buf.size() - got));
        if (n == 0)
            break;
        got += n;
    }
    int off = FindMpegSync(buf.data(), static_cast<int>(got));
    if (off < 0)
        return -1;
    // The offset found counts from start, so start is added to get the file position.
    ULONGLONG pos = start + static_cast<ULONGLONG>(off);
    file->Seek(static_cast<LONGLONG>(pos), CFile::begin);
    BYTE hb[6];
    if (ReadMpegHdr(file, hb) == 0)
        return -1;
    MpegHdr first = MpegHdr::FromBytes(hb);
    MPEGLAYER3WAVEFORMAT fmt{};
    // The sync search accepts other layers as well. If the first match is not layer III the scan
    // gives up rather than searching on.
    if (!first.IsValid() || !first.IsLayer3() || !first.GetWFmt(&fmt))
        return -1;
    // The average of the first four frames describes a stream of variable bitrate.
    long long sum = 0;
    // Bitrates of 128, 128, 160 and 192 sum to 608, average 152 and give 19000 bytes per second.
    // If the walk ends before the fourth frame, the format keeps the rate of the first frame.
    int frames = 0;
    MpegHdr h = first;
    while (true) {
        sum += h.GetBitrate();
        if (++frames == 4) {
            fmt.wfx.nAvgBytesPerSec = static_cast<DWORD>(sum / 4) * 125;
            break;
        }
        int len = h.GetFrameLenPad();
        if (len <= 0)
            break;
        // pos goes from frame start to frame start and each header is reached by an absolute seek,
        // because ReadMpegHdr leaves the file four or six bytes into the frame.
        pos += static_cast<ULONGLONG>(len);
        if (pos >= length)
            break;
        file->Seek(static_cast<LONGLONG>(pos), CFile::begin);
        if (ReadMpegHdr(file, hb) == 0)
            break;
        h = MpegHdr::FromBytes(hb);
        if (!h.IsValid() || !h.IsLayer3() || h.GetSampleRate() != first.GetSampleRate() ||
            h.IsMono() != first.IsMono())
            break;
    }
    // Both outputs are written once nothing can return -1 any more, and either pointer may be
    // null. The file position stays wherever the last header read left it.
    if (header)
        *header = first;
    if (format)
        *format = fmt;
    return off;
}

void MakeID3v1Tag(BYTE* tag, const char* title, const char* artist, const char* album, const char* year,
                  const char* comment, int genre) {
    // The tag must have room for 128 bytes. Clearing it first leaves zeros behind short texts and
    // in fields whose text is null.
    std::memset(tag, 0, 128);
    std::memcpy(tag, "TAG", 3);
    PutText(tag + 3, title, 30);
    PutText(tag + 33, artist, 30);
    PutText(tag + 63, album, 30);
    PutText(tag + 93, year, 4);
    PutText(tag + 97, comment, 30);
    // The fields fill the tag without gaps, the comment ending at 97 + 30 = 127. The genre keeps
    // its low byte, so -1 is stored as 255.
    tag[127] = static_cast<BYTE>(genre);
}

void InitMP3SaveOpt(MP3SaveOpt* opt) {
    if (!opt)
        return;
    // The tag stays without its "TAG" mark here; MakeID3v1Tag writes it when the options are read.
    opt->MP3TypeFile = -1;
    opt->MP3UseTag = FALSE;
    std::memset(opt->tag, 0, sizeof opt->tag);
    opt->tag[127] = 255;
}

void ReadMP3SaveOpt(MP3SaveOpt* opt) {
    if (!opt)
        return;
    using namespace dict::audio;
    opt->MP3TypeFile = OptInt("MP3TypeFile");
    opt->MP3UseTag = OptBool("MP3UseTag");
    MakeID3v1Tag(opt->tag, OptStr("MP3TagTitle"), OptStr("MP3TagArtist"), OptStr("MP3TagAlbum"),
                 OptStr("MP3TagYear"), OptStr("MP3TagComm"), OptInt("MP3TagGenre"));
}

namespace {
DWORD Be32(const BYTE* p) {
    return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) |
           (static_cast<DWORD>(p[2]) << 8) | static_cast<DWORD>(p[3]);
}
} // namespace

// Layer III halves its frame to 576 samples for MPEG-2 and MPEG-2.5, while layer II keeps 1152 in
// each version.
int MpegSamplesPerFrame(const MpegHdr& h) {
    if (h.Layer() == 1)
        return 384;
    if (h.Layer() == 3 && h.Version() != 3)
        return 576;
    return 1152;
}

MpegInfoFrame ParseMpegInfoFrame(const BYTE* p, size_t n) {
    MpegInfoFrame info;
    if (!p || n < 4)
        return info;
    MpegHdr h = MpegHdr::FromBytes(p);
    if (!h.IsValid() || !h.IsLayer3())
        return info;
    // The Xing header sits behind the side information, whose size depends on version and mode.
    // lame puts it there in a frame with a CRC too (the CRC's two bytes not counted); another
    // writer may count them.
    size_t side = h.Version() == 3 ? (h.IsMono() ? 17 : 32) : (h.IsMono() ? 9 : 17);
    // Needs eight bytes, the mark and the flags behind it, so the flags can be read without
    // another check.
    auto isTag = [&](size_t at) {
        return at + 8 <= n && (std::memcmp(p + at, "Xing", 4) == 0 || std::memcmp(p + at, "Info", 4) == 0);
    };
    size_t x = 4 + side;
    if (!isTag(x) && h.HasCrc())
        x += 2;
    if (isTag(x)) {
        info.kind = p[x] == 'X' ? MpegInfoFrame::kXing : MpegInfoFrame::kInfo;
        const DWORD flags = Be32(p + x + 4);
        info.tagAt = x;
        info.flags = flags;
        // The fields behind the flags are optional and packed, so each one present moves the next.
        // With all four, the encoder's tag starts 8 + 4 + 4 + 100 + 4 = 120 bytes after the mark,
        // at offset 156 in an MPEG-1 stereo frame without CRC.
        size_t at = x + 8;
        if (flags & 1) {
            // A frame cut off here still reports its kind and the fields read so far.
            if (at + 4 > n)
                return info;
            info.frames = Be32(p + at);
            at += 4;
        }
        if (flags & 2) {
            if (at + 4 > n)
                return info;
            info.bytes = Be32(p + at);
            at += 4;
        }
        // The seek table and the quality are stepped over unread. The offset may now lie past n,
        // which the length check before the encoder's tag catches.
        if (flags & 4)
            at += 100;
        if (flags & 8)
            at += 4;
        // The encoder's tag: its name, then at offset 21 the delay and the padding, 12 bits each.
        if (at + 24 <= n) {
            const BYTE* t = p + at;
            const bool named = std::memcmp(t, "LAME", 4) == 0 || std::memcmp(t, "Lavc", 4) == 0 ||
                               std::memcmp(t, "Lavf", 4) == 0 || std::memcmp(t, "GOGO", 4) == 0;
            if (named) {
                info.hasLame = TRUE;
                info.lameAt = at;
                // The two 12-bit values share the middle byte. A delay of 576 (0x240) and a
                // padding of 1000 (0x3E8) are stored as 24 03 E8 in hex.
                info.delay = (t[21] << 4) | (t[22] >> 4);
                info.padding = ((t[22] & 0x0F) << 8) | t[23];
            }
        }
        return info;
    }
    // VBRI: 32 bytes behind the header, whatever the mode.
    const size_t v = 4 + 32;
    if (v + 18 <= n && std::memcmp(p + v, "VBRI", 4) == 0) {
        info.kind = MpegInfoFrame::kVbri;
        info.bytes = Be32(p + v + 10);
        info.frames = Be32(p + v + 14);
    }
    return info;
}

void ScanMpegFrames(MpegReadFn read, void* context, DWORD length, const MpegHdr& first,
                    std::vector<DWORD>* starts, DWORD* frames, BOOL* variable) {
    constexpr DWORD kWindow = 64 * 1024;
    std::vector<BYTE> buf(kWindow);
    DWORD bufAt = 0, bufLen = 0; // the window holds the stream's bytes [bufAt, bufAt + bufLen)
    // Makes n bytes at pos available. When they are not all in the window, it is refilled to start
    // at pos, so afterwards buffer indexes must be taken as pos - bufAt. It returns false when the
    // reader delivers fewer than n bytes.
    auto have = [&](DWORD pos, DWORD n) {
        if (pos >= bufAt && pos + n <= bufAt + bufLen)
            return true;
        bufAt = pos;
        bufLen =
            read(context, pos, buf.data(), static_cast<DWORD>(std::min<ULONGLONG>(kWindow, length - pos)));
        return bufLen >= n;
    };
    DWORD count = 0, pos = 0;
    int rate = -1;
    BOOL differ = FALSE;
    if (starts)
        starts->clear();
    DWORD end = 0;
    while (pos + 4 <= length && have(pos, 4)) {
        MpegHdr h = MpegHdr::FromBytes(buf.data() + (pos - bufAt));
        // A valid header that differs from the first in sample rate or in mono counts as junk too,
        // so a chance match inside other data does not become a frame.
        const bool same = h.IsValid() && h.IsLayer3() && h.GetSampleRate() == first.GetSampleRate() &&
                          h.IsMono() == first.IsMono();
        if (!same) {
            // junk between frames: the next place where two frames follow each other
            if (!have(pos + 1, 4))
                break;
            int off =
                FindMpegSync(buf.data() + (pos + 1 - bufAt), static_cast<int>(bufAt + bufLen - (pos + 1)));
            if (off < 0)
                break;
            // The search began one byte after pos, so the rejected header is not found again and
            // the loop advances. The place found is still checked against first on the next round.
            pos += 1 + static_cast<DWORD>(off);
            continue;
        }
        // The header passed IsValid, so the length is positive and the cast cannot turn -1 into a
        // huge number.
        const DWORD len = static_cast<DWORD>(h.GetFrameLenPad());
        if (len > length - pos)
            break; // cut short by the end
        if (rate >= 0 && rate != h.GetBitrate())
            differ = TRUE;
        rate = h.GetBitrate();
        if (starts)
            starts->push_back(pos);
        ++count;
        pos += len;
        // end moves with whole frames alone, so junk after the last one is left out. Two frames of
        // 417 bytes give the starts 0, 417 and 834.
        end = pos;
    }
    if (starts)
        starts->push_back(end);
    if (frames)
        *frames = count;
    if (variable)
        *variable = differ;
}

// Passing the result of one call as crc to the next continues the sum, so data can be fed in
// pieces. 0xA001 is 0x8005 with its bits reversed, which suits shifting out the lowest bit first.
WORD MpegTagCrc(const BYTE* p, size_t n, WORD crc) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<WORD>((crc >> 1) ^ 0xA001) : static_cast<WORD>(crc >> 1);
    }
    return crc;
}

BOOL UpdateMpegInfoFrame(BYTE* frame, size_t n, const std::vector<DWORD>& starts, WORD musicCrc) {
    const MpegInfoFrame info = ParseMpegInfoFrame(frame, n);
    // Two entries are the least that describe a header frame, its start and its end; the
    // subtraction of 2 below depends on it.
    if ((info.kind != MpegInfoFrame::kXing && info.kind != MpegInfoFrame::kInfo) || starts.size() < 2)
        return FALSE;
    auto put32 = [&](size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i)
            frame[at + i] = static_cast<BYTE>(v >> (24 - 8 * i));
    };
    const DWORD frames = static_cast<DWORD>(starts.size() - 2); // behind the header frame
    // The byte count includes the header frame, while the frame count leaves it out.
    const DWORD bytes = starts.back() - starts.front();
    size_t at = info.tagAt + 8;
    if (info.flags & 1) {
        if (at + 4 > n)
            return FALSE;
        put32(at, frames);
        at += 4;
    }
    if (info.flags & 2) {
        if (at + 4 > n)
            return FALSE;
        put32(at, bytes);
        at += 4;
    }
    if (info.flags & 4) {
        // the seek table: for each hundredth of the time, where in the stream (in 256ths) it is
        if (at + 100 > n)
            return FALSE;
        for (DWORD i = 0; i < 100; ++i) {
            // Index 0 is the header frame, so the audio begins at 1. With 100 audio frames of
            // equal length and i = 50, k is 51 and the entry is 51 * 256 / 101 = 129. With no
            // audio frame, k = 1 is the end of the stream, and the 256 it gives is held to 255.
            const size_t k = 1 + static_cast<size_t>(static_cast<ULONGLONG>(frames) * i / 100);
            const ULONGLONG pos = starts[std::min(k, starts.size() - 1)] - starts.front();
            frame[at + i] = static_cast<BYTE>(std::min<ULONGLONG>(255, bytes ? pos * 256 / bytes : 0));
        }
    }
    if (info.lameAt && info.lameAt + 36 <= n) {
        // the encoder tag: the music's length and CRC, then the CRC of the frame up to here
        BYTE* t = frame + info.lameAt;
        put32(info.lameAt + 28, bytes);
        t[32] = static_cast<BYTE>(musicCrc >> 8);
        t[33] = static_cast<BYTE>(musicCrc);
        // This comes last because the sum covers everything before offset 34 of the encoder's tag:
        // the counts, the seek table, the music length and the music CRC. Changing any of these
        // later makes it stale.
        const WORD crc = MpegTagCrc(frame, info.lameAt + 34);
        t[34] = static_cast<BYTE>(crc >> 8);
        t[35] = static_cast<BYTE>(crc);
    }
    return TRUE;
}

std::vector<BYTE> MakeMpegInfoFrame(const MPEGLAYER3WAVEFORMAT& format, int delay) {
    const DWORD rate = format.wfx.nSamplesPerSec;
    const int version = VersionOfRate(rate);
    if (format.wfx.wFormatTag != WAVE_FORMAT_MPEGLAYER3 || version < 0)
        return {};
    const bool mono = format.wfx.nChannels == 1;
    const size_t side = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    // The bytes the frame must hold: header, side information, mark and flags, two counts, seek
    // table, quality and the 36 bytes of the encoder's tag. MPEG-1 stereo needs 192.
    const size_t need = 4 + side + 8 + 8 + 100 + 4 + 36;
    int rateIndex = 0;
    while (rateIndex < 3 && kRates[version][rateIndex] != rate)
        ++rateIndex;
    // the stream's bitrate where its frame holds the header, else the first one that does
    const int kbps = static_cast<int>(format.wfx.nAvgBytesPerSec / 125);
    int index = 0;
    // At 44100 Hz stereo, 64 kbit/s is the first bitrate whose frame (208 bytes) holds the needed
    // 192. A 32 kbit/s stream thus gets a 64 kbit/s header frame, while a 128 kbit/s stream goes
    // on to its own entry. A bitrate not in the table ends with the first one that fits.
    for (int i = 1; i < 15; ++i) {
        const MpegHdr h(0xFFE00000u | (static_cast<DWORD>(version) << 19) | (1u << 17) | (1u << 16) |
                        (static_cast<DWORD>(i) << 12) | (static_cast<DWORD>(rateIndex) << 10) |
                        (mono ? 3u << 6 : 1u << 6));
        if (h.GetFrameLen() >= static_cast<int>(need) && (index == 0 || h.GetBitrate() == kbps))
            index = i;
        if (index && h.GetBitrate() >= kbps)
            break;
    }
    if (index == 0)
        return {};
    // The CRC bit is set, meaning no CRC, so the mark belongs directly behind the side
    // information, where ParseMpegInfoFrame looks first. The padding bit is clear, so GetFrameLen
    // is the whole frame.
    const DWORD hv = 0xFFE00000u | (static_cast<DWORD>(version) << 19) | (1u << 17) | (1u << 16) |
                     (static_cast<DWORD>(index) << 12) | (static_cast<DWORD>(rateIndex) << 10) |
                     (mono ? 3u << 6 : 1u << 6);
    std::vector<BYTE> f(static_cast<size_t>(MpegHdr(hv).GetFrameLen()), 0);
    for (int i = 0; i < 4; ++i)
        f[i] = static_cast<BYTE>(hv >> (24 - 8 * i));
    const size_t x = 4 + side;
    std::memcpy(&f[x], "Info", 4);
    f[x + 7] = 0x0F; // frames, bytes, seek table, quality
    // The encoder tag: the codec manager's MPEG layer-3 encoder is LAME 3.100.
    BYTE* t = &f[x + 8 + 8 + 100 + 4];
    std::memcpy(t, "LAME3.100", 9);
    t[9] = 0x01; // tag revision 0, constant bitrate
    t[20] = static_cast<BYTE>(std::min(kbps, 255));
    const int d = std::clamp(delay, 0, 4095);
    // The delay takes the upper 12 of 24 bits, so 1105 (0x451) is stored as 45 10 in hex. The low
    // half of the second byte stays free for SetMpegInfoPadding.
    t[21] = static_cast<BYTE>(d >> 4);
    t[22] = static_cast<BYTE>((d & 0x0F) << 4);
    return f;
}

// Changes bytes that the tag's CRC covers without computing it again, so UpdateMpegInfoFrame has
// to run afterwards. A frame without an encoder's tag is left as it is.
void SetMpegInfoPadding(BYTE* frame, size_t n, long long padding) {
    const MpegInfoFrame info = ParseMpegInfoFrame(frame, n);
    if (!info.lameAt || info.lameAt + 36 > n)
        return;
    const int pad = static_cast<int>(std::clamp<long long>(padding, 0, 4095));
    BYTE* t = frame + info.lameAt;
    // The upper half of this byte is the end of the delay and must be kept.
    t[22] = static_cast<BYTE>((t[22] & 0xF0) | (pad >> 8));
    t[23] = static_cast<BYTE>(pad);
}
