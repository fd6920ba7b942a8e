/*
 * Keeps a joystick's state as key=value text in one file per slot. The writer class holds the
 * state in memory and rewrites the whole file on construction and on each change, then unlinks it
 * when destroyed. Readers open the slot's path, take in a bounded amount of text and parse it into
 * a fresh state, so nothing is cached between reads.
 */
#include "JoyVirtual.h"

#include "Root.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace dict::mm {
namespace {
constexpr size_t kMaxFile = 4096;

bool ParseUInt(const std::string& s, UINT& out) {
    // Ten characters are enough for 4294967295 and for 0xFFFFFFFF. Base 0 below also takes hex and
    // octal, so "0x10" gives 16 and "010" gives 8.
    if (s.empty() || s.size() > 10)
        return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 0);
    if (!end || *end != '\0' || v > 0xFFFFFFFFul)
        return false;
    out = static_cast<UINT>(v);
    return true;
}
} // namespace

bool ParseJoyVirtual(const std::string& text, JoyVirtualState& out) {
    if (text.size() > kMaxFile)
        return false;
    // Parsing fills a local state, so out stays untouched on failure and absent keys keep their
    // defaults.
    JoyVirtualState s;
    bool named = false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        UINT v = 0;
        if (key == "name") {
            s.name = value.substr(0, 31);
            named = true;
        } else if (key == "buttons" && ParseUInt(value, v))
            s.buttons = v > 32 ? 32 : v;
        else if (key == "state" && ParseUInt(value, v))
            s.state = v;
        else if (key == "plugged" && ParseUInt(value, v))
            s.plugged = v != 0;
    }
    if (!named)
        return false;
    out = s;
    return true;
}

std::string FormatJoyVirtual(const JoyVirtualState& s) {
    std::ostringstream o;
    o << "name=" << s.name << "\nbuttons=" << s.buttons << "\nstate=" << s.state
      << "\nplugged=" << (s.plugged ? 1 : 0) << "\n";
    return o.str();
}

std::string JoyVirtualPath(UINT index) {
    return SubDir(RuntimeDir(), "joystick") + "/js" + std::to_string(index);
}

bool ReadJoyVirtual(UINT index, JoyVirtualState& out) {
    std::ifstream f(JoyVirtualPath(index), std::ios::binary);
    if (!f)
        return false;
    // One byte more than the limit is requested, so an oversized file arrives as 4097 bytes and is
    // refused, not parsed as a cut-off text.
    std::string text(kMaxFile + 1, '\0');
    f.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(f.gcount()));
    return ParseJoyVirtual(text, out);
}

JoyVirtual::JoyVirtual(UINT index, const std::string& name, UINT buttons) : m_index(index) {
    m_state.name = name;
    m_state.buttons = buttons;
    Write();
}

JoyVirtual::~JoyVirtual() {
    ::unlink(JoyVirtualPath(m_index).c_str());
}

void JoyVirtual::SetButtons(UINT state) {
    m_state.state = state;
    Write();
}

void JoyVirtual::SetPlugged(bool plugged) {
    m_state.plugged = plugged;
    Write();
}

void JoyVirtual::Write() {
    std::string path = JoyVirtualPath(m_index);
    std::string tmp = path + ".new";
    {
        // The inner block closes and so flushes the stream before the rename; a reader then finds
        // either the old text or the new one.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << FormatJoyVirtual(m_state);
    }
    std::rename(tmp.c_str(), path.c_str());
}
} // namespace dict::mm
