// The engine's mixer on the virtual sound card: lines of both sides, volumes on the 0..65535 scale,
// recording preparation with selection, monitor mute and boost, the line search, and restoring.

#include "Mixer.h"

#include "ErrorRecord.h"
#include "platform/mm/MixerQuery.h"
#include "MmTestSupport.h"
#include "MsgBoxHook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dict::mm::test;

namespace {
// Kept in a static because the hook is a plain function pointer with no room for a context
// argument. The list is shared by the whole test program, so it may still hold texts from an
// earlier test until a BoxCatcher clears it.
std::vector<std::string>& Boxes() {
    static std::vector<std::string> boxes;
    return boxes;
}
// Stands in for the message box: keeps the text, drops caption and flags, and answers IDOK at
// once, so a shown failure becomes a string to compare and does not hold up the run.
int RecordBox(HWND, const char* text, const char*, UINT) {
    Boxes().push_back(text);
    return IDOK;
}
// Catches message boxes for the length of a scope. The destructor sets the hook to nullptr and not
// to an earlier one, so catchers must not be nested: the end of the inner one would also stop the
// outer one.
struct BoxCatcher {
    BoxCatcher() {
        Boxes().clear();
        dict::SetMessageBoxHook(&RecordBox);
    }
    ~BoxCatcher() { dict::SetMessageBoxHook(nullptr); }
};

std::string CardConf(const char* select, const char* extra = "") {
    return std::string("speed = 0\n[wavein \"Card In\"]\nmixer = Card Mixer\n[mixer \"Card Mixer\"]\nrecord_select = ") +
           select +
           "\nrecord_sources = mic:Microphone, line:Line In, cd:CD Audio\n"
           "play_sources = wave:Wave, mic:Microphone\nboost = record\nvolume_max = 1000\n" +
           extra;
}

// Reads controls straight through the mixer API, beside the object under test.
class Probe {
public:
    // Opens mixer 0 under a handle of its own, so readings do not pass through CMixer. The
    // SoundRoot must therefore exist first. EXPECT is used because ASSERT returns from the
    // function and cannot be used in a constructor.
    Probe() { EXPECT_EQ(mixerOpen(&m_h, 0, 0, 0, 0), MMSYSERR_NOERROR); }
    ~Probe() { mixerClose(m_h); }
    // The values of the control of a type on the first line of a component type (destinations too).
    std::vector<LONG> Values(DWORD componentType, DWORD controlType, DWORD dest = 1) {
        MIXERCONTROL c{};
        c.cbStruct = sizeof c;
        EXPECT_EQ(dict::mm::test::ControlByType(Obj(), FindLine(componentType, dest), controlType, c), 0u);
        std::vector<LONG> v;
        // The qualified name is needed: inside the class, plain Values would find the member
        // function and hide the helper of the same name.
        EXPECT_EQ(dict::mm::test::Values(Obj(), c.dwControlID, c.cMultipleItems, v, false), 0u);
        return v;
    }
    LONG Value(DWORD componentType, DWORD controlType, DWORD dest = 1) {
        return Values(componentType, controlType, dest)[0];
    }

private:
    HMIXEROBJ Obj() { return reinterpret_cast<HMIXEROBJ>(m_h); }
    // Tries the destination itself, then its source lines in order; the first match wins. The
    // destination number matters because a microphone line can sit on both sides: kMic with 0
    // gives the playback monitor, kMic with 1 the recording line.
    DWORD FindLine(DWORD type, DWORD dest) {
        using dict::mm::test::Line;
        MIXERLINE l = Line(Obj(), MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION, dest);
        if (l.dwComponentType == type)
            return l.dwLineID;
        for (DWORD s = 0; s < l.cConnections; ++s) {
            MIXERLINE src = Line(Obj(), MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE, dest, s);
            if (src.dwComponentType == type)
                return src.dwLineID;
        }
        // Marks the test as failed but does not stop it; the 0 merely lets the function return, so
        // later readings in that test mean nothing.
        ADD_FAILURE() << "no line of type " << type;
        return 0;
    }
    HMIXER m_h = nullptr;
};

constexpr DWORD kMic = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
constexpr DWORD kLine = MIXERLINE_COMPONENTTYPE_SRC_LINE;
constexpr DWORD kMute = MIXERCONTROL_CONTROLTYPE_MUTE;
constexpr DWORD kVolume = MIXERCONTROL_CONTROLTYPE_VOLUME;
constexpr DWORD kMux = MIXERCONTROL_CONTROLTYPE_MUX;
constexpr DWORD kBoost = MIXERCONTROL_CONTROLTYPE_ONOFF;
// These two are destination types, matched before any source line is looked at. The speakers are
// destination 0, so they need an explicit 0, as the probe's default is 1.
constexpr DWORD kSpeakers = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
constexpr DWORD kWaveIn = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
} // namespace

TEST(Mixer, OpeningFindsBothSidesAndTheirLines) {
    SoundRoot root(CardConf("mux"));
    BoxCatcher boxes;
    CMixer m;
    m.MixInitialize(0, nullptr, 0);
    ASSERT_TRUE(m.GetHandle());
    EXPECT_EQ(m.GetMixerID(), 0);
    EXPECT_EQ(m.GetSelectMethod(), 1);
    ASSERT_EQ(m.GetLineCount(MIXSIDE_RECORDING), 3);
    ASSERT_EQ(m.GetLineCount(MIXSIDE_PLAYBACK), 2);
    EXPECT_EQ(m.GetLineName(MIXSIDE_RECORDING, 1), "Line In");
    EXPECT_EQ(m.GetLineType(MIXSIDE_RECORDING, 0), static_cast<int>(kMic));
    EXPECT_EQ(m.FindLineByName(MIXSIDE_RECORDING, "cd audio"), 2);
    EXPECT_EQ(m.FindLineByType(MIXSIDE_PLAYBACK, kMic), 1);
    const int lineIn = m.GetLineIDByName(MIXSIDE_RECORDING, "LINE IN");
    ASSERT_NE(lineIn, -1);
    EXPECT_EQ(m.GetLineNameByID(MIXSIDE_RECORDING, lineIn), "Line In");
    EXPECT_EQ(m.GetLineTypeByID(MIXSIDE_RECORDING, lineIn), static_cast<int>(kLine));
    // Look-ups out of range or of unknown ids.
    EXPECT_EQ(m.GetLineID(MIXSIDE_RECORDING, 3), -1);
    EXPECT_EQ(m.GetLineName(MIXSIDE_PLAYBACK, -1), "");
    EXPECT_EQ(m.FindLineByID(MIXSIDE_RECORDING, 12345), -1);
    EXPECT_NE(m.GetBoostCtrl(), -1);
    EXPECT_TRUE(Boxes().empty());

    m.MixClose();
    EXPECT_FALSE(m.GetHandle());
    // The id follows the handle: GetMixerID answers -1 whenever no mixer is open, whatever id was
    // asked for before.
    EXPECT_EQ(m.GetMixerID(), -1);
    EXPECT_FALSE(m.IsLines(MIXSIDE_RECORDING));
    EXPECT_EQ(m.GetLineIDByName(MIXSIDE_RECORDING, "Line In"), -1);
}

TEST(Mixer, OpeningFailuresAndMissingMixers) {
    {
        SoundRoot root(CardConf("mux"));
        BoxCatcher boxes;
        CMixer m;
        m.MixInitialize(-1, nullptr, 0);
        EXPECT_FALSE(m.GetHandle());
        EXPECT_TRUE(Boxes().empty());
        // A mixer id the system does not have: shown with its point and code.
        m.MixInitialize(7, nullptr, 0);
        EXPECT_FALSE(m.GetHandle());
        ASSERT_EQ(Boxes().size(), 1u);
        // The box text has three parts: the system's text for the error, the tag of the failing
        // step and the numeric code, here 2 for MMSYSERR_BADDEVICEID. A change to the tag or
        // layout breaks this comparison.
        const std::string expect = std::string(GetMMErrText(MMSYSERR_BADDEVICEID).GetString()) +
                                   "\r\nPoint: CMixer::MixInitialize_1\r\nCode: 2";
        EXPECT_EQ(Boxes()[0], expect);
    }
    {
        SoundRoot root("speed = 0\n[wavein \"No Mixer\"]\n");
        BoxCatcher boxes;
        CMixer m;
        m.MixInitialize(0, nullptr, 0);
        EXPECT_FALSE(m.GetHandle());
        EXPECT_TRUE(Boxes().empty());
    }
}

TEST(Mixer, OnlyARecordingDestination) {
    SoundRoot root("speed = 0\n[mixer \"Rec Only\"]\nspeakers = 0\nplay_sources =\n");
    CMixer m;
    m.MixInitialize(0, nullptr, 0);
    ASSERT_TRUE(m.GetHandle());
    EXPECT_FALSE(m.IsLines(MIXSIDE_PLAYBACK));
    EXPECT_TRUE(m.IsLines(MIXSIDE_RECORDING));
    EXPECT_FALSE(m.IsVolumeCtrl(MIXSIDE_PLAYBACK, -1));
    // The monitor mute needs a playback side; recording still works.
    const int mic = m.GetLineIDByType(MIXSIDE_RECORDING, kMic);
    // The last two arguments ask for the monitor mute and the boost. With no playback line to
    // mute, the call must still succeed.
    EXPECT_TRUE(m.SetRecLine(mic, 0, 1, 1));
}

// The control's range equals the engine's scale here, so every one of the 65536 settings must come
// back exactly.
TEST(Mixer, VolumeScaleRoundTrips) {
    SoundRoot root("speed = 0\n[mixer \"Full\"]\nvolume_max = 65535\n");
    BoxCatcher boxes;
    CMixer m;
    m.MixInitialize(0, nullptr, 0);
    const int mic = m.GetLineIDByType(MIXSIDE_RECORDING, kMic);
    ASSERT_NE(mic, -1);
    int v = -1;
    for (UINT want = 0; want <= 65535; ++want) {
        ASSERT_TRUE(m.SetVolumeValue(MIXSIDE_RECORDING, mic, want));
        ASSERT_TRUE(m.GetVolume(MIXSIDE_RECORDING, mic, v));
        ASSERT_EQ(v, static_cast<int>(want));
    }
    // Above the scale (negative values too): refused, nothing written, nothing shown.
    EXPECT_FALSE(m.SetVolumeValue(MIXSIDE_RECORDING, mic, 65536));
    // As an unsigned number -1 becomes 4294967295, so the upper bound alone refuses it.
    EXPECT_FALSE(m.SetVolumeValue(MIXSIDE_RECORDING, mic, static_cast<UINT>(-1)));
    // The loop's last write was 65535; reading it again shows that neither refused call changed
    // the control.
    ASSERT_TRUE(m.GetVolume(MIXSIDE_RECORDING, mic, v));
    EXPECT_EQ(v, 65535);
    EXPECT_TRUE(Boxes().empty());
}

TEST(Mixer, WideVolumeRangesDoNotOverflow) {
    SoundRoot root("speed = 0\n[mixer \"Wide\"]\nvolume_max = 1000000\n");
    CMixer m;
    m.MixInitialize(0, nullptr, 0);
    const int mic = m.GetLineIDByType(MIXSIDE_RECORDING, kMic);
    ASSERT_TRUE(m.SetVolumeValue(MIXSIDE_RECORDING, mic, 65535));
    Probe p;
    EXPECT_EQ(p.Value(kMic, kVolume), 1000000);
    // The product 1000000 * 32768 is 32768000000, far above the 32-bit limit of 4294967295, so the
    // scaling has to be done in a wider type.
    ASSERT_TRUE(m.SetVolumeValue(MIXSIDE_RECORDING, mic, 32768));
    EXPECT_EQ(p.Value(kMic, kVolume), 500007); // 1000000 * 32768 / 65535, truncated
    int v = 0;
    ASSERT_TRUE(m.GetVolume(MIXSIDE_RECORDING, mic, v));
    // Reading cannot truncate as writing does: 500007 * 65535 / 1000000 is 32767.96, which must be
    // rounded to give back 32768.
    EXPECT_EQ(v, 32768);
}

TEST(Mixer, EmptyVolumeRangeReadsAsNothing) {
    SoundRoot root("speed = 0\n[mixer \"Flat\"]\nvolume_max = 0\n");
    CMixer m;
    m.MixInitialize(0, nullptr, 0);
    // Starts at 7 so that the 0 checked below is known to come from the failed call.
    int v = 7;
    EXPECT_FALSE(m.GetVolume(MIXSIDE_RECORDING, m.GetLineIDByType(MIXSIDE_RECORDING, kMic), v));
    EXPECT_EQ(v, 0);
}

TEST(Mixer, PlaybackVolumeIsTheWaveLine) {
    SoundRoot root(CardConf("mux"));
    CMixer m;
    m.MixInitialize(0, nullptr, 0);
    VolCtrl c;
    ASSERT_TRUE(m.GetVolumeCtrl(MIXSIDE_PLAYBACK, 12345, c)); // the line id is not used
    EXPECT_EQ(c.maximum, 1000u);
    ASSERT_TRUE(m.SetVolumeValue(MIXSIDE_PLAYBACK, -1, 0));
    Probe p;
    EXPECT_EQ(p.Value(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, kVolume, 0), 0);
    // Recording side: an unknown line falls back to the destination's volume.
    ASSERT_TRUE(m.SetVolumeValue(MIXSIDE_RECORDING, 12345, 65535));
    EXPECT_EQ(p.Value(kWaveIn, kVolume), 1000);
}

TEST(Mixer, RecordingAMicrophoneMutesTheMonitorAndBoostsUntilRestored) {
    SoundRoot root(CardConf("mux"));
    MessageQueue queue;
    CMixer m;
    m.MixInitialize(0, TestWindow(), 0);
    Probe p;
    const int mic = m.GetLineIDByType(MIXSIDE_RECORDING, kMic);
    // The count of two messages further down depends on this start: with the microphone already
    // selected, the list control needs no write.
    ASSERT_EQ(p.Values(kWaveIn, kMux), (std::vector<LONG>{1, 0, 0}));

    ASSERT_TRUE(m.SetRecLine(mic, 0, 1, 1));
    EXPECT_EQ(m.GetState(), MIXSTATE_RECORDING);
    EXPECT_EQ(p.Value(kMic, kMute, 0), 1);
    EXPECT_EQ(p.Value(kMic, kBoost), 1);
    // The microphone was selected already: the list was not written (two changes: mute, boost).
    EXPECT_EQ(queue.Pending(), 2u);

    m.RestoreValues();
    EXPECT_EQ(m.GetState(), MIXSTATE_IDLE);
    EXPECT_EQ(p.Value(kMic, kMute, 0), 0);
    EXPECT_EQ(p.Value(kMic, kBoost), 0);
    EXPECT_EQ(p.Values(kWaveIn, kMux), (std::vector<LONG>{1, 0, 0}));

    // Idle, and a second restore: nothing written.
    const size_t before = queue.Pending();
    m.RestoreValues();
    EXPECT_EQ(queue.Pending(), before);
}

// Both cases ask for the monitor mute and the boost, and neither may get them: the first line is
// not a microphone, and the second call leaves those settings to the system.
TEST(Mixer, RecordingOtherLinesOrWithTheSystemSettingsOnlySelects) {
    struct Case {
        DWORD type;
        int useSystem;
    };
    for (Case c : {Case{kLine, 0}, Case{kMic, 1}}) {
        SoundRoot root(CardConf("mux"));
        CMixer m;
        m.MixInitialize(0, nullptr, 0);
        Probe p;
        const int id = m.GetLineIDByType(MIXSIDE_RECORDING, c.type);
        ASSERT_TRUE(m.SetRecLine(id, c.useSystem, 1, 1));
        EXPECT_EQ(p.Values(kWaveIn, kMux),
                  c.type == kLine ? (std::vector<LONG>{0, 1, 0}) : (std::vector<LONG>{1, 0, 0}));
        EXPECT_EQ(p.Value(kMic, kMute, 0), 0);
        EXPECT_EQ(p.Value(kMic, kBoost), 0);
        m.RestoreValues();
        EXPECT_EQ(p.Values(kWaveIn, kMux), (std::vector<LONG>{1, 0, 0}));
    }
    SoundRoot root(CardConf("mux"));
    CMixer m;
    m.MixInitialize(0, nullptr, 0);
    EXPECT_FALSE(m.SetRecLine(-1, 0, 1, 1));
    EXPECT_EQ(m.GetState(), MIXSTATE_IDLE);
}

TEST(Mixer, PerLineMutingSelectsByMutingTheOthers) {
    SoundRoot root(CardConf("mute"));
    CMixer m;
    m.MixInitialize(0, nullptr, 0);
    EXPECT_EQ(m.GetSelectMethod(), 2);
    Probe p;
    const int line = m.GetLineIDByType(MIXSIDE_RECORDING, kLine);
    ASSERT_TRUE(m.SetRecLineMax(line, 0, 1, 1));
    // With per-line muting, selecting means 0 on the chosen line and 1 on the others. The card
    // starts with the microphone selected, so the restore must mute Line In again.
    EXPECT_EQ(p.Value(kMic, kMute), 1);
    EXPECT_EQ(p.Value(kLine, kMute), 0);
    EXPECT_EQ(p.Value(kLine, kVolume), 1000); // its recording volume at maximum
    EXPECT_EQ(p.Value(kMic, kVolume), 500);   // the others as they were
    m.RestoreValues();
    EXPECT_EQ(p.Value(kMic, kMute), 0);
    EXPECT_EQ(p.Value(kLine, kMute), 1);
    EXPECT_EQ(p.Value(kLine, kVolume), 500);
}

TEST(Mixer, LineSearchMaximisesAndMutesThenSteps) {
    SoundRoot root(CardConf("mux"));
    CMixer m;
    m.MixInitialize(0, nullptr, 0);
    Probe p;
    int id = m.GetLineIDByType(MIXSIDE_RECORDING, kMic);
    ASSERT_TRUE(m.SetFindLine(id));
    EXPECT_EQ(m.GetState(), MIXSTATE_FINDLINE);
    EXPECT_EQ(p.Value(kMic, kVolume), 1000);
    EXPECT_EQ(p.Value(kLine, kVolume), 1000);
    EXPECT_EQ(p.Value(kWaveIn, kVolume), 1000);
    EXPECT_EQ(p.Value(kSpeakers, kMute, 0), 1);
    EXPECT_EQ(p.Value(kMic, kMute, 0), 1);
    EXPECT_EQ(p.Value(kMic, kBoost), 1);

    // Stepping wraps after the last line and saves nothing.
    std::vector<std::vector<LONG>> seen;
    for (int i = 0; i < 3; ++i) {
        // The id is passed by reference and moves on to the line just selected, so each turn
        // continues from the last: line, CD, then back to the microphone.
        ASSERT_TRUE(m.SelectNextRecLine(id));
        seen.push_back(p.Values(kWaveIn, kMux));
    }
    EXPECT_EQ(seen, (std::vector<std::vector<LONG>>{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}));
    int unknown = 12345;
    EXPECT_FALSE(m.SelectNextRecLine(unknown));

    // The steps ended on the microphone, which was also the selection at the start. Moving to Line
    // In makes the check after the restore meaningful: without this, it would pass even if the
    // selection were never put back.
    ASSERT_TRUE(m.SelectRecLine(m.GetLineIDByType(MIXSIDE_RECORDING, kLine)));
    m.RestoreValues();
    EXPECT_EQ(p.Values(kWaveIn, kMux), (std::vector<LONG>{1, 0, 0}));
    EXPECT_EQ(p.Value(kMic, kVolume), 500);
    EXPECT_EQ(p.Value(kWaveIn, kVolume), 500);
    EXPECT_EQ(p.Value(kSpeakers, kMute, 0), 0);
    EXPECT_EQ(p.Value(kMic, kMute, 0), 0);
    EXPECT_EQ(p.Value(kMic, kBoost), 0);
}

TEST(Mixer, NoBoostControlStillRecords) {
    SoundRoot root("speed = 0\n[mixer \"Plain\"]\nboost = none\n");
    CMixer m;
    m.MixInitialize(0, nullptr, 0);
    EXPECT_EQ(m.GetBoostCtrl(), -1);
    // Asks for a boost the card does not have; a missing control is skipped and must not make the
    // preparation fail.
    EXPECT_TRUE(m.SetRecLine(m.GetLineIDByType(MIXSIDE_RECORDING, kMic), 0, 1, 1));
    m.RestoreValues();
}
