#pragma once
// The wire between the line simulator and its peers (line applications, the modems' wave
// devices, callers and the control commands).
//
// A frame is a 32-bit little-endian length (of what follows: type and payload), a 16-bit
// type and the payload. Payload fields are little-endian 32-bit numbers, single bytes and
// byte strings (a 32-bit length, then the bytes). Every reader checks each length against
// what is left before it reads, and a frame longer than kMaxFrame ends the connection.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace dict::wire {

constexpr uint32_t kProtocolVersion = 1;
constexpr size_t kMaxFrame = 64 * 1024;     // type + payload
constexpr size_t kMaxString = 16 * 1024;    // one string field

// Frame types.
enum Msg : uint16_t {
    kHello = 1,         // u32 kind, u32 version, str name (audio: the modem; caller: who calls)
    kHelloOk = 2,       // u32 status, then what the kind gets (line applications: the modem list)
    kRequest = 3,       // u32 request id, u32 op, op's fields
    kResponse = 4,      // u32 request id, u32 result (a LONG), op's data
    kEvent = 5,         // u32 event, u32 a, u32 b, u32 p1, u32 p2, u32 p3
    kAudio = 6,         // 16-bit mono PCM at 8000 Hz, little-endian, the whole payload
    kDial = 7,          // caller: str modem
    kCallerEvent = 8,   // u32 what (CallerEvent), u32 arg
    kDigit = 9,         // caller: u8 the key
    kHangUp = 10,       // caller: nothing, or u32 how the call ended (the line's disconnect mode) and
                        // maybe u32 the silence before it in ms (a far end that vanished)
    kControl = 11,      // str command line
    kControlReply = 12, // u32 ok, str text
    kTalk = 13,         // caller, to the wave inputs: u8 1 speech begins, 0 it ends
    kKept = 14,         // to a wave input as it opens: the caller's voice since the line's last
                        // playback ended, as kAudio
};

// What a connection is for (kHello).
// kDevices asks once for the modems' wave devices: u32 count, then per modem str modem, str wave-in
// name, str wave-out name.
enum Kind : uint32_t { kApp = 1, kWaveIn = 2, kWaveOut = 3, kCaller = 4, kCommand = 5, kDevices = 6 };

// Requests of a line application.
enum Op : uint32_t {
    kOpOpen = 1,          // u32 modem, u32 privileges, u32 media modes -> u32 line id
    kOpClose = 2,         // u32 line
    kOpSetStatusMsgs = 3, // u32 line, u32 line states, u32 address states
    kOpDevStatus = 4,     // u32 line -> u32 opens, u32 open media modes, u32 active calls, u32 flags
    kOpAnswer = 5,        // u32 call (asynchronous: the reply comes as kEvReply)
    kOpDrop = 6,          // u32 call (asynchronous)
    kOpMakeCall = 7,      // u32 line, str dial string -> u32 call (asynchronous)
    kOpDeallocate = 8,    // u32 call
    kOpMonitorDigits = 9, // u32 call, u32 digit modes
    kOpGetDevConfig = 10, // u32 modem, str class -> bytes
    kOpSetDevConfig = 11  // u32 modem, str class, bytes
};

// Events to a line application (kEvent): a and b name the line and call as the op says.
enum Event : uint32_t {
    kEvNewCall = 1,   // a line, b call
    kEvCallState = 2, // b call, p1 state, p2 mode
    kEvLineState = 3, // a line, p1 state, p2, p3
    kEvDigit = 4,     // b call, p1 digit, p2 mode
    kEvClose = 5,     // a line
    kEvRemove = 6,    // a modem
    kEvReply = 7      // p1 request id, p2 result
};

// What a caller hears of its call (kCallerEvent).
enum CallerEvent : uint32_t {
    kRinging = 1,   // arg the ring count
    kConnected = 2,
    kBusy = 3,      // the modem has a call already, or is out of service
    kNoAnswer = 4,  // the modem did not answer within its rings
    kHungUp = 5,    // the modem ended the call
    kUnknown = 6    // no such modem
};

// Builds a payload.
class Writer {
public:
    Writer& U8(uint8_t v);
    Writer& U32(uint32_t v);
    Writer& Str(const std::string& s);
    Writer& Bytes(const void* p, size_t n);
    Writer& Raw(const void* p, size_t n); // without a length
    const std::vector<uint8_t>& Data() const { return m_data; }

private:
    std::vector<uint8_t> m_data;
};

// Reads a payload; every getter fails (and stays failed) when the field does not fit.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    explicit Reader(const std::vector<uint8_t>& v) : Reader(v.data(), v.size()) {}
    bool U8(uint8_t& v);
    bool U32(uint32_t& v);
    bool Str(std::string& s, size_t max = kMaxString);
    bool Ok() const { return m_ok; }
    size_t Left() const { return m_ok ? m_n - m_pos : 0; }
    const uint8_t* Here() const { return m_p + m_pos; }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_pos = 0;
    bool m_ok = true;
};

struct Frame {
    uint16_t type = 0;
    std::vector<uint8_t> payload;
};

// The bytes of one frame.
std::vector<uint8_t> Encode(uint16_t type, const std::vector<uint8_t>& payload);
inline std::vector<uint8_t> Encode(uint16_t type, const Writer& w) { return Encode(type, w.Data()); }

// Cuts a byte stream into frames.
class FrameParser {
public:
    // Takes n more bytes; false when the stream is broken (a length out of range): drop the peer.
    bool Feed(const uint8_t* p, size_t n);
    // The next whole frame, if any.
    bool Next(Frame& f);
    bool Broken() const { return m_broken; }

private:
    std::vector<uint8_t> m_buf;
    size_t m_pos = 0;
    std::deque<Frame> m_frames;
    bool m_broken = false;
};

// ---- sockets ----

// The simulator's socket: "linesim.sock" in the layer's runtime folder.
std::string SocketPath();
// A listening Unix socket at path (an old socket file there is replaced); -1 on failure.
int Listen(const std::string& path);
// Accepts one peer and checks that it runs as the same user; -1 when none or refused.
int AcceptSameUser(int listenFd);
// Connects and checks that the server runs as the same user; -1 on failure (errno set:
// ENOENT or ECONNREFUSED when no simulator runs, EPERM for another user's socket).
int Connect(const std::string& path);
// True when the peer of a connected Unix socket has our user id.
bool PeerIsSameUser(int fd);

// Blocking helpers for the simple peers.
bool SendAll(int fd, const std::vector<uint8_t>& bytes);
inline bool SendFrame(int fd, uint16_t type, const Writer& w) { return SendAll(fd, Encode(type, w)); }
// Reads until the parser has a frame; false on end of stream, error, broken data or time-out
// (timeoutMs < 0 waits for ever).
bool RecvFrame(int fd, FrameParser& parser, Frame& f, int timeoutMs);
} // namespace dict::wire
