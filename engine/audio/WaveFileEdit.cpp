// Inserting another sound into a CWaveFile, pasting clipboard sound, and starting these and the
// save on the background worker.

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "MsgBoxHook.h"
#include "StringTable.h"
#include "TextHelpers.h"
#include "Thread.h"
#include "WaveEdit.h"
#include "WaveFile.h"
#include "WaveView.h"
#include "WinUser.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace {
// Adds foreign sound to a CWaveFile without moving the audio already there: the new bytes are
// appended to the work file, and a segment pointing at them is then spliced into the list. InsFile
// opens the path as a second CWaveFile and InsWaveFile converts it if needed and copies it.
// PasteClip either reuses the internal clipboard segments or writes the memory image to a
// temporary file and hands that to InsFile. The thread methods store their arguments in m_work
// members before starting the worker, and a background operation must post one end message to the
// view.
constexpr DWORD kCopyBlock = 65536;
constexpr UINT IDS_CLIP_UNEXPECTED = 58665; // "Unexpected error while inserting data from the Clipboard."
constexpr UINT IDS_CLIP_EMPTY = 58699;      // "The Clipboard is empty."

// The path is added only if the exception does not already name it. A null exception is recorded
// with code 0.
void RecordFileExc(const char* tag, CFileException* e, const char* path) {
    CString details = FileExcDetails(e);
    if (path && *path && (!e || e->m_strFileName != path))
        details += HexDumpTextSz(path);
    theLastError.Set(tag, e ? static_cast<DWORD>(e->m_cause) : 0, GetFileExcText(e), details, 0);
}

CString Res(UINT id) {
    CString t;
    t.LoadString(id);
    return t;
}

// The result of an insert as the view's message carries it.
BOOL AsResult(DWORD bytes) {
    // A count above INT_MAX would turn negative in a BOOL, so 3000000000 is passed on as
    // 2147483647.
    return static_cast<BOOL>(std::min<DWORD>(bytes, INT_MAX));
}

// Reserves a numbered ".tmp" name in the engine's temporary folder: the file is made and closed.
// 0 with the name, or the Win32 code (folder in where).
DWORD ReserveTemp(CString& name, CString& where) {
    CString folder;
    DWORD e = dict::audio::GetWorkFolder(folder);
    where = folder.IsEmpty() ? dict::audio::OptStr("FoldTemp") : folder;
    if (e)
        return e;
    CFile64 f;
    e = dict::audio::CreateSaveTemp(f, folder, dict::audio::GetFilePrefix(), ".tmp");
    // The name is taken before Abort closes the file object.
    name = f.GetFilePath();
    f.Abort();
    return e;
}

// Arguments must be stored before this call, since the thread may run at once. If it cannot start,
// the view still gets an end message with 0, so it does not wait for a worker that does not exist.
BOOL StartWorker(CWaveFile* wf, const char* what) {
    CWinThread* t = AfxBeginThread(WaitThreadProc, wf, THREAD_PRIORITY_NORMAL);
    if (t)
        return TRUE;
    dict::ShowMessageBox(nullptr, what, "", MB_OK | MB_ICONSTOP);
    if (wf->GetView())
        wf->GetView()->PostWaitThreadEnd(0);
    return FALSE;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Starting the worker

BOOL CWaveFile::InsFileThread(const char* path, DWORD position) {
    m_workOwner = this;
    m_workPath = path ? path : "";
    // The member is an int, so a position above INT_MAX is held as a negative number with the same
    // bits.
    m_workArg2 = static_cast<int>(position);
    return StartWorker(this, "AfxBeginThread in WaveFile::InsFileThread");
}

BOOL CWaveFile::SaveFileThread(const char* path, BOOL selection) {
    m_workOwner = this;
    m_workPath = path ? path : "";
    // Here the shared member carries the selection flag. The members hold one request, so another
    // start before the worker has read them would overwrite it.
    m_workArg2 = selection;
    return StartWorker(this, "AfxBeginThread in WaveFile::SaveFileThread");
}

// Without a handle the paste only rearranges segments, so it runs on the calling thread. The end
// message is posted here because PasteClip sends none on that path, and the result is TRUE even if
// nothing was inserted.
BOOL CWaveFile::PasteClipThread(HGLOBAL data, DWORD position) {
    if (!data) {
        DWORD n = PasteClip(nullptr, position);
        if (m_view)
            m_view->PostWaitThreadEnd(AsResult(n));
        return TRUE;
    }
    m_workOwner = this;
    // Only the handle is stored and the paste never frees it, so the caller must keep the block
    // alive until the end message.
    m_workData = data;
    m_workArg2 = static_cast<int>(position);
    return StartWorker(this, "AfxBeginThread in WaveFile::InsFileThread");
}

// ---------------------------------------------------------------------------------------------
// Inserting

DWORD CWaveFile::InsFile(const char* path, DWORD position) {
    DWORD n = 0;
    {
        CWaveFile source(nullptr);
        // Only 1 means that the sound is ready now; the source has no view, and its scope closes
        // it before the bookmarks move.
        if (source.OpenWFile(path) == 1)
            n = InsWaveFile(&source, position);
    }
    // Bookmarks shift only after a real insert, and the view is told only if ShiftPos reports a
    // change.
    if (n && m_books->ShiftPos(TRUE, position, n, TRUE, nullptr) && m_view)
        m_view->PostBooksChanged();
    if (g_WaitState != 0 && m_view)
        m_view->PostWaitThreadEnd(AsResult(n));
    return n;
}

// Returns the number of bytes inserted, or 0. The segment list changes only in the last step, so
// after a failure or cancel the sound is as before, even if bytes were already appended to the
// work file.
DWORD CWaveFile::InsWaveFile(CWaveFile* source, DWORD position) {
    if (!source || !source->GetWFmt())
        return 0;
    if (m_view)
        m_view->ProgressAddSteps(1);
    CString reserved;
    std::unique_ptr<CWaveFile> converted;
    DWORD result = 0;
    try {
        // A target that has no format yet takes over the source's.
        if (!m_fileFmt)
            SetWFmt(source->GetWFmt());
        // An int throw only jumps to the clean-up and adds no report of its own.
        if (!CreateWorkFile(FALSE))
            throw 0;
        CWaveFile* s = source;
        if (!IsEqualWFmt(source->GetWFmt(), m_fileFmt.get())) {
            CString where;
            DWORD e = ReserveTemp(reserved, where);
            if (e) {
                theLastError.Set("CWaveFile::InsWaveFile_1", e, GetWinErrText(e), HexDumpTextSz(where), 0);
                dict::audio::ReportError();
                // Without a reserved file there must be no name left for the DeleteFile at the
                // end.
                reserved.Empty();
                throw 0;
            }
            // The converted sound goes into a RIFF WAVE file whatever its format, so that it
            // opens again by its header (the reserved name has no sound file extension).
            source->SetSaveWFmtTo(m_fileFmt.get());
            source->GetMP3SaveOpt() = m_mp3File;
            source->GetMP3SaveOpt().MP3TypeFile = 1;
            source->GetMP3SaveOpt().MP3UseTag = FALSE;
            if (!source->SaveFileConvert(reserved, FALSE))
                throw 0;
            converted = std::make_unique<CWaveFile>(nullptr);
            if (converted->OpenWFile(reserved) != 1)
                throw 0;
            s = converted.get();
        }
        DWORD total = s->GetLength();
        // New audio starts at the old end of the work file. Being 64-bit, this value also keeps
        // the sum below from wrapping.
        ULONGLONG at = m_workFile.SeekToEnd64();
        if (at + total > 0xFFFFFFFFull) {
            // source offsets are 32-bit: the work file cannot grow past 4 GB
            theLastError.Set("CWaveFile::InsWaveFile_2", ERROR_DISK_FULL, GetWinErrText(ERROR_DISK_FULL),
                             HexDumpTextSz(m_workFile.GetFilePath()), 0);
            dict::audio::ReportError();
            throw 0;
        }
        s->SeekWave(0, 0);
        if (m_view)
            m_view->ProgressNextStep();
        // At least one byte, so the buffer is not empty for a silent source of length 0. A total
        // of 100000 is copied as 65536 and then 34464 bytes.
        std::vector<BYTE> buf(std::min(kCopyBlock, std::max<DWORD>(total, 1)));
        DWORD done = 0;
        while (done < total) {
            if (dict::audio::WaitOrCancel())
                throw 0;
            if (m_view)
                m_view->ProgressSet(static_cast<int>(static_cast<double>(done) / total * 100));
            DWORD want = std::min<DWORD>(static_cast<DWORD>(buf.size()), total - done);
            DWORD got = s->ReadWave(buf.data(), want);
            // Zero bytes before the total is reached is a failure, not the end; without this exit
            // the loop would never finish.
            if (got == 0) {
                theLastError.AddPoint("CWaveFile::InsWaveFile_2");
                dict::audio::ReportError();
                throw 0;
            }
            done += got;
            // done already includes this block, so the last argument is what remains to be written
            // after it.
            if (!WriteRentry(&m_workFile, buf.data(), got, total - done))
                throw 0;
            m_workAudio += got;
        }
        if (m_view)
            m_view->ProgressSet(100);
        WaveSegArray piece(1);
        // One segment covers everything copied, starting at the offset where the appending began.
        piece.Add(WaveSeg{0, done, static_cast<DWORD>(at), 1});
        result = InsertSegs(position, &piece);
    } catch (CFileException* e) {
        RecordFileExc("CWaveFile::InsWaveFile_3", e, nullptr);
        e->Delete();
        dict::audio::ReportError();
        result = 0;
    } catch (int) {
        result = 0;
    }
    // Runs after failures too, because the work file may have grown by then.
    UpdateWorkHdr(TRUE);
    // The converted sound is closed before its file is deleted.
    converted.reset();
    if (!reserved.IsEmpty())
        ::DeleteFile(reserved);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Pasting

DWORD CWaveFile::PasteClip(HGLOBAL data, DWORD position) {
    if (!data) {
        // The segments refer to audio that is already stored, so nothing is copied and no work
        // file is needed.
        DWORD n = InsertSegs(position, &m_clipSegs);
        if (n && m_books->ShiftPos(TRUE, position, n, TRUE, nullptr) && m_view)
            m_view->PostBooksChanged();
        return n;
    }
    CString temp;
    DWORD result = 0;
    bool inserted = false;
    try {
        DWORD length = 0, offset = 0;
        WFmtPtr f = ReadWFileHdrFromMem(data, &length, &offset);
        // The format is judged before the length, so a bad header with no audio gets the
        // unexpected-error box, not the empty one.
        if (!f || !IsValidWFmt(f.get()) || !IsKnownWFmt(f.get())) {
            dict::ShowMessageBox(nullptr, Res(IDS_CLIP_UNEXPECTED), "", MB_OK | MB_ICONSTOP);
            throw 0;
        }
        if (length == 0) {
            dict::ShowMessageBox(nullptr, Res(IDS_CLIP_EMPTY), "", MB_OK | MB_ICONEXCLAMATION);
            throw 0;
        }
        CString where;
        CFile64 file;
        CString folder;
        DWORD e = dict::audio::GetWorkFolder(folder);
        if (e == 0)
            e = dict::audio::CreateSaveTemp(file, folder, dict::audio::GetFilePrefix(), ".tmp");
        if (e) {
            theLastError.Set("CWaveFile::PasteClip_1", e, GetWinErrText(e),
                             HexDumpTextSz(folder.IsEmpty() ? dict::audio::OptStr("FoldTemp") : folder), 0);
            dict::audio::ReportError();
            throw 0;
        }
        // Remembered as soon as the file exists, so the clean-up deletes it whichever later step
        // fails.
        temp = file.GetFilePath();
        const BYTE* image = static_cast<const BYTE*>(GlobalLock(data));
        if (!image)
            throw 0;
        // offset and length lie inside the block: the header reader checked them against its size
        BOOL ok = WriteRentry(&file, image, offset + length, 0);
        // Unlocked before the result is examined, so a failed write does not leave the block
        // locked.
        GlobalUnlock(data);
        if (!ok)
            throw 0;
        file.Close();
        // Set before the call because InsFile posts the end message itself, even if it inserts
        // nothing. The message below is only for exits before this point; otherwise the view would
        // get two.
        inserted = true;
        result = InsFile(temp, position);
    } catch (CFileException* e) {
        RecordFileExc("CWaveFile::PasteClip_2", e, temp);
        e->Delete();
        dict::audio::ReportError();
        result = 0;
    } catch (int) {
        result = 0;
    }
    if (!inserted && g_WaitState != 0 && m_view)
        m_view->PostWaitThreadEnd(0);
    if (!temp.IsEmpty())
        ::DeleteFile(temp);
    return result;
}
