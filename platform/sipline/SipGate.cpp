#include "SipGate.h"

#include "MediaPath.h"
#include "Wire.h"

#include "DataProtect.h"
#include "Registry.h"
#include "platform/tapi/Tapi.h" // the disconnect modes the line is told

extern "C" {
#define USE_OPENSSL 1 // the library was built on OpenSSL: its context takes our certificate checks
#include <re.h>
#define DEBUG_MODULE "sipline"
#define DEBUG_LEVEL 4
#include <re_dbg.h>
}

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/socket.h>
#include <unistd.h>

namespace dict::sipline {
namespace {
std::atomic<bool> g_stop{false};

void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::fputs("sipline: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    va_end(ap);
}

std::string PlText(const pl& p) {
    return p.p ? std::string(p.p, p.l) : std::string();
}

// What the exchange takes, in its answers to OPTIONS and INVITE
#define kAllow "INVITE, ACK, BYE, CANCEL, OPTIONS, INFO"
constexpr const char* kAccept = "application/sdp, application/dtmf-relay, application/dtmf";

// A blocking command connection to the simulator ("close <modem>", "placed"); true when it was
// done, with the simulator's answer.
bool SimControl(const std::string& command, std::string* reply = nullptr) {
    const int fd = wire::Connect(wire::SocketPath());
    if (fd < 0)
        return false;
    wire::FrameParser parser;
    wire::Frame f;
    bool ok =
        wire::SendFrame(fd, wire::kHello,
                        wire::Writer().U32(wire::kCommand).U32(wire::kProtocolVersion).Str("sipline")) &&
        wire::RecvFrame(fd, parser, f, 5000) && f.type == wire::kHelloOk &&
        wire::SendFrame(fd, wire::kControl, wire::Writer().Str(command)) &&
        wire::RecvFrame(fd, parser, f, 5000) && f.type == wire::kControlReply;
    ::close(fd);
    uint32_t good = 0;
    std::string text;
    if (ok) {
        wire::Reader r(f.payload);
        ok = r.U32(good) && r.Str(text) && good;
    }
    if (reply)
        *reply = text;
    return ok;
}
} // namespace

struct Line;
struct Call;

struct SipGate::Impl {
    SipConf conf;
    sip* stack = nullptr;
    sipsess_sock* sessSock = nullptr;
    dnsc* dns = nullptr;
    sa local{};
    tls* tlsContext = nullptr;
    // why the TLS peer of a host was refused, for the line that reaches that host to tell
    std::map<std::string, std::string> tlsRefusals;
    std::vector<std::unique_ptr<Line>> lines;
    std::map<Call*, std::unique_ptr<Call>> calls;
    tmr reaper{};
    tmr stopper{};
    tmr placed{};                 // looks for calls the lines place
    sip_lsnr* requests = nullptr; // requests outside calls: OPTIONS, and the checks of every request
    unsigned droppedRequests = 0;
    // refusals are told one at a time, then counted and told as one line every 10 s
    tmr refusalReport{};
    bool refusalsCounted = false;
    std::map<std::string, unsigned> refusals; // "<code> <reason>" -> how many since the last line

    // Refuses a request with the code, telling why in the log (counted while they come quickly).
    void Refuse(const sip_msg* msg, uint16_t code, const char* reason, const std::string& why);

    Line* LineForUser(const std::string& user);
    void Reap();
    bool StartTls(std::string& error);
    // The refusal of the TLS peer at the URI's host ("" when none), told once.
    std::string TakeTlsRefusal(const std::string& uri);
};

namespace {
SipGate::Impl* g_gate = nullptr; // for the certificate check, which has no argument of its own

// The host of a URI as a name or an address ("[::1]" gives "::1").
std::string BareHost(const std::string& uri) {
    std::string host = UriHost(uri);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return host;
}

// The check of a TLS peer we connect to: its chain must lead to a trusted authority, and its
// certificate must be for the host of a line's TLS address (the SIP stack's connection does not
// tell which line's request opened it). Callers who connect to us are not asked for a
// certificate: they log in on the line.
int VerifyPeer(int ok, X509_STORE_CTX* store) {
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (!ssl || SSL_is_server(ssl) || !g_gate)
        return 1;
    std::vector<std::string> hosts;
    for (const auto& l : g_gate->conf.lines)
        if (l.transport == Transport::Tls)
            for (const std::string* uri : {&l.registrar, &l.handset})
                if (!uri->empty())
                    hosts.push_back(BareHost(*uri));
    auto refuse = [&](const std::string& why) {
        for (const std::string& h : hosts)
            g_gate->tlsRefusals[h] = why;
        return 0;
    };
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    char subject[256] = "?";
    if (cert)
        X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof subject);
    if (!ok)
        return refuse(std::string("the certificate \"") + subject + "\" is not trusted (" +
                      X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)) + ")");
    if (X509_STORE_CTX_get_error_depth(store) > 0)
        return 1;
    if (!cert)
        return refuse("the TLS peer shows no certificate");
    std::string names;
    for (const std::string& h : hosts) {
        in6_addr bin{};
        const bool address =
            inet_pton(AF_INET, h.c_str(), &bin) == 1 || inet_pton(AF_INET6, h.c_str(), &bin) == 1;
        if (address ? X509_check_ip_asc(cert, h.c_str(), 0) == 1
                    : X509_check_host(cert, h.c_str(), h.size(), 0, nullptr) == 1)
            return 1;
        names += (names.empty() ? "\"" : ", \"") + h + "\"";
    }
    return refuse(std::string("the certificate \"") + subject + "\" is not for " +
                  (names.empty() ? std::string("a host of the lines") : names));
}
} // namespace

struct Line {
    SipGate::Impl* gate = nullptr;
    SipLineConf conf;
    sipreg* reg = nullptr;
    Call* call = nullptr;
    bool failed = false;
    std::string password;
};

struct Call {
    SipGate::Impl* gate = nullptr;
    Line* line = nullptr;
    sipsess* sess = nullptr;
    sdp_session* sdp = nullptr;
    sdp_media* media = nullptr;
    struct rtp_sock* rtp = nullptr;
    telev* tel = nullptr;
    int fd = -1; // the simulator, as the caller
    wire::FrameParser parser;
    bool answered = false, ended = false;
    bool outgoing = false; // the line placed it: we called its handset
    int audioPt = -1, eventPt = -1;
    std::unique_ptr<G711> codec;
    JitterBuffer jitter{2};
    std::vector<int16_t> toCaller; // what the modem played, not yet sent
    tmr tick{};
    uint64_t started = 0, ticks = 0, lastRtp = 0;
    uint32_t ts = 0;
    bool marker = true;
    unsigned dropped = 0;
    sa remote{};            // where the caller's sound comes from and ours goes
    sa offered{};           // the far end's address in its last offer or answer
    bool latched = false;   // the caller's sound has come from remote
    bool held = false;      // the far end said it sends nothing or takes nothing (hold)
    bool hears = true;      // the far end takes our sound
    bool lateOffer = false; // the INVITE had no SDP: ours goes in the 200, the answer comes with the ACK
    bool noFormat = false;  // the answer in the ACK takes no G.711
    size_t sendFrames = 1;  // 20 ms frames in each packet we send (the far end's packet time)
    std::vector<int16_t> outPacket; // what goes into the next packet to the far end

    ~Call();
    // mode: how the line is told the caller's end ended (a SIP hang-up is signalled: nothing of
    // its sound is in the line's recording)
    // silentMs: with a time-out, how long the far end has sent no sound (what the line recorded of
    // it is silence the caller never made)
    void End(const char* why, bool tellSim, uint16_t reject = 0, uint32_t mode = LINEDISCONNECTMODE_NORMAL,
             uint32_t silentMs = 0);
};

namespace {
void SendSim(Call& c, uint16_t type, const wire::Writer& w) {
    if (c.fd >= 0 && !wire::SendAll(c.fd, wire::Encode(type, w)))
        c.End("the line simulator is gone", false, 503);
}

void TickHandler(void* arg);
bool ChooseFormat(Call& c);

void RtpHandler(const sa* src, const rtp_header* hdr, mbuf* mb, void* arg) {
    auto& c = *static_cast<Call*>(arg);
    if (c.ended || !c.answered || !c.codec)
        return; // (a late offer's formats come with the ACK)
    // the far end the offer named; a caller behind a NAT speaks from another address, and the
    // first packet of the call from elsewhere fixes it (symmetric RTP): nobody else is heard
    if (!sa_cmp(src, &c.remote, SA_ALL)) {
        if (c.latched) {
            ++c.dropped;
            return;
        }
        c.remote = *src;
    }
    c.latched = true;
    const size_t n = mbuf_get_left(mb);
    switch (ClassifyRtp(hdr->pt, n, c.audioPt, c.eventPt)) {
    case RtpKind::Audio: {
        c.lastRtp = tmr_jiffies();
        std::vector<int16_t> pcm = c.codec->Decode(mbuf_buf(mb), n);
        if (pcm.empty() || !c.jitter.Put(hdr->ts, std::move(pcm)))
            ++c.dropped;
        break;
    }
    case RtpKind::Event: {
        c.lastRtp = tmr_jiffies();
        int event = -1;
        bool end = false;
        if (telev_recv(c.tel, mb, &event, &end) == 0 && !end) {
            const int key = telev_code2digit(event);
            if (key > 0 && std::strchr("0123456789*#ABCD", key))
                SendSim(c, wire::kDigit, wire::Writer().U8(static_cast<uint8_t>(key)));
        }
        break;
    }
    case RtpKind::Drop:
        ++c.dropped;
        break;
    }
}

// The call is through: its sound goes both ways from now on, to the far end's address in its SDP.
void SoundFlows(Call& c, const char* how) {
    c.answered = true;
    if (sa_isset(&c.offered, SA_ALL))
        c.remote = c.offered;
    c.started = c.lastRtp = tmr_jiffies();
    tmr_start(&c.tick, 20, TickHandler, &c);
    Log("call on \"%s\" %s", c.line->conf.modem.c_str(), how);
}

void SimReadable(int flags, void* arg) {
    auto& c = *static_cast<Call*>(arg);
    if (c.ended || !(flags & FD_READ))
        return;
    uint8_t buf[8192];
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n <= 0 || !c.parser.Feed(buf, static_cast<size_t>(n))) {
        c.End("the line simulator ended the call", false, 503);
        return;
    }
    wire::Frame f;
    while (!c.ended && c.parser.Next(f)) {
        if (f.type == wire::kAudio) {
            const size_t samples = f.payload.size() / 2;
            for (size_t i = 0; i < samples; ++i)
                c.toCaller.push_back(static_cast<int16_t>(f.payload[2 * i] | (f.payload[2 * i + 1] << 8)));
            // never more than a second behind: the oldest sound goes
            if (c.toCaller.size() > kRate)
                c.toCaller.erase(c.toCaller.begin(), c.toCaller.end() - kRate);
            continue;
        }
        if (f.type != wire::kCallerEvent)
            continue;
        wire::Reader r(f.payload);
        uint32_t what = 0, value = 0;
        if (!r.U32(what) || !r.U32(value))
            continue;
        switch (what) {
        case wire::kConnected: {
            mbuf* desc = nullptr;
            if (c.outgoing) {
                // the modem's placed call has its far end: the handset's sound flows
                SoundFlows(c, "joined");
                break;
            }
            if (sdp_encode(&desc, c.sdp, c.lateOffer) != 0 ||
                sipsess_answer(c.sess, 200, "OK", desc, "Allow: " kAllow "\r\n") != 0) {
                mem_deref(desc);
                c.End("the answer could not be sent", true);
                return;
            }
            mem_deref(desc);
            SoundFlows(c, "answered");
            break;
        }
        case wire::kBusy:
            c.End("the line is busy", false, 486);
            return;
        case wire::kNoAnswer:
            c.End("the line did not answer", false, 480);
            return;
        case wire::kUnknown:
            c.End("the simulator has no such modem", false, 404);
            return;
        case wire::kHungUp:
            c.End("the line hung up", false);
            return;
        default:
            break; // rings: the caller hears ringing already
        }
    }
}

void TickHandler(void* arg) {
    auto& c = *static_cast<Call*>(arg);
    if (c.ended)
        return;
    if (c.noFormat) {
        c.End("the caller takes no G.711", true);
        return;
    }
    const uint64_t now = tmr_jiffies();
    if (c.held)
        c.lastRtp = now; // a far end on hold sends nothing, and is not gone for it
    if (now - c.lastRtp > static_cast<uint64_t>(c.gate->conf.rtpTimeoutMs)) {
        c.End("no sound from the caller within the time-out (the caller is gone)", true, 0,
              LINEDISCONNECTMODE_UNAVAIL, static_cast<uint32_t>(now - c.lastRtp));
        return;
    }
    // towards the line: the next frame of the jitter buffer
    std::vector<int16_t> frame;
    if (c.jitter.Take(frame)) {
        wire::Writer w;
        std::vector<uint8_t> bytes(frame.size() * 2);
        for (size_t i = 0; i < frame.size(); ++i) {
            bytes[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(frame[i]));
            bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(frame[i]) >> 8);
        }
        w.Raw(bytes.data(), bytes.size());
        SendSim(c, wire::kAudio, w);
        if (c.ended)
            return;
    }
    // towards the caller: 20 ms of what the modem played, silence when it plays nothing, in
    // packets of the far end's packet time; nothing to a far end that takes nothing (on hold)
    const size_t have = std::min(kFrameSamples, c.toCaller.size());
    c.outPacket.insert(c.outPacket.end(), c.toCaller.begin(), c.toCaller.begin() + static_cast<long>(have));
    c.outPacket.resize(c.outPacket.size() + kFrameSamples - have, 0);
    c.toCaller.erase(c.toCaller.begin(), c.toCaller.begin() + static_cast<long>(have));
    if (c.outPacket.size() >= c.sendFrames * kFrameSamples) {
        if (c.codec && c.hears && sa_isset(&c.remote, SA_ALL)) {
            const std::vector<uint8_t> law = c.codec->Encode(c.outPacket.data(), c.outPacket.size());
            if (mbuf* mb = mbuf_alloc(RTP_HEADER_SIZE + law.size())) {
                mb->pos = RTP_HEADER_SIZE;
                mbuf_write_mem(mb, law.data(), law.size());
                mb->pos = RTP_HEADER_SIZE;
                rtp_send(c.rtp, &c.remote, false, c.marker, static_cast<uint8_t>(c.audioPt), c.ts, mb);
                mem_deref(mb);
            }
            c.marker = false;
        } else {
            c.marker = true; // the sound starts afresh when it goes again
        }
        c.ts += static_cast<uint32_t>(c.outPacket.size());
        c.outPacket.clear();
    }
    // the next tick at its place on the 20 ms grid, so that no drift builds up
    ++c.ticks;
    const uint64_t due = c.started + 20 * (c.ticks + 1);
    tmr_start(&c.tick, due > now ? due - now : 0, TickHandler, &c);
}

void CloseHandler(int err, const sip_msg* msg, void* arg) {
    auto& c = *static_cast<Call*>(arg);
    const std::string refusal = c.outgoing ? c.gate->TakeTlsRefusal(c.line->conf.handset) : std::string();
    if (!refusal.empty())
        Log("call on \"%s\": the handset's TLS connection is refused: %s", c.line->conf.modem.c_str(),
            refusal.c_str());
    else if (err && err != ECONNRESET) // a BYE comes as a reset
        Log("call on \"%s\": %s", c.line->conf.modem.c_str(), std::strerror(err));
    else if (msg)
        Log("call on \"%s\": %u %s", c.line->conf.modem.c_str(), msg->scode, PlText(msg->reason).c_str());
    mem_deref(c.sess); // the caller's side has ended it already
    c.sess = nullptr;
    c.End("the caller hung up", true);
}

void EstabHandler(const sip_msg*, void*) {}

// Takes what the far end's SDP (checked, and decoded into the call's session) says: where its
// sound comes from and ours goes, whether it is on hold, and the packet time it asks for.
void TakeFarEnd(Call& c, const SdpFacts& f) {
    const sa* far = sdp_media_raddr(c.media);
    if (far && sa_isset(far, SA_ALL) && !f.Held() && !sa_cmp(far, &c.offered, SA_ALL)) {
        const bool moved = sa_isset(&c.offered, SA_ALL);
        c.offered = *far;
        if (moved && c.answered) {
            // a new far end: its sound is taken from there on (latched afresh), ours goes there
            c.remote = *far;
            c.latched = false;
            c.jitter.Follow();
            char text[80] = "";
            re_snprintf(text, sizeof text, "%J", far);
            Log("call on \"%s\": the caller's sound moves to %s", c.line->conf.modem.c_str(), text);
        }
    }
    if (f.Held() != c.held && c.answered)
        Log("call on \"%s\" %s", c.line->conf.modem.c_str(), f.Held() ? "is on hold" : "is taken off hold");
    c.held = f.Held();
    c.hears = f.Hears();
    c.lastRtp = tmr_jiffies();
    // our side of it, in the answer: we take what it sends, and send what it takes
    sdp_media_set_ldir(c.media, f.dir == SdpDir::SendOnly   ? SDP_RECVONLY
                                : f.dir == SdpDir::RecvOnly ? SDP_SENDONLY
                                : f.dir == SdpDir::Inactive ? SDP_INACTIVE
                                                            : SDP_SENDRECV);
    c.sendFrames =
        f.ptime >= 20 && f.ptime <= 60 && f.ptime % 20 == 0 ? static_cast<size_t>(f.ptime / 20) : 1;
    sdp_media_set_lattr(c.media, true, "ptime", "%zu", c.sendFrames * 20);
}

SdpFacts BodyFacts(const sip_msg* msg) {
    return msg && msg->mb ? ReadSdp(mbuf_buf(msg->mb), mbuf_get_left(msg->mb)) : ReadSdp(nullptr, 0);
}

int OfferHandler(mbuf** descp, const sip_msg* msg, void* arg) {
    // a new offer within the call (hold, a changed address): the same media, the new far end
    auto& c = *static_cast<Call*>(arg);
    if (!msg || !msg->mb || mbuf_get_left(msg->mb) == 0)
        return sdp_encode(descp, c.sdp, true);
    const SdpFacts f = BodyFacts(msg);
    if (!f.ok) {
        Log("call on \"%s\": a new offer is refused: %s", c.line->conf.modem.c_str(), f.why.c_str());
        return EPROTO;
    }
    const int err = sdp_decode(c.sdp, msg->mb, true);
    if (err)
        return err;
    TakeFarEnd(c, f);
    return sdp_encode(descp, c.sdp, false);
}

int AnswerHandler(const sip_msg* msg, void* arg) {
    auto& c = *static_cast<Call*>(arg);
    if (!msg || !msg->mb || mbuf_get_left(msg->mb) == 0)
        return 0;
    const SdpFacts f = BodyFacts(msg);
    if (!f.ok) {
        Log("call on \"%s\": the answer is refused: %s", c.line->conf.modem.c_str(), f.why.c_str());
        return EPROTO;
    }
    const int err = sdp_decode(c.sdp, msg->mb, false);
    if (err)
        return err;
    if (c.lateOffer && !c.codec && !ChooseFormat(c)) {
        c.noFormat = true; // ended at the next tick, outside the SIP library's handler
        return EPROTO;
    }
    TakeFarEnd(c, f);
    if (c.answered && sa_isset(&c.offered, SA_ALL) && !c.latched)
        c.remote = c.offered;
    return 0;
}

void InfoHandler(sip* stack, const sip_msg* msg, void* arg) {
    auto& c = *static_cast<Call*>(arg);
    const std::string type = PlText(msg->ctyp.type) + "/" + PlText(msg->ctyp.subtype);
    const char key = msg->mb ? InfoDigit(type.c_str(), mbuf_buf(msg->mb), mbuf_get_left(msg->mb)) : 0;
    if (key && c.answered)
        SendSim(c, wire::kDigit, wire::Writer().U8(static_cast<uint8_t>(key)));
    sip_reply(stack, msg, key ? 200 : 415, key ? "OK" : "Unsupported Media Type");
}

int AuthHandler(char** user, char** pass, const char*, void* arg) {
    auto& l = *static_cast<Line*>(arg);
    if (l.password.empty())
        return EAUTH;
    int err = str_dup(user, l.conf.authUser.c_str());
    return err ? err : str_dup(pass, l.password.c_str());
}

void RegResponse(int err, const sip_msg* msg, void* arg) {
    auto& l = *static_cast<Line*>(arg);
    const bool ok = !err && msg && msg->scode >= 200 && msg->scode < 300;
    if (ok) {
        if (l.failed)
            Log("line \"%s\" is registered again", l.conf.modem.c_str());
        l.failed = false;
        return;
    }
    if (msg && msg->scode < 200)
        return; // provisional
    const std::string refusal = l.gate->TakeTlsRefusal(l.conf.registrar);
    if (!refusal.empty())
        Log("line \"%s\": the registrar's TLS connection is refused: %s; trying again later",
            l.conf.modem.c_str(), refusal.c_str());
    else if (err)
        Log("line \"%s\": the registrar is not reachable (%s); trying again later", l.conf.modem.c_str(),
            std::strerror(err));
    else
        Log("line \"%s\": the registrar refused it (%u %s); trying again later", l.conf.modem.c_str(),
            msg ? msg->scode : 0u, msg ? PlText(msg->reason).c_str() : "");
    if (!l.failed) {
        // a line that cannot take calls is closed, as the exchange closes a line out of service
        l.failed = true;
        std::string reply;
        if (SimControl("close " + l.conf.modem, &reply))
            Log("line \"%s\" is closed on the exchange until it is registered", l.conf.modem.c_str());
        else
            Log("line \"%s\" could not be closed on the exchange: %s", l.conf.modem.c_str(), reply.c_str());
    }
}

// A call's RTP socket and its SDP session with the formats we take: PCMU, PCMA, telephone-event.
int SetUpMedia(Call& c) {
    SipGate::Impl& g = *c.gate;
    c.jitter = JitterBuffer(static_cast<size_t>(std::max(1, g.conf.jitterMs / 20)));
    tmr_init(&c.tick);
    sa rtpAddr = g.local;
    sa_set_port(&rtpAddr, 0);
    int err = rtp_listen(&c.rtp, IPPROTO_UDP, &rtpAddr, static_cast<uint16_t>(g.conf.rtpMin),
                         static_cast<uint16_t>(g.conf.rtpMax), false, RtpHandler, nullptr, &c);
    if (!err)
        err = sdp_session_alloc(&c.sdp, &g.local);
    if (!err)
        err = sdp_media_add(&c.media, c.sdp, "audio", sa_port(rtp_local(c.rtp)), "RTP/AVP");
    if (!err)
        err = sdp_format_add(nullptr, c.media, false, "0", "PCMU", kRate, 1, nullptr, nullptr, nullptr, false,
                             nullptr);
    if (!err)
        err = sdp_format_add(nullptr, c.media, false, "8", "PCMA", kRate, 1, nullptr, nullptr, nullptr, false,
                             nullptr);
    if (!err)
        err = sdp_format_add(nullptr, c.media, false, "101", "telephone-event", kRate, 1, nullptr, nullptr,
                             nullptr, false, "0-15");
    // we send 20 ms packets (or the far end's packet time, 20, 40 or 60 ms) and take any up to 60 ms
    if (!err)
        err = sdp_media_set_lattr(c.media, true, "ptime", "20");
    if (!err)
        err = sdp_media_set_lattr(c.media, true, "maxptime", "60");
    if (!err)
        err = telev_alloc(&c.tel, 20);
    return err;
}

// After the far end's SDP: the format both sides take (the far end's first choice if it is
// G.711) and the telephone events; false when there is no G.711 in common.
bool ChooseFormat(Call& c) {
    const sdp_format* f = sdp_media_rformat(c.media, nullptr);
    if (!f || (f->pt != kPtPcmu && f->pt != kPtPcma))
        f = sdp_media_rformat(c.media, "PCMU");
    if (!f)
        f = sdp_media_rformat(c.media, "PCMA");
    if (!f)
        return false;
    c.audioPt = f->pt;
    if (const sdp_format* ev = sdp_media_rformat(c.media, "telephone-event"))
        c.eventPt = ev->pt;
    c.codec = std::make_unique<G711>(c.audioPt == kPtPcma);
    return c.codec->Ok();
}

// Reaches the line's modem through the simulator as its caller: a call of our own rings it, a call
// the modem placed is joined as its far end.
bool JoinSimulator(Call& c, const std::string& who) {
    c.fd = wire::Connect(wire::SocketPath());
    wire::FrameParser parser;
    wire::Frame hello;
    if (c.fd < 0 ||
        !wire::SendFrame(c.fd, wire::kHello,
                         wire::Writer().U32(wire::kCaller).U32(wire::kProtocolVersion).Str(who)) ||
        !wire::RecvFrame(c.fd, parser, hello, 5000) || hello.type != wire::kHelloOk ||
        !wire::SendFrame(c.fd, wire::kDial, wire::Writer().Str(c.line->conf.modem))) {
        Log("the line simulator does not answer");
        return false;
    }
    c.parser = std::move(parser);
    fd_listen(c.fd, FD_READ, SimReadable, &c);
    return true;
}

// Every request first: one whose body is shorter than its Content-Length says is refused, and
// OPTIONS (a proxy asking whether we are alive, or what we take) is answered.
bool RequestHandler(const sip_msg* msg, void* arg) {
    auto& g = *static_cast<SipGate::Impl*>(arg);
    if (pl_isset(&msg->clen) && pl_u32(&msg->clen) > mbuf_get_left(msg->mb)) {
        if (pl_strcmp(&msg->met, "ACK") != 0)
            g.Refuse(msg, 400, "Bad Request",
                     "a " + PlText(msg->met).substr(0, 16) +
                         " whose body is shorter than its Content-Length");
        return true;
    }
    if (pl_strcmp(&msg->met, "OPTIONS") != 0)
        return false;
    const std::string user = PlText(msg->uri.user);
    if (!user.empty() && !g.LineForUser(user)) {
        g.Refuse(msg, 404, "Not Found", "OPTIONS for \"" + user.substr(0, 64) + "\", who is no line here");
        return true;
    }
    sip_treplyf(nullptr, nullptr, g.stack, msg, false, 200, "OK",
                "Allow: " kAllow "\r\nAccept: %s\r\nContent-Length: 0\r\n\r\n", kAccept);
    return true;
}

void RefusalReport(void* arg) {
    auto& g = *static_cast<SipGate::Impl*>(arg);
    unsigned total = 0;
    std::string kinds;
    for (const auto& [what, n] : g.refusals) {
        total += n;
        kinds += (kinds.empty() ? "" : ", ") + std::to_string(n) + " × " + what;
    }
    g.refusals.clear();
    if (!total) {
        g.refusalsCounted = false; // quiet again: the next refusal is told at once
        return;
    }
    Log("%u more requests refused in the last 10 s (%s)", total, kinds.c_str());
    tmr_start(&g.refusalReport, 10000, RefusalReport, &g);
}

void ConnHandler(const sip_msg* msg, void* arg) {
    auto& g = *static_cast<SipGate::Impl*>(arg);
    const std::string user = PlText(msg->uri.user);
    Line* line = g.LineForUser(user);
    if (!line) {
        // only calls addressed to one of our lines are taken; nothing is passed on elsewhere
        ++g.droppedRequests;
        g.Refuse(msg, 404, "Not Found", "a call for \"" + user.substr(0, 64) + "\", who is no line here");
        return;
    }
    if (line->failed) {
        // not registered: the line cannot be reached as it should, for now
        g.Refuse(msg, 480, "Temporarily Unavailable",
                 "a call for \"" + line->conf.modem + "\", not registered");
        return;
    }
    if (line->call) {
        g.Refuse(msg, 486, "Busy Here", "a call for \"" + line->conf.modem + "\", which has one");
        return;
    }
    const bool noOffer = !msg->mb || mbuf_get_left(msg->mb) == 0;
    SdpFacts offer;
    if (!noOffer && !(offer = BodyFacts(msg)).ok) {
        g.Refuse(msg, 488, "Not Acceptable Here", "an offer for \"" + line->conf.modem + "\": " + offer.why);
        return;
    }
    auto owned = std::make_unique<Call>();
    Call& c = *owned;
    c.gate = &g;
    c.line = line;
    if (const int err = SetUpMedia(c)) {
        Log("no media for a call: %s", std::strerror(err));
        sip_treply(nullptr, g.stack, msg, 500, "Server Internal Error");
        return;
    }
    if (noOffer) {
        c.lateOffer = true; // our offer goes with the answer
    } else if (sdp_decode(c.sdp, msg->mb, true) != 0 || !ChooseFormat(c)) {
        g.Refuse(msg, 488, "Not Acceptable Here", "an offer for \"" + line->conf.modem + "\" without G.711");
        return;
    } else {
        TakeFarEnd(c, offer);
    }
    const std::string from = PlText(msg->from.auri);
    if (!JoinSimulator(c, from)) {
        sip_treply(nullptr, g.stack, msg, 503, "Service Unavailable");
        return;
    }
    const int err =
        sipsess_accept(&c.sess, g.sessSock, msg, 180, "Ringing", line->conf.user.c_str(), "application/sdp",
                       nullptr, nullptr, nullptr, false, OfferHandler, AnswerHandler, EstabHandler,
                       InfoHandler, nullptr, CloseHandler, &c, nullptr);
    if (err) {
        Log("the call could not be taken: %s", std::strerror(err));
        sip_treply(nullptr, g.stack, msg, 500, "Server Internal Error");
        return;
    }
    line->call = &c;
    Log("call from %s for \"%s\" over %s", from.c_str(), line->conf.modem.c_str(), sip_transp_name(msg->tp));
    g.calls.emplace(&c, std::move(owned));
}

// The handset answered a call its line placed: the modem's call gets its far end.
void HandsetAnswered(const sip_msg*, void* arg) {
    auto& c = *static_cast<Call*>(arg);
    if (c.ended)
        return;
    if (!ChooseFormat(c)) {
        c.End("the handset takes no G.711", false);
        return;
    }
    if (!JoinSimulator(c, c.line->conf.handset)) {
        c.End("the line simulator does not answer", false);
        return;
    }
    Log("the handset of \"%s\" answered", c.line->conf.modem.c_str());
}

// Calls the handset of a line whose modem placed a call.
void CallHandset(SipGate::Impl& g, Line& line) {
    auto owned = std::make_unique<Call>();
    Call& c = *owned;
    c.gate = &g;
    c.line = &line;
    c.outgoing = true;
    mbuf* offer = nullptr;
    int err = SetUpMedia(c);
    if (!err)
        err = sdp_encode(&offer, c.sdp, true);
    char local[80] = "";
    re_snprintf(local, sizeof local, "%J", &g.local);
    const std::string from =
        "sip:" + line.conf.user + "@" + (line.conf.domain.empty() ? std::string(local) : line.conf.domain);
    if (!err)
        err = sipsess_connect(&c.sess, g.sessSock, UriOver(line.conf.handset, line.conf.transport).c_str(),
                              nullptr, from.c_str(), line.conf.user.c_str(), nullptr, 0, "application/sdp",
                              offer, AuthHandler, &line, false, OfferHandler, AnswerHandler, nullptr,
                              HandsetAnswered, InfoHandler, nullptr, CloseHandler, &c, nullptr);
    mem_deref(offer);
    if (err) {
        Log("line \"%s\" cannot call its handset %s: %s", line.conf.modem.c_str(), line.conf.handset.c_str(),
            std::strerror(err));
        return;
    }
    line.call = &c;
    Log("line \"%s\" is off-hook: calling its handset %s", line.conf.modem.c_str(),
        line.conf.handset.c_str());
    g.calls.emplace(&c, std::move(owned));
}

// Looks for lines whose modem placed a call (a recorder taking its line off-hook).
void PlacedPoll(void* arg) {
    auto& g = *static_cast<SipGate::Impl*>(arg);
    std::string reply;
    if (SimControl("placed", &reply)) {
        size_t at = 0;
        while (at < reply.size()) {
            size_t end = reply.find('\n', at);
            if (end == std::string::npos)
                end = reply.size();
            const std::string modem = reply.substr(at, end - at);
            at = end + 1;
            for (auto& l : g.lines)
                if (l->conf.modem == modem && !l->conf.handset.empty() && !l->call && !l->failed)
                    CallHandset(g, *l);
        }
    }
    tmr_start(&g.placed, 250, PlacedPoll, &g);
}

void ReapHandler(void* arg) {
    static_cast<SipGate::Impl*>(arg)->Reap();
}

void StopPoll(void* arg) {
    if (g_stop) {
        re_cancel();
        return;
    }
    tmr_start(&static_cast<SipGate::Impl*>(arg)->stopper, 100, StopPoll, arg);
}

void OnSignal(int) {
    g_stop = true;
}
} // namespace

void Call::End(const char* why, bool tellSim, uint16_t reject, uint32_t mode, uint32_t silentMs) {
    if (ended)
        return;
    ended = true;
    Log("call on \"%s\" ends: %s%s", line->conf.modem.c_str(), why,
        dropped ? (" (" + std::to_string(dropped) + " packets dropped)").c_str() : "");
    tmr_cancel(&tick);
    if (tellSim && fd >= 0)
        wire::SendAll(fd, wire::Encode(wire::kHangUp, wire::Writer().U32(mode).U32(silentMs)));
    if (fd >= 0) {
        fd_close(fd);
        ::close(fd);
        fd = -1;
    }
    if (sess) {
        if (!answered && reject)
            sipsess_reject(sess, reject,
                           reject == 486   ? "Busy Here"
                           : reject == 480 ? "Temporarily Unavailable"
                           : reject == 404 ? "Not Found"
                                           : "Service Unavailable",
                           nullptr);
        sess = static_cast<sipsess*>(mem_deref(sess)); // says goodbye to an answered call
    }
    if (line && line->call == this)
        line->call = nullptr;
    tmr_start(&gate->reaper, 0, ReapHandler, gate);
}

Call::~Call() {
    tmr_cancel(&tick);
    if (fd >= 0) {
        fd_close(fd);
        ::close(fd);
    }
    mem_deref(sess);
    mem_deref(tel);
    mem_deref(rtp);
    mem_deref(sdp);
}

bool SipGate::Impl::StartTls(std::string& error) {
    const char* certificate = conf.tlsCertificate.empty() ? nullptr : conf.tlsCertificate.c_str();
    if (tls_alloc(&tlsContext, TLS_METHOD_SSLV23, certificate, nullptr) != 0) {
        error = certificate ? "the TLS certificate " + conf.tlsCertificate +
                                  " cannot be read (PEM: certificate and key)"
                            : std::string("TLS cannot start");
        return false;
    }
    SSL_CTX* ctx = tls_openssl_context(tlsContext);
    if (!conf.tlsCa.empty()) {
        // the configured authorities only
        SSL_CTX_set_cert_store(ctx, X509_STORE_new());
        if (SSL_CTX_load_verify_locations(ctx, conf.tlsCa.c_str(), nullptr) != 1) {
            error = "the TLS authorities " + conf.tlsCa + " cannot be read";
            return false;
        }
    } else if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
        error = "the system's TLS trust store cannot be read";
        return false;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, VerifyPeer);
    g_gate = this;
    return true;
}

std::string SipGate::Impl::TakeTlsRefusal(const std::string& uri) {
    const auto it = tlsRefusals.find(BareHost(uri));
    if (uri.empty() || it == tlsRefusals.end())
        return std::string();
    std::string why = it->second;
    tlsRefusals.erase(it);
    return why;
}

void SipGate::Impl::Refuse(const sip_msg* msg, uint16_t code, const char* reason, const std::string& why) {
    sip_treply(nullptr, stack, msg, code, reason);
    if (refusalsCounted) {
        ++refusals[std::to_string(code) + " " + reason];
        return;
    }
    char from[80] = "";
    re_snprintf(from, sizeof from, "%J", &msg->src);
    Log("refused %s from %s: %u %s (%s)", PlText(msg->met).substr(0, 16).c_str(), from, code, reason,
        why.c_str());
    refusalsCounted = true;
    tmr_start(&refusalReport, 10000, RefusalReport, this);
}

Line* SipGate::Impl::LineForUser(const std::string& user) {
    for (auto& l : lines)
        if (l->conf.user == user)
            return l.get();
    return nullptr;
}

void SipGate::Impl::Reap() {
    for (auto it = calls.begin(); it != calls.end();)
        it = it->second->ended ? calls.erase(it) : std::next(it);
}

SipGate::SipGate(SipConf conf) : m(std::make_unique<Impl>()) {
    m->conf = std::move(conf);
}

SipGate::~SipGate() {
    for (auto& [p, c] : m->calls)
        c->End("the exchange stops", true);
    m->calls.clear();
    for (auto& l : m->lines)
        l->reg = static_cast<sipreg*>(mem_deref(l->reg));
    tmr_cancel(&m->reaper);
    tmr_cancel(&m->stopper);
    tmr_cancel(&m->placed);
    tmr_cancel(&m->refusalReport);
    mem_deref(m->sessSock);
    mem_deref(m->requests);
    if (m->stack)
        sip_close(m->stack, true);
    mem_deref(m->stack);
    mem_deref(m->dns);
    mem_deref(m->tlsContext);
    if (g_gate == m.get())
        g_gate = nullptr;
    libre_close();
}

bool SipGate::Start(std::string& error) {
    if (libre_init() != 0) {
        error = "the SIP library cannot start";
        return false;
    }
    // the library's own lines in the log as plain text, without terminal colours
    dbg_init(DBG_WARNING, DBG_NONE);
    tmr_init(&m->reaper);
    tmr_init(&m->stopper);
    tmr_init(&m->refusalReport);
    if (sa_decode(&m->local, m->conf.listen.c_str(), m->conf.listen.size()) != 0) {
        error = "listen = " + m->conf.listen + " is no address:port";
        return false;
    }
    bool registers = false;
    for (const auto& l : m->conf.lines)
        registers = registers || !l.registrar.empty();
    if (registers) {
        sa ns[8];
        uint32_t n = 8;
        char domain[64] = "";
        if (dns_srv_get(domain, sizeof domain, ns, &n) == 0 && n)
            dnsc_alloc(&m->dns, nullptr, ns, n);
    }
    bool tls = !m->conf.tlsListen.empty();
    for (const auto& l : m->conf.lines)
        tls = tls || l.transport == Transport::Tls;
    sa tlsAddr{};
    if (!m->conf.tlsListen.empty() &&
        sa_decode(&tlsAddr, m->conf.tlsListen.c_str(), m->conf.tlsListen.size()) != 0) {
        error = "tls_listen = " + m->conf.tlsListen + " is no address:port";
        return false;
    }
    if (tls && !m->StartTls(error))
        return false;
    // port 0 asks for any: the port the system gives UDP may be taken for TCP, and then the
    // stack is made again on another one
    const bool anyPort = sa_port(&m->local) == 0;
    int err = 0;
    for (int tries = 1;; ++tries) {
        err = sip_alloc(&m->stack, m->dns, 32, 32, 32, "sipline", nullptr, nullptr);
        if (!err)
            err = sip_transp_add(m->stack, SIP_TRANSP_UDP, &m->local);
        if (err) {
            error = "SIP cannot listen on " + m->conf.listen + ": " + std::strerror(err);
            return false;
        }
        // the address really taken; TCP takes the same port
        sip_transp_laddr(m->stack, &m->local, SIP_TRANSP_UDP, nullptr);
        err = sip_transp_add(m->stack, SIP_TRANSP_TCP, &m->local);
        if (!err)
            break;
        if (!anyPort || err != EADDRINUSE || tries == 20) {
            error = "SIP cannot listen over TCP on " + ListenAddress() + ": " + std::strerror(err);
            return false;
        }
        sip_close(m->stack, true);
        m->stack = static_cast<sip*>(mem_deref(m->stack));
        sa_set_port(&m->local, 0);
    }
    if (tls) {
        // without tls_listen the lines still reach their peers over TLS, from a port of any
        if (m->conf.tlsListen.empty()) {
            tlsAddr = m->local;
            sa_set_port(&tlsAddr, 0);
        }
        err = sip_transp_add(m->stack, SIP_TRANSP_TLS, &tlsAddr, m->tlsContext);
        if (err) {
            error = "SIP cannot listen over TLS on " + m->conf.tlsListen + ": " + std::strerror(err);
            return false;
        }
    }
    err = sip_listen(&m->requests, m->stack, true, RequestHandler, m.get());
    if (!err)
        err = sipsess_listen(&m->sessSock, m->stack, 32, ConnHandler, m.get());
    if (err) {
        error = std::string("SIP cannot take calls: ") + std::strerror(err);
        return false;
    }
    for (const auto& lc : m->conf.lines) {
        auto l = std::make_unique<Line>();
        l->gate = m.get();
        l->conf = lc;
        if (!lc.registrar.empty()) {
            if (!ReadLinePassword(lc.modem, l->password))
                Log("line \"%s\" has no stored password: the registrar may refuse it", lc.modem.c_str());
            const std::string aor = "sip:" + lc.user + "@" + lc.domain;
            err = sipreg_register(&l->reg, m->stack, UriOver(lc.registrar, lc.transport).c_str(), aor.c_str(),
                                  nullptr, aor.c_str(), static_cast<uint32_t>(lc.expires), lc.user.c_str(),
                                  nullptr, 0, 0, AuthHandler, l.get(), false, RegResponse, l.get(), nullptr,
                                  nullptr);
            if (err)
                Log("line \"%s\" cannot register at %s: %s", lc.modem.c_str(), lc.registrar.c_str(),
                    std::strerror(err));
        }
        m->lines.push_back(std::move(l));
    }
    tmr_init(&m->placed);
    for (const auto& l : m->lines)
        if (!l->conf.handset.empty()) {
            tmr_start(&m->placed, 250, PlacedPoll, m.get());
            break;
        }
    return true;
}

void SipGate::Run() {
    g_stop = false;
    tmr_start(&m->stopper, 100, StopPoll, m.get());
    re_main(OnSignal); // TERM and INT end the loop at the next poll
}

void SipGate::Stop() {
    g_stop = true;
}

std::string SipGate::ListenAddress() const {
    char text[80] = "";
    re_snprintf(text, sizeof text, "%J", &m->local);
    return text;
}

std::string SipGate::TlsListenAddress() const {
    sa addr{};
    if (m->conf.tlsListen.empty() || sip_transp_laddr(m->stack, &addr, SIP_TRANSP_TLS, nullptr) != 0)
        return std::string();
    char text[80] = "";
    re_snprintf(text, sizeof text, "%J", &addr);
    return text;
}

bool CheckTlsFiles(const SipConf& conf, std::vector<std::string>& faults) {
    const size_t before = faults.size();
    auto readable = [&](const char* name, const std::string& path) {
        if (access(path.c_str(), R_OK) == 0)
            return true;
        faults.push_back(std::string(name) + " = " + path + ": the file does not exist or cannot be read");
        return false;
    };
    SSL_CTX* ctx = SSL_CTX_new(TLS_method());
    if (!ctx) {
        faults.push_back("TLS cannot start");
        return false;
    }
    const std::string& cert = conf.tlsCertificate;
    if (!cert.empty() && readable("tls_certificate", cert) &&
        (SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
         SSL_CTX_use_PrivateKey_file(ctx, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
         SSL_CTX_check_private_key(ctx) != 1))
        faults.push_back("tls_certificate = " + cert + " is no certificate with its key (PEM)");
    if (!conf.tlsCa.empty() && readable("tls_ca", conf.tlsCa) &&
        SSL_CTX_load_verify_locations(ctx, conf.tlsCa.c_str(), nullptr) != 1)
        faults.push_back("tls_ca = " + conf.tlsCa + " holds no certificate of an authority (PEM)");
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return faults.size() == before;
}

std::string LineRegKey(const std::string& modem) {
    std::string key = "Software\\DictSuite\\SipLine\\Lines\\";
    for (char ch : modem)
        key += ch == '\\' ? '_' : ch; // one key per line, never a path below it
    return key;
}

bool StoreLinePassword(const std::string& modem, const std::string& password, std::string& error) {
    DATA_BLOB in{static_cast<DWORD>(password.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(password.data()))};
    DATA_BLOB out{0, nullptr};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        error = "the password cannot be protected";
        return false;
    }
    HKEY key = nullptr;
    LONG rc = RegCreateKeyEx(HKEY_CURRENT_USER, LineRegKey(modem).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) {
        rc = RegSetValueEx(key, "Password", 0, REG_BINARY, out.pbData, out.cbData);
        RegCloseKey(key);
    }
    LocalFree(out.pbData);
    if (rc != ERROR_SUCCESS)
        error = "the registry cannot store the password (error " + std::to_string(rc) + ")";
    return rc == ERROR_SUCCESS;
}

bool ReadLinePassword(const std::string& modem, std::string& password) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, LineRegKey(modem).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    std::vector<BYTE> block(4096);
    DWORD type = 0, size = static_cast<DWORD>(block.size());
    const LONG rc = RegQueryValueEx(key, "Password", nullptr, &type, block.data(), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_BINARY || size == 0)
        return false;
    DATA_BLOB in{size, block.data()};
    DATA_BLOB out{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    password.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return true;
}
} // namespace dict::sipline
