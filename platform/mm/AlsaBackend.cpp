// The sound cards through ALSA: the PCM devices of the device hints, formats tested with the
// hardware parameters, one stream per open device, and each card's simple mixer shaped as a
// speaker destination and a recording destination.

#include "MmBackend.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace dict::mm {
namespace {

// Lists ALSA's cards and PCM devices once, in the backend's constructor, and serves streams and
// mixers from those lists. Cards are loaded first because each device records the index of its
// card's mixer. Query and Open share OpenPcm and Configure; Query closes the handle again, while
// Open hands it to an AlsaStream that owns it from then on. A mixer control's backendRef leads to
// the ALSA element that Refresh reads and Store writes. A device id is a position in two parallel
// lists, so an AlsaDev and its WaveDeviceInfo must be added together.
struct AlsaDev {
    std::string pcm; // ALSA's name
    int card = -1;
};

// Wave data holds 8-bit samples unsigned and 16-bit ones signed. Callers are to pass 8 or 16:
// every value but 8 gives S16_LE.
snd_pcm_format_t PcmFormat(WORD bits) {
    return bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

// ALSA returns negated errno values, hence the minus signs. A device in use can answer a
// non-blocking open with either of the first two.
MMRESULT OpenCode(int err) {
    if (err == -EBUSY || err == -EAGAIN)
        return MMSYSERR_ALLOCATED;
    if (err == -ENOENT || err == -ENODEV || err == -ENXIO)
        return MMSYSERR_NODRIVER;
    return MMSYSERR_ERROR;
}

// Sets the stream's parameters; with test only, asks whether the device would take them.
MMRESULT Configure(snd_pcm_t* pcm, const WAVEFORMATEX& f, bool test) {
    snd_pcm_hw_params_t* hw;
    // Allocated on this function's stack, so no return path has to free it.
    snd_pcm_hw_params_alloca(&hw);
    if (snd_pcm_hw_params_any(pcm, hw) < 0)
        return MMSYSERR_ERROR;
    // Starting from everything the device can do, each call narrows the choice, and one that
    // leaves nothing fails. The rate is set with direction 0 and not with the "near" call, so a
    // device that would run at another rate is refused and does not play at the wrong speed.
    if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm, hw, PcmFormat(f.wBitsPerSample)) < 0 ||
        snd_pcm_hw_params_set_channels(pcm, hw, f.nChannels) < 0 ||
        snd_pcm_hw_params_set_rate(pcm, hw, f.nSamplesPerSec, 0) < 0)
        return WAVERR_BADFORMAT;
    // Stops before snd_pcm_hw_params, so a test installs nothing on the device.
    if (test)
        return MMSYSERR_NOERROR;
    // Wishes, not demands: the device may pick near values. At 8000 Hz they come to a buffer of
    // 1600 frames and periods of 160.
    unsigned int bufferUs = 200000, periodUs = 20000;
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferUs, nullptr);
    snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, nullptr);
    if (snd_pcm_hw_params(pcm, hw) < 0)
        return WAVERR_BADFORMAT;
    return MMSYSERR_NOERROR;
}

class AlsaStream : public PcmStream {
public:
    // Takes over the handle, which must already be configured. nBlockAlign must not be 0, since
    // Move divides by it.
    AlsaStream(snd_pcm_t* pcm, const WAVEFORMATEX& f) : m_pcm(pcm), m_frame(f.nBlockAlign) {}
    ~AlsaStream() override { snd_pcm_close(m_pcm); }
    size_t Read(BYTE* p, size_t n) override {
        return Move(
            n, [&](size_t done, snd_pcm_uframes_t frames) { return snd_pcm_readi(m_pcm, p + done, frames); });
    }
    bool Write(const BYTE* p, size_t n) override {
        // Cutting n here also keeps the comparison right: with 2-byte frames, 1601 becomes 1600,
        // which Move can return in full. Against 1601 the result would be false though all whole
        // frames were played.
        n -= n % m_frame; // a client's buffer may end in part of a frame, which is not played
        return Move(n, [&](size_t done, snd_pcm_uframes_t frames) {
                   return snd_pcm_writei(m_pcm, p + done, frames);
               }) == n;
    }
    void Halt() override {
        // Dropping throws away queued frames at once but leaves the stream stopped; preparing it
        // again lets the next Read or Write go on.
        snd_pcm_drop(m_pcm);
        snd_pcm_prepare(m_pcm);
    }
    // Waits until the queued frames have been played, as Open has put the handle into blocking
    // mode.
    void Drain() override { snd_pcm_drain(m_pcm); }

private:
    // Moves the whole frames of n bytes through transfer(bytes done, frames), recovering from
    // overruns and underruns: the bytes moved, fewer where the device stops or fails.
    template <class Transfer> size_t Move(size_t n, Transfer transfer) {
        n -= n % m_frame;
        size_t done = 0;
        while (done < n) {
            // done counts bytes, while ALSA counts frames. With 4-byte frames and n = 4002, n is
            // cut to 4000 and 1000 frames are asked for; if 600 move, done is 2400 and the next
            // round asks for 400.
            snd_pcm_sframes_t r = transfer(done, (n - done) / m_frame);
            if (r < 0) {
                // After a successful recovery the same position is tried again, as done has not
                // moved. Errors that snd_pcm_recover does not handle come back negative and end
                // the loop. The 1 keeps it from printing messages.
                if (snd_pcm_recover(m_pcm, static_cast<int>(r), 1) < 0)
                    break;
                continue;
            }
            // Without this, a device that takes or gives nothing would keep the loop running
            // forever.
            if (r == 0)
                break;
            done += static_cast<size_t>(r) * m_frame;
        }
        return done;
    }

    snd_pcm_t* m_pcm;
    size_t m_frame;
};

// ---- the mixer of one card ----

DWORD SourceTypeOf(const std::string& n) {
    // Matches parts of names, case included, and the first hit wins. The microphone is tested
    // first, so "Mic/Line" counts as a microphone; Build relies on that type to place the boost.
    auto has = [&](const char* s) { return n.find(s) != std::string::npos; };
    if (has("Mic"))
        return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    if (has("PCM") || has("Wave"))
        return MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    if (has("CD"))
        return MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
    if (has("Line"))
        return MIXERLINE_COMPONENTTYPE_SRC_LINE;
    if (has("Aux"))
        return MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY;
    return MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
}

// Turns a card's simple mixer elements into the lines and controls of MixerDevice. Load must
// succeed before Refresh or Store is used. The elements belong to m_mixer, so the pointers in
// m_refs are good only until it is closed.
class AlsaMixer : public MixerDevice {
public:
    enum Kind { PlayVolume, PlayMute, CaptureVolume, CaptureSelect, Boost, EnumSelect };
    // What a control needs to reach its element. min and max are ALSA's raw limits, while the
    // control's own values start at 0.
    struct Ref {
        snd_mixer_elem_t* elem;
        Kind kind;
        long min, max;
        std::vector<snd_mixer_elem_t*> items; // CaptureSelect: the element of each item
    };

    ~AlsaMixer() override {
        if (m_mixer)
            snd_mixer_close(m_mixer);
    }

    bool Load(int card) {
        std::string hw = "hw:" + std::to_string(card);
        if (snd_mixer_open(&m_mixer, 0) < 0)
            return false;
        // On failure the open mixer is left to the destructor, so a mixer that did not load only
        // has to be dropped.
        if (snd_mixer_attach(m_mixer, hw.c_str()) < 0 ||
            snd_mixer_selem_register(m_mixer, nullptr, nullptr) < 0 || snd_mixer_load(m_mixer) < 0)
            return false;
        char* cname = nullptr;
        name = snd_card_get_name(card, &cname) == 0 && cname ? cname : hw;
        // ALSA allocates the card name. It has been copied into name by now, and freeing null is
        // harmless when there was none.
        free(cname);
        // Leaves room for the closing null in a field of MAXPNAMELEN characters.
        name = name.substr(0, MAXPNAMELEN - 1);
        Build();
        return true;
    }

    MMRESULT Refresh(MixControl& c) override {
        // No element stands behind this control, so its stored values are already the current
        // ones.
        if (c.backendRef < 0)
            return MMSYSERR_NOERROR;
        // Takes in changes made by other programs; without it the calls below would return the
        // values cached earlier.
        snd_mixer_handle_events(m_mixer);
        Ref& r = m_refs[c.backendRef];
        // i means a channel for the volume kinds but an item for CaptureSelect and EnumSelect.
        // Channel ids 0 and 1 are front left and front right.
        for (size_t i = 0; i < c.values.size(); ++i) {
            auto ch = static_cast<snd_mixer_selem_channel_id_t>(i);
            long v = 0;
            int sw = 0;
            switch (r.kind) {
            case PlayVolume:
                snd_mixer_selem_get_playback_volume(r.elem, ch, &v);
                // Shifts the raw value to start at 0: in a range of 5 to 31, a raw 20 reads as 15.
                // Store adds min back.
                c.values[i] = static_cast<LONG>(v - r.min);
                break;
            case CaptureVolume:
                snd_mixer_selem_get_capture_volume(r.elem, ch, &v);
                c.values[i] = static_cast<LONG>(v - r.min);
                break;
            case PlayMute:
                snd_mixer_selem_get_playback_switch(r.elem, SND_MIXER_SCHN_FRONT_LEFT, &sw);
                // ALSA's switch is on when sound passes, so mute is its opposite.
                c.values[i] = sw ? 0 : 1;
                break;
            case Boost:
                // A boost may be a playback switch, a capture switch or just a small volume. In
                // the last case anything above the minimum counts as on: with a range of 0 to 3, a
                // raw 2 reads as 1.
                if (snd_mixer_selem_has_playback_switch(r.elem)) {
                    snd_mixer_selem_get_playback_switch(r.elem, SND_MIXER_SCHN_FRONT_LEFT, &sw);
                } else if (snd_mixer_selem_has_capture_switch(r.elem)) {
                    snd_mixer_selem_get_capture_switch(r.elem, SND_MIXER_SCHN_FRONT_LEFT, &sw);
                } else {
                    snd_mixer_selem_get_playback_volume(r.elem, SND_MIXER_SCHN_FRONT_LEFT, &v);
                    sw = v > r.min;
                }
                c.values[i] = sw ? 1 : 0;
                break;
            case CaptureSelect:
                // elem is null for this kind; the element comes from items, whose order is that of
                // the control's values.
                snd_mixer_selem_get_capture_switch(r.items[i], SND_MIXER_SCHN_FRONT_LEFT, &sw);
                c.values[i] = sw ? 1 : 0;
                break;
            case EnumSelect: {
                unsigned int item = 0;
                snd_mixer_selem_get_enum_item(r.elem, SND_MIXER_SCHN_FRONT_LEFT, &item);
                // Spreads the one chosen item over the values: item 2 of 4 gives 0, 0, 1, 0.
                c.values[i] = item == i ? 1 : 0;
                break;
            }
            }
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT Store(MixControl& c, const std::vector<LONG>& values) override {
        if (c.backendRef < 0)
            return MixerDevice::Store(c, values);
        Ref& r = m_refs[c.backendRef];
        int err = 0;
        // Ends at the first failing call. c.values is replaced only when every call succeeded, but
        // channels set before a failure keep their new level on the card.
        for (size_t i = 0; i < values.size() && err >= 0; ++i) {
            auto ch = static_cast<snd_mixer_selem_channel_id_t>(i);
            switch (r.kind) {
            case PlayVolume:
                err = snd_mixer_selem_set_playback_volume(r.elem, ch, values[i] + r.min);
                break;
            case CaptureVolume:
                err = snd_mixer_selem_set_capture_volume(r.elem, ch, values[i] + r.min);
                break;
            case PlayMute:
                // The control has a single value, so it switches all channels of the element
                // together.
                err = snd_mixer_selem_set_playback_switch_all(r.elem, values[i] ? 0 : 1);
                break;
            case Boost:
                // Tests in the same order as Refresh, so that a value is read back from where it
                // was written. On a volume, on means the highest step and off the lowest.
                if (snd_mixer_selem_has_playback_switch(r.elem))
                    err = snd_mixer_selem_set_playback_switch_all(r.elem, values[i]);
                else if (snd_mixer_selem_has_capture_switch(r.elem))
                    err = snd_mixer_selem_set_capture_switch_all(r.elem, values[i]);
                else
                    err = snd_mixer_selem_set_playback_volume_all(r.elem, values[i] ? r.max : r.min);
                break;
            case CaptureSelect:
                err = snd_mixer_selem_set_capture_switch_all(r.items[i], values[i]);
                break;
            case EnumSelect:
                // Choosing an item releases the one before, so zeros need no call. If several
                // values are set, the last one wins.
                if (values[i])
                    err = snd_mixer_selem_set_enum_item(r.elem, SND_MIXER_SCHN_FRONT_LEFT,
                                                        static_cast<unsigned>(i));
                break;
            }
        }
        if (err < 0)
            return MMSYSERR_ERROR;
        c.values = values;
        return MMSYSERR_NOERROR;
    }

private:
    size_t AddRef(size_t line, DWORD type, const std::string& n, Ref r, size_t channels) {
        // Keeps the range from being empty: 0 to 31 gives 31, but an element whose limits are
        // equal still gives 1. Switches and selections always run from 0 to 1.
        DWORD max = static_cast<DWORD>(std::max(1L, r.max - r.min));
        if (r.kind == PlayMute || r.kind == Boost || r.kind == CaptureSelect || r.kind == EnumSelect)
            max = 1;
        size_t c = AddControl(line, type, n, 0, max, std::vector<LONG>(channels, 0));
        // The index is taken before the push, so it is that of the new entry. Refresh must come
        // after the push, as it looks the entry up to read the starting values.
        controls[c].backendRef = static_cast<int>(m_refs.size());
        m_refs.push_back(std::move(r));
        Refresh(controls[c]);
        return c;
    }

    static size_t Channels(snd_mixer_elem_t* e, bool capture) {
        // Elements with more than two channels are shown as a stereo pair.
        bool mono = capture ? snd_mixer_selem_is_capture_mono(e) : snd_mixer_selem_is_playback_mono(e);
        return mono ? 1 : 2;
    }

    void Build() {
        std::vector<snd_mixer_elem_t*> elems;
        for (auto* e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e))
            if (snd_mixer_selem_is_active(e))
                elems.push_back(e);
        auto nameOf = [](snd_mixer_elem_t* e) { return std::string(snd_mixer_selem_get_name(e)); };
        auto isBoost = [&](snd_mixer_elem_t* e) { return nameOf(e).find("Boost") != std::string::npos; };

        // speakers
        size_t spk = AddDestination(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Master Volume", 2);
        // Playback microphone lines, kept as a second choice for the boost at the end.
        std::vector<std::pair<size_t, std::string>> micLines;
        for (auto* e : elems) {
            std::string n = nameOf(e);
            // Boosts are placed at the end of Build, when the microphone line is known. An element
            // without a playback volume gets no line here, even if it has a switch.
            if (isBoost(e) || !snd_mixer_selem_has_playback_volume(e))
                continue;
            long mn = 0, mx = 0;
            snd_mixer_selem_get_playback_volume_range(e, &mn, &mx);
            size_t line = spk;
            // "Master" controls the speaker destination itself; every other element becomes a
            // source line below it.
            if (n != "Master") {
                line = AddSource(spk, SourceTypeOf(n), n, Channels(e, false));
                if (lines[line].componentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE)
                    micLines.emplace_back(line, n);
            }
            AddRef(line, MIXERCONTROL_CONTROLTYPE_VOLUME, n + " Volume", {e, PlayVolume, mn, mx, {}},
                   Channels(e, false));
            if (snd_mixer_selem_has_playback_switch(e))
                AddRef(line, MIXERCONTROL_CONTROLTYPE_MUTE, n + " Mute", {e, PlayMute, 0, 1, {}}, 1);
        }
        // recording: the capture sources are the elements with a capture switch (or an input enum)
        size_t rec = AddDestination(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Recording Control", 2);
        std::vector<snd_mixer_elem_t*> sources;
        bool exclusive = false;
        snd_mixer_elem_t* capture = nullptr;
        snd_mixer_elem_t* inputEnum = nullptr;
        for (auto* e : elems) {
            std::string n = nameOf(e);
            if (isBoost(e))
                continue;
            // "Capture" is the level of the whole recording side and not one of its sources.
            if (n == "Capture" && snd_mixer_selem_has_capture_volume(e)) {
                capture = e;
                continue;
            }
            // Only the first matching enum is taken as the selector; a later one goes on to the
            // switch test below.
            if (snd_mixer_selem_is_enumerated(e) && snd_mixer_selem_is_enum_capture(e) &&
                n.find("Source") != std::string::npos && !inputEnum) {
                inputEnum = e;
                continue;
            }
            // A common switch serves playback and capture at once, so selecting with it would also
            // silence or open the playback path.
            if (snd_mixer_selem_has_capture_switch(e) && !snd_mixer_selem_has_common_switch(e)) {
                sources.push_back(e);
                // One exclusive switch is enough to show the whole set as a one-of-many choice.
                exclusive = exclusive || snd_mixer_selem_has_capture_switch_exclusive(e);
            }
        }
        size_t mic = static_cast<size_t>(-1);
        if (capture) {
            long mn = 0, mx = 0;
            snd_mixer_selem_get_capture_volume_range(capture, &mn, &mx);
            AddRef(rec, MIXERCONTROL_CONTROLTYPE_VOLUME, "Capture Volume",
                   {capture, CaptureVolume, mn, mx, {}}, Channels(capture, true));
        }
        // An input enum takes precedence: when there is one, the capture switches gathered in
        // sources are not shown.
        if (inputEnum) {
            int count = snd_mixer_selem_get_enum_items(inputEnum);
            Ref r{inputEnum, EnumSelect, 0, 1, {}};
            std::vector<DWORD> ids;
            for (int i = 0; i < count; ++i) {
                char buf[64] = {};
                snd_mixer_selem_get_enum_item_name(inputEnum, static_cast<unsigned>(i), sizeof buf - 1, buf);
                size_t l = AddSource(rec, SourceTypeOf(buf), buf, 2);
                ids.push_back(lines[l].id);
                // Keeps the first microphone found, which later receives the boost.
                if (mic == static_cast<size_t>(-1) &&
                    lines[l].componentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE)
                    mic = l;
            }
            if (count > 0) {
                size_t c = AddRef(rec, MIXERCONTROL_CONTROLTYPE_MUX, "Input Source", std::move(r),
                                  static_cast<size_t>(count));
                // The count source lines were added last, so item i is found counting from the
                // end: with 8 lines and 3 items they are 5, 6 and 7. This holds only while no
                // other line is added in between.
                for (int i = 0; i < count; ++i)
                    controls[c].items.emplace_back(ids[i], lines[lines.size() - count + i].name);
            }
        } else if (!sources.empty()) {
            // items, ls and the control's values all follow the order of sources, so one index
            // means the same source in each.
            Ref r{nullptr, CaptureSelect, 0, 1, sources};
            std::vector<size_t> ls;
            for (auto* e : sources) {
                std::string n = nameOf(e);
                size_t l = AddSource(rec, SourceTypeOf(n), n, Channels(e, true));
                ls.push_back(l);
                if (snd_mixer_selem_has_capture_volume(e)) {
                    long mn = 0, mx = 0;
                    snd_mixer_selem_get_capture_volume_range(e, &mn, &mx);
                    AddRef(l, MIXERCONTROL_CONTROLTYPE_VOLUME, n + " Capture", {e, CaptureVolume, mn, mx, {}},
                           Channels(e, true));
                }
                if (mic == static_cast<size_t>(-1) &&
                    lines[l].componentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE)
                    mic = l;
            }
            // A MUX lets one source be chosen, a MIXER several at once.
            size_t c = AddRef(rec, exclusive ? MIXERCONTROL_CONTROLTYPE_MUX : MIXERCONTROL_CONTROLTYPE_MIXER,
                              "Recording Source", std::move(r), sources.size());
            for (size_t l : ls)
                controls[c].items.emplace_back(lines[l].id, lines[l].name);
        }
        // the microphone boost goes on the recording side's microphone, else the playback side's
        for (auto* e : elems) {
            std::string n = nameOf(e);
            if (!isBoost(e) || n.find("Mic") == std::string::npos)
                continue;
            // With no microphone line on either side, the boost goes on the recording destination
            // itself.
            size_t line = mic != static_cast<size_t>(-1) ? mic
                          : micLines.empty()             ? rec
                                                         : micLines.front().first;
            // These limits stay for a boost that has only a switch.
            long mn = 0, mx = 1;
            if (snd_mixer_selem_has_playback_volume(e))
                snd_mixer_selem_get_playback_volume_range(e, &mn, &mx);
            AddRef(line, MIXERCONTROL_CONTROLTYPE_ONOFF, n, {e, Boost, mn, mx, {}}, 1);
            // Only the first microphone boost is shown.
            break;
        }
    }

    snd_mixer_t* m_mixer = nullptr;
    // Indexed by backendRef. Entries are only ever appended, so an index stays valid.
    std::vector<Ref> m_refs;
};

int CardOf(const std::string& pcm) {
    auto p = pcm.find("CARD=");
    // In "front:CARD=PCH,DEV=0" the id is the text up to the comma, "PCH", which ALSA turns into
    // the card's number.
    if (p != std::string::npos) {
        std::string id = pcm.substr(p + 5);
        id = id.substr(0, id.find(','));
        int idx = snd_card_get_index(id.c_str());
        return idx >= 0 ? idx : -1;
    }
    // Also finds "plughw:1,0"; atoi stops at the comma and gives 1.
    p = pcm.find("hw:");
    if (p != std::string::npos)
        return std::atoi(pcm.c_str() + p + 3);
    return -1;
}

// Cards and devices are a snapshot from construction, so one plugged in later appears only in a
// new backend.
class AlsaBackend : public Backend {
public:
    AlsaBackend() {
        std::map<int, int> mixerOfCard;
        int card = -1;
        // Starting from -1 gives the first card, and card is set back to -1 after the last.
        while (snd_card_next(&card) == 0 && card >= 0) {
            auto m = std::make_shared<AlsaMixer>();
            // A card whose mixer does not load gets no map entry; its wave devices are still
            // listed, with mixer -1.
            if (m->Load(card)) {
                mixerOfCard[card] = static_cast<int>(m_mixers.size());
                m_mixers.push_back(m);
            }
        }
        void** hints = nullptr;
        if (snd_device_name_hint(-1, "pcm", &hints) == 0 && hints) {
            for (void** h = hints; *h; ++h) {
                // Each hint is an allocated string or null, so all three are freed below, whether
                // or not the device was added.
                char* n = snd_device_name_get_hint(*h, "NAME");
                char* d = snd_device_name_get_hint(*h, "DESC");
                char* io = snd_device_name_get_hint(*h, "IOID");
                if (n && std::strcmp(n, "null") != 0) {
                    std::string desc = d ? d : n;
                    // ALSA descriptions can span several lines, while a device name is a single
                    // one.
                    std::replace(desc.begin(), desc.end(), '\n', ' ');
                    int c = CardOf(n);
                    // "default" names no card, so it gets the lowest-numbered card that has a
                    // mixer; the map is sorted by card number.
                    if (c < 0 && std::strcmp(n, "default") == 0 && !m_mixers.empty())
                        c = mixerOfCard.begin()->first;
                    // count comes first because indexing with an unknown card would insert a 0 and
                    // so point to the first mixer.
                    int mixer = mixerOfCard.count(c) ? mixerOfCard[c] : -1;
                    // A missing IOID means that the device works in both directions, so it is
                    // added to both lists.
                    if (!io || std::strcmp(io, "Input") == 0)
                        Add(true, n, desc, c, mixer);
                    if (!io || std::strcmp(io, "Output") == 0)
                        Add(false, n, desc, c, mixer);
                }
                free(n);
                free(d);
                free(io);
            }
            snd_device_name_free_hint(hints);
        }
    }

    const std::vector<WaveDeviceInfo>& Devices(bool capture) override {
        return capture ? m_inInfo : m_outInfo;
    }

    // Opens the device's PCM without waiting for it (a busy device fails at once).
    MMRESULT OpenPcm(bool capture, UINT id, snd_pcm_t*& pcm) {
        auto& v = capture ? m_in : m_out;
        if (id >= v.size())
            return MMSYSERR_BADDEVICEID;
        int err = snd_pcm_open(&pcm, v[id].pcm.c_str(),
                               capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        return err < 0 ? OpenCode(err) : MMSYSERR_NOERROR;
    }

    MMRESULT Query(bool capture, UINT id, const WAVEFORMATEX& f) override {
        snd_pcm_t* pcm = nullptr;
        if (MMRESULT r = OpenPcm(capture, id, pcm))
            return r;
        // The device is really opened for the question, so one that is in use answers with the
        // open error and not with a verdict on the format.
        MMRESULT r = Configure(pcm, f, true);
        snd_pcm_close(pcm);
        return r;
    }

    MMRESULT Open(bool capture, UINT id, const WAVEFORMATEX& f, std::unique_ptr<PcmStream>& out) override {
        snd_pcm_t* pcm = nullptr;
        if (MMRESULT r = OpenPcm(capture, id, pcm))
            return r;
        // Non-blocking mode was wanted for the open alone. Reads and writes must wait: in that
        // mode they would return -EAGAIN, which Move takes as the end.
        snd_pcm_nonblock(pcm, 0);
        if (MMRESULT r = Configure(pcm, f, false)) {
            // No AlsaStream owns the handle yet, so it has to be closed here.
            snd_pcm_close(pcm);
            return r;
        }
        out = std::make_unique<AlsaStream>(pcm, f);
        return MMSYSERR_NOERROR;
    }

    std::vector<std::shared_ptr<MixerDevice>>& Mixers() override { return m_mixers; }

private:
    void Add(bool capture, const std::string& pcm, const std::string& desc, int card, int mixer) {
        auto& v = capture ? m_in : m_out;
        auto& info = capture ? m_inInfo : m_outInfo;
        WaveDeviceInfo i;
        std::string name = desc.substr(0, MAXPNAMELEN - 1);
        // names are how settings find a device: keep them apart
        for (int k = 2; std::any_of(info.begin(), info.end(), [&](auto& x) { return x.name == name; }); ++k) {
            std::string suffix = " #" + std::to_string(k);
            name = desc.substr(0, MAXPNAMELEN - 1 - suffix.size()) + suffix;
        }
        i.name = name;
        i.mixer = mixer;
        // Set without asking the device; Query is what tests a format.
        i.formats = 0xFFF;
        v.push_back({pcm, card});
        info.push_back(i);
    }

    std::vector<AlsaDev> m_in, m_out;
    std::vector<WaveDeviceInfo> m_inInfo, m_outInfo;
    std::vector<std::shared_ptr<MixerDevice>> m_mixers;
};
} // namespace

std::unique_ptr<Backend> MakeAlsaBackend() {
    return std::make_unique<AlsaBackend>();
}
} // namespace dict::mm
