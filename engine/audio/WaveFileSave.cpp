// Writing a CWaveFile: the stream save, the in-place rewrite of the chunks behind the audio, the
// converting save, and the work file's header.
//
// A new file is written under a numbered temporary name beside its target, flushed to the disk and
// then renamed over the target in one step: at every moment the target is either the old file or
// the new one, whole.

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "MsAcm.h"
#include "MsgBoxHook.h"
#include "RiffChunk.h"
#include "TextHelpers.h"
#include "WaveFile.h"
#include "WaveView.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// The stream save's buffer: large enough that a copy through it goes as fast as the kernel's own.
constexpr DWORD kStreamBlock = 1u << 20;

void RecordFileExc(const char* tag, CFileException* e) {
    theLastError.Set(tag, e ? static_cast<DWORD>(e->m_cause) : 0, GetFileExcText(e), FileExcDetails(e), 0);
}

CString FolderOf(const CString& path) {
    CString d = SplitPath(path).driveDir;
    while (d.GetLength() > 1 && d.Right(1) == "/")
        d = d.Left(d.GetLength() - 1);
    return d;
}

bool IsZero(const FILETIME& t) {
    return t.dwLowDateTime == 0 && t.dwHighDateTime == 0;
}

// Waits while the running operation is paused; TRUE when it is to be abandoned.
bool WaitOrAbort() {
    while (g_WaitCancel.pause && !g_WaitCancel.abort)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return g_WaitCancel.abort;
}

// The process's file mode creation mask, read without changing it (other threads create files).
mode_t UserUmask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found)
            return static_cast<mode_t>(mask & 0777);
    }
    return 022;
}

void SyncFolder(const CString& folder) {
    int fd = ::open(folder.IsEmpty() ? "." : folder.GetString(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void WriteAt(CFile64& f, ULONGLONG pos, DWORD value) {
    BYTE b[4];
    PutLE32(b, value);
    f.Seek64(static_cast<DWORD>(pos), static_cast<LONG>(pos >> 32), CFile::begin);
    f.Write(b, 4);
}

DWORD SampleCount(double seconds, const WAVEFORMATEX* f) {
    double s = seconds * (f ? f->nSamplesPerSec : 0);
    return s >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(s);
}

} // namespace

namespace dict::audio {
// The samples (per channel) that bytes of audio in the format hold, as a decoder counts them:
// whole blocks times the samples of a block, and for the two ADPCMs what a last short block
// still decodes to. Formats without a fixed block layout fall back to the duration times the
// sample rate (the byte rate of such formats is exact enough).
DWORD ExactSampleCount(const WAVEFORMATEX* f, ULONGLONG bytes) {
    if (!f || !f->nBlockAlign || !f->nAvgBytesPerSec)
        return 0;
    const ULONGLONG block = f->nBlockAlign, ch = f->nChannels ? f->nChannels : 1;
    const ULONGLONG spb =
        f->cbSize >= 2 ? GetLE16(reinterpret_cast<const BYTE*>(f) + sizeof(WAVEFORMATEX)) : 0;
    const ULONGLONG blocks = bytes / block, rest = bytes % block;
    ULONGLONG n = 0;
    switch (f->wFormatTag) {
    case WAVE_FORMAT_PCM:
    case 3: // IEEE float
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        n = blocks;
        break;
    case WAVE_FORMAT_IMA_ADPCM:
        if (!spb)
            return SampleCount(static_cast<double>(bytes) / f->nAvgBytesPerSec, f);
        n = blocks * spb;
        if (rest >= 4 * ch) // a 4-byte header per channel with one sample, then 8 per 4 bytes
            n += std::min(spb, (rest - 4 * ch) / (4 * ch) * 8 + 1);
        break;
    case WAVE_FORMAT_ADPCM:
        if (!spb)
            return SampleCount(static_cast<double>(bytes) / f->nAvgBytesPerSec, f);
        n = blocks * spb;
        if (rest >= 7 * ch) // a 7-byte header per channel with two samples, then one a nibble
            n += std::min(spb, 2 * (rest - 7 * ch) / ch + 2);
        break;
    case WAVE_FORMAT_GSM610:
        if (!spb)
            return SampleCount(static_cast<double>(bytes) / f->nAvgBytesPerSec, f);
        n = blocks * spb;
        break;
    case WAVE_FORMAT_MPEGLAYER3: {
        // whole frames: the byte rate is the frames' average, padding bytes included
        const ULONGLONG spf = f->nSamplesPerSec >= 32000 ? 1152 : 576;
        const double frames =
            static_cast<double>(bytes) * f->nSamplesPerSec / (static_cast<double>(f->nAvgBytesPerSec) * spf);
        n = static_cast<ULONGLONG>(frames + 0.5) * spf;
        break;
    }
    default:
        return SampleCount(static_cast<double>(bytes) / f->nAvgBytesPerSec, f);
    }
    return n >= 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(n);
}
} // namespace dict::audio

using dict::audio::ExactSampleCount;

// ---------------------------------------------------------------------------------------------
// Chunks

DWORD CWaveFile::GetExactSamples(DWORD a, DWORD b) const {
    const WAVEFORMATEX* f = m_fileFmt.get();
    if (!f || b <= a)
        return 0;
    ULONGLONG n = ExactSampleCount(f, b - a);
    // The last block of the opened file holds fewer samples than its room when the file's "fact"
    // says so (an encoder pads the end); a range that takes that block counts only those.
    const ULONGLONG full = ExactSampleCount(f, m_dataSize);
    if (m_factCount == 0xFFFFFFFFu || m_factCount >= full || !f->nBlockAlign || !m_dataSize)
        return static_cast<DWORD>(n);
    const ULONGLONG pad = full - m_factCount;
    const bool padded = f->wFormatTag == WAVE_FORMAT_IMA_ADPCM || f->wFormatTag == WAVE_FORMAT_ADPCM ||
                        f->wFormatTag == WAVE_FORMAT_GSM610;
    if (!padded || pad >= ExactSampleCount(f, f->nBlockAlign))
        return static_cast<DWORD>(n); // a count that is not about a padded last block
    const DWORD dataEnd = m_dataOffset + m_dataSize;
    for (const WaveSeg& s : m_segs)
        if (s.source == 0 && s.length && s.srcOffset + s.length == dataEnd && s.start + s.length > a &&
            s.start + s.length <= b)
            return static_cast<DWORD>(n > pad ? n - pad : 0);
    return static_cast<DWORD>(n);
}

std::vector<BYTE> CWaveFile::MakeInfo() const {
    std::vector<BYTE> v;
    bool any = !m_notes.IsEmpty() || !m_recComment.IsEmpty() || !IsZero(m_startTime) || !IsZero(m_stopTime) ||
               m_partCount != 0 || !m_infoKept.empty();
    if (!any)
        return v;
    Put4(v, "LIST");
    Put32(v, 0);
    Put4(v, "INFO");
    auto text = [&](const char* id, const CString& t) {
        if (t.IsEmpty())
            return;
        DWORD n = static_cast<DWORD>(t.GetLength()) + 1;
        Put4(v, id);
        Put32(v, n);
        for (int i = 0; i < t.GetLength(); ++i)
            v.push_back(static_cast<BYTE>(t[i]));
        v.push_back(0);
        if (n & 1)
            v.push_back(0);
    };
    text("ICMT", m_notes);
    text("ICMM", m_recComment);
    if (!IsZero(m_startTime)) {
        Put4(v, "ISRT");
        Put32(v, 8);
        Put32(v, m_startTime.dwLowDateTime);
        Put32(v, m_startTime.dwHighDateTime);
    }
    if (!IsZero(m_stopTime)) {
        Put4(v, "ISPT");
        Put32(v, 8);
        Put32(v, m_stopTime.dwLowDateTime);
        Put32(v, m_stopTime.dwHighDateTime);
    }
    if (m_partCount != 0) {
        Put4(v, "ISBS");
        Put32(v, 4);
        Put32(v, static_cast<DWORD>(m_partCount));
    }
    v.insert(v.end(), m_infoKept.begin(), m_infoKept.end());
    PutLE32(&v[4], static_cast<DWORD>(v.size() - 8));
    if (v.size() & 1)
        v.push_back(0);
    return v;
}

int CWaveFile::MakeInfoChunk(BYTE* buffer) const {
    std::vector<BYTE> v = MakeInfo();
    if (buffer && !v.empty())
        std::memcpy(buffer, v.data(), v.size());
    return static_cast<int>(v.size());
}

BOOL CWaveFile::IsSameID3Tag(const BYTE* a, const BYTE* b) {
    return std::memcmp(a + 3, b + 3, 125) == 0;
}

BOOL CWaveFile::WriteRawTail(CFile64& file, const MP3SaveOpt& opt) {
    if (!m_keptTail.empty() &&
        !WriteRentry(&file, m_keptTail.data(), static_cast<DWORD>(m_keptTail.size()), 0))
        return FALSE;
    return !opt.MP3UseTag || WriteRentry(&file, opt.tag, 128, 0);
}

BOOL CWaveFile::UseRawMP3Layout(const WAVEFORMATEX* written, const MP3SaveOpt& opt) const {
    return written && written->wFormatTag == WAVE_FORMAT_MPEGLAYER3 && opt.MP3TypeFile == 0;
}

BOOL CWaveFile::WriteWavHeaderTo(CFile64& file, const WAVEFORMATEX* format, double seconds,
                                 ULONGLONG* riffPos, ULONGLONG* factPos, ULONGLONG* dataPos) {
    UINT f = GetSizeWFmt(format);
    std::vector<BYTE> h;
    Put4(h, "RIFF");
    *riffPos = file.GetPosition64() + h.size();
    Put32(h, 0);
    Put4(h, "WAVE");
    Put4(h, "fmt ");
    Put32(h, f);
    size_t at = h.size();
    h.insert(h.end(), reinterpret_cast<const BYTE*>(format), reinterpret_cast<const BYTE*>(format) + f);
    if (format->wFormatTag == WAVE_FORMAT_PCM)
        PutLE16(&h[at + 16], 0);
    if (f & 1)
        h.push_back(0);
    Put4(h, "fact");
    Put32(h, 4);
    *factPos = file.GetPosition64() + h.size();
    Put32(h, SampleCount(seconds, format)); // made exact when the audio is written
    Put4(h, "data");
    *dataPos = file.GetPosition64() + h.size();
    Put32(h, 0);
    return WriteRentry(&file, h.data(), static_cast<DWORD>(h.size()), 0);
}

BOOL CWaveFile::FinishWav(CFile64& file, ULONGLONG riffPos, ULONGLONG factPos, ULONGLONG dataPos,
                          DWORD dataBytes, DWORD samples, const std::vector<BYTE>& books) {
    std::vector<BYTE> tail;
    if (dataBytes & 1)
        tail.push_back(0);
    tail.insert(tail.end(), books.begin(), books.end());
    std::vector<BYTE> info = MakeInfo();
    tail.insert(tail.end(), info.begin(), info.end());
    if (!tail.empty() && !WriteRentry(&file, tail.data(), static_cast<DWORD>(tail.size()), 0))
        return FALSE;
    ULONGLONG len = file.GetLength64();
    WriteAt(file, factPos, samples);
    WriteAt(file, dataPos, dataBytes);
    WriteAt(file, riffPos, static_cast<DWORD>(std::min<ULONGLONG>(len - 8, 0xFFFFFFFFull)));
    file.SeekToEnd64();
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Copying untouched audio inside the kernel

DWORD CWaveFile::CopyWaveTo(CFile64& target, DWORD count, bool& kernelOk) {
    // Steps of a few megabytes keep the progress display and the abort request going.
    constexpr DWORD kKernelStep = 4u << 20;
    if (m_segCursor < 0 || m_segCursor >= m_segs.GetSize() || count == 0)
        return 0;
    const WaveSeg& s = m_segs[m_segCursor];
    if (!(s.start <= m_readPos && m_readPos < s.start + s.length))
        return 0;
    CFile64* from = s.source == 0 ? &m_openFile : s.source == 1 ? &m_workFile : nullptr;
    if (!from || !from->IsOpen())
        return 0;
    DWORD want = std::min({count, kKernelStep, s.start + s.length - m_readPos});
    loff_t in = static_cast<loff_t>(s.srcOffset) + (m_readPos - s.start);
    loff_t out = static_cast<loff_t>(target.GetPosition64());
    // Where source and target lie differently within a memory page, the kernel copies piece by
    // piece and takes about twice as long as the buffer does: then the buffer copies.
    static const long page = std::max(::sysconf(_SC_PAGESIZE), 1L);
    if ((in - out) % page != 0)
        return 0;
    DWORD done = 0;
    while (done < want) {
        ssize_t n = ::copy_file_range(from->GetHandle(), &in, target.GetHandle(), &out, want - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A file system or kernel that cannot: the buffer copies from here on. A full disk
            // or a read fault: the buffer copy of this block meets it and reports it.
            if (n == 0 || (errno != ENOSPC && errno != EIO && errno != EFBIG && errno != EDQUOT))
                kernelOk = false;
            break;
        }
        done += static_cast<DWORD>(n);
    }
    if (done) {
        SeekWave(done, 1);
        target.Seek64(static_cast<DWORD>(out), static_cast<LONG>(static_cast<ULONGLONG>(out) >> 32),
                      CFile::begin);
    }
    return done;
}

// ---------------------------------------------------------------------------------------------
// Putting a finished file into its target's place

void CWaveFile::ReopenOpened(const CString& path) {
    if (path.IsEmpty() || m_openFile.IsOpen())
        return;
    m_openFile.Open(path, CFile::modeRead | GetShareMode(), nullptr);
}

BOOL CWaveFile::CommitTemp(CFile64& temp, const CString& target, const char* tagReplace,
                           const char* tagMove) {
    CString tempName = temp.GetFilePath();
    // The new file keeps the access rights of the file it replaces. A new document of the
    // recorder's user gets the rights the user's mask gives new files; what the automation
    // engine writes for the telephone server stays private to its account.
    struct stat st {};
    if (::stat(target, &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(temp.GetHandle(), st.st_mode & 07777);
    else if (!dict::audio::IsAutomationEngine())
        ::fchmod(temp.GetHandle(), 0666 & ~UserUmask());
    temp.Flush();
    temp.Close();
    if (!::MoveFileEx(tempName, target, MOVEFILE_REPLACE_EXISTING)) {
        DWORD e = ::GetLastError();
        if (e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED || e == ERROR_LOCK_VIOLATION)
            theLastError.Set(tagReplace, e, GetWinErrText(e), HexDumpTextSz(target), 0);
        else
            theLastError.Set(tagMove, e, GetWinErrText(e), HexDumpTextSz(tempName) + HexDumpTextSz(target),
                             0);
        dict::audio::ReportError();
        ::DeleteFile(tempName);
        return FALSE;
    }
    SyncFolder(FolderOf(target));
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Choosing the way

BOOL CWaveFile::SaveFile(const char* path, BOOL selection) {
    CString target = CFile64::GetFullPath(path);
    BOOL ok = FALSE;
    BOOL convert = m_saveFmt && !IsEqualWFmt(m_saveFmt.get(), m_fileFmt.get());
    CString current = GetFilePath();
    CString folder = FolderOf(target);
    const bool sameFile = dict::SamePath(target, current);
    if (selection && sameFile) {
        ok = FALSE;
    } else if (!IsDirExist(folder)) {
        dict::ShowMessageBox(nullptr, FormatRes(IDS_WF_SAVE_NOFOLDER, folder), "", MB_OK | MB_ICONSTOP);
        ok = FALSE;
    } else if (convert) {
        ok = SaveFileConvert(target, selection);
    } else {
        bool sameType = !m_saveFmt || m_mp3Save.MP3TypeFile == m_mp3File.MP3TypeFile;
        bool chunks = (m_modified & (WFMOD_BOOKS | WFMOD_NOTES)) != 0;
        if (sameFile && !selection && !(m_modified & (WFMOD_AUDIO | WFMOD_FORMAT)) && sameType &&
            (!chunks || m_inPlace))
            ok = SaveFilePart();
        else
            ok = SaveFileStream(target, selection);
    }
    m_saveFmt.reset();
    if (g_WaitState != 0 && m_view)
        m_view->PostWaitThreadEnd(ok);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Stream save

BOOL CWaveFile::SaveFileStream(const char* path, BOOL selection) {
    CString target = CFile64::GetFullPath(path);
    CString folder = FolderOf(target);
    if (folder.IsEmpty() || !m_fileFmt)
        return FALSE;
    DWORD a = 0, b = m_length;
    if (selection && m_view) {
        m_view->GetSelection(a, b);
        b = std::min(b, m_length);
        a = std::min(a, b);
    }
    DWORD total = b - a;
    double seconds = static_cast<double>(total) / m_fileFmt->nAvgBytesPerSec;
    if (m_view)
        m_view->ProgressAddSteps(1);
    const MP3SaveOpt& S = m_saveFmt ? m_mp3Save : m_mp3File;
    bool raw = UseRawMP3Layout(m_fileFmt.get(), S);

    CFile64 temp;
    DWORD e = dict::audio::CreateSaveTemp(temp, folder, dict::audio::GetFilePrefix(), ".tmp");
    if (e) {
        theLastError.Set("CWaveFile::SaveFileStream_1", e, GetWinErrText(e), HexDumpTextSz(folder), 0);
        dict::audio::ReportError();
        return FALSE;
    }
    CString tempName = temp.GetFilePath();
    CString opened = m_openFile.IsOpen() ? m_openFile.GetFilePath() : CString();
    const bool replacesOpened = !opened.IsEmpty() && dict::SamePath(opened, target);
    bool ok = false;
    try {
        ULONGLONG riffPos = 0, factPos = 0, dataPos = 0;
        bool good = raw ? m_keptHead.empty() ||
                              WriteRentry(&temp, m_keptHead.data(), static_cast<DWORD>(m_keptHead.size()), 0)
                        : WriteWavHeaderTo(temp, m_fileFmt.get(), seconds, &riffPos, &factPos, &dataPos);
        DWORD done = 0;
        if (good && total > 0) {
            SeekWave(a, 0);
            if (m_view)
                m_view->ProgressNextStep();
            std::vector<BYTE> buf(std::min(kStreamBlock, total));
            bool kernelCopy = true;
            while (done < total) {
                if (WaitOrAbort()) {
                    good = false;
                    break;
                }
                if (m_view)
                    m_view->ProgressSet(static_cast<int>(static_cast<double>(done) / total * 100));
                // Untouched bytes of a source file go inside the kernel where it can; the rest,
                // and whatever it refuses, through the buffer.
                temp.StartWriteBack();
                if (DWORD copied = kernelCopy ? CopyWaveTo(temp, total - done, kernelCopy) : 0) {
                    done += copied;
                    continue;
                }
                DWORD want = std::min<DWORD>(static_cast<DWORD>(buf.size()), total - done);
                DWORD got = ReadWave(buf.data(), want);
                if (got == 0) {
                    theLastError.AddPoint("CWaveFile::SaveFileStream_2");
                    dict::audio::ReportError();
                    good = false;
                    break;
                }
                done += got;
                if (!WriteRentry(&temp, buf.data(), got, total - done)) {
                    good = false;
                    break;
                }
            }
            if (good && m_view)
                m_view->ProgressSet(100);
        }
        if (good) {
            if (!raw) {
                std::vector<BYTE> books = m_books->MakeChunks(selection, a, b, nullptr, 0);
                good = FinishWav(temp, riffPos, factPos, dataPos, done, GetExactSamples(a, a + done), books);
            } else {
                // an edit changes the stream its header frame describes
                dict::audio::RefreshMpegInfoFrame(temp, m_keptHead.size(), done);
                good = WriteRawTail(temp, S);
            }
        }
        if (good) {
            if (replacesOpened)
                m_openFile.Close();
            ok = CommitTemp(temp, target, "CWaveFile::SaveFileStream_3", "CWaveFile::SaveFileStream_4");
        }
    } catch (CFileException* ex) {
        RecordFileExc("CWaveFile::SaveFileStream_5", ex);
        ex->Delete();
        dict::audio::ReportError();
        ok = false;
    }
    if (!ok) {
        temp.Abort();
        ::DeleteFile(tempName);
        if (replacesOpened)
            ReopenOpened(opened);
    }
    return ok ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// In-place save

BOOL CWaveFile::SaveFilePart() {
    if (!m_openFile.IsOpen())
        return FALSE;
    bool rawFile = IsMP3File(FALSE) != FALSE;
    const MP3SaveOpt& S = m_saveFmt ? m_mp3Save : m_mp3File;
    bool tagChange = rawFile && ((m_modified & WFMOD_MP3OPT) ||
                                 (m_saveFmt && (m_mp3Save.MP3UseTag != m_mp3File.MP3UseTag ||
                                                !IsSameID3Tag(m_mp3Save.tag, m_mp3File.tag))));
    // A WAV container keeps no tag of its own: only its chunks can change.
    bool chunkChange = (m_modified & (WFMOD_BOOKS | WFMOD_NOTES)) != 0;
    if (!tagChange && !(chunkChange && !rawFile))
        return TRUE;
    CString path = m_openFile.GetFilePath();
    m_openFile.Close();
    CFileException fe;
    if (!m_openFile.Open(path, CFile::modeReadWrite | GetShareMode(), &fe)) {
        theLastError.Set("CWaveFile::SaveFilePart_1", static_cast<DWORD>(fe.m_cause), GetFileExcText(&fe),
                         FileExcDetails(&fe), 0);
        dict::audio::ReportError();
        ReopenOpened(path);
        return FALSE;
    }
    bool ok = false;
    try {
        // The new tail is written over the old one, and only then is the file cut to its end, so a
        // failure leaves a file that still reads: its audio and what was written of its tail.
        ULONGLONG start = 0;
        std::vector<BYTE> tail;
        if (tagChange) {
            start = static_cast<ULONGLONG>(m_audioOffset) + m_length;
            tail = m_keptTail;
            if (S.MP3UseTag)
                tail.insert(tail.end(), S.tag, S.tag + 128);
        } else {
            start = static_cast<ULONGLONG>(m_dataOffset) + m_length + (m_length & 1);
            tail = m_books->MakeChunks(FALSE, 0, 0, nullptr, 0);
            std::vector<BYTE> info = MakeInfo();
            tail.insert(tail.end(), info.begin(), info.end());
        }
        ULONGLONG oldEnd = m_openFile.GetLength64();
        ULONGLONG newEnd = start + tail.size();
        std::vector<BYTE> image = tail;
        if (!tagChange && oldEnd > newEnd) {
            // What remains of the old tail is hidden in a filler chunk until the cut.
            ULONGLONG rest = oldEnd - newEnd;
            DWORD fill = rest >= 8 ? static_cast<DWORD>(std::min<ULONGLONG>(rest - 8, 0xFFFFFFF0ull)) : 0;
            Put4(image, "JUNK");
            Put32(image, fill);
        }
        m_openFile.Seek64(static_cast<DWORD>(start), static_cast<LONG>(start >> 32), CFile::begin);
        bool written =
            image.empty() || WriteRentry(&m_openFile, image.data(), static_cast<DWORD>(image.size()), 0);
        if (!written && !tagChange) {
            // Hide whatever was written behind the audio, so that the file still opens.
            try {
                ULONGLONG len = m_openFile.GetLength64();
                if (len >= start + 8) {
                    BYTE junk[8] = {'J', 'U', 'N', 'K'};
                    PutLE32(junk + 4,
                            static_cast<DWORD>(std::min<ULONGLONG>(len - start - 8, 0xFFFFFFF0ull)));
                    m_openFile.Seek64(static_cast<DWORD>(start), static_cast<LONG>(start >> 32),
                                      CFile::begin);
                    m_openFile.Write(junk, 8);
                }
            } catch (CFileException* e2) {
                e2->Delete();
            }
        }
        if (written) {
            // Each step reaches the disk before the next, and the RIFF size never claims more
            // than the file holds: it is written once the new tail is there, and before a file
            // that shrinks is cut (until then the filler chunk ends where the file does). A kill
            // at any point leaves a file whose chunks read to its end.
            m_openFile.Flush();
            if (!tagChange) {
                WriteAt(m_openFile, 4, static_cast<DWORD>(std::min<ULONGLONG>(newEnd - 8, 0xFFFFFFFFull)));
                m_openFile.Flush();
            }
            m_openFile.SetLength64(static_cast<DWORD>(newEnd), static_cast<LONG>(newEnd >> 32));
            m_openFile.Flush();
            ok = true;
        }
    } catch (CFileException* e) {
        RecordFileExc("CWaveFile::SaveFilePart_2", e);
        e->Delete();
        dict::audio::ReportError();
    }
    m_openFile.Abort();
    if (!ok)
        ReopenOpened(path);
    return ok ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Work file header

void CWaveFile::UpdateWorkHdr(BOOL final) {
    if (!m_workFile.IsOpen() || !m_fileFmt)
        return;
    BOOL asStart = dict::audio::OptBool("ASWhenStart");
    bool raw = IsRawMP3Target() != FALSE;
    try {
        ULONGLONG pos = m_workFile.GetPosition64();
        ULONGLONG audioEnd = m_workFile.GetLength64();
        if (final && asStart) {
            m_workFile.SeekToEnd64();
            if (raw) {
                if (m_mp3File.MP3UseTag)
                    WriteRentry(&m_workFile, m_mp3File.tag, 128, 0);
            } else {
                std::vector<BYTE> tail;
                if (audioEnd & 1)
                    tail.push_back(0);
                std::vector<BYTE> books = m_books->MakeChunks(FALSE, 0, 0, nullptr, 0);
                tail.insert(tail.end(), books.begin(), books.end());
                std::vector<BYTE> info = MakeInfo();
                tail.insert(tail.end(), info.begin(), info.end());
                if (!tail.empty())
                    WriteRentry(&m_workFile, tail.data(), static_cast<DWORD>(tail.size()), 0);
            }
            pos = m_workFile.GetPosition64();
        }
        if (!raw && m_workHdr.headerLen) {
            ULONGLONG len = m_workFile.GetLength64();
            // The data size counts the audio only, never the pad byte or the chunks behind it.
            ULONGLONG data = audioEnd > m_workHdr.headerLen ? audioEnd - m_workHdr.headerLen : 0;
            DWORD d = static_cast<DWORD>(std::min<ULONGLONG>(data, 0xFFFFFFFFull));
            WriteAt(m_workFile, m_workHdr.riffSize,
                    static_cast<DWORD>(std::min<ULONGLONG>(len - 8, 0xFFFFFFFFull)));
            WriteAt(m_workFile, m_workHdr.dataSize, d);
            WriteAt(m_workFile, m_workHdr.factCount, ExactSampleCount(m_fileFmt.get(), d));
            m_workFile.Seek64(static_cast<DWORD>(pos), static_cast<LONG>(pos >> 32), CFile::begin);
        }
        if (final)
            m_workFile.Flush();
    } catch (CFileException* e) {
        RecordFileExc("CWaveFile::UpdateWorkHdr_1", e);
        e->Delete();
    }
}
