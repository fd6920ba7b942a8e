#pragma once
// The line simulator: one process that plays the telephone exchange and the voice modems.
// Line applications, the modems' wave devices, callers and control commands reach it over
// one Unix socket (dict::wire), which only processes of the same user may use. Everything
// runs on the thread that calls Run, one event at a time.

#include "SimConfig.h"
#include "Wire.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dict::linesim {

class SimServer {
public:
    explicit SimServer(SimConfig config);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Listens on the socket; false (with a message) when it cannot.
    bool Start(const std::string& socketPath, std::string& error);
    // Serves until a "quit" command arrives or Stop is called from a signal handler.
    void Run();
    void Stop() { m_stop = true; }

    // A control command ("status", "close <modem>", "remove <modem>", "fault <modem> <key> <value>",
    // "placed" (the modems whose placed call has no far end yet), "quit"); returns false with the
    // reason when it cannot be done.
    bool Command(const std::string& line, std::string& reply);

    // Takes a connected socket as a peer, and bytes as if they came from it (the fuzz target).
    int AddPeer(int fd);
    void Feed(int peer, const uint8_t* p, size_t n);

private:
    using Clock = std::chrono::steady_clock;
    struct Peer {
        int fd = -1;
        uint32_t kind = 0; // 0 until its hello
        wire::FrameParser parser;
        std::vector<uint8_t> out; // bytes not yet written
        int modem = -1;           // wave devices: their modem
        uint32_t call = 0;        // callers: their call
        bool dead = false;        // to be dropped after this round
        uint32_t watched = 0;     // the events the poll set watches on its socket (0: not in it)
    };
    struct Modem {
        ModemConfig conf;
        std::vector<uint8_t> devConfig;
        bool hasDevConfig = false;
        bool removed = false;
        uint32_t call = 0; // the call on the modem's line, 0 none
    };
    struct LineOpen {
        uint32_t id = 0;
        int peer = 0;
        int modem = 0;
        uint32_t privileges = 0, media = 0, lineStates = 0, addressStates = 0;
    };
    struct Call {
        uint32_t id = 0;
        int modem = 0;
        uint32_t line = 0; // the open that owns it, 0 none
        int caller = 0;    // the caller's peer, 0 none
        bool outgoing = false;
        bool answering = false;
        uint32_t state = 0; // LINECALLSTATE_ value, 0 before the owner heard of it
        uint32_t digitModes = 0;
        int rings = 0;
        uint64_t ringTimer = 0; // which ring sequence is current
        // The caller's voice (kAudio and kTalk frames) since the last sound of the modem's last
        // playback, until its wave input opens: a recording that a busy line application starts
        // late still begins where the beep before it ended.
        bool keeping = false;
        std::deque<std::pair<uint16_t, std::vector<uint8_t>>> kept;
        size_t keptSamples = 0;
        bool keptTalking = false; // the caller was speaking where the kept voice begins
        bool talking = false;     // the caller's last speech mark
    };

    void Accept();
    void ReadPeer(int id);
    void Flush(Peer& p);
    void DropPeer(int id);
    void Send(int peer, uint16_t type, const wire::Writer& w, bool audio = false);
    void Handle(int peer, const wire::Frame& f);
    // Handles the whole frames the peer's parser holds, until the peer is gone or dead.
    void HandleFrames(int id);
    void HandleHello(int peer, wire::Reader& r);
    void HandleRequest(int peer, wire::Reader& r);
    void HandleCaller(int peer, const wire::Frame& f);

    void SendEvent(int peer, uint32_t ev, uint32_t a, uint32_t b, uint32_t p1, uint32_t p2 = 0,
                   uint32_t p3 = 0);
    void SendCaller(int peer, uint32_t what, uint32_t arg = 0);
    void After(int ms, std::function<void()> fn);
    // Offers an incoming call that no line owns yet to the first line open as its modem's owner.
    void Offer(Call& c);
    void Ring(uint32_t callId);
    void Connect(uint32_t callId);
    // silentMs goes with a disconnected state (see CallerGone)
    void SetCallState(Call& c, uint32_t state, uint32_t mode = 0, uint32_t silentMs = 0);
    // mode: how the caller's end of the call ended, as the line is told it; silentMs: how long a
    // vanished far end had been silent before (LINEDISCONNECTMODE_UNAVAIL only)
    void CallerGone(Call& c, uint32_t mode = 0x00000002, uint32_t silentMs = 0); // LINEDISCONNECTMODE_UNKNOWN
    // Starts keeping the caller's voice of the modem's call afresh, or stops (see Call::kept).
    void KeepVoice(int modem, bool keep);
    void EndCall(Call& c, bool tellCaller);
    void CloseOpen(uint32_t lineId, bool tellApp);
    int ModemByName(const std::string& name) const;
    Call* FindCall(uint32_t id);
    std::string Status() const;

    SimConfig m_config;
    std::vector<Modem> m_modems;
    std::map<int, Peer> m_peers;
    std::map<uint32_t, LineOpen> m_lines;
    std::map<uint32_t, Call> m_calls;
    std::multimap<Clock::time_point, std::function<void()>> m_timers;
    int m_listen = -1;
    int m_poll = -1; // the poll set of the listening socket and the peers' sockets
    std::string m_path;
    int m_nextPeer = 1;
    uint32_t m_nextLine = 1;
    uint32_t m_nextCall = 1;
    volatile bool m_stop = false;
};
} // namespace dict::linesim
