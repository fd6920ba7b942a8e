#pragma once
// The set-up of the line tests: a root folder of the test's own with the virtual sound devices,
// COM and the main frame's stand-in (EngineStand, for the engine client alone), and on top of it
// the stores, the application's engine and the lines on the line simulator with their engines
// (LineStand), as the application starts them.

#include "LineEngines.h"
#include "LineFrameStandIn.h"
#include "LineSounds.h"

#include "phone/lines/QS.h"
#include "phone/data/RegOpt.h"
#include "phone/lines/TD.h"
#include "TapiDevs.h"

#include "platform/testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

namespace dict::test {

// Lets the GUI thread's messages run for ms, or until done says so.
void Pump(int ms, const std::function<bool()>& done = nullptr);

class EngineStand : public ::testing::Test {
protected:
    // soundConf: the virtual sound devices of the test (the text of its "sound.conf").
    explicit EngineStand(std::string soundConf) : m_soundConf(std::move(soundConf)) {}
    void SetUp() override;
    void TearDown() override;

    TestRoot root;
    LineFrameStandIn frame;

private:
    std::string m_soundConf;
};

class LineStand : public EngineStand {
protected:
    // The lines play and record in real time; the sound card's devices stay silent.
    LineStand();
    void SetUp() override;
    void TearDown() override;

    // The application's part of start-up: its engine, the device names, then the lines. With
    // testEngine the test engine stands in for the real one.
    void Start(bool testEngine = false);
    // Writes values into a line's stored options before the lines are set up.
    void LineOption(const std::string& lineName, const std::function<void(CRegOpt&)>& change);
    // Speaks each prompt into <name>.wav in the root; the files by name.
    std::map<std::string, std::string> SpeakPrompts(std::initializer_list<const char*> names);
    // Waits for the status, then lets what the line posted meanwhile arrive.
    bool WaitStatus(TD* line, DWORD status, int ms = 5000);

    static constexpr const char* kProductKey = "Software\\Quillstep\\Ringmoor";
    CRegOpt options;
    CRegOpt set;
    std::unique_ptr<QS> app;
    std::unique_ptr<CTapiDevs> devs;
    bool realEngine = false;
};

} // namespace dict::test
