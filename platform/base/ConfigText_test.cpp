#include "ConfigText.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

// Only a regular file of a bounded size is read: a pipe without writer, a device without end
// and a folder give no text (at once), and so does a file above the bound.
TEST(ConfigText, ReadsOnlyBoundedRegularFiles) {
    dict::test::TestRoot root;
    const std::string conf = root.File("sound.conf"), big = root.File("big.conf"),
                      fifo = root.File("pipe.conf");
    std::ofstream(conf, std::ios::binary) << "backend = virtual\r\n[wavein \"Line In\"]\nsource = silence";
    std::ofstream(big, std::ios::binary) << std::string(dict::kMaxConfigText + 1, 'x');
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(dict::ConfigLines(dict::ReadConfigText(conf)),
              (std::vector<std::string>{"backend = virtual", "[wavein \"Line In\"]", "source = silence"}));
    for (const std::string& p : {big, fifo, root.Path(), std::string("/dev/zero"), root.File("missing")})
        EXPECT_TRUE(dict::ReadConfigText(p).empty()) << p;
    EXPECT_EQ(dict::ReadConfigText(big, dict::kMaxConfigText + 1).size(), dict::kMaxConfigText + 1);
}
