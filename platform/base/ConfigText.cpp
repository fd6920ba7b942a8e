#include "ConfigText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dict {
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<unsigned char>& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
                    static_cast<unsigned long long>(st.st_size) <= maxBytes;
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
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
    ReadRegularFile(path, maxBytes, bytes);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> ConfigLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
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
} // namespace dict
