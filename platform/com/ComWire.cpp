/*
 * Turns messages into bytes and back. EncodeMessage writes through a Writer and DecodeMessage
 * reads the same little-endian layout through a Reader; PutValue and GetValue mirror each other
 * field by field, so a change to one needs the same change in the other. The reading side checks
 * counts against the bytes left before it allocates or copies. FrameReader cuts a byte stream into
 * frames of a four-byte length and a body, and such a body is what DecodeMessage takes.
 */
#include "ComWire.h"

namespace dict::com {
namespace {

class Writer {
public:
    void U8(std::uint8_t v) { b.push_back(v); }
    void U16(std::uint16_t v) { Le(v, 2); }
    void U32(std::uint32_t v) { Le(v, 4); }
    void U64(std::uint64_t v) { Le(v, 8); }
    void Guid(const GUID& g) {
        U32(g.Data1);
        U16(g.Data2);
        U16(g.Data3);
        b.insert(b.end(), g.Data4, g.Data4 + 8);
    }
    void Bytes(const void* p, std::size_t n) {
        auto* c = static_cast<const std::uint8_t*>(p);
        b.insert(b.end(), c, c + n);
    }
    std::vector<std::uint8_t> b;

private:
    // Low byte first, whatever the host's order: 0x1234 with n = 2 gives 34 12.
    void Le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
};

class Reader {
public:
    // Keeps only the pointer, so the bytes must outlive the reader. m_i never passes m_n, which
    // keeps Left() from wrapping.
    Reader(const std::uint8_t* p, std::size_t n) : m_p(p), m_n(n) {}
    std::size_t Left() const { return m_n - m_i; }
    bool AtEnd() const { return m_i == m_n; }
    bool U8(std::uint8_t& v) {
        std::uint64_t x;
        if (!Le(x, 1))
            return false;
        v = static_cast<std::uint8_t>(x);
        return true;
    }
    bool U16(std::uint16_t& v) {
        std::uint64_t x;
        if (!Le(x, 2))
            return false;
        v = static_cast<std::uint16_t>(x);
        return true;
    }
    bool U32(std::uint32_t& v) {
        std::uint64_t x;
        if (!Le(x, 4))
            return false;
        v = static_cast<std::uint32_t>(x);
        return true;
    }
    bool U64(std::uint64_t& v) { return Le(v, 8); }
    bool Guid(GUID& g) {
        std::uint32_t a;
        std::uint16_t b, c;
        if (!U32(a) || !U16(b) || !U16(c) || Left() < 8)
            return false;
        g.Data1 = a;
        g.Data2 = b;
        g.Data3 = c;
        std::memcpy(g.Data4, m_p + m_i, 8);
        m_i += 8;
        return true;
    }
    bool Bytes(std::size_t n, std::vector<std::uint8_t>& out) {
        if (Left() < n)
            return false;
        out.assign(m_p + m_i, m_p + m_i + n);
        m_i += n;
        return true;
    }
    bool Str(std::size_t units, std::u16string& out) {
        // Dividing the bytes left avoids an overflow in units * 2 and refuses a false count before
        // the resize: with 5 bytes left, at most 2 units fit.
        if (units > Left() / 2)
            return false;
        out.resize(units);
        for (std::size_t i = 0; i < units; ++i) {
            out[i] = static_cast<char16_t>(m_p[m_i] | (m_p[m_i + 1] << 8));
            m_i += 2;
        }
        return true;
    }

private:
    bool Le(std::uint64_t& v, int n) {
        if (Left() < static_cast<std::size_t>(n))
            return false;
        v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<std::uint64_t>(m_p[m_i++]) << (8 * i);
        return true;
    }
    const std::uint8_t* m_p;
    std::size_t m_n;
    std::size_t m_i = 0;
};

bool IsObject(VARTYPE vt) { return vt == VT_UNKNOWN || vt == VT_DISPATCH; }

// Null flag, unit count, units: "hi" becomes 00 02 00 00 00 68 00 69 00. The flag keeps a null
// BSTR apart from an empty text.
void PutString(Writer& w, const WireValue& v) {
    w.U8(v.nullString ? 1 : 0);
    w.U32(static_cast<std::uint32_t>(v.str.size()));
    for (char16_t c : v.str)
        w.U16(c);
}

bool GetString(Reader& r, WireValue& v) {
    std::uint8_t isNull;
    std::uint32_t n;
    if (!r.U8(isNull) || isNull > 1 || !r.U32(n))
        return false;
    v.nullString = isNull;
    if (v.nullString && n)
        return false;
    return r.Str(n, v.str);
}

void PutValue(Writer& w, const WireValue& v) {
    w.U16(v.vt);
    if (v.vt & VT_ARRAY) {
        w.U8(static_cast<std::uint8_t>(v.dims.size()));
        for (auto& d : v.dims) {
            w.U32(d.first);
            w.U32(static_cast<std::uint32_t>(d.second));
        }
        VARTYPE et = v.vt & VT_TYPEMASK;
        if (et == VT_BSTR) {
            for (auto& e : v.elems)
                PutString(w, e);
        } else if (et == VT_VARIANT) {
            for (auto& e : v.elems)
                PutValue(w, e);
        } else {
            // No byte count is written: the reader works it out from the dimensions, so raw must
            // hold exactly the product of the counts times ScalarSize(et).
            w.Bytes(v.raw.data(), v.raw.size());
        }
        return;
    }
    if (v.vt == VT_BSTR) {
        PutString(w, v);
    } else if (IsObject(v.vt)) {
        w.U8(v.obj.kind);
        if (v.obj.kind != WireObjRef::Null) {
            w.U64(v.obj.id);
            w.Guid(v.obj.iid);
        }
    } else {
        std::size_t n = ScalarSize(v.vt);
        for (std::size_t i = 0; i < n; ++i)
            w.U8(static_cast<std::uint8_t>(v.bits >> (8 * i)));
    }
}

bool GetValue(Reader& r, WireValue& v, int depth) {
    // A variant array can itself hold variant arrays, so this limit bounds the recursion.
    if (depth > kMaxValueDepth)
        return false;
    if (!r.U16(v.vt))
        return false;
    if (v.vt & VT_ARRAY) {
        if (v.vt & ~(VT_ARRAY | VT_TYPEMASK))
            return false;
        VARTYPE et = v.vt & VT_TYPEMASK;
        std::size_t es = ScalarSize(et);
        if (et != VT_BSTR && et != VT_VARIANT && es == 0)
            return false;
        std::uint8_t nd;
        if (!r.U8(nd) || nd == 0 || nd > kMaxDims)
            return false;
        std::size_t total = 1;
        for (std::uint8_t i = 0; i < nd; ++i) {
            std::uint32_t c, lb;
            if (!r.U32(c) || !r.U32(lb))
                return false;
            v.dims.emplace_back(c, static_cast<LONG>(lb));
            // every element takes at least one byte: a count beyond the bytes left is a lie
            if (c && total > r.Left() / c)
                return false;
            // The check above keeps the product within the bytes left, so it cannot overflow. A
            // count of 0 makes total 0, an array without elements.
            total *= c;
        }
        // Later dimensions took bytes after the earlier counts were checked, so total is compared
        // again with what is left.
        if (total > r.Left() + (total == 0 ? 1 : 0))
            return false;
        if (et == VT_BSTR || et == VT_VARIANT) {
            v.elems.resize(total);
            for (auto& e : v.elems) {
                if (et == VT_BSTR) {
                    e.vt = VT_BSTR;
                    if (!GetString(r, e))
                        return false;
                } else if (!GetValue(r, e, depth + 1)) {
                    return false;
                }
            }
            return true;
        }
        // With 19 bytes left, 5 elements of VT_I4 are refused, as 19 / 4 is 4. Dividing also keeps
        // total * es from overflowing.
        if (total > r.Left() / es)
            return false;
        return r.Bytes(total * es, v.raw);
    }
    if (v.vt == VT_BSTR)
        return GetString(r, v);
    if (IsObject(v.vt)) {
        if (!r.U8(v.obj.kind) || v.obj.kind > WireObjRef::ReceiverObject)
            return false;
        if (v.obj.kind == WireObjRef::Null)
            return true;
        return r.U64(v.obj.id) && r.Guid(v.obj.iid);
    }
    if (v.vt == VT_EMPTY || v.vt == VT_NULL)
        return true;
    std::size_t n = ScalarSize(v.vt);
    if (n == 0)
        return false;
    // Bytes above the type's size stay 0, without sign extension: a VT_I2 of -1 arrives as 0xFFFF.
    v.bits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b;
        if (!r.U8(b))
            return false;
        v.bits |= static_cast<std::uint64_t>(b) << (8 * i);
    }
    return true;
}

} // namespace

// A Release carries no values and returns early. The four-byte length that FrameReader expects is
// not part of the result.
std::vector<std::uint8_t> EncodeMessage(const WireMessage& m) {
    Writer w;
    w.U8(m.type);
    switch (m.type) {
    case WireMessage::Call:
        w.U32(m.callId);
        w.U64(m.object);
        w.Guid(m.iid);
        w.U32(m.method);
        w.U64(m.causality);
        break;
    case WireMessage::Reply:
        w.U32(m.callId);
        w.U32(static_cast<std::uint32_t>(m.hr));
        break;
    case WireMessage::Release:
        w.U64(m.object);
        w.U32(m.count);
        return w.b;
    default: return w.b;
    }
    w.U32(static_cast<std::uint32_t>(m.values.size()));
    for (auto& v : m.values)
        PutValue(w, v);
    return w.b;
}

// Builds the message in m and moves it to out only when it is complete, so out is unchanged on
// false. Bytes left over after the last field also make it fail.
bool DecodeMessage(const std::uint8_t* p, std::size_t n, WireMessage& out) {
    if (!p || n == 0 || n > kMaxFrame)
        return false;
    Reader r(p, n);
    WireMessage m;
    if (!r.U8(m.type))
        return false;
    switch (m.type) {
    case WireMessage::Call:
        if (!r.U32(m.callId) || !r.U64(m.object) || !r.Guid(m.iid) || !r.U32(m.method) || !r.U64(m.causality))
            return false;
        break;
    case WireMessage::Reply: {
        std::uint32_t hr;
        if (!r.U32(m.callId) || !r.U32(hr))
            return false;
        m.hr = static_cast<HRESULT>(hr);
        break;
    }
    case WireMessage::Release:
        if (!r.U64(m.object) || !r.U32(m.count) || !r.AtEnd())
            return false;
        out = std::move(m);
        return true;
    default: return false;
    }
    std::uint32_t count;
    // A value takes at least the 2 bytes of its vt, so 10 bytes left allow at most 5 values; this
    // is checked before the resize.
    if (!r.U32(count) || count > r.Left() / 2)
        return false;
    m.values.resize(count);
    for (auto& v : m.values)
        if (!GetValue(r, v, 0))
            return false;
    if (!r.AtEnd())
        return false;
    out = std::move(m);
    return true;
}

// Returns 1 with a frame in out, 0 if more bytes are needed, and -1 for a length above kMaxFrame.
// After -1 nothing has been consumed, so the next call gives -1 again. A frame of length 5 needs 9
// bytes in the buffer.
int FrameReader::Next(std::vector<std::uint8_t>& out) {
    std::size_t have = m_buf.size() - m_pos;
    if (have < 4)
        return 0;
    const std::uint8_t* p = m_buf.data() + m_pos;
    std::uint32_t len = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    if (len > kMaxFrame)
        return -1;
    if (have - 4 < len)
        return 0;
    // Copied out before the buffer is cleared or shifted below, which would invalidate p.
    out.assign(p + 4, p + 4 + len);
    m_pos += 4 + len;
    if (m_pos == m_buf.size()) {
        m_buf.clear();
        m_pos = 0;
    } else if (m_pos > (1u << 16)) {
        // Erasing moves the unread tail, so the consumed part is cut off only once it exceeds
        // 65536 bytes; until then m_pos skips it.
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(m_pos));
        m_pos = 0;
    }
    return 1;
}

} // namespace dict::com
