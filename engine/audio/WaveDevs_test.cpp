// Device lists on the virtual sound devices: enumeration with failing and disabled devices,
// look-ups, and the preferred device from the Sound Mapper value, the mixers or the order.

#include "WaveDevs.h"

#include "ErrorRecord.h"
#include "MmTestSupport.h"
#include "Registry.h"

#include <gtest/gtest.h>

#include <cstring>

using dict::mm::test::SoundRoot;

namespace {
const char* kConf = R"(
speed = 0
[wavein "Modem In"]
[wavein "Broken In"]
caps_error = 16
[wavein "Off In"]
enabled = 0
[wavein "Card In"]
mixer = Card Mixer
[waveout "Speakers"]
mixer = Card Mixer
[waveout "Headset"]
[mixer "Card Mixer"]
)";

void SetMapper(const char* value, const char* text) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kSoundMapperKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(k);
}
} // namespace

TEST(WaveDevs, EnumerationSkipsFailingDevicesAndKeepsTheirIds) {
    SoundRoot root(kConf);
    theLastError.Clear();
    CWaveDevs in;
    in.DevInitialize(WAVEDEV_RECORDING);
    ASSERT_EQ(in.GetListCount(), 2);
    EXPECT_EQ(in.GetName(0), "Modem In");
    EXPECT_EQ(in.GetID(0), 0);
    EXPECT_EQ(in.GetID(1), 3); // index and id need not agree
    EXPECT_EQ(in.GetID(2), -1);
    EXPECT_EQ(in.GetName(-1), "");
    // Only the caps failure is recorded, not the disabled device.
    EXPECT_EQ(theLastError.GetPoint(), "CWaveDevs::DevInitialize_1");
    EXPECT_EQ(theLastError.GetCode(), 16u);

    EXPECT_EQ(in.FindByName("Card In"), 1);
    EXPECT_EQ(in.FindByName("card in"), -1);
    EXPECT_EQ(in.GetIDByName("Card In"), 3);
    EXPECT_EQ(in.GetNameByID(3), "Card In");
    EXPECT_EQ(in.GetNameByID(1), "");
    EXPECT_EQ(in.GetMixerID(3), 0);
    EXPECT_EQ(in.GetMixerID(0), -1); // no mixer
    EXPECT_EQ(in.GetMixerID(7), -1); // not listed
    EXPECT_EQ(in.GetIDByMixer(0), 3);
    EXPECT_EQ(in.GetIDByMixer(5), -1);

    CWaveDevs out;
    out.DevInitialize(WAVEDEV_PLAYBACK);
    ASSERT_EQ(out.GetListCount(), 2);
    EXPECT_EQ(out.GetName(1), "Headset");

    CMixerDevs mixers;
    mixers.DevInitialize();
    ASSERT_EQ(mixers.GetListCount(), 1);
    EXPECT_EQ(mixers.GetIDByName("Card Mixer"), 0);
    EXPECT_EQ(mixers.GetNameByID(0), "Card Mixer");
    EXPECT_EQ(mixers.GetNameByID(1), "");
    EXPECT_EQ(mixers.FindByID(0), 0);
}

TEST(WaveDevs, PreferredDevice) {
    SoundRoot root(kConf);
    CWaveDevs in, out;
    in.DevInitialize(WAVEDEV_RECORDING);
    out.DevInitialize(WAVEDEV_PLAYBACK);
    // No Sound Mapper value: the first device with a mixer.
    EXPECT_EQ(in.GetDefDev(), 3);
    EXPECT_EQ(out.GetDefDev(), 0);
    // Sound Mapper names a listed device: that one.
    SetMapper("Record", "Modem In");
    SetMapper("Playback", "Headset");
    EXPECT_EQ(in.GetDefDev(), 0);
    EXPECT_EQ(out.GetDefDev(), 1);
    // Another letter case, or a device that is not listed: back to the first with a mixer.
    SetMapper("Record", "modem in");
    SetMapper("Playback", "Off In");
    EXPECT_EQ(in.GetDefDev(), 3);
    EXPECT_EQ(out.GetDefDev(), 0);
}

TEST(WaveDevs, NoDevicesOrNoMixers) {
    SoundRoot root("speed = 0\n[waveout \"A\"]\n[waveout \"B\"]\n");
    CWaveDevs in, out;
    in.DevInitialize(WAVEDEV_RECORDING);
    EXPECT_EQ(in.GetListCount(), 0);
    EXPECT_EQ(in.GetDefDev(), -1);
    out.DevInitialize(WAVEDEV_PLAYBACK);
    EXPECT_EQ(out.GetDefDev(), 0); // no mixer anywhere: the first device
}
