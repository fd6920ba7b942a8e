#pragma once
// Bytes written as hexadecimal text in the tests ("0A 1B2C"): two digits a byte, spaces between
// them ignored.

#include <cstdint>
#include <string>
#include <vector>

namespace dict::test {
inline std::vector<std::uint8_t> HexBytes(const std::string& s) {
    std::vector<std::uint8_t> v;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        v.push_back(static_cast<std::uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return v;
}
} // namespace dict::test
