/*
 * Carries out the longer string operations on the one std::string member, m_s. Positions and
 * lengths are ints that count bytes; the extracting and editing methods clamp them, while the
 * searches answer -1 for a bad start. Null pointers are accepted throughout and mostly act as
 * empty text. All formatting ends in FormatV, which measures first and then writes. GetBuffer
 * hands out the raw storage, and ReleaseBuffer must follow it to set the true length again.
 */
#include "CString.h"
#include "CLocale.h"
#include "StringTable.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
// strcmp promises only the sign of its result; this makes it exactly -1, 0 or 1.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
} // namespace

// Stops at the first zero byte, unlike operator==, which compares the whole stored length.
int CString::Compare(const char* s) const { return Sign(std::strcmp(m_s.c_str(), s ? s : "")); }

int CString::CompareNoCase(const char* s) const { return Sign(strcasecmp(m_s.c_str(), s ? s : "")); }

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
    if (first < 0)
        first = 0;
    if (count < 0)
        count = 0;
    const int len = GetLength();
    if (first >= len)
        return CString();
    // Written as len - first because first + count could overflow: Mid(2, INT_MAX) on "abcde" gets
    // count 3 and gives "cde".
    if (count > len - first)
        count = len - first;
    return CString(m_s.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Right(int count) const {
    if (count < 0)
        count = 0;
    const int len = GetLength();
    if (count >= len)
        return *this;
    return Mid(len - count, count);
}

CString CString::SpanIncluding(const char* set) const {
    // A null set spans nothing here and gives an empty string; in SpanExcluding it excludes
    // nothing and gives the whole string.
    size_t n = set ? std::strspn(m_s.c_str(), set) : 0;
    return CString(m_s.substr(0, n));
}

CString CString::SpanExcluding(const char* set) const {
    size_t n = set ? std::strcspn(m_s.c_str(), set) : m_s.size();
    return CString(m_s.substr(0, n));
}

// Call it until start is -1; a returned token is never empty. For "a,,b" with ",": start 0 gives
// "a" and sets start to 2, the next call skips the second comma, gives "b" and sets start to 4,
// and the third sets -1.
CString CString::Tokenize(const char* delims, int& start) const {
    if (start < 0 || start >= GetLength() || !delims) {
        start = -1;
        return CString();
    }
    size_t b = m_s.find_first_not_of(delims, static_cast<size_t>(start));
    if (b == std::string::npos) {
        start = -1;
        return CString();
    }
    size_t e = m_s.find_first_of(delims, b);
    if (e == std::string::npos)
        e = m_s.size();
    start = static_cast<int>(e < m_s.size() ? e + 1 : e);
    return CString(m_s.substr(b, e - b));
}

int CString::Find(char ch, int start) const {
    if (start < 0 || start >= GetLength())
        return -1;
    size_t p = m_s.find(ch, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

// Here start may equal the length, unlike in the char version, so an empty sub is found at the
// very end.
int CString::Find(const char* sub, int start) const {
    if (!sub || start < 0 || start > GetLength())
        return -1;
    size_t p = m_s.find(sub, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char ch) const {
    size_t p = m_s.rfind(ch);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(const char* set) const {
    if (!set)
        return -1;
    size_t p = m_s.find_first_of(set);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

CString& CString::MakeUpper() {
    // The cast matters: toupper is undefined for the negative values that bytes above 127 have in
    // a signed char.
    for (char& c : m_s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::MakeLower() {
    for (char& c : m_s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::MakeReverse() {
    std::reverse(m_s.begin(), m_s.end());
    return *this;
}

int CString::Replace(char oldCh, char newCh) {
    int n = 0;
    for (char& c : m_s)
        if (c == oldCh) {
            c = newCh;
            ++n;
        }
    return n;
}

int CString::Replace(const char* oldStr, const char* newStr) {
    // An empty search text would match at every position without moving on, and the loop would not
    // end.
    if (!oldStr || !*oldStr)
        return 0;
    const std::string from(oldStr), to(newStr ? newStr : "");
    int n = 0;
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t p = m_s.find(from, pos);
        if (p == std::string::npos)
            break;
        out.append(m_s, pos, p - pos);
        out += to;
        // The search goes on in the old text, so inserted text is not searched again: replacing
        // "a" with "aa" in "aaa" makes 3 replacements and 6 letters.
        pos = p + from.size();
        ++n;
    }
    if (n) {
        out.append(m_s, pos, std::string::npos);
        m_s.swap(out);
    }
    return n;
}

int CString::Remove(char ch) {
    size_t before = m_s.size();
    m_s.erase(std::remove(m_s.begin(), m_s.end(), ch), m_s.end());
    return static_cast<int>(before - m_s.size());
}

int CString::Insert(int index, char ch) {
    // An index below 0 inserts at the front, one past the end appends.
    index = std::clamp(index, 0, GetLength());
    m_s.insert(m_s.begin() + index, ch);
    return GetLength();
}

int CString::Insert(int index, const char* s) {
    index = std::clamp(index, 0, GetLength());
    if (s)
        m_s.insert(static_cast<size_t>(index), s);
    return GetLength();
}

int CString::Delete(int index, int count) {
    if (index < 0)
        index = 0;
    // erase limits count to what is left: Delete(3, 100) on "abcde" leaves "abc".
    if (count > 0 && index < GetLength())
        m_s.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < m_s.size() && IsSpace(m_s[i]))
        ++i;
    m_s.erase(0, i);
    return *this;
}

CString& CString::TrimLeft(char ch) {
    size_t i = 0;
    while (i < m_s.size() && m_s[i] == ch)
        ++i;
    m_s.erase(0, i);
    return *this;
}

CString& CString::TrimLeft(const char* set) {
    if (set) {
        size_t i = m_s.find_first_not_of(set);
        // npos means that every character is in the set, so the whole string goes.
        m_s.erase(0, i == std::string::npos ? m_s.size() : i);
    }
    return *this;
}

CString& CString::TrimRight() {
    while (!m_s.empty() && IsSpace(m_s.back()))
        m_s.pop_back();
    return *this;
}

CString& CString::TrimRight(char ch) {
    while (!m_s.empty() && m_s.back() == ch)
        m_s.pop_back();
    return *this;
}

CString& CString::TrimRight(const char* set) {
    if (set) {
        size_t i = m_s.find_last_not_of(set);
        m_s.erase(i == std::string::npos ? 0 : i + 1);
    }
    return *this;
}

void CString::FormatV(const char* fmt, va_list args) {
    if (!fmt) {
        m_s.clear();
        return;
    }
    // numbers as the class library writes them: "." whatever the user's locale
    dict::CLocaleScope cLocale;
    va_list copy;
    // The measuring pass uses up its va_list, so it gets a copy and args stays fresh for the
    // writing pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) {
        m_s.clear();
        return;
    }
    // One extra byte for the terminator, dropped again below. The result is built apart from m_s
    // because an argument may point into this very string, as in s.Format("%s!", s).
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(n));
    m_s.swap(out);
}

void CString::FormatRaw(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    FormatV(fmt, ap);
    va_end(ap);
}

BOOL CString::LoadString(UINT id) {
    const char* s = dict::StringTable::Find(id);
    if (!s) {
        // A missing id also clears the old text.
        m_s.clear();
        return FALSE;
    }
    m_s = s;
    return TRUE;
}

// Grows the string but never shortens it. Added bytes are zero, so after GetBuffer(10) on an empty
// string and a write of "abc", ReleaseBuffer() finds length 3. The pointer holds until the string
// is next changed.
char* CString::GetBuffer(int minLength) {
    if (minLength > GetLength())
        m_s.resize(static_cast<size_t>(minLength));
    // keep room for the terminator the caller may write at the end
    m_s.reserve(m_s.size() + 1);
    return m_s.data();
}

// Unlike GetBuffer this can also cut the string; a negative length empties it.
char* CString::GetBufferSetLength(int length) {
    m_s.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return m_s.data();
}

void CString::ReleaseBuffer(int newLength) {
    if (newLength < 0) {
        size_t n = std::strlen(m_s.c_str());
        m_s.resize(n);
    } else {
        // Can only shorten: a length beyond the current size is reduced to it.
        m_s.resize(std::min(static_cast<size_t>(newLength), m_s.size()));
    }
}
