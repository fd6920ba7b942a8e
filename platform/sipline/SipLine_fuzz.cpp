// What the SIP exchange reads from outside besides the SIP library's own parsing: its settings
// file, the bodies of SIP INFO requests, the SDP of offers and answers, and the RTP packets of a call (the
// header through the SIP library, the payload through the exchange's intake).
#include "MediaPath.h"
#include "SipConf.h"

extern "C" {
#include <re.h>
}

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t what = data[0];
    ++data, --size;
    switch (what % 4) {
    case 3:
        dict::sipline::ReadSdp(data, size);
        break;
    case 0: {
        dict::sipline::SipConf conf;
        std::vector<std::string> faults;
        if (dict::sipline::ParseSipConf(std::string(reinterpret_cast<const char*>(data), size), conf, faults))
            for (const auto& l : conf.lines) { // the addresses as the SIP stack gets them
                dict::sipline::UriOver(l.registrar, l.transport);
                dict::sipline::UriOver(l.handset, l.transport);
            }
        break;
    }
    case 1:
        dict::sipline::InfoDigit((what & 4) ? "application/dtmf" : "application/dtmf-relay", data, size);
        break;
    default: {
        static dict::sipline::G711 codec(false);
        static dict::sipline::JitterBuffer jitter(2);
        static telev* tel = [] {
            telev* t = nullptr;
            telev_alloc(&t, 20);
            return t;
        }();
        mbuf* mb = mbuf_alloc(size + 1);
        if (!mb)
            return 0;
        mbuf_write_mem(mb, data, size);
        mb->pos = 0;
        rtp_header hdr{};
        if (rtp_hdr_decode(&hdr, mb) == 0) {
            const size_t n = mbuf_get_left(mb);
            switch (dict::sipline::ClassifyRtp(hdr.pt, n, 0, 101)) {
            case dict::sipline::RtpKind::Audio: {
                std::vector<int16_t> pcm = codec.Decode(mbuf_buf(mb), n);
                if (!pcm.empty())
                    jitter.Put(hdr.ts, std::move(pcm));
                std::vector<int16_t> frame;
                jitter.Take(frame);
                break;
            }
            case dict::sipline::RtpKind::Event: {
                int event = -1;
                bool end = false;
                if (tel)
                    telev_recv(tel, mb, &event, &end);
                break;
            }
            case dict::sipline::RtpKind::Drop:
                break;
            }
        }
        mem_deref(mb);
        break;
    }
    }
    return 0;
}
