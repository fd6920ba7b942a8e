/*
 * Works byte by byte through an unsigned char, so that 0xC3 is a valid argument for isalnum and
 * splits into digit indexes 12 and 3: %C3.
 */
#include "UrlPath.h"

#include <cctype>

namespace dict {
std::string PercentEncodePath(std::string_view path) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
} // namespace dict
