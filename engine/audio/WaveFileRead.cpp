// Reading RIFF WAVE files into a CWaveFile.

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "MsgBoxHook.h"
#include "RiffChunk.h"
#include "TextHelpers.h"
#include "WaveFile.h"

#include <cstring>
#include <vector>

namespace {
// Bookmark and INFO chunks are read whole into memory; bigger ones are not ours and are skipped.
constexpr DWORD kMaxMetaChunk = 16u << 20;

struct OpenFail {
    const char* tag;
    DWORD code;
    CString details;
};

CString Hex32(ULONGLONG v) {
    DWORD lo = static_cast<DWORD>(v), hi = static_cast<DWORD>(v >> 32);
    return hi ? HexDumpText(&hi, 4) + HexDumpText(&lo, 4) : HexDumpText(&lo, 4);
}

// WAVE_FORMAT_EXTENSIBLE whose sub-format is one of the plain formats without extra bytes (PCM,
// IEEE float, A-law, mu-law) becomes that plain format: the valid-bits field and the speaker
// mask add nothing the engine plays by. Any other sub-format stays as it is, and the codec
// manager decides. TRUE when the format was changed.
bool PlainFromExtensible(WAVEFORMATEX* f, DWORD bodySize) {
    constexpr WORD kExtensible = 0xFFFE;
    static const BYTE kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                       0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (f->wFormatTag != kExtensible || bodySize < 40 || f->cbSize < 22)
        return false;
    const BYTE* b = reinterpret_cast<const BYTE*>(f);
    DWORD sub = GetLE32(b + 24);
    WORD valid = GetLE16(b + 18);
    if (std::memcmp(b + 28, kGuidTail, sizeof kGuidTail) != 0 || valid > f->wBitsPerSample)
        return false;
    if (sub != WAVE_FORMAT_PCM && sub != 3 && sub != WAVE_FORMAT_ALAW && sub != WAVE_FORMAT_MULAW)
        return false;
    f->wFormatTag = static_cast<WORD>(sub);
    std::memset(reinterpret_cast<BYTE*>(f) + sizeof(WAVEFORMATEX), 0, bodySize - sizeof(WAVEFORMATEX));
    f->cbSize = 0;
    return true;
}

// Which format a file the engine cannot play has, where the user may know it by name (sample
// formats of more bits than the engine plays): " 24-bit PCM is not supported.", or nothing.
CString NameUnplayable(const WAVEFORMATEX* f) {
    const bool pcm = f->wFormatTag == WAVE_FORMAT_PCM && f->wBitsPerSample != 8 && f->wBitsPerSample != 16;
    const bool real = f->wFormatTag == 3; // IEEE float
    if (!(pcm || real) || f->wBitsPerSample == 0)
        return CString();
    CString kind;
    kind.Format(pcm ? "%u-bit PCM" : "%u-bit floating-point PCM", static_cast<unsigned>(f->wBitsPerSample));
    return " " + FormatRes(IDS_WF_NOT_SUPPORTED, kind);
}

// Up to n bytes of the file at an offset, the file position put back where it was.
DWORD Peek(CFile64& file, ULONGLONG at, BYTE* out, DWORD n) {
    const ULONGLONG back = file.GetPosition64();
    file.Seek64(static_cast<DWORD>(at), static_cast<LONG>(at >> 32), CFile::begin);
    DWORD got = 0;
    while (got < n) {
        const UINT r = file.Read(out + got, n - got);
        if (r == 0)
            break;
        got += r;
    }
    file.Seek64(static_cast<DWORD>(back), static_cast<LONG>(back >> 32), CFile::begin);
    return got;
}

// A chunk header: four printable characters and a size that fits in what follows it.
bool LooksLikeChunk(const BYTE* h, DWORD have, DWORD room) {
    if (have < 8 || room < 8)
        return false;
    for (int i = 0; i < 4; ++i)
        if (h[i] < 0x20 || h[i] > 0x7E)
            return false;
    return GetLE32(h + 4) <= room - 8;
}

// What taggers append to a finished file behind its RIFF end: an ID3v1 tag (the last 128 bytes), an
// ID3v2 tag or an APE tag. None of it is audio.
bool IsAppendedTag(const BYTE* h, DWORD have, ULONGLONG rest) {
    if (have >= 3 && rest == 128 && std::memcmp(h, "TAG", 3) == 0)
        return true;
    if (have >= 3 && std::memcmp(h, "ID3", 3) == 0)
        return true;
    return have >= 8 && std::memcmp(h, "APETAGEX", 8) == 0;
}
} // namespace

BOOL CWaveFile::OpenWAVFile(const char* path) {
    CString p = path ? path : "";
    m_inPlace = TRUE;
    m_hasFact = FALSE;
    m_cutShort = FALSE;
    m_factCount = 0xFFFFFFFFu;
    m_infoKept.clear();
    UINT maxFmt = GetMaxSizeWFmt();
    if (maxFmt == 0) {
        theLastError.AddPoint("CWaveFile::OpenWAVFile_6");
        dict::audio::ReportError();
        return FALSE;
    }
    if (maxFmt < sizeof(WAVEFORMATEX))
        maxFmt = sizeof(WAVEFORMATEX);
    m_fileFmt = AllocWFmt(maxFmt);
    m_segs.RemoveAll();
    m_segCursor = -1;
    m_length = 0;

    try {
        CFileException fe;
        if (!m_openFile.Open(p, CFile::modeRead | GetShareMode(), &fe)) {
            theLastError.Set("CWaveFile::OpenWAVFile_9", static_cast<DWORD>(fe.m_cause), GetFileExcText(&fe),
                             FileExcDetails(&fe), 0);
            throw OpenFail{nullptr, 0, CString()};
        }
        ULONGLONG L = m_openFile.GetLength64();
        m_nonAudio = L;
        if (L >= 0x100000000ull)
            throw OpenFail{"CWaveFile::OpenWAVFile_1", 0, Hex32(L)};
        if (L < 12)
            throw OpenFail{"CWaveFile::OpenWAVFile_2", 0, Hex32(L)};
        BYTE head[12];
        if (m_openFile.Read(head, 12) != 12)
            throw OpenFail{"CWaveFile::OpenWAVFile_2", 0, Hex32(L)};
        if (!IdIs(head, "RIFF") || !IdIs(head + 8, "WAVE"))
            throw OpenFail{"CWaveFile::OpenWAVFile_3", 0, HexDumpText(head, 4) + HexDumpText(head + 8, 4)};

        DWORD remaining = static_cast<DWORD>(L - 12);
        // A RIFF size beyond the file's end (one missing pad byte aside): the file was cut short.
        // The size is not used otherwise: the chunks are read up to the physical end.
        const ULONGLONG riffEnd = static_cast<ULONGLONG>(GetLE32(head + 4)) + 8;
        bool cutShort = riffEnd > L + 1;
        bool overrun = false; // the walk behind the data met something that is no whole chunk
        bool dataSeen = false;
        bool unfinished = false; // the writer never wrote the data size
        DWORD dataOffset = 0, dataSize = 0;
        DWORD fmtSize = 0;
        while (remaining > 0) {
            // A RIFF size that ends the file's chunks stands: a tag a tagger appended behind it is
            // no chunk and no audio.
            if (dataSeen && riffEnd >= 12 && L - remaining == riffEnd) {
                BYTE t[8] = {};
                if (IsAppendedTag(t, Peek(m_openFile, riffEnd, t, sizeof t), remaining))
                    break;
            }
            if (remaining < 8 && dataSeen) {
                cutShort = overrun = true;
                break;
            }
            if (remaining < 8)
                throw OpenFail{"CWaveFile::OpenWAVFile_4", 0, Hex32(remaining)};
            BYTE ch[8];
            if (m_openFile.Read(ch, 8) != 8)
                throw OpenFail{"CWaveFile::OpenWAVFile_4", 0, Hex32(remaining)};
            remaining -= 8;
            DWORD size = GetLE32(ch + 4);
            if (size > remaining) {
                // A data chunk that runs past the end, or any chunk behind it that does, is what a
                // writer that stopped early leaves: the sound that is there opens (whole blocks,
                // cut below), the rest of the walk ends. Anything else is damage.
                if (!dataSeen && !IdIs(ch, "data"))
                    throw OpenFail{"CWaveFile::OpenWAVFile_5", 0, Hex32(remaining) + Hex32(size)};
                cutShort = true;
                if (!IdIs(ch, "data")) {
                    overrun = true;
                    break;
                }
                size = remaining;
            }
            DWORD bodyAt = static_cast<DWORD>(L - remaining);
            if (size == 0 && remaining > 0 && !dataSeen && IdIs(ch, "data")) {
                // A data size of 0 with bytes behind it: the header written before the first sample
                // and never brought up to date (a recorder that was killed). Unless a RIFF size
                // beyond it (or a chunk of ours) and a chunk behind it show a sound that is really
                // empty, the audio runs to the RIFF end, or to the file's end when the RIFF size
                // says nothing.
                BYTE next[8] = {};
                const DWORD have = Peek(m_openFile, bodyAt, next, sizeof next);
                const bool riffAfter = riffEnd > bodyAt && riffEnd <= L;
                const bool known = IdIs(next, "LIST") || IdIs(next, "cue ") || IdIs(next, "fact");
                if (!((riffAfter || known) && LooksLikeChunk(next, have, remaining))) {
                    size = riffAfter ? static_cast<DWORD>(riffEnd - bodyAt) : remaining;
                    unfinished = cutShort = true;
                }
            }
            remaining -= size;
            bool skip = true;
            if (IdIs(ch, "fmt ")) {
                if (dataSeen)
                    m_inPlace = FALSE;
                if (size > maxFmt)
                    throw OpenFail{"CWaveFile::OpenWAVFile_6", 0, Hex32(maxFmt) + Hex32(size)};
                std::memset(m_fileFmt.get(), 0, maxFmt);
                if (m_openFile.Read(m_fileFmt.get(), size) != size)
                    throw OpenFail{"CWaveFile::OpenWAVFile_4", 0, Hex32(size)};
                skip = false;
                fmtSize = size;
                WAVEFORMATEX* f = m_fileFmt.get();
                if (PlainFromExtensible(f, size))
                    m_inPlace = FALSE;
                if (f->wFormatTag == WAVE_FORMAT_PCM) {
                    if (size != 14 && size != 18)
                        m_inPlace = FALSE;
                    f->cbSize = 0;
                } else if (size < sizeof(WAVEFORMATEX)) {
                    f->cbSize = 0; // no extra size field: no extra bytes
                } else if (sizeof(WAVEFORMATEX) + f->cbSize > size) {
                    // the extra bytes it announces are not in its chunk
                    throw OpenFail{"CWaveFile::OpenWAVFile_10", 0, Hex32(size) + HexDumpText(f, sizeof *f)};
                }
                if (!f->wFormatTag || !f->nAvgBytesPerSec || !f->nBlockAlign)
                    throw OpenFail{"CWaveFile::OpenWAVFile_7", 0, theLastError.WFmtDetails(f)};
                FixAdpcmByteRate(f, size); // ffmpeg writes 16000 for its ADPCM files
            } else if (IdIs(ch, "data")) {
                dataSeen = true;
                dataOffset = bodyAt;
                dataSize = size;
            } else if (IdIs(ch, "cue ")) {
                if (!dataSeen)
                    m_inPlace = FALSE;
                if (size >= 1 && size <= kMaxMetaChunk) {
                    std::vector<BYTE> body(size);
                    if (m_openFile.Read(body.data(), size) != size)
                        throw OpenFail{"CWaveFile::OpenWAVFile_4", 0, Hex32(size)};
                    skip = false;
                    m_books->ReadChunk("cue ", body.data(), size);
                }
            } else if (IdIs(ch, "LIST")) {
                if (!dataSeen)
                    m_inPlace = FALSE;
                if (size > 4 && size <= kMaxMetaChunk) {
                    std::vector<BYTE> body(size);
                    if (m_openFile.Read(body.data(), size) != size)
                        throw OpenFail{"CWaveFile::OpenWAVFile_4", 0, Hex32(size)};
                    skip = false;
                    if (IdIs(body.data(), "adtl"))
                        m_books->ReadChunk("adtl", body.data() + 4, size - 4);
                    else if (IdIs(body.data(), "INFO"))
                        ReadInfoChunk(body.data() + 4, size - 4);
                }
            } else if (IdIs(ch, "fact")) {
                if (dataSeen)
                    m_inPlace = FALSE;
                m_hasFact = TRUE;
                BYTE count[4];
                if (size >= 4 && m_openFile.Read(count, 4) == 4)
                    m_factCount = GetLE32(count);
            } else if (!dataSeen) {
                m_inPlace = FALSE;
            }
            // A last chunk of odd size may come without its pad byte.
            DWORD pad = (size & 1) && remaining > 0 ? 1 : 0;
            remaining -= pad;
            if (skip || pad) {
                ULONGLONG next = L - remaining;
                m_openFile.Seek64(static_cast<DWORD>(next), 0, CFile::begin);
            }
        }
        (void)fmtSize;
        // A recording whose writer stopped between two updates of its header: the data chunk ends
        // where the RIFF size says the file does, and what follows is no chunk but more of the
        // recording's audio, up to the file's end.
        if (overrun && static_cast<ULONGLONG>(dataOffset) + dataSize == riffEnd && riffEnd < L)
            dataSize = static_cast<DWORD>(L - dataOffset);
        if (cutShort) {
            // only whole blocks of the sound that is there
            DWORD block = m_fileFmt->nBlockAlign ? m_fileFmt->nBlockAlign : 1;
            dataSize -= dataSize % block;
        }
        m_books->FinishLoad();
        if (!IsKnownWFmt(m_fileFmt.get())) {
            theLastError.Set("CWaveFile::OpenWAVFile_8", 0,
                             FormatRes(IDS_WF_UNSUPPORTED, p) + NameUnplayable(m_fileFmt.get()),
                             theLastError.WFmtDetails(m_fileFmt.get()), 0);
            throw OpenFail{nullptr, 0, CString()};
        }
        m_fileFmt = CopyWFmt(m_fileFmt.get());
        m_mp3File.MP3TypeFile = 1;
        if (dataSize)
            m_segs.Add(WaveSeg{0, dataSize, dataOffset, 0});
        m_dataOffset = dataOffset;
        m_dataSize = dataSize;
        m_audioOffset = dataOffset;
        UpdateLen();
        m_nonAudio = L - dataSize;
        RefreshNames();
        m_books->AlignAll();
        if (cutShort) {
            // The header claims more than the file holds: the sound as opened differs from what
            // the file says, so a save (which writes a correct header) is offered, and the user
            // is told. The automation engine has nobody to tell.
            m_cutShort = TRUE;
            m_modified |= WFMOD_AUDIO;
            if (!dict::audio::IsAutomationEngine())
                dict::ShowMessageBox(nullptr, FormatRes(unfinished ? IDS_WF_UNFINISHED : IDS_WF_CUT_SHORT, p),
                                     "", MB_OK | MB_ICONINFORMATION);
        }
        return TRUE;
    } catch (OpenFail& f) {
        NoteOpenFault(f.tag, f.code, f.details, p);
    } catch (CFileException* e) {
        NoteOpenFileExc("CWaveFile::OpenWAVFile_9", e, p);
    }
    AbandonOpen();
    return FALSE;
}

void CWaveFile::NoteOpenFault(const char* tag, DWORD code, const CString& details, const CString& path) {
    if (tag)
        theLastError.Set(tag, code, "", details, 0);
    if (theLastError.GetText().IsEmpty())
        theLastError.SetText(FormatRes(IDS_WF_NOT_VALID, path));
}

void CWaveFile::NoteOpenFileExc(const char* tag, CFileException* e, const CString& path) {
    theLastError.Set(tag, static_cast<DWORD>(e->m_cause), GetFileExcText(e),
                     FileExcDetails(e) + HexDumpTextSz(path), 0);
    e->Delete();
}

void CWaveFile::AbandonOpen() {
    dict::audio::ReportError();
    m_openFile.Abort();
    m_segs.RemoveAll();
    m_segCursor = -1;
    UpdateLen();
}

void CWaveFile::ReadInfoChunk(const BYTE* body, DWORD size) {
    if (!body)
        return;
    ForEachSubChunk(body, size, [&](const BYTE* h, const BYTE* p, DWORD sub) {
        auto text = [&]() {
            DWORD n = 0;
            while (n < sub && p[n])
                ++n;
            return CString(reinterpret_cast<const char*>(p), static_cast<int>(n));
        };
        if (IdIs(h, "ICMT")) {
            m_notes = text();
        } else if (IdIs(h, "ICMM")) {
            m_recComment = text();
        } else if (IdIs(h, "ISRT") && sub >= 8) {
            m_startTime.dwLowDateTime = GetLE32(p);
            m_startTime.dwHighDateTime = GetLE32(p + 4);
        } else if (IdIs(h, "ISPT") && sub >= 8) {
            m_stopTime.dwLowDateTime = GetLE32(p);
            m_stopTime.dwHighDateTime = GetLE32(p + 4);
        } else if (IdIs(h, "ISBS") && sub >= 4) {
            m_partCount = static_cast<int>(GetLE32(p));
        } else if (!IdIs(h, "ICMT") && !IdIs(h, "ICMM") && !IdIs(h, "ISRT") && !IdIs(h, "ISPT") &&
                   !IdIs(h, "ISBS")) {
            // Title, artist, software ...: kept as they were read, and written back on save.
            KeepSubChunk(m_infoKept, h, sub);
        }
    });
}
