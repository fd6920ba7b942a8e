#pragma once
// The engine's free functions on wave formats that go beyond copying and comparing: the codec
// manager's display names, the format chooser, the format search, conversion chains between two
// formats with their buffer sizes and open tests, the level statistics of PCM blocks, and the
// checked reader of format blocks that come from outside (files, the registry, clients).
//
// None of them keeps state; failures are recorded in theLastError.

#include "MsAcm.h"
#include "WaveFmtUtil.h"

#include <cstddef>

// Level statistics of one PCM block on the scale 0..65535; a value not asked for stays 0.
struct LevelStat {
    DWORD Peak = 0;
    DWORD Mean = 0;
    DWORD Rms = 0;
    DWORD SqMeanRoot = 0; // the square of the mean of the square roots of the magnitudes
};
// Request flags of GetLevelStat.
constexpr DWORD LEVEL_PEAK = 1;
constexpr DWORD LEVEL_MEAN = 2;
constexpr DWORD LEVEL_RMS = 4;
constexpr DWORD LEVEL_SQMEANROOT = 8;

// The codec manager's name of the format's tag; the result code of the query ("" and 0 for null).
MMRESULT QueryTagNameWFmt(const WAVEFORMATEX* format, CString& text);
// The codec manager's description of the format; the result code ("" and 0 for null).
MMRESULT QueryDetailsWFmt(const WAVEFORMATEX* format, CString& text);
// The display name: tag name, a blank when both are non-empty, the description. The result is the
// code of the first query that fails (the text then holds what was found before it).
MMRESULT QueryNameWFmt(const WAVEFORMATEX* format, CString& text);
// The display name joined from the two texts; a failed tag query still leaves the description.
CString GetNameWFmt(const WAVEFORMATEX* format);

// The codec manager's format chooser. 1: chosen, `out` holds a new block; 0: cancelled; -1: failure
// (recorded). `out` is null unless 1.
int ChooseWFmtDlg(HWND owner, WFmtPtr& out, const WAVEFORMATEX* initial);
// Finds the first format that matches the template fields the enumeration flags name. The buffer
// is template and result and holds GetMaxSizeWFmt() bytes. 1 found, 0 none, -1 failure (recorded).
int GetQueryWFmt(WAVEFORMATEX* buffer, DWORD enumFlags);

// The PCM formats through which src becomes dst (src -> p1 -> p2 -> dst, null entries left out).
// TRUE with 0, 1 or 2 new blocks; FALSE on failure (recorded, both null).
BOOL GetChainConv(const WAVEFORMATEX* src, WFmtPtr& p1, WFmtPtr& p2, const WAVEFORMATEX* dst);
// Buffer sizes of an open conversion stream. srcBytes 0 chooses a size; both sizes come back.
BOOL GetConvBufSize(HACMSTREAM stream, const WAVEFORMATEX* src, const WAVEFORMATEX* dst, DWORD& srcBytes,
                    DWORD& dstBytes);
// Opens and closes every hop of a chain: 1 all open, 0 the target cannot be reached, -1 the source
// cannot be decoded. Failures are recorded.
int CheckPossConv(const WAVEFORMATEX* src, const WAVEFORMATEX* p1, const WAVEFORMATEX* p2,
                  const WAVEFORMATEX* dst);

// Statistics of a PCM block (8 or 16 bits); the record is zeroed first.
void GetLevelStat(const BYTE* data, DWORD length, const WAVEFORMATEX* format, LevelStat& out, DWORD flags);

// A format block read from outside bytes: null when fewer than 18 bytes are there, or when a
// non-PCM format's cbSize asks for more bytes than there are. PCM ignores cbSize (copy: 0).
WFmtPtr WFmtFromBytes(const BYTE* bytes, size_t length);
