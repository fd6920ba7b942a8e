// The installed copy at work: after the setup wizard has installed into the test's root, the
// installed server answers a call on the line simulator with its engine and greets the caller
// with the installed greeting, sample for sample.

#include "InstallerTest.h"
#include "Root.h"
#include "TestRoot.h"

#include "CallStand.h"

using namespace dict::test;

#include <gtest/gtest.h>

namespace {
// Where the samples of part first appear in whole; npos when they do not.
size_t FindRun(const std::vector<int16_t>& whole, const std::vector<int16_t>& part) {
    if (part.empty() || whole.size() < part.size())
        return std::string::npos;
    auto it = std::search(whole.begin(), whole.end(), part.begin(), part.end());
    return it == whole.end() ? std::string::npos : static_cast<size_t>(it - whole.begin());
}
} // namespace

TEST(InstalledCopy, AnswersACallAndPlaysTheInstalledGreeting) {
    dict::test::TestRoot root;
    installer_test::Hooks hooks;
    std::string dest;
    {
        CInPackApp::SetProgramPath((std::string(DICT_DIST_DIR) + "/setup").c_str());
        CInPackApp setup;
        installer_test::RunSetup(setup, nullptr);
        ASSERT_TRUE(setup.Installed()) << ::testing::PrintToString(installer_test::Log().reports);
        dest = setup.m_strDestPath.GetString();
        setup.ExitInstance();
        CInPackApp::SetProgramPath(nullptr);
    }
    // the engines' own sound devices are virtual: no sound card is touched
    std::ofstream(dict::ConfigDir() + "/sound.conf") << "backend = virtual\nspeed = 1\n"
                                                        "[wavein \"Line In\"]\nsource = silence\n"
                                                        "[waveout \"Speakers\"]\nfile = played.wav\n";
    dict::linesim::SimProcess sim("ring_ms = 100\nmax_rings = 200\nconnect_ms = 20\n"
                                  "[modem \"Voice Modem 1\"]\nport = ttyS0\n");
    ASSERT_TRUE(sim.Running()) << sim.Error();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Child server({dest + "/ringmoor"}, root.File("ringmoor.log"));
    std::string status;
    const auto start = Clock::now();
    while (!LinesListening(1, &status) && Since(start) < 30 && server.Alive())
        Sleep(100);
    ASSERT_TRUE(LinesListening(1, &status))
        << status << server.Ending() << ReadAll(root.File("ringmoor.log"));

    Caller caller;
    Ear ear(caller);
    ASSERT_TRUE(caller.Connect());
    ASSERT_TRUE(caller.Dial("1"));
    ASSERT_TRUE(caller.WaitFor(dict::linesim::CallEvent::Connected, 20000));
    ASSERT_GT(ear.WaitQuiet(900), 0) << ReadAll(root.File("ringmoor.log"));
    std::vector<int16_t> greeting;
    ASSERT_TRUE(ReadWav(dest + "/SndSys/Welcome.wav", &greeting, nullptr));
    // a run of the greeting from its first loud part on, as the installed file holds it
    size_t loud = 0;
    while (loud < greeting.size() && std::abs(greeting[loud]) < 1000)
        ++loud;
    ASSERT_LT(loud + 4000, greeting.size());
    const std::vector<int16_t> run(greeting.begin() + static_cast<std::ptrdiff_t>(loud),
                                   greeting.begin() + static_cast<std::ptrdiff_t>(loud + 4000));
    EXPECT_NE(FindRun(caller.Heard(), run), std::string::npos);
    caller.HangUp();
    server.Signal(SIGTERM);
    int status_ = 0;
    EXPECT_TRUE(server.WaitEnd(30, &status_));
}
