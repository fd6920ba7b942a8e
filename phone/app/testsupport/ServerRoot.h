#pragma once
// The start of the tests of the whole server (the ringmoor program as a process of its own on the
// line simulator, with the real engine for every line): what the test's root holds before the
// installer's entries are written, the exchange, and the accounts' naming rule.

#include "CallStand.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "Root.h"
#include "TestRoot.h"
#include "User.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace dict::test {

// The recordings' folder (users) and the copy folder in the test's root, the engines' own sound
// devices (virtual: no real sound card is touched) and the engine registered as the automation
// server; the programs' output goes to log.
inline void PrepareServerRoot(const TestRoot& root, const std::string& engine, std::string& users,
                              std::string& copies, std::string& log) {
    users = root.File("users");
    copies = root.File("copies");
    std::filesystem::create_directories(copies);
    std::filesystem::create_directories(users);
    log = root.File("programs.log");
    std::ofstream(dict::ConfigDir() + "/sound.conf") << "backend = virtual\nspeed = 1\n"
                                                        "[wavein \"Line In\"]\nsource = silence\n"
                                                        "[waveout \"Speakers\"]\nfile = played.wav\n";
    ASSERT_EQ(RunProgram({engine, "/RegServer"}, log), 0) << ReadAll(log);
}

// The key the installer writes the server's settings under.
inline constexpr char kServerKey[] = "Software\\Quorvan\\Ringmoor";

// The installer's settings (Options and Set) as the server reads them, with the recordings in
// users and the temporary files in the root's "tmp".
inline void ReadServerSettings(const TestRoot& root, const std::string& users, CRegOpt& options,
                               CRegOpt& set) {
    dict::phone::SetProductKey(kServerKey);
    ErrorSlot slot;
    ASSERT_TRUE(options.ReadRegOpt(slot, CString(kServerKey) + "\\Options", HKEY_CURRENT_USER));
    ASSERT_TRUE(set.ReadRegOpt(slot, CString(kServerKey) + "\\Set", HKEY_CURRENT_USER));
    options.SetStr("FoldRoot", (users + "/").c_str());
    options.SetStr("FoldTemp", root.File("tmp").c_str());
}

// The recordings in 16-bit PCM at the line's rate, so that they can be checked sample by sample
// against what the caller said.
inline void RecordLinePcm(CRegOpt& options) {
    const BYTE format[18] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
    options.SetBin("TapiRecWFmt", format, sizeof format);
}

// The exchange's settings with the voice modems "Voice Modem 1".. on ttyS0..; it rings for up to
// 20 s, so that a server slowed by a loaded machine still answers in time.
inline std::string ServerExchange(int modems) {
    std::string conf = "ring_ms = 100\nmax_rings = 200\nconnect_ms = 20\n";
    for (int i = 1; i <= modems; ++i)
        conf +=
            "[modem \"Voice Modem " + std::to_string(i) + "\"]\nport = ttyS" + std::to_string(i - 1) + "\n";
    return conf;
}

// The naming rule of the tests' accounts: <name>_<4-digit number>.wav in the user's own folder.
inline void NumberedRecordingNames(CUser& user) {
    user.SetIsFfnDef(FALSE);
    user.SetFrmtFoldType(0);
    user.SetFrmtIsAddDateTime(FALSE);
    user.SetFrmtSysName(4);
    user.SetFrmtLastLevel(0);
}

} // namespace dict::test
