// Fuzz target: the engine's command-line parser. The input is split at NUL bytes into the
// arguments after the program name.
#include "AppOptProf.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args = {"corvane"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    args.push_back(current);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    CAppOptProf store;
    store.ParseCmdLine(argv.data(), static_cast<int>(args.size()));
    // the layer must be usable by look-ups afterwards
    store.GetInt("TAPIWaveOut");
    store.GetBool("SUPlay");
    store.GetStr("SULoadFile");
    store.GetDouble("DTTolerance");
    return 0;
}
