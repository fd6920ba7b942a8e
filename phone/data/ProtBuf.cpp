/*
 * Keeps a call's trace in one fixed buffer whose head stays and whose tail rolls. WriteDigit goes
 * through WriteStr, which adds the stamp if asked, and on to PutLine, which does the appending.
 * PutLine writes the gap marker once the fill has reached the threshold and sets m_cut just behind
 * it; later lines push out those that follow m_cut. Alloc has to come first, since writes without
 * a buffer are ignored.
 */
#include "ProtBuf.h"

#include "Time.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {
constexpr int kHeadRoom = 20000;
constexpr char kGapMarker[] = "[...]\r\n";
// Five characters and CR LF, without the terminator.
constexpr int kGapLength = 7;

// A size of 20000 or less gives 0, so the marker comes before the very first line.
int InitialThreshold(int size) {
    return std::max(0, size - kHeadRoom);
}
} // namespace

// At least one byte, so Alloc can always place the terminator.
CProtBuf::CProtBuf(int size) : m_size(std::max(size, 1)), m_threshold(InitialThreshold(m_size)) {}

CProtBuf::~CProtBuf() = default;

void CProtBuf::Alloc() {
    m_buffer.reset();
    m_buffer = std::make_unique<char[]>(static_cast<size_t>(m_size));
    m_buffer[0] = '\0';
    m_fill = 0;
    m_cut = 0;
    m_threshold = InitialThreshold(m_size);
    m_passwordEntry = FALSE;
}

void CProtBuf::Free() {
    m_buffer.reset();
    m_fill = 0;
    m_cut = 0;
    m_passwordEntry = FALSE;
}

void CProtBuf::FixHead() {
    // Only ever lowers the threshold: a later call with a larger fill changes nothing.
    m_threshold = std::min(m_threshold, m_fill);
}

CString CProtBuf::StampLine(const char* text, const SYSTEMTIME& time) {
    CString line;
    line.Format("%02i:%02i:%02i.%03i  %s", time.wHour, time.wMinute, time.wSecond, time.wMilliseconds,
                text ? text : "");
    return line;
}

void CProtBuf::WriteStr(const char* text, BOOL stamp) {
    if (!m_buffer)
        return;
    if (stamp) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        const CString line = StampLine(text, now);
        PutLine(line.GetString(), line.GetLength());
    } else {
        const char* line = text ? text : "";
        PutLine(line, static_cast<int>(std::strlen(line)));
    }
}

void CProtBuf::WriteDigit(const char* text, char digit, BOOL stamp) {
    std::string line = text ? text : "";
    // The text is searched and not used as a format, so other percent signs stay as they are.
    const auto pos = line.find("%c");
    if (pos != std::string::npos)
        line.replace(pos, 2, 1, TraceDigit(digit));
    WriteStr(line.c_str(), stamp);
}

void CProtBuf::PutLine(const char* line, int length) {
    char* buf = m_buffer.get();
    const int last = m_size - 1; // room for the terminator
    // Text plus CR LF, in 64 bits so that a huge length cannot overflow.
    const long long n = static_cast<long long>(length) + 2;

    if (m_cut == 0 && m_fill >= m_threshold) {
        const int room = std::max(0, last - m_fill);
        const int copy = std::min(kGapLength, room);
        std::memcpy(buf + m_fill, kGapMarker, static_cast<size_t>(copy));
        m_fill += copy;
        m_cut = m_fill;
        buf[m_fill] = '\0';
    }

    // Reaching m_size is already too much, as the terminator needs a byte: fill 88 and 12 new
    // bytes do not fit in 100.
    if (m_fill + n >= m_size) {
        // Drop whole lines after the marker until the new line fits.
        int pos = m_cut;
        int end = -1;
        while (pos < m_fill) {
            const char* crlf = nullptr;
            for (int i = pos; i + 1 < m_fill; ++i)
                if (buf[i] == '\r' && buf[i + 1] == '\n') {
                    crlf = buf + i;
                    break;
                }
            if (!crlf)
                break;
            const int after = static_cast<int>(crlf - buf) + 2;
            // Tests the fill as if all from m_cut to after were gone. With size 20100, fill 20095,
            // cut 115 and after 127, a 12-byte line gives 20095 and fits.
            if (m_fill - (after - m_cut) + n < m_size) {
                end = after;
                break;
            }
            pos = after;
        }
        if (end >= 0) {
            std::memmove(buf + m_cut, buf + end, static_cast<size_t>(m_fill - end));
            m_fill -= end - m_cut;
            buf[m_fill] = '\0';
        } else {
            // Too few lines after the marker: the line takes their place, cut to the buffer.
            int at = m_cut;
            // With size 20050 and the cut at 58, 19991 characters fit and CR LF finds no room.
            const int copy = std::min(length, std::max(0, last - at));
            std::memcpy(buf + at, line, static_cast<size_t>(copy));
            at += copy;
            if (at < last)
                buf[at++] = '\r';
            if (at < last)
                buf[at++] = '\n';
            m_fill = at;
            buf[m_fill] = '\0';
            return;
        }
    }

    std::memcpy(buf + m_fill, line, static_cast<size_t>(length));
    m_fill += length;
    buf[m_fill++] = '\r';
    buf[m_fill++] = '\n';
    buf[m_fill] = '\0';
}
