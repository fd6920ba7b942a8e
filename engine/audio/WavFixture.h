#pragma once
// Test helpers: WAV images built byte by byte, files, and sox/ffmpeg at test time.

#include "MsgBoxHook.h"
#include "WaveFile.h"
#include "WaveFmtUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace wavtest {
using Bytes = std::vector<BYTE>;

inline void Add4(Bytes& v, const char* id) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<BYTE>(id[i]));
}
inline void Add32(Bytes& v, DWORD x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<BYTE>(x >> (8 * i)));
}
inline void Add16(Bytes& v, WORD x) {
    v.push_back(static_cast<BYTE>(x));
    v.push_back(static_cast<BYTE>(x >> 8));
}
// A chunk with its pad byte (unless noPad).
inline void AddChunk(Bytes& v, const char* id, const Bytes& body, bool noPad = false) {
    Add4(v, id);
    Add32(v, static_cast<DWORD>(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    if ((body.size() & 1) && !noPad)
        v.push_back(0);
}
// A PCM "fmt " body of 16 or 18 bytes.
inline Bytes PcmFmt(WORD channels, DWORD rate, WORD bits, size_t size = 18) {
    Bytes b;
    Add16(b, 1);
    Add16(b, channels);
    Add32(b, rate);
    WORD block = static_cast<WORD>(channels * bits / 8);
    Add32(b, rate * block);
    Add16(b, block);
    Add16(b, bits);
    if (size >= 18)
        Add16(b, 0);
    return b;
}
// "RIFF", size, "WAVE" and the chunks.
inline Bytes Riff(const Bytes& chunks, const char* riff = "RIFF", const char* wave = "WAVE") {
    Bytes v;
    Add4(v, riff);
    Add32(v, static_cast<DWORD>(chunks.size() + 4));
    Add4(v, wave);
    v.insert(v.end(), chunks.begin(), chunks.end());
    return v;
}
inline Bytes Ramp(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<BYTE>(i * 7 + i / 251);
    return b;
}
inline void WriteFile(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
inline Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
inline int RunCmd(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str());
}
// Output of a command (stdout only).
inline std::string Capture(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}
// Answers every message box while it lives (the plain answer: Cancel, No, Abort or OK) and keeps
// the texts shown, so that no test waits on a real box.
class BoxRecorder {
public:
    BoxRecorder() {
        Texts().clear();
        dict::SetMessageBoxHook(&Answer);
    }
    ~BoxRecorder() { dict::SetMessageBoxHook(nullptr); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;
    static std::vector<std::string>& Texts() {
        static std::vector<std::string> texts;
        return texts;
    }

private:
    static int Answer(HWND, const char* text, const char*, UINT type) {
        Texts().push_back(text ? text : "");
        switch (type & 0xF) {
        case MB_OKCANCEL:
        case MB_RETRYCANCEL:
        case MB_YESNOCANCEL:
            return IDCANCEL;
        case MB_YESNO:
            return IDNO;
        case MB_ABORTRETRYIGNORE:
            return IDABORT;
        default:
            return IDOK;
        }
    }
};

// The offset of the first top-level chunk with the id, or npos.
inline size_t FindChunk(const Bytes& f, const char* id) {
    size_t p = 12;
    while (p + 8 <= f.size()) {
        if (std::string(f.begin() + static_cast<long>(p), f.begin() + static_cast<long>(p) + 4) == id)
            return p;
        DWORD size = GetLE32(&f[p + 4]);
        p += 8 + size + (size & 1);
    }
    return std::string::npos;
}
// The whole sound of an opened file, read from its start.
inline Bytes ReadAll(CWaveFile& wf) {
    Bytes out(wf.GetLength());
    wf.SeekWave(0, 0);
    DWORD got = out.empty() ? 0 : wf.ReadWave(out.data(), static_cast<DWORD>(out.size()));
    out.resize(got);
    return out;
}
} // namespace wavtest
