/*
 * Turns a DSS file into fixed-size PCM blocks by pulling decoded frames into a sample store and
 * cutting blocks from its front. Open checks the header and hands over to Start, which builds the
 * FFmpeg state and estimates the length; Next then asks Fill to decode just enough for one block.
 * The codec in the header decides block size and rate throughout, so it has to be read before
 * Start. End and failure are remembered in flags that stay set until Start or Close.
 */
#include "DssDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace dict::vendor {
struct DssDecoder::Av {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    // Start may give up with some of these still null; the FFmpeg free functions accept that, so a
    // half-built state is released the same way as a full one.
    ~Av() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&fmt);
    }
};

namespace {
size_t BlockSamples(DWORD kind) {
    return kind == 1 ? 240 : 264;
}
// Matches the playing time in milliseconds: 240 samples at 8000 Hz last 30 ms, 264 at 11025 Hz
// about 23.95, counted as 24.
DWORD BlockUnits(DWORD kind) {
    return kind == 1 ? 30 : 24;
}
// Limits the value while it is still a float, because converting an out-of-range float to int16_t
// is undefined. 1.0 gives 32767, and 1.5 is held to 32767 too.
int16_t Clamp16(float v) {
    float s = std::round(v * 32767.0f);
    return static_cast<int16_t>(std::clamp(s, -32768.0f, 32767.0f));
}
} // namespace

// Defined here rather than in the header because unique_ptr can only destroy Av where its full
// definition is known.
DssDecoder::DssDecoder() = default;
DssDecoder::~DssDecoder() = default;

// The header and path are kept, so Mode and Kind go on answering for the last file, while Next
// returns null until a new Start succeeds.
void DssDecoder::Close() {
    m_av.reset();
    m_fifo.clear();
    m_fifoStart = 0;
    m_eof = false;
    m_failed = false;
    m_total = 0;
}

int DssDecoder::Open(const std::string& path) {
    Close();
    m_header = DssHeader{};
    m_path = path;
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return kDssErrOpen;
    // Room for the longest header, version 3 with 1536 bytes. A shorter file is cut to what was
    // read, so a version 2 file of 1024 bytes still passes.
    std::vector<BYTE> head(3 * kDssBlock);
    f.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(f.gcount()));
    if (!ReadDssHeader(head.data(), head.size(), m_header))
        return kDssErrInvalid;
    return Start();
}

int DssDecoder::Start() {
    m_av.reset();
    m_fifo.clear();
    m_fifoStart = 0;
    m_eof = false;
    m_failed = false;
    // Built in a local and moved to m_av only at the end: after any early return m_av stays null
    // and Next gives no blocks.
    auto av = std::make_unique<Av>();
    // only the DSS demuxer reads the file: no probing of other formats
    const AVInputFormat* input = av_find_input_format("dss");
    if (!input)
        return kDssErrBroken;
    if (avformat_open_input(&av->fmt, m_path.c_str(), input, nullptr) < 0)
        return kDssErrOpen;
    if (avformat_find_stream_info(av->fmt, nullptr) < 0 || av->fmt->nb_streams < 1)
        return kDssErrBroken;
    av->stream = 0;
    AVStream* st = av->fmt->streams[0];
    const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!dec)
        return kDssErrBroken;
    av->codec = avcodec_alloc_context3(dec);
    av->packet = av_packet_alloc();
    av->frame = av_frame_alloc();
    if (!av->codec || !av->packet || !av->frame)
        return kDssErrMemory;
    if (avcodec_parameters_to_context(av->codec, st->codecpar) < 0 ||
        avcodec_open2(av->codec, dec, nullptr) < 0)
        return kDssErrBroken;
    // the coded amount from the stream's duration, in the units the blocks count
    double seconds = 0;
    if (st->duration > 0 && st->time_base.den)
        seconds = static_cast<double>(st->duration) * st->time_base.num / st->time_base.den;
    else if (av->fmt->duration > 0)
        seconds = static_cast<double>(av->fmt->duration) / AV_TIME_BASE;
    double rate = Mode() == 2 ? 8000.0 : 11025.0;
    // A partly filled last block counts whole. One second of G.723.1 is 8000 / 240 = 33.3, so 34
    // blocks and a total of 1020; one second of DSS SP is 42 blocks and 1008.
    double blocks = std::ceil(seconds * rate / static_cast<double>(BlockSamples(Kind())));
    double total = blocks * BlockUnits(Kind());
    m_total = total > 0 && total < 4294967295.0 ? static_cast<DWORD>(total) : 0;
    m_av = std::move(av);
    return kDssOk;
}

// Decodes until want samples are waiting, the stream ends or decoding fails. It also returns true
// at the end with fewer samples, so the caller must check how many there are.
bool DssDecoder::Fill(size_t want) {
    while (!m_eof && !m_failed && m_fifo.size() - m_fifoStart < want) {
        int r = avcodec_receive_frame(m_av->codec, m_av->frame);
        if (r == 0) {
            const AVFrame* fr = m_av->frame;
            int n = fr->nb_samples;
            auto fmt = static_cast<AVSampleFormat>(fr->format);
            for (int i = 0; i < n; ++i) {
                if (fmt == AV_SAMPLE_FMT_S16 || fmt == AV_SAMPLE_FMT_S16P)
                    m_fifo.push_back(reinterpret_cast<const int16_t*>(fr->data[0])[i]);
                else if (fmt == AV_SAMPLE_FMT_FLT || fmt == AV_SAMPLE_FMT_FLTP)
                    m_fifo.push_back(Clamp16(reinterpret_cast<const float*>(fr->data[0])[i]));
                else {
                    // Leaves only the sample loop; the outer loop then stops on the flag.
                    m_failed = true;
                    break;
                }
            }
            av_frame_unref(m_av->frame);
            continue;
        }
        if (r == AVERROR_EOF) {
            m_eof = true;
            break;
        }
        // EAGAIN means the decoder needs another packet, the one case that goes on to read the
        // file.
        if (r != AVERROR(EAGAIN)) {
            m_failed = true;
            break;
        }
        r = av_read_frame(m_av->fmt, m_av->packet);
        // A read error is treated like the end of the file: the decoder gives out what it still
        // holds and then reports AVERROR_EOF.
        if (r < 0) {
            avcodec_send_packet(m_av->codec, nullptr); // drain
            continue;
        }
        // a damaged frame is refused by the decoder and skipped: the next one decodes on its own
        if (m_av->packet->stream_index == m_av->stream)
            (void)avcodec_send_packet(m_av->codec, m_av->packet);
        av_packet_unref(m_av->packet);
    }
    return !m_failed;
}

const BYTE* DssDecoder::Next(bool& more) {
    more = false;
    if (!m_av)
        return nullptr;
    size_t n = BlockSamples(Kind());
    // one sample beyond the block tells whether another block follows
    if (!Fill(n + 1))
        return nullptr;
    size_t have = m_fifo.size() - m_fifoStart;
    size_t take = std::min(have, n);
    // Zeroing the whole block first supplies the silence after a short end. With 600 samples at
    // 240 a block, the third block holds 120 samples and 120 zeros, and more is false.
    m_block.assign(n * 2, 0);
    if (take > 0) // an empty store has no data to copy from
        std::memcpy(m_block.data(), m_fifo.data() + m_fifoStart, take * 2);
    m_fifoStart += take;
    // Used samples are dropped only once more than 65536 have piled up, so the costly move to the
    // front is rare: with 240-sample blocks, at the 274th block.
    if (m_fifoStart > 1 << 16) {
        m_fifo.erase(m_fifo.begin(), m_fifo.begin() + static_cast<long>(m_fifoStart));
        m_fifoStart = 0;
    }
    more = m_fifo.size() > m_fifoStart;
    return m_block.data();
}
} // namespace dict::vendor
