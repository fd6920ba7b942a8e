// The mixer API as the engine's mixer class walks it: destinations, sources, control look-ups
// with their "absent" codes, list selection, volumes, boost and change notices.

#include "MmSystem.h"
#include "MixerQuery.h"
#include "MmTestSupport.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

using namespace dict::mm;
using namespace dict::mm::test;

namespace {
// Only "Line In" names a mixer, so a mixer look-up from a capture device has both an answer and a
// "no driver" case. Neither the boost type nor a backend is set, and without a backend line the
// file selects the virtual devices. The two mixers become ids 0 and 1 in file order.
const char* kConf = R"(
speed = 0
[wavein "Line In"]
mixer = Card Mixer
[wavein "Modem In"]
[waveout "Speakers"]
mixer = Card Mixer
[mixer "Card Mixer"]
record_select = mux
record_sources = mic:Microphone, line:Line In, cd:CD Audio
play_sources = wave:Wave, mic:Microphone
boost = record
volume_max = 1000
[mixer "Mute Mixer"]
record_select = mute
record_sources = mic:Mic, line:Line
play_sources = wave:Wave
)";

} // namespace

TEST(Mixer, DevicesIdsAndLines) {
    SoundRoot root(kConf);
    ASSERT_EQ(mixerGetNumDevs(), 2u);
    MIXERCAPS caps{};
    ASSERT_EQ(mixerGetDevCaps(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "Card Mixer");
    EXPECT_EQ(caps.cDestinations, 2u);
    // Starts at a value no device here has, so the 0 below proves that the call wrote its result.
    UINT id = 99;
    // With the WAVEIN and WAVEOUT flags the first argument is a device number cast to a handle
    // type, not a pointer. Capture device 0 leads to mixer 0, device 1 has no mixer, and playback
    // device 5 does not exist, which is a different error.
    ASSERT_EQ(mixerGetID(reinterpret_cast<HMIXEROBJ>(0), &id, MIXER_OBJECTF_WAVEIN), MMSYSERR_NOERROR);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(mixerGetID(reinterpret_cast<HMIXEROBJ>(1), &id, MIXER_OBJECTF_WAVEIN),
              static_cast<MMRESULT>(MMSYSERR_NODRIVER));
    EXPECT_EQ(mixerGetID(reinterpret_cast<HMIXEROBJ>(0), &id, MIXER_OBJECTF_WAVEOUT), MMSYSERR_NOERROR);
    EXPECT_EQ(mixerGetID(reinterpret_cast<HMIXEROBJ>(5), &id, MIXER_OBJECTF_WAVEOUT),
              static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));

    HMIXER hm = nullptr;
    ASSERT_EQ(mixerOpen(&hm, 0, 0, 0, 0), MMSYSERR_NOERROR);
    auto m = reinterpret_cast<HMIXEROBJ>(hm);
    MIXERLINE spk = Line(m, MIXER_GETLINEINFOF_DESTINATION | MIXER_OBJECTF_HMIXER, 0);
    EXPECT_EQ(spk.dwComponentType, static_cast<DWORD>(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS));
    // The counts follow the configured lists: two play sources here, three record sources on
    // destination 1.
    EXPECT_EQ(spk.cConnections, 2u);
    MIXERLINE rec = Line(m, MIXER_GETLINEINFOF_DESTINATION | MIXER_OBJECTF_HMIXER, 1);
    EXPECT_EQ(rec.dwComponentType, static_cast<DWORD>(MIXERLINE_COMPONENTTYPE_DST_WAVEIN));
    EXPECT_EQ(rec.cConnections, 3u);
    MIXERLINE cd = Line(m, MIXER_GETLINEINFOF_SOURCE | MIXER_OBJECTF_HMIXER, 1, 2);
    EXPECT_STREQ(cd.szName, "CD Audio");
    EXPECT_EQ(cd.dwComponentType, static_cast<DWORD>(MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC));
    EXPECT_TRUE(cd.fdwLine & MIXERLINE_LINEF_SOURCE);
    // Looks the same line up by its id alone. With the ids AddSource builds, source 2 of
    // destination 1 is 0x20001.
    MIXERLINE again = Line(m, MIXER_GETLINEINFOF_LINEID | MIXER_OBJECTF_HMIXER, 0, 0, cd.dwLineID);
    EXPECT_STREQ(again.szName, "CD Audio");

    MIXERLINE bad{};
    bad.cbStruct = sizeof bad;
    // Read as source 1 of destination 0x2345, which this mixer does not have. An unknown id
    // answers MIXERR_INVALLINE, while a destination number past the end, tried next, answers
    // MMSYSERR_INVALPARAM.
    bad.dwLineID = 0x12345;
    EXPECT_EQ(mixerGetLineInfo(m, &bad, MIXER_GETLINEINFOF_LINEID | MIXER_OBJECTF_HMIXER),
              static_cast<MMRESULT>(MIXERR_INVALLINE));
    bad.dwDestination = 2;
    EXPECT_EQ(mixerGetLineInfo(m, &bad, MIXER_GETLINEINFOF_DESTINATION | MIXER_OBJECTF_HMIXER),
              static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
    bad.cbStruct = 8;
    EXPECT_EQ(mixerGetLineInfo(m, &bad, MIXER_GETLINEINFOF_DESTINATION | MIXER_OBJECTF_HMIXER),
              static_cast<MMRESULT>(MMSYSERR_INVALPARAM));

    // all controls of a line at once
    std::vector<MIXERCONTROL> all(rec.cControls);
    MIXERLINECONTROLS lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = rec.dwLineID;
    // An ALL query needs the line's exact control count and an array of that size, so both come
    // from the line information read above. cbmxctrl gives the size of one array element.
    lc.cControls = rec.cControls;
    lc.cbmxctrl = sizeof(MIXERCONTROL);
    lc.pamxctrl = all.data();
    ASSERT_EQ(mixerGetLineControls(m, &lc, MIXER_GETLINECONTROLSF_ALL | MIXER_OBJECTF_HMIXER),
              MMSYSERR_NOERROR);
    EXPECT_EQ(all[0].dwControlType, static_cast<DWORD>(MIXERCONTROL_CONTROLTYPE_VOLUME));
    EXPECT_EQ(all[1].dwControlType, static_cast<DWORD>(MIXERCONTROL_CONTROLTYPE_MUX));
    EXPECT_EQ(all[1].cMultipleItems, 3u);
    EXPECT_EQ(mixerClose(hm), MMSYSERR_NOERROR);
    // A stale handle has to be answered with an error code, so closing twice is harmless to the
    // caller.
    EXPECT_EQ(mixerClose(hm), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
}

TEST(Mixer, ControlsSelectionVolumesAndNotices) {
    SoundRoot root(kConf);
    // Must exist before the first write: its constructor installs the hook that collects posted
    // messages, and the final check expects the complete list of notices.
    MessageQueue q;
    HMIXER hm = nullptr, other = nullptr;
    ASSERT_EQ(mixerOpen(&hm, 0, reinterpret_cast<DWORD_PTR>(TestWindow()), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    // The second handle asks for no notices. It shows later that control values belong to the
    // mixer, not to the handle that wrote them.
    ASSERT_EQ(mixerOpen(&other, 0, 0, 0, 0), MMSYSERR_NOERROR);
    auto m = reinterpret_cast<HMIXEROBJ>(hm);
    MIXERLINE rec = Line(m, MIXER_GETLINEINFOF_DESTINATION | MIXER_OBJECTF_HMIXER, 1);
    MIXERLINE mic = Line(m, MIXER_GETLINEINFOF_SOURCE | MIXER_OBJECTF_HMIXER, 1, 0);
    MIXERLINE line = Line(m, MIXER_GETLINEINFOF_SOURCE | MIXER_OBJECTF_HMIXER, 1, 1);

    // absent controls answer the codes the engine takes for "none"
    MIXERCONTROL c{};
    // This mixer selects with a mux, so the multiple-select type is missing. A known line without
    // the wanted type gives MIXERR_INVALCONTROL; a line id that does not exist, as in the next
    // check, gives MIXERR_INVALLINE.
    EXPECT_EQ(ControlByType(m, rec.dwLineID, MIXERCONTROL_CONTROLTYPE_MIXER, c),
              static_cast<MMRESULT>(MIXERR_INVALCONTROL));
    EXPECT_EQ(ControlByType(m, 0x4444, MIXERCONTROL_CONTROLTYPE_MUX, c),
              static_cast<MMRESULT>(MIXERR_INVALLINE));
    // The boost sits on the microphone of the recording side, so Line In has no on/off control
    // while the microphone look-up below must find one.
    EXPECT_EQ(ControlByType(m, line.dwLineID, MIXERCONTROL_CONTROLTYPE_ONOFF, c),
              static_cast<MMRESULT>(MIXERR_INVALCONTROL));
    MIXERCONTROL boost{};
    ASSERT_EQ(ControlByType(m, mic.dwLineID, MIXERCONTROL_CONTROLTYPE_ONOFF, boost), MMSYSERR_NOERROR);

    // the recording source list: texts carry the source line ids, one item is selected
    MIXERCONTROL mux{};
    ASSERT_EQ(ControlByType(m, rec.dwLineID, MIXERCONTROL_CONTROLTYPE_MUX, mux), MMSYSERR_NOERROR);
    ASSERT_EQ(mux.cMultipleItems, 3u);
    std::vector<MIXERCONTROLDETAILS_LISTTEXT> texts(3);
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = mux.dwControlID;
    // The array needs cChannels * cMultipleItems entries, here 1 * 3, each of cbDetails bytes.
    d.cChannels = 1;
    d.cMultipleItems = 3;
    d.cbDetails = sizeof(MIXERCONTROLDETAILS_LISTTEXT);
    d.paDetails = texts.data();
    ASSERT_EQ(mixerGetControlDetails(m, &d, MIXER_GETCONTROLDETAILSF_LISTTEXT | MIXER_OBJECTF_HMIXER),
              MMSYSERR_NOERROR);
    // dwParam1 ties an item to its source line, so a caller can find the line of the selected item
    // without comparing names.
    EXPECT_EQ(texts[0].dwParam1, mic.dwLineID);
    EXPECT_EQ(texts[1].dwParam1, line.dwLineID);
    EXPECT_STREQ(texts[2].szName, "CD Audio");
    std::vector<LONG> sel;
    // The last argument of Values picks the direction, false to read and true to write; the third
    // is the item count, 0 for controls that are not lists. At the start the first source is
    // selected.
    ASSERT_EQ(Values(m, mux.dwControlID, 3, sel, false), MMSYSERR_NOERROR);
    EXPECT_EQ(sel, (std::vector<LONG>{1, 0, 0}));
    sel = {0, 1, 0};
    ASSERT_EQ(Values(m, mux.dwControlID, 3, sel, true), MMSYSERR_NOERROR);
    // Two selected items are refused by a mux. The read through the other handle still finds {0,
    // 1, 0}, so a refused write leaves the old selection in place.
    sel = {1, 1, 0};
    EXPECT_EQ(Values(m, mux.dwControlID, 3, sel, true), static_cast<MMRESULT>(MIXERR_INVALVALUE));
    std::vector<LONG> now;
    ASSERT_EQ(Values(reinterpret_cast<HMIXEROBJ>(other), mux.dwControlID, 3, now, false), MMSYSERR_NOERROR);
    EXPECT_EQ(now, (std::vector<LONG>{0, 1, 0})); // the same mixer seen through another handle

    // volumes within the bounds; a uniform write reaches every channel
    MIXERCONTROL vol{};
    ASSERT_EQ(ControlByType(m, line.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME, vol), MMSYSERR_NOERROR);
    EXPECT_EQ(vol.Bounds.s2.dwMaximum, 1000u);
    std::vector<LONG> v{777};
    ASSERT_EQ(Values(m, vol.dwControlID, 0, v, true), MMSYSERR_NOERROR);
    // One above the maximum of 1000. The stereo read below still gives 777, so the value is
    // refused and not clamped.
    v = {1001};
    EXPECT_EQ(Values(m, vol.dwControlID, 0, v, true), static_cast<MMRESULT>(MIXERR_INVALVALUE));
    std::vector<LONG> stereo(2);
    // Cleared because it still describes the mux: three items and the size of a list text. A
    // volume is no list, so cMultipleItems has to be 0.
    d = MIXERCONTROLDETAILS{};
    d.cbStruct = sizeof d;
    d.dwControlID = vol.dwControlID;
    d.cChannels = 2;
    d.cbDetails = sizeof(LONG);
    d.paDetails = stereo.data();
    ASSERT_EQ(mixerGetControlDetails(m, &d, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
    EXPECT_EQ(stereo, (std::vector<LONG>{777, 777}));
    // One channel more than the line has, and more than the two values the buffer can hold, so the
    // call has to refuse it.
    d.cChannels = 3;
    EXPECT_EQ(mixerGetControlDetails(m, &d, MIXER_OBJECTF_HMIXER),
              static_cast<MMRESULT>(MMSYSERR_INVALPARAM));

    // The third successful write, after the mux and the volume; the expected notices follow this
    // order.
    v = {1};
    ASSERT_EQ(Values(m, boost.dwControlID, 0, v, true), MMSYSERR_NOERROR);

    // each successful write is told to the window of the handle that asked for notices
    std::vector<LPARAM> changed;
    Posted p;
    // Ends once 200 ms pass without a message. The two refused writes would show up as extra
    // entries in the list.
    while (q.Next(p, 200)) {
        EXPECT_EQ(p.msg, static_cast<UINT>(MM_MIXM_CONTROL_CHANGE));
        EXPECT_EQ(p.wParam, reinterpret_cast<WPARAM>(hm));
        changed.push_back(p.lParam);
    }
    EXPECT_EQ(changed,
              (std::vector<LPARAM>{static_cast<LPARAM>(mux.dwControlID), static_cast<LPARAM>(vol.dwControlID),
                                   static_cast<LPARAM>(boost.dwControlID)}));
    mixerClose(hm);
    mixerClose(other);
}

TEST(Mixer, MuteSelectionMixerHasMuteControlsAndNoList) {
    SoundRoot root(kConf);
    HMIXER hm = nullptr;
    // The flag says that 1 is a mixer id, which is "Mute Mixer", the second mixer section.
    ASSERT_EQ(mixerOpen(&hm, 1, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_NOERROR);
    auto m = reinterpret_cast<HMIXEROBJ>(hm);
    MIXERLINE rec{};
    rec.cbStruct = sizeof rec;
    // Here the component type is the input and the destination number is part of the answer; the
    // recording side comes back as destination 1.
    rec.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    ASSERT_EQ(mixerGetLineInfo(m, &rec, MIXER_GETLINEINFOF_COMPONENTTYPE | MIXER_OBJECTF_HMIXER),
              MMSYSERR_NOERROR);
    EXPECT_EQ(rec.dwDestination, 1u);
    MIXERCONTROL c{};
    EXPECT_EQ(ControlByType(m, rec.dwLineID, MIXERCONTROL_CONTROLTYPE_MUX, c),
              static_cast<MMRESULT>(MIXERR_INVALCONTROL));
    EXPECT_EQ(ControlByType(m, rec.dwLineID, MIXERCONTROL_CONTROLTYPE_MIXER, c),
              static_cast<MMRESULT>(MIXERR_INVALCONTROL));
    // Source 1 of the recording destination, the second record source. It is used because its mute
    // starts on, unlike that of the first source.
    MIXERLINE l2 = Line(m, MIXER_GETLINEINFOF_SOURCE | MIXER_OBJECTF_HMIXER, 1, 1);
    ASSERT_EQ(ControlByType(m, l2.dwLineID, MIXERCONTROL_CONTROLTYPE_MUTE, c), MMSYSERR_NOERROR);
    std::vector<LONG> v;
    ASSERT_EQ(Values(m, c.dwControlID, 0, v, false), MMSYSERR_NOERROR);
    EXPECT_EQ(v[0], 1); // all lines but the first start muted
    mixerClose(hm);
}

// The shapes of mixers the engine's mixer class must cope with, as the virtual backend makes them.
TEST(Mixer, ConfiguredShapes) {
    // Settings left out take their defaults, so each section changes only the trait it is there to
    // test. The mixers get ids 0 to 3 in file order.
    SoundRoot root(R"(
[mixer "Only Input"]
speakers = 0
play_sources =
[mixer "Other Types"]
speakers_type = 2
recording_type = 3
[mixer "Empty List"]
record_sources =
volume_max = 0
[mixer "Loud"]
boost = play
boost_type = loudness
)");
    ASSERT_EQ(mixerGetNumDevs(), 4u);
    // Asks by mixer id, so no handle has to be open. It uses EXPECT because a failing ASSERT
    // returns without a value, which a lambda returning a MIXERLINE cannot do.
    auto dest = [](UINT mixer, DWORD d) {
        MIXERLINE l{};
        l.cbStruct = sizeof l;
        l.dwDestination = d;
        EXPECT_EQ(mixerGetLineInfo(reinterpret_cast<HMIXEROBJ>(static_cast<std::uintptr_t>(mixer)), &l,
                                   MIXER_GETLINEINFOF_DESTINATION | MIXER_OBJECTF_MIXER),
                  MMSYSERR_NOERROR);
        return l;
    };
    MIXERCAPS caps{};
    ASSERT_EQ(mixerGetDevCaps(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.cDestinations, 1u);
    // Without a playback destination the recording side moves up to number 0, so a caller must
    // find it by type and not assume number 1.
    EXPECT_EQ(dest(0, 0).dwComponentType, static_cast<DWORD>(MIXERLINE_COMPONENTTYPE_DST_WAVEIN));
    EXPECT_EQ(dest(1, 0).dwComponentType, static_cast<DWORD>(MIXERLINE_COMPONENTTYPE_DST_LINE));
    EXPECT_EQ(dest(1, 1).dwComponentType, static_cast<DWORD>(MIXERLINE_COMPONENTTYPE_DST_MONITOR));

    HMIXER hm = nullptr;
    ASSERT_EQ(mixerOpen(&hm, 2, 0, 0, 0), MMSYSERR_NOERROR);
    // An empty source list alone does not remove the recording destination: it remains as number 1
    // with no connections.
    MIXERLINE rec = dest(2, 1);
    EXPECT_EQ(rec.cConnections, 0u);
    MIXERCONTROL c{};
    // The list control exists even with nothing to choose from, so finding a mux does not mean
    // that an item can be selected.
    ASSERT_EQ(ControlByType(reinterpret_cast<HMIXEROBJ>(hm), rec.dwLineID, MIXERCONTROL_CONTROLTYPE_MUX, c),
              MMSYSERR_NOERROR);
    EXPECT_EQ(c.cMultipleItems, 0u);
    ASSERT_EQ(
        ControlByType(reinterpret_cast<HMIXEROBJ>(hm), rec.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME, c),
        MMSYSERR_NOERROR);
    // A caller that scales by maximum minus minimum would divide by zero on such a control.
    EXPECT_EQ(c.Bounds.s2.dwMinimum, c.Bounds.s2.dwMaximum);
    mixerClose(hm);

    ASSERT_EQ(mixerOpen(&hm, 3, 0, 0, 0), MMSYSERR_NOERROR);
    MIXERLINE mic{};
    mic.cbStruct = sizeof mic;
    mic.dwDestination = 0;
    // Source 1 of the playback side is the microphone, where "boost = play" puts the boost.
    mic.dwSource = 1;
    ASSERT_EQ(mixerGetLineInfo(reinterpret_cast<HMIXEROBJ>(hm), &mic,
                               MIXER_GETLINEINFOF_SOURCE | MIXER_OBJECTF_HMIXER),
              MMSYSERR_NOERROR);
    EXPECT_EQ(mic.dwComponentType, static_cast<DWORD>(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE));
    // The loudness type takes the place of the on/off control, so a search for ONOFF alone misses
    // this boost.
    EXPECT_EQ(
        ControlByType(reinterpret_cast<HMIXEROBJ>(hm), mic.dwLineID, MIXERCONTROL_CONTROLTYPE_LOUDNESS, c),
        MMSYSERR_NOERROR);
    EXPECT_EQ(ControlByType(reinterpret_cast<HMIXEROBJ>(hm), mic.dwLineID, MIXERCONTROL_CONTROLTYPE_ONOFF, c),
              static_cast<MMRESULT>(MIXERR_INVALCONTROL));
    mixerClose(hm);
}

namespace {
// One buffer of 16-bit mono capture from device 0: its greatest magnitude.
int CapturePeak() {
    // A failed open gives -1, which fails both the "equals 0" and the "above 10000" check of the
    // caller, so it cannot pass for silence.
    WAVEFORMATEX f = Pcm(8000, 16, 1);
    HWAVEIN h = nullptr;
    if (waveInOpen(&h, 0, &f, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
        return -1;
    std::vector<int16_t> data(400);
    WAVEHDR hdr{};
    hdr.lpData = reinterpret_cast<LPSTR>(data.data());
    // 400 samples of 2 bytes. At 8000 Hz that is 50 ms, enough for 22 periods of a 440 Hz tone.
    hdr.dwBufferLength = 800;
    waveInPrepareHeader(h, &hdr, sizeof hdr);
    waveInAddBuffer(h, &hdr, sizeof hdr);
    waveInStart(h);
    // There is no callback, so the done flag is polled. The atomic view is needed because the flag
    // is set outside this thread.
    dict::test::WaitUntil([&] { return (std::atomic_ref<DWORD>(hdr.dwFlags).load() & WHDR_DONE) != 0; });
    // Hands back a buffer that is still queued should the wait run out. The header and the data
    // are locals, so the device must let go of them before the function returns.
    waveInReset(h);
    waveInUnprepareHeader(h, &hdr, sizeof hdr);
    waveInClose(h);
    int peak = 0;
    // Widened to int first, since -32768 has the magnitude 32768, which does not fit in int16_t.
    for (int16_t s : data)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}
} // namespace

// A capture device whose sound comes through one input line records silence while the mixer's
// recording source is another line.
TEST(Mixer, ALineSourceSoundsOnlyWhileItsLineIsSelected) {
    SoundRoot root(
        "backend = virtual\nspeed = 0\n[wavein \"Mic In\"]\nsource = tone 440 50\nline_source = Line In\n"
        "mixer = Desk\n[mixer \"Desk\"]\nrecord_sources = mic:Microphone, line:Line In\n");
    HMIXER hm = nullptr;
    ASSERT_EQ(mixerOpen(&hm, 0, 0, 0, 0), MMSYSERR_NOERROR);
    auto m = reinterpret_cast<HMIXEROBJ>(hm);
    MIXERLINE rec{};
    rec.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    rec.cbStruct = sizeof rec;
    ASSERT_EQ(mixerGetLineInfo(m, &rec, MIXER_GETLINEINFOF_COMPONENTTYPE | MIXER_OBJECTF_HMIXER),
              MMSYSERR_NOERROR);
    MIXERCONTROL mux{};
    ASSERT_EQ(ControlByType(m, rec.dwLineID, MIXERCONTROL_CONTROLTYPE_MUX, mux), MMSYSERR_NOERROR);
    // The first record source is selected at the start, and the tone belongs to Line In, so
    // exactly 0 is expected.
    EXPECT_EQ(0, CapturePeak()) << "the microphone is selected";
    std::vector<LONG> sel = {0, 1};
    ASSERT_EQ(Values(m, mux.dwControlID, 2, sel, true), MMSYSERR_NOERROR);
    // A tone at 50 % peaks near 16383, so 10000 tells it clearly from silence.
    EXPECT_GT(CapturePeak(), 10000) << "Line In is selected";
    mixerClose(hm);
}
