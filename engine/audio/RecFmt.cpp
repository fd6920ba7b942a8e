/*
 * Works out the formats that sound passes through between a file and a wave device. CreateRF
 * copies the file format and has CreateChainRec1x settle the intermediate, device and capture
 * formats; with the double-rate flag, CreateChainRec2x then adjusts that result. Device formats
 * come from the PCM lists of the owning CMapRecFmts, which also caches the finished chains. Every
 * failure leaves a trail in theLastError, with the outermost caller's point first.
 */
#include "RecFmt.h"

#include "ErrorRecord.h"
#include "MsAcm.h"

namespace {
// Records code 0 but the text of WAVERR_BADFORMAT, which sets a format that this code rejected
// apart from an error returned by the system.
void SetUnsupported(const char* tag, const CString& details) {
    theLastError.Set(tag, 0, GetMMErrText(WAVERR_BADFORMAT), details, 0);
}
} // namespace

UINT CRecFmt::MaxSize() const {
    UINT size = m_owner ? m_owner->GetMaxSize() : 0;
    return size ? size : GetMaxSizeWFmt();
}

BOOL CRecFmt::CreateRF(int deviceId, int direction, int doubleRate, const WAVEFORMATEX* fileFmt) {
    // Checked before any member changes, so an invalid format leaves the object as it was.
    if (!IsValidWFmt(fileFmt)) {
        SetUnsupported("CRecFmt::CreateRF_1", theLastError.WFmtDetails(fileFmt));
        return FALSE;
    }
    m_deviceId = deviceId;
    m_direction = direction;
    m_doubleRate = doubleRate;
    m_fileFmt = CopyWFmt(fileFmt);
    m_intermFmt.reset();
    m_devFmt.reset();
    m_captFmt.reset();
    if (!CreateChainRec1x()) {
        theLastError.AddPoint("CRecFmt::CreateRF_2");
        return FALSE;
    }
    // Must follow the plain chain, because it starts from the device and intermediate formats
    // found there.
    if (doubleRate && !CreateChainRec2x()) {
        theLastError.AddPoint("CRecFmt::CreateRF_3");
        return FALSE;
    }
    return TRUE;
}

// A PCM file is its own intermediate format; for any other, the codec manager suggests the PCM
// format. The device format starts as a copy of the intermediate and changes only if the device
// refuses it.
BOOL CRecFmt::CreateChainRec1x() {
    const WAVEFORMATEX* file = m_fileFmt.get();
    if (file->wFormatTag == WAVE_FORMAT_PCM) {
        m_intermFmt = CopyWFmt(file);
    } else {
        DWORD size = MaxSize();
        WFmtPtr buf = AllocWFmt(size);
        // An unknown maximum size counts as an error, and the codec manager is then not called.
        const MMRESULT r = size ? acmFormatSuggest(nullptr, m_fileFmt.get(), buf.get(), size, 0) : MMSYSERR_ERROR;
        if (r != MMSYSERR_NOERROR) {
            theLastError.Set("CRecFmt::CreateChainRec1x_1", r, GetMMErrText(r),
                             theLastError.WFmtDetails(file) + HexDumpText(&size, sizeof size), 0);
            return FALSE;
        }
        // The size that the suggested format claims must fit the buffer, as CopyWFmt would
        // otherwise read past its end.
        if (!IsValidWFmt(buf.get()) || GetSizeWFmt(buf.get()) > size) {
            SetUnsupported("CRecFmt::CreateChainRec1x_2", theLastError.WFmtDetails(buf.get()));
            return FALSE;
        }
        m_intermFmt = CopyWFmt(buf.get());
    }
    m_devFmt = CopyWFmt(m_intermFmt.get());
    const MMRESULT q = QueryWaveDevice(m_deviceId, m_direction, m_devFmt.get());
    // Only a refused format leads to the search for the nearest one. Other errors, such as a
    // disabled device, end the chain at once, since no other format would help.
    if (q == WAVERR_BADFORMAT) {
        CPcmFmt* list = m_owner ? m_owner->GetPcmFmts().GetPcmFmt(m_deviceId, m_direction) : nullptr;
        if (!list) {
            theLastError.AddPoint("CRecFmt::CreateChainRec1x_4");
            return FALSE;
        }
        list->FindNearest(m_devFmt);
    } else if (q != MMSYSERR_NOERROR) {
        const DWORD id = static_cast<DWORD>(m_deviceId), dir = static_cast<DWORD>(m_direction);
        theLastError.Set("CRecFmt::CreateChainRec1x_3", q, GetMMErrText(q),
                         theLastError.WFmtDetails(m_devFmt.get()) + HexDumpText(&id, 4) + HexDumpText(&dir, 4), 0);
        return FALSE;
    }
    if (!IsValidWFmt(m_devFmt.get())) {
        SetUnsupported("CRecFmt::CreateChainRec1x_5", theLastError.WFmtDetails(m_devFmt.get()));
        return FALSE;
    }
    // A PCM file needs one PCM-to-PCM hop, between the device format and the file format.
    if (file->wFormatTag == WAVE_FORMAT_PCM && !IsEqualWFmt(m_devFmt.get(), m_intermFmt.get()))
        m_intermFmt = CopyWFmt(m_devFmt.get());
    m_captFmt = CopyWFmt(m_devFmt.get());
    return TRUE;
}

// Keeps the device format when its doubled rate is listed, and only the capture format changes:
// 11025 is then captured at 22050. Otherwise the highest listed pair is taken and the device
// format moves to its lower rate.
BOOL CRecFmt::CreateChainRec2x() {
    CPcmFmt* list = m_owner ? m_owner->GetPcmFmts().GetPcmFmt(m_deviceId, m_direction) : nullptr;
    if (!list) {
        theLastError.AddPoint("CRecFmt::CreateChainRec2x_1");
        return FALSE;
    }
    WFmtPtr single, twice;
    if (!list->FindDouble(m_devFmt.get(), single, twice)) {
        SetUnsupported("CRecFmt::CreateChainRec2x_2", theLastError.WFmtDetails(m_devFmt.get()));
        return FALSE;
    }
    if (!IsEqualWFmt(single.get(), m_devFmt.get())) {
        // The device format may move only while it equals the intermediate. If the plain chain
        // already had to convert between the two, the request is refused.
        if (!IsEqualWFmt(m_devFmt.get(), m_intermFmt.get())) {
            SetUnsupported("CRecFmt::CreateChainRec2x_3",
                           theLastError.WFmtDetails(m_devFmt.get()) + theLastError.WFmtDetails(m_intermFmt.get()));
            return FALSE;
        }
        // A PCM file that the device takes directly has file, intermediate and device format
        // alike, so the intermediate moves along: 44100 without a listed 88200 gives 22050 for
        // both and 44100 for capture. The decoded format of a compressed file stays.
        if (IsEqualWFmt(m_intermFmt.get(), m_fileFmt.get()))
            m_intermFmt = CopyWFmt(single.get());
        m_devFmt = CopyWFmt(single.get());
    }
    m_captFmt = std::move(twice);
    return TRUE;
}

CRecFmt* CMapRecFmts::GetRecFmt(int deviceId, int direction, int doubleRate, const WAVEFORMATEX* fileFmt) {
    theLastError.Clear();
    if (m_maxSize == 0 && (m_maxSize = GetMaxSizeWFmt()) == 0) {
        theLastError.AddPoint("CMapRecFmts::GetRecFmt_1");
        return nullptr;
    }
    // Direction is compared as zero or nonzero, but the double-rate value must match exactly.
    for (auto& c : m_chains)
        if (c->GetDeviceId() == deviceId && (c->GetDirection() != 0) == (direction != 0) &&
            c->GetDoubleRate() == doubleRate && IsEqualWFmt(c->GetFileFmt(), fileFmt))
            return c.get();
    auto chain = std::make_unique<CRecFmt>(this);
    // A chain that fails part way is discarded here, so the cache holds complete chains only.
    if (!chain->CreateRF(deviceId, direction, doubleRate, fileFmt)) {
        theLastError.AddPoint("CMapRecFmts::GetRecFmt_2");
        return nullptr;
    }
    m_chains.push_back(std::move(chain));
    return m_chains.back().get();
}
