#pragma once
// Decoding one DSS file into blocks of 16-bit mono PCM, on FFmpeg's DSS demuxer with its DSS SP and
// G.723.1 decoders. G.723.1 gives blocks of 240 samples at 8000 Hz, DSS SP blocks of 264 samples at
// 11025 Hz; the last block is filled up with silence.

#include "DssHeader.h"
#include "WinTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace dict::vendor {
// Result codes of the decoder library.
constexpr int kDssOk = 0;
constexpr int kDssErrBroken = 5;   // the file is broken
constexpr int kDssErrNoFolder = 6; // no active folder
constexpr int kDssErrInvalid = 7;  // not a valid DSS file
constexpr int kDssErrNotInit = 12; // the decoder is not initialised
constexpr int kDssErrOpen = 514;   // the file could not be opened
constexpr int kDssErrMemory = 517; // memory could not be allocated
constexpr int kDssErrRead = 522;   // a read error

class DssDecoder {
public:
    DssDecoder();
    ~DssDecoder();
    DssDecoder(const DssDecoder&) = delete;
    DssDecoder& operator=(const DssDecoder&) = delete;

    // Reads the header and opens the audio; a result code.
    int Open(const std::string& path);
    void Close();
    const DssHeader& Header() const { return m_header; }
    // 2 for 8000 Hz audio (G.723.1), 0 for 11025 Hz (DSS SP).
    BYTE Mode() const { return m_header.codec == kDssCodecG7231 ? 2 : 0; }
    // 1 for 480-byte blocks that count 30, 0 for 528-byte blocks that count 24.
    DWORD Kind() const { return m_header.codec == kDssCodecG7231 ? 1 : 0; }
    // The coded amount in the units the blocks advance by (0 when the length is unknown).
    DWORD Total() const { return m_total; }
    // Starts decoding from the first block; a result code.
    int Start();
    // The next block (held until the next call) and whether more follow; null at a decode error.
    const BYTE* Next(bool& more);

private:
    bool Fill(size_t want);
    struct Av;
    std::unique_ptr<Av> m_av;
    DssHeader m_header;
    std::string m_path;
    DWORD m_total = 0;
    std::vector<int16_t> m_fifo;
    size_t m_fifoStart = 0;
    std::vector<BYTE> m_block;
    bool m_eof = false;
    bool m_failed = false;
};
} // namespace dict::vendor
