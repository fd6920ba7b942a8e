/*
 * Keeps an error's place, code, texts, flags and time together under a mutex, and turns error
 * codes and data into readable text. A failing routine calls Set, and its callers then prefix
 * their tags with AddPoint. The refused flag ties these together: it is lowered when an error is
 * accepted, and while raised it keeps callers from labelling an error that is not theirs.
 * Keep-first mode decides whether a held error may be replaced. The lookups turn codes into string
 * ids, and the dump helpers build the details.
 */
#include "ErrorRecord.h"

#include "FormatMessage.h"
#include "TextHelpers.h"
#include "Time.h"

#include <atomic>
#include <cstring>

namespace {
// Atomic, so a namer can be installed while another thread builds details; null means none is
// installed.
std::atomic<dict::WaveFormatNamer> g_waveFormatNamer{nullptr};

// The literal covers a missing or empty string resource, so the lookups still have a text to
// return.
CString UnknownErrorText() {
    CString s;
    if (!s.LoadString(IDS_UNKNOWN_ERROR) || s.IsEmpty())
        s = "Unknown error.";
    return s;
}

// The string of the id, or "Unknown error." when it has none (or it is empty).
CString LoadOrUnknown(UINT id) {
    CString s;
    if (!s.LoadString(id) || s.IsEmpty())
        return UnknownErrorText();
    return s;
}
} // namespace

// ---- the record ----

ErrorRecord::ErrorRecord() = default;
ErrorRecord::~ErrorRecord() = default;

// Only the source needs locking, as no other thread can reach the object under construction.
ErrorRecord::ErrorRecord(const ErrorRecord& other) {
    std::lock_guard<std::mutex> lock(other.m_lock);
    m_data = other.m_data;
    m_keepFirst = other.m_keepFirst;
    m_savedKeepFirst = other.m_savedKeepFirst;
    m_setRefused = other.m_setRefused;
}

// Copies out under one lock and in under the other, never holding both. Two threads assigning a =
// b and b = a therefore cannot deadlock.
ErrorRecord& ErrorRecord::operator=(const ErrorRecord& other) {
    if (this == &other)
        return *this;
    Fields data;
    int keepFirst, savedKeepFirst, setRefused;
    {
        std::lock_guard<std::mutex> lock(other.m_lock);
        data = other.m_data;
        keepFirst = other.m_keepFirst;
        savedKeepFirst = other.m_savedKeepFirst;
        setRefused = other.m_setRefused;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_data = std::move(data);
    m_keepFirst = keepFirst;
    m_savedKeepFirst = savedKeepFirst;
    m_setRefused = setRefused;
    return *this;
}

int ErrorRecord::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    // An empty point is what marks the record as empty, so IsSet turns FALSE here.
    m_data = Fields();
    // Without this, an AddPoint after Clear would make an error of its own ("tag:" with code 0).
    m_setRefused = 1;
    return 0;
}

void ErrorRecord::Set(const char* tag, DWORD code, const char* text, const char* details, DWORD flags) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    std::lock_guard<std::mutex> lock(m_lock);
    // Raised before the test so that an early return leaves it at 1; the accepted path lowers it
    // at the end.
    m_setRefused = 1;
    // Keep-first protects only a held error; an empty record accepts the next one in either mode.
    if (!m_data.point.IsEmpty() && m_keepFirst != 0)
        return;
    m_data.point = tag;
    m_data.code = code;
    m_data.text = text;
    m_data.details = details;
    m_data.flags = flags;
    m_data.time = now;
    m_setRefused = 0;
}

void ErrorRecord::AddPoint(const char* tag) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_setRefused)
        return;
    // Prepending puts the outermost caller first: "B_1" followed by AddPoint("A_1") gives
    // "A_1:B_1".
    m_data.point = CString(tag) + ":" + m_data.point;
}

void ErrorRecord::SetText(const char* text) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_setRefused)
        return;
    m_data.text = text;
}

// Not tied to the refused flag: after a refused Set, the text is added to the error that was kept.
void ErrorRecord::AddDetails(const char* text) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_data.details += text;
}

BOOL ErrorRecord::IsSet() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_data.point.IsEmpty();
}

int ErrorRecord::GetKeepFirst() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_keepFirst;
}

// A second push overwrites the saved mode. From mode 0, two pushes of 1 and two pops end at 1, not
// 0.
void ErrorRecord::PushKeepFirst(int mode) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_savedKeepFirst = m_keepFirst;
    m_keepFirst = mode;
}

void ErrorRecord::PopKeepFirst() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_keepFirst = m_savedKeepFirst;
}

// Ignores keep-first mode, so a held error is overwritten, even by an empty record. The two locks
// are taken one after the other, never together.
BOOL ErrorRecord::CopyFrom(const ErrorRecord& other) {
    Fields data;
    {
        std::lock_guard<std::mutex> lock(other.m_lock);
        data = other.m_data;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_data = std::move(data);
    // Lowered so that callers can add tags to the copied error. An empty source leaves the flag as
    // it was.
    if (!m_data.point.IsEmpty())
        m_setRefused = 0;
    return !m_data.point.IsEmpty();
}

void ErrorRecord::CopyTo(ErrorRecord& other) const {
    Fields data;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        data = m_data;
    }
    // The target's refused flag is left alone, so AddPoint on a fresh target stays silent although
    // it now holds an error.
    std::lock_guard<std::mutex> lock(other.m_lock);
    other.m_data = std::move(data);
}

CString ErrorRecord::GetPoint() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_data.point;
}

CString ErrorRecord::GetText() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_data.text;
}

CString ErrorRecord::GetDetails() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_data.details;
}

DWORD ErrorRecord::GetCode() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_data.code;
}

DWORD ErrorRecord::GetFlags() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_data.flags;
}

FILETIME ErrorRecord::GetTime() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_data.time;
}

int ErrorRecord::GetSetRefused() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_setRefused;
}

CString ErrorRecord::WFmtDetails(const WAVEFORMATEX* format) {
    if (!format)
        return HexDumpTextSz("NULL");
    CString tagName, description;
    // Loaded once, so the pointer tested is the one called even if another thread replaces it
    // meanwhile.
    if (const auto namer = g_waveFormatNamer.load()) {
        // The codec look-ups must not replace the error being reported.
        PushKeepFirst(1);
        // No lock may be held here: the namer may call Set on this same record, and the mutex is
        // not recursive. Its result can be ignored because empty texts add nothing to the dump.
        namer(format, tagName, description);
        PopKeepFirst();
    }
    // For PCM, cbSize is not used and 18 bytes are dumped. For other formats cbSize extra bytes
    // must follow the structure: cbSize 2 dumps 20 bytes.
    const UINT size =
        format->wFormatTag == WAVE_FORMAT_PCM ? sizeof(WAVEFORMATEX) : sizeof(WAVEFORMATEX) + format->cbSize;
    return HexDumpTextSz(tagName) + HexDumpTextSz(description) + HexDumpText(format, size);
}

ErrorRecord& TheLastErrorRecord() {
    static ErrorRecord record;
    return record;
}

namespace dict {
void SetWaveFormatNamer(WaveFormatNamer namer) {
    g_waveFormatNamer.store(namer);
}
} // namespace dict

// ---- texts by source ----

CString GetWinErrText(DWORD code) {
    // Code 0 means success to the system, whose message would mislead in an error report.
    if (code == 0)
        return UnknownErrorText();
    // With ALLOCATE_BUFFER the system stores its own buffer's address here, to be released with
    // LocalFree. IGNORE_INSERTS is needed because no arguments are supplied for placeholders.
    char* text = nullptr;
    const DWORD n =
        FormatMessage(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                          FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                      nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    CString result;
    if (n > 0 && text)
        result = CString(text, static_cast<int>(n));
    if (text)
        LocalFree(text);
    return result.IsEmpty() ? UnknownErrorText() : result;
}

CString GetMMErrText(DWORD code) {
    // The codes each source defines, and the first string id of its range.
    struct Range {
        DWORD first, last;
        UINT base;
    };
    static const Range ranges[] = {
        {1, 20, 64544},      // MMSYSERR_
        {32, 35, 64544},     // WAVERR_
        {64, 71, 64528},     // MIDIERR_
        {161, 167, 64544},   // JOYERR_
        {512, 515, 64208},   // ACMERR_
        {1024, 1026, 63712}, // MIXERR_
    };
    // The id is base plus the whole code, not the distance from first: 32 gives 64544 + 32 =
    // 64576. Codes in the gaps must not reach the sum, or they could hit another source's string.
    for (const auto& r : ranges)
        if (code >= r.first && code <= r.last)
            return LoadOrUnknown(r.base + code);
    return UnknownErrorText();
}

CString GetMapiErrText(DWORD code) {
    if (code >= 1 && code <= 26)
        return LoadOrUnknown(64512 + code);
    return UnknownErrorText();
}

CString GetTapiErrText(DWORD code) {
    // The high bit is removed first: 0x8000005C becomes 92 and gives id 64348.
    if (code >= 0x80000001u && code <= 0x8000005Cu)
        return LoadOrUnknown(64256 + (code - 0x80000000u));
    return UnknownErrorText();
}

CString GetDssErrText(DWORD code) {
    // Packs scattered codes into one index: 80 becomes 14, 256 to 260 become 15 to 19, and 512 to
    // 527 become 19 to 34. Codes 260 and 512 thus share a string. Others are used as they stand
    // and must lie within 1 to 47.
    DWORD index = code;
    if (code == 80)
        index = 14;
    else if (code >= 256 && code <= 260)
        index = code - 241;
    else if (code >= 512 && code <= 527)
        index = code - 493;
    if (index >= 1 && index <= 47)
        return LoadOrUnknown(64368 + index);
    return UnknownErrorText();
}

CString GetFileExcText(const CFileException* e) {
    if (!e)
        return CString();
    char buffer[516] = {0};
    e->GetErrorMessage(buffer, sizeof buffer, nullptr);
    // Ends the text even if an override filled the whole buffer.
    buffer[sizeof buffer - 1] = '\0';
    if (buffer[0] == '\0')
        return UnknownErrorText();
    return CString(buffer);
}

// ---- details builders ----

CString HexDumpText(const void* data, UINT length) {
    if (length == 0 || !data)
        return CString();
    // The first call, without a buffer, obtains the size; the second writes the text. The string
    // is then cut at its first terminator so that unused bytes do not count in its length.
    const UINT size = HexDump(3, data, length, nullptr, 0);
    std::string text(size, '\0');
    HexDump(3, data, length, text.data(), size);
    text.resize(std::strlen(text.c_str()));
    return CString(std::move(text));
}

CString HexDumpTextSz(const char* text) {
    if (!text)
        return CString();
    return HexDumpText(text, static_cast<UINT>(std::strlen(text)));
}

CString FileExcDetails(const CFileException* e) {
    if (!e)
        return CString();
    // Local copies fix each number at the four bytes of a LONG before its memory is dumped.
    const LONG cause = e->m_cause;
    const LONG osError = e->m_lOsError;
    return HexDumpText(&cause, sizeof cause) + HexDumpText(&osError, sizeof osError) +
           HexDumpTextSz(e->m_strFileName);
}
