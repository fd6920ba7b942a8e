// The virtual devices' configuration file as a person may write it, mistakes included.

#include "MmBackend.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

// A speed that is no number is the normal speed; the devices of the file are there all the same
// (the program does not end on the file's mistake).
TEST(VirtualConf, ABadSpeedIsTheNormalSpeed) {
    dict::test::TestRoot root;
    for (const char* speed : {"fast", "", "-3", "nan", "1e999"}) {
        SCOPED_TRACE(speed);
        const std::string path = root.File("sound.conf");
        std::ofstream(path) << "speed = " << speed << "\n[wavein \"Line In\"]\nsource = silence\n";
        auto backend = dict::mm::MakeVirtualBackend(path);
        ASSERT_TRUE(backend);
        EXPECT_EQ(backend->Devices(true).size(), 1u);
    }
}

// The backend line chooses ALSA only by its value: "alsa" in a comment behind it does not count,
// and the devices of the file stay.
TEST(VirtualConf, TheBackendIsChosenByTheValueOfItsLine) {
    struct Case {
        const char* line;
        bool alsa;
    };
    for (const Case& c : {Case{"backend = virtual            # or alsa", false}, Case{"backend = alsa", true},
                          Case{"backend=alsa # the sound card", true}, Case{"# backend = alsa", false},
                          Case{"speed = 0", false}}) {
        SCOPED_TRACE(c.line);
        dict::test::TestRoot root;
        const std::string path = root.File("sound.conf");
        std::ofstream(path) << c.line << "\n[wavein \"Config Line In\"]\nsource = silence\n";
        ::setenv("DICT_SOUND_CONF", path.c_str(), 1);
        dict::mm::ResetBackend();
        bool found = false;
        for (const auto& d : dict::mm::TheBackend().Devices(true))
            found = found || d.name == "Config Line In";
        EXPECT_EQ(found, !c.alsa);
        dict::mm::ResetBackend();
        ::unsetenv("DICT_SOUND_CONF");
    }
}
