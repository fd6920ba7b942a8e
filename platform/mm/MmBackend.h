#pragma once
// What stands behind the multimedia functions: a backend gives the wave devices, their
// PCM streams and the mixers. Two backends exist: ALSA (the real sound cards) and the
// virtual devices of a configuration file (tests, machines without sound).
//
// The configuration file is $DICT_SOUND_CONF, or "sound.conf" in the layer's configuration
// folder. Without one, ALSA is used. Its format (one setting a line, '#' starts a comment):
//
//   backend = virtual            # or alsa
//   speed = 1                    # how much faster than real time the virtual devices run; 0: no waiting
//   [wavein "Line In"]           # a capture device named as its driver would name it
//   source = tone 440 50         # tone <Hz> [<amplitude %>] | file <path.wav> | silence
//   loop = 1                     # a file source starts again at its end (else silence follows)
//   line_source = Line In        # the source sounds only while its mixer records from this line
//   mixer = Virtual Mixer        # the mixer that belongs to the device
//   rates = 11025 22050 44100    # the PCM formats the device takes (all three lists have defaults)
//   bits = 8 16
//   channels = 1 2
//   enabled = 0                  # the device reports MMSYSERR_NOTENABLED
//   caps_error = 16              # the device's caps query fails with this code
//   busy = 1                     # opening reports MMSYSERR_ALLOCATED
//   [waveout "Speakers"]
//   file = played.wav            # what is played is written here (relative to the file's folder)
//   [mixer "Virtual Mixer"]
//   record_select = mux          # mux | mixer (multiple select) | mute (a mute control per line)
//   record_sources = mic:Microphone, line:Line In      # kinds: mic line cd wave aux digital
//   play_sources = wave:Wave, mic:Microphone
//   boost = record               # a microphone boost on the record or play side, or none
//   boost_type = onoff           # onoff or loudness
//   volume_max = 65535           # the upper bound of the volume controls (0: minimum = maximum)
//   speakers = 0                 # with "play_sources =" (empty): no playback destination
//   recording = 0                # with "record_sources =" (empty): no recording destination
//   speakers_type = 4            # the component types of the two destinations
//   recording_type = 7

#include "MmSystem.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dict::mm {

// The PCM stream of one open wave device. The wave layer calls it only from the device's own thread
// (plus Close from the closing thread after that thread has ended).
class PcmStream {
public:
    virtual ~PcmStream() = default;
    // Capture: reads up to n bytes (whole frames); blocks as a device does. 0 means the device failed.
    virtual size_t Read(BYTE* p, size_t n) = 0;
    // Playback: plays n bytes (whole frames); blocks until the device has taken them.
    virtual bool Write(const BYTE* p, size_t n) = 0;
    // The device stops for a while (pause, no buffers): what it still holds may be dropped.
    virtual void Halt() {}
    // Playback has reached its end: let the device play what it holds.
    virtual void Drain() {}
    // The device is being closed: a Read or Write that waits for the device's time returns at
    // once, so that the close waits for no period to run out.
    virtual void Interrupt() {}
    // False for virtual devices that run without waiting: then no data is read while no buffer is queued.
    virtual bool RealTime() const { return true; }
    // Capture: how much one Read may take at most (the device's period), in milliseconds.
    virtual unsigned PeriodMs() const { return 20; }
    // Capture, from another thread: the Read under way returns at once with what its period has
    // taken so far (perhaps nothing), so that a stop hands over all the sound up to it. True when the
    // stream can do so; Uncut (on the device's own thread, before its next Read) ends the cut.
    virtual bool Cut() { return false; }
    virtual void Uncut() {}
};

struct WaveDeviceInfo {
    std::string name;
    MMRESULT capsError = MMSYSERR_NOERROR; // what the caps query answers (NOTENABLED for a disabled device)
    int mixer = -1;                        // index of its mixer, -1 none
    WORD channels = 2;
    DWORD formats = 0; // WAVE_FORMAT_xxx bits
};

// ---- Mixer model: lines and controls as the mixer API shows them ----

struct MixControl {
    DWORD id = 0;
    DWORD type = 0;
    std::string shortName, name;
    DWORD minimum = 0, maximum = 1, steps = 1;
    DWORD channels = 1;                               // values per item (1 = uniform)
    std::vector<std::pair<DWORD, std::string>> items; // list controls: line id and name of each item
    std::vector<LONG> values;                         // items x channels (or channels) values
    int backendRef = -1;                              // the backend's own reference (ALSA element)
    bool IsList() const { return (type & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_LIST; }
    DWORD ItemCount() const { return IsList() ? static_cast<DWORD>(items.size()) : 0; }
};

struct MixLine {
    DWORD id = 0;
    DWORD destination = 0;
    DWORD source = 0;
    bool isSource = false;
    DWORD componentType = 0;
    DWORD channels = 1;
    std::string shortName, name;
    DWORD targetType = MIXERLINE_TARGETTYPE_UNDEFINED;
    DWORD targetDevice = 0;
    std::vector<size_t> controls; // indexes into MixerDevice::controls
    std::vector<size_t> sources;  // destinations only: indexes into MixerDevice::lines
};

class MixerDevice {
public:
    virtual ~MixerDevice() = default;
    std::string name;
    std::vector<MixLine> lines; // every line; destinations first, in order
    std::vector<MixControl> controls;
    std::vector<size_t> destinations; // indexes of the destination lines
    std::recursive_mutex lock;        // guards values (and the backend's element)

    // Reads a control's current values into control.values (the backend refreshes them).
    virtual MMRESULT Refresh(MixControl&) { return MMSYSERR_NOERROR; }
    // Writes new values (already checked against the bounds); the model is updated on success.
    virtual MMRESULT Store(MixControl& c, const std::vector<LONG>& values) {
        c.values = values;
        return MMSYSERR_NOERROR;
    }

    // Helpers for backends building the model.
    size_t AddDestination(DWORD type, const std::string& name, DWORD channels);
    size_t AddSource(size_t dest, DWORD type, const std::string& name, DWORD channels);
    size_t AddControl(size_t line, DWORD type, const std::string& name, DWORD min, DWORD max,
                      std::vector<LONG> values);
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const std::vector<WaveDeviceInfo>& Devices(bool capture) = 0;
    // WAVE_FORMAT_QUERY: MMSYSERR_NOERROR, WAVERR_BADFORMAT, MMSYSERR_NOTENABLED, MMSYSERR_ALLOCATED...
    virtual MMRESULT Query(bool capture, UINT id, const WAVEFORMATEX& f) = 0;
    virtual MMRESULT Open(bool capture, UINT id, const WAVEFORMATEX& f, std::unique_ptr<PcmStream>& out) = 0;
    virtual std::vector<std::shared_ptr<MixerDevice>>& Mixers() = 0;
};

// The process's backend, chosen from the configuration on first use.
Backend& TheBackend();
// Forgets the backend, so that the next call reads the configuration again (tests).
// Only when no device is open.
void ResetBackend();

std::unique_ptr<Backend> MakeVirtualBackend(const std::string& configPath);
std::unique_ptr<Backend> MakeAlsaBackend();
// Puts the wave devices of the line simulator's voice modems behind those of main (ModemBackend.cpp);
// main itself when no simulator serves the layer's root.
std::unique_ptr<Backend> WithModems(std::unique_ptr<Backend> main);

// The PCM format checks every backend shares: tag 1, 8 or 16 bits, 1 or 2 channels, consistent sizes.
bool IsPlainPcm(const WAVEFORMATEX& f);
// WAVE_FORMAT_xxx bit of a PCM format (0 for others).
DWORD FormatBit(DWORD rate, WORD bits, WORD channels);
} // namespace dict::mm
