// Playback of a sound: blocks of the file format read forwards or backwards through the edit
// list, converted by the codec manager into the playback device's format, and optionally changed
// in speed. Everything runs on the GUI thread; nothing is allocated per block.

#include "AudioEnv.h"
#include "ChainCache.h"
#include "ErrorRecord.h"
#include "MpegHdr.h"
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

// Backward playback of MPEG audio. A frame's sound depends on the frames before it (the bit
// reservoir, the overlap of the transforms), so a block read backwards cannot go through the running
// codec: each block's frames are decoded afresh by a decoder started a few frames earlier, and only
// their own samples are kept. Which samples those are follows the forward decode, which leaves out
// the encoder's delay and padding that a LAME tag names (the gapless rule of mpg123: delay + 529
// samples at the start, the padding less 529 at the end).
struct Mp3Back {
    std::vector<DWORD> starts; // frame starts in the sound, then the end of the last frame
    WaveSegArray segsOf;       // the edit list the table was made for
    DWORD lengthOf = 0;
    DWORD spf = 0;         // samples per frame
    DWORD overhead = 0;    // bytes of a frame before its main data: header, CRC, side information
    DWORD hasInfo = 0;     // 1 when the first frame is a Xing, Info or VBRI frame
    long long begin = 0;   // raw samples left out at the start of the forward decode
    long long total = 0;   // samples of the forward decode
    std::vector<BYTE> pcm; // one block's decode with its lead-in
    size_t leadFrom = 0;   // the frame the last fresh decode started at
    bool trimEnd = false;  // forwards after a lead-in: the running decode is cut at `total` here
    long long outAt = 0;   // the sample of the forward decode that the running decode gives next
    size_t maxFrames = 0;  // frames of one block (what the first conversion's output holds)
};

struct CWaveFile::PlayState {
    DWORD playBlock = 0;
    DWORD outBlock = 0;
    PlayConv conv[2];
    std::vector<BYTE> playBuf; // 2 x output block
    bool backward = false;     // direction of the last block asked for
    bool restart = false;      // the next conversion starts the codecs afresh (a new position)
    bool drained = false;      // forwards at the end: what the codecs held back has come out
    Mp3Back mp3;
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
             const char* tagOther, const char* tagUnaligned, DWORD startFlag = 0) {
    c.hdr.cbSrcLength = srcLen;
    c.hdr.cbDstLength = c.dstSize;
    c.hdr.cbSrcLengthUsed = c.hdr.cbDstLengthUsed = 0;
    MMRESULT r = acmStreamConvert(c.stream, &c.hdr, ACM_STREAMCONVERTF_BLOCKALIGN | startFlag);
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
        // Only what the aligned pass left (a codec that keeps state must not see its input twice).
        const DWORD used = c.hdr.cbSrcLengthUsed;
        const DWORD rest = srcLen - std::min(used, srcLen);
        if (used && rest)
            std::memmove(c.hdr.pbSrc, c.hdr.pbSrc + used, rest);
        c.hdr.cbSrcLength = rest;
        c.hdr.cbSrcLengthUsed = c.hdr.cbDstLengthUsed = 0;
        r = acmStreamConvert(c.stream, &c.hdr, 0);
        if (drain)
            DrainAcmDone();
        c.hdr.cbSrcLength = srcLen;
        c.hdr.cbSrcLengthUsed += srcLen - rest;
        if (r) {
            theLastError.Set(tagUnaligned, r, GetMMErrText(r), StreamDetails(c), 0);
            return -1;
        }
    }
    return static_cast<long>(c.hdr.cbDstLengthUsed);
}
} // namespace

namespace {
// GSM blocks (of two frames) decoded before a backward block: the long-term predictor carries a
// frame's residual far into the frames after it (two seconds make the decode the forward one's)
constexpr DWORD kGsmLeadBlocks = 48;
constexpr size_t kLeadFrames = 4; // MPEG frames decoded before a backward block, at least
// and at least this much of their main data (what is not header, CRC or side information): a
// frame's main data begins up to 511 bytes back in the frames before it, and those frames' own
// begins further back. Frames of silence hold only a few bytes of it each.
constexpr DWORD kLeadBytes = 1024;
constexpr size_t kMaxLeadFrames = 160; // and at most this many (16 more for the ring's turn)

DWORD ReadSound(void* context, DWORD position, BYTE* buffer, DWORD count) {
    auto* wf = static_cast<CWaveFile*>(context);
    wf->SeekWave(position, 0);
    return wf->ReadWave(buffer, count);
}

bool SameSegs(const WaveSegArray& a, const WaveSegArray& b) {
    if (a.GetSize() != b.GetSize())
        return false;
    for (int i = 0; i < a.GetSize(); ++i)
        if (a[i].start != b[i].start || a[i].length != b[i].length || a[i].srcOffset != b[i].srcOffset ||
            a[i].source != b[i].source)
            return false;
    return true;
}
} // namespace

// The frame table of the sound, made again when the sound was edited since.
void CWaveFile::PrepareMp3Back(DWORD frameOut) {
    Mp3Back& b = m_play->mp3;
    const DWORD ba = std::max<DWORD>(GetBlockAlignWFmt(m_playChain->GetIntermFmt()), 1);
    if (b.starts.empty() || b.lengthOf != m_length || !SameSegs(b.segsOf, m_segs)) {
        b.starts.clear();
        b.hasInfo = 0;
        b.begin = 0;
        b.total = 0;
        b.spf = 0;
        BYTE head[2048];
        const DWORD n = ReadSound(this, 0, head, std::min<DWORD>(sizeof head, m_length));
        if (n >= 4) {
            const MpegHdr first = MpegHdr::FromBytes(head);
            b.spf = static_cast<DWORD>(MpegSamplesPerFrame(first));
            b.overhead = 4 + (first.HasCrc() ? 2 : 0) +
                         (first.Version() == 3 ? (first.IsMono() ? 17 : 32) : (first.IsMono() ? 9 : 17));
            ScanMpegFrames(&ReadSound, this, m_length, first, &b.starts, nullptr, nullptr);
            const MpegInfoFrame info = ParseMpegInfoFrame(head, n);
            b.hasInfo = info.kind != MpegInfoFrame::kNone ? 1 : 0;
            const long long frames = static_cast<long long>(b.starts.size()) - 1 - b.hasInfo;
            const long long raw = std::max(0LL, frames) * b.spf;
            long long end = raw;
            if ((info.kind == MpegInfoFrame::kXing || info.kind == MpegInfoFrame::kInfo) && info.hasLame &&
                info.frames) {
                b.begin = info.delay + 529;
                end = std::min(raw, static_cast<long long>(info.frames) * b.spf - info.padding + 529);
            }
            b.total = std::max(0LL, end - b.begin);
        }
        b.segsOf.RemoveAll();
        for (int i = 0; i < m_segs.GetSize(); ++i)
            b.segsOf.Add(m_segs[i]);
        b.lengthOf = m_length;
    }
    b.maxFrames = b.spf ? std::max<size_t>(1, frameOut / (b.spf * ba)) : 1;
    b.pcm.assign((kMaxLeadFrames + 16 + b.maxFrames + 2) * std::max<DWORD>(b.spf, 1) * ba, 0);
}

namespace {
// The first frame of the table that starts at or after pos, and in *frames the table's frames (0
// when it has none to decode).
size_t FrameFrom(const Mp3Back& b, DWORD pos, size_t* frames) {
    *frames = b.starts.size() < 2 || b.spf == 0 ? 0 : b.starts.size() - 1;
    const auto end = b.starts.begin() + static_cast<long>(*frames);
    return static_cast<size_t>(std::lower_bound(b.starts.begin(), end, pos) - b.starts.begin());
}
} // namespace

// Decodes the frames of the block that ends at the play position (at most count bytes of them)
// into the first conversion's output; gives its length (0 at the start of the sound) and the
// block's first byte in *from, or -1 with the failure recorded.
long CWaveFile::ReadMp3Back(DWORD count, DWORD* from) {
    Mp3Back& b = m_play->mp3;
    const auto& st = b.starts;
    *from = 0;
    // the frames that start in [position - count, position)
    size_t frames = 0;
    const size_t j = FrameFrom(b, m_playPos, &frames);
    if (frames == 0 || j == 0)
        return 0;
    size_t i =
        static_cast<size_t>(std::lower_bound(st.begin(), st.begin() + j, m_playPos - count) - st.begin());
    i = std::min(i, j - 1);
    if (j - i > b.maxFrames)
        i = j - b.maxFrames;
    *from = st[i];
    return DecodeMp3Frames(i, j);
}

// Forwards from a frame start after a new position: the first block's frames decoded from a few
// frames before them, as backwards, so that they sound as in a playback from the start; the
// decoder then goes on from their end. Gives the length (-1 with the failure recorded) and the
// block's end in *to; 0 with *to 0 when the position is no frame start (or the first).
long CWaveFile::ReadMp3Lead(DWORD count, DWORD* to) {
    Mp3Back& b = m_play->mp3;
    const auto& st = b.starts;
    *to = 0;
    size_t frames = 0;
    const size_t i = FrameFrom(b, m_playPos, &frames);
    if (frames == 0 || i == 0 || i == frames || st[i] != m_playPos)
        return 0;
    size_t j = i + 1;
    while (j < frames && j - i < b.maxFrames && st[j + 1] - st[i] <= count)
        ++j;
    *to = st[j];
    const long n = DecodeMp3Frames(i, j);
    // a decoder that goes on from here, without the header frame seen, does not trim the end
    b.trimEnd = n >= 0 && b.leadFrom != 0 && b.begin;
    return n;
}

// Decodes the frames [i, j) afresh, from a few frames before them, into the first conversion's
// output: their own samples only. Gives the length, or -1 with the failure recorded.
long CWaveFile::DecodeMp3Frames(size_t i, size_t j) {
    PlayState& s = *m_play;
    Mp3Back& b = s.mp3;
    PlayConv& c = s.conv[0];
    const DWORD ba = std::max<DWORD>(GetBlockAlignWFmt(m_playChain->GetIntermFmt()), 1);
    const auto& st = b.starts;
    size_t r = i;
    // The two frames before the block shape its first samples (the transform's overlap, the
    // synthesis filter's memory): the main data counted is that of the frames before those two.
    DWORD lead = 0;
    while (r > 0 && i - r < kMaxLeadFrames && (i - r < kLeadFrames || lead < kLeadBytes)) {
        --r;
        const DWORD len = st[r + 1] - st[r];
        if (i - r > 2)
            lead += len > b.overhead ? len - b.overhead : 0;
    }
    // The decoder's synthesis filter works in a ring that turns by two places a granule: a lead-in
    // that starts a multiple of sixteen frames from the stream's first audio frame meets the ring
    // where the forward decode met it, so that (nearly) every sample is summed in the same order.
    if (r > b.hasInfo)
        r -= (r - b.hasInfo) % 16;
    if (r <= b.hasInfo)
        r = 0; // from the start, the decoder sees the header frame as the forward decode does

    // decode [st[r], st[j]) afresh
    size_t have = 0;
    const DWORD all = st[j] - st[r];
    DWORD fed = 0;
    DWORD flags = ACM_STREAMCONVERTF_START;
    for (int guard = 0; guard < 100000; ++guard) {
        const DWORD piece = std::min(c.srcSize, all - fed);
        if (piece && ReadSound(this, st[r] + fed, c.src.data(), piece) != piece) {
            theLastError.AddPoint("CWaveFile::ReadPlay_1");
            return -1;
        }
        c.hdr.cbSrcLength = piece;
        c.hdr.cbDstLength = c.dstSize;
        c.hdr.cbSrcLengthUsed = c.hdr.cbDstLengthUsed = 0;
        const MMRESULT res =
            acmStreamConvert(c.stream, &c.hdr, flags | (piece ? ACM_STREAMCONVERTF_BLOCKALIGN : 0));
        DrainAcmDone();
        flags = 0;
        if (res) {
            theLastError.Set("CWaveFile::ReadPlay_3", res, GetMMErrText(res), StreamDetails(c), 0);
            return -1;
        }
        const DWORD got = c.hdr.cbDstLengthUsed;
        if (got) {
            // keep the newest samples: the lead-in's may go
            if (have + got > b.pcm.size()) {
                const size_t drop = std::min(have, have + got - b.pcm.size());
                std::memmove(b.pcm.data(), b.pcm.data() + drop, have - drop);
                have -= drop;
            }
            const size_t take = std::min<size_t>(got, b.pcm.size() - have);
            std::memcpy(b.pcm.data() + have, c.dst.data() + (got - take), take);
            have += take;
        }
        fed += c.hdr.cbSrcLengthUsed;
        if (piece == 0 && got == 0)
            break;
    }

    // which samples of the forward decode the block's frames are, and where the decode ends
    const long long spf = b.spf;
    auto forward = [&](size_t k) { return (static_cast<long long>(k) - b.hasInfo) * spf - b.begin; };
    const long long wStart = std::max(0LL, forward(i));
    const long long wEnd = std::min(b.total, forward(j));
    if (wEnd <= wStart)
        return 0;
    const long long decodedEnd = (r == 0 && b.begin) ? std::min(b.total, forward(j)) : forward(j);
    b.leadFrom = r;
    b.outAt = wEnd;
    const size_t tail = static_cast<size_t>(std::max(0LL, decodedEnd - wEnd)) * ba;
    size_t want = static_cast<size_t>(wEnd - wStart) * ba;
    if (tail >= have)
        return 0;
    want = std::min({want, have - tail, static_cast<size_t>(c.dstSize)});
    std::memcpy(c.dst.data(), b.pcm.data() + (have - tail - want), want);
    return static_cast<long>(want);
}

// The first conversion's output of a running MP3 decode, cut where the forward decode from the
// start ends (the encoder's padding left out) when the decoder did not see the header frame.
DWORD CWaveFile::TrimMp3End(DWORD bytes) {
    Mp3Back& b = m_play->mp3;
    if (!b.trimEnd)
        return bytes;
    const DWORD ba = std::max<DWORD>(GetBlockAlignWFmt(m_playChain->GetIntermFmt()), 1);
    const long long room = std::max(0LL, b.total - b.outAt);
    const DWORD keep = static_cast<DWORD>(std::min<long long>(bytes / ba, room)) * ba;
    b.outAt += keep / ba;
    return keep;
}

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
    if (m_play) {
        // what the codecs hold belongs to the old position
        m_play->restart = true;
        m_play->drained = false;
        m_play->mp3.trimEnd = false;
    }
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
    // a start in the middle is a new position: the first block is decoded with its lead-in
    s.restart = m_playPos != 0;
    s.drained = false;
    s.mp3.trimEnd = false;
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
    if (s.conv[0].stream && IsMP3Fmt(FALSE))
        PrepareMp3Back(s.conv[0].dstSize);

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
    DWORD usedTotal = 0; // input bytes the speed changer took for this buffer

    for (;;) {
        DWORD count = 0;
        DWORD partial = 0; // backwards: the bytes of a partial last block behind the read
        const BYTE* data = nullptr;
        if (!(change && m_playSpeed->IsFull())) {
            DWORD avail = 0;
            if (backward) {
                avail = (m_playPos == 0 || m_playPos > m_length) ? 0 : m_playPos;
                // Blocks are read where they start: a sound whose end is no block boundary (a
                // writer's stray byte behind the last block) is read backwards from its last
                // whole block. (MPEG frames backwards follow their own table.)
                if (!IsMP3Fmt(FALSE))
                    partial = avail % std::max<DWORD>(GetBlockAlignWFmt(m_fileFmt.get()), 1);
                avail -= partial;
                if (avail == 0)
                    m_playPos = 0;
            } else {
                avail = m_playPos >= m_length ? 0 : m_length - m_playPos;
            }
            count = std::min(avail, s.playBlock);
        }
        PlayConv& c1 = s.conv[0];
        PlayConv& c2 = s.conv[1];
        const DWORD startFlag = s.restart ? ACM_STREAMCONVERTF_START : 0;
        bool produced = false; // data and count hold a block of the first conversion's output
        DWORD step = 0;
        bool over = false;
        DWORD leadTo = 0;
        long lead = 0;
        if (count && !backward && s.restart && c1.stream && IsMP3Fmt(FALSE)) {
            lead = ReadMp3Lead(count, &leadTo);
            if (lead < 0)
                return -1;
        }
        if (leadTo) {
            s.restart = false;
            data = c1.dst.data();
            count = static_cast<DWORD>(lead);
            step = leadTo - m_playPos;
            produced = true;
        } else if (count && backward && c1.stream && IsMP3Fmt(FALSE)) {
            DWORD from = 0;
            const long n = ReadMp3Back(count, &from);
            if (n < 0)
                return -1;
            s.restart = false;
            data = c1.dst.data();
            count = static_cast<DWORD>(n);
            step = m_playPos - from;
            over = n == 0;
            produced = true;
        } else if (count) {
            BYTE* readTo = c1.stream ? c1.src.data() : s.playBuf.data();
            const DWORD at = backward ? m_playPos - partial - count : m_playPos;
            DWORD flag = startFlag;
            if (backward && c1.stream && m_fileFmt->wFormatTag == WAVE_FORMAT_GSM610) {
                // A GSM frame is decoded with the state of the frames before it: a block read
                // backwards gets its own lead-in, decoded afresh and not played.
                const DWORD block = std::max<DWORD>(GetBlockAlignWFmt(m_fileFmt.get()), 1);
                const DWORD lead = std::min(at / block, kGsmLeadBlocks) * block;
                const DWORD piece = std::max<DWORD>(c1.srcSize / block, 1) * block;
                flag = ACM_STREAMCONVERTF_START;
                for (DWORD done = 0; done < lead;) {
                    const DWORD n = std::min(piece, lead - done);
                    SeekWave(at - lead + done, 0);
                    if (ReadWave(c1.src.data(), n) != n) {
                        theLastError.AddPoint("CWaveFile::ReadPlay_1");
                        return -1;
                    }
                    if (RunConv(c1, n, true, m_fileFmt.get(), "CWaveFile::ReadPlay_2",
                                "CWaveFile::ReadPlay_3", "CWaveFile::ReadPlay_4", flag) < 0)
                        return -1;
                    flag = 0;
                    done += n;
                }
            }
            SeekWave(at, 0);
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
            step = count + partial;
            data = readTo;
            if (c1.stream) {
                const long n = RunConv(c1, count, true, m_fileFmt.get(), "CWaveFile::ReadPlay_2",
                                       "CWaveFile::ReadPlay_3", "CWaveFile::ReadPlay_4", flag);
                if (n < 0)
                    return -1;
                step = count - (c1.hdr.cbSrcLength - c1.hdr.cbSrcLengthUsed) + partial;
                data = c1.dst.data();
                count = TrimMp3End(static_cast<DWORD>(n));
                // Nothing out and nothing taken: the codec has come to the end. A decoder that took
                // the bytes but has no whole frame yet (a large frame of a variable bitrate) is not.
                over = n == 0 && step == 0;
                produced = true;
            }
            s.restart = false;
        } else if (!backward && c1.stream && !s.drained && !(change && m_playSpeed->IsFull())) {
            // The end is read: what the codecs still hold (a decoder's last frames, a rate
            // converter's last samples) comes out before the sound is over.
            if (s.restart) {
                s.drained = true;
            } else {
                const long n = RunConv(c1, 0, true, m_fileFmt.get(), "CWaveFile::ReadPlay_2",
                                       "CWaveFile::ReadPlay_3", "CWaveFile::ReadPlay_4");
                if (n < 0)
                    return -1;
                data = c1.dst.data();
                count = TrimMp3End(static_cast<DWORD>(n));
                if (c2.stream) {
                    if (count)
                        std::memcpy(c2.src.data(), data, count);
                    const long n2 =
                        RunConv(c2, count, false, m_playChain->GetIntermFmt(), "CWaveFile::ReadPlay_5",
                                "CWaveFile::ReadPlay_6", "CWaveFile::ReadPlay_7");
                    if (n2 < 0)
                        return -1;
                    data = c2.dst.data();
                    count = static_cast<DWORD>(n2);
                }
                if (count == 0) {
                    s.drained = true;
                    data = nullptr;
                }
            }
        }
        if (produced && !over && c2.stream) {
            std::memcpy(c2.src.data(), data, count);
            const long n2 = RunConv(c2, count, false, m_playChain->GetIntermFmt(), "CWaveFile::ReadPlay_5",
                                    "CWaveFile::ReadPlay_6", "CWaveFile::ReadPlay_7", startFlag);
            if (n2 < 0)
                return -1;
            data = c2.dst.data();
            count = static_cast<DWORD>(n2); // a rate converter may hold all of a short block
        }
        if (produced || (step && !c1.stream)) {
            if (over) {
                // Nothing more comes out of the codec: the sound is over.
                m_playPos = backward ? 0 : m_length;
                count = 0;
                data = nullptr;
            } else {
                m_playPos = backward ? m_playPos - std::min(step, m_playPos) : m_playPos + step;
            }
        }
        if (produced && !over && count == 0)
            continue; // the codecs took the block and keep it for now: read the next
        if (backward && count) {
            BYTE* to = data == s.playBuf.data() ? s.playBuf.data() + s.outBlock : s.playBuf.data();
            ReverseBlocks(data, to, count, GetBlockAlignWFmt(capt));
            data = to;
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
        usedTotal += used;
        buffer->dwUser = usedTotal;
        // A start takes a little input before the stretcher's first output: read on.
        if (used && written)
            break;
        if (used)
            continue;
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
