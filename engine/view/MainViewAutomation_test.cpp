// The recorder engine driven end to end as the telephone server drives it: a client process (this
// test) starts a corvane engine through the component layer, records speech from the virtual
// capture device into a new file, overwrites and appends, saves, and plays the result back; the
// saved file holds exactly the samples the device delivered, and the events arrive in order.

#include "MurCore.h"

#include "ChildProcess.h"
#include "ComPump.h"
#include "ErrorRecord.h"
#include "Handle.h"
#include "MmTestSupport.h"
#include "Process.h"
#include "RecordingSink.h"
#include "ViewFixture.h"
#include "WavFixture.h"
#include "WinUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

#ifndef DICT_CORVANE_PATH
#define DICT_CORVANE_PATH "" // the engine program is not part of this build
#endif

using dict::com::test::Pump;
using dict::test::RunProgram;

namespace {
using viewtest::WavData;
using wavtest::Bytes;

constexpr DWORD kSec = 16000; // bytes of one second at 8000 Hz, 16-bit mono

std::string ErrText(IMurCore* c) {
    BSTR s = nullptr;
    c->GetErrInfo(&s);
    std::string t = dict::com::FromBstr(s);
    SysFreeString(s);
    return t;
}

struct Sink final : dict::com::test::RecordingSink {
    Sink() : RecordingSink(DIID__IMurCoreEvents) {}
};

// Speech of about 25 s at 8000 Hz, 16-bit mono, from the speech synthesizer.
bool MakeSpeech(const std::string& folder, const std::string& out) {
    const std::string raw = folder + "/speech22k.wav";
    const std::string text =
        "This is a dictation for the recorder engine. The telephone server records messages like this one, "
        "moves back, corrects a few seconds of it, and adds a short note at the end. Every sample that the "
        "capture device delivers must reach the saved file exactly once and in its order. The engine is "
        "started by a client through the component layer and answers every request with its result and its "
        "events. Here ends the first part of the message. This sentence makes the message a little longer.";
    if (wavtest::RunCmd("espeak-ng -s 140 -w '" + raw + "' \"" + text + "\" >/dev/null 2>&1") != 0)
        return false;
    return wavtest::RunCmd("sox '" + raw + "' -r 8000 -c 1 -b 16 -e signed-integer '" + out +
                           "' >/dev/null 2>&1") == 0;
}

// The first n bytes the capture device delivers from an open: the speech, then silence.
Bytes Delivered(const Bytes& speech, size_t n) {
    Bytes out(speech.begin(), speech.begin() + static_cast<long>(std::min(n, speech.size())));
    out.resize(n, 0);
    return out;
}

BSTR B(const std::string& s) {
    return dict::com::ToBstr(s);
}

class EngineAutomation : public ::testing::Test {
protected:
    void SetUp() override {
        if (!*DICT_CORVANE_PATH)
            GTEST_SKIP() << "no engine program in this build";
        ASSERT_TRUE(MakeSpeech(m_sound.File(""), m_sound.File("speech.wav")))
            << "espeak-ng and sox are needed";
        speech = WavData(m_sound.File("speech.wav"));
        ASSERT_GT(speech.size(), 20u * kSec);
        ASSERT_EQ(RunProgram(DICT_CORVANE_PATH, {"/RegServer"}), 0u);
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        RegisterMurCoreMarshalers();
    }
    void TearDown() override {
        if (!*DICT_CORVANE_PATH)
            return;
        CoUninitialize();
        RunProgram(DICT_CORVANE_PATH, {"/UnregServer"});
    }

    // Records until the engine counted at least `seconds` of sound, then stops.
    void Record(IMurCore* c, double seconds) {
        const size_t stops = sink.Count(DISPID_OnStopRecEvent);
        ASSERT_EQ(c->put_Record(VARIANT_TRUE), S_OK) << ErrText(c);
        Pump(60000, [&] {
            LONG bytes = 0;
            c->GetRecBytes(&bytes);
            return bytes >= static_cast<LONG>(seconds * kSec);
        });
        ASSERT_EQ(c->put_Record(VARIANT_FALSE), S_OK);
        Pump(10000, [&] { return sink.Count(DISPID_OnStopRecEvent) > stops; });
        ASSERT_EQ(sink.Count(DISPID_OnStopRecEvent), stops + 1)
            << ErrText(c) << " events " << sink.got.size();
    }

    dict::mm::test::SoundRoot m_sound{"backend = virtual\nspeed = 10\n"
                                      "[wavein \"Mic\"]\nsource = file speech.wav\nrates = 8000\nbits = 16\n"
                                      "channels = 1\n"
                                      "[waveout \"Speakers\"]\nfile = played.wav\nrates = 8000\nbits = 16\n"
                                      "channels = 1\n"};
    Bytes speech;
    Sink sink; // outlives the component layer's connections (closed in TearDown)
};

const std::vector<BYTE> kPcm = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};

TEST_F(EngineAutomation, RecordsOverwritesAppendsSavesAndPlaysBackWithTheEventsInOrder) {
    IMurCore* c = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MurCore, nullptr, CLSCTX_LOCAL_SERVER, IID_IMurCore,
                               reinterpret_cast<void**>(&c)),
              S_OK);
    ASSERT_TRUE(c);
    IConnectionPointContainer* cpc = nullptr;
    ASSERT_EQ(c->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)), S_OK);
    IConnectionPoint* cp = nullptr;
    ASSERT_EQ(cpc->FindConnectionPoint(DIID__IMurCoreEvents, &cp), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(cp->Advise(&sink, &cookie), S_OK);

    // Devices, format and folders.
    BSTR mic = B("Mic"), speakers = B("Speakers"), folder = B(m_sound.File("out")),
         temp = B(m_sound.File(""));
    EXPECT_EQ(c->SetWaveRecDev(mic), S_OK);
    EXPECT_EQ(c->SetUseMixerRecDev(VARIANT_FALSE), S_OK);
    EXPECT_EQ(c->SetPlayDev(speakers), S_OK);
    EXPECT_EQ(c->SetUseMixerPlayDev(VARIANT_FALSE), S_OK);
    EXPECT_EQ(c->SetAutoSaveFolder(folder), S_OK);
    EXPECT_EQ(c->SetTempFolder(temp), S_OK);
    VARIANT fmt;
    VariantInit(&fmt);
    fmt.vt = VT_ARRAY | VT_UI1;
    fmt.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(kPcm.size()));
    std::memcpy(fmt.parray->pvData, kPcm.data(), kPcm.size());
    EXPECT_EQ(c->SetWaveFormat(&fmt), S_OK) << ErrText(c);
    VariantClear(&fmt);

    // 1. Twenty seconds into a new file, insert mode.
    const std::string take = m_sound.File("take.wav");
    BSTR takeB = B(take);
    EXPECT_EQ(c->NewFile(takeB), S_OK) << ErrText(c);
    EXPECT_EQ(c->SetRecMode(1), S_OK);
    Record(c, 20.0);
    LONG n1 = 0;
    c->GetRecBytes(&n1);
    Bytes want = Delivered(speech, static_cast<size_t>(n1));
    // 2. Back to 10 s, three seconds overwritten.
    EXPECT_EQ(c->put_Position(10.0), S_OK);
    EXPECT_EQ(c->SetRecMode(2), S_OK);
    Record(c, 3.0);
    LONG n2 = 0;
    c->GetRecBytes(&n2);
    const Bytes over = Delivered(speech, static_cast<size_t>(n2));
    ASSERT_LE(10 * kSec + static_cast<size_t>(n2), want.size());
    std::copy(over.begin(), over.end(), want.begin() + 10 * kSec);
    // 3. Five seconds appended.
    EXPECT_EQ(c->SetRecMode(0), S_OK);
    Record(c, 5.0);
    LONG n3 = 0;
    c->GetRecBytes(&n3);
    const Bytes app = Delivered(speech, static_cast<size_t>(n3));
    want.insert(want.end(), app.begin(), app.end());
    // 4. Saved.
    const std::string saved = m_sound.File("saved.wav");
    BSTR savedB = B(saved);
    EXPECT_EQ(c->SaveAs(savedB, VARIANT_TRUE), S_OK) << ErrText(c);
    const Bytes got = WavData(saved);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the saved file holds exactly the delivered samples";

    // 5. Played back from the start to the virtual speakers.
    EXPECT_EQ(c->MoveBegin(), S_OK);
    EXPECT_EQ(c->put_Play(VARIANT_TRUE), S_OK) << ErrText(c);
    Pump(60000, [&] { return sink.Count(DISPID_OnStopPlayEvent) >= 1; });
    EXPECT_EQ(WavData(m_sound.File("played.wav")), want);

    // The events, in order: each recording starts and stops once, then one playback.
    const std::vector<DISPID> expected = {
        DISPID_OnStartRecEvent, DISPID_OnStopRecEvent, DISPID_OnStartRecEvent,  DISPID_OnStopRecEvent,
        DISPID_OnStartRecEvent, DISPID_OnStopRecEvent, DISPID_OnStartPlayEvent, DISPID_OnStopPlayEvent};
    EXPECT_EQ(sink.got, expected);

    EXPECT_EQ(cp->Unadvise(cookie), S_OK);
    cp->Release();
    cpc->Release();
    c->Release();
    for (BSTR b : {mic, speakers, folder, temp, takeB, savedB})
        SysFreeString(b);
}
} // namespace
