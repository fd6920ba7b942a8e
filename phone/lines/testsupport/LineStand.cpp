/*
 * Builds the fixtures in layers: the base writes the sound configuration and starts COM, the
 * derived one connects the stores, and Start registers and loads an engine, gives it to the wave
 * devices and only then creates the lines. Several global slots point into the fixture while a
 * test runs, and TearDown empties them. Options meant for a line have to be written before Start.
 */
#include "LineStand.h"

#include "phone/lines/Sess.h"
#include "WaveDevs.h"

#include "platform/com/ComRuntime.h"
#include "phone/data/ErrorRecords.h"
#include "phone/data/PhoneProduct.h"
#include "platform/base/Root.h"
#include "platform/ui/UiTest.h"

#include <fstream>

namespace dict::test {

void Pump(int ms, const std::function<bool()>& done) {
    dict::ui::test::Pump(ms, done);
}

void EngineStand::SetUp() {
    // The stream is a temporary, so the file is closed by the end of this statement.
    std::ofstream(dict::ConfigDir() + "/sound.conf") << m_soundConf;
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    AppErrorSlot().reset();
}

void EngineStand::TearDown() {
    AppErrorSlot().reset();
    CoUninitialize();
}

LineStand::LineStand()
    : EngineStand("backend = virtual\nspeed = 1\n"
                  "[wavein \"Line In\"]\nsource = silence\n"
                  "[waveout \"Speakers\"]\nfile = played.wav\n") {}

void LineStand::SetUp() {
    EngineStand::SetUp();
    // A fatal assertion in the base returns only from the base, so it has to be looked for here.
    if (HasFatalFailure())
        return;
    dict::phone::SetProductKey(kProductKey);
    ErrorSlot slot;
    ASSERT_TRUE(set.ReadRegOpt(slot, (std::string(kProductKey) + "\\Set").c_str(), HKEY_CURRENT_USER));
    dict::phone::SetGlobalStores(&options, &set, nullptr);
    options.SetStr("FoldTemp", root.File("temp").c_str());
}

void LineStand::TearDown() {
    // The lines were created last and go first, then the engine; CoUninitialize follows both, in
    // the base.
    devs.reset();
    app.reset();
    dict::phone::SetSessionUsers(nullptr);
    AppWaveDevs().SetClient(nullptr);
    dict::phone::SetAppEngineClient(nullptr);
    dict::phone::SetGlobalStores(nullptr, nullptr, nullptr);
    EngineStand::TearDown();
}

void LineStand::Start(bool testEngine) {
    // realEngine stays false on this path. On the other one DICT_LINES_ENGINE may still pick the
    // test engine, and RegisterEngine reports which it was.
    if (testEngine)
        ASSERT_TRUE(RegisterTestEngine());
    else
        ASSERT_TRUE(RegisterEngine(&realEngine));
    app = std::make_unique<QS>(&AppErrorSlot());
    ASSERT_TRUE(app->LoadServer());
    dict::phone::SetAppEngineClient(app.get());
    AppWaveDevs().SetClient(app.get());
    ASSERT_TRUE(AppWaveDevs().InitWaveDevs());
    if (!realEngine) {
        // the test engine lists no devices: the names the system has stand in for its list
        std::vector<CString> in, out;
        SystemWaveDeviceNames(in, out);
        AppWaveDevs().SetNames(std::move(in), std::move(out));
    }
    devs = std::make_unique<CTapiDevs>();
    ASSERT_TRUE(devs->DevInitialize()) << (AppErrorSlot() ? AppErrorSlot()->GetPoint().GetString() : "");
    Pump(100);
}

void LineStand::LineOption(const std::string& lineName, const std::function<void(CRegOpt&)>& change) {
    CRegOpt store;
    ErrorSlot slot;
    const std::string path = std::string(kProductKey) + "\\Device\\" + lineName;
    ASSERT_TRUE(store.ReadRegOpt(slot, path.c_str(), HKEY_CURRENT_USER));
    change(store);
    ASSERT_TRUE(store.WriteRegOpt(slot));
}

std::map<std::string, std::string> LineStand::SpeakPrompts(std::initializer_list<const char*> names) {
    std::map<std::string, std::string> files;
    for (const char* name : names) {
        const std::string wav = root.File(std::string(name) + ".wav");
        // The name is both the spoken text and the file's stem. ASSERT needs a void function, so a
        // failed prompt is reported but its path is still returned.
        EXPECT_TRUE(SpeakWav(name, wav)) << "espeak-ng and sox make the prompt fixtures";
        files[name] = wav;
    }
    return files;
}

bool LineStand::WaitStatus(TD* line, DWORD status, int ms) {
    Pump(ms, [&] { return line->GetStatus() == status; });
    if (line->GetStatus() != status)
        return false;
    // The status is read again after 100 ms, so one that the line merely passes through gives
    // false. The wait can thus last about ms + 100.
    Pump(100);
    return line->GetStatus() == status;
}

} // namespace dict::test
