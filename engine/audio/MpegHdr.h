#pragma once
// MPEG audio frames: the 32-bit frame header with its tables, the search for the first frame of a
// stream, the ID3v2 tag in front of it, the MPEG layer-3 wave format that describes the stream to
// the codec manager, and the MP3 save settings of a sound.
//
// Every reader here takes bytes from outside: counts and offsets are checked before each read.

#include "WaveFormat.h"
#include "WinTypes.h"

#include <cstddef>
#include <vector>

class CFile;
struct MP3SaveOpt;

// The first four bytes of a frame as one big-endian number.
struct MpegHdr {
    DWORD h = 0;

    MpegHdr() = default;
    explicit MpegHdr(DWORD value) : h(value) {}
    // From four bytes in file order.
    static MpegHdr FromBytes(const BYTE* p) {
        return MpegHdr((static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) |
                       (static_cast<DWORD>(p[2]) << 8) | static_cast<DWORD>(p[3]));
    }

    BOOL HasSync() const { return (h & 0xFFE00000u) == 0xFFE00000u; }
    // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1.
    int Version() const { return static_cast<int>((h >> 19) & 3); }
    // The field as stored: 1 layer III, 2 layer II, 3 layer I, 0 reserved.
    int LayerBits() const { return static_cast<int>((h >> 17) & 3); }
    // 1, 2 or 3; 0 for the reserved value.
    int Layer() const { return LayerBits() ? 4 - LayerBits() : 0; }
    BOOL IsLayer3() const { return LayerBits() == 1; }
    // A 16-bit CRC follows the header.
    BOOL HasCrc() const { return ((h >> 16) & 1) == 0; }
    int BitrateIndex() const { return static_cast<int>((h >> 12) & 15); }
    int RateIndex() const { return static_cast<int>((h >> 10) & 3); }
    BOOL Padding() const { return (h >> 9) & 1; }
    int ChannelMode() const { return static_cast<int>((h >> 6) & 3); }
    BOOL IsMono() const { return ChannelMode() == 3; }

    // Samples per second; 0 when the version or the index is reserved.
    DWORD GetSampleRate() const;
    // kbit/s: 0 for "free", -1 for an invalid index, version or layer.
    int GetBitrate() const;
    BOOL IsValid() const;
    // coefficient * bitrate / sample rate; -1 for invalid values.
    int GetFrameLen() const;
    // With the padding byte.
    int GetFrameLenPad() const;
    // The wave format of a valid layer-III header (MakeMP3WFmt); FALSE, nothing filled, otherwise.
    BOOL GetWFmt(MPEGLAYER3WAVEFORMAT* format) const;
};

// Sample rate of a version (0, 2, 3) and index; 0 when unknown.
DWORD MpegSampleRate(int version, int index);
// Bitrate in kbit/s of a version, layer (1-3) and index; 0 free, -1 invalid.
int MpegBitrate(int version, int layer, int index);
// The bitrate (kbit/s) is one of the layer-III values of the version that the sample rate belongs to.
BOOL IsMpegBitrate(DWORD sampleRate, int kbps);

// The MPEG layer-3 wave format of a stream; FALSE (nothing filled) when the frame length is not
// positive.
BOOL MakeMP3WFmt(DWORD sampleRate, int kbps, int channels, MPEGLAYER3WAVEFORMAT* format);

// The length of an ID3v2 tag at the start of the file, 0 when there is none. The file position is
// left behind what was read.
DWORD GetID3v2Size(CFile* file);
DWORD GetID3v2SizeBytes(const BYTE* p, size_t n);

// The offset of the first frame header in the buffer that is followed by a second matching header;
// -1 when none.
int FindMpegSync(const BYTE* buffer, int count);

// Reads the header at the file position: 4 (no CRC), 6 (header and its CRC), 0 (short read).
int ReadMpegHdr(CFile* file, BYTE* header);

// The offset (from start) of the first layer-III frame, -1 when none; fills the first frame's
// header and the wave format (average bytes per second over the first four frames). Throws the
// file's exceptions.
int ScanMP3Start(CFile* file, ULONGLONG start, MpegHdr* header, MPEGLAYER3WAVEFORMAT* format);

// MP3 settings: not set, no tag, genre 255.
void InitMP3SaveOpt(MP3SaveOpt* opt);
// The MP3 settings of the options (container, tag flag and the tag's fields).
void ReadMP3SaveOpt(MP3SaveOpt* opt);
// Fills an ID3v1 image from its fields; texts longer than their field are cut, not terminated.
void MakeID3v1Tag(BYTE* tag, const char* title, const char* artist, const char* album, const char* year,
                  const char* comment, int genre);

// What the first frame of a stream may say about the whole stream instead of carrying audio: a
// Xing or Info header (variable or constant bitrate) or a VBRI header, with the stream's frame
// count and byte count where given, and the encoder's delay and padding from a LAME tag behind a
// Xing or Info header (the samples a gapless decoder leaves out at the start and the end).
struct MpegInfoFrame {
    enum Kind { kNone, kXing, kInfo, kVbri } kind = kNone;
    DWORD frames = 0; // audio frames after this one; 0 when not given
    DWORD bytes = 0;  // 0 when not given
    BOOL hasLame = FALSE;
    int delay = 0;
    int padding = 0;
    size_t tagAt = 0;  // where "Xing" or "Info" stands in the frame
    DWORD flags = 0;   // which of its fields it has
    size_t lameAt = 0; // where the encoder's tag starts, 0 when there is none
};
// Reads the header of the frame at p (n bytes of it present); kind kNone when it is an audio frame.
MpegInfoFrame ParseMpegInfoFrame(const BYTE* p, size_t n);

// CRC-16 as MPEG audio's encoder tags use it (polynomial 0x8005, bits reflected, from crc).
WORD MpegTagCrc(const BYTE* p, size_t n, WORD crc = 0);

// Brings a Xing or Info header frame up to date with the stream it heads: n bytes of the frame,
// `starts` the stream's frame starts (the header frame's first, then the end of the last frame),
// musicCrc the CRC of the frames behind the header frame. Sets the frame count, the byte count,
// the seek table and the encoder tag's music length and CRCs; FALSE when the frame is no such
// header.
BOOL UpdateMpegInfoFrame(BYTE* frame, size_t n, const std::vector<DWORD>& starts, WORD musicCrc);

// The header frame an encoder puts in front of a constant-bitrate stream of the MPEG layer-3 format:
// an Info frame with a LAME tag that names the encoder's delay (its counts, seek table and CRCs
// for UpdateMpegInfoFrame to fill). Empty when the format is no layer-3 format.
std::vector<BYTE> MakeMpegInfoFrame(const MPEGLAYER3WAVEFORMAT& format, int delay);
// The encoder's padding in the LAME tag of a header frame (0 to 4095).
void SetMpegInfoPadding(BYTE* frame, size_t n, long long padding);

// Samples per channel in one frame of the header's version and layer.
int MpegSamplesPerFrame(const MpegHdr& h);

// Reads n bytes at a position of a stream of MPEG frames; gives the bytes read.
using MpegReadFn = DWORD (*)(void* context, DWORD position, BYTE* buffer, DWORD count);

// The frames of a stream of `length` bytes whose first frame (matching `first`) starts at 0: each
// header is followed to the next; junk between frames is skipped with the sync search; a frame
// cut short by the end is not counted. Fills the starts of the frames (when `starts` is given, with
// the end of the last whole frame behind them), their count, and whether their bitrates differ.
void ScanMpegFrames(MpegReadFn read, void* context, DWORD length, const MpegHdr& first,
                    std::vector<DWORD>* starts, DWORD* frames, BOOL* variable);
