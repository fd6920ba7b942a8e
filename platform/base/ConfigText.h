#pragma once
// The layer's own configuration files (sound.conf, mail.conf, errorreport.conf in the
// configuration folder, the line simulator's linesim.conf) as text: only a regular file of a bounded size is
// read, so that a folder, a device or a pipe in its place never blocks or fills memory.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dict {
// The bytes of a regular file of at most maxBytes, opened without waiting (a FIFO would block)
// and read whole; false, and nothing, for anything else (missing, a folder, a device, a pipe,
// a larger file).
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<unsigned char>& out);

constexpr size_t kMaxConfigText = 64 * 1024;
// The whole file; empty when it is missing, is no regular file or is larger than maxBytes.
std::string ReadConfigText(const std::string& path, size_t maxBytes = kMaxConfigText);
// The lines of a text without their line ends ("\n" or "\r\n").
std::vector<std::string> ConfigLines(const std::string& text);

// s without the blanks around it (spaces, tabs, line ends).
std::string TrimBlanks(std::string_view s);

// One line of a settings text in the "key = value" format with "[kind "name"]" section heads:
// '#' starts a comment, blank and comment lines give no entry, spaces around the parts are
// dropped.
struct ConfigEntry {
    enum class Kind { Setting, Section, Other };
    Kind kind = Kind::Other; // Other: a line that is neither (no '=' and no '[')
    int line = 0;            // from 1
    std::string key;         // Setting: the name before '='; Section: the kind before the quote
    std::string value;       // Setting: what follows '='; Section: the name between the quotes
    // Section: the head ends with ']' and has a name in two quotes (a reader that forgives
    // takes kind and value as they come: the name runs to the end without a closing quote).
    bool wellFormed = false;
};
// The entries of a text of at most maxBytes; false, and none, for a longer text.
bool ParseConfigText(const std::string& text, std::vector<ConfigEntry>& out,
                     size_t maxBytes = kMaxConfigText);
} // namespace dict
