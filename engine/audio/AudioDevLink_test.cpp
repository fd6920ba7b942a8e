// Device sets and wave schemes in the active profile, resolved through the engine's device lists
// on the virtual sound card, saved to the registry hive and read back.

#include "AudioDevLink.h"

#include "AppOptProf.h"
#include "Mixer.h"
#include "MmTestSupport.h"
#include "Registry.h"
#include "WFmt.h"

#include <gtest/gtest.h>

using dict::mm::test::SoundRoot;

namespace {
// Two recording devices and one playback device share a single mixer with two record sources. The
// order matters: the tests expect "Card In" as device 0 and "Second In" as device 1.
const char* kConf = R"(
speed = 0
[wavein "Card In"]
mixer = Card Mixer
[wavein "Second In"]
mixer = Card Mixer
[waveout "Speakers"]
mixer = Card Mixer
[mixer "Card Mixer"]
record_sources = mic:Microphone, line:Line In
volume_max = 1000
)";
constexpr const char* kProduct = "Software\\Quorvan\\Test";

// Fills the lists and installs the link for one test. It must be made after SoundRoot, whose
// configuration the lists are read from. The link holds the addresses of the three lists, so it is
// declared after them and is uninstalled in the destructor before any of them goes.
struct Devices {
    Devices() {
        in.DevInitialize(WAVEDEV_RECORDING);
        out.DevInitialize(WAVEDEV_PLAYBACK);
        mixers.DevInitialize();
        dict::SetWaveDevLink(&link);
    }
    ~Devices() { dict::SetWaveDevLink(nullptr); }
    CWaveDevs in, out;
    CMixerDevs mixers;
    CAudioDevLink link{&in, &out, &mixers};
};
} // namespace

TEST(WaveSchemes, CreateSaveAndReadBackFromTheHive) {
    SoundRoot root(kConf);
    Devices devs;
    {
        // The inner block destroys this store, so whatever the second store finds below can only
        // have come from the registry.
        CAppOptProf store;
        ASSERT_TRUE(store.ReadRegOpt(kProduct, HKEY_CURRENT_USER));
        CMapWSchem& schemes = store.GetSchemes();
        CWSchem mic;
        // With -1 for both device and line the scheme gets defaults: the first recording device
        // and a line of its mixer.
        ASSERT_TRUE(schemes.CreateSchem(mic, -1, -1));
        EXPECT_EQ(mic.DeviceName, "Card In");
        EXPECT_EQ(mic.m_waveId, 0);
        EXPECT_NE(mic.LineID, -1);
        EXPECT_EQ(mic.Volume, 32767); // 500 of 1000
        EXPECT_EQ(mic.MutePlayValue, 1);
        ASSERT_TRUE(mic.GetWFmt());
        EXPECT_EQ(mic.GetWFmt()->wFormatTag, WAVE_FORMAT_ADPCM); // microphone: ADPCM 8000 Hz mono
        EXPECT_EQ(mic.GetWFmt()->nSamplesPerSec, 8000u);
        EXPECT_EQ(schemes.SaveSchem(&mic), 0);

        CWSchem line;
        CMixer m;
        m.MixInitialize(0, nullptr, 0);
        // Device 1 is "Second In". The line id is looked up by type on the shared mixer, because
        // ids are given by the mixer and not fixed by the test.
        ASSERT_TRUE(schemes.CreateSchem(line, 1, m.GetLineIDByType(MIXSIDE_RECORDING, 0x1002)));
        ASSERT_TRUE(line.GetWFmt());
        EXPECT_EQ(line.GetWFmt()->wFormatTag, WAVE_FORMAT_PCM); // a line input: PCM 22050 Hz stereo
        EXPECT_EQ(line.GetWFmt()->nSamplesPerSec, 22050u);
        EXPECT_EQ(line.GetWFmt()->nChannels, 2);
        EXPECT_EQ(schemes.SaveSchem(&line), 1);

        // Id -1 with the device and line of a stored scheme overwrites it.
        CWSchem again = mic;
        // The copy still names the device and line of scheme 0, so saving must return 0 again and
        // not 2. The volume of 100 is what the read-back looks for.
        again.m_id = -1;
        again.Volume = 100;
        EXPECT_EQ(schemes.SaveSchem(&again), 0);
        ASSERT_TRUE(store.WriteRegOpt());
    }
    CAppOptProf store;
    ASSERT_TRUE(store.ReadRegOpt(kProduct, HKEY_CURRENT_USER));
    ASSERT_FALSE(store.IsProfilesMissing());
    CMapWSchem& schemes = store.GetSchemes();
    CWSchem s;
    ASSERT_TRUE(schemes.LoadSchem(s, 0));
    EXPECT_EQ(s.Volume, 100);
    EXPECT_EQ(s.m_waveId, 0);
    ASSERT_TRUE(s.GetWFmt());
    EXPECT_TRUE(schemes.CheckSchemWFmt(0));
    // Searched by device number: only the second scheme was saved for device 1, so its id 1 comes
    // back.
    ASSERT_TRUE(schemes.FindSchemByDev(s, 1));
    EXPECT_EQ(s.m_id, 1);
    EXPECT_FALSE(schemes.LoadSchem(s, 5));
}

TEST(WaveSchemes, DefaultsDamagedFormatsAndGoneDevices) {
    SoundRoot root(kConf);
    Devices devs;
    CAppOptProf store;
    CMapWSchem& schemes = store.GetSchemes();
    BushPack* pack = schemes.GetPack();
    // Stored by hand: no mixer values, a format whose cbSize lies, a device that is gone.
    BushPack a;
    a.AddNode(std::make_unique<BushNode>("DeviceName", "Card In"));
    a.AddNode(std::make_unique<BushNode>("LineID", static_cast<LONG>(3)));
    WAVEFORMATEX lie{};
    lie.wFormatTag = WAVE_FORMAT_ADPCM;
    // Claims 200 bytes after the structure, while the node below stores the bare structure only. A
    // reader that trusted cbSize would run past the stored block.
    lie.cbSize = 200;
    a.AddNode(std::make_unique<BushNode>("WFmt", &lie, static_cast<int>(sizeof lie), 0));
    pack->AddNode(std::make_unique<BushNode>("0", a));
    BushPack b;
    b.AddNode(std::make_unique<BushNode>("DeviceName", "Unplugged"));
    b.AddNode(std::make_unique<BushNode>("LineID", static_cast<LONG>(3)));
    pack->AddNode(std::make_unique<BushNode>("4", b));

    CWSchem s;
    ASSERT_TRUE(schemes.LoadSchem(s, 0));
    EXPECT_EQ(s.MutePlayValue, 1);
    EXPECT_EQ(s.TurboMicValue, 1);
    EXPECT_EQ(s.Volume, -1);
    EXPECT_EQ(s.GetWFmt(), nullptr); // refused, not read past its bytes
    // A scheme left without any format passes this check; the unknown tag further down is what
    // makes it fail.
    EXPECT_TRUE(schemes.CheckSchemWFmt(0));
    EXPECT_TRUE(schemes.CheckSchem(0));
    // Highest stored id plus one: 0 and 4 are taken, so 5 comes next. The gap from 1 to 3 isn't
    // filled, and scheme 4 counts although its device is gone.
    EXPECT_EQ(schemes.GetNewId(), 5);

    EXPECT_FALSE(schemes.CheckSchem(4));
    EXPECT_FALSE(schemes.LoadSchem(s, 4));

    // A format no codec knows is repaired with a new default.
    WAVEFORMATEX odd{};
    odd.wFormatTag = 0x7A7A;
    odd.nAvgBytesPerSec = odd.nBlockAlign = 1;
    s.SetWFmt(&odd);
    // Loaded from scheme 0 and saved under the same id, so the odd format takes the place of the
    // refused one.
    s.m_id = 0;
    ASSERT_EQ(schemes.SaveSchem(&s), 0);
    EXPECT_FALSE(schemes.CheckSchemWFmt(0));
    EXPECT_TRUE(schemes.RepairSchem(0));
    EXPECT_TRUE(schemes.CheckSchemWFmt(0));
}

TEST(DeviceSets, CompleteCheckAndStore) {
    SoundRoot root(kConf);
    Devices devs;
    CAppOptProf store;
    CMapWDevSet& out = store.GetDevSetsOut();
    // Playback with neither name nor id: the preferred device, filled in.
    CWDevSet set;
    // TRUE also stores the completed set, which is why it has id 0 afterwards.
    out.CheckDevSet(set, TRUE);
    EXPECT_EQ(set.WDevName, "Speakers");
    EXPECT_EQ(set.m_waveId, 0);
    EXPECT_EQ(set.MDevName, "Card Mixer");
    EXPECT_TRUE(set.IsUseMDev());
    EXPECT_FALSE(set.IsUseTDev());
    EXPECT_EQ(set.m_id, 0);

    CMapWDevSet& in = store.GetDevSetsIn();
    CWDevSet rec;
    // Recording has no fallback like the playback case above: with neither name nor id the set
    // can't be completed.
    EXPECT_FALSE(in.CompleteDevSet(rec));
    rec.WDevName = "Second In";
    ASSERT_TRUE(in.CompleteDevSet(rec));
    EXPECT_EQ(rec.m_waveId, 1);
    // Each direction numbers its own sets, so this is 0 again although the playback map already
    // has a set 0.
    EXPECT_EQ(in.AddDevSet(rec), 0);
    CWDevSet other;
    // The other way round from rec: the id is given and the name is filled in from it.
    other.m_waveId = 0;
    in.CheckDevSet(other, TRUE);
    EXPECT_EQ(other.WDevName, "Card In");
    EXPECT_EQ(other.m_id, 1);
    EXPECT_EQ(in.GetNewId(), 2);

    // A stored set whose device is gone is replaced.
    CWDevSet gone;
    gone.WDevName = "Unplugged";
    // AddDevSet takes the set without asking whether the device exists; IsDevSetPresent is what
    // notices.
    in.AddDevSet(gone);
    EXPECT_FALSE(in.IsDevSetPresent(gone));
    CWDevSet q;
    q.WDevName = "Unplugged";
    in.CheckDevSet(q, FALSE);
    EXPECT_FALSE(in.FindDevSet(q));

    CWDevSet find;
    find.WDevName = "Second In";
    ASSERT_TRUE(in.FindDevSet(find));
    EXPECT_TRUE(find.IsEqual(&rec, TRUE));
    in.RemoveAll();
    EXPECT_FALSE(in.FindDevSet(find));
}
