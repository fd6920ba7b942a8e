/*
 * Creates the "C" locale object on first use and parses doubles with it.
 */
#include "CLocale.h"

#include <cstdlib>

namespace dict {
locale_t CLocale() {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

double StrToDouble(const char* text, char** end) {
    return ::strtod_l(text, end, CLocale());
}
} // namespace dict
