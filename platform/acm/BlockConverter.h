#pragma once
// Converters of codecs that work in blocks of a fixed size holding a fixed number of samples:
// decode block by block into 16-bit PCM, or encode whole blocks (a short last block is padded
// with silence when the conversion is not block-aligned).

#include "AcmDriver.h"

#include <algorithm>
#include <cstring>

namespace dict::acm {
class BlockConverter : public Converter {
public:
    // blockBytes: one coded block; blockFrames: the sample frames it holds.
    BlockConverter(bool encode, WORD channels, DWORD blockBytes, DWORD blockFrames)
        : m_encode(encode), m_ch(channels), m_block(blockBytes), m_frames(blockFrames) {}

    MMRESULT Convert(const BYTE* src, DWORD srcLen, DWORD& used, BYTE* dst, DWORD dstLen, DWORD& produced,
                     DWORD flags) override {
        used = produced = 0;
        bool aligned = (flags & ACM_STREAMCONVERTF_BLOCKALIGN) != 0;
        DWORD frameBytes = 2u * m_ch;
        if (flags & ACM_STREAMCONVERTF_START)
            Restart();
        if (m_encode) {
            DWORD inBlock = m_frames * frameBytes;
            std::vector<int16_t> pcm(static_cast<size_t>(m_frames) * m_ch * kBatch);
            while (true) {
                DWORD take = std::min(srcLen - used, inBlock);
                take -= take % frameBytes;
                if (take == 0 || (take < inBlock && aligned) || produced + m_block > dstLen)
                    break;
                if (take == inBlock) {
                    // Whole blocks, as many as the source holds and the destination takes.
                    const DWORD n =
                        std::min({(srcLen - used) / inBlock, (dstLen - produced) / m_block, kBatch});
                    std::memcpy(pcm.data(), src + used, static_cast<size_t>(n) * inBlock);
                    EncodeBlocks(pcm.data(), n, dst + produced);
                    used += n * inBlock;
                    produced += n * m_block;
                    continue;
                }
                std::fill(pcm.begin(), pcm.end(), 0);
                std::memcpy(pcm.data(), src + used, take);
                EncodeBlock(pcm.data(), take / frameBytes, dst + produced);
                used += take;
                produced += m_block;
            }
        } else {
            std::vector<int16_t> pcm(static_cast<size_t>(m_frames) * m_ch);
            while (true) {
                DWORD take = std::min(srcLen - used, m_block);
                if (take == 0 || (take < m_block && aligned))
                    break;
                DWORD frames = take == m_block ? m_frames : PartialFrames(take);
                if (frames == 0) {
                    used += take; // too little of a block to give a sample
                    break;
                }
                if (produced + frames * frameBytes > dstLen)
                    break;
                DecodeBlock(src + used, take, pcm.data());
                std::memcpy(dst + produced, pcm.data(), frames * frameBytes);
                used += take;
                produced += frames * frameBytes;
            }
        }
        return MMSYSERR_NOERROR;
    }

    DWORD DstSize(DWORD src) const override {
        DWORD fb = 2u * m_ch;
        if (m_encode) {
            unsigned long long blocks =
                (static_cast<unsigned long long>(src) + m_frames * fb - 1) / (m_frames * fb);
            return Clamp(blocks * m_block);
        }
        unsigned long long blocks = (static_cast<unsigned long long>(src) + m_block - 1) / m_block;
        return Clamp(blocks * m_frames * fb);
    }
    DWORD SrcSize(DWORD dst) const override {
        DWORD fb = 2u * m_ch;
        if (m_encode)
            return Clamp(static_cast<unsigned long long>(dst / m_block) * m_frames * fb);
        return Clamp(static_cast<unsigned long long>(dst / (m_frames * fb)) * m_block);
    }

protected:
    // Decodes one block (or the first `bytes` bytes of one) into frames x channels samples.
    virtual void DecodeBlock(const BYTE* in, DWORD bytes, int16_t* out) = 0;
    // Encodes `frames` frames (the rest of the block is silence) into one block.
    virtual void EncodeBlock(const int16_t* in, DWORD frames, BYTE* out) = 0;
    // Encodes `count` whole blocks, one after the other in `in` and in `out`.
    virtual void EncodeBlocks(const int16_t* in, DWORD count, BYTE* out) {
        for (DWORD b = 0; b < count; ++b)
            EncodeBlock(in + static_cast<size_t>(b) * m_frames * m_ch, m_frames,
                        out + static_cast<size_t>(b) * m_block);
    }
    static constexpr DWORD kBatch = 16; // whole blocks handed over in one call
    // The frames a block cut short to `bytes` still holds.
    virtual DWORD PartialFrames(DWORD) const { return 0; }
    virtual void Restart() {}

    static DWORD Clamp(unsigned long long v) {
        return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v);
    }

    bool m_encode;
    WORD m_ch;
    DWORD m_block, m_frames;
};
} // namespace dict::acm
