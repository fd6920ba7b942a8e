/*
 * Holds a sound as a list of pieces, each naming a byte range of the opened file (source 0) or of
 * the work file (source 1). Cutting, copying and inserting change only this list; reading follows
 * it through SeekWave and ReadWave. Each edit renumbers the pieces and then recomputes the length,
 * and it drops the read cursor, so a reader must seek again afterwards. New audio is appended to
 * the work file, which is created on first use. The rest handles opening by content and extension,
 * the formats for file and saving, and trimming a recording.
 */
#include "WaveFile.h"

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "TextHelpers.h"
#include "FileDSS.h"
#include "Thread.h"
#include "WaveEdit.h"
#include "WaveView.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {
// Takes a null exception as code 0. The path is dumped only when the exception does not already
// name it. The exception is not deleted here; that stays with the caller.
void RecordFileExc(const char* tag, CFileException* e, const char* path) {
    CString details = FileExcDetails(e);
    if (path && *path && (!e || e->m_strFileName != path))
        details += HexDumpTextSz(path);
    theLastError.Set(tag, e ? static_cast<DWORD>(e->m_cause) : 0, GetFileExcText(e), details, 0);
}

bool ExtIs(const CString& path, const char* ext) {
    PathParts p = SplitPath(path);
    return p.ext.CompareNoCase(ext) == 0;
}
} // namespace

CWaveFile::CWaveFile(CWaveView* view) : m_view(view), m_books(std::make_unique<CBookmarks>(this)) {}

// The bookmarks were built with a pointer to this object, so they go first, while the rest of it
// still exists. Abort closes a file without throwing, which a destructor needs.
CWaveFile::~CWaveFile() {
    m_books.reset();
    m_openFile.Abort();
    m_workFile.Abort();
}

// ---------------------------------------------------------------------------------------------
// Opening and reading

UINT CWaveFile::GetShareMode() const {
    return (m_view && m_view->IsExclusiveOpen()) ? CFile::shareExclusive : CFile::shareDenyWrite;
}

int CWaveFile::OpenWFile(const char* path) {
    CString p = path ? path : "";
    m_keptTail.clear(); // an MP3's APE tag is kept only by the open that found it
    // Only a regular file is a sound file. A folder is named as such (the system would call it a
    // refused access); a pipe, socket or device is refused before any open, which could wait
    // forever for a writer.
    struct stat st {};
    // A path that stat cannot reach passes this test and fails in the Open below, which records
    // the system's own reason.
    if (::stat(p.GetString(), &st) == 0 && !S_ISREG(st.st_mode)) {
        bool dir = S_ISDIR(st.st_mode);
        theLastError.Set("CWaveFile::OpenWFile_5", dir ? ERROR_DIRECTORY : 0,
                         FormatRes(dir ? IDS_WF_IS_FOLDER : IDS_WF_NOT_VALID, p), HexDumpTextSz(p), 0);
        dict::audio::ReportError();
        return 0;
    }
    {
        CFile64 f;
        CFileException fe;
        if (!f.Open(p, CFile::modeRead | GetShareMode(), &fe)) {
            RecordFileExc("CWaveFile::OpenWFile_4", &fe, p);
            dict::audio::ReportError();
            return 0;
        }
        BYTE id[4] = {};
        UINT n = 0;
        try {
            n = f.Read(id, 4);
        } catch (CFileException* e) {
            RecordFileExc("CWaveFile::OpenWFile_4", e, p);
            e->Delete();
            dict::audio::ReportError();
            return 0;
        }
        // Closed before an opener takes over the path, because under exclusive sharing this handle
        // could block a second open.
        f.Close();
        if (n < 4) {
            theLastError.Set("CWaveFile::OpenWFile_1", 0, FormatRes(IDS_WF_NOT_VALID, p), HexDumpTextSz(p),
                             0);
            dict::audio::ReportError();
            return 0;
        }
        // The content decides before the extension does: a file that starts with RIFF goes to the
        // WAV opener whatever it is called.
        if (CString(reinterpret_cast<const char*>(id), 4).CompareNoCase("RIFF") == 0)
            return OpenWAVFile(p) ? 1 : 0;
    }
    // A ".wav" that gets here has no RIFF id, so it is tried as bare MP3 data.
    if (ExtIs(p, ".mp3") || ExtIs(p, ".wav")) {
        if (!OpenMP3File(p))
            return 0;
        KeepLeadingTag();
        return 1;
    }
    if (ExtIs(p, ".dss") && dict::audio::GetDSSBinding()) {
        m_sourceName = p;
        // With a background operation already set, or in an automation engine, the file is decoded
        // in this call. Otherwise 2 is returned, meaning that the open has only been started.
        if (g_WaitState != 0 || dict::audio::IsAutomationEngine())
            return OpenDSSFile(p);
        // decoded on the worker; the result arrives with the end of the background operation
        if (m_view)
            m_view->BeginProgress(TRUE, IDS_WF_CONVERT);
        // State, owner and path must be in place before the thread starts, because WaitThreadProc
        // picks its operation and path from them.
        g_WaitState = WAIT_DSS;
        m_workOwner = this;
        m_workPath = p;
        if (!AfxBeginThread(WaitThreadProc, this, THREAD_PRIORITY_NORMAL)) {
            // Without a thread nothing else would reset the state, and the next DSS open would
            // take itself for part of a running operation.
            g_WaitState = 0;
            DWORD e = ::GetLastError();
            theLastError.Set("CWaveFile::OpenWFile_2", e, GetWinErrText(e), HexDumpTextSz(p), 0);
            dict::audio::ReportError();
            return 0;
        }
        return 2;
    }
    // Without a DSS decoder binding a ".dss" file is refused like any other kind.
    theLastError.Set("CWaveFile::OpenWFile_3", 0, FormatRes(IDS_WF_NOT_VALID, p), HexDumpTextSz(p), 0);
    dict::audio::ReportError();
    return 0;
}

void CWaveFile::KeepLeadingTag() {
    // An ID3v2 tag in front of the first frame: "ID3", version (2), flags, a 28-bit size in four
    // bytes of 7 bits, the body, and a 10-byte footer when flag 0x10 is set.
    constexpr ULONGLONG kMaxTag = 16u << 20;
    // Cleared before the early returns, so a tag kept from an earlier file cannot stay behind.
    // With fewer than 10 bytes before the audio there is no room for a tag header.
    m_keptHead.clear();
    if (m_audioOffset < 10 || !m_openFile.IsOpen())
        return;
    try {
        BYTE h[10];
        m_openFile.Seek64(0, 0, CFile::begin);
        // A size byte with its top bit set is not a 7-bit value, so the header is not accepted as
        // a tag.
        if (m_openFile.Read(h, 10) != 10 || std::memcmp(h, "ID3", 3) != 0 ||
            ((h[6] | h[7] | h[8] | h[9]) & 0x80))
            return;
        // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257 for the body, so the whole tag takes 267
        // bytes, or 277 with a footer.
        ULONGLONG size = 10 + ((static_cast<ULONGLONG>(h[6]) << 21) | (h[7] << 14) | (h[8] << 7) | h[9]) +
                         ((h[5] & 0x10) ? 10 : 0);
        // A tag reaching past the first frame contradicts the audio offset, and the cap limits
        // what a damaged size can make the next line allocate.
        if (size > m_audioOffset || size > kMaxTag)
            return;
        std::vector<BYTE> tag(static_cast<size_t>(size));
        m_openFile.Seek64(0, 0, CFile::begin);
        if (m_openFile.Read(tag.data(), static_cast<UINT>(size)) == size)
            m_keptHead = std::move(tag);
    } catch (CFileException* e) {
        e->Delete(); // the tag is not kept; the sound is open all the same
    }
}

// Mode 0 sets the position and mode 1 moves it, reading the argument as signed: 0xFFFFFFF6 is -10
// and takes 100 to 90. With another mode the position stays and only the cursor is brought up to
// date. A position outside the pieces leaves the cursor at -1, which ReadWave treats as an error.
DWORD CWaveFile::SeekWave(DWORD position, int mode) {
    if (mode == 0)
        m_readPos = position;
    else if (mode == 1)
        m_readPos = static_cast<DWORD>(static_cast<long long>(m_readPos) + static_cast<int>(position));
    INT_PTR n = m_segs.GetSize();
    if (m_segCursor >= n)
        m_segCursor = -1;
    // The old cursor is tried first, so seeking within one piece needs no search of the list.
    if (m_segCursor >= 0) {
        const WaveSeg& s = m_segs[m_segCursor];
        if (!(s.start <= m_readPos && m_readPos < s.start + s.length))
            m_segCursor = -1;
    }
    if (m_segCursor < 0) {
        for (INT_PTR i = 0; i < n; ++i) {
            const WaveSeg& s = m_segs[i];
            if (s.start <= m_readPos && m_readPos < s.start + s.length) {
                m_segCursor = static_cast<int>(i);
                break;
            }
        }
    }
    return m_readPos;
}

CFile64* CWaveFile::GetSegFile(int index) {
    if (index < 0 || index >= m_segs.GetSize())
        return nullptr;
    if (m_segCursor < 0 || m_segCursor >= m_segs.GetSize())
        return nullptr;
    int src = m_segs[m_segCursor].source;
    return src == 0 ? &m_openFile : src == 1 ? &m_workFile : nullptr;
}

// Needs a cursor set by SeekWave and advances the position by what it read. The result is smaller
// than count when the sound ends or a file runs short, and 0 after an error, which is recorded but
// not reported.
DWORD CWaveFile::ReadWave(void* buffer, DWORD count) {
    if (count == 0)
        return 0;
    auto fail = [&](const char* tag) {
        CString d = HexDumpText(&count, 4);
        d += HexDumpText(&m_segCursor, 4);
        DWORD n = static_cast<DWORD>(m_segs.GetSize());
        d += HexDumpText(&n, 4);
        d += HexDumpText(&m_readPos, 4);
        if (n)
            d += HexDumpText(m_segs.GetData(), n * 16);
        if (m_fileFmt)
            d += HexDumpText(m_fileFmt.get(), 18);
        theLastError.Set(tag, 30, GetWinErrText(30), d, 0);
        return 0u;
    };
    if (m_segCursor < 0 || m_segCursor >= m_segs.GetSize())
        return fail("CWaveFile::ReadWave_1");
    {
        const WaveSeg& s = m_segs[m_segCursor];
        // An empty piece fails this test too, as no position lies inside it.
        if (!(s.start <= m_readPos && m_readPos < s.start + s.length))
            return fail("CWaveFile::ReadWave_2");
    }
    DWORD done = 0;
    BYTE* out = static_cast<BYTE*>(buffer);
    try {
        while (done < count) {
            const WaveSeg& s = m_segs[m_segCursor];
            CFile64* f = s.source == 0 ? &m_openFile : s.source == 1 ? &m_workFile : nullptr;
            if (!f)
                return fail("CWaveFile::ReadWave_3");
            if (!f->IsOpen())
                return fail("CWaveFile::ReadWave_4");
            // Turns the position in the sound into one in the file: with a piece starting at 1000
            // whose data begins at 44, position 1200 is read from 244.
            ULONGLONG at = static_cast<ULONGLONG>(s.srcOffset) + (m_readPos - s.start);
            f->Seek64(static_cast<DWORD>(at), static_cast<LONG>(at >> 32), CFile::begin);
            // One read stays within one piece, because the next piece may lie elsewhere or in the
            // other file.
            DWORD want = std::min(count - done, s.start + s.length - m_readPos);
            UINT got = f->Read(out + done, want);
            done += got;
            m_readPos += got;
            // The file ended before the piece did. What was read so far is returned, and the
            // cursor stays on this piece.
            if (got < want)
                break;
            if (m_readPos >= s.start + s.length) {
                if (m_segCursor + 1 >= m_segs.GetSize()) {
                    // The last piece is used up. The next ReadWave fails until SeekWave has found
                    // a piece again.
                    m_segCursor = -1;
                    break;
                }
                ++m_segCursor;
            }
        }
    } catch (CFileException* e) {
        RecordFileExc("CWaveFile::ReadWave_5", e, nullptr);
        e->Delete();
        return 0;
    }
    return done;
}

// ---------------------------------------------------------------------------------------------
// Edit list

std::unique_ptr<WaveSegArray> CWaveFile::CutSegs(DWORD p, DWORD n) {
    // Takes n bytes at p out of the list and hands them to the caller as pieces, or null when
    // nothing was cut. The files are not touched, so the pieces can go back in through InsertSegs.
    if (n == 0)
        return nullptr;
    auto result = std::make_unique<WaveSegArray>(10);
    INT_PTR i = 0;
    while (n > 0 && i < m_segs.GetSize()) {
        WaveSeg& s = m_segs[i];
        if (!(s.start <= p && p < s.start + s.length)) {
            ++i;
            continue;
        }
        DWORD k = std::min(n, s.start + s.length - p);
        DWORD cutSrc = s.srcOffset + (p - s.start);
        WaveSeg piece{0, k, cutSrc, s.source};
        // The cut lies inside one piece, which is split. With start 0, length 1000 and source
        // offset 44, cutting 300 bytes at 200 leaves 200 bytes at 44 and 500 bytes at 544.
        if (s.start < p && p + n < s.start + s.length) {
            WaveSeg rest{0, s.length - (p - s.start) - n, s.srcOffset + (p - s.start) + n, s.source};
            s.length = p - s.start;
            m_segs.InsertAt(i + 1, rest);
            result->Add(piece);
            n = 0;
            break;
        }
        // The cut begins inside this piece and takes its tail; what remains of n continues at the
        // next piece.
        if (s.start < p) {
            s.length = p - s.start;
            result->Add(piece);
            ++i;
        } else if (k == s.length) {
            result->Add(piece);
            // The index stays, since the following piece has moved into this place.
            m_segs.RemoveAt(i);
        } else {
            // Only the head is cut, which happens when the cut ends in this piece. The kept part
            // begins k bytes later in its file.
            s.srcOffset += k;
            s.length -= k;
            result->Add(piece);
            ++i;
        }
        n -= k;
        p += k;
        // the pieces behind keep their old starts until renumbered: p is the next one's start
    }
    // Renumbering has to come first, because UpdateLen asserts that the starts are already in
    // sequence.
    RenumberSegs();
    UpdateLen();
    // A remainder shorter than one block cannot be played as a whole unit, so the list is emptied.
    // Those bytes are not part of the returned pieces.
    if (m_length > 0 && m_length < GetBlockAlign()) {
        m_segs.RemoveAll();
        UpdateLen();
    }
    if (result->IsEmpty())
        return nullptr;
    return result;
}

DWORD CWaveFile::CopySegs(DWORD p, DWORD n) {
    if (n == 0)
        return 0;
    // The former clipboard pieces are replaced only when n is not 0. The copies refer to the same
    // file bytes as the sound, so no audio is duplicated.
    m_clipSegs.RemoveAll();
    DWORD remain = n;
    for (INT_PTR i = 0; i < m_segs.GetSize() && remain > 0; ++i) {
        const WaveSeg& s = m_segs[i];
        if (s.start <= p && p < s.start + s.length) {
            DWORD k = std::min(remain, s.start + s.length - p);
            m_clipSegs.Add(WaveSeg{0, k, s.srcOffset + (p - s.start), s.source});
            p += k;
            remain -= k;
        }
    }
    // Smaller than n when the range runs past the end of the sound.
    return n - remain;
}

// Gives the number of bytes added. The caller's list is only read, so it can be inserted again. In
// an empty sound p is ignored; otherwise a p beyond the end inserts nothing and gives 0.
DWORD CWaveFile::InsertSegs(DWORD p, const WaveSegArray* list) {
    if (!list || list->IsEmpty())
        return 0;
    DWORD before = m_length;
    if (m_segs.IsEmpty()) {
        for (const WaveSeg& s : *list)
            m_segs.Add(s);
    } else {
        for (INT_PTR i = 0; i < m_segs.GetSize(); ++i) {
            // A copy, because the InsertAt below may move the array's storage while the old bounds
            // are still needed.
            WaveSeg s = m_segs[i];
            if (!(s.start <= p && p <= s.start + s.length))
                continue;
            // The end of a piece counts as a match, so a p on a border is found at the earlier
            // piece. With pieces 0 to 1000 and 1000 to 1500, p = 1000 inserts at index 1. Index i
            // itself is used at the front of the sound.
            INT_PTR at = (p == s.start) ? i : i + 1;
            if (s.start < p && p < s.start + s.length) {
                WaveSeg rest{0, s.length - (p - s.start), s.srcOffset + (p - s.start), s.source};
                m_segs[i].length = p - s.start;
                m_segs.InsertAt(i + 1, rest);
            }
            for (INT_PTR k = 0; k < list->GetSize(); ++k)
                m_segs.InsertAt(at + k, list->GetData()[k]);
            break;
        }
    }
    RenumberSegs();
    UpdateLen();
    return m_length - before;
}

void CWaveFile::RenumberSegs() {
    DWORD start = 0;
    for (WaveSeg& s : m_segs) {
        s.start = start;
        start += s.length;
    }
    // The old index may now name a different piece or none.
    m_segCursor = -1;
}

void CWaveFile::UpdateLen() {
    DWORD len = 0;
    for (const WaveSeg& s : m_segs) {
        assert(s.start == len); // the pieces follow each other without gaps
        len += s.length;
    }
    m_length = len;
}

// Adds lengths only, so it also works for cut or copied pieces, whose starts are all 0.
DWORD CWaveFile::GetSegsLen(const WaveSegArray* list) {
    if (!list)
        return 0;
    DWORD len = 0;
    for (const WaveSeg& s : *list)
        len += s.length;
    return len;
}

// Looks for the place where the copied pieces lie in the sound in one unbroken run, and gives its
// bounds in seconds. Pieces are matched by file and offset, not by position. Both lists are copied
// because matching eats them up. The outputs may already be written when the result is FALSE, so
// they count only with TRUE.
BOOL CWaveFile::FindClipRange(double* start, double* end) const {
    std::vector<WaveSeg> t(m_segs.begin(), m_segs.end());
    std::vector<WaveSeg> c(m_clipSegs.begin(), m_clipSegs.end());
    if (c.empty())
        return FALSE;
    const WAVEFORMATEX* f = m_fileFmt.get();
    bool matched = false;
    size_t i = 0;
    while (i < t.size()) {
        WaveSeg& s = t[i];
        WaveSeg& cp = c.front();
        bool match = s.length > 0 && s.source == cp.source && s.srcOffset <= cp.srcOffset &&
                     cp.srcOffset < s.srcOffset + s.length;
        if (!match) {
            // Once the run has begun, each following piece must continue it; a gap means the clip
            // no longer lies there in one stretch.
            if (matched)
                return FALSE;
            ++i;
            continue;
        }
        DWORD logical = s.start + (cp.srcOffset - s.srcOffset);
        if (!matched && start)
            *start = BytesToSec(f, logical, -1);
        matched = true;
        DWORD sEnd = s.srcOffset + s.length;
        // The clip piece goes on beyond this list piece, as after a split. A clip of 400 bytes at
        // 100 against a piece covering 0 to 300 uses up 200 and goes on looking for 200 bytes at
        // 300.
        if (cp.srcOffset + cp.length > sEnd) {
            if (end)
                *end = BytesToSec(f, logical + (sEnd - cp.srcOffset), -1);
            cp.length -= sEnd - cp.srcOffset;
            cp.srcOffset = sEnd;
            ++i;
            continue;
        }
        if (end)
            *end = BytesToSec(f, logical + cp.length, -1);
        DWORD cEnd = cp.srcOffset + cp.length;
        c.erase(c.begin());
        if (c.empty())
            return TRUE;
        // The matched part is taken off the copy, so the next clip piece is looked for behind it,
        // in the rest of this piece or in the one after.
        DWORD cut = cEnd - s.srcOffset;
        s.start += cut;
        s.length -= cut;
        s.srcOffset = cEnd;
        if (s.length == 0)
            ++i;
    }
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Work file

BOOL CWaveFile::IsWorkTarget() const {
    // True when recorded audio goes straight into its final file: the auto-save file, or a new
    // file that already has a name.
    BOOL asStart = dict::audio::OptBool("ASWhenStart");
    return asStart || (m_newFile && !m_newFileName.IsEmpty());
}

BOOL CWaveFile::IsRawMP3Target() const {
    return m_workIsTarget && IsMP3File(FALSE);
}

// Does nothing when a work file is open, so the choice between target and temporary file is made
// once, by the call that creates it. A file format must be set first, as the header is built from
// it.
BOOL CWaveFile::CreateWorkFile(BOOL targetAllowed) {
    if (m_workFile.IsOpen())
        return TRUE;
    if (!m_fileFmt)
        return FALSE;
    BOOL asStart = dict::audio::OptBool("ASWhenStart");
    m_workIsTarget = FALSE;
    if (targetAllowed && (asStart || (m_newFile && !m_newFileName.IsEmpty()))) {
        // Auto-save takes precedence over the name given to a new file.
        CString target = asStart ? (m_view ? m_view->GetAutoSaveFile() : CString()) : m_newFileName;
        CFileException fe;
        if (!m_workFile.Open(target, CFile::modeCreate | CFile::modeReadWrite | GetShareMode(), &fe)) {
            RecordFileExc("CWaveFile::CreateWorkFile_1", &fe, target);
            dict::audio::ReportError();
            return FALSE;
        }
        m_workIsTarget = TRUE;
    } else {
        CString folder;
        DWORD e = dict::audio::GetWorkFolder(folder);
        // a recorder's work is offered back after a crash; an engine's goes with its process
        const DWORD flags = TEMPF_DELETE_ON_CLOSE | TEMPF_NO_COMPRESS;
        if (e == 0)
            e = dict::audio::IsAutomationEngine()
                    ? dict::audio::CreateSaveTemp(m_workFile, folder, dict::audio::GetFilePrefix(), ".wav",
                                                  flags)
                    : dict::audio::CreateKeptTemp(m_workFile, folder, dict::audio::GetFilePrefix(), ".wav",
                                                  flags);
        if (e) {
            CString where = folder.IsEmpty() ? dict::audio::OptStr("FoldTemp") : folder;
            theLastError.Set("CWaveFile::CreateWorkFile_2", e, GetWinErrText(e), HexDumpTextSz(where), 0);
            dict::audio::ReportError();
            return FALSE;
        }
    }
    m_workHdr = WavHdrOffs{};
    m_workAudio = 0;
    // This must follow the setting of m_workIsTarget, which IsRawMP3Target reads.
    if (IsRawMP3Target())
        return TRUE; // a raw MP3 file holds only frames
    std::vector<BYTE> hdr = MakeWavHeader(m_fileFmt.get(), &m_workHdr);
    if (!WriteRentry(&m_workFile, hdr.data(), static_cast<DWORD>(hdr.size()), 0)) {
        // Left open, the file would pass the test at the top of this method next time and be used
        // without its header.
        m_workFile.Abort();
        return FALSE;
    }
    return TRUE;
}

// Adds a block at the end of the work file. The offset given back is where the block starts, which
// is what a piece of source 1 needs as its source offset.
BOOL CWaveFile::AppendWork(const void* buffer, DWORD count, DWORD* offset) {
    if (!CreateWorkFile(FALSE))
        return FALSE;
    ULONGLONG at = 0;
    try {
        at = m_workFile.SeekToEnd64();
    } catch (CFileException* e) {
        RecordFileExc("CWaveFile::WriteRentry_1", e, nullptr);
        e->Delete();
        return FALSE;
    }
    // Pieces hold 32-bit offsets, so the file must stay below 4 GB. For a block of 0x1000 bytes
    // the last permitted start is 0xFFFFEFFF. The case is recorded as a full disk.
    if (at > 0xFFFFFFFFull - count) {
        theLastError.Set("CWaveFile::WriteRentry_1", ERROR_DISK_FULL, GetWinErrText(ERROR_DISK_FULL),
                         HexDumpTextSz(m_workFile.GetFilePath()), 0);
        return FALSE;
    }
    if (!WriteRentry(&m_workFile, buffer, count, 0))
        return FALSE;
    m_workAudio += count;
    if (offset)
        *offset = static_cast<DWORD>(at);
    return TRUE;
}

// Writes the block at the file's current position. On a full disk it asks and tries again as often
// as the answer is Retry; other errors end it at once.
BOOL CWaveFile::WriteRentry(CFile* file, const void* buffer, DWORD count, DWORD still) {
    if (!file)
        return FALSE;
    for (;;) {
        ULONGLONG at = 0;
        try {
            // Noted before each attempt, because a failed write may have stored part of the block
            // and moved the position.
            at = file->GetPosition();
            file->Write(buffer, count);
            return TRUE;
        } catch (CFileException* e) {
            if (e->m_cause == CFileException::diskFull) {
                CString format;
                format.LoadString(IDS_FREE_DISK_RETRY);
                int answer = AskRetryFileErr(e, format, still);
                if (answer == IDRETRY) {
                    e->Delete();
                    try {
                        file->Seek(static_cast<LONGLONG>(at),
                                   CFile::begin); // the block is written again whole
                    } catch (CFileException* e2) {
                        RecordFileExc("CWaveFile::WriteRentry_1", e2, nullptr);
                        e2->Delete();
                        dict::audio::ReportError();
                        return FALSE;
                    }
                    continue;
                }
                // Recorded without ReportError, unlike the other failures here, since this one has
                // already been through the retry question.
                RecordFileExc("CWaveFile::WriteRentry_1", e, nullptr);
                e->Delete();
                return FALSE;
            }
            RecordFileExc("CWaveFile::WriteRentry_1", e, nullptr);
            e->Delete();
            dict::audio::ReportError();
            return FALSE;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Formats and positions

void CWaveFile::RefreshNames() {
    // Both texts are derived from the file format, so this has to run whenever that format is set
    // or restored.
    m_tagName = GetTagNameWFmt(m_fileFmt.get());
    m_fmtDetails = GetDetailsWFmt(m_fileFmt.get());
}

void CWaveFile::SetWFmt(const WAVEFORMATEX* format) {
    m_fileFmt = CopyWFmt(format);
    RefreshNames();
}

void CWaveFile::AlignPos(DWORD* position) const {
    // The start and the end are valid positions even when the length is not a multiple of the
    // block size.
    if (!position || *position == 0 || *position == m_length)
        return;
    if (IsMP3Fmt(FALSE)) {
        AlignPosMP3(position);
        return;
    }
    RoundNearest(*position, GetBlockAlign());
    // Rounding can overshoot: with a block of 8 and a length of 1007, position 1006 becomes 1008
    // and is set back to 1007.
    if (*position > m_length)
        *position = m_length;
}

// Sets the format aside when the sound is empty and has no file, so that it counts as having none.
// RestoreWFmt can bring it back until FreeKeptWFmt discards it.
void CWaveFile::DropEmptyWFmt() {
    if (!m_openFile.IsOpen() && m_length == 0 && m_fileFmt) {
        m_keptFmt = std::move(m_fileFmt);
        m_tagName.Empty();
        m_fmtDetails.Empty();
    }
}

void CWaveFile::RestoreWFmt() {
    // A format set in the meantime wins over the kept one.
    if (!m_fileFmt && m_keptFmt) {
        m_fileFmt = std::move(m_keptFmt);
        RefreshNames();
    }
}

void CWaveFile::FreeKeptWFmt() {
    m_keptFmt.reset();
}

void CWaveFile::SetSaveWFmt(BOOL useKept) {
    // Picks the format for saving: the one stored by KeepSaveWFmt on request, else the sound's
    // own, else, for a sound with a source name, the one in the settings if it is usable.
    m_saveFmt.reset();
    if (useKept) {
        m_saveFmt = CopyWFmt(m_keptSaveFmt.get());
        m_mp3Save = m_mp3Kept;
        return;
    }
    if (m_sourceName.IsEmpty()) {
        m_saveFmt = CopyWFmt(m_fileFmt.get());
        m_mp3Save = m_mp3File;
        return;
    }
    UINT max = GetMaxSizeWFmt();
    int len = dict::audio::OptBin("DSSSaveWFmt", nullptr, 0);
    // A stored value longer than the largest known format would not fit the buffer, so it is
    // passed over.
    if (max && len >= 1 && static_cast<UINT>(len) <= max) {
        WFmtPtr f = AllocWFmt(max);
        dict::audio::OptBin("DSSSaveWFmt", reinterpret_cast<BYTE*>(f.get()), static_cast<int>(max));
        // The stored bytes must hold a complete header, and the size the format claims must be
        // covered by them: 20 stored bytes claiming a 30-byte format are refused.
        if (static_cast<UINT>(len) >= sizeof(WAVEFORMATEX) &&
            GetSizeWFmt(f.get()) <= static_cast<UINT>(len) && IsKnownWFmt(f.get()))
            m_saveFmt = CopyWFmt(f.get());
    }
    if (!m_saveFmt)
        m_saveFmt = CopyWFmt(m_fileFmt.get());
    m_mp3Save = m_mp3File;
}

void CWaveFile::KeepSaveWFmt() {
    m_keptSaveFmt = CopyWFmt(m_saveFmt.get());
    m_mp3Kept = m_mp3Save;
}

// ---------------------------------------------------------------------------------------------
// Recording support

DWORD CWaveFile::GetRecLenFile() const {
    // Converts the captured amount into bytes of the file format by way of its duration. One
    // second captured as 176400 bytes gives 16000 in a format of 16000 bytes per second.
    if (!m_recChain || !m_captureFmt)
        return 0;
    DWORD captured = m_recCaptured > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(m_recCaptured);
    double sec = BytesToSec(m_captureFmt.get(), captured, 1);
    double bytes = sec * GetAvgBytes();
    // Limited before the cast, because converting a double outside the DWORD range is undefined in
    // C++.
    DWORD r = bytes >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(bytes);
    RoundDown(r, GetBlockAlign());
    return r;
}

BOOL CWaveFile::CanEventBookmark() const {
    return dict::audio::OptBool("BookCreateBMA") && !IsMP3File(FALSE) && m_recStartPos == m_recStartLen;
}

BOOL CWaveFile::CanBookmark() const {
    return !IsMP3File(FALSE) && m_length != 0;
}

void CWaveFile::CutRecTail() {
    // Applies only while a pause is in progress; 0xFFFFFFFF means that no cut position is set.
    if (!m_pauseInProgress || m_pauseCutPos == 0xFFFFFFFFu)
        return;
    DWORD c = m_pauseCutPos, b = m_recStartLen;
    if (m_recSegs.IsEmpty())
        return;
    // The cut must fall strictly inside the first recorded piece, so it neither empties nor
    // lengthens it. With recording begun at 10000 and a piece of 5000 bytes, a cut at 12000 leaves
    // 2000.
    if (c == b || c < b || c - b >= m_recSegs[0].length)
        return;
    m_recSegs[0].length = c - b;
    // A target file is shortened as well, since it is the finished file: with a 44-byte header the
    // example ends at 2044 bytes. In a temporary work file the surplus bytes stay, but no piece
    // refers to them.
    if (m_workFile.IsOpen() && m_workIsTarget) {
        ULONGLONG len = static_cast<ULONGLONG>(IsRawMP3Target() ? 0 : m_workHdr.headerLen) + (c - b);
        try {
            m_workFile.SetLength64(static_cast<DWORD>(len), static_cast<LONG>(len >> 32));
            m_workAudio = c - b;
        } catch (CFileException* e) {
            RecordFileExc("CWaveFile::CutRecTail_1", e, nullptr);
            e->Delete();
            dict::audio::ReportError();
        }
    }
    // A stop time already set is kept; otherwise the recording counts as ended at the pause.
    if (m_newFile && m_stopTime.dwLowDateTime == 0 && m_stopTime.dwHighDateTime == 0)
        m_stopTime = m_pauseCutTime;
    if (m_recBooks) {
        // Backwards, so that RemoveAt does not shift entries still to be visited.
        for (INT_PTR i = m_recBooks->GetSize() - 1; i >= 0; --i) {
            Bookmark& rb = (*m_recBooks)[i];
            if (rb.start < c)
                continue;
            // A mark of kind 8 exactly at the cut is moved to the last kept byte instead of being
            // deleted, in both lists: a cut at 12000 puts it at 11999.
            if (BookKind(rb.id) == 8 && rb.start == c && c > 0) {
                rb.start = c - 1;
                m_books->SetStart(rb.id, c - 1);
                m_books->SetEnd(rb.id, c - 1);
                continue;
            }
            // Copied out, because rb refers into the list that is about to lose this entry.
            DWORD id = rb.id;
            m_books->DeleteIDs(&id, 1);
            m_recBooks->RemoveAt(i);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Accessors

void CWaveFile::SetFileNotes(const char* text, BOOL mark) {
    CString t = text ? text : "";
    // Setting the same text again does not mark the sound as modified.
    if (t == m_notes)
        return;
    m_notes = t;
    if (mark)
        SetModified(WFMOD_NOTES, 0);
}

void CWaveFile::SetRecComment(const char* text, BOOL mark) {
    CString t = text ? text : "";
    if (t == m_recComment)
        return;
    m_recComment = t;
    if (mark)
        SetModified(WFMOD_NOTES, 0);
}

ULONGLONG CWaveFile::GetFileSize() const {
    // The bytes outside the audio count only while a file is open.
    return m_openFile.IsOpen() ? m_length + m_nonAudio : m_length;
}

BOOL CWaveFile::IsMP3Fmt(BOOL target) const {
    const WAVEFORMATEX* f = target ? m_saveFmt.get() : m_fileFmt.get();
    return f && f->wFormatTag == WAVE_FORMAT_MPEGLAYER3;
}

BOOL CWaveFile::IsMP3File(BOOL target) const {
    // The MP3 format alone is not enough: MP3TypeFile must also be 0. This is the kind of file
    // that CreateWorkFile writes without a header when it is the target.
    return IsMP3Fmt(target) && (target ? m_mp3Save : m_mp3File).MP3TypeFile == 0;
}

CString CWaveFile::GetFilePath() const {
    if (m_openFile.IsOpen())
        return m_openFile.GetFilePath();
    // While recording with auto-save, the work file is already the file the user will keep, so its
    // path stands in for the opened one.
    if (m_view && m_view->IsRecording() && dict::audio::OptBool("ASWhenStart") && m_workFile.IsOpen())
        return m_workFile.GetFilePath();
    return CString();
}

CString CWaveFile::GetFileName(BOOL untitled, BOOL withExt) const {
    CString path = GetFilePath();
    if (!path.IsEmpty()) {
        PathParts p = SplitPath(path);
        return withExt ? p.nameExt : p.name;
    }
    if (!m_sourceName.IsEmpty()) {
        PathParts p = SplitPath(m_sourceName);
        // The converted sound takes the name of its source but not its extension: "note.dss"
        // becomes "note.wav".
        return withExt ? p.name + ".wav" : p.name;
    }
    if (untitled) {
        CString t;
        t.LoadString(IDS_WF_UNTITLED);
        return withExt ? t + "." + GetFileExt(FALSE) : t;
    }
    return CString();
}

BOOL CWaveFile::GetFileTime(FILETIME* created, FILETIME* written) {
    // Both times are zeroed first, so a sound without a file succeeds with zero times and a
    // failure leaves no stale values.
    if (created)
        *created = FILETIME{0, 0};
    if (written)
        *written = FILETIME{0, 0};
    if (!m_openFile.IsOpen())
        return TRUE;
    struct stat st {};
    // Asks through the open handle, so the answer concerns this very file even if its path now
    // names another.
    if (::fstat(m_openFile.GetHandle(), &st) != 0) {
        DWORD e = dict::ErrnoToWin32(errno);
        theLastError.Set("CWaveFile::GetFileTime_1", e, GetWinErrText(e),
                         HexDumpTextSz(m_openFile.GetFilePath()), 0);
        return FALSE;
    }
    if (created)
        *created = dict::FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    if (written)
        *written = dict::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return TRUE;
}
