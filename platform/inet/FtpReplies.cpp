/*
 * Gathers an FTP server's reply lines into whole replies and reads the folder name out of a 257
 * reply. TakeReplyLine is called once per line and keeps a partial reply in Replies until its
 * closing line comes; ParsePwd works on the collected lines.
 */
#include "FtpReplies.h"

#include <cctype>

namespace dict::inet {
namespace {
bool Digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}
} // namespace

void TakeReplyLine(Replies& r, const char* data, size_t n) {
    std::string line(data ? data : "", data ? n : 0);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    r.lines.push_back(line);
    r.current += line + "\r\n";
    // "ddd " ends a reply, as does a bare code; "ddd-" and other lines continue it
    const bool ends =
        (line.size() >= 4 && line[3] == ' ' && Digit(line[0]) && Digit(line[1]) && Digit(line[2])) ||
        (line.size() == 3 && Digit(line[0]));
    if (ends) {
        r.last = r.current;
        r.current.clear();
    }
}

bool ParsePwd(const std::vector<std::string>& lines, std::string& folder) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        // The search runs from the newest line back, and the first 257 found decides: if its name
        // is malformed, no older one is tried and folder stays unchanged.
        if (it->compare(0, 4, "257 ") != 0)
            continue;
        const size_t open = it->find('"');
        if (open == std::string::npos)
            return false;
        std::string name;
        for (size_t i = open + 1; i < it->size(); ++i) {
            if ((*it)[i] == '"') {
                // For example, 257 "a""b" gives a"b.
                if (i + 1 < it->size() && (*it)[i + 1] == '"') {
                    name += '"';
                    ++i;
                    continue;
                }
                folder = name;
                return true;
            }
            name += (*it)[i];
        }
        return false;
    }
    return false;
}
} // namespace dict::inet
