// Any bytes as the layer's configuration files: sound.conf (the virtual devices, their formats
// and mixers), mail.conf and errorreport.conf, read from files as the programs read them, and
// through the settings reader they share with the line simulator.

#include "ConfigText.h"
#include "ErrorDlg.h"
#include "Mapi.h"
#include "MmBackend.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/configfiles-fuzz-XXXXXX";
        const char* made = ::mkdtemp(t.data());
        return std::string(made ? made : "/tmp");
    }();
    const std::string path = dir + "/sound.conf";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const std::string text = dict::ReadConfigText(path);
    if (text.size() != size && size <= dict::kMaxConfigText)
        __builtin_trap();
    // the settings reader: entries in the order of their lines, the parts without spaces around
    // them and without comments
    std::vector<dict::ConfigEntry> entries;
    if (!dict::ParseConfigText(text, entries))
        __builtin_trap();
    int line = 0;
    for (const dict::ConfigEntry& e : entries) {
        if (e.line <= line || e.key.find('#') != std::string::npos || e.value.find('#') != std::string::npos)
            __builtin_trap();
        line = e.line;
        auto padded = [](const std::string& t) {
            const std::string_view blank(" \t\r\n");
            return !t.empty() && (blank.find(t.front()) != blank.npos || blank.find(t.back()) != blank.npos);
        };
        if (padded(e.key) || (e.kind == dict::ConfigEntry::Kind::Setting && padded(e.value)))
            __builtin_trap();
    }
    dict::mapi::MailConfOutbox(text);
    const CString address = CErrorDlg::SupportAddressOf(text);
    for (const char* p = address.GetString(); *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20)
            __builtin_trap();
    auto backend = dict::mm::MakeVirtualBackend(path);
    for (bool capture : {true, false}) {
        const auto& devices = backend->Devices(capture);
        WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
        for (UINT id = 0; id < devices.size() && id < 8; ++id)
            backend->Query(capture, id, f);
    }
    backend->Mixers();
    return 0;
}
