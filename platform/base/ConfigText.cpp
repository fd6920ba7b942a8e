/*
 * Reads small configuration files and splits their text into numbered entries. ReadRegularFile
 * checks and reads through one descriptor, ReadConfigText turns its bytes into a string, and
 * ParseConfigText runs that text through ConfigLines and TrimBlanks. Failure always leaves the
 * output empty, so text from an earlier call cannot linger.
 */
#include "ConfigText.h"

#include <cerrno>
#include <string_view>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dict {
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<unsigned char>& out) {
    out.clear();
    // O_NONBLOCK keeps the open from waiting for the writer of a pipe, O_NOCTTY keeps a terminal
    // from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs
    // started meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    // Asks the open descriptor and not the path, so the file checked is the one read even if the
    // path is replaced in between.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
                    static_cast<unsigned long long>(st.st_size) <= maxBytes;
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        // read may deliver less than asked or be interrupted by a signal, so it is repeated until
        // the size found above is reached.
        while (got < out.size()) {
            const ssize_t r = ::read(fd, out.data() + got, out.size() - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break; // the file shrank meanwhile: keep what was there
            got += static_cast<size_t>(r);
        }
        out.resize(got);
    }
    ::close(fd);
    return ok;
}

std::string ReadConfigText(const std::string& path, size_t maxBytes) {
    std::vector<unsigned char> bytes;
    // The result can be ignored because a refused file leaves bytes empty.
    ReadRegularFile(path, maxBytes, bytes);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> ConfigLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A final line end adds no empty line, but empty lines in between are kept, which the line
    // numbers rely on: "a\n\nb" gives "a", "" and "b".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string TrimBlanks(std::string_view s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos)
        return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(a, b - a + 1));
}

bool ParseConfigText(const std::string& text, std::vector<ConfigEntry>& out, size_t maxBytes) {
    out.clear();
    if (text.size() > maxBytes)
        return false;
    int number = 0;
    for (const std::string& raw : ConfigLines(text)) {
        // Counted before blank and comment lines are skipped, so the number matches the file.
        ++number;
        std::string_view line(raw);
        // Cuts at the first '#' wherever it stands, even between quotes; without one, npos keeps
        // the whole line.
        line = line.substr(0, line.find('#'));
        const std::string trimmed = TrimBlanks(line);
        if (trimmed.empty())
            continue;
        ConfigEntry e;
        e.line = number;
        if (trimmed[0] == '[') {
            // [kind "name"]
            e.kind = ConfigEntry::Kind::Section;
            // Without a ']' the head runs to the end of the line, so [waveout "Speakers" still
            // gives its kind and name but is not well formed.
            const size_t close = trimmed.rfind(']');
            const std::string head = TrimBlanks(std::string_view(trimmed).substr(
                1, close == std::string::npos ? std::string::npos : close - 1));
            // Taking the first and the last quote keeps inner ones: "Voice "Modem" 1" yields Voice
            // "Modem" 1. With a single quote q1 equals q2.
            const size_t q1 = head.find('"'), q2 = head.rfind('"');
            e.key = TrimBlanks(std::string_view(head).substr(0, q1));
            if (q1 != std::string::npos)
                e.value = q2 > q1 ? head.substr(q1 + 1, q2 - q1 - 1) : head.substr(q1 + 1);
            e.wellFormed = close == trimmed.size() - 1 && q1 != std::string::npos && q2 > q1;
        } else if (const size_t eq = trimmed.find('='); eq != std::string::npos) {
            e.kind = ConfigEntry::Kind::Setting;
            // Only the first '=' splits, so "source = file a = b.wav" has the value "file a =
            // b.wav".
            e.key = TrimBlanks(std::string_view(trimmed).substr(0, eq));
            e.value = TrimBlanks(std::string_view(trimmed).substr(eq + 1));
        }
        out.push_back(std::move(e));
    }
    return true;
}
} // namespace dict
