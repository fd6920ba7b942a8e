// Raw MPEG audio files in a CWaveFile: opening (ID3v2 skipped, ID3v1 tag kept) and moving positions
// onto frame starts.

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "MpegHdr.h"
#include "TextHelpers.h"
#include "WaveFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
struct Mp3Fail {
    const char* tag;
    CString details;
};

CString Hex64(ULONGLONG v) {
    DWORD lo = static_cast<DWORD>(v), hi = static_cast<DWORD>(v >> 32);
    return hi ? HexDumpText(&hi, 4) + HexDumpText(&lo, 4) : HexDumpText(&lo, 4);
}

// The window searched on each side of a position for frame starts.
constexpr DWORD kAlignWindow = 3461;

// Bytes of a file from a base offset on, for the frame scan.
struct FileRange {
    CFile64* file;
    ULONGLONG base;
};
DWORD ReadFileRange(void* context, DWORD position, BYTE* buffer, DWORD count) {
    auto* r = static_cast<FileRange*>(context);
    const ULONGLONG at = r->base + position;
    r->file->Seek64(static_cast<DWORD>(at), static_cast<LONG>(at >> 32), CFile::begin);
    DWORD got = 0;
    while (got < count) {
        UINT n = r->file->Read(buffer + got, count - got);
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// The average byte rate of a stream: its bytes over its frames' duration. The first frames alone
// can be far from it (a pause at the start is coded with few bits; a Xing or Info frame has a
// bitrate of its own), which puts the length and every position off. The frame count comes from
// a Xing, Info or VBRI header, else from a walk over every frame header. A stream of one bitrate
// without such a header keeps its standard rate.
DWORD StreamAvgBytes(CFile64& file, ULONGLONG start, DWORD audio, const MpegHdr& first, DWORD fallback) {
    BYTE head[2048];
    FileRange range{&file, start};
    const DWORD n = ReadFileRange(&range, 0, head, std::min<DWORD>(sizeof head, audio));
    const MpegInfoFrame info = ParseMpegInfoFrame(head, n);
    DWORD frames = 0;
    if (info.kind != MpegInfoFrame::kNone && info.frames) {
        frames = info.frames;
    } else {
        BOOL variable = FALSE;
        ScanMpegFrames(&ReadFileRange, &range, audio, first, nullptr, &frames, &variable);
        if (!variable)
            return fallback;
    }
    const ULONGLONG samples = static_cast<ULONGLONG>(frames) * MpegSamplesPerFrame(first);
    if (samples == 0)
        return fallback;
    const ULONGLONG avg = (static_cast<ULONGLONG>(audio) * first.GetSampleRate() + samples / 2) / samples;
    return avg >= 1 && avg <= 320000 / 8 ? static_cast<DWORD>(avg) : fallback;
}

// The wave format of a stream whose first frame is a Xing, Info or VBRI header: that frame's
// bitrate is its own (room for the header), the stream's is the next frame's.
void FormatBehindHeaderFrame(CFile64& file, ULONGLONG start, DWORD audio, const MpegHdr& first,
                             MPEGLAYER3WAVEFORMAT* fmt) {
    BYTE head[2048];
    FileRange range{&file, start};
    const DWORD n = ReadFileRange(&range, 0, head, std::min<DWORD>(sizeof head, audio));
    if (ParseMpegInfoFrame(head, n).kind == MpegInfoFrame::kNone)
        return;
    const int len = first.GetFrameLenPad();
    BYTE h[4];
    if (len <= 0 || static_cast<DWORD>(len) + 4 > audio ||
        ReadFileRange(&range, static_cast<DWORD>(len), h, 4) != 4)
        return;
    const MpegHdr next = MpegHdr::FromBytes(h);
    MPEGLAYER3WAVEFORMAT f{};
    if (next.IsLayer3() && next.GetSampleRate() == first.GetSampleRate() && next.IsMono() == first.IsMono() &&
        next.GetWFmt(&f))
        *fmt = f;
}

// The end of the last whole frame of the audio [start, end): what follows it (an APE tag, junk a
// writer left) is no audio. An APE tag is taken off by its footer's size (and kept in *ape, for a
// save to write back), the rest by following the frames of the last stretch. A last frame cut
// short by the end stays.
ULONGLONG EndOfFrames(CFile64& file, ULONGLONG start, ULONGLONG end, const MpegHdr& first,
                      std::vector<BYTE>* ape) {
    constexpr ULONGLONG kMaxTag = 16u << 20;
    BYTE foot[32];
    FileRange range{&file, start};
    ape->clear();
    if (end - start >= 64 && ReadFileRange(&range, static_cast<DWORD>(end - start - 32), foot, 32) == 32 &&
        std::memcmp(foot, "APETAGEX", 8) == 0) {
        const ULONGLONG size = GetLE32(foot + 12) + ((GetLE32(foot + 20) & 0x80000000u) ? 32u : 0u);
        if (size >= 32 && size < end - start) {
            end -= size;
            if (size <= kMaxTag) {
                ape->resize(static_cast<size_t>(size));
                if (ReadFileRange(&range, static_cast<DWORD>(end - start), ape->data(),
                                  static_cast<DWORD>(size)) != size)
                    ape->clear();
            }
        }
    }
    constexpr DWORD kTail = 16384;
    const DWORD audio = static_cast<DWORD>(end - start);
    const DWORD from = audio > kTail ? audio - kTail : 0;
    std::vector<BYTE> tail(audio - from);
    if (ReadFileRange(&range, from, tail.data(), static_cast<DWORD>(tail.size())) != tail.size())
        return end;
    const int sync = FindMpegSync(tail.data(), static_cast<int>(tail.size()));
    if (sync < 0)
        return end;
    size_t at = static_cast<size_t>(sync);
    while (at + 4 <= tail.size()) {
        const MpegHdr h = MpegHdr::FromBytes(&tail[at]);
        const int len = h.IsValid() ? h.GetFrameLenPad() : -1;
        if (len > 0 && h.IsLayer3() && h.GetSampleRate() == first.GetSampleRate() &&
            h.IsMono() == first.IsMono()) {
            if (at + static_cast<size_t>(len) >= tail.size())
                return end; // the last frame ends with the audio, or is cut short by it
            at += static_cast<size_t>(len);
            continue;
        }
        // no frame here: junk between frames, or the frames have ended
        const int again = FindMpegSync(&tail[at + 1], static_cast<int>(tail.size() - at - 1));
        if (again < 0)
            break;
        at += 1 + static_cast<size_t>(again);
    }
    return start + from + at;
}
} // namespace

namespace {
// The header frame of the stream at `at` made again (see RefreshMpegInfoFrame); the file position
// is left anywhere.
void RefreshHeaderFrame(CFile64& file, ULONGLONG at, DWORD bytes, long long samples) {
    BYTE head[2048];
    FileRange range{&file, at};
    const DWORD n = ReadFileRange(&range, 0, head, std::min<DWORD>(sizeof head, bytes));
    if (n < 4)
        return;
    const MpegHdr first = MpegHdr::FromBytes(head);
    const int len = first.IsValid() ? first.GetFrameLenPad() : -1;
    if (len <= 0 || static_cast<DWORD>(len) > n)
        return;
    const MpegInfoFrame info = ParseMpegInfoFrame(head, static_cast<size_t>(len));
    if (info.kind != MpegInfoFrame::kXing && info.kind != MpegInfoFrame::kInfo)
        return;
    std::vector<DWORD> starts;
    ScanMpegFrames(&ReadFileRange, &range, bytes, first, &starts, nullptr, nullptr);
    if (starts.size() < 3 || starts.front() != 0)
        return;
    // a stream the header frame describes already (a save without an edit) keeps the encoder's
    // own frame, seek table and all
    if (samples < 0 && (info.flags & 3) == 3 && info.frames == starts.size() - 2 &&
        info.bytes == starts.back())
        return;
    if (samples >= 0)
        SetMpegInfoPadding(head, static_cast<size_t>(len),
                           static_cast<long long>(starts.size() - 2) * MpegSamplesPerFrame(first) -
                               info.delay - samples);
    WORD crc = 0;
    std::vector<BYTE> buf(64 * 1024);
    for (DWORD p = starts[1]; p < starts.back();) {
        const DWORD got = ReadFileRange(&range, p, buf.data(), std::min<DWORD>(64 * 1024, starts.back() - p));
        if (got == 0)
            return;
        crc = MpegTagCrc(buf.data(), got, crc);
        p += got;
    }
    if (!UpdateMpegInfoFrame(head, static_cast<size_t>(len), starts, crc))
        return;
    file.Seek64(static_cast<DWORD>(at), static_cast<LONG>(at >> 32), CFile::begin);
    file.Write(head, static_cast<UINT>(len));
}
} // namespace

void dict::audio::RefreshMpegInfoFrame(CFile64& file, ULONGLONG at, DWORD bytes, long long samples) {
    RefreshHeaderFrame(file, at, bytes, samples);
    file.SeekToEnd64(); // what is written next follows the stream
}

BOOL CWaveFile::OpenMP3File(const char* path) {
    CString p = path ? path : "";
    UINT maxFmt = GetMaxSizeWFmt();
    if (maxFmt == 0) {
        theLastError.AddPoint("CWaveFile::OpenMP3File_3");
        dict::audio::ReportError();
        return FALSE;
    }
    m_fileFmt = AllocWFmt(std::max<UINT>(maxFmt, sizeof(MPEGLAYER3WAVEFORMAT)));
    m_segs.RemoveAll();
    m_segCursor = -1;
    m_length = 0;
    m_inPlace = TRUE;
    m_hasFact = FALSE;
    try {
        CFileException fe;
        if (!m_openFile.Open(p, CFile::modeRead | GetShareMode(), &fe)) {
            theLastError.Set("CWaveFile::OpenMP3File_5", static_cast<DWORD>(fe.m_cause), GetFileExcText(&fe),
                             FileExcDetails(&fe), 0);
            throw Mp3Fail{nullptr, CString()};
        }
        ULONGLONG L = m_openFile.GetLength64();
        m_nonAudio = L;
        // Positions in the sound are 32-bit: a file of 4 GB or more is refused like a short one.
        if (L < 4 || L >= 0x100000000ull)
            throw Mp3Fail{"CWaveFile::OpenMP3File_1", Hex64(L)};
        ULONGLONG t = GetID3v2Size(&m_openFile);
        if (t >= L)
            t = 0;
        MpegHdr first;
        MPEGLAYER3WAVEFORMAT fmt{};
        int off = ScanMP3Start(&m_openFile, t, &first, &fmt);
        if (off < 0)
            throw Mp3Fail{"CWaveFile::OpenMP3File_2", Hex64(t)};
        std::memcpy(m_fileFmt.get(), &fmt, sizeof fmt);
        const WAVEFORMATEX* f = m_fileFmt.get();
        if (!f->wFormatTag || !f->nAvgBytesPerSec || !f->nBlockAlign)
            throw Mp3Fail{"CWaveFile::OpenMP3File_3", theLastError.WFmtDetails(f)};

        ULONGLONG start = t + static_cast<ULONGLONG>(off);
        ULONGLONG end = L;
        m_mp3File.MP3UseTag = FALSE;
        if (L >= 132) {
            BYTE tag[128];
            m_openFile.Seek64(static_cast<DWORD>(L - 128), 0, CFile::begin);
            UINT got = 0;
            while (got < 128) {
                UINT n = m_openFile.Read(tag + got, 128 - got);
                if (n == 0)
                    break;
                got += n;
            }
            // A tag that would overlap the first frame is audio.
            if (got == 128 && std::memcmp(tag, "TAG", 3) == 0 && L - 128 > start) {
                m_mp3File.MP3UseTag = TRUE;
                std::memcpy(m_mp3File.tag, tag, 128);
                end = L - 128;
            }
        }
        if (!IsKnownWFmt(f)) {
            theLastError.Set("CWaveFile::OpenMP3File_4", 0, FormatRes(IDS_WF_UNSUPPORTED, p),
                             theLastError.WFmtDetails(f), 0);
            throw Mp3Fail{nullptr, CString()};
        }
        end = EndOfFrames(m_openFile, start, end, first, &m_keptTail);
        DWORD audio = static_cast<DWORD>(end - start);
        FormatBehindHeaderFrame(m_openFile, start, audio, first, &fmt);
        std::memcpy(m_fileFmt.get(), &fmt, sizeof fmt);
        m_fileFmt->nAvgBytesPerSec = StreamAvgBytes(m_openFile, start, audio, first, f->nAvgBytesPerSec);
        m_fileFmt = CopyWFmt(m_fileFmt.get());
        m_mp3File.MP3TypeFile = 0;
        m_segs.Add(WaveSeg{0, audio, static_cast<DWORD>(start), 0});
        m_audioOffset = static_cast<DWORD>(start);
        m_dataOffset = static_cast<DWORD>(start);
        m_dataSize = audio;
        UpdateLen();
        m_nonAudio = L - audio;
        RefreshNames();
        return TRUE;
    } catch (Mp3Fail& fail) {
        NoteOpenFault(fail.tag, 0, fail.details, p);
    } catch (CFileException* e) {
        NoteOpenFileExc("CWaveFile::OpenMP3File_5", e, p);
    }
    m_mp3File.MP3UseTag = FALSE;
    AbandonOpen();
    return FALSE;
}

namespace {
// Reads sound bytes at a logical position straight from the segments' files, leaving the sound's
// read position alone; stops at the first short read. Throws the files' exceptions.
DWORD ReadLogical(const WaveSegArray& segs, CFile64& opened, CFile64& work, DWORD pos, BYTE* out,
                  DWORD count) {
    DWORD done = 0;
    for (const WaveSeg& s : segs) {
        if (done == count)
            break;
        DWORD at = pos + done;
        if (!(s.start <= at && at < s.start + s.length))
            continue;
        CFile64* f = s.source == 0 ? &opened : s.source == 1 ? &work : nullptr;
        if (!f || !f->IsOpen())
            break;
        ULONGLONG src = static_cast<ULONGLONG>(s.srcOffset) + (at - s.start);
        f->Seek64(static_cast<DWORD>(src), static_cast<LONG>(src >> 32), CFile::begin);
        DWORD want = std::min(count - done, s.start + s.length - at);
        DWORD got = 0;
        while (got < want) {
            UINT n = f->Read(out + done + got, want - got);
            if (n == 0)
                break;
            got += n;
        }
        done += got;
        if (got < want)
            break;
    }
    return done;
}
} // namespace

BOOL CWaveFile::AlignPosMP3(DWORD* position) const {
    if (!position || !IsMP3Fmt(FALSE))
        return FALSE;
    DWORD p = std::min(*position, m_length);
    if (p == 0 || p == m_length) {
        *position = p;
        return FALSE;
    }
    auto* self = const_cast<CWaveFile*>(this);
    bool readFailed = false;
    auto read = [&](DWORD at, DWORD n, std::vector<BYTE>& buf) {
        buf.assign(n, 0);
        DWORD got = 0;
        try {
            got = ReadLogical(m_segs, self->m_openFile, self->m_workFile, at, buf.data(), n);
        } catch (CFileException* e) {
            e->Delete();
        }
        if (got < n)
            readFailed = true;
        buf.resize(got);
    };

    // The frames around p: the first frame start found in front of p, walked frame by frame
    // until the frame that holds p; its start and its end (the next frame start, or the end of
    // the sound) are the two candidates. Walking frames keeps the result on a frame start even
    // in the last frame, where no second header follows to confirm a sync.
    DWORD back = std::min(p, kAlignWindow);
    DWORD from = p - back;
    std::vector<BYTE> win;
    read(from, std::min<DWORD>(back + kAlignWindow, m_length - from), win);
    int g = FindMpegSync(win.data(), static_cast<int>(win.size()));
    if (g >= 0 && static_cast<DWORD>(g) <= back) {
        DWORD cur = static_cast<DWORD>(g);
        bool ok = true;
        while (true) {
            if (cur + 4 > win.size()) {
                ok = false;
                break;
            }
            MpegHdr h = MpegHdr::FromBytes(win.data() + cur);
            int len = h.IsValid() ? h.GetFrameLenPad() : -1;
            if (len <= 0) {
                ok = false;
                break;
            }
            DWORD next = cur + static_cast<DWORD>(len);
            if (from + next >= m_length) {
                next = m_length - from; // the last frame ends with the sound
            }
            if (next > back) {
                DWORD before = from + cur, after = from + next;
                *position = (after - p <= p - before) ? after : before;
                return TRUE;
            }
            cur = next;
        }
        (void)ok;
    }

    // No frame chain through p: the nearer of the next sync behind p and the last one before it.
    std::vector<BYTE> fwd;
    read(p, std::min(kAlignWindow, m_length - p), fwd);
    int f = FindMpegSync(fwd.data(), static_cast<int>(fwd.size()));
    DWORD e = std::min({p, GetBlockAlign(), kAlignWindow});
    long long bdist = 0;
    bool haveBack = false;
    if (e > 0) {
        std::vector<BYTE> bwd;
        read(p - e, std::min(kAlignWindow, m_length - (p - e)), bwd);
        int b = FindMpegSync(bwd.data(), static_cast<int>(bwd.size()));
        if (b >= 0) {
            haveBack = true;
            bdist = static_cast<long long>(e) - b;
        }
    }
    if (f < 0 && !haveBack)
        return readFailed ? FALSE : TRUE;
    long long target;
    if (f >= 0 && haveBack)
        target = (f <= std::llabs(bdist)) ? static_cast<long long>(p) + f : static_cast<long long>(p) - bdist;
    else if (f >= 0)
        target = static_cast<long long>(p) + f;
    else
        target = static_cast<long long>(p) - bdist;
    target = std::clamp<long long>(target, 0, m_length);
    *position = static_cast<DWORD>(target);
    return TRUE;
}
