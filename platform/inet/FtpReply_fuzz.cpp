// Any bytes as what an FTP server says: cut into lines as the transfer library hands them over,
// gathered into replies, and read for the folder of a "257" reply.

#include "FtpReplies.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dict::inet::Replies r;
    const char* p = reinterpret_cast<const char*>(data);
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i)
        if (i == size || p[i] == '\n') {
            const size_t end = i < size ? i + 1 : i;
            if (end > start)
                dict::inet::TakeReplyLine(r, p + start, end - start);
            start = end;
        }
    if (r.last.size() > size + 2 * r.lines.size())
        __builtin_trap(); // a reply holds only what was said, with its line ends
    std::string folder;
    if (dict::inet::ParsePwd(r.lines, folder) && folder.size() > size)
        __builtin_trap();
    return 0;
}
