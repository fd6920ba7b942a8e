/*
 * Finds the modems that can play and record voice through TAPI, keeps one line object for each and
 * passes TAPI's messages to the right one. DevInitialize probes the devices, fills m_lines, and
 * only then loads the options of each line and starts its service. After that the calls are driven
 * by messages: LineCallBackProc reaches OnEvent through theTapiDevs, and OnEvent finds the line by
 * its line or call handle. The lines belong to m_lines, so a pointer to one holds only until
 * CloseDevs or RemoveDev. HoldSysFile shares open prompt files and leaves as many descriptors free
 * as g_reserve asks, a figure that DevInitialize sets once the lines are counted.
 */
#include "TapiDevs.h"

#include "Messages.h"
#include "QST.h"
#include "TD.h"

#include "ErrorRecord.h"
#include "File.h"
#include "FileProt.h"
#include "MmSystem.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "TextHelpers.h"
#include "Time.h"
#include "Utils.h"
#include "WinUser.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <thread>

// The TAPI callback finds the object through this pointer. The constructor sets it and the
// destructor clears it if it still points to that object; messages that arrive while it is null
// are ignored.
CTapiDevs* theTapiDevs = nullptr;

namespace {

constexpr UINT IDS_LINE_CANNOT_CONFIGURE = 58222;
constexpr UINT IDS_STARTING_SERVICES = 58293;
constexpr UINT IDS_OPEN_FILE_LIMIT = 58294;
constexpr DWORD kIconExclamation = 0x30;
constexpr size_t kMaxBlock = 1u << 20; // no device description is this large
const char* const kSeparator = "- - - - - - - - - - - - - - - - - - - - - - - -";

BOOL IsDebugLog() {
    return GetLogEventUse() && GetLogEventType() == 3;
}

void SetPos(int pos) {
    if (dict::phone::GetLineHost().setLoadingPos)
        dict::phone::GetLineHost().setLoadingPos(pos);
}

// Files a line keeps open while it serves: the connection to its engine and its call's handles;
// the prompt and digit sounds, held once for all lines; the rest of the program needs some of its
// own (the windows' and the event loop's, sockets, logs, the data file).
constexpr rlim_t kFilesPerLine = 6;
constexpr rlim_t kSharedSysFiles = kSysPromptCount + kDigitSoundCount;
constexpr rlim_t kFilesOfTheProgram = 128;

// The descriptors that stay free for the lines and the program: prompt files are not held open
// beyond it.
std::atomic<rlim_t> g_reserve{kFilesOfTheProgram};

// Counts the entries of /proc/self/fd, among them the descriptor that the listing itself uses, so
// the figure is one too high rather than too low. If the directory cannot be opened the count is
// 0.
rlim_t OpenDescriptors() {
    std::error_code ec;
    rlim_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// Raises the soft limit on open files to the hard one; the limit now in force.
rlim_t RaiseOpenFileLimit() {
    rlimit lim{};
    // A limit that cannot be read is treated as none, and DevInitialize then reports no shortage.
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return RLIM_INFINITY;
    // With a soft limit of 1024 and a hard one of 4096, the result is 4096. If the system refuses
    // the change, the old soft limit is returned.
    if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < lim.rlim_max) {
        const rlimit raised{lim.rlim_max, lim.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            lim.rlim_cur = lim.rlim_max;
    }
    return lim.rlim_cur;
}

CString Dumps(std::initializer_list<DWORD> values) {
    CString s;
    for (DWORD v : values)
        s += HexDumpText(&v, sizeof v);
    return s;
}

// Grows a TAPI block until the call fits: twice the size on STRUCTURETOOSMALL, the needed size
// when the call succeeds with more to give.
template <typename Call> LONG GrowBlock(std::vector<BYTE>& block, size_t first, Call call) {
    size_t size = first;
    for (;;) {
        // The size grows on every further round, so this bound surely ends the loop for a device
        // that keeps asking for more.
        if (size > kMaxBlock)
            return static_cast<LONG>(LINEERR_NOMEM);
        block.assign(size, 0);
        DWORD total = static_cast<DWORD>(size);
        // The blocks used here all begin with dwTotalSize, which TAPI reads to learn the room it
        // has, followed by dwNeededSize at offset 4. Starting from 200 bytes, a call that finds
        // them too few is repeated with 400; if that succeeds but needs 650, a third call gets
        // exactly 650.
        std::memcpy(block.data(), &total, sizeof total);
        const LONG rc = call(block.data());
        DWORD needed = 0;
        std::memcpy(&needed, block.data() + 4, sizeof needed);
        if (rc == static_cast<LONG>(LINEERR_STRUCTURETOOSMALL)) {
            size *= 2;
        } else if (rc == 0 && needed > total) {
            size = needed;
        } else {
            return rc;
        }
    }
}

// The text of a block's variable part, bounded by the block.
CString BlockText(const std::vector<BYTE>& block, DWORD offset, DWORD size) {
    // The offset is tested first, so the subtraction cannot wrap below zero. In a block of 100
    // bytes, offset 90 with size 20 fails because only 10 bytes are left, and the text comes back
    // empty.
    if (size == 0 || offset >= block.size() || size > block.size() - offset)
        return CString();
    const char* p = reinterpret_cast<const char*>(block.data()) + offset;
    return CString(p, static_cast<int>(strnlen(p, size)));
}

void DebugLines(const CString& text) {
    if (!IsDebugLog())
        return;
    AppEventLog().WriteStr("\r\n", FALSE);
    AppEventLog().WriteStr(text + "\r\n", TRUE);
    AppEventLog().WriteStr("\r\n", FALSE);
}

} // namespace

CTapiDevs::CTapiDevs() {
    theTapiDevs = this;
}

CTapiDevs::~CTapiDevs() {
    CloseDevs();
    if (theTapiDevs == this)
        theTapiDevs = nullptr;
}

TD* CTapiDevs::GetAt(int index) const {
    return index >= 0 && index < GetSize() ? m_lines[static_cast<size_t>(index)].get() : nullptr;
}

// The key is not the line's place in m_lines. Both start out equal, but RemoveDev renumbers the
// places and leaves the keys, so after a removal GetAt with a timer key could give another line.
TD* CTapiDevs::FindByTimerKey(int key) const {
    for (const auto& l : m_lines)
        if (l->GetTimerKey() == key)
            return l.get();
    return nullptr;
}

// Compares addresses without touching the object, so it can be asked about a pointer whose line
// may be gone already, such as one carried in a posted message.
BOOL CTapiDevs::IsLine(const TD* line) const {
    for (const auto& l : m_lines)
        if (l.get() == line)
            return TRUE;
    return FALSE;
}

TD* CTapiDevs::FindByLine(HLINE hLine) {
    // A line that TAPI has closed holds handle 0 until it is reopened, so a search for 0 must not
    // match it.
    if (!hLine)
        return nullptr;
    for (const auto& l : m_lines)
        if (l->GetLineHandle() == hLine)
            return l.get();
    return nullptr;
}

TD* CTapiDevs::FindByCall(HCALL hCall) {
    // Lines without a call hold 0 here, and a search for 0 would pick one of those.
    if (!hCall)
        return nullptr;
    for (const auto& l : m_lines)
        if (l->GetCallHandle() == hCall)
            return l.get();
    return nullptr;
}

// Looks for a whole name in the list of device classes, a row of zero-terminated names closed by
// an empty one. A name that merely begins with the wanted text does not match.
BOOL CTapiDevs::HasDevClass(const char* name, const LINEDEVCAPS* caps) {
    if (!name || !caps || caps->dwDeviceClassesSize == 0)
        return FALSE;
    // the list must lie inside the block
    if (caps->dwDeviceClassesOffset > caps->dwTotalSize ||
        caps->dwDeviceClassesSize > caps->dwTotalSize - caps->dwDeviceClassesOffset)
        return FALSE;
    const char* p = reinterpret_cast<const char*>(caps) + caps->dwDeviceClassesOffset;
    const char* end = p + caps->dwDeviceClassesSize;
    while (p < end && *p) {
        // The search for the terminator stops at the end of the list, so a last name without one
        // is still compared and the loop then ends. A name of 7 characters moves p on by 8.
        const size_t len = strnlen(p, static_cast<size_t>(end - p));
        if (std::string_view(p, len) == name)
            return TRUE;
        p += len + 1;
    }
    return FALSE;
}

LONG CTapiDevs::GetDevCaps(HLINEAPP app, DWORD devId, DWORD apiVersion, std::vector<BYTE>& block) {
    return GrowBlock(block, sizeof(LINEDEVCAPS), [&](BYTE* p) {
        return ::lineGetDevCaps(app, devId, apiVersion, 0, reinterpret_cast<LPLINEDEVCAPS>(p));
    });
}

LONG CTapiDevs::GetDevStatus(HLINE hLine, std::vector<BYTE>& block) {
    return GrowBlock(block, sizeof(LINEDEVSTATUS), [&](BYTE* p) {
        return ::lineGetLineDevStatus(hLine, reinterpret_cast<LPLINEDEVSTATUS>(p));
    });
}

// On failure the block is emptied, so nothing half filled is left for the caller to read.
LONG CTapiDevs::GetLineID(HLINE hLine, const char* deviceClass, std::vector<BYTE>& block) {
    const LONG rc = GrowBlock(block, sizeof(VARSTRING), [&](BYTE* p) {
        return ::lineGetID(hLine, 0, 0, LINECALLSELECT_LINE, reinterpret_cast<LPVARSTRING>(p), deviceClass);
    });
    if (rc != 0)
        block.clear();
    return rc;
}

// Reads the wave device number that TAPI returns as binary data in a VARSTRING. The number 0 is a
// valid device as well as the value left after a failure, so callers must go by the return code.
LONG CTapiDevs::GetWaveID(HLINE hLine, const char* deviceClass, DWORD& id) {
    id = 0;
    std::vector<BYTE> block;
    const LONG rc = GetLineID(hLine, deviceClass, block);
    if (rc != 0)
        return rc;
    VARSTRING v{};
    std::memcpy(&v, block.data(), sizeof v);
    // The number's 4 bytes must lie within the block: in a block of 40, offset 36 is the last that
    // passes. They are copied out because the offset need not be aligned.
    if (v.dwStringSize < sizeof(DWORD) || v.dwStringOffset > block.size() ||
        sizeof(DWORD) > block.size() - v.dwStringOffset)
        return static_cast<LONG>(LINEERR_OPERATIONFAILED);
    std::memcpy(&id, block.data() + v.dwStringOffset, sizeof id);
    return 0;
}

// On failure the name is left empty. DevInitialize relies on that and ignores the return code,
// since a modem without a port name is still usable.
LONG CTapiDevs::GetPortName(HLINE hLine, CString& name) {
    name.Empty();
    std::vector<BYTE> block;
    const LONG rc = GetLineID(hLine, "comm/datamodem/portname", block);
    if (rc != 0)
        return rc;
    VARSTRING v{};
    std::memcpy(&v, block.data(), sizeof v);
    name = BlockText(block, v.dwStringOffset, v.dwStringSize);
    return 0;
}

// Works in two passes: the first probes the devices and collects the usable ones, the second sets
// up and starts the lines. FALSE comes back only if TAPI itself cannot be started. A device that
// fails is skipped, so TRUE may also mean that there are no lines at all.
BOOL CTapiDevs::DevInitialize() {
    static const char* const kTag = "TDS_DevInitialize_";
    SetPos(20);
    // Lines and the TAPI handle of an earlier run are released first, as m_hLineApp is overwritten
    // below.
    ResetDevs();
    DWORD count = 0;
    DWORD api = 0x00020002;
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = 24;
    params.dwOptions = LINEINITIALIZEEXOPTION_USEHIDDENWINDOW;
    LONG rc = ::lineInitializeEx(&m_hLineApp, nullptr, &CTapiDevs::LineCallBackProc, nullptr, &count, &api,
                                 &params);
    if (rc != 0) {
        m_hLineApp = 0;
        NewErrorRecord(AppErrorSlot(), ErrPoint(kTag, 1), static_cast<DWORD>(rc),
                       GetTapiErrText(static_cast<DWORD>(rc)), nullptr, 0);
        return FALSE;
    }
    // no device: nothing to divide the progress among
    const int step = count ? 40 / static_cast<int>(count) : 0;
    for (DWORD i = 0; i < count; ++i) {
        // The first pass covers 20 to 60 of the progress. Three devices give a step of 13 and the
        // positions 33, 46 and 59; the remainder is made up by the fixed 60 after the loop.
        SetPos(20 + static_cast<int>(i + 1) * step);
        // No line object exists yet for this device, so its errors go into a slot of its own and
        // are posted from there.
        ErrorSlot slot;
        DWORD ver = 0;
        LINEEXTENSIONID ext{};
        rc = ::lineNegotiateAPIVersion(m_hLineApp, i, 0, 0xFFFFFFFF, &ver, &ext);
        if (rc != 0) {
            // A device with which no API version can be agreed on is passed over silently; only
            // other failures are reported.
            if (rc != static_cast<LONG>(LINEERR_INCOMPATIBLEAPIVERSION)) {
                NewErrorRecord(slot, ErrPoint(kTag, 2), static_cast<DWORD>(rc),
                               GetTapiErrText(static_cast<DWORD>(rc)), Dumps({i, ver}), 0);
                PostErrorRecord(slot);
            }
            continue;
        }
        std::vector<BYTE> caps;
        rc = GetDevCaps(m_hLineApp, i, ver, caps);
        if (rc != 0) {
            DebugLines(FormatStr("p:%s3 Code:0x%X(%u) ID=%d API=0x%X", kTag, static_cast<unsigned>(rc),
                                 static_cast<unsigned>(rc), static_cast<int>(i), static_cast<unsigned>(ver)));
            continue;
        }
        // the block is as large as it was given, whatever it says of itself
        const DWORD total = static_cast<DWORD>(caps.size());
        std::memcpy(caps.data(), &total, sizeof total);
        const auto* pc = reinterpret_cast<const LINEDEVCAPS*>(caps.data());
        // Devices that cannot handle automated voice calls are no use here and are left out
        // without a report.
        if (!(pc->dwMediaModes & LINEMEDIAMODE_AUTOMATEDVOICE))
            continue;
        // The device class fields belong to the structure only from version 2.0 on. The sum is
        // taken in 64 bits, because in 32 bits an offset of 0xFFFFFFF0 plus a size of 0x20 would
        // wrap to 0x10 and seem to fit. If the list does not fit, this filter is skipped and the
        // probe below decides.
        if (ver >= 0x00020000 &&
            static_cast<ULONGLONG>(pc->dwDeviceClassesOffset) + pc->dwDeviceClassesSize <= pc->dwUsedSize) {
            if (!pc->dwDeviceClassesOffset || !pc->dwDeviceClassesSize || !HasDevClass("wave/in", pc) ||
                !HasDevClass("wave/out", pc) || !HasDevClass("tapi/line", pc))
                continue;
        }
        const CString devName = BlockText(caps, pc->dwLineNameOffset, pc->dwLineNameSize);
        HLINE probe = 0;
        int tries = 0;
        // A busy resource is given time to come free: up to 6 attempts with 100 ms between them,
        // at most half a second of waiting. Any other error ends the loop at once.
        for (;;) {
            ++tries;
            rc = ::lineOpen(m_hLineApp, i, &probe, ver, 0, 0, LINECALLPRIVILEGE_OWNER,
                            LINEMEDIAMODE_AUTOMATEDVOICE, nullptr);
            if (rc != static_cast<LONG>(LINEERR_RESOURCEUNAVAIL) || tries >= 6)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (rc != 0) {
            const DWORD retries = static_cast<DWORD>(tries - 1);
            NewErrorRecord(slot, ErrPoint(kTag, 4), static_cast<DWORD>(rc),
                           FormatRes(IDS_LINE_CANNOT_CONFIGURE, devName) + "\r\n" +
                               GetTapiErrText(static_cast<DWORD>(rc)),
                           HexDumpText(&retries, sizeof retries) + HexDumpTextSz(devName) + Dumps({ver, i}),
                           kIconExclamation);
            PostErrorRecord(slot);
            continue;
        }
        // From here on the probe is open, and every way out of this round has to close it.
        std::vector<BYTE> status;
        rc = GetDevStatus(probe, status);
        if (rc != 0) {
            DebugLines(FormatStr("p:%s5 Code:0x%X(%u) ID=%d API=0x%X", kTag, static_cast<unsigned>(rc),
                                 static_cast<unsigned>(rc), static_cast<int>(i), static_cast<unsigned>(ver)));
            ::lineClose(probe);
            continue;
        }
        DWORD inId = 0, outId = 0;
        int point = 0;
        rc = GetWaveID(probe, "wave/in", inId);
        // The point tells which of the two queries failed; the output device is asked for only
        // when the input device was found.
        if (rc != 0)
            point = 6;
        else if ((rc = GetWaveID(probe, "wave/out", outId)) != 0)
            point = 7;
        if (point) {
            NewErrorRecord(slot, ErrPoint(kTag, point), static_cast<DWORD>(rc),
                           GetTapiErrText(static_cast<DWORD>(rc)),
                           Dumps({probe}) + HexDumpTextSz(devName) + Dumps({ver, i}), 0);
            ::lineClose(probe);
            PostErrorRecord(slot);
            continue;
        }
        CString port;
        GetPortName(probe, port);
        ::lineClose(probe);
        // The line needs both wave devices, so failing to describe either one drops it, with point
        // 8 for the input and 9 for the output.
        WAVEINCAPS inCaps{};
        WAVEOUTCAPS outCaps{};
        MMRESULT mm = ::waveInGetDevCaps(inId, &inCaps, sizeof inCaps);
        if (mm == MMSYSERR_NOERROR) {
            mm = ::waveOutGetDevCaps(outId, &outCaps, sizeof outCaps);
            point = mm == MMSYSERR_NOERROR ? 0 : 9;
        } else {
            point = 8;
        }
        if (point) {
            NewErrorRecord(slot, ErrPoint(kTag, point), mm, GetMMErrText(mm), Dumps({inId, outId}), 0);
            PostErrorRecord(slot);
            continue;
        }
        CString lineName = devName;
        // A device "Modem A" on port "COM3" is shown as "Modem A (COM3)", which tells apart two
        // modems of the same name.
        if (!port.IsEmpty())
            lineName += " (" + port + ")";
        auto line = std::make_unique<TD>();
        // The two blocks are moved into the line and must not be read here afterwards. The wave
        // names are cut at the size of their arrays in case they carry no terminator.
        line->SetDeviceData(
            i, ver, lineName, inId,
            CString(inCaps.szPname, static_cast<int>(strnlen(inCaps.szPname, sizeof inCaps.szPname))), outId,
            CString(outCaps.szPname, static_cast<int>(strnlen(outCaps.szPname, sizeof outCaps.szPname))),
            std::move(caps), std::move(status));
        m_lines.push_back(std::move(line));
    }
    SetPos(60);
    if (dict::phone::GetLineHost().setLoadingText) {
        CString text;
        text.LoadString(IDS_STARTING_SERVICES);
        dict::phone::GetLineHost().setLoadingText(text);
    }
    // Every line holds its prompt files open: when the limit cannot hold them all, the lines
    // still start (a file that cannot be opened stays unprotected) and the report says why.
    const rlim_t limit = RaiseOpenFileLimit();
    // For 4 lines this gives 128 + 6 * 4 = 152 descriptors. It has to be set before the second
    // pass, as HoldSysFile measures against it when prompt files are opened.
    g_reserve = kFilesOfTheProgram + kFilesPerLine * m_lines.size();
    const rlim_t need = g_reserve + kSharedSysFiles;
    if (limit != RLIM_INFINITY && limit < need) {
        ErrorSlot slot;
        // The report stores 32-bit values, so larger limits are capped instead of losing their
        // upper bits.
        const auto have = static_cast<DWORD>(std::min<rlim_t>(limit, 0xFFFFFFFFu));
        const auto lines = static_cast<DWORD>(m_lines.size());
        const auto want = static_cast<DWORD>(std::min<rlim_t>(need, 0xFFFFFFFFu));
        const CString text = FormatRes(IDS_OPEN_FILE_LIMIT, static_cast<unsigned>(have),
                                       static_cast<unsigned>(lines), static_cast<unsigned>(want));
        NewErrorRecord(slot, ErrPoint(kTag, 11), ERROR_TOO_MANY_OPEN_FILES, text, Dumps({have, lines, want}),
                       kIconExclamation);
        PostErrorRecord(slot);
    }
    const int step2 = m_lines.empty() ? 0 : 40 / static_cast<int>(m_lines.size());
    // The second pass waits until all lines are known, because the reserve and the progress step
    // depend on their number.
    for (size_t k = 0; k < m_lines.size(); ++k) {
        TD& line = *m_lines[k];
        line.SetDevIndex(static_cast<int>(k));
        line.SetTimerKey(static_cast<int>(k));
        if (!line.LoadOptions()) {
            AddErrorPoint(line.GetErrorSlot(), ErrPoint(kTag, 10));
            line.SetStatus(DSTATE_FAIL);
            line.PostError(FALSE);
        }
        line.ProtectSYSFiles();
        line.SetStatus(DSTATE_INIT);
        // A line that cannot be initialized stays in the list without its service being started.
        if (line.Initialize())
            line.StartService();
        SetPos(60 + static_cast<int>(k + 1) * step2);
    }
    return TRUE;
}

// Opens a prompt file for reading and shares it among all who ask for the same one. The map holds
// weak references only, so the file closes when the last holder lets go and is opened afresh at
// the next request. A null result means that the file is not held, which callers must accept.
std::shared_ptr<CFile> HoldSysFile(const CString& path) {
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<CFile>> held;
    static bool told = false;
    if (path.IsEmpty())
        return nullptr;
    std::error_code ec;
    // Different spellings of a path lead to one entry. If the path cannot be resolved, it serves
    // as the key just as it was given.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path.GetString(), ec);
    const std::string key = ec ? std::string(path.GetString()) : canonical.string();
    // The lock is kept across the lookup and the open, so two threads asking for the same file
    // cannot both open it.
    std::lock_guard<std::mutex> g(lock);
    if (auto file = held[key].lock())
        return file;
    // With a limit of 1024 and a reserve of 152, no new file is held once 872 descriptors are
    // open. Files held already are still shared, as they were looked up before this test.
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
        OpenDescriptors() + g_reserve.load() >= lim.rlim_cur) {
        // The note is written once in the life of the program, naming the first file that was
        // refused; otherwise each further prompt would add another.
        if (!told) {
            told = true;
            WriteEventNote(FormatStr("The prompt files from %s on are not protected from changes: the "
                                     "limit of %u open files keeps %u for the lines",
                                     path.GetString(), static_cast<unsigned>(lim.rlim_cur),
                                     static_cast<unsigned>(g_reserve.load())));
        }
        return nullptr;
    }
    auto file = std::make_shared<CFile>();
    // The protection lies in the sharing mode: while this file object lives, others are denied
    // writing to it.
    if (!file->Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary))
        return nullptr;
    held[key] = file;
    return file;
}

// A line that fails to reset has its error posted, but the others are still reset and all of them
// are closed.
void CTapiDevs::ResetDevs() {
    for (auto& l : m_lines) {
        if (!l->ResetDev()) {
            AddErrorPoint(l->GetErrorSlot(), "CTapiDevs::ResetDevs_1");
            l->PostError(FALSE);
        }
    }
    CloseDevs();
}

void CTapiDevs::CloseDevs() {
    // The lines go before TAPI is shut down, so that m_hLineApp is still open while they are
    // destroyed.
    m_lines.clear();
    if (m_hLineApp) {
        ::lineShutdown(m_hLineApp);
        m_hLineApp = 0;
    }
}

// Takes out the line of a device that TAPI has removed. The lines behind it move up by one: when
// index 1 of four goes, 2 becomes 1 and 3 becomes 2. An unknown device id changes nothing.
void CTapiDevs::RemoveDev(DWORD devId) {
    int removed = -1;
    for (size_t k = 0; k < m_lines.size(); ++k) {
        if (removed < 0 && m_lines[k]->GetDevID() == devId) {
            removed = static_cast<int>(k);
            continue;
        }
        m_lines[k]->SetDevIndex(static_cast<int>(k) - (removed >= 0 ? 1 : 0));
    }
    if (removed < 0)
        return;
    // The removed line is closed: its timers die with it, what the caller recorded is saved,
    // the call and the line are released and its engine ends. Messages still on their way to
    // it find no line and are dropped.
    std::unique_ptr<TD> line = std::move(m_lines[static_cast<size_t>(removed)]);
    m_lines.erase(m_lines.begin() + removed);
    line->KillAllLineTimers();
    line->ResetDev();
    line->UnInitialize();
    // Timers are killed a second time because the closing steps in between may have set new ones.
    line->KillAllLineTimers();
    if (dict::phone::GetLineHost().deleteDevRow)
        dict::phone::GetLineHost().deleteDevRow(removed);
}

// A static function, as TAPI calls it without an object.
void CTapiDevs::LineCallBackProc(DWORD hDevice, DWORD dwMessage, DWORD_PTR, DWORD_PTR dwParam1,
                                 DWORD_PTR dwParam2, DWORD_PTR dwParam3) {
    if (theTapiDevs)
        theTapiDevs->OnEvent(hDevice, dwMessage, dwParam1, dwParam2, dwParam3);
}

// Starts the trace of a call with the options and the device data. OnEvent calls it when the trace
// holds no text yet, so it runs at the ring or at the new call, whichever comes first.
void CTapiDevs::CallHeader(TD* line) {
    CProtBuf& t = line->GetTrace();
    t.Alloc();
    const CString options = AppOptions().GetText();
    const CString info = line->GetDevInfo();
    const CString store = line->GetOptions().GetText();
    t.WriteStr("Options", TRUE);
    t.WriteStr(options, FALSE);
    t.WriteStr("Device", TRUE);
    t.WriteStr(info, FALSE);
    t.WriteStr(store, FALSE);
    if (IsDebugLog()) {
        CFileProtEvent& log = AppEventLog();
        log.WriteStr(FormatStr("%s\r\n", kSeparator), FALSE);
        log.WriteStr("Options\r\n", TRUE);
        log.WriteStr(options, FALSE);
        log.WriteStr(FormatStr("%s\r\n", kSeparator), FALSE);
        log.WriteStr("Device\r\n", TRUE);
        log.WriteStr(info + "\r\n", FALSE);
        log.WriteStr(store + "\r\n", FALSE);
    }
}

// Answers a ringing call, or refuses it when the service is closed and has no prompt to play about
// that. A closed service with such a prompt does answer, so that StartOfCall can play it.
void CTapiDevs::Answer(TD* line, const CString& args) {
    static const char* const kTag = "TDS_LineCallBackProc_";
    auto fail = [&](int point, LONG rc) {
        NewErrorRecord(line->GetErrorSlot(), ErrPoint(kTag, point), static_cast<DWORD>(rc),
                       line->GetLineName() + GetTapiErrText(static_cast<DWORD>(rc)), args, kIconExclamation);
        line->PostError(TRUE);
    };
    if (!line->GetClose() || line->GetPlayClose()) {
        // rings that were queued behind the one answered at find the answer on its way
        if (line->GetAnswerRequest())
            return;
        // lineAnswer works in the background: a negative value is an error, a positive one the
        // number of the request. That number is kept so that later rings do not answer again, and
        // a LINE_REPLY telling of failure clears it.
        const LONG rc = ::lineAnswer(line->GetCallHandle(), nullptr, 0);
        if (rc < 0)
            fail(3, rc);
        else
            line->SetAnswerRequest(static_cast<DWORD>(rc));
        return;
    }
    // the service is closed and plays nothing: the call is refused
    if (const HCALL call = line->GetCallHandle()) {
        LONG rc = ::lineDrop(call, nullptr, 0);
        if (rc < 0) {
            fail(1, rc);
        } else if ((rc = ::lineDeallocateCall(call)) != 0) {
            fail(2, rc);
        }
    }
    // The handle is forgotten even if dropping or freeing the call failed, so the line no longer
    // matches messages for it.
    line->SetCallHandle(0);
}

// Begins the dialogue on a connected call. The session parameters are made before any prompt
// plays, since EndOfPrompt reads them when the prompt ends.
void CTapiDevs::StartOfCall(TD* line, const CString& args) {
    static const char* const kTag = "TDS_LineCallBackProc_";
    line->Audit(IDS_LOG_CONNECT);
    auto failed = [&](int point) {
        AddErrorPoint(line->GetErrorSlot(), ErrPoint(kTag, point));
        line->PostError(TRUE);
        line->PlayErrorAndHangUp();
    };
    const BOOL closed = line->GetClose();
    if (!closed || line->GetPlayClose()) {
        if (!line->NewSessionParam()) {
            failed(4);
            return;
        }
        line->SetStatus(DSTATE_CONNECTED);
    }
    // A closed service plays its one prompt and listens for no digits; the end of that prompt
    // hangs up.
    if (closed) {
        if (line->GetPlayClose() && !line->PlaySysFile(PROMPT_Closed))
            failed(5);
        return;
    }
    const LONG rc = ::lineMonitorDigits(line->GetCallHandle(), LINEDIGITMODE_DTMF);
    // Failing to listen for digits is reported, but the welcome is played all the same.
    if (rc < 0) {
        NewErrorRecord(line->GetErrorSlot(), ErrPoint(kTag, 6), static_cast<DWORD>(rc),
                       GetTapiErrText(static_cast<DWORD>(rc)), args, kIconExclamation);
        line->PostError(TRUE);
    }
    if (!line->PlaySysFile(PROMPT_Welcome))
        failed(7);
}

// Writes a request that failed in the background to the debug log only; no error record is made
// from it.
void CTapiDevs::LogReply(LONG code, const CString& args) {
    CFileProtEvent& log = AppEventLog();
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    CString report = GetSysInfoText();
    report += FormatStr("Time: %s\r\n", FileTimeToText(now, 0));
    report += FormatStr("Point: %s\r\n", "TDS_LineCallBackProc_LINE_REPLY");
    report += FormatStr("Code: 0x%X(%u)\r\n", static_cast<unsigned>(code), static_cast<unsigned>(code));
    report += args;
    log.WriteStr(FormatStr("%s\r\n", kSeparator), FALSE);
    log.WriteStr(GetTapiErrText(static_cast<DWORD>(code)) + "\r\n", FALSE);
    log.WriteStr(report + "\r\n", FALSE);
    log.WriteStr(FormatStr("%s\r\n", kSeparator), FALSE);
}

// Sorts TAPI's messages to the lines. The meaning of hDevice depends on the message: a line handle
// for new calls, rings and closing, a call handle for call states and digits. Messages for which
// no line is found are mostly dropped, but an idle call is released even then.
void CTapiDevs::OnEvent(DWORD hDevice, DWORD msg, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) {
    static const char* const kTag = "TDS_LineCallBackProc_";
    const unsigned u1 = static_cast<unsigned>(p1), u2 = static_cast<unsigned>(p2),
                   u3 = static_cast<unsigned>(p3);
    const CString args =
        Dumps({hDevice, msg, static_cast<DWORD>(p1), static_cast<DWORD>(p2), static_cast<DWORD>(p3)});
    // The line is looked up before the text is built, because only its trace knows whether the
    // digit has to be hidden.
    TD* digitLine = msg == LINE_MONITORDIGITS ? FindByCall(hDevice) : nullptr;
    CString text;
    if (msg == LINE_MONITORDIGITS) {
        // a digit of a password shows as '*'
        char shown = static_cast<char>(p1 & 0xFF);
        if (digitLine)
            shown = digitLine->GetTrace().TraceDigit(shown);
        // The hex code must be hidden along with the character: a masked '5' is written as 0x2A,
        // the code of '*', and not as 0x35.
        const unsigned code = shown == '*' && static_cast<char>(p1 & 0xFF) != '*' ? '*' : u1;
        text = FormatStr("%s('%c') 0x%X 0x%X 0x%X", GetTapiMsgName(msg), shown, code, u2, u3);
    } else {
        text = FormatStr("%s 0x%X 0x%X 0x%X", GetTapiMsgName(msg), u1, u2, u3);
    }
    if (IsDebugLog())
        AppEventLog().WriteStr(text + "\r\n", TRUE);
    auto trace = [&text](TD* line) { line->GetTrace().WriteStr(text, TRUE); };
    switch (msg) {
    case LINE_APPNEWCALL: {
        TD* line = FindByLine(hDevice);
        if (!line)
            return;
        // Later messages about this call find the line by the handle stored here. Prompts left in
        // the queue from the call before are cleared, or the first end of the new call would be
        // matched with an old id.
        line->SetCallHandle(static_cast<HCALL>(p2));
        line->GetPromptQueue().clear();
        if (!line->GetTrace().GetText())
            CallHeader(line);
        trace(line);
        return;
    }
    case LINE_LINEDEVSTATE: {
        if (p1 != LINEDEVSTATE_RINGING)
            return;
        TD* line = FindByLine(hDevice);
        if (!line)
            return;
        if (!line->GetTrace().GetText())
            CallHeader(line);
        trace(line);
        // The third parameter counts the rings. With a setting of 2, the first ring is only traced
        // and the second one answers.
        if (static_cast<int>(p3) < line->GetAnswerAfterRing())
            return;
        Answer(line, args);
        return;
    }
    case LINE_CALLSTATE: {
        if (p1 == LINECALLSTATE_CONNECTED) {
            if (TD* line = FindByCall(hDevice)) {
                trace(line);
                StartOfCall(line, args);
            }
        } else if (p1 == LINECALLSTATE_DISCONNECTED) {
            if (TD* line = FindByCall(hDevice)) {
                trace(line);
                // the caller is gone: a prompt that ends meanwhile must not put the hang-up off
                line->CallGone(static_cast<DWORD>(p2), static_cast<DWORD>(p3));
            }
        } else if (p1 == LINECALLSTATE_IDLE) {
            TD* line = FindByCall(hDevice);
            if (line) {
                trace(line);
                // The line lets go of the call first, and hDevice is used to release it from here
                // on.
                line->SetCallHandle(0);
            }
            auto fail = [&](int point, LONG rc) {
                // If no line owns the call, the error goes into a local slot and is posted from
                // there.
                ErrorSlot local;
                ErrorSlot& slot = line ? line->GetErrorSlot() : local;
                NewErrorRecord(slot, ErrPoint(kTag, point), static_cast<DWORD>(rc),
                               (line ? line->GetLineName() : CString()) +
                                   GetTapiErrText(static_cast<DWORD>(rc)),
                               args, kIconExclamation);
                if (line)
                    line->PostError(TRUE);
                else
                    PostErrorRecord(local);
            };
            LONG rc = ::lineDrop(hDevice, nullptr, 0);
            if (rc < 0) {
                fail(8, rc);
                return;
            }
            rc = ::lineDeallocateCall(hDevice);
            if (rc != 0)
                fail(9, rc);
        }
        return;
    }
    case LINE_CLOSE: {
        TD* line = FindByLine(hDevice);
        if (!line)
            return;
        trace(line);
        line->SetStatus(DSTATE_MESS_LINE_CLOSE);
        // TAPI has closed the line already, so the handle is only forgotten. The timer tries to
        // reopen the line after 4 seconds.
        line->SetLineHandle(0);
        line->SetLineTimer(TIMER_REOPEN, 4000);
        return;
    }
    case LINE_MONITORDIGITS:
        // Digits are taken only in DTMF mode, the mode StartOfCall asked for, and only if a line
        // owns the call.
        if (p2 == LINEDIGITMODE_DTMF && digitLine) {
            trace(digitLine);
            digitLine->TakeDigit(static_cast<char>(p1 & 0xFF));
        }
        return;
    case LINE_REPLY:
        // The second parameter is the outcome of the request and the first its number, which is
        // matched against the answers the lines are waiting for.
        if (static_cast<LONG>(p2) < 0) {
            // an answer that failed is asked again at the next ring
            for (const auto& l : m_lines)
                if (l->GetAnswerRequest() == static_cast<DWORD>(p1))
                    l->SetAnswerRequest(0);
            if (IsDebugLog())
                LogReply(static_cast<LONG>(p2), args);
        }
        return;
    case LINE_REMOVE:
        RemoveDev(static_cast<DWORD>(p1));
        return;
    default:
        return;
    }
}
