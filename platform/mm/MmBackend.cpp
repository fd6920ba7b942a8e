/*
 * Picks and owns the one backend of the process, checks PCM formats for the backends, and builds
 * the line and control tables of a mixer. TheBackend creates the backend on the first call under
 * g_lock: the configuration path is looked up, the file decides between virtual and ALSA, and the
 * result is wrapped with the modem devices. Mixer tables are built from the top down, since
 * AddSource and AddControl take the index that an earlier AddDestination or AddSource returned.
 */
#include "MmBackend.h"

#include "ConfigText.h"

#include "Root.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace dict::mm {
namespace {
std::mutex g_lock;
std::unique_ptr<Backend> g_backend;

std::string ConfigPath() {
    const char* e = std::getenv("DICT_SOUND_CONF");
    if (e && *e)
        return e;
    return ConfigDir() + "/sound.conf";
}

// "backend = alsa" among the settings before the first section.
bool WantsAlsa(const std::string& path) {
    std::vector<ConfigEntry> entries;
    ParseConfigText(ReadConfigText(path), entries);
    for (const ConfigEntry& e : entries) {
        if (e.kind == ConfigEntry::Kind::Section)
            break;
        // The first backend setting decides; a later one is not looked at.
        if (e.kind == ConfigEntry::Kind::Setting && e.key == "backend")
            return e.value == "alsa";
    }
    return false;
}
} // namespace

Backend& TheBackend() {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_backend) {
        std::string path = ConfigPath();
        struct stat st {};
        // A path that stat cannot find leads to ALSA without any parsing.
        if (::stat(path.c_str(), &st) == 0 && !WantsAlsa(path))
            g_backend = MakeVirtualBackend(path);
        else
            g_backend = MakeAlsaBackend();
        g_backend = WithModems(std::move(g_backend));
    }
    return *g_backend;
}

void ResetBackend() {
    std::lock_guard<std::mutex> g(g_lock);
    g_backend.reset();
}

bool IsPlainPcm(const WAVEFORMATEX& f) {
    if (f.wFormatTag != WAVE_FORMAT_PCM)
        return false;
    if ((f.wBitsPerSample != 8 && f.wBitsPerSample != 16) || f.nChannels < 1 || f.nChannels > 2)
        return false;
    if (f.nSamplesPerSec < 1000 || f.nSamplesPerSec > 192000)
        return false;
    if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8)
        return false;
    // For 44100 Hz, 16-bit stereo the block is 4 bytes and the rate 176400 bytes a second.
    return f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

DWORD FormatBit(DWORD rate, WORD bits, WORD channels) {
    int r = rate == 11025 ? 0 : rate == 22050 ? 1 : rate == 44100 ? 2 : -1;
    if (r < 0 || (bits != 8 && bits != 16) || channels < 1 || channels > 2)
        return 0;
    // Four bits per rate: 22050 Hz, 16-bit stereo gives 1 * 4 + 2 + 1 = 7, so 0x80.
    return 1u << (r * 4 + (bits == 16 ? 2 : 0) + (channels == 2 ? 1 : 0));
}

size_t MixerDevice::AddDestination(DWORD type, const std::string& n, DWORD channels) {
    MixLine l;
    l.destination = static_cast<DWORD>(destinations.size());
    // The high half 0xFFFF keeps destination ids apart from source ids, which hold the source
    // number there: destination 1 is 0xFFFF0001.
    l.id = 0xFFFF0000u | l.destination;
    l.componentType = type;
    l.channels = channels;
    l.name = n;
    l.shortName = n.substr(0, MIXER_SHORT_NAME_CHARS - 1);
    if (type == MIXERLINE_COMPONENTTYPE_DST_WAVEIN)
        l.targetType = MIXERLINE_TARGETTYPE_WAVEIN;
    else if (type == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)
        l.targetType = MIXERLINE_TARGETTYPE_WAVEOUT;
    lines.push_back(l);
    destinations.push_back(lines.size() - 1);
    return lines.size() - 1;
}

size_t MixerDevice::AddSource(size_t dest, DWORD type, const std::string& n, DWORD channels) {
    MixLine l;
    l.destination = lines[dest].destination;
    l.source = static_cast<DWORD>(lines[dest].sources.size());
    l.id = (l.source << 16) | l.destination;
    l.isSource = true;
    l.componentType = type;
    l.channels = channels;
    l.name = n;
    l.shortName = n.substr(0, MIXER_SHORT_NAME_CHARS - 1);
    if (type == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT)
        l.targetType = MIXERLINE_TARGETTYPE_WAVEOUT;
    lines.push_back(l);
    // push_back may have moved the array, so the destination is reached by index again and not
    // through a kept reference.
    lines[dest].sources.push_back(lines.size() - 1);
    return lines.size() - 1;
}

size_t MixerDevice::AddControl(size_t line, DWORD type, const std::string& n, DWORD min, DWORD max,
                               std::vector<LONG> values) {
    MixControl c;
    // One above the control's index, so the first control has id 1 and not 0.
    c.id = static_cast<DWORD>(controls.size() + 1);
    c.type = type;
    c.name = n;
    c.shortName = n.substr(0, MIXER_SHORT_NAME_CHARS - 1);
    c.minimum = min;
    c.maximum = max;
    c.steps = (type & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_FADER ? 32 : 0;
    c.values = std::move(values);
    controls.push_back(c);
    lines[line].controls.push_back(controls.size() - 1);
    return controls.size() - 1;
}
} // namespace dict::mm
