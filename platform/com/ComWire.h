#pragma once
// The messages between the processes of one component connection, and their byte form.
//
// A frame is a 4-byte little-endian length and that many bytes of one message. Every reader
// checks each size against the bytes it has before it reads; a malformed message is refused
// whole (the connection is then dropped).

#include "ComTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dict::com {

// An interface pointer as it travels: whose object it is, its number there and the interface.
struct WireObjRef {
    enum Kind : std::uint8_t { Null = 0, SenderObject = 1, ReceiverObject = 2 };
    std::uint8_t kind = Null;
    std::uint64_t id = 0;
    GUID iid{};
};

// One value: the VARIANT types of automation, with arrays of fixed-size elements, of BSTR and of
// VARIANT; by-reference values travel as the value they point at.
struct WireValue {
    VARTYPE vt = VT_EMPTY;  // VT_ARRAY | element type for arrays
    std::uint64_t bits = 0;  // scalars: the value's bytes
    bool nullString = false;
    std::u16string str;  // VT_BSTR
    WireObjRef obj;  // VT_UNKNOWN, VT_DISPATCH
    std::vector<std::pair<ULONG, LONG>> dims;  // arrays: count and lower bound, the first dimension first
    std::vector<std::uint8_t> raw;  // arrays of fixed-size elements
    std::vector<WireValue> elems;  // arrays of BSTR or VARIANT
};

struct WireMessage {
    enum Type : std::uint8_t { Call = 1, Reply = 2, Release = 3 };
    std::uint8_t type = 0;
    std::uint32_t callId = 0;
    std::uint64_t object = 0;  // Call, Release: the receiver's object number
    GUID iid{};                // Call: the interface
    std::uint32_t method = 0;  // Call: the slot
    std::uint64_t causality = 0;  // Call: the chain of calls it belongs to
    HRESULT hr = S_OK;         // Reply
    std::uint32_t count = 0;   // Release: references given back
    std::vector<WireValue> values;
};

constexpr std::size_t kMaxFrame = 32u << 20;
constexpr int kMaxValueDepth = 8;
constexpr std::size_t kMaxDims = 8;

std::vector<std::uint8_t> EncodeMessage(const WireMessage& m);
bool DecodeMessage(const std::uint8_t* p, std::size_t n, WireMessage& out);

// Cuts frames from a byte stream: Feed appends bytes, Next gives one message body at a time.
class FrameReader {
public:
    void Feed(const std::uint8_t* p, std::size_t n) { m_buf.insert(m_buf.end(), p, p + n); }
    // 1: a frame in out; 0: more bytes needed; -1: a frame larger than kMaxFrame.
    int Next(std::vector<std::uint8_t>& out);

private:
    std::vector<std::uint8_t> m_buf;
    std::size_t m_pos = 0;
};

} // namespace dict::com
