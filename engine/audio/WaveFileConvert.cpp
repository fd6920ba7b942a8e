// The converting save: the sound goes through the codec manager into a new file of the save
// format, through one or two intermediate PCM files when neither side is PCM.

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "MsAcm.h"
#include "MsgBoxHook.h"
#include "TextHelpers.h"
#include "WaveFile.h"
#include "WaveView.h"
#include "MpegHdr.h"
#include "WFmt.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
// Drops trailing slashes but keeps a lone "/", because the loop stops at one character: "/a/b//"
// becomes "/a/b", while "/" stays. An empty folder part stays empty, and SaveFileConvert refuses
// it.
CString FolderOf(const CString& path) {
    CString d = SplitPath(path).driveDir;
    while (d.GetLength() > 1 && d.Right(1) == "/")
        d = d.Left(d.GetLength() - 1);
    return d;
}

// Holds the calling thread while pause is set, looking again every 100 ms. Abort ends the wait
// too, so a paused conversion can be cancelled without resuming it. True means the caller must
// give up.
bool WaitOrAbort() {
    while (g_WaitCancel.pause && !g_WaitCancel.abort)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return g_WaitCancel.abort;
}
} // namespace

// Converts into temporary files first and touches the target only once the whole result exists, so
// a failed or cancelled conversion leaves the old file in place. Each intermediate file is deleted
// here as soon as the next step has read it, or failed to.
BOOL CWaveFile::SaveFileConvert(const char* path, BOOL selection) {
    CString target = CFile64::GetFullPath(path);
    CString folder = FolderOf(target);
    if (folder.IsEmpty() || !m_fileFmt || !m_saveFmt)
        return FALSE;
    WFmtPtr p1, p2;
    // On success p1 and p2 describe the steps between: both null for a direct conversion, p1 alone
    // for one intermediate file, both for two.
    if (!GetChainConv(m_fileFmt.get(), p1, p2, m_saveFmt.get())) {
        theLastError.AddPoint("CWaveFile::SaveFileConvert_1");
        dict::audio::ReportError();
        return FALSE;
    }
    // One step per ConvertFile call, each of which moves the progress on once: a chain with p1 and
    // p2 adds 3.
    if (m_view)
        m_view->ProgressAddSteps(1 + (p1 ? 1 : 0) + (p2 ? 1 : 0));
    // Only the conversion into the save format gets these settings. The intermediate steps pass
    // nullptr, which keeps them in the RIFF layout that OpenWFile reads back.
    const MP3SaveOpt* mp3 = IsMP3File(TRUE) ? &m_mp3Save : nullptr;
    CString converted;
    if (!p1) {
        converted = ConvertFile(this, folder, m_saveFmt.get(), selection, mp3);
    } else {
        CString workFolder;
        DWORD e = dict::audio::GetWorkFolder(workFolder);
        if (e) {
            theLastError.Set("CWaveFile::SaveFileConvert_1", e, GetWinErrText(e),
                             HexDumpTextSz(dict::audio::OptStr("FoldTemp")), 0);
            dict::audio::ReportError();
            return FALSE;
        }
        // The selection is applied in this step alone. The intermediate file then holds just the
        // chosen part, so the later steps pass FALSE and convert all of it; applying the view's
        // offsets again would cut the wrong bytes.
        CString inter = ConvertFile(this, workFolder, p1.get(), selection, nullptr);
        if (inter.IsEmpty())
            return FALSE;
        auto obj = std::make_unique<CWaveFile>(nullptr);
        if (!obj->OpenWFile(inter)) {
            // The reader goes before its file is deleted, here and in the steps below.
            obj.reset();
            ::DeleteFile(inter);
            return FALSE;
        }
        if (p2) {
            // The first intermediate file is deleted whether or not this step worked. From then on
            // inter names the only intermediate file left to clean up.
            CString inter2 = ConvertFile(obj.get(), workFolder, p2.get(), FALSE, nullptr);
            obj.reset();
            ::DeleteFile(inter);
            inter = inter2;
            if (inter.IsEmpty())
                return FALSE;
            obj = std::make_unique<CWaveFile>(nullptr);
            if (!obj->OpenWFile(inter)) {
                obj.reset();
                ::DeleteFile(inter);
                return FALSE;
            }
        }
        // The last step writes into the target's own folder, not the work folder.
        converted = ConvertFile(obj.get(), folder, m_saveFmt.get(), FALSE, mp3);
        obj.reset();
        ::DeleteFile(inter);
    }
    if (converted.IsEmpty())
        return FALSE;
    // The path is taken before Close, since it is needed afterwards to open the same file again if
    // the replacement fails.
    CString opened = m_openFile.IsOpen() ? m_openFile.GetFilePath() : CString();
    const bool replacesOpened = !opened.IsEmpty() && dict::SamePath(opened, target);
    if (replacesOpened)
        m_openFile.Close();
    CFile64 done;
    CFileException fe;
    if (!done.Open(converted, CFile::modeReadWrite | CFile::shareExclusive, &fe)) {
        theLastError.Set("CWaveFile::SaveFileConvert_4", static_cast<DWORD>(fe.m_cause), GetFileExcText(&fe),
                         FileExcDetails(&fe), 0);
        dict::audio::ReportError();
        ::DeleteFile(converted);
        ReopenOpened(replacesOpened ? opened : CString());
        return FALSE;
    }
    BOOL ok = FALSE;
    try {
        ok = CommitTemp(done, target, "CWaveFile::SaveFileConvert_2", "CWaveFile::SaveFileConvert_3");
    } catch (CFileException* ex) {
        theLastError.Set("CWaveFile::SaveFileConvert_4", static_cast<DWORD>(ex->m_cause), GetFileExcText(ex),
                         FileExcDetails(ex), 0);
        ex->Delete();
        dict::audio::ReportError();
        done.Abort();
        ::DeleteFile(converted);
    }
    // Covers both a FALSE from CommitTemp and an exception, as ok is still FALSE after the catch.
    if (!ok && replacesOpened)
        ReopenOpened(opened);
    return ok;
}

namespace {
// The samples the MPEG layer-3 encoder puts in front of the sound (LAME's delay).
constexpr int kLameDelay = 576;
} // namespace

// Converts source, or the selected part of it, into a new temporary file in folder and returns its
// path; the caller then owns that file. An empty string means failure, with the temporary file
// already deleted. The view, the kept head bytes and the selection come from this object, even
// when source is an intermediate file.
CString CWaveFile::ConvertFile(CWaveFile* source, const char* folder, const WAVEFORMATEX* target,
                               BOOL selection, const MP3SaveOpt* mp3) {
    if (!source || !target || !source->GetWFmt())
        return CString();
    DWORD a = 0, b = source->GetLength();
    if (selection && m_view) {
        m_view->GetSelection(a, b);
        // The end is clamped first and the start then to the end, so a <= b holds and b - a cannot
        // wrap. With 20000 bytes of sound, a selection of 8000 to 24000 becomes 8000 to 20000, and
        // one lying wholly past the end becomes empty and is refused below.
        b = std::min(b, source->GetLength());
        a = std::min(a, b);
    }
    if (a == b) {
        // nothing to convert: the save fails, and says why
        theLastError.Set("CWaveFile::ConvertFile_9", 0, FormatRes(IDS_WF_CONV_EMPTY, GetNameWFmt(target)), "",
                         0);
        dict::audio::ReportError();
        return CString();
    }
    // Copies, because acmStreamOpen takes pointers to non-const formats.
    WFmtPtr src = CopyWFmt(source->GetWFmt());
    WFmtPtr dst = CopyWFmt(target);
    HACMSTREAM stream = nullptr;
    MMRESULT r =
        acmStreamOpen(&stream, nullptr, src.get(), dst.get(), nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
    if (r) {
        // The message should name the codec, so the side that is not PCM is chosen; if neither is
        // PCM, the source is named.
        const WAVEFORMATEX* named = src->wFormatTag == WAVE_FORMAT_PCM ? dst.get() : src.get();
        CString text = r == 3     ? FormatRes(IDS_WF_DRV_DISABLED, GetTagNameWFmt(named))
                       : r == 512 ? FormatRes(IDS_WF_DRV_NOCONV, GetTagNameWFmt(named))
                                  : GetMMErrText(r);
        theLastError.Set("CWaveFile::ConvertFile_1", r, text,
                         theLastError.WFmtDetails(src.get()) + theLastError.WFmtDetails(dst.get()), 0);
        dict::audio::ReportError();
        return CString();
    }
    // Declared outside the try because the cleanup after it needs them: prepared and created
    // record what has to be undone. Inside, "throw 0" merely jumps to that cleanup without a
    // further message, which also makes a cancel silent.
    DWORD srcBytes = 0, dstBytes = 0;
    ACMSTREAMHEADER hdr{};
    bool prepared = false;
    CFile64 file;
    bool ok = false;
    bool created = false;
    CString name;
    std::vector<BYTE> sbuf, dbuf;
    bool raw = mp3 && UseRawMP3Layout(target, *mp3);
    try {
        if (!GetConvBufSize(stream, src.get(), dst.get(), srcBytes, dstBytes)) {
            theLastError.AddPoint("CWaveFile::ConvertFile_2");
            dict::audio::ReportError();
            throw 0;
        }
        // At least one byte, so that data() gives a real address even for a size of 0. The header
        // still gets the sizes the codec asked for.
        sbuf.resize(std::max<DWORD>(srcBytes, 1));
        dbuf.resize(std::max<DWORD>(dstBytes, 1));
        hdr.cbStruct = sizeof hdr;
        hdr.pbSrc = sbuf.data();
        hdr.cbSrcLength = srcBytes;
        hdr.pbDst = dbuf.data();
        hdr.cbDstLength = dstBytes;
        r = acmStreamPrepareHeader(stream, &hdr, 0);
        if (r) {
            theLastError.Set("CWaveFile::ConvertFile_3", r, GetMMErrText(r), HexDumpText(&hdr, sizeof hdr),
                             0);
            dict::audio::ReportError();
            throw 0;
        }
        prepared = true;
        DWORD e = dict::audio::CreateSaveTemp(file, folder, dict::audio::GetFilePrefix(), ".tmp");
        if (e) {
            theLastError.Set("CWaveFile::ConvertFile_4", e, GetWinErrText(e), HexDumpTextSz(folder), 0);
            dict::audio::ReportError();
            throw 0;
        }
        created = true;
        name = file.GetFilePath();
        // An estimate from the byte rate: 24000 bytes at 16000 bytes a second give 1.5 s.
        double seconds = static_cast<double>(b - a) / src->nAvgBytesPerSec;
        ULONGLONG riffPos = 0, factPos = 0, dataPos = 0;
        if (!raw && !WriteWavHeaderTo(file, dst.get(), seconds, &riffPos, &factPos, &dataPos))
            throw 0;
        // These bytes must be written before streamAt is taken, as the header frame follows them
        // and is later refreshed at that offset.
        if (raw && !m_keptHead.empty() &&
            !WriteRentry(&file, m_keptHead.data(), static_cast<DWORD>(m_keptHead.size()), 0))
            throw 0;
        // A raw MP3 starts with the header frame lame writes: other players take the stream's length,
        // its seek table and the encoder's delay and padding from it. It is filled in at the end.
        const ULONGLONG streamAt = file.GetPosition64();
        std::vector<BYTE> infoFrame;
        if (raw)
            infoFrame =
                MakeMpegInfoFrame(*reinterpret_cast<const MPEGLAYER3WAVEFORMAT*>(dst.get()), kLameDelay);
        if (!infoFrame.empty() &&
            !WriteRentry(&file, infoFrame.data(), static_cast<DWORD>(infoFrame.size()), 0))
            throw 0;
        if (m_view)
            m_view->ProgressNextStep();
        source->SeekWave(a, 0);
        // remain counts source bytes the codec has not taken yet, written counts the bytes it has
        // produced. The two are in different formats and do not add up to total.
        DWORD remain = b - a, total = b - a, written = 0;
        // Whole blocks go through block-aligned; once the codec takes nothing more that way, the
        // rest goes through unaligned as the end of the stream, and the codec gives out what it
        // still holds (codec delay, a short last block) until nothing more comes.
        bool ending = false;
        for (;;) {
            if (WaitOrAbort())
                throw 0;
            if (m_view)
                m_view->ProgressSet(static_cast<int>(static_cast<double>(total - remain) / total * 100));
            // Once the source is used up, want is 0 and the codec is called without input, which
            // is how its held-back output is fetched. A read of 0 bytes while some are still due
            // is an error, not the end.
            DWORD want = std::min(srcBytes, remain);
            DWORD got = 0;
            if (want) {
                got = source->ReadWave(sbuf.data(), want);
                if (got == 0) {
                    theLastError.AddPoint("CWaveFile::ConvertFile_5");
                    dict::audio::ReportError();
                    throw 0;
                }
            }
            hdr.cbSrcLength = got;
            // Cleared on every pass, so that the counts read below belong to this call and not to
            // the one before.
            hdr.cbSrcLengthUsed = 0;
            hdr.cbDstLengthUsed = 0;
            r = acmStreamConvert(stream, &hdr,
                                 ending ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN);
            if (r) {
                CString text = r == 8
                                   ? FormatRes(IDS_WF_DRV_NOCONV,
                                               GetTagNameWFmt(src->wFormatTag == WAVE_FORMAT_PCM ? dst.get()
                                                                                                 : src.get()))
                                   : GetMMErrText(r);
                theLastError.Set("CWaveFile::ConvertFile_6", r, text, "", 0);
                dict::audio::ReportError();
                throw 0;
            }
            // The codec's counts are capped at what was read and at the size of dbuf, since they
            // drive the seek, the write and the subtraction from remain.
            DWORD used = std::min(hdr.cbSrcLengthUsed, got);
            DWORD made = std::min(hdr.cbDstLengthUsed, dstBytes);
            // A codec that holds output back may take no input on a call that hands some out.
            if (used == 0 && made == 0 && remain > srcBytes) {
                CString t;
                t.LoadString(IDS_WF_CONV_FAILED);
                dict::ShowMessageBox(nullptr, t, "", MB_OK | MB_ICONSTOP);
                throw 0;
            }
            // Steps back over the bytes the codec left, so the next read starts with them: 4000
            // read and 3900 used seek by -100.
            if (used < got)
                source->SeekWave(static_cast<DWORD>(-static_cast<int>(got - used)), 1);
            if (made && !WriteRentry(&file, dbuf.data(), made, remain - used))
                throw 0;
            file.StartWriteBack();
            written += made;
            remain -= used;
            // It takes two idle passes to finish: the first switches to the end-of-stream flag,
            // the second, with that flag set, leaves the loop.
            if (used == 0 && made == 0) {
                if (ending)
                    break; // the codec is drained; what it did not take is less than a block
                ending = true;
            }
        }
        if (m_view)
            m_view->ProgressSet(100);
        if (!raw) {
            std::vector<BYTE> books = source->GetBookmarks().MakeChunks(selection, a, b, dst.get(), written);
            // the source's samples at the target's rate, as far as the audio written holds them
            double samples = static_cast<double>(source->GetExactSamples(a, b)) * dst->nSamplesPerSec /
                             std::max<DWORD>(src->nSamplesPerSec, 1);
            DWORD room = dict::audio::ExactSampleCount(dst.get(), written);
            // The smaller of the two counts. Comparing as double first means a value too large for
            // a DWORD is never cast.
            DWORD count = samples >= room ? room : static_cast<DWORD>(samples);
            // Only PCM can be cut at any sample: a count of 8000 with a block of 2 bytes leaves
            // 16000 bytes after dataPos + 4. A coded target keeps its last block whole, and just
            // the count passed to FinishWav tells where the sound ends. The cut has to come before
            // FinishWav completes the file.
            if (dst->wFormatTag == WAVE_FORMAT_PCM && count < room) {
                // PCM decoded from a padded last block ends where the source's sound ends
                written = count * dst->nBlockAlign;
                ULONGLONG end = dataPos + 4 + written;
                file.SetLength64(static_cast<DWORD>(end), static_cast<LONG>(end >> 32));
            }
            if (!FinishWav(file, riffPos, factPos, dataPos, written, count, books))
                throw 0;
        } else {
            // There is no RIFF header to hold the length here, so it goes into the header frame.
            // The byte count includes that frame itself, while the sample count covers the
            // source's sound only.
            if (!infoFrame.empty()) {
                const double samples = static_cast<double>(source->GetExactSamples(a, b)) *
                                       dst->nSamplesPerSec / std::max<DWORD>(src->nSamplesPerSec, 1);
                dict::audio::RefreshMpegInfoFrame(file, streamAt,
                                                  static_cast<DWORD>(infoFrame.size()) + written,
                                                  static_cast<long long>(samples));
            }
            if (!WriteRawTail(file, *mp3))
                throw 0;
        }
        // Flushed inside the try, so that a write error surfacing this late still fails the
        // conversion; ok is set only after it.
        file.Flush();
        ok = true;
    } catch (CFileException* ex) {
        theLastError.Set("CWaveFile::ConvertFile_7", static_cast<DWORD>(ex->m_cause), GetFileExcText(ex),
                         FileExcDetails(ex), 0);
        ex->Delete();
        dict::audio::ReportError();
    } catch (int) {
    }
    if (prepared) {
        // The header must be unprepared with the lengths it was prepared with, and the loop has
        // changed cbSrcLength. This also has to happen before the stream is closed.
        hdr.cbSrcLength = srcBytes;
        hdr.cbDstLength = dstBytes;
        MMRESULT u = acmStreamUnprepareHeader(stream, &hdr, 0);
        if (u) {
            theLastError.Set("CWaveFile::ConvertFile_8", u, GetMMErrText(u), "", 0);
            dict::audio::ReportError();
        }
    }
    acmStreamClose(stream, 0);
    // Closes the file on success as well, which lets the caller open it again by name, and on
    // failure lets it be deleted.
    file.Abort();
    if (!ok) {
        if (created)
            ::DeleteFile(name);
        return CString();
    }
    return name;
}
