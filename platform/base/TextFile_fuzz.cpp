// Reads arbitrary bytes through the text-mode file reader (line and block reads) and through
// the folder-listing pattern matcher.
#include "File.h"
#include "FileApi.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Pattern matching: the first half is the pattern, the second the name.
    std::string a(reinterpret_cast<const char*>(data), size / 2);
    std::string b(reinterpret_cast<const char*>(data) + size / 2, size - size / 2);
    dict::MatchWildcard(a.c_str(), b.c_str());

    static std::string path = [] {
        char tmpl[] = "/tmp/textfile-fuzz-XXXXXX";
        int fd = ::mkstemp(tmpl);
        if (fd >= 0)
            ::close(fd);
        return std::string(tmpl);
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    CStdioFile in;
    if (!in.Open(path.c_str(), CFile::modeRead | CFile::typeText))
        return 0;
    size_t total = 0;
    CString line;
    while (in.ReadString(line)) {
        total += static_cast<size_t>(line.GetLength()) + 1;
        if (total > size + 1)
            std::abort(); // a line reader never gives more than it read
    }
    in.SeekToBegin();
    char buf[257];
    UINT n;
    size_t got = 0;
    while ((n = in.Read(buf, sizeof buf)) > 0)
        got += n;
    if (got > size)
        std::abort();
    return 0;
}
