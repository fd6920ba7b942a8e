// The codec manager's functions over the drivers of AcmDriver.h.

#include "AcmDriver.h"
#include "MmCallback.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace dict::acm {
namespace {
// Null until a hook is set, and acmFormatChoose then answers MMSYSERR_NOTSUPPORTED.
std::atomic<FormatChooser> g_chooser{nullptr};

// An id is the driver's place in the list plus 0x100, so the first driver's id is not null; place
// 2 gives 0x102. ACM_METRIC_DRIVER_SUPPORT takes the same 0x100 off again.
HACMDRIVERID IdOf(size_t index) {
    return reinterpret_cast<HACMDRIVERID>(static_cast<std::uintptr_t>(0x100 + index));
}

// Clears the whole field and copies at most n - 1 characters, so a zero ends the text even when it
// is cut: with n = 4, "alaw" becomes "ala". n must be at least 1.
void Copy(CHAR* dst, size_t n, const std::string& s) {
    std::memset(dst, 0, n);
    std::strncpy(dst, s.c_str(), n - 1);
}

// One open conversion. The formats are copies held here, so the caller's blocks need not outlive
// acmStreamOpen. lock keeps size queries and conversions on the same converter apart.
struct Stream {
    Bytes src, dst;
    std::unique_ptr<Converter> conv;
    mm::Callback cb;
    std::mutex lock;
};
// Guards the stream table and g_next. It is held only while the table is searched or changed, not
// during a conversion or a callback.
std::mutex g_lock;
std::map<void*, std::shared_ptr<Stream>>& Streams() {
    // Allocated once and not freed, so the table still exists while static objects are destroyed
    // at exit.
    static auto* m = new std::map<void*, std::shared_ptr<Stream>>;
    return *m;
}
// Handles are numbers, not addresses: 0x9000, then 0x9008, and so on. The counter only grows, so
// the handle of a closed stream is not given out again.
std::uintptr_t g_next = 0x9000;

// Returns shared ownership: a stream that another thread closes during a call lives until that
// call lets go of it. An unknown or closed handle gives null.
std::shared_ptr<Stream> Find(HACMSTREAM h) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = Streams().find(h);
    return it == Streams().end() ? nullptr : it->second;
}

// The driver that converts src to dst in one hop, and its converter.
std::unique_ptr<Converter> OpenConverter(const WAVEFORMATEX* src, const WAVEFORMATEX* dst) {
    const Codec* a = DriverFor(src->wFormatTag);
    const Codec* b = DriverFor(dst->wFormatTag);
    if (!a || !b)
        return nullptr;
    if (src->wFormatTag != WAVE_FORMAT_PCM && dst->wFormatTag != WAVE_FORMAT_PCM)
        return nullptr; // codec to codec goes through PCM, in two streams
    // At least one side is PCM by now. The other side's driver does the work, whether it encodes
    // or decodes, and PCM to PCM falls to the driver of the PCM tag.
    const Codec* c = src->wFormatTag == WAVE_FORMAT_PCM ? b : a;
    // Only a source that is not PCM is refused here. A PCM source and the destination are left to
    // Open, whose null result means that the pair cannot be converted.
    if (!c->Knows(src, FormatBytes(src)) && src->wFormatTag != WAVE_FORMAT_PCM)
        return nullptr;
    return c->Open(src, dst);
}

// Compares only the fields whose flags are set, so without these flags every format matches.
bool Matches(const WAVEFORMATEX* f, const WAVEFORMATEX& t, DWORD flags) {
    if ((flags & ACM_FORMATENUMF_WFORMATTAG) && f->wFormatTag != t.wFormatTag)
        return false;
    if ((flags & ACM_FORMATENUMF_NCHANNELS) && f->nChannels != t.nChannels)
        return false;
    if ((flags & ACM_FORMATENUMF_NSAMPLESPERSEC) && f->nSamplesPerSec != t.nSamplesPerSec)
        return false;
    if ((flags & ACM_FORMATENUMF_WBITSPERSAMPLE) && f->wBitsPerSample != t.wBitsPerSample)
        return false;
    return true;
}
} // namespace

void SetFormatChooserHook(FormatChooser fn) {
    g_chooser.store(fn);
}
} // namespace dict::acm

using namespace dict::acm;

MMRESULT acmMetrics(HACMOBJ hao, UINT uMetric, LPVOID pMetric) {
    if (!pMetric)
        return MMSYSERR_INVALPARAM;
    auto* out = static_cast<DWORD*>(pMetric);
    const auto& d = Drivers();
    switch (uMetric) {
    case ACM_METRIC_MAX_SIZE_FORMAT: {
        DWORD m = 0;
        for (auto& c : d)
            m = std::max(m, c->FormatSize());
        *out = m;
        return MMSYSERR_NOERROR;
    }
    case ACM_METRIC_COUNT_DRIVERS:
    case ACM_METRIC_COUNT_LOCAL_DRIVERS:
        *out = static_cast<DWORD>(d.size());
        return MMSYSERR_NOERROR;
    // One driver in the list counts as the converter and the others as codecs: five drivers give 4
    // codecs and 1 converter.
    case ACM_METRIC_COUNT_CODECS:
    case ACM_METRIC_COUNT_LOCAL_CODECS:
        *out = static_cast<DWORD>(d.size() - 1);
        return MMSYSERR_NOERROR;
    case ACM_METRIC_COUNT_CONVERTERS:
    case ACM_METRIC_COUNT_LOCAL_CONVERTERS:
        *out = 1;
        return MMSYSERR_NOERROR;
    case ACM_METRIC_COUNT_FILTERS:
    case ACM_METRIC_COUNT_LOCAL_FILTERS:
    case ACM_METRIC_COUNT_DISABLED:
    case ACM_METRIC_COUNT_LOCAL_DISABLED:
    case ACM_METRIC_COUNT_HARDWARE:
    case ACM_METRIC_MAX_SIZE_FILTER:
        *out = 0;
        return MMSYSERR_NOERROR;
    case ACM_METRIC_DRIVER_SUPPORT: {
        auto i = reinterpret_cast<std::uintptr_t>(hao);
        // hao carries an id made by IdOf, not a pointer. The lower bound is tested first because
        // the subtraction is unsigned and would wrap around for a smaller value.
        if (i < 0x100 || i - 0x100 >= d.size())
            return MMSYSERR_INVALHANDLE;
        *out = d[i - 0x100]->Support();
        return MMSYSERR_NOERROR;
    }
    default:
        return MMSYSERR_NOTSUPPORTED;
    }
}

MMRESULT acmFormatTagDetails(HACMDRIVER had, LPACMFORMATTAGDETAILS p, DWORD fdwDetails) {
    // No driver handle is accepted here or in the format functions and acmStreamOpen below; null
    // means the whole driver list.
    if (had)
        return MMSYSERR_INVALHANDLE;
    if (!p || p->cbStruct < sizeof(ACMFORMATTAGDETAILS))
        return MMSYSERR_INVALPARAM;
    const auto& d = Drivers();
    // d.size() stands for "not found". The check after the switch turns it into
    // ACMERR_NOTPOSSIBLE, and does the same for a client's index past the end.
    size_t index = d.size();
    switch (fdwDetails & ACM_FORMATTAGDETAILSF_QUERYMASK) {
    case ACM_FORMATTAGDETAILSF_INDEX:
        index = p->dwFormatTagIndex;
        break;
    case ACM_FORMATTAGDETAILSF_FORMATTAG:
        for (size_t i = 0; i < d.size(); ++i)
            if (d[i]->Tag() == p->dwFormatTag)
                index = i;
        break;
    case ACM_FORMATTAGDETAILSF_LARGESTSIZE:
        // An unknown tag looks through all drivers, a given one only at its own. Testing index
        // against d.size() first keeps d[index] from being read before there is a candidate;
        // between equal sizes the earlier driver stays.
        for (size_t i = 0; i < d.size(); ++i)
            if ((p->dwFormatTag == WAVE_FORMAT_UNKNOWN || d[i]->Tag() == p->dwFormatTag) &&
                (index == d.size() || d[i]->FormatSize() > d[index]->FormatSize()))
                index = i;
        break;
    default:
        return MMSYSERR_INVALFLAG;
    }
    if (index >= d.size())
        return ACMERR_NOTPOSSIBLE;
    const Codec& c = *d[index];
    // The struct is both question and answer: the index and tag that the client asked with are
    // overwritten by those of the driver found.
    p->dwFormatTagIndex = static_cast<DWORD>(index);
    p->dwFormatTag = c.Tag();
    p->cbFormatSize = c.FormatSize();
    p->fdwSupport = c.Support();
    p->cStandardFormats = static_cast<DWORD>(c.Formats().size());
    Copy(p->szFormatTag, ACMFORMATTAGDETAILS_FORMATTAG_CHARS, c.TagName());
    return MMSYSERR_NOERROR;
}

MMRESULT acmFormatDetails(HACMDRIVER had, LPACMFORMATDETAILS p, DWORD fdwDetails) {
    if (had)
        return MMSYSERR_INVALHANDLE;
    if (!p || p->cbStruct < sizeof(ACMFORMATDETAILS) || !p->pwfx || p->cbwfx < sizeof(PCMWAVEFORMAT))
        return MMSYSERR_INVALPARAM;
    switch (fdwDetails & ACM_FORMATDETAILSF_QUERYMASK) {
    case ACM_FORMATDETAILSF_FORMAT: {
        // the block's cbSize is the client's word: it must fit in the buffer it says it has
        size_t size = CheckFormatBlock(p->pwfx, p->cbwfx);
        if (!size)
            return MMSYSERR_INVALPARAM;
        const Codec* c = DriverFor(p->pwfx->wFormatTag);
        if (!c || !c->Knows(p->pwfx, size))
            return ACMERR_NOTPOSSIBLE;
        p->dwFormatTag = c->Tag();
        p->fdwSupport = c->Support();
        Copy(p->szFormat, ACMFORMATDETAILS_FORMAT_CHARS, c->Describe(p->pwfx));
        return MMSYSERR_NOERROR;
    }
    case ACM_FORMATDETAILSF_INDEX: {
        // The index counts within the formats of the driver that dwFormatTag names, not across
        // drivers. acmFormatEnum fills dwFormatIndex and dwFormatTag with the same numbering.
        const Codec* c = DriverFor(static_cast<WORD>(p->dwFormatTag));
        if (!c)
            return ACMERR_NOTPOSSIBLE;
        auto formats = c->Formats();
        if (p->dwFormatIndex >= formats.size())
            return MMSYSERR_INVALPARAM;
        const Bytes& f = formats[p->dwFormatIndex];
        if (p->cbwfx < f.size())
            return MMSYSERR_INVALPARAM;
        std::memcpy(p->pwfx, f.data(), f.size());
        // cbwfx comes in as the room in the buffer and goes out as the size of the format written.
        // A client that loops has to set it again, or a larger format is refused on a later call.
        p->cbwfx = static_cast<DWORD>(f.size());
        p->fdwSupport = c->Support();
        Copy(p->szFormat, ACMFORMATDETAILS_FORMAT_CHARS, c->Describe(AsFormat(f)));
        return MMSYSERR_NOERROR;
    }
    default:
        return MMSYSERR_INVALFLAG;
    }
}

MMRESULT acmFormatEnum(HACMDRIVER had, LPACMFORMATDETAILS p, ACMFORMATENUMCB fn, DWORD_PTR dwInstance,
                       DWORD flags) {
    if (had)
        return MMSYSERR_INVALHANDLE;
    if (!p || !fn || p->cbStruct < sizeof(ACMFORMATDETAILS) || !p->pwfx || p->cbwfx < sizeof(PCMWAVEFORMAT))
        return MMSYSERR_INVALPARAM;
    if ((flags & (ACM_FORMATENUMF_CONVERT | ACM_FORMATENUMF_SUGGEST)) ==
        (ACM_FORMATENUMF_CONVERT | ACM_FORMATENUMF_SUGGEST))
        return MMSYSERR_INVALFLAG;
    // the template is read before the same buffer receives the formats
    WAVEFORMATEX t{};
    // A PCM block may have only 16 bytes, less than a WAVEFORMATEX, so no more than cbwfx bytes
    // are read and the rest of t stays zero.
    std::memcpy(&t, p->pwfx, std::min<size_t>(p->cbwfx, sizeof t));
    Bytes source;
    // With either flag the client's block is also the format to convert from, and must pass
    // CheckFormatBlock. Without them source stays empty, which switches off the converter test in
    // the loop.
    if (flags & (ACM_FORMATENUMF_CONVERT | ACM_FORMATENUMF_SUGGEST)) {
        size_t size = CheckFormatBlock(p->pwfx, p->cbwfx);
        if (!size)
            return MMSYSERR_INVALPARAM;
        source.assign(reinterpret_cast<const BYTE*>(p->pwfx), reinterpret_cast<const BYTE*>(p->pwfx) + size);
        // A 16-byte PCM block gets a zero cbSize, so that OpenConverter can read it as a full
        // WAVEFORMATEX.
        if (source.size() < sizeof(WAVEFORMATEX))
            source.resize(sizeof(WAVEFORMATEX), 0);
    }
    if (flags & ACM_FORMATENUMF_HARDWARE)
        return MMSYSERR_NOERROR; // no codec here is hardware
    const auto& drivers = Drivers();
    for (size_t di = 0; di < drivers.size(); ++di) {
        const Codec& c = *drivers[di];
        if ((flags & ACM_FORMATENUMF_WFORMATTAG) && c.Tag() != t.wFormatTag)
            continue;
        auto formats = c.Formats();
        for (size_t i = 0; i < formats.size(); ++i) {
            const WAVEFORMATEX* f = AsFormat(formats[i]);
            // A format that does not fit the client's buffer is passed over; it does not end the
            // listing or return an error.
            if (!Matches(f, t, flags) || formats[i].size() > p->cbwfx)
                continue;
            // The converter is made only to learn whether the pair works, and is destroyed at
            // once.
            if (!source.empty() && !OpenConverter(AsFormat(source), f))
                continue;
            // Each format is written over the last one in the client's buffer, so the callback has
            // to copy what it wants to keep.
            std::memcpy(p->pwfx, formats[i].data(), formats[i].size());
            p->dwFormatIndex = static_cast<DWORD>(i);
            p->dwFormatTag = c.Tag();
            p->fdwSupport = c.Support();
            Copy(p->szFormat, ACMFORMATDETAILS_FORMAT_CHARS, c.Describe(f));
            // A callback that returns false ends the listing early, and that still counts as
            // success.
            if (!fn(IdOf(di), p, dwInstance, c.Support()))
                return MMSYSERR_NOERROR;
        }
    }
    return MMSYSERR_NOERROR;
}

MMRESULT acmFormatSuggest(HACMDRIVER had, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst, DWORD cbwfxDst,
                          DWORD fdwSuggest) {
    if (had)
        return MMSYSERR_INVALHANDLE;
    if (!pwfxSrc || !pwfxDst || cbwfxDst < sizeof(PCMWAVEFORMAT))
        return MMSYSERR_INVALPARAM;
    if (fdwSuggest & ~ACM_FORMATSUGGESTF_TYPEMASK)
        return MMSYSERR_INVALFLAG;
    // pwfxDst holds the wish and later receives the answer, so the wish is copied out first.
    // Fields beyond the client's size stay zero.
    WAVEFORMATEX want{};
    std::memcpy(&want, pwfxDst, std::min<size_t>(cbwfxDst, sizeof want));
    Bytes src = CopyFormat(pwfxSrc);
    Bytes out;
    bool found = false;
    // the driver of the source's own tag first (it decodes), then the others in order
    if (const Codec* own = DriverFor(pwfxSrc->wFormatTag))
        found = own->Suggest(AsFormat(src), &want, fdwSuggest, out);
    // The first driver with a suggestion wins: once found is set, the remaining turns do nothing.
    // The source's own driver is skipped because it has been asked already.
    for (auto& c : Drivers())
        if (!found && c->Tag() != pwfxSrc->wFormatTag)
            found = c->Suggest(AsFormat(src), &want, fdwSuggest, out);
    if (!found)
        return ACMERR_NOTPOSSIBLE;
    if (out.size() > cbwfxDst) {
        // PCM fits in its 16-byte form
        if (AsFormat(out)->wFormatTag != WAVE_FORMAT_PCM || cbwfxDst < sizeof(PCMWAVEFORMAT))
            return MMSYSERR_INVALPARAM;
        // What falls away is cbSize, which plain PCM does not need: 18 bytes become 16 for a
        // client with room for 16.
        out.resize(cbwfxDst);
    }
    std::memcpy(pwfxDst, out.data(), out.size());
    return MMSYSERR_NOERROR;
}

MMRESULT acmFormatChoose(LPACMFORMATCHOOSE p) {
    if (!p || p->cbStruct < sizeof(ACMFORMATCHOOSE) || !p->pwfx || p->cbwfx < sizeof(WAVEFORMATEX))
        return MMSYSERR_INVALPARAM;
    // Loaded once, so the pointer tested is the one called even if the hook changes in between.
    FormatChooser fn = g_chooser.load();
    if (!fn)
        return MMSYSERR_NOTSUPPORTED;
    return fn(p);
}

MMRESULT acmStreamOpen(LPHACMSTREAM phas, HACMDRIVER had, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst,
                       LPWAVEFILTER pwfltr, DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen) {
    // Cleared ahead of the checks, so a failed open or a query leaves null in the client's
    // variable and not an old handle.
    if (phas)
        *phas = nullptr;
    if (had)
        return MMSYSERR_INVALHANDLE;
    if (!pwfxSrc || !pwfxDst)
        return MMSYSERR_INVALPARAM;
    if (pwfltr)
        return MMSYSERR_NOTSUPPORTED;
    bool query = (fdwOpen & ACM_STREAMOPENF_QUERY) != 0;
    if (!query && !phas)
        return MMSYSERR_INVALPARAM;
    auto s = std::make_shared<Stream>();
    s->src = CopyFormat(pwfxSrc);
    s->dst = CopyFormat(pwfxDst);
    if (MMRESULT r = s->cb.Set(dwCallback, dwInstance, fdwOpen & CALLBACK_TYPEMASK))
        return r;
    s->conv = OpenConverter(AsFormat(s->src), AsFormat(s->dst));
    if (!s->conv)
        return ACMERR_NOTPOSSIBLE;
    // A query has passed the same format, callback and converter checks as a real open. The stream
    // is dropped here, without a handle or an open message.
    if (query)
        return MMSYSERR_NOERROR;
    void* h;
    {
        std::lock_guard<std::mutex> g(g_lock);
        h = reinterpret_cast<void*>(g_next);
        g_next += 8;
        Streams().emplace(h, s);
    }
    *phas = static_cast<HACMSTREAM>(h);
    // Sent once the table holds the stream, the client has its handle and g_lock is free, so a
    // callback can use the stream straight away.
    s->cb.Deliver(h, MM_ACM_OPEN, 0, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM has, DWORD fdwClose) {
    if (fdwClose)
        return MMSYSERR_INVALFLAG;
    // Finding and erasing happen under one lock, so of two threads closing the same handle one
    // gets MMSYSERR_INVALHANDLE. This reference keeps the stream alive for the close message after
    // its entry is gone.
    std::shared_ptr<Stream> s;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = Streams().find(has);
        if (it == Streams().end())
            return MMSYSERR_INVALHANDLE;
        s = it->second;
        Streams().erase(it);
    }
    s->cb.Deliver(has, MM_ACM_CLOSE, 0, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM has, DWORD cbInput, LPDWORD pdwOutputBytes, DWORD fdwSize) {
    auto s = Find(has);
    if (!s)
        return MMSYSERR_INVALHANDLE;
    if (!pdwOutputBytes || cbInput == 0)
        return MMSYSERR_INVALPARAM;
    // acmStreamConvert takes the same lock, so a size query waits for a running conversion.
    std::lock_guard<std::mutex> g(s->lock);
    switch (fdwSize & ACM_STREAMSIZEF_QUERYMASK) {
    // The flag says what cbInput measures: with SOURCE it is source bytes and the answer is a
    // destination size, with DESTINATION the reverse.
    case ACM_STREAMSIZEF_SOURCE:
        *pdwOutputBytes = s->conv->DstSize(cbInput);
        break;
    case ACM_STREAMSIZEF_DESTINATION:
        *pdwOutputBytes = s->conv->SrcSize(cbInput);
        break;
    default:
        return MMSYSERR_INVALFLAG;
    }
    return *pdwOutputBytes ? MMSYSERR_NOERROR : ACMERR_NOTPOSSIBLE;
}

MMRESULT acmStreamReset(HACMSTREAM has, DWORD fdwReset) {
    if (fdwReset)
        return MMSYSERR_INVALFLAG;
    return Find(has) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE; // conversions are synchronous: nothing waits
}

// The prepared buffers are kept in the header's driver area: source, its length, destination, its length.
namespace {
// The slots have 32 bits, so an address takes two: 0x7F1200345678 is kept as 0x00345678 and
// 0x00007F12. Widening to ULONGLONG keeps the shift by 32 defined where pointers have only 32
// bits.
void Remember(LPACMSTREAMHEADER p) {
    auto src = reinterpret_cast<std::uintptr_t>(p->pbSrc);
    auto dst = reinterpret_cast<std::uintptr_t>(p->pbDst);
    p->dwReservedDriver[0] = static_cast<DWORD>(src);
    p->dwReservedDriver[1] = static_cast<DWORD>(static_cast<ULONGLONG>(src) >> 32);
    p->dwReservedDriver[2] = p->cbSrcLength;
    p->dwReservedDriver[3] = static_cast<DWORD>(dst);
    p->dwReservedDriver[4] = static_cast<DWORD>(static_cast<ULONGLONG>(dst) >> 32);
    p->dwReservedDriver[5] = p->cbDstLength;
}
// Compares the addresses only. The lengths in slots 2 and 5 are left to the callers, because
// unpreparing wants them equal while converting also takes smaller ones.
bool SameBuffers(const ACMSTREAMHEADER* p) {
    auto src = reinterpret_cast<std::uintptr_t>(p->pbSrc);
    auto dst = reinterpret_cast<std::uintptr_t>(p->pbDst);
    return p->dwReservedDriver[0] == static_cast<DWORD>(src) &&
           p->dwReservedDriver[1] == static_cast<DWORD>(static_cast<ULONGLONG>(src) >> 32) &&
           p->dwReservedDriver[3] == static_cast<DWORD>(dst) &&
           p->dwReservedDriver[4] == static_cast<DWORD>(static_cast<ULONGLONG>(dst) >> 32);
}
} // namespace

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, LPACMSTREAMHEADER p, DWORD fdwPrepare) {
    if (!Find(has))
        return MMSYSERR_INVALHANDLE;
    if (fdwPrepare)
        return MMSYSERR_INVALFLAG;
    if (!p || p->cbStruct < sizeof(ACMSTREAMHEADER) || !p->pbSrc || !p->pbDst || !p->cbSrcLength ||
        !p->cbDstLength)
        return MMSYSERR_INVALPARAM;
    // Preparing again succeeds but keeps the first record. Buffers or lengths changed in between
    // are not taken over; the header has to be unprepared before they change.
    if (p->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)
        return MMSYSERR_NOERROR;
    Remember(p);
    // An assignment, not an added bit, so flags left in the client's header are cleared.
    p->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
    p->cbSrcLengthUsed = p->cbDstLengthUsed = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, LPACMSTREAMHEADER p, DWORD fdwUnprepare) {
    if (!Find(has))
        return MMSYSERR_INVALHANDLE;
    if (fdwUnprepare)
        return MMSYSERR_INVALFLAG;
    if (!p || p->cbStruct < sizeof(ACMSTREAMHEADER))
        return MMSYSERR_INVALPARAM;
    if (!(p->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
        return ACMERR_UNPREPARED;
    if (p->fdwStatus & ACMSTREAMHEADER_STATUSF_INQUEUE)
        return ACMERR_BUSY;
    // the header must be given back as it was prepared
    if (!SameBuffers(p) || p->cbSrcLength != p->dwReservedDriver[2] ||
        p->cbDstLength != p->dwReservedDriver[5])
        return MMSYSERR_INVALPARAM;
    p->fdwStatus &= ~(ACMSTREAMHEADER_STATUSF_PREPARED | ACMSTREAMHEADER_STATUSF_DONE);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM has, LPACMSTREAMHEADER p, DWORD fdwConvert) {
    auto s = Find(has);
    if (!s)
        return MMSYSERR_INVALHANDLE;
    if (fdwConvert & ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END))
        return MMSYSERR_INVALFLAG;
    if (!p || p->cbStruct < sizeof(ACMSTREAMHEADER))
        return MMSYSERR_INVALPARAM;
    if (!(p->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
        return ACMERR_UNPREPARED;
    if (p->fdwStatus & ACMSTREAMHEADER_STATUSF_INQUEUE)
        return ACMERR_BUSY;
    // the lengths may shrink after preparing, never grow past the prepared buffers
    if (!SameBuffers(p) || p->cbSrcLength > p->dwReservedDriver[2] || p->cbDstLength > p->dwReservedDriver[5])
        return MMSYSERR_INVALPARAM;
    MMRESULT r;
    {
        // Keeps calls on this stream's converter one after another; other streams have their own
        // lock and are not held up.
        std::lock_guard<std::mutex> g(s->lock);
        p->fdwStatus = (p->fdwStatus & ~ACMSTREAMHEADER_STATUSF_DONE) | ACMSTREAMHEADER_STATUSF_INQUEUE;
        DWORD used = 0, produced = 0;
        r = s->conv->Convert(p->pbSrc, p->cbSrcLength, used, p->pbDst, p->cbDstLength, produced, fdwConvert);
        // The counts and DONE are set even when Convert fails, so DONE means that the call is
        // over, not that it succeeded; the result is in r.
        p->cbSrcLengthUsed = used;
        p->cbDstLengthUsed = produced;
        p->fdwStatus = (p->fdwStatus & ~ACMSTREAMHEADER_STATUSF_INQUEUE) | ACMSTREAMHEADER_STATUSF_DONE;
    }
    // Sent on success only, and after the stream's lock is released, so a callback that converts
    // on the same stream again does not block on it.
    if (r == MMSYSERR_NOERROR)
        s->cb.Deliver(has, MM_ACM_DONE, reinterpret_cast<DWORD_PTR>(p), 0);
    return r;
}
