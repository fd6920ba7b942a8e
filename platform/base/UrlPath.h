#pragma once
// Paths written into URLs.

#include <string>
#include <string_view>

namespace dict {
// The path with every byte but letters, digits, "-._~" and the separator '/' written as %XX
// (upper-case hex digits), so that spaces, '%', '#', '?' and non-ASCII names survive in a URL.
std::string PercentEncodePath(std::string_view path);
} // namespace dict
