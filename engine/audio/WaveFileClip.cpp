// Clipboard sound of a CWaveFile: the CF_WAVE image (a whole RIFF WAVE file in global memory) read
// and made, and the clipboard list rendered into a temporary sound file.

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "RiffChunk.h"
#include "TextHelpers.h"
#include "WaveEdit.h"
#include "WaveFile.h"
#include "WinUser.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr DWORD kCopyBlock = 65536;

// Only copies details out of the exception and accepts null. The catching code still owns the
// exception and calls Delete after this, because the text is read from the live object.
void RecordFileExc(const char* tag, CFileException* e) {
    theLastError.Set(tag, e ? static_cast<DWORD>(e->m_cause) : 0, GetFileExcText(e), FileExcDetails(e), 0);
}

// Samples of an audio length: bytes / bytes per second * samples per second, truncated.
DWORD SampleCountOf(const WAVEFORMATEX* f, DWORD bytes) {
    if (!f || !f->nAvgBytesPerSec)
        return 0;
    double n = static_cast<double>(bytes) / f->nAvgBytesPerSec * f->nSamplesPerSec;
    return n >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(n);
}

// Fills the sizes of a header made by MakeWavHeader for audio bytes of audio.
void PatchHeader(std::vector<BYTE>& h, const WavHdrOffs& o, const WAVEFORMATEX* f, DWORD audio) {
    // The RIFF size excludes its own 8-byte chunk header: a 58-byte header with 1000 bytes of
    // audio gives 1050. The sum is 64-bit so that audio near 4 GB is clamped on the next line
    // instead of wrapping.
    ULONGLONG riff = static_cast<ULONGLONG>(h.size()) + audio - 8;
    PutLE32(&h[o.riffSize], static_cast<DWORD>(std::min<ULONGLONG>(riff, 0xFFFFFFFFull)));
    PutLE32(&h[o.factCount], SampleCountOf(f, audio));
    PutLE32(&h[o.dataSize], audio);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Reading an image

WFmtPtr CWaveFile::ReadWFileHdrFromBytes(const BYTE* data, size_t size, DWORD* dataLength,
                                         DWORD* dataOffset) {
    if (dataLength)
        *dataLength = 0;
    if (dataOffset)
        *dataOffset = 0;
    if (!data || size < 12 || !IdIs(data, "RIFF") || !IdIs(data + 8, "WAVE"))
        return nullptr;
    // The walk never passes the block, whatever the RIFF size claims; positions stay 32-bit.
    ULONGLONG end = std::min<ULONGLONG>(
        {static_cast<ULONGLONG>(size), static_cast<ULONGLONG>(GetLE32(data + 4)) + 8, 0xFFFFFFFFull});
    ULONGLONG pos = 12;
    WFmtPtr fmt;
    // A RIFF size too small to cover any chunk puts the end at or before 12, so the loop is
    // skipped and the result is null.
    while (pos < end) {
        if (end - pos < 8)
            return nullptr;
        const BYTE* ch = data + pos;
        DWORD csize = GetLE32(ch + 4);
        // The test above ensures at least 8 bytes are left, so this subtraction cannot wrap. A
        // chunk claiming more than the rest of the image rejects the whole image, which keeps
        // every later read of its body inside the block.
        if (csize > end - pos - 8)
            return nullptr;
        const BYTE* body = ch + 8;
        if (IdIs(ch, "fmt ")) {
            if (csize == 0)
                return nullptr;
            // The zeroed 18-byte copy lets a short chunk be examined without reading past its
            // body; fields it lacks read as 0.
            BYTE head[18] = {};
            std::memcpy(head, body, std::min<DWORD>(csize, 18));
            WORD tag = GetLE16(head);
            if (tag == WAVE_FORMAT_PCM) {
                fmt = AllocWFmt(18);
                std::memcpy(fmt.get(), head, 16);
                // PCM has no extra bytes, so whatever followed the first 16 bytes is ignored and a
                // plain 16-byte chunk is enough.
                fmt->cbSize = 0;
            } else {
                // Other formats need the full 18 bytes plus the extra bytes they announce: 12
                // extra bytes need a chunk of at least 30. A 16-byte chunk counts as 0 extra and
                // still fails the test below.
                WORD extra = csize >= 18 ? GetLE16(head + 16) : 0;
                if (csize < 18u + extra)
                    return nullptr;
                fmt = AllocWFmt(18u + extra);
                std::memcpy(fmt.get(), body, 18u + extra);
            }
        } else if (IdIs(ch, "data")) {
            if (dataOffset)
                *dataOffset = static_cast<DWORD>(pos + 8);
            if (dataLength)
                *dataLength = csize;
            // Chunks behind the audio are not looked at.
            break;
        }
        pos += 8ull + csize;
    }
    if (!fmt || fmt->wFormatTag == 0)
        return nullptr;
    return fmt;
}

// The returned format is a copy, so it stays valid after the unlock. The offset counts from the
// start of the block, so a caller must lock the block again to reach the audio. The block is not
// freed here.
WFmtPtr CWaveFile::ReadWFileHdrFromMem(HGLOBAL data, DWORD* dataLength, DWORD* dataOffset) {
    if (dataLength)
        *dataLength = 0;
    if (dataOffset)
        *dataOffset = 0;
    const BYTE* p = data ? static_cast<const BYTE*>(GlobalLock(data)) : nullptr;
    if (!p) {
        DWORD e = data ? ::GetLastError() : ERROR_INVALID_HANDLE;
        theLastError.Set("CWaveFile::ReadWFileHdrFromMem_1", e, GetWinErrText(e), "", 0);
        dict::audio::ReportError();
        return nullptr;
    }
    // GlobalSize may exceed the size asked for at allocation, so the parser also bounds its walk
    // by the RIFF size.
    SIZE_T size = GlobalSize(data);
    WFmtPtr f;
    if (size == 0) {
        theLastError.Set("CWaveFile::ReadWFileHdrFromMem_2", 0, GetWinErrText(ERROR_INVALID_DATA), "", 0);
        dict::audio::ReportError();
    } else {
        f = ReadWFileHdrFromBytes(p, size, dataLength, dataOffset);
    }
    GlobalUnlock(data);
    return f;
}

// ---------------------------------------------------------------------------------------------
// Rendering the clipboard list

HGLOBAL CWaveFile::CopyRenderToClip() {
    // The header sizes and the allocation both rest on this sum, so the copy below must deliver
    // exactly this many bytes or fail.
    DWORD audio = GetSegsLen(&m_clipSegs);
    if (m_clipSegs.IsEmpty() || !m_fileFmt) {
        theLastError.Set("CWaveFile::CopyRenderToClip_1", ERROR_INVALID_DATA,
                         GetWinErrText(ERROR_INVALID_DATA), "", 0);
        dict::audio::ReportError();
        return nullptr;
    }
    WavHdrOffs offs;
    std::vector<BYTE> hdr = MakeWavHeader(m_fileFmt.get(), &offs);
    PatchHeader(hdr, offs, m_fileFmt.get(), audio);
    SIZE_T total = hdr.size() + static_cast<SIZE_T>(audio);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, total);
    if (!block) {
        DWORD e = ::GetLastError();
        theLastError.Set("CWaveFile::CopyRenderToClip_2", e, GetWinErrText(e),
                         HexDumpText(&total, sizeof total), 0);
        dict::audio::ReportError();
        return nullptr;
    }
    BYTE* out = static_cast<BYTE*>(GlobalLock(block));
    if (!out) {
        DWORD e = ::GetLastError();
        theLastError.Set("CWaveFile::CopyRenderToClip_3", e, GetWinErrText(e), "", 0);
        dict::audio::ReportError();
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(out, hdr.data(), hdr.size());
    SIZE_T at = hdr.size();
    bool ok = true;
    try {
        for (const WaveSeg& s : m_clipSegs) {
            CFile64* f = s.source == 0 ? &m_openFile : s.source == 1 ? &m_workFile : nullptr;
            DWORD got = 0;
            if (f && f->IsOpen()) {
                f->Seek64(s.srcOffset, 0, CFile::begin);
                // Read may return less than asked, so it repeats until the segment is full; 0
                // means the end of the file.
                while (got < s.length) {
                    UINT n = f->Read(out + at + got, s.length - got);
                    if (n == 0)
                        break;
                    got += n;
                }
            }
            // A closed file, an unknown source number and a file that ends early all arrive here,
            // and the whole image is dropped rather than returned with a gap.
            if (got < s.length) {
                DWORD want = s.length;
                theLastError.Set("CWaveFile::CopyRenderToClip_4", ERROR_INVALID_DATA,
                                 GetWinErrText(ERROR_INVALID_DATA),
                                 HexDumpText(&want, 4) + HexDumpText(&got, 4), 0);
                ok = false;
                break;
            }
            at += got;
        }
    } catch (CFileException* e) {
        RecordFileExc("CWaveFile::CopyRenderToClip_5", e);
        e->Delete();
        ok = false;
    }
    // Reached after success, a short read and an exception alike, so the block is unlocked once
    // before it is freed or handed out.
    GlobalUnlock(block);
    if (!ok) {
        dict::audio::ReportError();
        GlobalFree(block);
        return nullptr;
    }
    return block;
}

// Writes the header with provisional sizes, streams the segments in blocks, then rewrites the
// header in place. A raw MP3 sound gets no header, only its frames and, if enabled, the 128-byte
// tag at the end. Returns the path only for a complete, closed file.
CString CWaveFile::CopyRenderToFile() {
    CString folder;
    CFile64 file;
    DWORD e = dict::audio::GetWorkFolder(folder);
    if (e == 0)
        e = file.CreateTemp(folder, dict::audio::GetFilePrefix(), "." + GetFileExt(FALSE), 0);
    if (e) {
        theLastError.Set("CWaveFile::CopyRenderToFile_1", e, GetWinErrText(e),
                         HexDumpTextSz(folder.IsEmpty() ? dict::audio::OptStr("FoldTemp") : folder), 0);
        dict::audio::ReportError();
        return CString();
    }
    // Taken while the file is open, since the path is still needed after Close or Abort.
    CString path = file.GetFilePath();
    bool raw = IsMP3File(FALSE) != FALSE;
    bool ok = false;
    bool report = false; // a failure recorded here (the writer reports its own)
    try {
        WavHdrOffs offs;
        std::vector<BYTE> hdr;
        bool good = m_fileFmt != nullptr;
        if (good && !raw) {
            hdr = MakeWavHeader(m_fileFmt.get(), &offs);
            good = WriteRentry(&file, hdr.data(), static_cast<DWORD>(hdr.size()), 0);
        }
        DWORD audio = GetSegsLen(&m_clipSegs);
        DWORD done = 0;
        std::vector<BYTE> buf(kCopyBlock);
        for (INT_PTR i = 0; good && i < m_clipSegs.GetSize(); ++i) {
            const WaveSeg s = m_clipSegs[i];
            CFile64* src = s.source == 0 ? &m_openFile : s.source == 1 ? &m_workFile : nullptr;
            DWORD copied = 0;
            while (good && copied < s.length) {
                DWORD want = std::min(kCopyBlock, s.length - copied);
                UINT got = 0;
                if (src && src->IsOpen()) {
                    src->Seek64(s.srcOffset + copied, 0, CFile::begin);
                    got = src->Read(buf.data(), want);
                }
                if (got == 0) {
                    theLastError.Set("CWaveFile::CopyRenderToFile_2", ERROR_INVALID_DATA,
                                     GetWinErrText(ERROR_INVALID_DATA), HexDumpTextSz(path), 0);
                    report = true;
                    good = false;
                    break;
                }
                copied += got;
                done += got;
                // The last argument is what remains after this block. One segment of 150000 bytes
                // goes out as 65536, 65536 and 18928, with 84464, 18928 and 0 still to come.
                good = WriteRentry(&file, buf.data(), got, audio - done);
            }
        }
        if (good && raw && m_mp3File.MP3UseTag)
            good = WriteRentry(&file, m_mp3File.tag, 128, 0);
        if (good && !raw) {
            PatchHeader(hdr, offs, m_fileFmt.get(), done);
            // The second header has the same length as the first, so it overwrites exactly those
            // bytes and leaves the audio untouched.
            file.Seek64(0, 0, CFile::begin);
            good = WriteRentry(&file, hdr.data(), static_cast<DWORD>(hdr.size()), 0);
        }
        if (good) {
            // Close can throw when flushing fails. As it runs inside the try and before ok is set,
            // such a failure also removes the file.
            file.Close();
            ok = true;
        }
    } catch (CFileException* ex) {
        RecordFileExc("CWaveFile::CopyRenderToFile_3", ex);
        ex->Delete();
        report = true;
    }
    if (!ok) {
        if (report)
            dict::audio::ReportError();
        // Abort closes the handle without throwing, and must come first because Windows would not
        // delete a file still held open here.
        file.Abort();
        ::DeleteFile(path);
        return CString();
    }
    dict::audio::AddRenderedFile(path);
    return path;
}
