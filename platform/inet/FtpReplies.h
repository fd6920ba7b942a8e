#pragma once
// The FTP server's replies as the client reads them: the lines of one call, gathered into
// replies, and the folder that a "257" reply names. Outside bytes: every line is taken as it
// comes, however long or short.

#include <cstddef>
#include <string>
#include <vector>

namespace dict::inet {
// The server's replies of one call, line by line.
struct Replies {
    std::vector<std::string> lines;
    std::string last;    // the last complete reply, lines ended by CR LF
    std::string current; // the reply being received
};

// One reply line as the transfer library hands it over (with or without its line end).
void TakeReplyLine(Replies& r, const char* data, size_t n);

// The folder a "257" reply names ("" inside the name stands for one ").
bool ParsePwd(const std::vector<std::string>& lines, std::string& folder);
} // namespace dict::inet
