/*
 * Names, chooses and converts wave formats through the Windows Audio Compression Manager (ACM),
 * and measures the level of PCM data. For a conversion, GetChainConv finds up to two formats to go
 * through, CheckPossConv tries each hop of such a chain, and GetConvBufSize sizes the buffers of
 * an opened stream. These three, the dialog and GetQueryWFmt leave their failures in the shared
 * theLastError, while the name queries only return the ACM code. GetLevelStat and WFmtFromBytes
 * work on plain bytes without the ACM.
 */
#include "WFmt.h"

#include "ErrorRecord.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {
// The ACM functions take non-const format pointers even for formats they only read.
LPWAVEFORMATEX Mutable(const WAVEFORMATEX* f) { return const_cast<LPWAVEFORMATEX>(f); }

void SetMM(const char* tag, MMRESULT code, const CString& details) {
    theLastError.Set(tag, code, GetMMErrText(code), details, 0);
}
} // namespace

// A null format is no error: it gives an empty text and 0.
MMRESULT QueryTagNameWFmt(const WAVEFORMATEX* format, CString& text) {
    text.Empty();
    if (!format)
        return 0;
    ACMFORMATTAGDETAILS t{};
    t.cbStruct = sizeof t;
    t.dwFormatTag = format->wFormatTag;
    MMRESULT r = acmFormatTagDetails(nullptr, &t, ACM_FORMATTAGDETAILSF_FORMATTAG);
    // MMSYSERR_NODRIVER gets one more try with the same arguments; a second one goes to the
    // caller.
    if (r == MMSYSERR_NODRIVER)
        r = acmFormatTagDetails(nullptr, &t, ACM_FORMATTAGDETAILSF_FORMATTAG);
    if (r == 0) {
        t.szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS - 1] = '\0';
        text = t.szFormatTag;
    }
    return r;
}

MMRESULT QueryDetailsWFmt(const WAVEFORMATEX* format, CString& text) {
    text.Empty();
    if (!format)
        return 0;
    // The codec manager gets a private copy of exactly the format's size.
    WFmtPtr copy = CopyWFmt(format);
    ACMFORMATDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwFormatTag = format->wFormatTag;
    d.pwfx = copy.get();
    d.cbwfx = GetSizeWFmt(format);
    MMRESULT r = acmFormatDetails(nullptr, &d, ACM_FORMATDETAILSF_FORMAT);
    if (r == 0) {
        d.szFormat[ACMFORMATDETAILS_FORMAT_CHARS - 1] = '\0';
        text = d.szFormat;
    }
    return r;
}

namespace {
// The space goes in only between two non-empty parts, so a missing one leaves no stray blank.
CString JoinName(const CString& tag, const CString& details) {
    if (!tag.IsEmpty() && !details.IsEmpty())
        return tag + " " + details;
    return tag + details;
}
} // namespace

// If only the details fail, the text still holds the tag name although the code is not 0. If the
// tag name fails, the details are not asked for and the text stays empty.
MMRESULT QueryNameWFmt(const WAVEFORMATEX* format, CString& text) {
    text.Empty();
    CString tag, details;
    MMRESULT r = QueryTagNameWFmt(format, tag);
    if (r != 0)
        return r;
    r = QueryDetailsWFmt(format, details);
    if (r != 0) {
        text = tag;
        return r;
    }
    text = JoinName(tag, details);
    return 0;
}

// Unlike QueryNameWFmt it ignores both codes and asks for the details even when the tag name
// failed, so it returns whatever part could be had.
CString GetNameWFmt(const WAVEFORMATEX* format) {
    if (!format)
        return CString();
    CString tag, details;
    QueryTagNameWFmt(format, tag);
    QueryDetailsWFmt(format, details);
    return JoinName(tag, details);
}

// Returns 1 with the choice in `out`, 0 when the user cancels and -1 on an error; in the last two
// cases `out` is null, whatever it held before.
int ChooseWFmtDlg(HWND owner, WFmtPtr& out, const WAVEFORMATEX* initial) {
    out.reset();
    const UINT size = GetMaxSizeWFmt();
    if (size == 0) {
        theLastError.AddPoint("ChooseWFmtDlg_1");
        return -1;
    }
    // The dialog may return a format of any installed codec, so the buffer has the largest size
    // one can need, not that of `initial`.
    WFmtPtr block = AllocWFmt(size);
    ACMFORMATCHOOSE c{};
    c.cbStruct = sizeof c;
    // An initial format that is unknown or too large for the buffer is passed over, and the dialog
    // opens without a preselection.
    if (initial && IsKnownWFmt(initial) && GetSizeWFmt(initial) <= size) {
        std::memcpy(block.get(), initial, GetSizeWFmt(initial));
        if (block->wFormatTag == WAVE_FORMAT_PCM)
            block->cbSize = 0;
        c.fdwStyle = ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT;
    }
    c.hwndOwner = owner;
    c.pwfx = block.get();
    c.cbwfx = size;
    // Offers only formats that an installed output device can play.
    c.fdwEnum = ACM_FORMATENUMF_OUTPUT;
    const MMRESULT r = acmFormatChoose(&c);
    if (r == 0) {
        // Keep exactly the chosen format's bytes (bounded by the buffer).
        if (GetSizeWFmt(block.get()) <= size)
            out = CopyWFmt(block.get());
        else
            out = std::move(block);
        return 1;
    }
    if (r == ACMERR_CANCELED)
        return 0;
    SetMM("ChooseWFmtDlg_2", r, HexDumpText(&c, sizeof c) + theLastError.WFmtDetails(block.get()));
    return -1;
}

namespace {
// One format is enough for the answer: FALSE ends the enumeration at the first.
BOOL CALLBACK FirstFormat(HACMDRIVERID, LPACMFORMATDETAILS, DWORD_PTR instance, DWORD) {
    *reinterpret_cast<bool*>(instance) = true;
    return FALSE;
}
} // namespace

// Returns 1 if the enumeration offers a format, 0 if none and -1 on an error. `buffer` must have
// its wFormatTag set and room for GetMaxSizeWFmt() bytes, since that size is what the ACM is told,
// however small the format in it.
int GetQueryWFmt(WAVEFORMATEX* buffer, DWORD enumFlags) {
    const UINT size = GetMaxSizeWFmt();
    if (size == 0) {
        theLastError.AddPoint("GetQueryWFmt_1");
        return -1;
    }
    ACMFORMATDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwFormatTag = buffer->wFormatTag;
    d.pwfx = buffer;
    d.cbwfx = size;
    bool offered = false;
    const MMRESULT r = acmFormatEnum(nullptr, &d, FirstFormat, reinterpret_cast<DWORD_PTR>(&offered), enumFlags);
    if (r != 0) {
        SetMM("GetQueryWFmt_2", r, HexDumpText(&d, sizeof d) + theLastError.WFmtDetails(buffer));
        return -1;
    }
    return offered ? 1 : 0;
}

// Finds the formats between `src` and `dst`. On TRUE, no p1 means a direct conversion, p1 alone
// means src, p1, dst, and both mean src, p1, p2, dst. PCM to PCM and equal formats need nothing in
// between. It only collects suggestions; whether the hops can be opened is for CheckPossConv to
// find out.
BOOL GetChainConv(const WAVEFORMATEX* src, WFmtPtr& p1, WFmtPtr& p2, const WAVEFORMATEX* dst) {
    p1.reset();
    p2.reset();
    const bool srcPcm = src && src->wFormatTag == WAVE_FORMAT_PCM;
    const bool dstPcm = dst && dst->wFormatTag == WAVE_FORMAT_PCM;
    if ((srcPcm && dstPcm) || IsEqualWFmt(src, dst))
        return TRUE;
    const UINT size = GetMaxSizeWFmt();
    if (size == 0) {
        theLastError.AddPoint("GetChainConv_1");
        return FALSE;
    }
    auto suggest = [size](const WAVEFORMATEX* from, WFmtPtr& to) {
        to = AllocWFmt(size);
        return from ? acmFormatSuggest(nullptr, Mutable(from), to.get(), size, 0) : MMSYSERR_INVALPARAM;
    };
    const char* tag = nullptr;
    MMRESULT r = 0;
    // The suggestion is asked for the end that is not PCM, because its codec limits the choice.
    // From PCM to GSM, p1 is what suits GSM, and the PCM source is converted to p1 first.
    if (srcPcm) {
        if ((r = suggest(dst, p1)) != 0)
            tag = "GetChainConv_2";
    } else if (dstPcm) {
        if ((r = suggest(src, p1)) != 0)
            tag = "GetChainConv_2";
    } else {
        // With no PCM at either end each codec gets its own suggestion, and the hop from p1 to p2
        // bridges the two.
        if ((r = suggest(src, p1)) != 0)
            tag = "GetChainConv_3";
        else if ((r = suggest(dst, p2)) != 0)
            tag = "GetChainConv_4";
    }
    if (tag) {
        SetMM(tag, r, "");
        theLastError.AddDetails(theLastError.WFmtDetails(src));
        theLastError.AddDetails(theLastError.WFmtDetails(dst));
        // The first suggestion may have succeeded before the second failed; no half chain is left
        // to the caller.
        p1.reset();
        p2.reset();
        return FALSE;
    }
    // Trim the suggestions to their own size.
    if (p1)
        p1 = CopyWFmt(p1.get());
    if (p2)
        p2 = CopyWFmt(p2.get());
    // Hops that change nothing are dropped: if both suggestions are equal, p1 serves for both, and
    // a single one equal to either end leaves the direct conversion.
    if (p1 && p2 && IsEqualWFmt(p1.get(), p2.get()))
        p2.reset();
    else if (p1 && !p2 && (IsEqualWFmt(p1.get(), src) || IsEqualWFmt(p1.get(), dst)))
        p1.reset();
    return TRUE;
}

// Sizes both buffers for an open stream. A `srcBytes` of 0 asks for a default; any other value is
// the caller's wish, which the ACM may still change. On failure the sizes are not to be relied on.
BOOL GetConvBufSize(HACMSTREAM stream, const WAVEFORMATEX* src, const WAVEFORMATEX* dst, DWORD& srcBytes,
                    DWORD& dstBytes) {
    const DWORD srcBlock = GetBlockAlignWFmt(src);
    if (srcBytes == 0) {
        const DWORD dstBlock = GetBlockAlignWFmt(dst);
        ULONGLONG want = 20000;
        // The source must last for at least one target block, or nothing could be put out. A block
        // of 24000 bytes at 8000 bytes a second is 3 s; with 0.01 s added, a source of 32000 bytes
        // a second needs about 96320 bytes.
        if (dstBlock > 20000 && GetAvgBytesWFmt(dst) != 0) {
            const double sec = static_cast<double>(dstBlock) / GetAvgBytesWFmt(dst) + 0.01;
            const double bytes = GetAvgBytesWFmt(src) * sec;
            want = bytes >= 4294967295.0 ? 0xFFFFFFFFull : static_cast<ULONGLONG>(bytes);
        }
        // Rounded up to whole source blocks: 20000 with blocks of 65 becomes 308 * 65 = 20020.
        // This can pass 32 bits, hence the limit on the next assignment.
        if (srcBlock > 1)
            want = (want + srcBlock - 1) / srcBlock * srcBlock;
        srcBytes = want > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(want);
    }
    auto fail = [&](const char* tag, MMRESULT r) {
        CString details = HexDumpText(&stream, sizeof stream);
        details += theLastError.WFmtDetails(src);
        details += theLastError.WFmtDetails(dst);
        details += HexDumpText(&srcBytes, sizeof srcBytes);
        details += HexDumpText(&dstBytes, sizeof dstBytes);
        SetMM(tag, r, details);
        return FALSE;
    };
    MMRESULT r = acmStreamSize(stream, srcBytes, &dstBytes, ACM_STREAMSIZEF_SOURCE);
    if (r != 0)
        return fail("GetConvBufSize_1", r);
    // Asked back the other way, so that `srcBytes` becomes what the target buffer just sized can
    // take.
    r = acmStreamSize(stream, dstBytes, &srcBytes, ACM_STREAMSIZEF_DESTINATION);
    if (r != 0)
        return fail("GetConvBufSize_2", r);
    // Rounded down this time, as more might not fit the target. A size of one block or less stays
    // as it is, so the cut never gives 0.
    if (srcBlock > 1 && srcBytes > srcBlock)
        srcBytes -= srcBytes % srcBlock;
    return TRUE;
}

// Opens and closes a stream for each hop in order, converting nothing, and stops at the first that
// fails. Returns 1 if all open. Otherwise -1 means the hop out of a source failed, and 0 a later
// hop or the direct one from PCM. p2 counts only if there is a p1.
int CheckPossConv(const WAVEFORMATEX* src, const WAVEFORMATEX* p1, const WAVEFORMATEX* p2,
                  const WAVEFORMATEX* dst) {
    struct Hop {
        const WAVEFORMATEX* from;
        const WAVEFORMATEX* to;
        const char* tag;
        int result;
    };
    std::vector<Hop> hops;
    if (!p1) {
        hops.push_back({src, dst, "CheckPossConv_1", src && src->wFormatTag == WAVE_FORMAT_PCM ? 0 : -1});
    } else if (!p2) {
        hops.push_back({src, p1, "CheckPossConv_2", -1});
        hops.push_back({p1, dst, "CheckPossConv_3", 0});
    } else {
        hops.push_back({src, p1, "CheckPossConv_2", -1});
        hops.push_back({p1, p2, "CheckPossConv_4", 0});
        hops.push_back({p2, dst, "CheckPossConv_5", 0});
    }
    for (const Hop& h : hops) {
        HACMSTREAM stream = nullptr;
        // A hop with a null end keeps this code and fails without a call to the ACM.
        MMRESULT r = MMSYSERR_INVALPARAM;
        if (h.from && h.to)
            r = acmStreamOpen(&stream, nullptr, Mutable(h.from), Mutable(h.to), nullptr, 0, 0,
                              ACM_STREAMOPENF_NONREALTIME);
        if (r == 0) {
            acmStreamClose(stream, 0);
            continue;
        }
        SetMM(h.tag, r, "");
        theLastError.AddDetails(theLastError.WFmtDetails(src));
        theLastError.AddDetails(theLastError.WFmtDetails(p1));
        theLastError.AddDetails(theLastError.WFmtDetails(p2));
        theLastError.AddDetails(theLastError.WFmtDetails(dst));
        return h.result;
    }
    return 1;
}

namespace {
struct ChannelSums {
    DWORD peak = 0;
    double sum = 0, sumSq = 0, sumRoot = 0;
};

// The flags are template arguments, so sums that are not wanted cost nothing in the loop. `acc`
// needs one entry per channel, and `data` must hold all the frames, with their channels
// interleaved.
template <bool Peak, bool Mean, bool Rms, bool Root, typename Magnitude>
void Accumulate(const BYTE* data, DWORD frames, WORD channels, DWORD bytesPerSample, Magnitude mag,
                std::vector<ChannelSums>& acc) {
    const BYTE* p = data;
    for (DWORD n = 0; n < frames; ++n) {
        for (WORD c = 0; c < channels; ++c, p += bytesPerSample) {
            const DWORD d = mag(p);
            ChannelSums& s = acc[c];
            if constexpr (Peak)
                if (d > s.peak)
                    s.peak = d;
            if constexpr (Mean)
                s.sum += d;
            if constexpr (Rms)
                s.sumSq += static_cast<double>(d) * d;
            if constexpr (Root)
                s.sumRoot += std::sqrt(static_cast<double>(d));
        }
    }
}

template <typename Magnitude>
void AccumulateAny(const BYTE* data, DWORD frames, WORD channels, DWORD bps, DWORD flags, Magnitude mag,
                   std::vector<ChannelSums>& acc) {
    // The meters ask for the peak alone: that path does nothing else per sample.
    if (flags == LEVEL_PEAK)
        Accumulate<true, false, false, false>(data, frames, channels, bps, mag, acc);
    else
        Accumulate<true, true, true, true>(data, frames, channels, bps, mag, acc);
}
} // namespace

// Measures 8 or 16-bit PCM on one scale, where full swing is 65536: an 8-bit 0 gives 128 * 512 and
// a 16-bit -32768 gives 32768 * 2. Other formats, empty input or no known flag leave all results
// zero, as do the fields not asked for.
void GetLevelStat(const BYTE* data, DWORD length, const WAVEFORMATEX* format, LevelStat& out, DWORD flags) {
    out = LevelStat{};
    flags &= LEVEL_PEAK | LEVEL_MEAN | LEVEL_RMS | LEVEL_SQMEANROOT;
    if (!data || !format || !length || !flags || format->wFormatTag != WAVE_FORMAT_PCM ||
        (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) || format->nChannels == 0)
        return;
    const WORD channels = format->nChannels;
    const DWORD bps = format->wBitsPerSample / 8;
    // An incomplete frame at the end is left out: 7 bytes of 16-bit stereo are one frame.
    const DWORD frames = length / bps / channels;
    if (frames == 0)
        return;
    std::vector<ChannelSums> acc(channels);
    if (bps == 1)
        AccumulateAny(data, frames, channels, bps, flags,
                      [](const BYTE* p) { return static_cast<DWORD>(std::abs(static_cast<int>(*p) - 128) * 512); },
                      acc);
    else
        AccumulateAny(data, frames, channels, bps, flags,
                      [](const BYTE* p) {
                          // The two bytes are joined low byte first and only then given their
                          // sign, which also works at odd addresses.
                          const int s = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
                          return static_cast<DWORD>(std::abs(s) * 2);
                      },
                      acc);
    ULONGLONG mean = 0, rms = 0, root = 0;
    DWORD peak = 0;
    for (const ChannelSums& s : acc) {
        if (s.peak > peak)
            peak = s.peak;
        // Each channel is worked out by itself before averaging. For magnitudes 0 and 100 the mean
        // is 50, the RMS 70.7, stored as 71, and the squared mean of the roots (0 + 10) / 2 is 25.
        mean += static_cast<ULONGLONG>(s.sum / frames);
        rms += static_cast<ULONGLONG>(std::sqrt(s.sumSq / frames) + 0.49);
        const double m = s.sumRoot / frames;
        root += static_cast<ULONGLONG>(m * m + 0.49);
    }
    // The peak is that of the loudest channel, while the other values are averages over the
    // channels. Full negative swing reaches 65536 and is held to 65535.
    if (flags & LEVEL_PEAK)
        out.Peak = peak >= 65536 ? 65535 : peak;
    if (flags & LEVEL_MEAN)
        out.Mean = static_cast<DWORD>(mean / channels);
    if (flags & LEVEL_RMS)
        out.Rms = static_cast<DWORD>(rms / channels);
    if (flags & LEVEL_SQMEANROOT)
        out.SqMeanRoot = static_cast<DWORD>(root / channels);
}

// Copies a format out of raw bytes, or returns null if they are too few for the structure or for
// the extra bytes it announces. Bytes behind the format are ignored.
WFmtPtr WFmtFromBytes(const BYTE* bytes, size_t length) {
    if (!bytes || length < sizeof(WAVEFORMATEX))
        return nullptr;
    WAVEFORMATEX head;
    // Copied first, as the bytes may not be aligned for the structure.
    std::memcpy(&head, bytes, sizeof head);
    // PCM has no extra bytes, so whatever cbSize says is neither checked nor kept.
    if (head.wFormatTag == WAVE_FORMAT_PCM) {
        WFmtPtr f = AllocWFmt(sizeof head);
        std::memcpy(f.get(), &head, sizeof head);
        f->cbSize = 0;
        return f;
    }
    // A cbSize of 2 needs 18 + 2 = 20 bytes; with 19 the result is null.
    const size_t size = sizeof(WAVEFORMATEX) + head.cbSize;
    if (size > length)
        return nullptr;
    WFmtPtr f = AllocWFmt(static_cast<UINT>(size));
    std::memcpy(f.get(), bytes, size);
    return f;
}
