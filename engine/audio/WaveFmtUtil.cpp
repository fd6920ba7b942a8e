/*
 * Sizes, copies, compares and describes wave format blocks, converts between bytes, samples and
 * seconds, and builds the start of a WAV file. GetSizeWFmt decides how many bytes belong to a
 * format, and copying, comparing and header building all rely on it, so a change there reaches
 * each of them. The functions keep no state of their own. A null format gives a zero, false or
 * empty result in the size, copy, comparison and conversion functions.
 */
#include "WaveFmtUtil.h"

#include "ErrorRecord.h"
#include "MsAcm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

WFmtPtr AllocWFmt(UINT size) {
    if (size < sizeof(WAVEFORMATEX))
        size = sizeof(WAVEFORMATEX);
    // Raw operator new because the block may be longer than the struct; WFmtDeleter releases it
    // with the matching operator delete.
    void* p = ::operator new(size);
    std::memset(p, 0, size);
    return WFmtPtr(static_cast<WAVEFORMATEX*>(p));
}

UINT GetSizeWFmt(const WAVEFORMATEX* format) {
    if (!format)
        return 0;
    // cbSize is not read for PCM, so whatever value it holds cannot change the size.
    if (format->wFormatTag == WAVE_FORMAT_PCM)
        return sizeof(WAVEFORMATEX);
    return sizeof(WAVEFORMATEX) + format->cbSize;
}

WFmtPtr CopyWFmt(const WAVEFORMATEX* format) {
    if (!format)
        return nullptr;
    // The source must have this many readable bytes: 18 even for PCM, although its cbSize is then
    // cleared in the copy.
    UINT size = GetSizeWFmt(format);
    WFmtPtr copy = AllocWFmt(size);
    std::memcpy(copy.get(), format, size);
    if (copy->wFormatTag == WAVE_FORMAT_PCM)
        copy->cbSize = 0;
    return copy;
}

BOOL IsEqualWFmt(const WAVEFORMATEX* a, const WAVEFORMATEX* b) {
    if (!a || !b || GetSizeWFmt(a) != GetSizeWFmt(b))
        return FALSE;
    // The first 14 bytes end just before wBitsPerSample, so neither that field nor cbSize takes
    // part for PCM.
    if (a->wFormatTag == WAVE_FORMAT_PCM && b->wFormatTag == WAVE_FORMAT_PCM)
        return std::memcmp(a, b, 14) == 0;
    return std::memcmp(a, b, GetSizeWFmt(a)) == 0;
}

BOOL IsValidWFmt(const WAVEFORMATEX* format) {
    return format && format->wFormatTag && format->nBlockAlign && format->nAvgBytesPerSec;
}

BOOL FixAdpcmByteRate(WAVEFORMATEX* format, size_t size) {
    if (!format || size < sizeof(WAVEFORMATEX) + 2 || format->cbSize < 2 || format->nBlockAlign == 0 ||
        (format->wFormatTag != WAVE_FORMAT_IMA_ADPCM && format->wFormatTag != WAVE_FORMAT_ADPCM))
        return FALSE;
    const BYTE* extra = reinterpret_cast<const BYTE*>(format) + sizeof(WAVEFORMATEX);
    // Both ADPCM tags keep the samples per block as a little-endian word right behind the 18-byte
    // struct, hence the demand above for two extra bytes in both size and cbSize.
    const DWORD perBlock = extra[0] | (extra[1] << 8);
    if (perBlock == 0)
        return FALSE;
    // The product is taken in 64 bits, since rate times block can exceed a DWORD. At 22050 Hz with
    // 512-byte blocks of 1017 samples this gives 11100.
    const ULONGLONG avg = static_cast<ULONGLONG>(format->nSamplesPerSec) * format->nBlockAlign / perBlock;
    // writers round the figure their own way: only one that is plainly off is replaced
    const ULONGLONG stored = format->nAvgBytesPerSec;
    const ULONGLONG off = stored > avg ? stored - avg : avg - stored;
    // The tolerance is one percent plus one byte: for 11100 it is 112, so a stored 11025 (off by
    // 75) stays and 16000 (off by 4900) is replaced.
    if (avg == 0 || avg > 0xFFFFFFFFull || off <= avg / 100 + 1)
        return FALSE;
    format->nAvgBytesPerSec = static_cast<DWORD>(avg);
    return TRUE;
}

BOOL IsKnownWFmt(const WAVEFORMATEX* format) {
    CString text;
    return format && QueryDetailsWFmt(format, text) == 0;
}

CString GetTagNameWFmt(const WAVEFORMATEX* format) {
    if (!format)
        return CString();
    ACMFORMATTAGDETAILS t{};
    t.cbStruct = sizeof t;
    t.dwFormatTag = format->wFormatTag;
    MMRESULT r = acmFormatTagDetails(nullptr, &t, ACM_FORMATTAGDETAILSF_FORMATTAG);
    // One second try when the first call reports no driver; any other error ends in an empty name.
    if (r == MMSYSERR_NODRIVER)
        r = acmFormatTagDetails(nullptr, &t, ACM_FORMATTAGDETAILSF_FORMATTAG);
    if (r != 0)
        return CString();
    // Ensures an end for the string before CString reads it.
    t.szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS - 1] = '\0';
    return CString(t.szFormatTag);
}

CString GetDetailsWFmt(const WAVEFORMATEX* format) {
    CString text;
    QueryDetailsWFmt(format, text);
    return text;
}

UINT GetMaxSizeWFmt() {
    DWORD size = 0;
    MMRESULT r = acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &size);
    // A successful call that yields size 0 is turned into an error, so that it is recorded like a
    // failed one.
    if (r == 0 && size == 0)
        r = 16;
    if (r != 0) {
        theLastError.Set("GetMaxSizeWFmt_1", r, GetMMErrText(r), "", 0);
        return 0;
    }
    return size;
}

DWORD GetAvgBytesWFmt(const WAVEFORMATEX* format) {
    return format ? format->nAvgBytesPerSec : 0;
}

DWORD GetSamplesPerSecWFmt(const WAVEFORMATEX* format) {
    return format ? format->nSamplesPerSec : 0;
}

DWORD GetBlockAlignWFmt(const WAVEFORMATEX* format) {
    if (!format)
        return 0;
    if (format->wFormatTag == WAVE_FORMAT_MPEGLAYER3) {
        // The block size word lies at offset 24, that is 6 bytes into the extra data; cbSize of at
        // least 8 ensures it is there.
        if (format->cbSize >= 8) {
            WORD blockSize = GetLE16(reinterpret_cast<const BYTE*>(format) + 24);
            if (blockSize)
                return blockSize;
        }
        return 1;
    }
    return format->nBlockAlign;
}

double GetBlockSecWFmt(const WAVEFORMATEX* format) {
    if (!format || !format->nAvgBytesPerSec)
        return 0.0;
    return static_cast<double>(GetBlockAlignWFmt(format)) / format->nAvgBytesPerSec;
}

namespace {
double RoundSec(double x, int decimals) {
    if (decimals == -1)
        return x;
    // Any count other than -1, 0, 1 or 2 works as 3 decimals.
    double f = decimals == 0 ? 1.0 : decimals == 1 ? 10.0 : decimals == 2 ? 100.0 : 1000.0;
    // With 0.49 an exact half goes down: at 2 decimals 1.235 becomes floor(123.99) / 100 = 1.23,
    // while 1.236 becomes 1.24.
    return std::floor(x * f + 0.49) / f;
}
} // namespace

double BytesToSec(const WAVEFORMATEX* format, DWORD bytes, int decimals) {
    if (!format || !format->nAvgBytesPerSec)
        return 0.0;
    return RoundSec(static_cast<double>(bytes) / format->nAvgBytesPerSec, decimals);
}

double SamplesToSec(const WAVEFORMATEX* format, DWORD samples, int decimals) {
    if (!format || !format->nSamplesPerSec)
        return 0.0;
    return RoundSec(static_cast<double>(samples) / format->nSamplesPerSec, decimals);
}

ULONGLONG SecToBytes(const WAVEFORMATEX* format, double seconds) {
    if (!format || seconds <= 0)
        return 0;
    // The fraction of a byte is dropped and the result is not aligned to a block.
    return static_cast<ULONGLONG>(format->nAvgBytesPerSec * seconds);
}

std::vector<BYTE> MakeWavHeader(const WAVEFORMATEX* format, WavHdrOffs* offsets) {
    UINT f = GetSizeWFmt(format);
    UINT pad = f & 1;
    // The 40 fixed bytes are 12 for RIFF/WAVE, 8 for the fmt chunk head, 12 for fact and 8 for the
    // data chunk head. For PCM, f is 18 and the header is 58 bytes long.
    std::vector<BYTE> h(40 + f + pad, 0);
    std::memcpy(&h[0], "RIFF", 4);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    // The chunk size leaves out the pad byte, as RIFF requires.
    PutLE32(&h[16], f);
    if (format) {
        std::memcpy(&h[20], format, f);
        if (format->wFormatTag == WAVE_FORMAT_PCM)
            PutLE16(&h[20 + 16], 0);
    }
    // For PCM p is 38, which puts the fact count at 46, the data size at 54 and the first sample
    // byte at 58. The RIFF size, fact count and data size stay 0 here; the offsets tell the caller
    // where to write them.
    UINT p = 20 + f + pad;
    std::memcpy(&h[p], "fact", 4);
    PutLE32(&h[p + 4], 4);
    std::memcpy(&h[p + 12], "data", 4);
    if (offsets) {
        offsets->riffSize = 4;
        offsets->factCount = p + 8;
        offsets->dataSize = p + 16;
        offsets->headerLen = p + 20;
    }
    return h;
}
