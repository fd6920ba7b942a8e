#pragma once
// Numbers written and read by machines (stores, files, protocols, traces) use the "C" locale
// whatever the user's locale says: the toolkit sets the numeric locale from the user's
// settings, and "2,50" would then be written where every reader expects "2.50".

#include <locale.h>

namespace dict {
// The "C" locale object, made once.
locale_t CLocale();

// Runs the calling thread in the "C" locale while it lives.
class CLocaleScope {
public:
    CLocaleScope() : m_old(::uselocale(CLocale())) {}
    ~CLocaleScope() { ::uselocale(m_old); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_old;
};

// std::strtod in the "C" locale: "." is the decimal point.
double StrToDouble(const char* text, char** end);
} // namespace dict
