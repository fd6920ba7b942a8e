/*
 * Turns settings text into a SimConfig and checks it on the way. LoadConfig reads a file and hands
 * its text to ParseConfig, which goes through the entries once: those before the first section are
 * general, later ones go to the modem last named, through ApplyModemSetting. A closing pass over
 * the modems fills in wave device names and compares them. The first wrong entry ends the reading
 * with false and a message, and the output then holds only part of the settings. SimServer also
 * calls ApplyModemSetting for its fault command, so that function has to suit a modem already in
 * use.
 */
#include "SimConfig.h"

#include "CLocale.h"
#include "ConfigText.h"
#include "Root.h"
#include "Tapi.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace dict::linesim {
namespace {
constexpr size_t kMaxConfigBytes = 1024 * 1024;

// The whole text must be a number, so an empty value or "5x" fails. Base 0 lets the prefix decide:
// "0x10" is 16 and "010" is octal, 8. A number too large for long long comes back as the largest
// one, which the range checks of the callers then refuse.
bool Number(const std::string& s, long long& v) {
    if (s.empty())
        return false;
    char* end = nullptr;
    v = std::strtoll(s.c_str(), &end, 0);
    return end && *end == 0;
}

// A number counts as a code only from 0x80000000 to 0xFFFFFFFF; everything else is looked up as a
// name. Zero means that no such name exists, so a code handed back is not zero.
bool Code(const std::string& s, uint32_t& code) {
    long long v;
    if (Number(s, v) && v >= static_cast<long long>(0x80000000u) && v <= 0xFFFFFFFFll) {
        code = static_cast<uint32_t>(v);
        return true;
    }
    code = tapi::ErrorCodeOf(s.c_str());
    return code != 0;
}

// These names must match the texts SimServer::HandleRequest looks up. A name added only here would
// be accepted in the settings and have no effect.
const std::set<std::string> kRequests = {"open",         "answer",        "drop",
                                         "makecall",     "monitordigits", "setstatusmessages",
                                         "getdevconfig", "setdevconfig",  "devstatus"};

// Zero stands for a word that is not in the table; the word "unknown" is a mode with a bit of its
// own.
uint32_t MediaBit(const std::string& w) {
    static const std::map<std::string, uint32_t> bits = {
        {"unknown", 0x2},    {"interactivevoice", 0x4}, {"automatedvoice", 0x8},
        {"datamodem", 0x10}, {"g3fax", 0x20},           {"tdd", 0x40},
        {"g4fax", 0x80},     {"digitdata", 0x100},      {"teletex", 0x200},
        {"videotex", 0x400}, {"telex", 0x800},          {"mixed", 0x1000},
        {"adsi", 0x2000},    {"voiceview", 0x4000}};
    auto it = bits.find(w);
    return it == bits.end() ? 0 : it->second;
}
} // namespace

std::string DefaultConfigPath() {
    return ConfigDir() + "/linesim.conf";
}

bool ApplyModemSetting(ModemConfig& m, const std::string& key, const std::string& value, std::string& error) {
    long long v = 0;
    if (key == "port") {
        m.port = value;
    } else if (key == "classes") {
        // The list replaces the default classes instead of adding to them; an empty value leaves
        // the modem with none.
        m.classes.clear();
        std::istringstream in(value);
        std::string c;
        while (in >> c)
            m.classes.push_back(c);
    } else if (key == "media") {
        // A number is tried first, then words whose bits are combined: "automatedvoice datamodem"
        // gives 0x8 | 0x10, the same as "0x18".
        if (Number(value, v)) {
            m.media = static_cast<uint32_t>(v);
        } else {
            m.media = 0;
            std::istringstream in(value);
            std::string w;
            while (in >> w) {
                uint32_t b = MediaBit(w);
                if (!b) {
                    error = "unknown media mode '" + w + "'";
                    return false;
                }
                m.media |= b;
            }
        }
    } else if (key == "api") {
        if (!Number(value, v) || v <= 0 || v > 0xFFFFFFFFll) {
            error = "bad api version '" + value + "'";
            return false;
        }
        m.api = static_cast<uint32_t>(v);
    } else if (key == "wavein" || key == "waveout") {
        if (value.empty() || value.size() > 31) {
            error = "a wave device name has 1 to 31 characters";
            return false;
        }
        (key == "wavein" ? m.waveIn : m.waveOut) = value;
    } else if (key == "devconfig") {
        // -1 means no block at all, while 0 is a block that exists and is empty; SimServer tells
        // the two apart by the sign.
        if (value == "none") {
            m.devConfigSize = -1;
        } else if (Number(value, v) && v >= 0 && v <= 4096) {
            m.devConfigSize = static_cast<int>(v);
        } else {
            error = "devconfig is none or a size of 0 to 4096";
            return false;
        }
    } else if (key == "busy_opens") {
        if (!Number(value, v) || v < -1 || v > 1000000) {
            error = "busy_opens is -1 or a count";
            return false;
        }
        m.busyOpens = static_cast<int>(v);
    } else if (key.rfind("refuse.", 0) == 0 || key.rfind("reply.", 0) == 0) {
        // The third letter tells the prefixes apart, and 7 or 6 characters are cut:
        // "refuse.answer" and "reply.answer" both leave "answer".
        bool refuse = key[2] == 'f';
        std::string req = key.substr(refuse ? 7 : 6);
        if (!kRequests.count(req)) {
            error = "unknown request '" + req + "'";
            return false;
        }
        auto& table = refuse ? m.refuse : m.reply;
        // Clearing removes the entry, so the tables hold no zero codes. SimServer relies on this,
        // as it reads zero as "no fault".
        if (value == "0" || value == "none") {
            table.erase(req);
            return true;
        }
        uint32_t code;
        if (!Code(value, code)) {
            error = "unknown result code '" + value + "'";
            return false;
        }
        table[req] = code;
    } else {
        error = "unknown setting '" + key + "'";
        return false;
    }
    return true;
}

bool ParseConfig(const std::string& text, SimConfig& out, std::string& error) {
    out = SimConfig();
    std::vector<ConfigEntry> entries;
    if (!ParseConfigText(text, entries, kMaxConfigBytes)) {
        error = "the settings are too large";
        return false;
    }
    // Points into out.modems, whose elements may move when a modem is added; it is therefore set
    // anew right after each emplace_back.
    ModemConfig* cur = nullptr;
    int lineNo = 0;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(lineNo) + ": " + what;
        return false;
    };
    for (const ConfigEntry& e : entries) {
        lineNo = e.line;
        if (e.kind == ConfigEntry::Kind::Section) {
            if (!e.wellFormed || e.key != "modem")
                return fail("a section is [modem \"name\"]");
            const std::string& name = e.value;
            if (name.empty() || name.size() > 200)
                return fail("a modem name has 1 to 200 characters");
            // SimServer finds a modem by the first one with the name, so a second one would be out
            // of reach by name.
            for (const auto& m : out.modems)
                if (m.name == name)
                    return fail("the modem '" + name + "' is named twice");
            out.modems.emplace_back();
            cur = &out.modems.back();
            cur->name = name;
            continue;
        }
        if (e.kind != ConfigEntry::Kind::Setting)
            return fail("a setting is name = value");
        const std::string &key = e.key, &value = e.value;
        // Nothing leads back out of a section: "speed = 2" below a [modem] line is refused as an
        // unknown modem setting.
        if (cur) {
            std::string err;
            if (!ApplyModemSetting(*cur, key, value, err))
                return fail(err);
            continue;
        }
        long long v = 0;
        if (key == "speed") {
            char* end = nullptr;
            double d = dict::StrToDouble(value.c_str(), &end);
            if (!end || *end || d <= 0 || d > 100)
                return fail("speed is a number above 0, at most 100");
            out.speed = d;
        } else if (key == "ring_ms" || key == "max_rings" || key == "connect_ms") {
            // Only connect_ms may be 0, which connects without delay. The upper bound of 600000
            // holds for all three, for max_rings as a count.
            if (!Number(value, v) || v < (key == "connect_ms" ? 0 : 1) || v > 600000)
                return fail("bad value for " + key);
            (key == "ring_ms"     ? out.ringMs
             : key == "max_rings" ? out.maxRings
                                  : out.connectMs) = static_cast<int>(v);
        } else {
            return fail("unknown setting '" + key + "'");
        }
    }
    std::set<std::string> waves;
    // Default names can be given only now, as they follow the position in the file and not the
    // modem's name. Recording and playback names share one set, so a recording device may not be
    // called like a playback device either, nor like another modem's default name.
    for (size_t i = 0; i < out.modems.size(); ++i) {
        auto& m = out.modems[i];
        std::string base = "Modem " + std::to_string(i + 1);
        if (m.waveIn.empty())
            m.waveIn = base + " Line Record";
        if (m.waveOut.empty())
            m.waveOut = base + " Line Playback";
        if (!waves.insert(m.waveIn).second || !waves.insert(m.waveOut).second) {
            error = "the wave device names of the modems must differ";
            return false;
        }
    }
    return true;
}

bool LoadConfig(const std::string& path, SimConfig& out, std::string& error) {
    std::ifstream f(path);
    if (!f) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream s;
    s << f.rdbuf();
    if (s.str().size() > kMaxConfigBytes) {
        error = path + " is too large";
        return false;
    }
    return ParseConfig(s.str(), out, error);
}
} // namespace dict::linesim
