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
