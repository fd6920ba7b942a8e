#pragma once
// The layer's own configuration files (sound.conf, mail.conf, errorreport.conf in the
// configuration folder) as text: only a regular file of a bounded size is read, so that a
// folder, a device or a pipe in its place never blocks or fills memory.

#include <cstddef>
#include <string>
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
} // namespace dict
