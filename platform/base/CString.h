/*
 * Wraps one std::string in an interface with int lengths, counted in bytes, and char pointers that
 * may be null. Short members are defined inline, the longer ones only declared. Format and
 * AppendFormat pass each argument through FormatArg, then call the private FormatRaw, which hands
 * over to FormatV for the actual text. The implicit conversion to const char* lets a CString go
 * wherever a C string is expected, and the std::hash specialization lets it serve as a key in
 * unordered containers.
 */
#pragma once
// The class library's counted string, over a UTF-8 std::string.
//
// Format and FormatStr take their arguments through a template that passes a
// CString (or std::string) as its character pointer, so "%s" works with
// either, as the code written against the class library expects.

#include "WinTypes.h"

#include <cstdarg>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// Declared early because FormatArg names the type before the class is defined.
class CString;

namespace dict::detail {
// Turns an argument into something a C variadic call can carry. The pointers it returns belong to
// the caller's arguments, which outlive the call, so no text is copied.
template <typename T> decltype(auto) FormatArg(const T& v) {
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, CString>) {
        return v.GetString();
    } else if constexpr (std::is_same_v<U, std::string>) {
        return v.c_str();
    } else if constexpr (std::is_enum_v<U>) {
        // A scoped enum does not convert to an integer by itself; its underlying value suits "%d"
        // and the like.
        return static_cast<std::underlying_type_t<U>>(v);
    } else {
        // Numbers and pointers pass unchanged; a string literal stays an array reference and
        // decays to a pointer at the variadic call.
        return v;
    }
}
} // namespace dict::detail

class CString {
public:
    CString() = default;
    CString(const char* s) : m_s(s ? s : "") {}
    // Reads exactly len bytes, so s needs no terminator but must hold that many; a negative len
    // gives an empty string.
    CString(const char* s, int len) : m_s(s ? std::string(s, len > 0 ? static_cast<size_t>(len) : 0) : std::string()) {}
    // CString('-', 3) is "---"; a repeat of zero or less gives an empty string.
    CString(char ch, int repeat = 1) : m_s(repeat > 0 ? static_cast<size_t>(repeat) : 0, ch) {}
    CString(std::string s) : m_s(std::move(s)) {}
    CString(std::string_view s) : m_s(s) {}
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* s) {
        m_s = s ? s : "";
        return *this;
    }
    CString& operator=(char ch) {
        m_s.assign(1, ch);
        return *this;
    }
    CString& operator=(const std::string& s) {
        m_s = s;
        return *this;
    }

    // access
    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    // at() throws std::out_of_range for a bad index. A negative i becomes a huge size_t and is
    // caught too, and so is i equal to the length, where the terminator sits.
    char GetAt(int i) const { return m_s.at(static_cast<size_t>(i)); }
    void SetAt(int i, char ch) { m_s.at(static_cast<size_t>(i)) = ch; }
    // Returns a copy, so s[i] cannot be assigned to; SetAt changes a character.
    char operator[](int i) const { return GetAt(i); }
    // The pointer is good only until the string is changed or destroyed.
    operator const char*() const { return m_s.c_str(); }
    const char* GetString() const { return m_s.c_str(); }
    const std::string& str() const { return m_s; }
    std::string& str() { return m_s; }

    // concatenation
    CString& operator+=(const CString& s) {
        m_s += s.m_s;
        return *this;
    }
    CString& operator+=(const char* s) {
        if (s)
            m_s += s;
        return *this;
    }
    CString& operator+=(char ch) {
        m_s += ch;
        return *this;
    }
    // Takes len bytes as they are, including zero bytes, while += with a pointer stops at the
    // first zero.
    void Append(const char* s, int len) {
        if (s && len > 0)
            m_s.append(s, static_cast<size_t>(len));
    }
    void AppendChar(char ch) { m_s += ch; }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.m_s + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.m_s); }
    friend CString operator+(const CString& a, char b) { return CString(a.m_s + b); }
    friend CString operator+(char a, const CString& b) { return CString(a + b.m_s); }

    // comparison
    int Compare(const char* s) const;
    int CompareNoCase(const char* s) const;
    // Collating is plain byte comparison here, with no language rules for the order.
    int Collate(const char* s) const { return Compare(s); }
    int CollateNoCase(const char* s) const { return CompareNoCase(s); }
    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    // The pointer overloads compare text, not addresses, and a null pointer equals an empty
    // string.
    friend bool operator==(const CString& a, const char* b) { return a.m_s == (b ? b : ""); }
    friend bool operator==(const char* a, const CString& b) { return b == a; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const CString& b) { return !(b == a); }
    // The order follows byte values over the whole length, so zero bytes inside the text count,
    // unlike in Compare.
    friend bool operator<(const CString& a, const CString& b) { return a.m_s < b.m_s; }
    friend bool operator>(const CString& a, const CString& b) { return a.m_s > b.m_s; }
    friend bool operator<=(const CString& a, const CString& b) { return a.m_s <= b.m_s; }
    friend bool operator>=(const CString& a, const CString& b) { return a.m_s >= b.m_s; }

    // extraction: out-of-range arguments are clamped, as the class library does
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const char* set) const;
    CString SpanExcluding(const char* set) const;
    CString Tokenize(const char* delims, int& start) const;

    // searching: -1 when not found
    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* set) const;

    // modification
    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    int Replace(char oldCh, char newCh);
    int Replace(const char* oldStr, const char* newStr);
    int Remove(char ch);
    int Insert(int index, char ch);
    int Insert(int index, const char* s);
    int Delete(int index, int count = 1);
    CString& TrimLeft();
    CString& TrimLeft(char ch);
    CString& TrimLeft(const char* set);
    CString& TrimRight();
    CString& TrimRight(char ch);
    CString& TrimRight(const char* set);
    // The right end goes first, which leaves TrimLeft less text to move; the result is the same
    // either way.
    CString& Trim() { return TrimRight().TrimLeft(); }
    CString& Trim(char ch) { return TrimRight(ch).TrimLeft(ch); }
    CString& Trim(const char* set) { return TrimRight(set).TrimLeft(set); }

    // formatting
    template <typename... Args> void Format(const char* fmt, const Args&... args) {
        FormatRaw(fmt, dict::detail::FormatArg(args)...);
    }
    template <typename... Args> void AppendFormat(const char* fmt, const Args&... args) {
        // Formats into a temporary, so a null fmt appends nothing and the text already here stays.
        CString t;
        t.FormatRaw(fmt, dict::detail::FormatArg(args)...);
        m_s += t.m_s;
    }
    // Uses up args: the caller must still call va_end and must not read from it again.
    void FormatV(const char* fmt, va_list args);
    // Loads the string resource with this id from the program's string table; FALSE when there is none.
    BOOL LoadString(UINT id);

    // buffer access
    char* GetBuffer(int minLength = 0);
    char* GetBufferSetLength(int length);
    // The default -1 cuts the string at its first zero byte; text with zero bytes inside needs its
    // length given.
    void ReleaseBuffer(int newLength = -1);
    // Changes the capacity only, not the length or the text.
    void Preallocate(int length) {
        if (length > 0)
            m_s.reserve(static_cast<size_t>(length));
    }
    void FreeExtra() { m_s.shrink_to_fit(); }

private:
    // The attribute counts the hidden this as 1, so fmt is 2 and the first variadic argument 3. It
    // is private so that outside callers go through Format, which converts class objects before
    // they reach the "...".
    void FormatRaw(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    std::string m_s;
};

// The class library's temporary string formatting, as a free function.
template <typename... Args> CString FormatStr(const char* fmt, const Args&... args) {
    CString s;
    s.Format(fmt, args...);
    return s;
}

template <> struct std::hash<CString> {
    // Hashes the same full text that operator== compares, so equal strings get equal hashes.
    size_t operator()(const CString& s) const noexcept { return std::hash<std::string>()(s.str()); }
};
