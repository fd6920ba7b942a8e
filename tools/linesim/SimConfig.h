#pragma once
// The line simulator's settings: "linesim.conf" in the layer's configuration folder (or the
// file given with --config). One setting a line, '#' starts a comment:
//
//   ring_ms = 1000                # time between two rings of an incoming call
//   max_rings = 10                # the caller gives up after this many rings
//   connect_ms = 50               # from an answer (or a placed call) to the connection
//   speed = 1                     # audio runs this much faster than real time
//   [modem "Voice Modem 1"]       # one voice modem: its line device, in the order of the file
//   port = ttyS0                  # the port name ("comm/datamodem/portname"); empty: none
//   classes = tapi/line wave/in wave/out comm/datamodem/portname
//   media = automatedvoice interactivevoice datamodem      # or a number
//   api = 0x00020002              # the highest line version the modem's driver speaks
//   wavein = Modem 1 Line Record  # the names of its wave devices (at most 31 characters)
//   waveout = Modem 1 Line Play
//   devconfig = 128               # size of its "tapi/line" configuration block; none: it has none
//   busy_opens = 0                # this many opens answer LINEERR_RESOURCEUNAVAIL (-1: every open)
//   refuse.answer = OPERATIONFAILED   # the request fails at once with this code
//   reply.answer = OPERATIONFAILED    # the request is taken; its LINE_REPLY carries this code
//
// Requests that faults may name: open, answer, drop, makecall, monitordigits, setstatusmessages,
// getdevconfig, setdevconfig, devstatus (refuse only for the synchronous ones).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dict::linesim {

struct ModemConfig {
    std::string name;
    std::string port;
    std::vector<std::string> classes{"tapi/line", "wave/in", "wave/out", "comm/datamodem/portname"};
    uint32_t media = 0x08 | 0x04 | 0x10; // automated voice, interactive voice, data modem
    uint32_t api = 0x00020002;
    std::string waveIn, waveOut;
    int devConfigSize = 128; // -1: none
    int busyOpens = 0;
    std::map<std::string, uint32_t> refuse; // request -> code returned at once
    std::map<std::string, uint32_t> reply;  // request -> code of its LINE_REPLY
};

struct SimConfig {
    int ringMs = 1000;
    int maxRings = 10;
    int connectMs = 50;
    double speed = 1.0;
    std::vector<ModemConfig> modems;
};

// Reads the settings; false with a message naming the line when one is wrong.
bool ParseConfig(const std::string& text, SimConfig& out, std::string& error);
bool LoadConfig(const std::string& path, SimConfig& out, std::string& error);
// The default settings file: ConfigDir()/linesim.conf.
std::string DefaultConfigPath();
// Applies one modem setting ("busy_opens", "refuse.answer", ...) to a modem; false when wrong.
bool ApplyModemSetting(ModemConfig& m, const std::string& key, const std::string& value, std::string& error);
} // namespace dict::linesim
