/*
 * Brings a WAV header into line with the audio that follows it, changing the file in place. The
 * chunks in the first 64 KB are walked to find the format, the optional sample count and the start
 * of the audio. If the stored data size leads exactly to the end of the file, nothing is written;
 * otherwise the file is cut to whole blocks, the sizes are rewritten and the result is flushed to
 * disk.
 */
#include "WavRepair.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// The chunks before the audio are looked for in the file's first bytes only.
constexpr size_t kHeaderWindow = 64 * 1024;

DWORD Le32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}
WORD Le16(const BYTE* p) {
    return static_cast<WORD>(p[0] | p[1] << 8);
}
void Put32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}

// pread may return fewer bytes than asked for, so the loop goes on until all n have arrived; the
// end of the file before that counts as failure.
bool ReadAt(int fd, void* buf, size_t n, off_t at) {
    auto* p = static_cast<BYTE*>(buf);
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, n, at);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
        at += r;
    }
    return true;
}

bool WriteAt(int fd, const void* buf, size_t n, off_t at) {
    const auto* p = static_cast<const BYTE*>(buf);
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, at);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

// Whether the chunks from at on end exactly at the file's end (what a whole file has behind its
// audio: nothing, or chunks such as a list of tags).
bool ChunksReachEnd(int fd, ULONGLONG at, ULONGLONG size) {
    for (int n = 0; n < 64 && at < size; ++n) {
        BYTE h[8];
        if (size - at < 8 || !ReadAt(fd, h, 8, static_cast<off_t>(at)))
            return false;
        // A chunk id is four printable characters. Audio bytes misread as a chunk header usually
        // fail here.
        for (int i = 0; i < 4; ++i)
            if (h[i] < 0x20 || h[i] > 0x7E)
                return false;
        const ULONGLONG len = Le32(h + 4);
        // Chunks are padded to an even length, and the pad byte is not part of the stored length.
        at += 8 + len + (len & 1);
    }
    return at == size;
}
} // namespace

BOOL RepairWavHeader(const char* path, ULONGLONG* dataBytes) {
    if (dataBytes)
        *dataBytes = 0;
    if (!path)
        return FALSE;
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return FALSE;
    // Closes the file on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 12)
        return FALSE;
    const auto size = static_cast<ULONGLONG>(st.st_size);
    std::vector<BYTE> head(static_cast<size_t>(std::min<ULONGLONG>(size, kHeaderWindow)));
    if (!ReadAt(fd, head.data(), head.size(), 0))
        return FALSE;
    if (std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0)
        return FALSE;
    size_t pos = 12, fmtAt = 0, factAt = 0, dataAt = 0;
    DWORD fmtLen = 0;
    while (pos + 8 <= head.size()) {
        const DWORD len = Le32(head.data() + pos + 4);
        if (std::memcmp(head.data() + pos, "data", 4) == 0) {
            dataAt = pos + 8;
            break;
        }
        if (std::memcmp(head.data() + pos, "fmt ", 4) == 0) {
            fmtAt = pos + 8;
            fmtLen = len;
        } else if (std::memcmp(head.data() + pos, "fact", 4) == 0 && len >= 4) {
            factAt = pos + 8;
        }
        const ULONGLONG next = pos + 8ull + len + (len & 1);
        // A chunk before the audio that runs past the bytes read ends the search, since the data
        // chunk cannot be reached.
        if (next > head.size())
            return FALSE;
        pos = static_cast<size_t>(next);
    }
    // 0 means not found; a real position is at least 20, after the RIFF header and one chunk
    // header.
    if (!fmtAt || fmtLen < 16 || fmtAt + 16 > head.size() || !dataAt || dataAt > size)
        return FALSE;
    const BYTE* fmt = head.data() + fmtAt;
    const WORD tag = Le16(fmt);
    const WORD blockAlign = Le16(fmt + 12);
    // the audio the data chunk holds, in whole blocks, within what a RIFF size can count
    ULONGLONG present = size - dataAt;
    if (blockAlign > 1)
        present -= present % blockAlign;
    // Keeps the end of the audio within 32 bits, so that the RIFF size written below cannot
    // overflow.
    const ULONGLONG most = 0xFFFFFFFFull - dataAt;
    if (present > most)
        present = blockAlign > 1 ? most - most % blockAlign : most;
    const ULONGLONG stored = Le32(head.data() + dataAt - 4);
    if (stored <= present && ChunksReachEnd(fd, dataAt + stored + (stored & 1), size)) {
        if (dataBytes)
            *dataBytes = stored; // a whole file
        return TRUE;
    }
    // With audio at 44, blocks of 4 and 1047 bytes in the file, 1003 bytes are present, 1000 of
    // them in whole blocks, and the file is cut to 1044.
    if (dataAt + present < size && ::ftruncate(fd, static_cast<off_t>(dataAt + present)) != 0)
        return FALSE;
    BYTE v[4];
    Put32(v, static_cast<DWORD>(present));
    if (!WriteAt(fd, v, 4, static_cast<off_t>(dataAt - 4)))
        return FALSE;
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 + 1000 = 1036 in that
    // example.
    Put32(v, static_cast<DWORD>(dataAt - 8 + present));
    if (!WriteAt(fd, v, 4, 4))
        return FALSE;
    // a block codec counts its samples in "fact": blocks times the samples of a block
    if (factAt && tag != 1 && fmtLen >= 20 && fmtAt + 20 <= head.size() && blockAlign > 0) {
        const WORD perBlock = Le16(fmt + 18);
        if (perBlock > 0) {
            // 2560 bytes in blocks of 256 with 505 samples each give 10 * 505 = 5050; a larger
            // count stops at the 32-bit maximum.
            Put32(v, static_cast<DWORD>(std::min<ULONGLONG>(present / blockAlign * perBlock, 0xFFFFFFFFull)));
            if (!WriteAt(fd, v, 4, static_cast<off_t>(factAt)))
                return FALSE;
        }
    }
    if (::fsync(fd) != 0)
        return FALSE;
    if (dataBytes)
        *dataBytes = present;
    return TRUE;
}
