// The virtual sound devices of a configuration file (the format is in MmBackend.h): capture from a
// generator or a WAV file, playback into a WAV file, mixers with lines and controls in memory.

#include "ConfigText.h"
#include "CLocale.h"
#include "MmBackend.h"
#include "PaceClock.h"
#include "WavImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <locale>
#include <map>
#include <sstream>

namespace dict::mm {
namespace {

// Reads numbers separated by blanks and stops at the first thing that is none: "8000 x 16000"
// gives 8000 alone, and text without a leading number gives an empty list.
std::vector<long> Numbers(const std::string& s) {
    std::vector<long> v;
    std::istringstream in(s);
    long x;
    while (in >> x)
        v.push_back(x);
    return v;
}

// One bracketed header of the configuration with the settings below it. Lookups do not fail: a
// missing key gives the default, and so does a value that GetInt cannot read as a number, such as
// "loop = yes".
struct Section {
    std::string kind, name;
    std::map<std::string, std::string> keys;
    std::string Get(const std::string& k, const std::string& def = "") const {
        auto it = keys.find(k);
        return it == keys.end() ? def : it->second;
    }
    long GetInt(const std::string& k, long def) const {
        auto v = Numbers(Get(k));
        return v.empty() ? def : v[0];
    }
};

// A wave device as configured. A list given in the file replaces the default one whole, and a
// format is taken when its rate, sample size and channel count each stand in their list, in
// whatever combination.
struct VirtualDev {
    WaveDeviceInfo info;
    Section conf;
    std::vector<long> rates{8000, 11025, 16000, 22050, 32000, 44100, 48000};
    std::vector<long> bits{8, 16};
    std::vector<long> channels{1, 2};
    // Set by the configuration alone; opening a stream does not change it.
    bool busy = false;
    bool Takes(const WAVEFORMATEX& f) const {
        auto has = [](const std::vector<long>& v, long x) {
            return std::find(v.begin(), v.end(), x) != v.end();
        };
        return has(rates, f.nSamplesPerSec) && has(bits, f.wBitsPerSample) && has(channels, f.nChannels);
    }
};

// Samples travel at 16-bit scale and are narrowed here. An 8-bit WAV sample is unsigned with
// silence at 128, so -32768 becomes 0, 0 becomes 128 and 32767 becomes 255.
void PutSample(BYTE* p, WORD bits, int v) {
    v = std::clamp(v, -32768, 32767);
    if (bits == 8) {
        *p = static_cast<BYTE>((v >> 8) + 128);
    } else {
        p[0] = static_cast<BYTE>(v & 0xFF);
        p[1] = static_cast<BYTE>((v >> 8) & 0xFF);
    }
}

// A recording computed from a frame counter: each frame's sound follows from its number since the
// open, so blocks of different sizes join without a seam. The counter also runs on while the mixer
// silences the device, so a tone or file continues where it would have been by then.
class CaptureStream : public PcmStream {
public:
    CaptureStream(const WAVEFORMATEX& f, const Section& s, double speed, const std::string& baseDir,
                  std::shared_ptr<MixerDevice> mixer = nullptr)
        : m_f(f), m_pacer(f.nAvgBytesPerSec, speed), m_realTime(speed > 0), m_mixer(std::move(mixer)),
          m_carrier(s.Get("line_source", "")) {
        // The first word picks the generator and the rest are its arguments: "tone 1000 30" is
        // 1000 Hz at 30 percent of full scale.
        std::istringstream in(s.Get("source", "silence"));
        in >> m_kind;
        if (m_kind == "tone") {
            in >> m_freq;
            // A failed extraction can leave 0 in the variable, which would make the tone silent,
            // so the default is put back.
            if (!(in >> m_amp))
                m_amp = 50;
        } else if (m_kind == "file") {
            std::string path;
            // The whole rest of the line is taken, so that a path may contain blanks.
            std::getline(in, path);
            path = TrimBlanks(path);
            // A relative path starts at the configuration file's directory, not at the process's
            // working directory.
            if (!path.empty() && path[0] != '/')
                path = baseDir + "/" + path;
            m_loop = s.GetInt("loop", 0) != 0;
            // A file that cannot be loaded does not fail the open; the device then records
            // silence.
            if (!LoadPcmWav(path, m_src))
                m_kind = "silence";
        }
    }
    size_t Read(BYTE* p, size_t n) override {
        size_t frame = m_f.nBlockAlign;
        size_t frames = n / frame;
        // Asked once for each block, so a change of the recording source is heard from the next
        // read on.
        const bool live = Carries();
        for (size_t i = 0; i < frames; ++i) {
            for (WORD c = 0; c < m_f.nChannels; ++c)
                PutSample(p + i * frame + c * (m_f.wBitsPerSample / 8), m_f.wBitsPerSample,
                          live ? Sample(c) : 0);
            ++m_n;
        }
        // The wait comes after the block is filled, so the read returns when the time the block
        // covers has passed, as with a card's buffer.
        m_pacer.Pass(frames * frame);
        return frames * frame;
    }
    bool Write(const BYTE*, size_t) override { return false; }
    bool RealTime() const override { return m_realTime; }

private:
    // With "line_source" the sound comes only through that input line of the device's mixer:
    // while the recording source selects another line the device records silence.
    bool Carries() {
        if (m_carrier.empty() || !m_mixer)
            return true;
        // Held while the selection is read, because the controls belong to the mixer, which the
        // backend hands out to others as well.
        std::lock_guard<std::recursive_mutex> g(m_mixer->lock);
        // The first selector found decides. Its values and items run in parallel, one pair for
        // each source line, and an item's second part is the line's name.
        for (const MixControl& c : m_mixer->controls) {
            if (c.type != MIXERCONTROL_CONTROLTYPE_MUX && c.type != MIXERCONTROL_CONTROLTYPE_MIXER)
                continue;
            for (size_t i = 0; i < c.items.size() && i < c.values.size(); ++i)
                if (c.values[i] && c.items[i].second == m_carrier)
                    return true;
            return false;
        }
        // A mixer without a selector cannot turn the line off, so the sound passes.
        return true;
    }

    int Sample(WORD channel) {
        if (m_kind == "tone") {
            // The same value goes to each channel; an amplitude of 50 peaks at about 16383.
            double v =
                m_amp / 100.0 * std::sin(2 * M_PI * m_freq * static_cast<double>(m_n) / m_f.nSamplesPerSec);
            return static_cast<int>(v * 32767);
        }
        if (m_kind == "file" && m_src.frames > 0) {
            // Rate conversion picks the source frame at or before this time, without
            // interpolation: for an 8000 Hz file on a 16000 Hz device, frames 4 and 5 both take
            // source frame 2.
            unsigned long long idx = m_n * m_src.rate / m_f.nSamplesPerSec;
            if (idx >= m_src.frames) {
                if (!m_loop)
                    return 0;
                // The position wraps for a looping file; without the loop, what follows the file's
                // end is silence.
                idx %= m_src.frames;
            }
            return m_src.Get(idx, channel, m_f.nChannels);
        }
        return 0;
    }

    WAVEFORMATEX m_f;
    PaceClock m_pacer;
    // False at speed 0, where the pacer lets each block through at once.
    bool m_realTime;
    std::string m_kind;
    double m_freq = 440, m_amp = 50;
    bool m_loop = false;
    PcmSource m_src;
    unsigned long long m_n = 0;
    std::shared_ptr<MixerDevice> m_mixer;
    std::string m_carrier;
};

// Playback that may write a WAV file. With no path, or one that cannot be opened, the sound is
// dropped, but writes still succeed and are still paced.
class PlaybackStream : public PcmStream {
public:
    PlaybackStream(const WAVEFORMATEX& f, const std::string& path, double speed)
        : m_pacer(f.nAvgBytesPerSec, speed), m_realTime(speed > 0) {
        if (!path.empty())
            m_file = std::fopen(path.c_str(), "wb");
        if (m_file) {
            // Written with a data length of 0 and flushed, so the file is already a complete,
            // empty WAV before the first block comes.
            auto hdr = MakePcmWavHeader(f, 0);
            std::fwrite(hdr.data(), 1, hdr.size(), m_file);
            m_hdr = hdr.size();
            std::fflush(m_file);
        }
    }
    ~PlaybackStream() override {
        if (m_file)
            std::fclose(m_file);
    }
    size_t Read(BYTE*, size_t) override { return 0; }
    bool Write(const BYTE* p, size_t n) override {
        if (m_file) {
            std::fwrite(p, 1, n, m_file);
            m_data += n;
            // keep the sizes right after every write, so the file is whole while the device plays
            std::fseek(m_file, 4, SEEK_SET);
            // The size at offset 4 counts everything behind it, so the first 8 bytes are left out.
            // With a 44-byte header, 1000 bytes of sound give 1036 here and 1000 in the data size,
            // which fills the header's last 4 bytes.
            PutLe32(static_cast<DWORD>(m_hdr - 8 + m_data));
            std::fseek(m_file, static_cast<long>(m_hdr - 4), SEEK_SET);
            PutLe32(static_cast<DWORD>(m_data));
            // Back to the end, or the next block would overwrite the start of the sound.
            std::fseek(m_file, 0, SEEK_END);
            std::fflush(m_file);
        }
        m_pacer.Pass(n);
        return true;
    }
    bool RealTime() const override { return m_realTime; }

private:
    // WAV sizes are little-endian; spelling out the bytes keeps them so on a host of either byte
    // order.
    void PutLe32(DWORD v) {
        BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
        std::fwrite(b, 1, 4, m_file);
    }
    std::FILE* m_file = nullptr;
    size_t m_hdr = 0, m_data = 0;
    PaceClock m_pacer;
    bool m_realTime;
};

// An unknown word does not reject the source; its line is listed with the undefined type.
DWORD SourceType(const std::string& kind) {
    static const std::map<std::string, DWORD> k = {
        {"mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},   {"line", MIXERLINE_COMPONENTTYPE_SRC_LINE},
        {"cd", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC},   {"wave", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},
        {"aux", MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY},    {"digital", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
        {"synth", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER}};
    auto it = k.find(kind);
    return it == k.end() ? MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED : it->second;
}

// "mic:Microphone, line:Line In" -> (type, name) pairs
std::vector<std::pair<DWORD, std::string>> SourceList(const std::string& s) {
    std::vector<std::pair<DWORD, std::string>> v;
    std::istringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = TrimBlanks(item);
        if (item.empty())
            continue;
        // The first colon splits type from name, so "mic:Front: left" is a microphone named
        // "Front: left". Without a colon the whole item is the name.
        auto c = item.find(':');
        if (c == std::string::npos)
            v.emplace_back(MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED, item);
        else
            v.emplace_back(SourceType(TrimBlanks(item.substr(0, c))), TrimBlanks(item.substr(c + 1)));
    }
    return v;
}

// Builds the mixer from top to bottom: a playback and a recording destination, the source lines
// under each, and the controls of every line. The settings choose which of them exist, so that a
// configuration can imitate cards with differently arranged mixers.
std::shared_ptr<MixerDevice> BuildMixer(const Section& s) {
    auto m = std::make_shared<MixerDevice>();
    m->name = s.name.substr(0, MAXPNAMELEN - 1);
    DWORD vmax = static_cast<DWORD>(s.GetInt("volume_max", 65535));
    // Volumes start at half of the range: 32767 for the default maximum of 65535.
    LONG vdef = static_cast<LONG>(vmax / 2);
    std::string boost = s.Get("boost", "none");
    auto plays = SourceList(s.Get("play_sources", "wave:Wave, mic:Microphone"));
    auto recs = SourceList(s.Get("record_sources", "mic:Microphone, line:Line In"));
    std::string select = s.Get("record_select", "mux");
    DWORD boostType = s.Get("boost_type", "onoff") == "loudness" ? MIXERCONTROL_CONTROLTYPE_LOUDNESS
                                                                 : MIXERCONTROL_CONTROLTYPE_ONOFF;
    DWORD spkType = static_cast<DWORD>(s.GetInt("speakers_type", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS));
    DWORD recType = static_cast<DWORD>(s.GetInt("recording_type", MIXERLINE_COMPONENTTYPE_DST_WAVEIN));

    // An empty source list alone does not remove the destination; "speakers = 0" is needed too,
    // and has no effect while there are sources. The recording side follows the same rule with
    // "recording".
    if (!plays.empty() || s.Get("speakers", "1") != "0") {
        size_t d = m->AddDestination(spkType, "Master Volume", 2);
        m->AddControl(d, MIXERCONTROL_CONTROLTYPE_VOLUME, "Master Volume", 0, vmax, {vdef, vdef});
        m->AddControl(d, MIXERCONTROL_CONTROLTYPE_MUTE, "Master Mute", 0, 1, {0});
        for (auto& [type, name] : plays) {
            // Microphones are mono and other sources stereo. The volume below takes one value per
            // channel, while a mute has a single one for the line.
            size_t l = m->AddSource(d, type, name, type == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE ? 1 : 2);
            m->AddControl(l, MIXERCONTROL_CONTROLTYPE_VOLUME, name + " Volume", 0, vmax,
                          std::vector<LONG>(m->lines[l].channels, vdef));
            m->AddControl(l, MIXERCONTROL_CONTROLTYPE_MUTE, name + " Mute", 0, 1, {0});
            if (type == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE && boost == "play")
                m->AddControl(l, boostType, "Mic Boost", 0, 1, {0});
        }
    }
    if (!recs.empty() || s.Get("recording", "1") != "0") {
        size_t d = m->AddDestination(recType, "Recording Control", 2);
        std::vector<size_t> srcLines;
        for (auto& [type, name] : recs) {
            size_t l = m->AddSource(d, type, name, type == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE ? 1 : 2);
            srcLines.push_back(l);
            m->AddControl(l, MIXERCONTROL_CONTROLTYPE_VOLUME, name + " Capture", 0, vmax,
                          std::vector<LONG>(m->lines[l].channels, vdef));
            // In this mode each source's mute stands in for a selector: the first source starts
            // open and the others muted. The line was added to srcLines above, so front() exists
            // even for the first.
            if (select == "mute")
                m->AddControl(l, MIXERCONTROL_CONTROLTYPE_MUTE, name + " Mute", 0, 1,
                              {l == srcLines.front() ? 0 : 1});
            if (type == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE && boost == "record")
                m->AddControl(l, boostType, "Mic Boost", 0, 1, {0});
        }
        m->AddControl(d, MIXERCONTROL_CONTROLTYPE_VOLUME, "Capture Volume", 0, vmax, {vdef, vdef});
        // A value other than "mux" or "mixer" creates no selector, and a capture device with
        // "line_source" then hears its line without a condition.
        if (select == "mux" || select == "mixer") {
            DWORD type = select == "mux" ? MIXERCONTROL_CONTROLTYPE_MUX : MIXERCONTROL_CONTROLTYPE_MIXER;
            // One value per source line, with the first source selected at the start; with no
            // sources the list stays empty.
            std::vector<LONG> v(srcLines.size(), 0);
            if (!v.empty())
                v[0] = 1;
            size_t c = m->AddControl(d, type, "Recording Source", 0, 1, v);
            // Items are added in the order of the values, because CaptureStream matches the two by
            // index and compares the name with "line_source".
            for (size_t l : srcLines)
                m->controls[c].items.emplace_back(m->lines[l].id, m->lines[l].name);
            m->controls[c].maximum = 1;
        }
    }
    return m;
}

// Reads the configuration once, in the constructor, and keeps the result for its lifetime. A
// device's id is its place among the sections of its direction, and m_in and m_inInfo, like m_out
// and m_outInfo, share that index.
class VirtualBackend : public Backend {
public:
    explicit VirtualBackend(const std::string& path) {
        auto slash = path.rfind('/');
        // A path without a slash lies in the working directory.
        m_dir = slash == std::string::npos ? "." : path.substr(0, slash);
        // The first section has no header: it collects the settings that stand before any header,
        // such as "speed", and gives back() something to refer to.
        std::vector<Section> sections(1);
        std::vector<ConfigEntry> entries;
        ParseConfigText(ReadConfigText(path), entries);
        for (ConfigEntry& e : entries) {
            if (e.kind == ConfigEntry::Kind::Section) {
                Section s;
                s.kind = std::move(e.key);
                s.name = std::move(e.value);
                sections.push_back(std::move(s));
            } else if (e.kind == ConfigEntry::Kind::Setting) {
                // A key repeated within a section keeps its last value.
                sections.back().keys[e.key] = std::move(e.value);
            }
        }
        {
            // 0 runs without waiting; what is no number at all, a negative one or one beyond any sense
            // plays in real time
            const std::string text = sections[0].Get("speed", "1");
            char* end = nullptr;
            const double v = dict::StrToDouble(text.c_str(), &end);
            m_speed = end != text.c_str() && std::isfinite(v) && v >= 0 && v <= 1000 ? v : 1.0;
        }
        // Mixers are built in a pass of their own, so that a wave device may name one that stands
        // further down in the file.
        for (auto& s : sections)
            if (s.kind == "mixer")
                m_mixers.push_back(BuildMixer(s));
        for (auto& s : sections) {
            if (s.kind != "wavein" && s.kind != "waveout")
                continue;
            VirtualDev d;
            d.conf = s;
            d.info.name = s.name.substr(0, MAXPNAMELEN - 1);
            if (!s.Get("rates").empty())
                d.rates = Numbers(s.Get("rates"));
            if (!s.Get("bits").empty())
                d.bits = Numbers(s.Get("bits"));
            if (!s.Get("channels").empty())
                d.channels = Numbers(s.Get("channels"));
            d.busy = s.GetInt("busy", 0) != 0;
            if (s.GetInt("enabled", 1) == 0)
                d.info.capsError = MMSYSERR_NOTENABLED;
            // A nonzero "caps_error" replaces the code set by "enabled = 0". Query refuses a
            // device just for MMSYSERR_NOTENABLED, so one with another code can still be opened.
            if (long e = s.GetInt("caps_error", 0))
                d.info.capsError = static_cast<MMRESULT>(e);
            std::string mixer = s.Get("mixer");
            // When several mixers share the name, the last one wins.
            for (size_t i = 0; i < m_mixers.size(); ++i)
                if (!mixer.empty() && m_mixers[i]->name == mixer)
                    d.info.mixer = static_cast<int>(i);
            // A list without a readable number is empty, and max_element would then return the
            // end, which must not be dereferenced.
            d.info.channels =
                d.channels.empty()
                    ? 0
                    : static_cast<WORD>(*std::max_element(d.channels.begin(), d.channels.end()));
            // Collects the format bits of every combination of the three lists, matching what
            // Takes accepts.
            for (long r : d.rates)
                for (long b : d.bits)
                    for (long c : d.channels)
                        d.info.formats |=
                            FormatBit(static_cast<DWORD>(r), static_cast<WORD>(b), static_cast<WORD>(c));
            (s.kind == "wavein" ? m_in : m_out).push_back(d);
        }
        // Devices returns references to these lists, so they are filled once here and not changed
        // afterwards.
        for (auto& d : m_in)
            m_inInfo.push_back(d.info);
        for (auto& d : m_out)
            m_outInfo.push_back(d.info);
    }

    const std::vector<WaveDeviceInfo>& Devices(bool capture) override {
        return capture ? m_inInfo : m_outInfo;
    }

    // The order of the checks sets which error a caller sees: a bad id first, then a disabled
    // device, then the format.
    MMRESULT Query(bool capture, UINT id, const WAVEFORMATEX& f) override {
        auto& v = capture ? m_in : m_out;
        if (id >= v.size())
            return MMSYSERR_BADDEVICEID;
        if (v[id].info.capsError == MMSYSERR_NOTENABLED)
            return MMSYSERR_NOTENABLED;
        return v[id].Takes(f) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
    }

    MMRESULT Open(bool capture, UINT id, const WAVEFORMATEX& f, std::unique_ptr<PcmStream>& out) override {
        if (MMRESULT r = Query(capture, id, f))
            return r;
        auto& d = (capture ? m_in : m_out)[id];
        // Checked after Query, so a busy device still answers format questions, and an unsuitable
        // format is reported as such rather than as a device in use.
        if (d.busy)
            return MMSYSERR_ALLOCATED;
        if (capture) {
            std::shared_ptr<MixerDevice> mixer;
            // The stream gets a shared reference to the mixer itself, so it sees later changes of
            // the recording source and keeps the mixer alive while it is open.
            if (d.info.mixer >= 0 && static_cast<size_t>(d.info.mixer) < m_mixers.size())
                mixer = m_mixers[static_cast<size_t>(d.info.mixer)];
            out = std::make_unique<CaptureStream>(f, d.conf, m_speed, m_dir, mixer);
        } else {
            // Without a "file" setting the path stays empty, and the stream plays into nothing.
            std::string file = d.conf.Get("file");
            if (!file.empty() && file[0] != '/')
                file = m_dir + "/" + file;
            out = std::make_unique<PlaybackStream>(f, file, m_speed);
        }
        return MMSYSERR_NOERROR;
    }

    std::vector<std::shared_ptr<MixerDevice>>& Mixers() override { return m_mixers; }

private:
    std::string m_dir;
    double m_speed = 1;
    std::vector<VirtualDev> m_in, m_out;
    std::vector<WaveDeviceInfo> m_inInfo, m_outInfo;
    std::vector<std::shared_ptr<MixerDevice>> m_mixers;
};
} // namespace

std::unique_ptr<Backend> MakeVirtualBackend(const std::string& configPath) {
    return std::make_unique<VirtualBackend>(configPath);
}
} // namespace dict::mm
