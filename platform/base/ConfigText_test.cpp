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

// The settings reader gives each line that is not blank or a comment as a setting, a section head
// or neither, with its number; a head it can read only in part is marked so.
TEST(ConfigText, SettingsAndSectionHeadsByLine) {
    using Kind = dict::ConfigEntry::Kind;
    struct Row {
        Kind kind;
        int line;
        std::string key, value;
        bool wellFormed;
    };
    const std::string text = "# sound\r\n"
                             "  speed = 2   # twice as fast\r\n"
                             "\n"
                             "[wavein \"Line In\"]\n"
                             "source = file a = b.wav\n"
                             "empty =\n"
                             "[ mixer  \"Virtual Mixer\" ]  \n"
                             "[waveout \"Speakers\"\n"
                             "[mixer]\n"
                             "[modem \"Voice \"Modem\" 1\"]\n"
                             "no setting here\n"
                             "= 5";
    std::vector<dict::ConfigEntry> got;
    ASSERT_TRUE(dict::ParseConfigText(text, got));
    const std::vector<Row> want = {
        {Kind::Setting, 2, "speed", "2", false},
        {Kind::Section, 4, "wavein", "Line In", true},
        {Kind::Setting, 5, "source", "file a = b.wav", false},
        {Kind::Setting, 6, "empty", "", false},
        {Kind::Section, 7, "mixer", "Virtual Mixer", true},
        {Kind::Section, 8, "waveout", "Speakers", false},
        {Kind::Section, 9, "mixer", "", false},
        {Kind::Section, 10, "modem", "Voice \"Modem\" 1", true},
        {Kind::Other, 11, "", "", false},
        {Kind::Setting, 12, "", "5", false},
    };
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].line);
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_EQ(got[i].line, want[i].line);
        EXPECT_EQ(got[i].key, want[i].key);
        EXPECT_EQ(got[i].value, want[i].value);
        EXPECT_EQ(got[i].wellFormed, want[i].wellFormed);
    }
    // a text above the bound is not read at all
    EXPECT_FALSE(dict::ParseConfigText(std::string(101, '\n'), got, 100));
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(dict::ParseConfigText(std::string(100, '\n'), got, 100));
}
