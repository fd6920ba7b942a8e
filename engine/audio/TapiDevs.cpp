/*
 * Builds the list of TAPI lines that have a wave input, and places or ends one call on a chosen
 * line. InitTD works through a line application of its own and shuts it down before returning,
 * while MakeCall keeps its handles in the object until CloseCall, ResetTD or a failure gives them
 * up. Variable-size provider blocks are fetched with FillGrowing, and offsets found in them are
 * tested with Within before use. Requests that are answered later are waited for in WaitReply.
 * Failures in placing or ending a call go through FailMakeCall or FailCloseCall, which record the
 * error and release the handles.
 */
#include "TapiDevs.h"

#include "AudioDevLink.h"
#include "AudioEnv.h"
#include "DebugProt.h"
#include "ErrorRecord.h"
#include "TextHelpers.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>

namespace {

constexpr DWORD kAskVersion = TAPI_VERSION2_2;
constexpr DWORD kCapsFirstSize = 1268;
constexpr DWORD kIdFirstSize = 1024;
constexpr DWORD kConfigFirstSize = 1024;
constexpr DWORD kCapsFixedSize = sizeof(LINEDEVCAPS);
// The largest block a provider may ask for; a bigger need is a broken provider.
constexpr DWORD kMaxBlockSize = 1 << 20;
// Counts the enlargements, so a provider is called at most five times for one block.
constexpr int kMaxGrowTries = 4;
// In the modem's "tapi/line" configuration block: bits 8 to 15 of the preferred modem options,
// where 3 means tone dialling and blind dialling.
constexpr size_t kDialOptionsOffset = 93;
constexpr BYTE kToneBlindDial = 3;

// True when [offset, offset + size) lies within the first `used` bytes.
bool Within(DWORD offset, DWORD size, DWORD used) {
    // The sum is made in 64 bits because a 32-bit one could wrap: offset 0xFFFFFFF0 with size 0x20
    // would give 0x10 and pass, but here gives 0x100000010 and fails.
    return static_cast<ULONGLONG>(offset) + size <= used;
}

// The used part of a block the provider filled, never beyond the buffer.
DWORD UsedOf(DWORD used, size_t bufferSize) {
    // A provider that reports 5000 used bytes in a 1268-byte buffer is held to 1268, so later
    // Within tests also keep reads inside the buffer.
    return std::min<DWORD>(used, static_cast<DWORD>(bufferSize));
}

// Fills the block of type T: starts with the buffer's size and grows it to the needed size.
template <typename T, typename F> LONG FillGrowing(std::vector<BYTE>& buffer, F call) {
    // Returns the result of the last call. Zero does not promise a complete block: when the need
    // is above kMaxBlockSize or the tries run out, the block comes back as it is, so callers must
    // still check against the used size.
    LONG r = 0;
    for (int tries = 0;; ++tries) {
        // Clears what an earlier device or a shorter try left behind, so bytes the provider does
        // not fill read as zero.
        std::fill(buffer.begin(), buffer.end(), BYTE{0});
        auto* block = reinterpret_cast<T*>(buffer.data());
        block->dwTotalSize = static_cast<DWORD>(buffer.size());
        r = call(block);
        if (r != 0 || block->dwNeededSize <= block->dwTotalSize || tries == kMaxGrowTries ||
            block->dwNeededSize > kMaxBlockSize)
            return r;
        // With 1268 bytes given and 2000 needed, the next try runs with 2000. The buffer keeps
        // that size for the caller's next use.
        buffer.resize(block->dwNeededSize);
    }
}

// Copies the bytes because the offset comes from the provider and need not be aligned. The caller
// must have checked that four bytes lie there.
DWORD ReadDword(const std::vector<BYTE>& buffer, size_t offset) {
    DWORD v = 0;
    std::memcpy(&v, buffer.data() + offset, sizeof v);
    return v;
}

CString DumpDword(DWORD v) {
    return HexDumpText(&v, sizeof v);
}
} // namespace

// Works on any bytes: the fixed part is copied out and cleared beyond the used size, then each
// variable part is read only if it lies within that size. A bad name leaves the name empty without
// spoiling the rest of the result.
dict::audio::LineCapsInfo dict::audio::ReadLineCaps(const BYTE* block, size_t size, DWORD negotiatedVersion) {
    LineCapsInfo info;
    if (!block || size < sizeof(LINEDEVCAPS))
        return info; // shorter than the fixed part: nothing to read
    LINEDEVCAPS dc;
    std::memcpy(&dc, block, sizeof dc);
    DWORD used = UsedOf(dc.dwUsedSize, size);
    // only what the provider filled counts; the rest of the fixed part reads as zero
    std::memset(reinterpret_cast<BYTE*>(&dc) + std::min<DWORD>(used, sizeof dc), 0,
                sizeof dc - std::min<DWORD>(used, sizeof dc));
    if (dc.dwLineNameSize && Within(dc.dwLineNameOffset, dc.dwLineNameSize, used)) {
        const char* text = reinterpret_cast<const char*>(block + dc.dwLineNameOffset);
        // The name ends at its first zero byte or at its stated size, so a missing terminator does
        // no harm.
        info.name = CString(std::string(text, strnlen(text, dc.dwLineNameSize)).c_str());
    }
    info.automatedVoice = (dc.dwMediaModes & LINEMEDIAMODE_AUTOMATEDVOICE) != 0;
    // The class list counts only if the version has one, both of its fields were filled and the
    // list lies within the used bytes. An unknown list means asking the line for both wave ids; a
    // known but empty list means asking for neither.
    bool listKnown = negotiatedVersion >= TAPI_VERSION2_0 &&
                     Within(offsetof(LINEDEVCAPS, dwDeviceClassesSize), 2 * sizeof(DWORD), used) &&
                     Within(dc.dwDeviceClassesOffset, dc.dwDeviceClassesSize, used);
    if (!listKnown) {
        info.askWaveIn = info.askWaveOut = true;
        return info;
    }
    if (dc.dwDeviceClassesSize == 0 || dc.dwDeviceClassesOffset == 0)
        return info;
    // zero-terminated class names, the last one possibly without its terminator
    const char* p = reinterpret_cast<const char*>(block + dc.dwDeviceClassesOffset);
    const char* end = p + dc.dwDeviceClassesSize;
    // For "tapi/line", "wave/in" the pointer moves by 10, then by 8. An empty name ends the list
    // early, and the bound is tested before the byte is read.
    while (p < end && *p) {
        size_t len = strnlen(p, static_cast<size_t>(end - p));
        std::string cls(p, len);
        info.askWaveIn = info.askWaveIn || cls == "wave/in";
        info.askWaveOut = info.askWaveOut || cls == "wave/out";
        p += len + 1;
    }
    return info;
}

CTapiDevs::~CTapiDevs() {
    ResetTD();
}

// A trace set with SetTrace takes precedence even when it has no stream: the result is then null,
// not the general trace.
CDebugProt* CTapiDevs::TraceFile() const {
    CDebugProt* trace = m_pTrace ? m_pTrace : dict::audio::GetGeneralTrace();
    return trace && trace->GetStream() ? trace : nullptr;
}

// Callers build the text before this check, so costly dumps are better guarded with TraceFile, as
// InitTD does.
void CTapiDevs::Trace(const char* text, BOOL withTime) {
    if (CDebugProt* trace = TraceFile())
        trace->WriteProt(text, withTime);
}

void CTapiDevs::ResetTD() {
    CloseLineApp();
    m_hCall = 0;
    m_lines.clear();
}

// The line goes before the application it was opened under. The event belongs to TAPI, which frees
// it in lineShutdown, so it is only forgotten here and must not be closed.
void CTapiDevs::CloseLineApp() {
    if (m_hLine)
        lineClose(m_hLine);
    if (m_hLineApp)
        lineShutdown(m_hLineApp);
    m_hLine = 0;
    m_hLineApp = 0;
    m_hEvent = nullptr;
}

// The trace points lie inside the callback, so each enlarged retry writes its own pair, the first
// with the size offered.
void CTapiDevs::GetWaveId(HLINE line, const char* deviceClass, int sizePoint, int resultPoint,
                          std::vector<BYTE>& buffer, int* id) {
    auto call = [&](VARSTRING* vs) {
        Trace(FormatStr("CTapiDevs::InitTD_%d(%d)\r\n", sizePoint, static_cast<int>(vs->dwTotalSize)));
        LONG r = lineGetID(line, 0, 0, LINECALLSELECT_LINE, vs, deviceClass);
        Trace(FormatStr("CTapiDevs::InitTD_%d(%X)\r\n", resultPoint, static_cast<DWORD>(r)));
        return r;
    };
    if (FillGrowing<VARSTRING>(buffer, call) != 0)
        return;
    const auto* vs = reinterpret_cast<const VARSTRING*>(buffer.data());
    DWORD used = UsedOf(vs->dwUsedSize, buffer.size());
    // The id is the first DWORD of the returned data; anything shorter leaves *id at the caller's
    // -1.
    if (vs->dwStringSize < sizeof(DWORD) || !Within(vs->dwStringOffset, sizeof(DWORD), used))
        return;
    DWORD value = ReadDword(buffer, vs->dwStringOffset);
    Trace(HexDumpText20(&value, sizeof value), FALSE);
    *id = static_cast<int>(value);
}

void CTapiDevs::InitTD() {
    Trace("CTapiDevs::InitTD_1\r\n");
    // Also closes a line that MakeCall holds, so a rebuild during a recording takes the line away
    // from it.
    ResetTD();

    HLINEAPP app = 0;
    DWORD numDevs = 0;
    DWORD version = kAskVersion;
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof params;
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    LONG r = lineInitializeEx(&app, nullptr, nullptr, nullptr, &numDevs, &version, &params);
    Trace(FormatStr("CTapiDevs::InitTD_2(%X, %d, %X, %X)\r\n", static_cast<DWORD>(r),
                    static_cast<int>(numDevs), version, app));
    if (r != 0) {
        Trace("CTapiDevs::InitTD_14\r\n");
        return;
    }

    std::vector<BYTE> caps(kCapsFirstSize);
    std::vector<BYTE> ids(kIdFirstSize);
    // The loop counter is the device id. Devices that are left out make list index and device id
    // differ: if 0 and 2 qualify but 1 does not, index 1 holds line id 2.
    for (DWORD dev = 0; dev < numDevs; ++dev) {
        Trace(FormatStr("CTapiDevs::InitTD_3(%d)\r\n", static_cast<int>(dev)));
        DWORD negotiated = 0;
        LINEEXTENSIONID ext{};
        // The full range accepts whatever version the provider offers; ReadLineCaps then uses the
        // outcome to decide whether a class list can be expected.
        r = lineNegotiateAPIVersion(app, dev, 0, 0xFFFFFFFF, &negotiated, &ext);
        Trace(FormatStr("CTapiDevs::InitTD_4(%X, %X)\r\n", static_cast<DWORD>(r), negotiated));
        if (r != 0)
            continue;

        r = FillGrowing<LINEDEVCAPS>(caps, [&](LINEDEVCAPS* c) {
            Trace(FormatStr("CTapiDevs::InitTD_5(%d)\r\n", static_cast<int>(c->dwTotalSize)));
            LONG res = lineGetDevCaps(app, dev, negotiated, 0, c);
            Trace(FormatStr("CTapiDevs::InitTD_6(%X)\r\n", static_cast<DWORD>(res)));
            return res;
        });
        if (r != 0)
            continue;
        DWORD used = UsedOf(reinterpret_cast<const LINEDEVCAPS*>(caps.data())->dwUsedSize, caps.size());
        dict::audio::LineCapsInfo info = dict::audio::ReadLineCaps(caps.data(), caps.size(), negotiated);
        if (!info.automatedVoice)
            continue;
        if (TraceFile()) {
            Trace(HexDumpText20Sz(info.name), FALSE);
            // Dumps at least the whole fixed part, even when the provider reports fewer used
            // bytes.
            Trace(HexDumpText20(caps.data(), std::max(used, kCapsFixedSize)), FALSE);
        }
        if (!info.askWaveIn && !info.askWaveOut)
            continue;
        bool askIn = info.askWaveIn, askOut = info.askWaveOut;

        HLINE line = 0;
        // Opened only for the wave ids, since lineGetID needs an open line here. A line that
        // cannot be opened now is left out.
        r = lineOpen(app, dev, &line, negotiated, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_AUTOMATEDVOICE,
                     nullptr);
        Trace(FormatStr("CTapiDevs::InitTD_7(%X, %X)\r\n", static_cast<DWORD>(r), line));
        if (r != 0)
            continue;
        int waveIn = -1, waveOut = -1;
        if (askIn)
            GetWaveId(line, "wave/in", 8, 9, ids, &waveIn);
        if (askOut)
            GetWaveId(line, "wave/out", 10, 11, ids, &waveOut);
        // Closed before the result is judged, so a device that is then skipped does not stay open.
        lineClose(line);
        Trace("CTapiDevs::InitTD_12\r\n");
        // A line with only a wave output gets this far and is dropped here; a missing output alone
        // is accepted and stored as -1.
        if (waveIn == -1)
            continue;
        m_lines.push_back(TapiLineRec{info.name, dev, waveIn, waveOut, negotiated});
    }

    caps.clear();
    ids.clear();
    lineShutdown(app);
    Trace("CTapiDevs::InitTD_13\r\n");
    Trace("CTapiDevs::InitTD_14\r\n");
}

int CTapiDevs::GetLineID(int index) const {
    // As unsigned, -1 becomes 4294967295, so one comparison rejects both negative and too large
    // indexes. This lets LinkLookups pass on a failed search without a test.
    return static_cast<unsigned>(index) < m_lines.size()
               ? static_cast<int>(m_lines[static_cast<size_t>(index)].lineId)
               : -1;
}

CString CTapiDevs::GetName(int index) const {
    return static_cast<unsigned>(index) < m_lines.size() ? m_lines[static_cast<size_t>(index)].name
                                                         : CString();
}

int CTapiDevs::GetWaveInID(int index) const {
    return static_cast<unsigned>(index) < m_lines.size() ? m_lines[static_cast<size_t>(index)].waveInId : -1;
}

int CTapiDevs::GetWaveOutID(int index) const {
    return static_cast<unsigned>(index) < m_lines.size() ? m_lines[static_cast<size_t>(index)].waveOutId : -1;
}

int CTapiDevs::FindByName(const char* name) const {
    if (!name)
        return -1;
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (std::strcmp(m_lines[i].name.GetString(), name) == 0)
            return static_cast<int>(i);
    return -1;
}

// Searching for -1 finds nothing, because InitTD does not store a line without a wave input.
int CTapiDevs::FindByWaveIn(int waveInId) const {
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].waveInId == waveInId)
            return static_cast<int>(i);
    return -1;
}

int CTapiDevs::FindByWaveOut(int waveOutId) const {
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].waveOutId == waveOutId)
            return static_cast<int>(i);
    return -1;
}

void CTapiDevs::LinkLookups(CAudioDevLink& link) const {
    // The look-ups hold this object's address and search the list at each call, so a rebuild by
    // InitTD shows without installing them again.
    link.tapiByName = [this](const char* name) { return GetLineID(FindByName(name)); };
    link.tapiByWaveIn = [this](int waveInId, CString& name) {
        int i = FindByWaveIn(waveInId);
        // When nothing is found, the caller's name is overwritten with an empty one.
        name = GetName(i);
        return GetLineID(i);
    };
}

LONG CTapiDevs::WaitReply(LONG request, LONG& result) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole wait, so unrelated messages cannot prolong it. They are taken
    // from the queue and discarded.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_replyTimeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        LINEMESSAGE msg{};
        // A negative remainder must become 0: cast to DWORD, -1 would be 0xFFFFFFFF, an endless
        // wait.
        LONG r = lineGetMessage(m_hLineApp, &msg, static_cast<DWORD>(std::max<long long>(left, 0)));
        if (r != 0)
            return r;
        if (msg.dwMessageID == LINE_REPLY && msg.dwParam1 == static_cast<DWORD_PTR>(request)) {
            // The provider's verdict on the request, kept apart from the return value, which only
            // tells whether a reply came. The low 32 bits are taken so that error codes stay
            // negative.
            result = static_cast<LONG>(static_cast<DWORD>(msg.dwParam2));
            return 0;
        }
        if (Clock::now() >= deadline)
            return static_cast<LONG>(LINEERR_OPERATIONFAILED);
    }
}

void CTapiDevs::ReleaseAll() {
    if (m_hCall)
        lineDeallocateCall(m_hCall);
    m_hCall = 0;
    CloseLineApp();
}

BOOL CTapiDevs::FailMakeCall(const char* point, LONG code, const CString& details, DWORD version,
                             bool silent) {
    // the handles as they were at the failure; the clean-up runs before the error is recorded,
    // so that its own findings never replace this one
    CString handles = DumpDword(m_hLineApp) + DumpDword(version) + DumpDword(m_hLine);
    if (silent)
        ReleaseAll(); // a provider that left a request unanswered is not waited for again
    else
        CloseCall();
    theLastError.Set(point, static_cast<DWORD>(code), GetTapiErrText(static_cast<DWORD>(code)), details, 0);
    theLastError.AddDetails(handles);
    return FALSE;
}

// The caller dumps the handle into the details beforehand, since ReleaseAll sets it to 0. As
// nothing stays held, a later MakeCall can start afresh.
BOOL CTapiDevs::FailCloseCall(const char* point, LONG code, const CString& details) {
    theLastError.Set(point, static_cast<DWORD>(code), GetTapiErrText(static_cast<DWORD>(code)), details, 0);
    ReleaseAll();
    return FALSE;
}

// Reads the whole block, changes one byte and writes the block back. TRUE means the call may go
// on, even if nothing was set; after FALSE, FailMakeCall has already released everything.
BOOL CTapiDevs::SetModemOptions(DWORD deviceId, DWORD version) {
    std::vector<BYTE> buffer(kConfigFirstSize);
    LONG r = FillGrowing<VARSTRING>(
        buffer, [&](VARSTRING* vs) { return lineGetDevConfig(deviceId, vs, "tapi/line"); });
    // no such configuration with this provider: nothing to set
    if (r == static_cast<LONG>(LINEERR_INVALDEVICECLASS) || r == static_cast<LONG>(LINEERR_NODEVICE) ||
        r == static_cast<LONG>(LINEERR_OPERATIONUNAVAIL))
        return TRUE;
    if (r < 0)
        return FailMakeCall("CTapiDevs::MakeCall_4", r, CString(), version, false);
    const auto* vs = reinterpret_cast<const VARSTRING*>(buffer.data());
    DWORD used = UsedOf(vs->dwUsedSize, buffer.size());
    // a block too short for the options byte is not of the modem layout: leave it as it is
    if (vs->dwStringSize <= kDialOptionsOffset || !Within(vs->dwStringOffset, vs->dwStringSize, used))
        return TRUE;
    // Points into the buffer, so the change is made in place and the other settings return
    // unchanged. The smallest block that gets here has 94 bytes; one of 64 is left alone above.
    BYTE* block = buffer.data() + vs->dwStringOffset;
    if (block[kDialOptionsOffset] == kToneBlindDial)
        return TRUE;
    block[kDialOptionsOffset] = kToneBlindDial;
    r = lineSetDevConfig(deviceId, block, vs->dwStringSize, "tapi/line");
    if (r < 0)
        return FailMakeCall("CTapiDevs::MakeCall_5", r, HexDumpText(buffer.data(), used), version, false);
    return TRUE;
}

BOOL CTapiDevs::MakeCall(DWORD deviceId, HWND wnd, int schema) {
    (void)wnd;
    // The result can be ignored because a failed CloseCall has released every handle too. It runs
    // before the device id is tested, so id -1 still hangs up an earlier call.
    CloseCall();
    if (deviceId == 0xFFFFFFFF)
        return FALSE;

    DWORD numDevs = 0;
    DWORD version = kAskVersion;
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof params;
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    LONG r = lineInitializeEx(&m_hLineApp, nullptr, nullptr, nullptr, &numDevs, &version, &params);
    if (r != 0) {
        // FailMakeCall runs CloseCall, which acts on any nonzero handle, so one from a failed
        // request must be cleared first. The same holds for the line and the call below.
        m_hLineApp = 0;
        return FailMakeCall("CTapiDevs::MakeCall_1", r, CString(), version, false);
    }
    m_hEvent = params.Handles.hEvent;

    LINEEXTENSIONID ext{};
    r = lineNegotiateAPIVersion(m_hLineApp, deviceId, 0, 0xFFFFFFFF, &version, &ext);
    if (r != 0)
        return FailMakeCall("CTapiDevs::MakeCall_2", r, CString(), version, false);

    r = lineOpen(m_hLineApp, deviceId, &m_hLine, version, 0, 0, LINECALLPRIVILEGE_OWNER,
                 LINEMEDIAMODE_AUTOMATEDVOICE, nullptr);
    if (r != 0) {
        m_hLine = 0;
        return FailMakeCall("CTapiDevs::MakeCall_3", r, CString(), version, false);
    }

    // Done before dialling so that the options are in place for the call.
    if (schema == 0 && !SetModemOptions(deviceId, version))
        return FALSE;

    // A negative result is an immediate refusal, a positive one the id of a request whose reply is
    // still to come. The call handle counts only once that reply reports 0.
    LONG request = lineMakeCall(m_hLine, &m_hCall, schema == 1 ? "" : ",", 0, nullptr);
    if (request < 0) {
        m_hCall = 0;
        return FailMakeCall("CTapiDevs::MakeCall_6", request, CString(), version, false);
    }
    if (request > 0) {
        LONG result = 0;
        // No reply leads to the silent release: CloseCall could send a drop and wait again, making
        // up to 20 seconds with the default of 10000 ms.
        r = WaitReply(request, result);
        if (r != 0)
            return FailMakeCall("CTapiDevs::MakeCall_7", r, CString(), version, true);
        if (result != 0) {
            m_hCall = 0; // a call whose request failed has no handle
            return FailMakeCall("CTapiDevs::MakeCall_6", result, CString(), version, false);
        }
    }
    return TRUE;
}

// Releases in the order call, line, application, and sets each handle to 0 once its step succeeds.
// The first failure ends the sequence, and FailCloseCall frees the rest unchecked.
BOOL CTapiDevs::CloseCall() {
    if (m_hCall) {
        LINECALLSTATUS status{};
        status.dwTotalSize = sizeof status;
        LONG r = lineGetCallStatus(m_hCall, &status);
        if (r != 0)
            return FailCloseCall("CTapiDevs::CloseCall_1", r, DumpDword(m_hCall));
        // A call that is already idle needs no drop, and so no wait for a reply.
        if (status.dwCallState != LINECALLSTATE_IDLE) {
            LONG request = lineDrop(m_hCall, nullptr, 0);
            if (request < 0)
                return FailCloseCall("CTapiDevs::CloseCall_2", request, DumpDword(m_hCall));
            if (request > 0) {
                LONG result = 0;
                r = WaitReply(request, result);
                if (r != 0)
                    return FailCloseCall("CTapiDevs::CloseCall_6", r, DumpDword(m_hCall));
                // A refused drop and a failed drop reply share one point; only a missing reply has
                // its own, CloseCall_6.
                if (result != 0)
                    return FailCloseCall("CTapiDevs::CloseCall_2", result, DumpDword(m_hCall));
            }
        }
        r = lineDeallocateCall(m_hCall);
        if (r != 0)
            return FailCloseCall("CTapiDevs::CloseCall_3", r, DumpDword(m_hCall));
        m_hCall = 0;
    }
    if (m_hLine) {
        LONG r = lineClose(m_hLine);
        if (r != 0)
            return FailCloseCall("CTapiDevs::CloseCall_4", r, DumpDword(m_hLine));
        m_hLine = 0;
    }
    if (m_hLineApp) {
        LONG r = lineShutdown(m_hLineApp);
        if (r != 0)
            return FailCloseCall("CTapiDevs::CloseCall_5", r, DumpDword(m_hLineApp));
        m_hLineApp = 0;
        m_hEvent = nullptr;
    }
    return TRUE;
}
