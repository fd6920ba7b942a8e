// A recorder that takes its voice-modem line off-hook, when the line is a SIP line: the SIP
// exchange calls the line's handset (a real SIP phone), and what the phone's microphone says is
// recorded through the modem's wave input; hanging up ends the phone's call.

#include "TapiDevs.h"
#include "ErrorRecord.h"
#include "LineSim.h"
#include "MmBackend.h"
#include "MmSystem.h"
#include "platform/tapi/testsupport/ModemRecord.h"
#include "Root.h"
#include "SipPhone.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <fstream>

using dict::sipline::test::FreeSipPort;
using dict::sipline::test::ReadText;
using dict::sipline::test::Rms;
using dict::sipline::test::SipPhone;
using dict::sipline::test::WaitText;

TEST(TapiDevsSip, AnOffHookLineCallsItsHandsetAndRecordsWhatItSays) {
    dict::test::TestRoot root;
    std::ofstream(dict::ConfigDir() + "/sound.conf") << "backend = virtual\nspeed = 0\n"
                                                        "[wavein \"Line In\"]\nsource = silence\n";
    dict::linesim::SimProcess sim("ring_ms = 150\nmax_rings = 20\nconnect_ms = 20\n"
                                  "[modem \"Voice Modem\"]\nport = ttyS3\nwavein = VM Rec\nwaveout = VM Play\n");
    ASSERT_TRUE(sim.Running()) << sim.Error();
    dict::mm::ResetBackend();

    // the handset: a phone that answers at once, its microphone a steady tone
    const std::string tone = root.File("tone.wav");
    ASSERT_EQ(std::system(("sox -n -r 8000 -b 16 -c 1 '" + tone + "' synth 60 sine 600 vol 0.4").c_str()), 0);
    const int port = FreeSipPort();
    SipPhone phone(root.File("phone"), tone, port, true);
    ASSERT_TRUE(phone.Alive()) << phone.Log();

    std::ofstream(dict::ConfigDir() + "/sipline.conf")
        << "listen = 127.0.0.1:0\nrtp_ports = 20000-29999\n[line \"Voice Modem\"]\nuser = 301\n"
           "handset = sip:phone@127.0.0.1:"
        << port << "\n";
    dict::test::Child exchange({DICT_SIPLINE, "serve"}, root.File("sipline.log"));
    ASSERT_TRUE(WaitText(root.File("sipline.log"), "listening on", 10000)) << ReadText(root.File("sipline.log"));

    CTapiDevs devs;
    devs.InitTD();
    ASSERT_EQ(devs.GetListCount(), 1);
    ASSERT_TRUE(devs.MakeCall(static_cast<DWORD>(devs.GetLineID(0)), nullptr, 0)) << theLastError.GetPoint();
    ASSERT_TRUE(WaitText(root.File("sipline.log"), "call on \"Voice Modem\" joined", 15000))
        << ReadText(root.File("sipline.log")) << phone.Log();

    // the phone's tone is what the modem's input records
    WAVEFORMATEX rf{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    HWAVEIN wi = nullptr;
    ASSERT_EQ(waveInOpen(&wi, static_cast<UINT>(devs.GetWaveInID(0)), &rf, 0, 0, CALLBACK_NULL),
              MMSYSERR_NOERROR);
    const auto rec = dict::linesim::RecordBlock(wi, 8000, 5000);
    ASSERT_EQ(rec.size(), 8000u);
    // a 600 Hz tone at 0.4 of full scale: an RMS near 9300 after G.711, nothing like silence
    EXPECT_GT(Rms(rec, 4000), 6000);
    EXPECT_LT(Rms(rec, 4000), 12000);

    // hanging up the line ends the phone's call
    EXPECT_TRUE(devs.CloseCall()) << theLastError.GetPoint();
    EXPECT_TRUE(WaitText(root.File("phone/baresip.log"), "terminated", 10000)) << phone.Log();
}
