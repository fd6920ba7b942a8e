// Reading RIFF WAVE files into a CWaveFile.

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "TextHelpers.h"
#include "WaveFile.h"

#include <cstring>
#include <vector>

namespace {
// Bookmark and INFO chunks are read whole into memory; bigger ones are not ours and are skipped.
constexpr DWORD kMaxMetaChunk = 16u << 20;

bool IdIs(const BYTE* p, const char* id) {
    return CString(reinterpret_cast<const char*>(p), 4).CompareNoCase(id) == 0;
}

struct OpenFail {
    const char* tag;
    DWORD code;
    CString details;
};

CString Hex32(ULONGLONG v) {
    DWORD lo = static_cast<DWORD>(v), hi = static_cast<DWORD>(v >> 32);
    return hi ? HexDumpText(&hi, 4) + HexDumpText(&lo, 4) : HexDumpText(&lo, 4);
}
} // namespace

BOOL CWaveFile::OpenWAVFile(const char* path) {
    CString p = path ? path : "";
    m_inPlace = TRUE;
    m_hasFact = FALSE;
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
        bool dataSeen = false;
        DWORD dataOffset = 0, dataSize = 0;
        DWORD fmtSize = 0;
        while (remaining > 0) {
            if (remaining < 8)
                throw OpenFail{"CWaveFile::OpenWAVFile_4", 0, Hex32(remaining)};
            BYTE ch[8];
            if (m_openFile.Read(ch, 8) != 8)
                throw OpenFail{"CWaveFile::OpenWAVFile_4", 0, Hex32(remaining)};
            remaining -= 8;
            DWORD size = GetLE32(ch + 4);
            if (size > remaining)
                throw OpenFail{"CWaveFile::OpenWAVFile_5", 0, Hex32(remaining) + Hex32(size)};
            DWORD bodyAt = static_cast<DWORD>(L - remaining);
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
        m_books->FinishLoad();
        if (!IsKnownWFmt(m_fileFmt.get())) {
            theLastError.Set("CWaveFile::OpenWAVFile_8", 0, FormatRes(IDS_WF_UNSUPPORTED, p),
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
        return TRUE;
    } catch (OpenFail& f) {
        if (f.tag)
            theLastError.Set(f.tag, f.code, "", f.details, 0);
        if (theLastError.GetText().IsEmpty())
            theLastError.SetText(FormatRes(IDS_WF_NOT_VALID, p));
    } catch (CFileException* e) {
        theLastError.Set("CWaveFile::OpenWAVFile_9", static_cast<DWORD>(e->m_cause), GetFileExcText(e),
                         FileExcDetails(e) + HexDumpTextSz(p), 0);
        e->Delete();
    }
    dict::audio::ReportError();
    m_openFile.Abort();
    m_segs.RemoveAll();
    m_segCursor = -1;
    UpdateLen();
    return FALSE;
}

void CWaveFile::ReadInfoChunk(const BYTE* body, DWORD size) {
    if (!body)
        return;
    DWORD off = 0;
    while (size - off >= 8) {
        const BYTE* h = body + off;
        DWORD sub = GetLE32(h + 4);
        if (sub > size - off - 8)
            break;
        const BYTE* p = h + 8;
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
        }
        DWORD step = 8 + sub + (sub & 1);
        if (step > size - off)
            break;
        off += step;
    }
}
