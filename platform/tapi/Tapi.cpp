// The line functions over the line simulator's socket. One connection per line application;
// a reader thread per connection turns the simulator's events into line messages, which go to
// the application's callback through its hidden window (in the message loop of the thread
// that initialised it) or wait in its queue for lineGetMessage.

#include "Tapi.h"

#include "MmSystem.h"
#include "PostHook.h"
#include "Sync.h"
#include "Thread.h"
#include "Time.h"
#include "WinUser.h"
#include "Wire.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace dict::tapi {
namespace {

// Milliseconds that Request waits for an answer and lineInitializeEx for the greeting before the
// operation is given up as failed.
constexpr int kRequestTimeoutMs = 10000;
constexpr UINT kDeliverMsg = WM_USER + 1; // to the hidden window: one queued message is due
constexpr char kWindowClass[] = "DictTapiMessageWindow";
// CheckVersion and lineNegotiateAPIVersion refuse anything below this; the upper end depends on
// the device and comes from HighestVersion.
constexpr DWORD kLowestVersion = TAPI_VERSION1_0;
// Reported in dwDevCapFlags by lineGetDevCaps. lineClose behaves to match: ForgetLine drops the
// call handles of a line together with the line.
constexpr DWORD kDevCapFlagsCloseDrop = 0x00000020;

// One device as the simulator's greeting described it. Its position in App::modems is the device
// id applications use, so a device that goes away keeps its entry and only gets removed set;
// erasing it would shift the ids after it.
struct ModemInfo {
    std::string name, port, waveIn, waveOut;
    std::vector<std::string> classes;
    DWORD media = 0, api = 0;
    bool removed = false, hasDevConfig = false;
};

// An open line. sim is the simulator's number for it, used in requests and events, while
// applications see the g_lines key. version is the one given to lineOpen and decides how much of a
// status structure is filled later; instance is handed back in the messages about the line and its
// calls.
struct LineRec {
    HLINEAPP app = 0;
    uint32_t sim = 0;
    DWORD device = 0;
    DWORD version = 0;
    DWORD_PTR instance = 0;
};

// A request in flight, keyed by its id in App::pending. Request creates and erases it; the reader
// thread fills response, which is what the waiting thread tests. op, line and opening let
// TakeResponse act on the answer without waiting for that thread to run.
struct Pending {
    uint32_t op = 0;
    HLINE line = 0;
    LineRec opening; // lineOpen: the line it makes
    std::optional<wire::Frame> response;
};

// An asynchronous request whose LINE_REPLY is still owed. It outlives the Pending entry, because
// the answer only says that the request was accepted. It goes when kEvReply arrives, when the
// request fails, or in lineShutdown.
struct AsyncReq {
    HLINEAPP app = 0;
    DWORD_PTR instance = 0;
    HCALL placed = 0; // lineMakeCall: the call that fails with its reply
};

// The state behind one lineInitializeEx. g_lock guards queue, pending and dead; sendLock is
// separate so that a send that blocks does not hold up the reader. g_apps, the reader thread and
// calls in progress share ownership, so lineShutdown can take the App out of the table while
// others still use it.
struct App {
    HLINEAPP handle = 0;
    int fd = -1;
    bool dead = false; // no simulator, or the connection ended
    LINECALLBACK callback = nullptr;
    DWORD options = 0;
    HANDLE event = nullptr;
    HWND window = nullptr;
    DWORD version = 0;
    std::vector<ModemInfo> modems;
    std::deque<LINEMESSAGE> queue;
    std::map<uint32_t, Pending> pending;
    // Not started when there is no simulator. It has to be joined before the App is destroyed,
    // since destroying a joinable std::thread terminates the process.
    std::thread reader;
    std::mutex sendLock;
};

// The record behind a call handle. state stays 0 until the first kEvCallState, which
// lineGetCallStatus reports as LINECALLSTATE_UNKNOWN. entered is the time the record was made or
// of the latest state event.
struct CallRec {
    HLINE line = 0;
    uint32_t sim = 0;
    DWORD state = 0, mode = 0;
    SYSTEMTIME entered{};
};

// One lock for all the tables and queues. It is not recursive: Request takes it itself and must be
// called without it, and the application's callback must run without it too.
std::mutex g_lock;
// Shared by threads waiting in Request for an answer and in lineGetMessage for a message, hence
// notify_all: notify_one could wake a thread whose condition is not met and leave the right one
// asleep.
std::condition_variable g_cv;
std::map<HLINEAPP, std::shared_ptr<App>> g_apps;
std::map<HLINE, LineRec> g_lines;
std::map<HCALL, CallRec> g_calls;
std::map<uint32_t, AsyncReq> g_async;
// Applications, lines and calls draw from this one counter, so a line and a call do not get the
// same number. That matters because a LINEMESSAGE carries either of them in hDevice.
DWORD g_nextHandle = 0x10000;
uint32_t g_nextRequest = 1;

DWORD NewHandle() {
    return g_nextHandle++;
}

// Ids run from 1 to 0x7FFFFFFF and then start again at 1. The asynchronous functions return the id
// as a LONG, where error codes are negative and 0 means done, so an id must be positive.
uint32_t NewRequestId() {
    uint32_t id = g_nextRequest++;
    if (g_nextRequest > 0x7FFFFFFF)
        g_nextRequest = 1;
    return id;
}

// Needs g_lock held, as do the other look-ups here that do not lock for themselves. The returned
// shared_ptr keeps the App alive after the lock is released.
std::shared_ptr<App> FindApp(HLINEAPP h) {
    auto it = g_apps.find(h);
    return it == g_apps.end() ? nullptr : it->second;
}

// Turns the simulator's line number into a handle. g_lines holds the lines of all applications, so
// the owner must match as well as the number. 0 means the line is not open, or no longer.
HLINE LineOfSim(HLINEAPP app, uint32_t sim) {
    for (const auto& [h, l] : g_lines)
        if (l.app == app && l.sim == sim)
            return h;
    return 0;
}

// A CallRec does not name its application, so ownership is checked through the line it belongs to.
HCALL CallOfSim(HLINEAPP app, uint32_t sim) {
    for (const auto& [h, c] : g_calls)
        if (c.sim == sim) {
            auto l = g_lines.find(c.line);
            if (l != g_lines.end() && l->second.app == app)
                return h;
        }
    return 0;
}

// Removes the line's calls first, so that no CallRec is left naming a missing line. The instance
// goes too: a caller that still has to send LINE_CLOSE must read it beforehand.
void ForgetLine(HLINE h) {
    for (auto it = g_calls.begin(); it != g_calls.end();)
        it = it->second.line == h ? g_calls.erase(it) : std::next(it);
    g_lines.erase(h);
}

// Queues a message for the application and wakes whoever delivers it (lock held).
void Queue(App& app, DWORD device, DWORD msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) {
    app.queue.push_back(LINEMESSAGE{device, msg, instance, p1, p2, p3});
    // The application may wait on the event handle itself or inside lineGetMessage, so both are
    // woken. The event is manual-reset and stays set until the queue runs empty.
    if (app.options == LINEINITIALIZEEXOPTION_USEEVENT) {
        ::SetEvent(app.event);
        g_cv.notify_all();
    } else {
        // One posted message for each queued one. The handle travels in wParam instead of a
        // pointer, so a post that arrives after lineShutdown finds no application and is ignored.
        PostToWindow(app.window, kDeliverMsg, app.handle, 0);
    }
}

// The simulator's answer to a request: its side effects happen here, in the order of the
// stream, so that the events that follow find the new line or call (lock held).
void TakeResponse(App& app, uint32_t req, wire::Frame&& f) {
    // No entry means that Request gave up and erased it. The late answer then has no effect, and
    // no line or call is made for it.
    auto it = app.pending.find(req);
    if (it == app.pending.end())
        return;
    // ReadLoop took the id with a reader of its own; this one starts at the beginning of the
    // payload and passes over the id again.
    wire::Reader r(f.payload);
    uint32_t id = 0, result = 0, sim = 0;
    r.U32(id);
    r.U32(result);
    // r.U32(sim) stands last so that the word is consumed only for a successful request of this
    // kind; the kOpOpen test further down can then still read its own.
    if (result == 0 && it->second.op == wire::kOpMakeCall && r.U32(sim)) {
        HCALL h = NewHandle();
        CallRec c;
        c.line = it->second.line;
        c.sim = sim;
        ::GetSystemTime(&c.entered);
        g_calls[h] = c;
        // Noted for two uses: lineMakeCall hands this handle to the application, and a failing
        // kEvReply withdraws it.
        auto a = g_async.find(req);
        if (a != g_async.end())
            a->second.placed = h;
    }
    if (result == 0 && it->second.op == wire::kOpOpen && r.U32(sim)) {
        // a call already ringing on the line is offered right after this answer
        LineRec l = it->second.opening;
        l.sim = sim;
        g_lines[NewHandle()] = l;
    }
    // Moving f gives the payload away, so this comes after the reads through r. The waiting thread
    // cannot look before g_lock is released, by which time the new line or call is in its table.
    it->second.response = std::move(f);
    g_cv.notify_all();
}

// Runs with g_lock held. Events share one layout of six words: the kind, a line or device number
// (a), a call number (b) and three parameters. A shorter one is ignored.
void TakeEvent(App& app, wire::Reader& r) {
    uint32_t ev = 0, a = 0, b = 0, p1 = 0, p2 = 0, p3 = 0;
    if (!r.U32(ev) || !r.U32(a) || !r.U32(b) || !r.U32(p1) || !r.U32(p2) || !r.U32(p3))
        return;
    auto lineInstance = [](HLINE h) -> DWORD_PTR {
        auto it = g_lines.find(h);
        return it == g_lines.end() ? 0 : it->second.instance;
    };
    switch (ev) {
    case wire::kEvNewCall: {
        HLINE line = LineOfSim(app.handle, a);
        if (!line)
            return;
        // The record is stored before the message is queued, so the handle already works when the
        // application hears of it.
        HCALL h = NewHandle();
        CallRec c;
        c.line = line;
        c.sim = b;
        ::GetSystemTime(&c.entered);
        g_calls[h] = c;
        Queue(app, line, LINE_APPNEWCALL, lineInstance(line), 0, h, LINECALLPRIVILEGE_OWNER);
        return;
    }
    case wire::kEvCallState: {
        HCALL h = CallOfSim(app.handle, b);
        if (!h)
            return; // a call the application has let go of
        // The index creates nothing: CallOfSim found h in this table under the same lock.
        CallRec& c = g_calls[h];
        c.state = p1;
        c.mode = p2;
        ::GetSystemTime(&c.entered);
        // a disconnected call's third parameter: how long a vanished far end had been silent (ms),
        // the silence its line recorded before the call ended
        Queue(app, h, LINE_CALLSTATE, lineInstance(c.line), p1, p2,
              p1 == LINECALLSTATE_DISCONNECTED ? p3 : 0);
        return;
    }
    case wire::kEvLineState: {
        HLINE line = LineOfSim(app.handle, a);
        if (line)
            Queue(app, line, LINE_LINEDEVSTATE, lineInstance(line), p1, p2, p3);
        return;
    }
    case wire::kEvDigit: {
        // The message's third parameter is this process's tick count at receipt, not a value from
        // the simulator.
        HCALL h = CallOfSim(app.handle, b);
        if (h)
            Queue(app, h, LINE_MONITORDIGITS, lineInstance(g_calls[h].line), p1, p2, ::GetTickCount());
        return;
    }
    case wire::kEvClose: {
        HLINE line = LineOfSim(app.handle, a);
        if (!line)
            return;
        // Must be read before ForgetLine, after which lineInstance would give 0.
        DWORD_PTR inst = lineInstance(line);
        ForgetLine(line);
        Queue(app, line, LINE_CLOSE, inst, 0, 0, 0);
        return;
    }
    case wire::kEvRemove:
        // a is a device id here and comes from the wire, so it is checked before it indexes the
        // list. Lines open on the device are left as they are; their closing has an event of its
        // own.
        if (a < app.modems.size()) {
            app.modems[a].removed = true;
            Queue(app, 0, LINE_REMOVE, 0, a, 0, 0);
        }
        return;
    case wire::kEvReply: {
        // p1 is the request id and p2 the result. There is no entry when Request already reported
        // the failure itself, and then no LINE_REPLY is sent.
        auto it = g_async.find(p1);
        if (it == g_async.end() || it->second.app != app.handle)
            return;
        // Copied because erasing destroys the entry, while its instance and placed call are still
        // needed.
        AsyncReq q = it->second;
        g_async.erase(it);
        if (p2 != 0 && q.placed)
            g_calls.erase(q.placed); // a call that could not be placed has no handle
        Queue(app, 0, LINE_REPLY, q.instance, p1, p2, 0);
        return;
    }
    default:
        return;
    }
}

// Handles frames one at a time under g_lock, in the order received. It holds its own shared_ptr,
// so the App outlives the thread. The loop ends when receiving fails, which lineShutdown provokes
// by shutting the socket down, or when a response is too short to hold a request id.
void ReadLoop(std::shared_ptr<App> app) {
    wire::FrameParser parser;
    wire::Frame f;
    while (wire::RecvFrame(app->fd, parser, f, -1)) {
        std::lock_guard<std::mutex> g(g_lock);
        wire::Reader r(f.payload);
        if (f.type == wire::kResponse) {
            uint32_t req = 0;
            if (!r.U32(req))
                break;
            TakeResponse(*app, req, std::move(f));
        } else if (f.type == wire::kEvent) {
            TakeEvent(*app, r);
        }
    }
    // the simulator is gone: every open line of the application is closed
    std::lock_guard<std::mutex> g(g_lock);
    // lineShutdown sets dead before it joins this thread. The lines are already forgotten then,
    // and the application gets no LINE_CLOSE.
    if (!app->dead) {
        app->dead = true;
        // The handles are collected first because ForgetLine erases from g_lines, which must not
        // happen while a range loop walks it.
        std::vector<HLINE> lines;
        for (const auto& [h, l] : g_lines)
            if (l.app == app->handle)
                lines.push_back(h);
        for (HLINE h : lines) {
            DWORD_PTR inst = g_lines[h].instance;
            ForgetLine(h);
            Queue(*app, h, LINE_CLOSE, inst, 0, 0, 0);
        }
    }
    // Threads waiting in Request see dead and fail at once instead of sitting out the timeout.
    g_cv.notify_all();
}

// Sends a request and waits for the simulator's answer; the result (0, or a LINEERR_ code),
// with the answer's data left in data.
LONG Request(const std::shared_ptr<App>& app, uint32_t op, const wire::Writer& args,
             std::vector<uint8_t>* data, uint32_t* reqOut = nullptr, HLINE line = 0,
             DWORD_PTR asyncInstance = 0, bool async = false, const LineRec* opening = nullptr) {
    uint32_t req;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (app->dead)
            return static_cast<LONG>(LINEERR_OPERATIONFAILED);
        req = NewRequestId();
        // All that the reader needs is registered before the frame is sent: the answer, and even
        // the kEvReply that follows it, can arrive before this thread runs again.
        Pending p;
        p.op = op;
        p.line = line;
        if (opening)
            p.opening = *opening;
        app->pending[req] = std::move(p);
        if (async)
            g_async[req] = AsyncReq{app->handle, asyncInstance, 0};
    }
    wire::Writer w;
    w.U32(req).U32(op).Raw(args.Data().data(), args.Data().size());
    bool sent;
    {
        // Keeps the frames of two threads from mixing on the socket. g_lock is not held here, so
        // the reader can carry on meanwhile.
        std::lock_guard<std::mutex> g(app->sendLock);
        sent = wire::SendFrame(app->fd, wire::kRequest, w);
    }
    std::unique_lock<std::mutex> g(g_lock);
    // After a failed send there is nothing to wait for. The wait also ends when the connection
    // dies, but an answer that got in before that still counts, since the test below looks at
    // resp.
    bool got = sent && g_cv.wait_for(g, std::chrono::milliseconds(kRequestTimeoutMs),
                                     [&] { return app->dead || app->pending[req].response.has_value(); });
    std::optional<wire::Frame> resp = std::move(app->pending[req].response);
    // Done on success and failure alike, so that an answer after the timeout finds nothing in
    // TakeResponse.
    app->pending.erase(req);
    if (!got || !resp) {
        // The caller learns of the failure from the return value, so no LINE_REPLY may follow for
        // this id. The same holds for a non-zero result below.
        g_async.erase(req);
        return static_cast<LONG>(LINEERR_OPERATIONFAILED);
    }
    wire::Reader r(resp->payload);
    uint32_t id = 0, result = 0;
    r.U32(id);
    r.U32(result);
    if (result != 0)
        g_async.erase(req);
    // The reader has passed the id and the result, so what is left is the operation's own data.
    if (data)
        data->assign(r.Here(), r.Here() + r.Left());
    if (reqOut)
        *reqOut = req;
    return static_cast<LONG>(result);
}

// Runs in the thread that created the window, whenever that thread dispatches messages. Each
// kDeliverMsg takes one message off the front of the queue, which keeps the order in which Queue
// added them.
LRESULT MessageWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != kDeliverMsg)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    LINEMESSAGE m{};
    LINECALLBACK cb = nullptr;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto app = FindApp(static_cast<HLINEAPP>(wParam));
        // Posts can outnumber queued messages, because lineDeallocateCall removes entries without
        // withdrawing their posts. An empty queue is therefore normal here.
        if (!app || app->queue.empty() || app->window != hwnd)
            return 0;
        m = app->queue.front();
        app->queue.pop_front();
        cb = app->callback;
    }
    // Called with g_lock released, since the callback may itself use line functions that take the
    // lock. m is a copy, so changes to the queue meanwhile do not touch it.
    if (cb)
        cb(m.hDevice, m.dwMessageID, m.dwCallbackInstance, m.dwParam1, m.dwParam2, m.dwParam3);
    return 0;
}

// Reads a status, a count and then that many device records. On failure out may hold part of the
// list; lineInitializeEx then discards the whole App.
bool ParseModems(const wire::Frame& f, std::vector<ModemInfo>& out) {
    wire::Reader r(f.payload);
    uint32_t status = 1, count = 0;
    // The limit on count bounds the loop whatever number the frame carries.
    if (!r.U32(status) || status != 0 || !r.U32(count) || count > 4096)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        ModemInfo m;
        std::string classes;
        uint32_t removed = 0, devConfig = 0;
        if (!r.Str(m.name) || !r.Str(m.port) || !r.Str(classes) || !r.U32(m.media) || !r.U32(m.api) ||
            !r.U32(removed) || !r.Str(m.waveIn) || !r.Str(m.waveOut) || !r.U32(devConfig))
            return false;
        size_t at = 0;
        // Splits a NUL-separated list and skips empty pieces. For "tapi/line\0wave/in\0" (18
        // bytes) the first end is 9 and gives "tapi/line", the next start is 10 with end 17 and
        // gives "wave/in", and at 18 the loop stops.
        while (at < classes.size()) {
            size_t end = classes.find('\0', at);
            if (end == std::string::npos)
                end = classes.size();
            if (end > at)
                m.classes.push_back(classes.substr(at, end - at));
            at = end + 1;
        }
        m.removed = removed != 0;
        m.hasDevConfig = devConfig != 0;
        out.push_back(std::move(m));
    }
    return true;
}

// Checks a device id of the application; 0 when it names a present device.
LONG CheckDevice(const App& app, DWORD dev) {
    if (dev >= app.modems.size())
        return static_cast<LONG>(LINEERR_BADDEVICEID);
    if (app.modems[dev].removed)
        return static_cast<LONG>(LINEERR_NODEVICE);
    return 0;
}

// The lowest of what the device, the application and this library support. It indexes modems
// without a check, so dev must have passed CheckDevice.
DWORD HighestVersion(const App& app, DWORD dev) {
    return std::min({app.modems[dev].api, app.version, static_cast<DWORD>(TAPI_CURRENT_VERSION)});
}

LONG CheckVersion(const App& app, DWORD dev, DWORD version) {
    if (version < kLowestVersion || version > HighestVersion(app, dev))
        return static_cast<LONG>(LINEERR_INCOMPATIBLEAPIVERSION);
    return 0;
}

// The application and a device of it for use at a version (lock held): 0, or the error of the
// first of them that is wrong.
LONG CheckUse(HLINEAPP h, DWORD dev, DWORD version, DWORD extVersion, std::shared_ptr<App>& app) {
    app = FindApp(h);
    if (!app)
        return static_cast<LONG>(LINEERR_INVALAPPHANDLE);
    if (LONG r = CheckDevice(*app, dev))
        return r;
    if (LONG r = CheckVersion(*app, dev, version))
        return r;
    // No extensions are offered, so 0 is the only extension version accepted.
    if (extVersion != 0)
        return static_cast<LONG>(LINEERR_INCOMPATIBLEEXTVERSION);
    return 0;
}

bool HasClass(const ModemInfo& m, const char* cls) {
    for (const auto& c : m.classes)
        if (strcasecmp(c.c_str(), cls) == 0)
            return true;
    return false;
}

// Fills a VARSTRING with data when it fits; dwNeededSize says what it needs.
LONG FillVarString(LPVARSTRING v, DWORD format, const void* data, DWORD size) {
    // VARSTRING is a header of six DWORDs, 24 bytes, with the data right behind it. "COM3" with
    // its NUL is 5 bytes, so 29 are needed and the string starts at offset 24.
    DWORD needed = static_cast<DWORD>(sizeof(VARSTRING)) + size;
    v->dwNeededSize = needed;
    v->dwStringFormat = format;
    if (v->dwTotalSize >= needed) {
        std::memcpy(reinterpret_cast<BYTE*>(v) + sizeof(VARSTRING), data, size);
        v->dwStringSize = size;
        v->dwStringOffset = static_cast<DWORD>(sizeof(VARSTRING));
        v->dwUsedSize = needed;
    } else {
        // Too small a buffer is not an error: the call still returns 0, and the caller compares
        // dwNeededSize with dwTotalSize and tries again. The header itself must fit, which callers
        // check first.
        v->dwStringSize = 0;
        v->dwStringOffset = 0;
        v->dwUsedSize = static_cast<DWORD>(sizeof(VARSTRING));
    }
    return 0;
}

// The multimedia layer's id of a wave device by its name, or -1.
int WaveIdByName(bool capture, const std::string& name) {
    // The id is the device's current position in the enumeration, so it is looked up anew on each
    // call instead of being stored.
    UINT n = capture ? waveInGetNumDevs() : waveOutGetNumDevs();
    for (UINT i = 0; i < n; ++i) {
        if (capture) {
            WAVEINCAPS c{};
            if (waveInGetDevCaps(i, &c, sizeof c) == MMSYSERR_NOERROR && name == c.szPname)
                return static_cast<int>(i);
        } else {
            WAVEOUTCAPS c{};
            if (waveOutGetDevCaps(i, &c, sizeof c) == MMSYSERR_NOERROR && name == c.szPname)
                return static_cast<int>(i);
        }
    }
    return -1;
}

std::shared_ptr<App> AppOfLine(HLINE h, LineRec* out) {
    auto it = g_lines.find(h);
    if (it == g_lines.end())
        return nullptr;
    if (out)
        *out = it->second;
    return FindApp(it->second.app);
}

// Goes from the call to its line and from there to the application. Either output may be null;
// both are copies, so they stay usable after g_lock is released.
std::shared_ptr<App> AppOfCall(HCALL h, CallRec* call, LineRec* line) {
    auto it = g_calls.find(h);
    if (it == g_calls.end())
        return nullptr;
    if (call)
        *call = it->second;
    return AppOfLine(it->second.line, line);
}

// The same, taking the table's lock for the look-up only.
std::shared_ptr<App> LockedAppOfLine(HLINE h, LineRec* out) {
    std::lock_guard<std::mutex> g(g_lock);
    return AppOfLine(h, out);
}

std::shared_ptr<App> LockedAppOfCall(HCALL h, CallRec* call, LineRec* line) {
    std::lock_guard<std::mutex> g(g_lock);
    return AppOfCall(h, call, line);
}
} // namespace
} // namespace dict::tapi

using namespace dict::tapi;
using dict::wire::Writer;

LONG lineInitializeEx(LPHLINEAPP lphLineApp, HINSTANCE, LINECALLBACK lpfnCallback, LPCSTR,
                      LPDWORD lpdwNumDevs, LPDWORD lpdwAPIVersion, LPLINEINITIALIZEEXPARAMS params) {
    if (!lphLineApp || !lpdwNumDevs || !lpdwAPIVersion || !params)
        return static_cast<LONG>(LINEERR_INVALPOINTER);
    // Only the fields before Handles are required at first. The event option writes a handle back,
    // so it asks for room for that as well.
    if (params->dwTotalSize < offsetof(LINEINITIALIZEEXPARAMS, Handles))
        return static_cast<LONG>(LINEERR_STRUCTURETOOSMALL);
    if (*lpdwAPIVersion < TAPI_VERSION2_0)
        return static_cast<LONG>(LINEERR_INCOMPATIBLEAPIVERSION);
    DWORD options = params->dwOptions;
    if (options == LINEINITIALIZEEXOPTION_USEHIDDENWINDOW) {
        if (!lpfnCallback)
            return static_cast<LONG>(LINEERR_INVALPOINTER);
    } else if (options == LINEINITIALIZEEXOPTION_USEEVENT) {
        if (params->dwTotalSize < offsetof(LINEINITIALIZEEXPARAMS, Handles) + sizeof(HANDLE))
            return static_cast<LONG>(LINEERR_STRUCTURETOOSMALL);
    } else {
        return static_cast<LONG>(LINEERR_INVALPARAM); // completion ports are not offered
    }

    auto app = std::make_shared<App>();
    app->callback = lpfnCallback;
    app->options = options;
    // Caps what the application asked for. HighestVersion then uses it as a limit for all of its
    // devices.
    app->version = std::min<DWORD>(*lpdwAPIVersion, TAPI_CURRENT_VERSION);
    app->fd = dict::wire::Connect(dict::wire::SocketPath());
    if (app->fd < 0) {
        // These two errors mean that nobody is listening. Initialisation then succeeds with zero
        // devices, so device ids fail with LINEERR_BADDEVICEID. Other connection errors are passed
        // on as failures.
        if (errno != ENOENT && errno != ECONNREFUSED)
            return static_cast<LONG>(LINEERR_OPERATIONFAILED);
        app->dead = true; // no simulator: a telephony service without line devices
    } else {
        dict::wire::FrameParser parser;
        dict::wire::Frame f;
        // The greeting is exchanged before the reader thread exists, so this thread can read the
        // socket directly. The device list in it has to be complete before the reader starts, as
        // events refer to it by index.
        if (!dict::wire::SendFrame(
                app->fd, dict::wire::kHello,
                Writer().U32(dict::wire::kApp).U32(dict::wire::kProtocolVersion).Str("")) ||
            !dict::wire::RecvFrame(app->fd, parser, f, kRequestTimeoutMs) || f.type != dict::wire::kHelloOk ||
            !ParseModems(f, app->modems)) {
            ::close(app->fd);
            return static_cast<LONG>(LINEERR_OPERATIONFAILED);
        }
    }
    if (options == LINEINITIALIZEEXOPTION_USEEVENT) {
        // Manual-reset and initially unset. lineGetMessage and lineDeallocateCall reset it when
        // they leave the queue empty.
        app->event = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
    } else {
        WNDCLASS wc{};
        // The class is registered once; later initialisations find it and reuse it.
        if (!GetClassInfo(nullptr, kWindowClass, &wc)) {
            wc.lpfnWndProc = &MessageWindowProc;
            wc.lpszClassName = kWindowClass;
            RegisterClass(&wc);
        }
        // The window belongs to the calling thread, which must keep dispatching messages or the
        // callback is not called.
        app->window =
            CreateWindowEx(0, kWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        if (!app->window) {
            if (app->fd >= 0)
                ::close(app->fd);
            return static_cast<LONG>(LINEERR_OPERATIONFAILED);
        }
    }
    {
        std::lock_guard<std::mutex> g(g_lock);
        // The handle, the window or event and the table entry must exist before the reader starts,
        // because Queue uses them with the first event.
        app->handle = NewHandle();
        g_apps[app->handle] = app;
    }
    if (app->fd >= 0)
        app->reader = std::thread(ReadLoop, app);
    *lphLineApp = app->handle;
    *lpdwNumDevs = static_cast<DWORD>(app->modems.size());
    *lpdwAPIVersion = TAPI_CURRENT_VERSION;
    // The needed size is the full structure even if the caller gave less; the used size is limited
    // to what was given.
    params->dwNeededSize = static_cast<DWORD>(sizeof(LINEINITIALIZEEXPARAMS));
    params->dwUsedSize = std::min<DWORD>(params->dwTotalSize, sizeof(LINEINITIALIZEEXPARAMS));
    if (options == LINEINITIALIZEEXOPTION_USEEVENT)
        params->Handles.hEvent = app->event;
    return 0;
}

LONG lineShutdown(HLINEAPP hLineApp) {
    std::shared_ptr<App> app;
    {
        std::lock_guard<std::mutex> g(g_lock);
        app = FindApp(hLineApp);
        if (!app)
            return static_cast<LONG>(LINEERR_INVALAPPHANDLE);
        // Once this entry is gone, new calls with the handle fail, posted messages find no
        // application, and a thread in lineGetMessage stops waiting after the notify below.
        g_apps.erase(hLineApp);
        std::vector<HLINE> lines;
        for (const auto& [h, l] : g_lines)
            if (l.app == hLineApp)
                lines.push_back(h);
        for (HLINE h : lines)
            ForgetLine(h);
        for (auto it = g_async.begin(); it != g_async.end();)
            it = it->second.app == hLineApp ? g_async.erase(it) : std::next(it);
        app->dead = true;
        app->queue.clear();
    }
    g_cv.notify_all();
    // Shutting down makes the reader's blocking receive return while the descriptor stays valid.
    // Closing here instead could let its number be reused while the reader still holds it.
    if (app->fd >= 0)
        ::shutdown(app->fd, SHUT_RDWR); // the simulator drops the application's lines and calls
    // Joined without g_lock, which the reader needs in order to finish. The callback runs in the
    // window's thread and not in the reader, so calling lineShutdown from it does not make a
    // thread join itself.
    if (app->reader.joinable())
        app->reader.join();
    if (app->fd >= 0)
        ::close(app->fd);
    if (app->window)
        DestroyWindow(app->window);
    if (app->event)
        ::CloseHandle(app->event);
    return 0;
}

LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion,
                             DWORD dwAPIHighVersion, LPDWORD lpdwAPIVersion,
                             LPLINEEXTENSIONID lpExtensionID) {
    std::lock_guard<std::mutex> g(g_lock);
    auto app = FindApp(hLineApp);
    if (!app)
        return static_cast<LONG>(LINEERR_INVALAPPHANDLE);
    if (!lpdwAPIVersion || !lpExtensionID)
        return static_cast<LONG>(LINEERR_INVALPOINTER);
    if (LONG r = CheckDevice(*app, dwDeviceID))
        return r;
    // The best version both sides accept. With a device at 2.2 and an application initialised at
    // 2.0, HighestVersion is 2.0, so a range of 1.4 to 2.2 gives 2.0, while a range of 2.1 to 2.2
    // is refused.
    DWORD v = std::min(dwAPIHighVersion, HighestVersion(*app, dwDeviceID));
    if (dwAPILowVersion > dwAPIHighVersion || v < std::max(dwAPILowVersion, kLowestVersion))
        return static_cast<LONG>(LINEERR_INCOMPATIBLEAPIVERSION);
    *lpdwAPIVersion = v;
    *lpExtensionID = LINEEXTENSIONID{0, 0, 0, 0};
    return 0;
}

LONG lineGetDevCaps(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD dwExtVersion,
                    LPLINEDEVCAPS caps) {
    std::lock_guard<std::mutex> g(g_lock);
    std::shared_ptr<App> app;
    if (LONG r = CheckUse(hLineApp, dwDeviceID, dwAPIVersion, dwExtVersion, app))
        return r;
    if (!caps)
        return static_cast<LONG>(LINEERR_INVALPOINTER);
    // The structure grew with the versions, and an older application's buffer ends earlier. fixed
    // is its size at the negotiated version; the strings start right behind it.
    DWORD fixed = dwAPIVersion < TAPI_VERSION1_4   ? offsetof(LINEDEVCAPS, dwLineFeatures)
                  : dwAPIVersion < TAPI_VERSION2_0 ? offsetof(LINEDEVCAPS, dwSettableDevStatus)
                  : dwAPIVersion < TAPI_VERSION2_2 ? offsetof(LINEDEVCAPS, PermanentLineGuid)
                                                   : sizeof(LINEDEVCAPS);
    if (caps->dwTotalSize < fixed)
        return static_cast<LONG>(LINEERR_STRUCTURETOOSMALL);
    const ModemInfo& m = app->modems[dwDeviceID];

    LINEDEVCAPS d{};
    d.dwTotalSize = caps->dwTotalSize;
    d.dwPermanentLineID = 0x1000 + dwDeviceID;
    d.dwStringFormat = STRINGFORMAT_ASCII;
    d.dwAddressModes = LINEADDRESSMODE_ADDRESSID;
    d.dwNumAddresses = 1;
    d.dwBearerModes = LINEBEARERMODE_VOICE;
    d.dwMediaModes = m.media;
    d.dwGenerateDigitModes = LINEDIGITMODE_DTMF;
    d.dwMonitorDigitModes = LINEDIGITMODE_DTMF | LINEDIGITMODE_DTMFEND;
    d.dwDevCapFlags = kDevCapFlagsCloseDrop;
    d.dwMaxNumActiveCalls = 1;
    d.dwAnswerMode = LINEANSWERMODE_NONE;
    d.dwRingModes = 1;
    d.dwLineStates = LINEDEVSTATE_OTHER | LINEDEVSTATE_RINGING | LINEDEVSTATE_CONNECTED |
                     LINEDEVSTATE_DISCONNECTED | LINEDEVSTATE_INSERVICE | LINEDEVSTATE_OPEN |
                     LINEDEVSTATE_CLOSE | LINEDEVSTATE_REINIT | LINEDEVSTATE_REMOVED;
    d.dwLineFeatures = LINEFEATURE_MAKECALL;
    d.PermanentLineGuid.Data1 = 0x6C696E65; // stable per device
    d.PermanentLineGuid.Data2 = static_cast<WORD>(dwDeviceID);

    // the variable part: provider, line name, device classes (2.0 and later)
    std::string provider = "Simulated voice modem";
    provider.push_back('\0');
    std::string name = m.name;
    name.push_back('\0');
    std::string classes;
    // A list of NUL-terminated names closed by one more NUL. Without any class it is that single
    // NUL. Before 2.0 it stays empty and is left out.
    if (dwAPIVersion >= TAPI_VERSION2_0) {
        for (const auto& c : m.classes) {
            classes += c;
            classes.push_back('\0');
        }
        classes.push_back('\0');
    }
    // The provider takes 22 bytes with its NUL. With the name "Modem 1" (8) and the classes
    // tapi/line and wave/in (10 + 8 + 1 = 19), needed is fixed + 49; the name starts at fixed + 22
    // and the classes at fixed + 30.
    DWORD needed = fixed + static_cast<DWORD>(provider.size() + name.size() + classes.size());
    d.dwNeededSize = needed;
    BYTE* base = reinterpret_cast<BYTE*>(caps);
    if (caps->dwTotalSize >= needed) {
        DWORD at = fixed;
        auto put = [&](const std::string& s, DWORD& size, DWORD& offset) {
            std::memcpy(base + at, s.data(), s.size());
            size = static_cast<DWORD>(s.size());
            offset = at;
            at += static_cast<DWORD>(s.size());
        };
        put(provider, d.dwProviderInfoSize, d.dwProviderInfoOffset);
        put(name, d.dwLineNameSize, d.dwLineNameOffset);
        if (!classes.empty())
            put(classes, d.dwDeviceClassesSize, d.dwDeviceClassesOffset);
        d.dwUsedSize = needed;
    } else {
        // The strings are written together or not at all. Their sizes and offsets then stay 0, and
        // dwNeededSize tells the caller what to allocate.
        d.dwUsedSize = fixed;
    }
    // Copied last, because put fills sizes and offsets into d. Copying only fixed bytes keeps
    // newer fields out of an older caller's buffer, and the strings behind them are not touched.
    std::memcpy(caps, &d, fixed);
    return 0;
}

LONG lineOpen(HLINEAPP hLineApp, DWORD dwDeviceID, LPHLINE lphLine, DWORD dwAPIVersion, DWORD dwExtVersion,
              DWORD_PTR dwCallbackInstance, DWORD dwPrivileges, DWORD dwMediaModes,
              const LINECALLPARAMS* lpCallParams) {
    std::shared_ptr<App> app;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (LONG r = CheckUse(hLineApp, dwDeviceID, dwAPIVersion, dwExtVersion, app))
            return r;
    }
    if (!lphLine)
        return static_cast<LONG>(LINEERR_INVALPOINTER);
    // Valid choices are none, monitor, owner, or monitor with owner. 0 fails because it matches
    // none of them, and so does none combined with another.
    DWORD priv = dwPrivileges & 0x7;
    if ((dwPrivileges & ~0x7u) ||
        (priv != LINECALLPRIVILEGE_NONE && priv != LINECALLPRIVILEGE_MONITOR &&
         priv != LINECALLPRIVILEGE_OWNER && priv != (LINECALLPRIVILEGE_MONITOR | LINECALLPRIVILEGE_OWNER)))
        return static_cast<LONG>(LINEERR_INVALPRIVSELECT);
    // Media modes matter only to an owner, who must name at least one. The mask admits bits 1 to
    // 14.
    if ((priv & LINECALLPRIVILEGE_OWNER) && (dwMediaModes == 0 || (dwMediaModes & ~0x7FFEu)))
        return static_cast<LONG>(LINEERR_INVALMEDIAMODE);
    if (lpCallParams)
        return static_cast<LONG>(LINEERR_INVALCALLPARAMS);
    std::vector<uint8_t> data;
    // The line as it will be stored, with sim still 0. TakeResponse fills that in and adds the
    // record, so events right after the answer already find the line.
    const LineRec opening{hLineApp, 0, dwDeviceID, dwAPIVersion, dwCallbackInstance};
    LONG r = Request(app, dict::wire::kOpOpen, Writer().U32(dwDeviceID).U32(priv).U32(dwMediaModes), &data,
                     nullptr, 0, 0, false, &opening);
    if (r)
        return r;
    dict::wire::Reader rd(data);
    uint32_t sim = 0;
    if (!rd.U32(sim))
        return static_cast<LONG>(LINEERR_OPERATIONFAILED);
    // the reader made the line when the answer came, before the events that follow it
    std::lock_guard<std::mutex> g(g_lock);
    HLINE h = LineOfSim(hLineApp, sim);
    if (!h)
        return static_cast<LONG>(LINEERR_OPERATIONFAILED); // closed by the exchange meanwhile
    *lphLine = h;
    return 0;
}

LONG lineClose(HLINE hLine) {
    std::shared_ptr<App> app;
    LineRec line;
    {
        std::lock_guard<std::mutex> g(g_lock);
        app = AppOfLine(hLine, &line);
        if (!app)
            return static_cast<LONG>(LINEERR_INVALLINEHANDLE);
        // Forgotten before the simulator is told, so events that still arrive for the line find
        // nothing and the application gets no LINE_CLOSE for its own closing. The handle is gone
        // whatever the request returns, hence the unconditional 0.
        ForgetLine(hLine); // its calls are dropped with it
    }
    Request(app, dict::wire::kOpClose, Writer().U32(line.sim), nullptr);
    return 0;
}

LONG lineSetStatusMessages(HLINE hLine, DWORD dwLineStates, DWORD dwAddressStates) {
    LineRec line;
    std::shared_ptr<App> app = LockedAppOfLine(hLine, &line);
    if (!app)
        return static_cast<LONG>(LINEERR_INVALLINEHANDLE);
    if (dwLineStates & ~0x01FFFFFFu)
        return static_cast<LONG>(LINEERR_INVALLINESTATE);
    if (dwAddressStates & ~0x000001FFu)
        return static_cast<LONG>(LINEERR_INVALADDRESSSTATE);
    return Request(app, dict::wire::kOpSetStatusMsgs,
                   Writer().U32(line.sim).U32(dwLineStates).U32(dwAddressStates), nullptr);
}

LONG lineGetLineDevStatus(HLINE hLine, LPLINEDEVSTATUS status) {
    LineRec line;
    std::shared_ptr<App> app = LockedAppOfLine(hLine, &line);
    if (!app)
        return static_cast<LONG>(LINEERR_INVALLINEHANDLE);
    if (!status)
        return static_cast<LONG>(LINEERR_INVALPOINTER);
    // Sized by the version the line was opened with, as this function takes none itself.
    DWORD fixed = line.version < TAPI_VERSION2_0 ? offsetof(LINEDEVSTATUS, dwAvailableMediaModes)
                                                 : sizeof(LINEDEVSTATUS);
    if (status->dwTotalSize < fixed)
        return static_cast<LONG>(LINEERR_STRUCTURETOOSMALL);
    std::vector<uint8_t> data;
    if (LONG r = Request(app, dict::wire::kOpDevStatus, Writer().U32(line.sim), &data))
        return r;
    dict::wire::Reader rd(data);
    uint32_t opens = 0, media = 0, active = 0, flags = 0, available = 0;
    if (!rd.U32(opens) || !rd.U32(media) || !rd.U32(active) || !rd.U32(flags) || !rd.U32(available))
        return static_cast<LONG>(LINEERR_OPERATIONFAILED);
    LINEDEVSTATUS s{};
    s.dwTotalSize = status->dwTotalSize;
    s.dwNeededSize = fixed;
    s.dwUsedSize = fixed;
    s.dwNumOpens = opens;
    s.dwOpenMediaModes = media;
    s.dwNumActiveCalls = active;
    // The device carries one call at a time, so a new one can be made only while none is active.
    s.dwLineFeatures = active ? 0 : LINEFEATURE_MAKECALL;
    s.dwRingMode = 1;
    s.dwSignalLevel = 0xFFFF;
    s.dwBatteryLevel = 0xFFFF;
    s.dwDevStatusFlags = flags;
    s.dwAvailableMediaModes = available;
    std::memcpy(status, &s, fixed);
    return 0;
}

LONG lineGetID(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect, LPVARSTRING lpDeviceID,
               LPCSTR lpszDeviceClass) {
    if (!lpDeviceID || !lpszDeviceClass)
        return static_cast<LONG>(LINEERR_INVALPOINTER);
    if (lpDeviceID->dwTotalSize < sizeof(VARSTRING))
        return static_cast<LONG>(LINEERR_STRUCTURETOOSMALL);
    // Copied under the lock, so the wave devices can be enumerated below without holding it.
    ModemInfo m;
    DWORD device = 0;
    {
        std::lock_guard<std::mutex> g(g_lock);
        LineRec line;
        std::shared_ptr<App> app;
        // Both selections go by hLine. A line has a single address, so 0 is the only valid address
        // id.
        if (dwSelect == LINECALLSELECT_LINE || dwSelect == LINECALLSELECT_ADDRESS) {
            app = AppOfLine(hLine, &line);
            if (!app)
                return static_cast<LONG>(LINEERR_INVALLINEHANDLE);
            if (dwSelect == LINECALLSELECT_ADDRESS && dwAddressID != 0)
                return static_cast<LONG>(LINEERR_INVALADDRESSID);
        } else if (dwSelect == LINECALLSELECT_CALL) {
            app = AppOfCall(hCall, nullptr, &line);
            if (!app)
                return static_cast<LONG>(LINEERR_INVALCALLHANDLE);
        } else {
            return static_cast<LONG>(LINEERR_INVALCALLSELECT);
        }
        device = line.device;
        m = app->modems[device];
    }
    // The class must be one the device listed. The chain below then decides the form of the id,
    // and a listed class it does not know ends in the same error.
    if (!HasClass(m, lpszDeviceClass))
        return static_cast<LONG>(LINEERR_INVALDEVICECLASS);
    if (strcasecmp(lpszDeviceClass, "tapi/line") == 0)
        return FillVarString(lpDeviceID, STRINGFORMAT_BINARY, &device, sizeof device);
    if (strcasecmp(lpszDeviceClass, "wave/in") == 0 || strcasecmp(lpszDeviceClass, "wave/out") == 0) {
        bool capture = strcasecmp(lpszDeviceClass, "wave/in") == 0;
        int id = WaveIdByName(capture, capture ? m.waveIn : m.waveOut);
        if (id < 0)
            return static_cast<LONG>(LINEERR_NODEVICE);
        DWORD v = static_cast<DWORD>(id);
        return FillVarString(lpDeviceID, STRINGFORMAT_BINARY, &v, sizeof v);
    }
    if (strcasecmp(lpszDeviceClass, "comm/datamodem/portname") == 0) {
        if (m.port.empty())
            return static_cast<LONG>(LINEERR_INVALDEVICECLASS);
        std::string s = m.port;
        s.push_back('\0');
        return FillVarString(lpDeviceID, STRINGFORMAT_ASCII, s.data(), static_cast<DWORD>(s.size()));
    }
    return static_cast<LONG>(LINEERR_INVALDEVICECLASS);
}

namespace {
// Prefers an application whose connection is alive. A dead one is still returned when there is no
// other, so that LINEERR_UNINITIALIZED is kept for the case where no application exists.
std::shared_ptr<App> AnyApp() {
    for (const auto& [h, a] : g_apps)
        if (!a->dead)
            return a;
    return g_apps.empty() ? nullptr : g_apps.begin()->second;
}

// An application for a device's own requests (any will do): 0, or the error of its absence or of
// the device's.
LONG AppForDevice(DWORD dev, std::shared_ptr<App>& app) {
    std::lock_guard<std::mutex> g(g_lock);
    app = AnyApp();
    if (!app)
        return static_cast<LONG>(LINEERR_UNINITIALIZED);
    return CheckDevice(*app, dev);
}
} // namespace

LONG lineGetDevConfig(DWORD dwDeviceID, LPVARSTRING lpDeviceConfig, LPCSTR lpszDeviceClass) {
    if (!lpDeviceConfig || !lpszDeviceClass)
        return static_cast<LONG>(LINEERR_INVALPOINTER);
    if (lpDeviceConfig->dwTotalSize < sizeof(VARSTRING))
        return static_cast<LONG>(LINEERR_STRUCTURETOOSMALL);
    std::shared_ptr<App> app;
    if (LONG r = AppForDevice(dwDeviceID, app))
        return r;
    std::vector<uint8_t> data;
    if (LONG r =
            Request(app, dict::wire::kOpGetDevConfig, Writer().U32(dwDeviceID).Str(lpszDeviceClass), &data))
        return r;
    dict::wire::Reader rd(data);
    std::string block;
    // The limit is the same 4096 bytes that lineSetDevConfig accepts.
    if (!rd.Str(block, 4096))
        return static_cast<LONG>(LINEERR_OPERATIONFAILED);
    return FillVarString(lpDeviceConfig, STRINGFORMAT_BINARY, block.data(), static_cast<DWORD>(block.size()));
}

LONG lineSetDevConfig(DWORD dwDeviceID, LPCVOID lpDeviceConfig, DWORD dwSize, LPCSTR lpszDeviceClass) {
    if (!lpDeviceConfig || !lpszDeviceClass)
        return static_cast<LONG>(LINEERR_INVALPOINTER);
    if (dwSize == 0 || dwSize > 4096)
        return static_cast<LONG>(LINEERR_INVALPARAM);
    std::shared_ptr<App> app;
    if (LONG r = AppForDevice(dwDeviceID, app))
        return r;
    return Request(app, dict::wire::kOpSetDevConfig,
                   Writer().U32(dwDeviceID).Str(lpszDeviceClass).Bytes(lpDeviceConfig, dwSize), nullptr);
}

LONG lineMakeCall(HLINE hLine, LPHCALL lphCall, LPCSTR lpszDestAddress, DWORD,
                  const LINECALLPARAMS* lpCallParams) {
    LineRec line;
    std::shared_ptr<App> app = LockedAppOfLine(hLine, &line);
    if (!app)
        return static_cast<LONG>(LINEERR_INVALLINEHANDLE);
    if (!lphCall)
        return static_cast<LONG>(LINEERR_INVALPOINTER);
    if (lpCallParams)
        return static_cast<LONG>(LINEERR_INVALCALLPARAMS);
    std::string dest = lpszDestAddress ? lpszDestAddress : "";
    if (dest.size() > 256)
        return static_cast<LONG>(LINEERR_INVALADDRESS);
    uint32_t req = 0;
    // The last argument registers the request for a LINE_REPLY carrying the line's instance, and
    // hLine tells TakeResponse which line the new call belongs to.
    LONG r = Request(app, dict::wire::kOpMakeCall, Writer().U32(line.sim).Str(dest), nullptr, &req, hLine,
                     line.instance, true);
    if (r)
        return r;
    std::lock_guard<std::mutex> g(g_lock);
    // kEvReply erases the entry, so it may be gone by now. The search by line then overwrites h at
    // each match and ends with the highest handle. If the reply reported failure, the call was
    // erased as well.
    auto a = g_async.find(req);
    HCALL h = a != g_async.end() ? a->second.placed : 0;
    if (!h) {
        // the reply came already: find the call by its line
        for (const auto& [ch, c] : g_calls)
            if (c.line == hLine)
                h = ch;
    }
    *lphCall = h;
    return static_cast<LONG>(req);
}

namespace {
// The common path of requests on a call: it puts the call's simulator number ahead of args. An
// asynchronous request returns its positive id, to be matched with LINE_REPLY; the others return
// 0. g_lock must not be held.
LONG CallRequest(HCALL hCall, uint32_t op, Writer args, bool async, LPCSTR uui = nullptr, DWORD uuiSize = 0) {
    CallRec call;
    LineRec line;
    std::shared_ptr<App> app = LockedAppOfCall(hCall, &call, &line);
    if (!app)
        return static_cast<LONG>(LINEERR_INVALCALLHANDLE);
    if (uui && uuiSize > 0)
        return static_cast<LONG>(LINEERR_USERUSERINFOTOOBIG); // the modems carry no user-user information
    Writer w;
    w.U32(call.sim).Raw(args.Data().data(), args.Data().size());
    uint32_t req = 0;
    LONG r = Request(app, op, w, nullptr, &req, call.line, line.instance, async);
    if (r)
        return r;
    // Request ran without the lock, so the call may have vanished meanwhile and is looked up
    // again.
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_calls.find(hCall);
    if (op == dict::wire::kOpDrop && it != g_calls.end())
        it->second.state = LINECALLSTATE_IDLE; // on-hook now; its messages follow
    if (op == dict::wire::kOpDeallocate)
        g_calls.erase(hCall);
    return async ? static_cast<LONG>(req) : 0;
}
} // namespace

LONG lineAnswer(HCALL hCall, LPCSTR lpsUserUserInfo, DWORD dwSize) {
    return CallRequest(hCall, dict::wire::kOpAnswer, Writer(), true, lpsUserUserInfo, dwSize);
}

LONG lineDrop(HCALL hCall, LPCSTR lpsUserUserInfo, DWORD dwSize) {
    return CallRequest(hCall, dict::wire::kOpDrop, Writer(), true, lpsUserUserInfo, dwSize);
}

LONG lineDeallocateCall(HCALL hCall) {
    std::shared_ptr<App> app;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_calls.find(hCall);
        if (it == g_calls.end())
            return static_cast<LONG>(LINEERR_INVALCALLHANDLE);
        app = AppOfLine(it->second.line, nullptr);
        // With no simulator to tell, the handle is freed here. CallRequest would fail on a dead
        // connection and leave the call in the table.
        if (!app || app->dead) {
            g_calls.erase(it);
            return 0;
        }
    }
    const LONG rc = CallRequest(hCall, dict::wire::kOpDeallocate, Writer(), false);
    if (rc == 0) {
        // a freed call's messages that still wait in the queue are never delivered: the
        // application knows nothing of the handle any more (its next call may get the same)
        std::lock_guard<std::mutex> g(g_lock);
        // LINE_APPNEWCALL carries the line in hDevice, so the test is limited to the two messages
        // that carry the call there.
        std::erase_if(app->queue, [hCall](const LINEMESSAGE& m) {
            return (m.dwMessageID == LINE_CALLSTATE || m.dwMessageID == LINE_MONITORDIGITS) &&
                   m.hDevice == static_cast<DWORD>(hCall);
        });
        // Otherwise the event would stay set with nothing left to fetch.
        if (app->queue.empty() && app->options == LINEINITIALIZEEXOPTION_USEEVENT)
            ::ResetEvent(app->event);
    }
    return rc;
}

// Answered from the table without asking the simulator, so it shows the state as of the last event
// handled or the last successful lineDrop.
LONG lineGetCallStatus(HCALL hCall, LPLINECALLSTATUS status) {
    std::lock_guard<std::mutex> g(g_lock);
    CallRec call;
    LineRec line;
    if (!AppOfCall(hCall, &call, &line))
        return static_cast<LONG>(LINEERR_INVALCALLHANDLE);
    if (!status)
        return static_cast<LONG>(LINEERR_INVALPOINTER);
    DWORD fixed =
        line.version < TAPI_VERSION2_0 ? offsetof(LINECALLSTATUS, dwCallFeatures2) : sizeof(LINECALLSTATUS);
    if (status->dwTotalSize < fixed)
        return static_cast<LONG>(LINEERR_STRUCTURETOOSMALL);
    LINECALLSTATUS s{};
    s.dwTotalSize = status->dwTotalSize;
    s.dwNeededSize = fixed;
    s.dwUsedSize = fixed;
    s.dwCallState = call.state ? call.state : LINECALLSTATE_UNKNOWN;
    s.dwCallStateMode = call.mode;
    s.dwCallPrivilege = LINECALLPRIVILEGE_OWNER;
    // What the application may do in each state. A call whose state is not yet known falls under
    // the default and can be dropped.
    switch (call.state) {
    case LINECALLSTATE_OFFERING:
        s.dwCallFeatures = LINECALLFEATURE_ANSWER | LINECALLFEATURE_DROP;
        break;
    case LINECALLSTATE_CONNECTED:
        s.dwCallFeatures = LINECALLFEATURE_DROP | LINECALLFEATURE_MONITORDIGITS;
        break;
    case LINECALLSTATE_IDLE:
        s.dwCallFeatures = 0;
        break;
    default:
        s.dwCallFeatures = LINECALLFEATURE_DROP;
        break;
    }
    s.tStateEntryTime = call.entered;
    std::memcpy(status, &s, fixed);
    return 0;
}

LONG lineMonitorDigits(HCALL hCall, DWORD dwDigitModes) {
    if (dwDigitModes & ~0x7u)
        return static_cast<LONG>(LINEERR_INVALDIGITMODE);
    return CallRequest(hCall, dict::wire::kOpMonitorDigits, Writer().U32(dwDigitModes), false);
}

LONG lineGetMessage(HLINEAPP hLineApp, LPLINEMESSAGE lpMessage, DWORD dwTimeout) {
    std::unique_lock<std::mutex> g(g_lock);
    auto app = FindApp(hLineApp);
    // With a hidden window the queue belongs to MessageWindowProc, so fetching messages here is
    // refused.
    if (!app || app->options != LINEINITIALIZEEXOPTION_USEEVENT)
        return static_cast<LONG>(LINEERR_INVALAPPHANDLE);
    if (!lpMessage)
        return static_cast<LONG>(LINEERR_INVALPOINTER);
    // The second condition ends the wait when lineShutdown removes the application. A lost
    // connection does not: its LINE_CLOSE messages are queued and can still be fetched.
    auto ready = [&] { return !app->queue.empty() || !g_apps.count(hLineApp); };
    if (dwTimeout == INFINITE)
        g_cv.wait(g, ready);
    else
        g_cv.wait_for(g, std::chrono::milliseconds(dwTimeout), ready);
    // Reached by timeout or by shutdown, which empties the queue. A timeout of 0 makes the call a
    // simple poll.
    if (app->queue.empty())
        return static_cast<LONG>(LINEERR_OPERATIONFAILED);
    *lpMessage = app->queue.front();
    app->queue.pop_front();
    // Reset only once the last message is taken and under g_lock, so a message queued by the
    // reader cannot lose its signal in between.
    if (app->queue.empty())
        ::ResetEvent(app->event);
    return 0;
}
