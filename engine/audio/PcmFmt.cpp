/*
 * Finds out which PCM formats a wave device takes by enumerating the codec manager's formats and
 * querying the device for each one. CreateTF fills and sorts the list, and FindNearest and
 * FindDouble then search it, so both depend on a successful CreateTF and on the order by rate.
 * CMapPcmFmts builds a list on the first request and returns the same object afterwards. Failures
 * are left in theLastError, to which each caller adds its own point.
 */
#include "PcmFmt.h"

#include "ErrorRecord.h"
#include "MsAcm.h"

#include <cstring>

// With WAVE_FORMAT_QUERY no handle is produced, so the handle pointer may be null and there is
// nothing to close. Any nonzero direction means recording.
MMRESULT QueryWaveDevice(int deviceId, int direction, const WAVEFORMATEX* format) {
    const UINT id = static_cast<UINT>(deviceId);
    if (direction)
        return waveInOpen(nullptr, id, format, 0, 0, WAVE_FORMAT_QUERY);
    return waveOutOpen(nullptr, id, format, 0, 0, WAVE_FORMAT_QUERY);
}

namespace {
// Carries CreateTF's arguments through the single instance value of the ACM callback. It lives on
// CreateTF's stack, which is enough because acmFormatEnum calls back before it returns.
struct EnumState {
    CPcmFmt* list;
    int deviceId;
    int direction;
    std::vector<WAVEFORMATEX>* out;
};

// Returning TRUE goes on with the enumeration, so a format that is not PCM or that the device
// refuses is merely skipped.
BOOL CALLBACK TakeFormat(HACMDRIVERID, LPACMFORMATDETAILS d, DWORD_PTR instance, DWORD) {
    auto* s = reinterpret_cast<EnumState*>(instance);
    const WAVEFORMATEX* f = d->pwfx;
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM)
        return TRUE;
    if (QueryWaveDevice(s->deviceId, s->direction, f) == MMSYSERR_NOERROR) {
        WAVEFORMATEX copy = *f;
        // Only the fixed 18 bytes are stored, so the copy must not announce extra bytes behind
        // them.
        copy.cbSize = 0;
        s->out->push_back(copy);
    }
    // The hundredth accepted format ends the enumeration.
    return s->out->size() < static_cast<size_t>(CPcmFmt::kMaxFormats);
}

// Equal formats are not before each other in either direction. The exchange loop in CreateTF
// relies on this to come to an end.
bool Before(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    if (a.nSamplesPerSec != b.nSamplesPerSec)
        return a.nSamplesPerSec < b.nSamplesPerSec;
    if (a.wBitsPerSample != b.wBitsPerSample)
        return a.wBitsPerSample < b.wBitsPerSample;
    return a.nChannels < b.nChannels;
}
} // namespace

BOOL CPcmFmt::CreateTF(int deviceId, int direction) {
    m_deviceId = deviceId;
    m_direction = direction;
    m_formats.clear();
    UINT size = m_owner ? m_owner->GetMaxSize() : 0;
    if (size == 0)
        size = GetMaxSizeWFmt();
    // Stays an error when no maximum format size is known, so that case takes the failure path
    // below.
    MMRESULT r = MMSYSERR_ERROR;
    if (size) {
        WFmtPtr tmpl = AllocWFmt(size);
        tmpl->wFormatTag = WAVE_FORMAT_PCM;
        ACMFORMATDETAILS d{};
        d.cbStruct = sizeof d;
        d.dwFormatTag = WAVE_FORMAT_PCM;
        d.pwfx = tmpl.get();
        d.cbwfx = size;
        EnumState s{this, deviceId, direction, &m_formats};
        r = acmFormatEnum(nullptr, &d, TakeFormat, reinterpret_cast<DWORD_PTR>(&s),
                          ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_INPUT);
    }
    // An enumeration without error still fails when the device accepted nothing.
    if (r == MMSYSERR_NOERROR && m_formats.empty())
        r = WAVERR_BADFORMAT;
    if (r != MMSYSERR_NOERROR) {
        const DWORD id = static_cast<DWORD>(deviceId), dir = static_cast<DWORD>(direction);
        theLastError.Set("CPcmFmt::CreateTF_1", r, GetMMErrText(r), HexDumpText(&id, 4) + HexDumpText(&dir, 4), 0);
        m_formats.clear();
        return FALSE;
    }
    // Neighbour exchanges until a pass changes nothing: equal entries keep the offered order.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = 1; i < m_formats.size(); ++i)
            if (Before(m_formats[i], m_formats[i - 1])) {
                std::swap(m_formats[i], m_formats[i - 1]);
                swapped = true;
            }
    }
    return TRUE;
}

void CPcmFmt::FindNearest(WFmtPtr& format) const {
    if (!format || m_formats.empty())
        return;
    // Refers into the block held by format, so format may be replaced only after the last
    // comparison.
    const WAVEFORMATEX& want = *format;
    size_t stop = 0;
    // Counts the entries whose rate is not above the wanted one. With 11025, 22050 and 44100
    // listed, 32000 stops at the first 44100 entry and takes 22050 from the one before; 8000 stops
    // at 0 and takes 11025.
    while (stop < m_formats.size() && m_formats[stop].nSamplesPerSec <= want.nSamplesPerSec)
        ++stop;
    const DWORD rate = m_formats[stop == 0 ? 0 : stop - 1].nSamplesPerSec;
    const WAVEFORMATEX* found = nullptr;
    auto pick = [&](bool bits, bool channels) {
        for (const WAVEFORMATEX& f : m_formats)
            if (f.nSamplesPerSec == rate && (!bits || f.wBitsPerSample == want.wBitsPerSample) &&
                (!channels || f.nChannels == want.nChannels))
                return &f;
        return static_cast<const WAVEFORMATEX*>(nullptr);
    };
    // Matching bits count for more than matching channels. The last attempt always succeeds, since
    // the rate was taken from the list.
    if (!(found = pick(true, true)) && !(found = pick(true, false)) && !(found = pick(false, true)))
        found = pick(false, false);
    format = CopyWFmt(found);
}

BOOL CPcmFmt::FindDouble(const WAVEFORMATEX* wanted, WFmtPtr& single, WFmtPtr& twice) const {
    single.reset();
    twice.reset();
    if (!wanted)
        return FALSE;
    auto same = [wanted](const WAVEFORMATEX& f) {
        return f.wBitsPerSample == wanted->wBitsPerSample && f.nChannels == wanted->nChannels;
    };
    // The multiplication is done in 64 bits so that a very high rate cannot wrap round to a listed
    // one.
    for (const WAVEFORMATEX& f : m_formats)
        if (same(f) && f.nSamplesPerSec == 2ull * wanted->nSamplesPerSec) {
            twice = CopyWFmt(&f);
            single = CopyWFmt(wanted);
            return TRUE;
        }
    // Goes from the highest rate down, so the first pair found is the highest: 44100 is tried with
    // 22050 before 22050 with 11025.
    for (auto e = m_formats.rbegin(); e != m_formats.rend(); ++e) {
        if (!same(*e))
            continue;
        for (const WAVEFORMATEX& h : m_formats)
            if (same(h) && h.nSamplesPerSec == e->nSamplesPerSec / 2) {
                twice = CopyWFmt(&*e);
                single = CopyWFmt(&h);
                return TRUE;
            }
    }
    return FALSE;
}

CPcmFmt* CMapPcmFmts::GetPcmFmt(int deviceId, int direction) {
    theLastError.Clear();
    if (m_maxSize == 0 && (m_maxSize = GetMaxSizeWFmt()) == 0) {
        theLastError.AddPoint("CMapPcmFmts::GetPcmFmt_1");
        return nullptr;
    }
    // Direction matters only as zero or nonzero, so 1 and 5 share a list.
    for (auto& l : m_lists)
        if (l->GetDeviceId() == deviceId && (l->GetDirection() != 0) == (direction != 0))
            return l.get();
    auto list = std::make_unique<CPcmFmt>(this);
    // A list that fails is dropped, not cached, so the next request asks the device again.
    if (!list->CreateTF(deviceId, direction)) {
        theLastError.AddPoint("CMapPcmFmts::GetPcmFmt_2");
        return nullptr;
    }
    // The list is held by pointer, so pointers already handed out stay valid when the vector
    // grows.
    m_lists.push_back(std::move(list));
    return m_lists.back().get();
}
