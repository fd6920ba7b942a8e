// Decoding a DSS dictation file through the DSS decoder module into a PCM work file, with its index
// marks as bookmarks and its header as file notes.

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "FileDSS.h"
#include "FileHelpers.h"
#include "TextHelpers.h"
#include "Time.h"
#include "WaveEdit.h"
#include "WaveFile.h"
#include "WaveView.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {
// Turns a DSS dictation into an ordinary PCM work file by driving the decoder module in a fixed
// order: initialise, set the folder, set the file, start playback, then fetch blocks until none is
// left. The blocks are appended behind a WAV header in a temporary file, and one segment then
// covers all the audio. Index marks and header notes are read after decoding, and a failure there
// does not undo the sound. Earlier failures store their details in theLastError and throw DssFail
// to a common tail that clears the partial state.
constexpr UINT IDS_DSS_INVALID = 58844;   // "The '%s' file is an invalid DSS file."
constexpr UINT IDS_DSS_JOB = 58848;       // "Job Number: %d"
constexpr UINT IDS_DSS_AUTHOR = 58849;    // "Author ID: %s"
constexpr UINT IDS_DSS_CREATED = 58850;   // "Created Date: %s"
constexpr UINT IDS_DSS_COMPLETED = 58851; // "Completed Date: %s"
constexpr UINT IDS_DSS_NOTES = 58852;     // "Notes: %s"
constexpr int kMaxMarks = 16;

// Carries no data: the thrower has filled theLastError, or has cleared report where no message is
// wanted.
struct DssFail {};

// A text field of the header block: up to width bytes, ending at the first NUL; the header's code
// page (Latin-1 here) turned into UTF-8; blanks trimmed at both ends.
CString HeaderText(const BYTE* p, size_t width) {
    std::string s;
    // The width is tested before the byte, so a field that fills its whole width without a NUL is
    // not read past its end.
    for (size_t i = 0; i < width && p[i]; ++i) {
        BYTE c = p[i];
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else {
            // Latin-1 codes from 0x80 up need two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then
            // 0x80 | 0x29 = 0xA9.
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    CString t(s.c_str());
    t.Trim();
    return t;
}

// Reads exactly two bytes, and a byte that is no digit counts as 0 in its place: "42" gives 42, "7
// " gives 70, two blanks give 0.
int TwoDigits(const BYTE* p) {
    auto d = [](BYTE c) { return c >= '0' && c <= '9' ? c - '0' : 0; };
    return d(p[0]) * 10 + d(p[1]);
}

// Six two-digit fields (year, month, day, hour, minute, second) as a local time, shown in the
// default form. A two-digit year below 50 is 20yy, else 19yy.
CString HeaderDate(const BYTE* p) {
    SYSTEMTIME st{};
    int yy = TwoDigits(p);
    // The boundary values are 49, which gives 2049, and 50, which gives 1950.
    st.wYear = static_cast<WORD>(yy < 50 ? 2000 + yy : 1900 + yy);
    st.wMonth = static_cast<WORD>(TwoDigits(p + 2));
    st.wDay = static_cast<WORD>(TwoDigits(p + 4));
    st.wHour = static_cast<WORD>(TwoDigits(p + 6));
    st.wMinute = static_cast<WORD>(TwoDigits(p + 8));
    st.wSecond = static_cast<WORD>(TwoDigits(p + 10));
    FILETIME local{0, 0}, utc{0, 0};
    // A date that cannot be converted, such as month 0 from a blank field, leaves utc at zero, and
    // that zero time is what gets formatted.
    if (::SystemTimeToFileTime(&st, &local))
        ::LocalFileTimeToFileTime(&local, &utc);
    return FileTimeToText(utc, 0);
}
} // namespace

// Returns 1 with the decoded sound in the work file, or 0 with the work file, segments and
// bookmarks emptied. It does not return early: every failure passes through the tail, which also
// sends the end message of a background decode.
int CWaveFile::OpenDSSFile(const char* path) {
    CString p = path ? path : "";
    CFileDSS* dss = dict::audio::GetDSSBinding();
    bool ok = false;
    bool report = true;
    // The previous sound's segments go before the first step that can fail.
    m_segs.RemoveAll();
    m_segCursor = -1;
    m_length = 0;
    try {
        if (!dss) {
            theLastError.Set("CWaveFile::OpenDSSFile_1", 0, FormatRes(IDS_WF_NOT_VALID, p), HexDumpTextSz(p),
                             0);
            throw DssFail{};
        }
        int r = dss->InitDecoder();
        if (r) {
            theLastError.Set("CWaveFile::OpenDSSFile_1", static_cast<DWORD>(r), GetDssErrText(r), "", 0);
            throw DssFail{};
        }
        // the module takes the folder (with its trailing "/") and the path in buffers of 260 and
        // 261 characters: longer ones are refused rather than cut
        CString folder = SplitPath(p).driveDir;
        if (folder.GetLength() >= 260 || p.GetLength() >= 261) {
            theLastError.Set("CWaveFile::OpenDSSFile_2", ERROR_FILENAME_EXCED_RANGE,
                             GetWinErrText(ERROR_FILENAME_EXCED_RANGE), HexDumpTextSz(p), 0);
            throw DssFail{};
        }
        // The buffer is zero-filled and the folder is at most 259 characters here, so a
        // terminating NUL remains after the copy. The path below works the same way with 260
        // characters in 261.
        char folderBuf[260] = {};
        std::memcpy(folderBuf, folder.GetString(), static_cast<size_t>(folder.GetLength()));
        r = dss->m_pActiveFolder(folderBuf, 0);
        if (r) {
            theLastError.Set("CWaveFile::OpenDSSFile_2", static_cast<DWORD>(r), GetDssErrText(r),
                             HexDumpTextSz(folder), 0);
            throw DssFail{};
        }
        char pathBuf[261] = {};
        std::memcpy(pathBuf, p.GetString(), static_cast<size_t>(p.GetLength()));
        DWORD total = 0;
        BYTE mode = 0;
        r = dss->m_pActiveFile(pathBuf, &total, &mode);
        // Code 7 gets a text that names the file as invalid; other nonzero codes take the module's
        // own error text.
        if (r == 7) {
            theLastError.Set("CWaveFile::OpenDSSFile_3", 7, FormatRes(IDS_DSS_INVALID, p), HexDumpTextSz(p),
                             0);
            throw DssFail{};
        }
        if (r) {
            theLastError.Set("CWaveFile::OpenDSSFile_3", static_cast<DWORD>(r), GetDssErrText(r),
                             HexDumpTextSz(p), 0);
            throw DssFail{};
        }
        // The maximum reported for formats is raised to the size of WAVEFORMATEX if it is smaller,
        // because the fields below need at least that much.
        UINT maxFmt = std::max<UINT>(GetMaxSizeWFmt(), sizeof(WAVEFORMATEX));
        WFmtPtr fmt = AllocWFmt(maxFmt);
        fmt->wFormatTag = WAVE_FORMAT_PCM;
        fmt->nChannels = 1;
        fmt->wBitsPerSample = 16;
        fmt->nBlockAlign = 2;
        // Mode 2 plays at 8000 Hz, which makes 16000 bytes per second; every other mode plays at
        // 11025 Hz, which makes 22050.
        fmt->nSamplesPerSec = mode == 2 ? 8000 : 11025;
        fmt->nAvgBytesPerSec = fmt->nSamplesPerSec * 2;
        m_fileFmt = CopyWFmt(fmt.get());

        // Replaces the value left by InitDecoder and has to be in place before playback starts.
        // Mode 3 sets one more bit, giving 0xA0065.
        dss->m_dwParam = 0xA0025 | (mode == 3 ? 0x40u : 0u);
        r = dss->m_pStartPlayback(0, 0);
        if (r) {
            theLastError.Set("CWaveFile::OpenDSSFile_4", static_cast<DWORD>(r), GetDssErrText(r), "", 0);
            throw DssFail{};
        }

        // An earlier work file is dropped before the same object is used for the new temporary
        // one.
        m_workFile.Abort();
        CString work;
        DWORD e = dict::audio::GetWorkFolder(work);
        if (e == 0)
            e = m_workFile.CreateTemp(work, dict::audio::GetFilePrefix(), ".wav",
                                      TEMPF_DELETE_ON_CLOSE | TEMPF_NO_COMPRESS);
        if (e) {
            theLastError.Set("CWaveFile::OpenDSSFile_5", e, GetWinErrText(e),
                             HexDumpTextSz(work.IsEmpty() ? dict::audio::OptStr("FoldTemp") : work), 0);
            throw DssFail{};
        }
        m_workIsTarget = FALSE;
        m_workHdr = WavHdrOffs{};
        m_workAudio = 0;
        // The header goes in before the audio size is known. m_workHdr keeps the offsets of its
        // size fields for the UpdateWorkHdr call after decoding.
        std::vector<BYTE> hdr = MakeWavHeader(m_fileFmt.get(), &m_workHdr);
        if (!WriteRentry(&m_workFile, hdr.data(), static_cast<DWORD>(hdr.size()), 0)) {
            report = false; // the writer has reported it
            throw DssFail{};
        }
        DWORD audioStart = static_cast<DWORD>(hdr.size());

        if (m_view) {
            m_view->ProgressAddSteps(1);
            m_view->ProgressNextStep();
        }
        // 64-bit progress: the decoder's total may be 0 or large
        ULONGLONG advanced = 0;
        DWORD written = 0;
        int more = 0;
        do {
            // Checked before each block, so a pause or cancel takes effect between blocks and not
            // inside one.
            if (dict::audio::WaitOrCancel()) {
                report = false; // a cancel is no failure to show
                throw DssFail{};
            }
            if (m_view) {
                // A total of 0 shows 0 percent. The cap is needed because whole blocks can overrun
                // the total: 120 of 100 would otherwise show 120.
                int pct = total ? static_cast<int>(std::min<ULONGLONG>(advanced * 100 / total, 100)) : 0;
                m_view->ProgressSet(pct);
            }
            BYTE* block = nullptr;
            DWORD kind = 0;
            // more is tested only at the loop's end, so a block delivered together with 0 is still
            // written.
            more = dss->m_pDecodeToPCM(&block, &kind);
            if (!block)
                break; // the decoder has nothing more to give
            // The module returns no length, so kind and mode decide it. In mode 2, 480 bytes are
            // 240 samples or 30 ms; in mode 3, 660 bytes are 330 samples, about 30 ms at 11025 Hz.
            DWORD bytes = kind == 1 ? (mode == 3 ? 660u : 480u) : 528u;
            advanced += kind == 1 ? 30 : 24;
            // Segment offsets are 32-bit. The subtraction on the right cannot wrap, whereas adding
            // up the left side could.
            if (written > 0xFFFFFFFFu - audioStart - bytes) {
                theLastError.Set("CWaveFile::OpenDSSFile_8", ERROR_DISK_FULL, GetWinErrText(ERROR_DISK_FULL),
                                 HexDumpTextSz(p), 0);
                throw DssFail{};
            }
            if (!WriteRentry(&m_workFile, block, bytes, 0)) {
                report = false;
                throw DssFail{};
            }
            written += bytes;
            m_workAudio += bytes;
        } while (more != 0);

        // The segment's source offset skips the header. A file that yields no block gets no
        // segment and still opens, with length 0.
        if (written)
            m_segs.Add(WaveSeg{0, written, audioStart, 1});
        UpdateLen();
        m_mp3File.MP3TypeFile = 1;
        RefreshNames();
        UpdateWorkHdr(TRUE);

        // A failure here is reported at once but leaves ok alone, so the sound opens without
        // marks. The header block below behaves the same way.
        if (dss->m_pGetExtIndexMark && dict::audio::OptBool("DSSEnableBM")) {
            DWORD marks[kMaxMarks] = {};
            DWORD count = 0;
            r = dss->m_pGetExtIndexMark(marks, &count);
            if (r) {
                theLastError.Set("CWaveFile::OpenDSSFile_6", static_cast<DWORD>(r), GetDssErrText(r), "", 0);
                dict::audio::ReportError();
            } else {
                // never more marks than the buffer holds, whatever the module says
                m_books->AddIndexMarks(marks, static_cast<int>(std::min<DWORD>(count, kMaxMarks)));
            }
        }
        if (dss->m_pGetHeaderInfoEx && dict::audio::OptBool("DSSEnableHDR")) {
            // The last field read, 100 bytes from offset 188, ends exactly at 288, so this size
            // must not shrink.
            BYTE info[288] = {};
            // This call gets the bare name and extension, unlike m_pActiveFile, which got the full
            // path.
            CString nameExt = SplitPath(p).nameExt;
            r = dss->m_pGetHeaderInfoEx(nameExt, info);
            if (r) {
                theLastError.Set("CWaveFile::OpenDSSFile_7", static_cast<DWORD>(r), GetDssErrText(r), "", 0);
                dict::audio::ReportError();
            } else {
                CString notes;
                // Job number, author and notes are left out when zero or empty; the two dates are
                // added in every case.
                DWORD job = GetLE32(info + 20);
                if (job)
                    notes += FormatRes(IDS_DSS_JOB, static_cast<int>(job)) + "\r\n";
                CString author = HeaderText(info + 1, 16);
                if (!author.IsEmpty())
                    notes += FormatRes(IDS_DSS_AUTHOR, author) + "\r\n";
                // The creation date lies behind the completion date in the block: 12 bytes at 48
                // against 12 bytes at 36.
                notes += FormatRes(IDS_DSS_CREATED, HeaderDate(info + 48)) + "\r\n";
                notes += FormatRes(IDS_DSS_COMPLETED, HeaderDate(info + 36)) + "\r\n";
                CString text = HeaderText(info + 188, 100);
                if (!text.IsEmpty())
                    notes += FormatRes(IDS_DSS_NOTES, text) + "\r\n";
                // FALSE keeps the imported notes from marking the sound as changed.
                SetFileNotes(notes, FALSE);
            }
        }
        if (m_view)
            m_view->ProgressSet(100);
        ok = true;
    } catch (DssFail&) {
    } catch (CFileException* e) {
        // The exception's details are copied out before Delete frees it.
        theLastError.Set("CWaveFile::OpenDSSFile_8", static_cast<DWORD>(e->m_cause), GetFileExcText(e),
                         FileExcDetails(e) + HexDumpTextSz(p), 0);
        e->Delete();
        report = true;
    }
    if (!ok) {
        if (report)
            dict::audio::ReportError();
        // The work file was made to delete itself on close, so dropping it leaves nothing on disk.
        m_workFile.Abort();
        m_workAudio = 0;
        m_segs.RemoveAll();
        m_segCursor = -1;
        UpdateLen();
        m_books->RemoveAll();
    }
    // Only a background DSS decode sends this. When an insert decodes its source, the wait state
    // differs and the source has no view, so the insert sends the one end message.
    if (g_WaitState == WAIT_DSS && m_view)
        m_view->PostWaitThreadEnd(ok ? 1 : 0);
    return ok ? 1 : 0;
}
