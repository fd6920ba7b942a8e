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
#include "TextHelpers.h"
#include "WaveFile.h"
#include "WaveView.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr DWORD kCopyBlock = 65536;

void RecordFileExc(const char* tag, CFileException* e) {
    theLastError.Set(tag, e ? static_cast<DWORD>(e->m_cause) : 0, GetFileExcText(e), FileExcDetails(e), 0);
}

void Put4(std::vector<BYTE>& v, const char* id) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<BYTE>(id[i]));
}
void Put32(std::vector<BYTE>& v, DWORD x) {
    BYTE b[4];
    PutLE32(b, x);
    v.insert(v.end(), b, b + 4);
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

// ---------------------------------------------------------------------------------------------
// Chunks

std::vector<BYTE> CWaveFile::MakeInfo() const {
    std::vector<BYTE> v;
    bool any = !m_notes.IsEmpty() || !m_recComment.IsEmpty() || !IsZero(m_startTime) || !IsZero(m_stopTime) ||
               m_partCount != 0;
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

BOOL CWaveFile::UseRawMP3Layout(const WAVEFORMATEX* written, const MP3SaveOpt& opt) const {
    return written && written->wFormatTag == WAVE_FORMAT_MPEGLAYER3 && opt.MP3TypeFile == 0;
}

BOOL CWaveFile::WriteWavHeaderTo(CFile64& file, const WAVEFORMATEX* format, double seconds,
                                 ULONGLONG* riffPos, ULONGLONG* dataPos) {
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
    Put32(h, SampleCount(seconds, format));
    Put4(h, "data");
    *dataPos = file.GetPosition64() + h.size();
    Put32(h, 0);
    return WriteRentry(&file, h.data(), static_cast<DWORD>(h.size()), 0);
}

BOOL CWaveFile::FinishWav(CFile64& file, ULONGLONG riffPos, ULONGLONG dataPos, DWORD dataBytes,
                          const std::vector<BYTE>& books) {
    std::vector<BYTE> tail;
    if (dataBytes & 1)
        tail.push_back(0);
    tail.insert(tail.end(), books.begin(), books.end());
    std::vector<BYTE> info = MakeInfo();
    tail.insert(tail.end(), info.begin(), info.end());
    if (!tail.empty() && !WriteRentry(&file, tail.data(), static_cast<DWORD>(tail.size()), 0))
        return FALSE;
    ULONGLONG len = file.GetLength64();
    WriteAt(file, dataPos, dataBytes);
    WriteAt(file, riffPos, static_cast<DWORD>(std::min<ULONGLONG>(len - 8, 0xFFFFFFFFull)));
    file.SeekToEnd64();
    return TRUE;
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
    // The new file keeps the access rights of the file it replaces.
    struct stat st {};
    if (::stat(target, &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(temp.GetHandle(), st.st_mode & 07777);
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
    DWORD e = temp.CreateTemp(folder, dict::audio::GetFilePrefix(), ".tmp", 0);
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
        ULONGLONG riffPos = 0, dataPos = 0;
        bool good = raw || WriteWavHeaderTo(temp, m_fileFmt.get(), seconds, &riffPos, &dataPos);
        DWORD done = 0;
        if (good && total > 0) {
            SeekWave(a, 0);
            if (m_view)
                m_view->ProgressNextStep();
            std::vector<BYTE> buf(std::min(kCopyBlock, total));
            while (done < total) {
                if (WaitOrAbort()) {
                    good = false;
                    break;
                }
                if (m_view)
                    m_view->ProgressSet(static_cast<int>(static_cast<double>(done) / total * 100));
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
                good = FinishWav(temp, riffPos, dataPos, done, books);
            } else if (S.MP3UseTag) {
                good = WriteRentry(&temp, S.tag, 128, 0);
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
            if (S.MP3UseTag)
                tail.assign(S.tag, S.tag + 128);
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
            m_openFile.Flush();
            m_openFile.SetLength64(static_cast<DWORD>(newEnd), static_cast<LONG>(newEnd >> 32));
            if (!tagChange)
                WriteAt(m_openFile, 4, static_cast<DWORD>(std::min<ULONGLONG>(newEnd - 8, 0xFFFFFFFFull)));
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
            double sec = static_cast<double>(d) / m_fileFmt->nAvgBytesPerSec;
            WriteAt(m_workFile, m_workHdr.factCount, SampleCount(sec, m_fileFmt.get()));
            m_workFile.Seek64(static_cast<DWORD>(pos), static_cast<LONG>(pos >> 32), CFile::begin);
        }
        if (final)
            m_workFile.Flush();
    } catch (CFileException* e) {
        RecordFileExc("CWaveFile::UpdateWorkHdr_1", e);
        e->Delete();
    }
}
