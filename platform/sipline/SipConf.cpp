#include "SipConf.h"

#include "ConfigText.h"

#include <charconv>
#include <set>

namespace dict::sipline {
namespace {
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
    for (unsigned char c : s)
        if (c <= ' ' || c >= 0x7F || c == '@' || c == ';' || c == '?' || c == '<' || c == '>' || c == '"' ||
            c == '\\')
            return false;
    return true;
}
// A URI of the settings: printable, no blanks and nothing that would end it inside a header.
bool PlainUri(const std::string& s) {
    if (s.empty() || s.size() > 256)
        return false;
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
    if (at < uri.size() && uri[at] == '[') // an IPv6 reference
        end = uri.find(']', at) == std::string::npos ? std::string::npos : uri.find(']', at) + 1;
    return uri.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool ParseSipConf(const std::string& text, SipConf& out, std::vector<std::string>& faults) {
    std::vector<ConfigEntry> entries;
    if (!ParseConfigText(text, entries)) {
        faults.push_back("the settings are longer than " + std::to_string(kMaxConfigText) + " bytes");
        return false;
    }
    SipConf conf;
    SipLineConf* line = nullptr;
    auto fault = [&](int n, const std::string& what) { faults.push_back("line " + std::to_string(n) + ": " + what); };
    for (const ConfigEntry& e : entries) {
        if (e.kind == ConfigEntry::Kind::Other) {
            fault(e.line, "neither a setting nor a section");
            continue;
        }
        if (e.kind == ConfigEntry::Kind::Section) {
            if (e.key != "line" || !e.wellFormed || e.value.empty()) {
                fault(e.line, "a section must read [line \"modem name\"]");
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
            if (UriHost(v).empty() || !PlainUri(v))
                fault(e.line, k + " must be a sip: address");
            else
                (k == "registrar" ? line->registrar : line->handset) = v;
        } else if (k == "expires") {
            if (!ToInt(v, 60, 86400, line->expires))
                fault(e.line, "expires must lie from 60 to 86400 seconds");
        } else {
            fault(e.line, "unknown setting \"" + k + "\"");
        }
    }
    std::set<std::string> users, modems;
    for (SipLineConf& l : conf.lines) {
        if (l.user.empty())
            faults.push_back("line \"" + l.modem + "\" has no user");
        else if (!users.insert(l.user).second)
            faults.push_back("two lines answer to the user \"" + l.user + "\"");
        if (!modems.insert(l.modem).second)
            faults.push_back("two sections for the line \"" + l.modem + "\"");
        if (l.authUser.empty())
            l.authUser = l.user;
        if (l.domain.empty() && !l.registrar.empty())
            l.domain = UriHost(l.registrar);
    }
    if (!faults.empty())
        return false;
    out = std::move(conf);
    return true;
}
} // namespace dict::sipline
