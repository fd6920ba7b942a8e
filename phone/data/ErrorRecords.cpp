/*
 * Makes, extends and hands over error records, and turns failure codes into texts. A failure
 * becomes a heap record in its owner's slot, callers add to it through that slot, and posting
 * moves it into a window message. There it travels as a raw pointer until TakePostedError wraps it
 * again, so ownership passes exactly once. The shared state is the target window, read when a post
 * names none. The text functions use no slot, and a code without a text gets the unknown-error
 * text.
 */
#include "ErrorRecords.h"

#include "PostHook.h"
#include "Utils.h"
#include "WinInet.h"

#include <atomic>
#include <new>
#include <vector>

namespace {
// Atomic, so that one thread can set the window while others post. It is null until SetErrorWindow
// is called.
std::atomic<HWND> g_errorWindow{nullptr};

CString UnknownText() {
    CString s;
    // A missing string and an empty one count alike, so callers can compare with or show the
    // result without a check of their own.
    if (!s.LoadString(IDS_UNKNOWN_ERROR) || s.IsEmpty())
        s = "Unknown error.";
    return s;
}
} // namespace

// ---- records and slots ----

void NewErrorRecord(ErrorSlot& slot, const char* point, DWORD code, const char* text, const char* details,
                    DWORD flags) {
    auto record = std::make_unique<ErrorRecord>();
    const CString message = (text && *text) ? CString(text) : UnknownText();
    record->Set(point ? point : "", code, message, details ? details : "", flags);
    // The old record is freed only here, after Set has run, so text or details that point into it
    // can still be read above.
    slot = std::move(record);
}

void AddErrorPoint(ErrorRecord* record, const char* tag, const char* details) {
    if (!record)
        return;
    // A null tag is passed on as an empty one, while null details are skipped altogether.
    record->AddPoint(tag ? tag : "");
    if (details)
        record->AddDetails(details);
}

void AddErrorPoint(ErrorSlot& slot, const char* tag, const char* details) {
    AddErrorPoint(slot.get(), tag, details);
}

void AddErrorDetails(ErrorRecord* record, const char* text) {
    if (record && text)
        record->AddDetails(text);
}

void AddErrorDetails(ErrorSlot& slot, const char* text) {
    AddErrorDetails(slot.get(), text);
}

CString ErrPoint(const char* tag, int point) {
    CString s;
    // The fallback matters because a null pointer for %s is undefined behaviour.
    s.Format("%s%d", tag ? tag : "", point);
    return s;
}

void SetErrorWindow(HWND hwnd) {
    g_errorWindow.store(hwnd);
}

HWND GetErrorWindow() {
    return g_errorWindow.load();
}

BOOL PostErrorRecord(ErrorSlot& slot, const char* trace, HWND hwnd) {
    if (!slot)
        return FALSE;
    // The slot is emptied before anything can fail, so it ends up empty on both outcomes. Until
    // the post succeeds, the two local pointers own the objects and free them on an early return.
    std::unique_ptr<ErrorRecord> record = std::move(slot);
    std::unique_ptr<CString> copy;
    if (trace)
        copy = std::make_unique<CString>(trace);
    const HWND target = hwnd ? hwnd : GetErrorWindow();
    if (!dict::PostToWindow(target, WM_MESS_ERROR, reinterpret_cast<WPARAM>(record.get()),
                            reinterpret_cast<LPARAM>(copy.get())))
        return FALSE; // nobody to report to: the record and the copy go here
    // From a successful post on, the receiver owns both objects and may already have freed them on
    // its own thread. release() only forgets the addresses and does not touch the objects; leaving
    // the pointers armed would free them a second time.
    record.release();
    copy.release();
    return TRUE;
}

BOOL PostDeliveryError(ErrorSlot& slot, BOOL retry) {
    if (!slot)
        return FALSE;
    // Flags already set are kept: 0x30 with retry becomes 0x60000030, without retry 0x20000030.
    const DWORD flags = slot->GetFlags() | ErrFlagDelivery | (retry ? ErrFlagRetry : 0);
    slot->Set(slot->GetPoint(), slot->GetCode(), slot->GetText(), slot->GetDetails(), flags);
    return PostErrorRecord(slot);
}

// Call this once per message, since a second call with the same values would create a second owner
// and a double free. A zero parameter gives an empty pointer.
PostedError TakePostedError(WPARAM wParam, LPARAM lParam) {
    PostedError taken;
    taken.record.reset(reinterpret_cast<ErrorRecord*>(wParam));
    taken.trace.reset(reinterpret_cast<CString*>(lParam));
    return taken;
}

// ---- texts ----

CString GetSockErrText(DWORD code, BOOL connect) {
    // The connect flag matters only for 10022 and 10035; the other codes have one text each.
    switch (code) {
    case 10014:
        return "The nSockAddrLen argument is incorrect.";
    case 10022:
        return connect ? "Invalid host address. Maybe you are not connected to Internet."
                       : "The socket has not been bound with Bind.";
    case 10024:
        return "No more file descriptors are available.";
    case 10035:
        return connect
                   ? "The socket is marked as nonblocking and the connection cannot be completed immediately."
                   : "The socket is marked as nonblocking and the Receive operation would block.";
    case 10036:
        return "A blocking Windows Sockets call is in progress.";
    case 10038:
        return "The descriptor is not a socket.";
    case 10039:
        return "A destination address is required.";
    case 10040:
        return "The datagram was too large to fit into the specified buffer and was truncated.";
    case 10045:
        return "MSG_OOB was specified, but the socket is not of type SOCK_STREAM.";
    case 10047:
        return "Addresses in the specified family cannot be used with this socket.";
    case 10048:
        return "The specified address is already in use.";
    case 10049:
        return "The specified address is not available from the local machine.";
    case 10050:
        return "The Windows Sockets implementation detected that the network subsystem failed.";
    case 10051:
        return "The network cannot be reached from this host at this time.";
    case 10053:
        return "The virtual circuit was aborted due to timeout or other failure.";
    case 10054:
        return "The virtual circuit was reset by the remote side. ";
    case 10055:
        return "No buffer space is available. The socket cannot be connected.";
    case 10056:
        return "The socket is already connected.";
    case 10057:
        return "The socket is not connected.";
    case 10058:
        return "The socket has been shut down; it is not possible to call Receive on a socket after ShutDown "
               "has "
               "been invoked with nHow set to 0 or 2.";
    case 10060:
        return "A connection attempt failed because the connected party did not properly respond after a "
               "period "
               "of time, or the established connection failed because the connected host has failed to "
               "respond.";
    case 10061:
        return "The attempt to connect was rejected.";
    case 10093:
        return "A successful AfxSocketInit must occur before using this API.";
    default:
        return UnknownText();
    }
}

CString GetInetErrText(DWORD code) {
    // The range check keeps the string id between 64769 (52768 + 12001) and 64924, so an unrelated
    // code cannot pick some other string. A code in range without a string falls through to the
    // unknown text.
    if (code >= 12001 && code <= 12156) {
        CString s;
        if (s.LoadString(IDS_INET_ERR_BASE + code) && !s.IsEmpty())
            return s;
    }
    return UnknownText();
}

CString GetInetExtErrText(DWORD code) {
    if (code != ERROR_INTERNET_EXTENDED_ERROR)
        return CString();
    DWORD error = 0;
    DWORD length = 0;
    // The call without a buffer only asks for the size, so its result is ignored and the length
    // decides.
    InternetGetLastResponseInfo(&error, nullptr, &length);
    if (length == 0)
        return CString();
    std::vector<char> buffer;
    try {
        buffer.assign(length, '\0');
    } catch (const std::bad_alloc&) {
        CString s;
        s.Format("Unable to allocate memory to display.Internet error code. Error code: %lu",
                 static_cast<unsigned long>(GetLastError()));
        return s;
    }
    // The call takes the capacity in size and writes the length back to it, so the buffer's own
    // length is kept apart.
    DWORD size = length;
    if (!InternetGetLastResponseInfo(&error, buffer.data(), &size)) {
        CString s;
        s.Format("Unable to get Internet error. Error:%lu", static_cast<unsigned long>(GetLastError()));
        return s;
    }
    // Ends the text inside the buffer whatever was written there, because the CString constructor
    // reads up to a zero byte. back() is valid since a zero length has returned above.
    buffer.back() = '\0';
    return CString(buffer.data());
}

CString HexDumpTextStr(const CString& text) {
    return HexDumpText(text.GetString(), static_cast<UINT>(text.GetLength()));
}

CString WFmtDetails(const WAVEFORMATEX* format) {
    if (!format)
        return HexDumpTextStr("NULL");
    // The description dumps add nothing when the tag is unknown and its texts are empty, which
    // leaves just the format's bytes.
    return HexDumpTextStr(GetWFmtTagText(format)) + HexDumpTextStr(GetWFmtText(format)) +
           HexDumpText(format, WFmtSize(format));
}
