/*
 * Turns the settings text into a SipConf in two passes. The first walks the entries in order and
 * stores each value in the global settings or in the line section opened last; the second compares
 * the lines with one another, settles each one's transport and fills in defaults. Faults are
 * collected rather than ending the parse at the first, and a result is handed over only when there
 * are none. The URI helpers work on the text alone and look nothing up.
 */
#include "SipConf.h"

#include "ConfigText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

namespace dict::sipline {
namespace {
// The whole string must be the number: "300s", " 300" and "+300" fail, as does a value too large
// for int. Both bounds are included. On failure out is untouched, so a setting keeps its default.
bool ToInt(const std::string& s, int lo, int hi, int& out) {
    int v = 0;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    if (ec != std::errc() || p != end || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// A SIP user part or host: printable, no blanks, no characters that would change a URI.
bool PlainToken(const std::string& s) {
    if (s.empty() || s.size() > 128)
        return false;
    // Read as unsigned, so bytes from 0x80 up are refused as well; a signed char would make them
    // negative.
    for (unsigned char c : s)
        if (c <= ' ' || c >= 0x7F || c == '@' || c == ';' || c == '?' || c == '<' || c == '>' || c == '"' ||
            c == '\\')
            return false;
    return true;
}
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A URI of the settings: printable, no blanks and nothing that would end it inside a header.
bool PlainUri(const std::string& s) {
    if (s.empty() || s.size() > 256)
        return false;
    // Unlike in PlainToken, '@', ';' and '?' pass here, because a URI needs them for its user,
    // parameters and headers.
    for (unsigned char c : s)
        if (c <= ' ' || c >= 0x7F || c == '<' || c == '>' || c == '"' || c == '\\' || c == ',')
            return false;
    return true;
}
} // namespace

std::string UriHost(const std::string& uri) {
    size_t at = 0;
    if (uri.rfind("sip:", 0) == 0)
        at = 4;
    else if (uri.rfind("sips:", 0) == 0)
        at = 5;
    else
        return std::string();
    const size_t user = uri.find('@', at);
    if (user != std::string::npos)
        at = user + 1;
    size_t end = uri.find_first_of(":;?>", at);
    // The colons inside the brackets would end the host too early, so the closing bracket ends it
    // instead: "sip:[::1]:5060" gives "[::1]". With no closing bracket the rest of the text is
    // taken.
    if (at < uri.size() && uri[at] == '[') // an IPv6 reference
        end = uri.find(']', at) == std::string::npos ? std::string::npos : uri.find(']', at) + 1;
    return uri.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// When the URI names no transport, out keeps the caller's value and the result is still true, so
// callers must look at given. After a false result out may already have been changed by "sips:".
bool UriTransport(const std::string& uri, Transport& out, bool& given) {
    given = false;
    // Cut at '?' so that a ";transport=" within the URI's headers is not taken for a parameter.
    const std::string low = Lower(uri.substr(0, uri.find('?')));
    if (low.rfind("sips:", 0) == 0) {
        given = true;
        out = Transport::Tls;
    }
    const size_t at = low.find(";transport=");
    if (at == std::string::npos)
        return true;
    // 11 is the length of ";transport=".
    const size_t from = at + 11;
    // Without a further ';' the count becomes huge and substr stops at the end of the text.
    const std::string name = low.substr(from, low.find(';', from) - from);
    Transport t = Transport::Udp;
    if (name == "tcp")
        t = Transport::Tcp;
    else if (name == "tls")
        t = Transport::Tls;
    else if (name != "udp")
        return false;
    if (given && t != out) // "sips:" over anything but TLS
        return false;
    given = true;
    out = t;
    return true;
}

std::string UriOver(const std::string& uri, Transport t) {
    const bool hasParam = Lower(uri.substr(0, uri.find('?'))).find(";transport=") != std::string::npos;
    // the stack takes TLS as the transport parameter of a "sip:" URI
    std::string out = uri.rfind("sips:", 0) == 0 ? "sip:" + uri.substr(5) : uri;
    if (t == Transport::Udp || hasParam)
        return out;
    const size_t query = out.find('?');
    const std::string param = t == Transport::Tcp ? ";transport=tcp" : ";transport=tls";
    // Parameters must come before the headers: "sip:a@h?x=1" over TCP becomes
    // "sip:a@h;transport=tcp?x=1".
    return query == std::string::npos ? out + param : out.substr(0, query) + param + out.substr(query);
}

// The verdict rests on faults being empty at the end, so it must be passed in empty: messages left
// from an earlier call would make a good text fail.
bool ParseSipConf(const std::string& text, SipConf& out, std::vector<std::string>& faults) {
    std::vector<ConfigEntry> entries;
    if (!ParseConfigText(text, entries)) {
        faults.push_back("the settings are longer than " + std::to_string(kMaxConfigText) + " bytes");
        return false;
    }
    SipConf conf;
    // Points into conf.lines, which may move when it grows, so it is set anew after each
    // push_back. Null means the global settings.
    SipLineConf* line = nullptr;
    // Places are kept rather than pointers, since they stay valid as conf.lines grows.
    std::set<size_t> transportKey; // the lines (by place) that name their transport
    auto fault = [&](int n, const std::string& what) { faults.push_back("line " + std::to_string(n) + ": " + what); };
    for (const ConfigEntry& e : entries) {
        if (e.kind == ConfigEntry::Kind::Other) {
            fault(e.line, "neither a setting nor a section");
            continue;
        }
        if (e.kind == ConfigEntry::Kind::Section) {
            if (e.key != "line" || !e.wellFormed || e.value.empty()) {
                fault(e.line, "a section must read [line \"modem name\"]");
                // Entries after a bad heading must not land in the previous line. They are read as
                // global settings instead, so a "user" there is reported as unknown too.
                line = nullptr;
                continue;
            }
            conf.lines.push_back(SipLineConf{});
            line = &conf.lines.back();
            line->modem = e.value;
            continue;
        }
        const std::string& k = e.key;
        const std::string& v = e.value;
        if (!line) {
            if (k == "listen") {
                conf.listen = v;
            } else if (k == "rtp_ports") {
                const size_t dash = v.find('-');
                int lo = 0, hi = 0;
                // Both ends are parsed before either is stored, so a half-valid range changes
                // nothing. The high port must exceed the low one: "10000-10000" is refused.
                if (dash == std::string::npos || !ToInt(v.substr(0, dash), 1024, 65534, lo) ||
                    !ToInt(v.substr(dash + 1), 1025, 65535, hi) || hi <= lo)
                    fault(e.line, "rtp_ports must be two ports \"low-high\" from 1024 to 65535");
                else
                    conf.rtpMin = lo, conf.rtpMax = hi;
            } else if (k == "rtp_timeout_ms") {
                if (!ToInt(v, 1000, 600000, conf.rtpTimeoutMs))
                    fault(e.line, "rtp_timeout_ms must lie from 1000 to 600000");
            } else if (k == "jitter_ms") {
                if (!ToInt(v, 0, 500, conf.jitterMs))
                    fault(e.line, "jitter_ms must lie from 0 to 500");
            } else if (k == "tls_listen") {
                conf.tlsListen = v;
            } else if (k == "tls_certificate" || k == "tls_ca") {
                // Only the length of the path is checked here; the file is not opened.
                if (v.empty() || v.size() > 1024)
                    fault(e.line, k + " must be the path of a PEM file");
                else
                    (k == "tls_ca" ? conf.tlsCa : conf.tlsCertificate) = v;
            } else {
                fault(e.line, "unknown setting \"" + k + "\"");
            }
            continue;
        }
        if (k == "user" || k == "auth_user" || k == "domain") {
            if (!PlainToken(v)) {
                fault(e.line, k + " must be a plain name without blanks, '@' or ';'");
                continue;
            }
            (k == "user" ? line->user : k == "auth_user" ? line->authUser : line->domain) = v;
        } else if (k == "registrar" || k == "handset") {
            // An empty host covers a wrong scheme as well as a missing host, and PlainUri then
            // refuses characters that could break out of a header.
            if (UriHost(v).empty() || !PlainUri(v))
                fault(e.line, k + " must be a sip: address");
            else
                (k == "registrar" ? line->registrar : line->handset) = v;
        } else if (k == "transport") {
            if (v == "udp" || v == "tcp" || v == "tls") {
                line->transport = v == "udp" ? Transport::Udp : v == "tcp" ? Transport::Tcp : Transport::Tls;
                transportKey.insert(conf.lines.size() - 1);
            } else {
                fault(e.line, "transport must be udp, tcp or tls");
            }
        } else if (k == "expires") {
            if (!ToInt(v, 60, 86400, line->expires))
                fault(e.line, "expires must lie from 60 to 86400 seconds");
        } else {
            fault(e.line, "unknown setting \"" + k + "\"");
        }
    }
    // Checked after all entries are read, because the settings of a section may come in any order.
    std::set<std::string> users, modems;
    for (size_t i = 0; i < conf.lines.size(); ++i) {
        SipLineConf& l = conf.lines[i];
        if (l.user.empty())
            faults.push_back("line \"" + l.modem + "\" has no user");
        else if (!users.insert(l.user).second)
            faults.push_back("two lines answer to the user \"" + l.user + "\"");
        if (!modems.insert(l.modem).second)
            faults.push_back("two sections for the line \"" + l.modem + "\"");
        // the transport: the setting, or what the addresses ask for; never two at once
        bool known = transportKey.count(i) != 0;
        // Without a transport setting, the first address that names one decides for the line. A
        // registrar with ";transport=tcp" and a "sips:" handset is a fault; an address that names
        // none fits any transport.
        for (const std::string* uri : {&l.registrar, &l.handset}) {
            Transport t = Transport::Udp;
            bool given = false;
            if (uri->empty())
                continue;
            if (!UriTransport(*uri, t, given))
                faults.push_back("line \"" + l.modem + "\": " + *uri +
                                 " names no transport of udp, tcp or tls (and \"sips:\" is TLS only)");
            else if (given && known && t != l.transport)
                faults.push_back("line \"" + l.modem + "\": " + *uri +
                                 " asks for another transport than the line's");
            else if (given)
                l.transport = t, known = true;
        }
        // Filled in after the first pass, so the user and registrar may stand anywhere in their
        // section.
        if (l.authUser.empty())
            l.authUser = l.user;
        if (l.domain.empty() && !l.registrar.empty())
            l.domain = UriHost(l.registrar);
    }
    if (!conf.tlsListen.empty() && conf.tlsCertificate.empty())
        faults.push_back("tls_listen needs the exchange's tls_certificate");
    if (!faults.empty())
        return false;
    // Reached only without faults, so after a failed parse the caller's earlier settings are still
    // whole.
    out = std::move(conf);
    return true;
}
} // namespace dict::sipline
