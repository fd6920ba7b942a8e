// Playback of a sound: blocks of the file format read forwards or backwards through the edit
// list, converted by the codec manager into the playback device's format, and optionally changed
// in speed. Everything runs on the GUI thread; nothing is allocated per block.

#include "AudioEnv.h"
#include "ChainCache.h"
#include "ErrorRecord.h"
#include "MsAcm.h"
#include "RecFmt.h"
#include "SpeedChange.h"
#include "TextHelpers.h"
#include "WFmt.h"
#include "WaveFile.h"
#include "WaveView.h"
#include "WinUser.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr UINT IDS_PLAY_DEV_DISABLED = 58755; // "The '%s' wave device is not enabled."
constexpr UINT IDS_PLAY_DEV_NOFMT = 58836;    // "The '%s' device does not support the '%s' sound format..."
constexpr DWORD kExclamation = 48;
} // namespace

// One conversion of the play chain.
struct PlayConv {
    HACMSTREAM stream = nullptr;
    ACMSTREAMHEADER hdr{};
    std::vector<BYTE> src;
    std::vector<BYTE> dst;
    DWORD srcSize = 0;
    DWORD dstSize = 0;
};

struct CWaveFile::PlayState {
    DWORD playBlock = 0;
    DWORD outBlock = 0;
    PlayConv conv[2];
    std::vector<BYTE> playBuf; // 2 x output block
    bool backward = false;     // direction of the last block asked for
};

void CWaveFile::PlaySpeedDeleter::operator()(CPlaySpeed* p) const {
    delete p;
}

namespace {
CString StreamDetails(const PlayConv& c) {
    return HexDumpText(&c.stream, sizeof c.stream) + HexDumpText(&c.hdr, sizeof c.hdr);
}

// Unprepares and closes one conversion; unprepare failures are recorded under tag.
void ReleaseConv(PlayConv& c, const char* tag) {
    if (!c.stream)
        return;
    if (c.hdr.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) {
        c.hdr.cbSrcLength = c.srcSize;
        c.hdr.cbDstLength = c.dstSize;
        const MMRESULT r = acmStreamUnprepareHeader(c.stream, &c.hdr, 0);
        if (r && tag)
            theLastError.Set(tag, r, GetMMErrText(r), StreamDetails(c), 0);
    }
    acmStreamClose(c.stream, 0);
    c.stream = nullptr;
    c.hdr = ACMSTREAMHEADER{};
    c.src.clear();
    c.src.shrink_to_fit();
    c.dst.clear();
    c.dst.shrink_to_fit();
    c.srcSize = c.dstSize = 0;
}

// The codec manager's completion notices of our streams are of no use here: they are taken out of
// the thread's queue so that they do not pile up (without running the queue's other messages).
void DrainAcmDone() {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, MM_ACM_DONE, MM_ACM_DONE, PM_REMOVE | PM_NOYIELD)) {
    }
}

// Opens a conversion from `from` to `to`. On failure records at tagNotPossible (codes 3 and 512,
// texts with the display name of `named`) or tagOther and returns FALSE.
BOOL OpenConv(PlayConv& c, const WAVEFORMATEX* from, const WAVEFORMATEX* to, const WAVEFORMATEX* named,
              const char* tagNotPossible, const char* tagOther) {
    WFmtPtr src = CopyWFmt(from), dst = CopyWFmt(to);
    const MMRESULT r =
        acmStreamOpen(&c.stream, nullptr, src.get(), dst.get(), nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
    if (r == MMSYSERR_NOERROR)
        return TRUE;
    c.stream = nullptr;
    if (r == MMSYSERR_NOTENABLED || r == ACMERR_NOTPOSSIBLE) {
        const UINT id = r == MMSYSERR_NOTENABLED ? IDS_WF_DRV_DISABLED : IDS_WF_DRV_NOCONV;
        theLastError.Set(tagNotPossible, r, FormatRes(id, GetNameWFmt(named)), "", kExclamation);
    } else {
        theLastError.Set(tagOther, r, GetMMErrText(r), "", 0);
    }
    return FALSE;
}

// Sizes the buffers of an open conversion for srcBytes of input (srcBytes may come back lowered
// to whole source blocks) and prepares its header.
BOOL PrepareConv(PlayConv& c, const WAVEFORMATEX* from, const WAVEFORMATEX* to, DWORD& srcBytes, DWORD minSrc,
                 const char* tagSize, const char* tagPrepare) {
    DWORD dstBytes = 0;
    const DWORD want = srcBytes;
    if (!GetConvBufSize(c.stream, from, to, srcBytes, dstBytes)) {
        theLastError.AddPoint(tagSize);
        return FALSE;
    }
    // The source buffer takes at least minSrc bytes (all the previous conversion can give), and
    // the destination all that this much source can become.
    DWORD bufSrc = std::max(srcBytes, minSrc);
    if (bufSrc > srcBytes || want > srcBytes) {
        DWORD more = 0;
        if (acmStreamSize(c.stream, std::max(bufSrc, want), &more, ACM_STREAMSIZEF_SOURCE) == 0)
            dstBytes = std::max(dstBytes, more);
    }
    c.srcSize = bufSrc;
    c.dstSize = dstBytes;
    c.src.assign(std::max<DWORD>(bufSrc, 1), 0);
    c.dst.assign(std::max<DWORD>(dstBytes, 1), 0);
    c.hdr = ACMSTREAMHEADER{};
    c.hdr.cbStruct = sizeof(ACMSTREAMHEADER);
    c.hdr.pbSrc = c.src.data();
    c.hdr.cbSrcLength = c.srcSize;
    c.hdr.pbDst = c.dst.data();
    c.hdr.cbDstLength = c.dstSize;
    const MMRESULT r = acmStreamPrepareHeader(c.stream, &c.hdr, 0);
    if (r) {
        theLastError.Set(tagPrepare, r, GetMMErrText(r), StreamDetails(c), 0);
        return FALSE;
    }
    return TRUE;
}

// Converts srcLen bytes block-aligned, then, when nothing came out, once more without alignment.
// The output length, or -1 with the failure recorded.
long RunConv(PlayConv& c, DWORD srcLen, bool drain, const WAVEFORMATEX* named, const char* tagNotSupp,
             const char* tagOther, const char* tagUnaligned) {
    c.hdr.cbSrcLength = srcLen;
    c.hdr.cbDstLength = c.dstSize;
    c.hdr.cbSrcLengthUsed = c.hdr.cbDstLengthUsed = 0;
    MMRESULT r = acmStreamConvert(c.stream, &c.hdr, ACM_STREAMCONVERTF_BLOCKALIGN);
    if (drain)
        DrainAcmDone();
    if (r) {
        if (r == MMSYSERR_NOTSUPPORTED)
            theLastError.Set(tagNotSupp, r, FormatRes(IDS_WF_DRV_NOCONV, GetNameWFmt(named)),
                             StreamDetails(c), kExclamation);
        else
            theLastError.Set(tagOther, r, GetMMErrText(r), StreamDetails(c), 0);
        return -1;
    }
    if (c.hdr.cbDstLengthUsed == 0) {
        c.hdr.cbSrcLength = srcLen;
        c.hdr.cbSrcLengthUsed = c.hdr.cbDstLengthUsed = 0;
        r = acmStreamConvert(c.stream, &c.hdr, 0);
        if (drain)
            DrainAcmDone();
        if (r) {
            theLastError.Set(tagUnaligned, r, GetMMErrText(r), StreamDetails(c), 0);
            return -1;
        }
    }
    return static_cast<long>(c.hdr.cbDstLengthUsed);
}
} // namespace

void CWaveFile::PlayStateDeleter::operator()(PlayState* p) const {
    if (!p)
        return;
    ReleaseConv(p->conv[1], nullptr);
    ReleaseConv(p->conv[0], nullptr);
    delete p;
}

DWORD CWaveFile::GetPlayBlock() const {
    return m_play ? m_play->playBlock : 0;
}

DWORD CWaveFile::GetPlayOutBlock() const {
    return m_play ? m_play->outBlock : 0;
}

const WAVEFORMATEX* CWaveFile::GetPlayFmt() const {
    return m_playChain ? m_playChain->GetCaptFmt() : nullptr;
}

void CWaveFile::SetPlayPos(DWORD position) {
    m_playPos = position;
    if (m_playSpeed)
        m_playSpeed->Reset();
}

BOOL CWaveFile::StartPlay() {
    if (!m_play)
        m_play.reset(new PlayState);
    PlayState& s = *m_play;
    // 1. No conversion yet (a previous playback's are released first).
    ReleaseConv(s.conv[1], nullptr);
    ReleaseConv(s.conv[0], nullptr);
    s.playBlock = s.outBlock = 0;
    s.backward = false;
    m_playChain = nullptr;
    const WAVEFORMATEX* file = m_fileFmt.get();

    // 2. A tenth of a second of the file format, in whole blocks.
    const DWORD block = std::max<DWORD>(GetBlockAlignWFmt(file), 1);
    DWORD playBlock = static_cast<DWORD>(GetAvgBytesWFmt(file) * 0.1);
    playBlock = std::max<DWORD>((playBlock + block - 1) / block * block, block);

    // 3. The play chain.
    const int devId = m_view ? m_view->GetPlayDevId() : -1;
    const CString devName = m_view ? m_view->GetPlayDevName() : CString();
    CRecFmt* chain = dict::audio::GetChainCache().GetRecFmt(devId, 0, 0, file);
    if (!chain) {
        if (theLastError.GetCode() == 0)
            theLastError.SetText(FormatRes(IDS_PLAY_DEV_NOFMT, devName, GetNameWFmt(file)));
        else if (theLastError.GetCode() == MMSYSERR_NOTENABLED)
            theLastError.SetText(FormatRes(IDS_PLAY_DEV_DISABLED, devName));
        theLastError.AddPoint("CWaveFile::StartPlay_1");
        return FALSE;
    }
    m_playChain = chain;
    const WAVEFORMATEX* interm = chain->GetIntermFmt();
    const WAVEFORMATEX* capt = chain->GetCaptFmt();

    DWORD outBlock = playBlock;
    if (!IsEqualWFmt(file, capt)) {
        // 5. File format to the intermediate PCM format.
        PlayConv& c1 = s.conv[0];
        if (!OpenConv(c1, file, interm, file, "CWaveFile::StartPlay_2", "CWaveFile::StartPlay_3"))
            return FALSE;
        if (!PrepareConv(c1, file, interm, playBlock, 0, "CWaveFile::StartPlay_4", "CWaveFile::StartPlay_5"))
            return FALSE;
        playBlock = std::min(playBlock, c1.srcSize);
        outBlock = c1.dstSize;
        // 6. The intermediate to the capture format; its source takes all the first one gives.
        if (!IsEqualWFmt(interm, capt)) {
            PlayConv& c2 = s.conv[1];
            if (!OpenConv(c2, interm, capt, interm, "CWaveFile::StartPlay_6", "CWaveFile::StartPlay_7"))
                return FALSE;
            DWORD src2 = c1.dstSize;
            if (!PrepareConv(c2, interm, capt, src2, c1.dstSize, "CWaveFile::StartPlay_8",
                             "CWaveFile::StartPlay_9"))
                return FALSE;
            outBlock = c2.dstSize;
        }
    }
    s.playBlock = playBlock;
    s.outBlock = outBlock;

    // 7. The play buffer and the speed changer.
    s.playBuf.assign(2 * static_cast<size_t>(outBlock), 0);
    if (!m_playSpeed)
        m_playSpeed.reset(new CPlaySpeed);
    m_playSpeed->Init(outBlock, capt);
    return TRUE;
}

int CWaveFile::ReadPlay(WAVEHDR* buffer, double speed, BOOL backward) {
    if (!buffer)
        return -1;
    buffer->dwBufferLength = 0;
    if (!m_play || !m_playChain || !m_playSpeed || m_play->outBlock == 0)
        return 0;
    PlayState& s = *m_play;
    s.backward = backward != FALSE;
    const WAVEFORMATEX* capt = m_playChain->GetCaptFmt();
    const bool change = speed != 1.0;
    if (change)
        m_playSpeed->SetSpeed(speed, dict::audio::OptInt("PlaySpeedMethod"));
    BYTE* out = reinterpret_cast<BYTE*>(buffer->lpData);

    for (;;) {
        DWORD count = 0;
        const BYTE* data = nullptr;
        if (!(change && m_playSpeed->IsFull())) {
            DWORD avail = 0;
            if (backward)
                avail = (m_playPos == 0 || m_playPos > m_length) ? 0 : m_playPos;
            else
                avail = m_playPos >= m_length ? 0 : m_length - m_playPos;
            count = std::min(avail, s.playBlock);
        }
        if (count) {
            PlayConv& c1 = s.conv[0];
            PlayConv& c2 = s.conv[1];
            BYTE* readTo = c1.stream ? c1.src.data() : s.playBuf.data();
            SeekWave(backward ? m_playPos - count : m_playPos, 0);
            const DWORD got = ReadWave(readTo, count);
            if (got != count) {
                if (got)
                    theLastError.Set(
                        "CWaveFile::ReadPlay_1", ERROR_HANDLE_EOF, GetWinErrText(ERROR_HANDLE_EOF),
                        HexDumpText(&m_playPos, sizeof m_playPos) + HexDumpText(&got, sizeof got), 0);
                else
                    theLastError.AddPoint("CWaveFile::ReadPlay_1");
                return -1;
            }
            DWORD step = count;
            data = readTo;
            bool over = false;
            if (c1.stream) {
                const long n = RunConv(c1, count, true, m_fileFmt.get(), "CWaveFile::ReadPlay_2",
                                       "CWaveFile::ReadPlay_3", "CWaveFile::ReadPlay_4");
                if (n < 0)
                    return -1;
                step = count - (c1.hdr.cbSrcLength - c1.hdr.cbSrcLengthUsed);
                data = c1.dst.data();
                count = static_cast<DWORD>(n);
                over = n == 0;
                if (!over && c2.stream) {
                    std::memcpy(c2.src.data(), data, count);
                    const long n2 =
                        RunConv(c2, count, false, m_playChain->GetIntermFmt(), "CWaveFile::ReadPlay_5",
                                "CWaveFile::ReadPlay_6", "CWaveFile::ReadPlay_7");
                    if (n2 < 0)
                        return -1;
                    data = c2.dst.data();
                    count = static_cast<DWORD>(n2);
                    over = n2 == 0;
                }
            }
            if (over) {
                // Nothing more comes out of the codec: the sound is over.
                m_playPos = backward ? 0 : m_length;
                count = 0;
                data = nullptr;
            } else {
                m_playPos = backward ? m_playPos - std::min(step, m_playPos) : m_playPos + step;
                if (backward && count) {
                    BYTE* to = data == s.playBuf.data() ? s.playBuf.data() + s.outBlock : s.playBuf.data();
                    ReverseBlocks(data, to, count, GetBlockAlignWFmt(capt));
                    data = to;
                }
            }
        }
        if (!change) {
            if (count)
                std::memcpy(out, data, count);
            buffer->dwBufferLength = count;
            buffer->dwUser = count;
            break;
        }
        const DWORD room = static_cast<DWORD>(s.outBlock * 2.5);
        DWORD written = 0;
        const DWORD used = m_playSpeed->Process(count ? data : nullptr, count, out, room, &written);
        buffer->dwBufferLength = written;
        buffer->dwUser = used;
        if (used)
            break;
        if (count == 0) {
            buffer->dwBufferLength = 0;
            break;
        }
    }
    return buffer->dwBufferLength ? 1 : 0;
}

void CWaveFile::StopPlay() {
    if (m_play) {
        m_play->playBuf.clear();
        m_play->playBuf.shrink_to_fit();
        ReleaseConv(m_play->conv[1], "CWaveFile::StopPlay_1");
        ReleaseConv(m_play->conv[0], "CWaveFile::StopPlay_2");
        m_play->playBlock = m_play->outBlock = 0;
    }
    if (!m_view)
        return;
    // The view's position after playback: the end reached stays there.
    DWORD pos = m_view->GetViewPos();
    if (m_play && m_play->backward) {
        if (m_playPos == 0 || m_playPos > m_length)
            pos = 0;
    } else if (m_playPos >= m_length) {
        pos = m_length;
    }
    AlignPos(&pos);
    m_view->SetViewPos(pos, FALSE, TRUE);
}
