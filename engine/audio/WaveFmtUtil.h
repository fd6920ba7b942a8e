#pragma once
// Wave format blocks: a WAVEFORMATEX in a heap block of its own (18 bytes for PCM whatever cbSize
// says, else 18 + cbSize), with the comparisons, copies, codec manager names, sizes, byte/second
// conversions and the WAV header that the sound file engine uses.

#include "CString.h"
#include "MmSystem.h"
#include "WaveFormat.h"
#include "WinTypes.h"

#include <memory>
#include <vector>

struct WFmtDeleter {
    void operator()(WAVEFORMATEX* p) const { ::operator delete(static_cast<void*>(p)); }
};
// An owned format block.
using WFmtPtr = std::unique_ptr<WAVEFORMATEX, WFmtDeleter>;

// A zero-filled block of at least 18 bytes.
WFmtPtr AllocWFmt(UINT size);
// 18 for PCM, else 18 + cbSize; 0 for null.
UINT GetSizeWFmt(const WAVEFORMATEX* format);
// A new block of the format's size with its bytes (PCM: cbSize 0); null for null.
WFmtPtr CopyWFmt(const WAVEFORMATEX* format);
// Both non-null and equal: PCM by tag, channels, rate, byte rate and block; others byte for byte.
BOOL IsEqualWFmt(const WAVEFORMATEX* a, const WAVEFORMATEX* b);
// Non-null with tag, block align and byte rate all non-zero.
BOOL IsValidWFmt(const WAVEFORMATEX* format);
// The byte rate of an IMA or MS ADPCM format as its blocks make it (rate x block / samples per
// block) where the stored figure is plainly another (ffmpeg writes 16000), which would put lengths
// and positions off; a figure rounded otherwise stays. Gives TRUE when it was changed. `size` is the bytes of
// the block present.
BOOL FixAdpcmByteRate(WAVEFORMATEX* format, size_t size);
// TRUE when the codec manager can describe the format.
// The codec manager's description of a format into text; 0 when it knows the format (defined with the
// other codec-manager queries in WFmt.cpp).
MMRESULT QueryDetailsWFmt(const WAVEFORMATEX* format, CString& text);
BOOL IsKnownWFmt(const WAVEFORMATEX* format);
// The codec manager's name of the format tag / description of the format; "" when it has none.
CString GetTagNameWFmt(const WAVEFORMATEX* format);
CString GetDetailsWFmt(const WAVEFORMATEX* format);
// The largest format size of all codecs; 0 on failure (recorded at "GetMaxSizeWFmt_1").
UINT GetMaxSizeWFmt();

DWORD GetAvgBytesWFmt(const WAVEFORMATEX* format);
DWORD GetSamplesPerSecWFmt(const WAVEFORMATEX* format);
// Bytes of one block: for MPEG layer-3 its nBlockSize (1 when not given), else nBlockAlign; 0 for null.
DWORD GetBlockAlignWFmt(const WAVEFORMATEX* format);
double GetBlockSecWFmt(const WAVEFORMATEX* format);
// Seconds of a byte count; decimals -1 unrounded, else truncated to 0, 1, 2 or 3 decimals after
// adding 0.49 of the last one. 0 without a byte rate.
double BytesToSec(const WAVEFORMATEX* format, DWORD bytes, int decimals);
double SamplesToSec(const WAVEFORMATEX* format, DWORD samples, int decimals);
ULONGLONG SecToBytes(const WAVEFORMATEX* format, double seconds);

// Where the sizes of a header made by MakeWavHeader sit, and its length.
struct WavHdrOffs {
    DWORD riffSize = 0;
    DWORD factCount = 0;
    DWORD dataSize = 0;
    DWORD headerLen = 0;
};
// "RIFF", 0, "WAVE", "fmt ", F, the format (a pad byte when F is odd), "fact", 4, 0, "data", 0.
std::vector<BYTE> MakeWavHeader(const WAVEFORMATEX* format, WavHdrOffs* offsets);

// Little-endian field access into byte buffers.
inline DWORD GetLE32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}
inline WORD GetLE16(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}
inline void PutLE32(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}
inline void PutLE16(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
