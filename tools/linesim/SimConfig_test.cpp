/*
 * Checks the settings reader from both sides: one text whose values, faults and defaults must
 * arrive in the right modem, and a table of wrong texts that must each be refused with a telling
 * message. Both tests call ParseConfig directly, so no file is needed.
 */
#include "SimConfig.h"

#include "Tapi.h"

#include <gtest/gtest.h>

using namespace dict::linesim;

// The same code is given once by name and once as a number, and both must come out equal. Modem
// "A" still gets "Modem 1 Line Record", because defaults count positions.
TEST(SimConfig, ReadsModemsFaultsAndDefaults) {
    SimConfig c;
    std::string error;
    ASSERT_TRUE(
        ParseConfig("ring_ms = 250  # fast\n[modem \"A\"]\nbusy_opens = -1\nrefuse.answer = OPERATIONFAILED\n"
                    "reply.drop = 0x80000048\nmedia = automatedvoice datamodem\ndevconfig = none\n"
                    "[modem \"B\"]\nwaveout = B Out\n",
                    c, error))
        << error;
    EXPECT_EQ(c.ringMs, 250);
    ASSERT_EQ(c.modems.size(), 2u);
    EXPECT_EQ(c.modems[0].busyOpens, -1);
    EXPECT_EQ(c.modems[0].refuse.at("answer"), static_cast<uint32_t>(LINEERR_OPERATIONFAILED));
    EXPECT_EQ(c.modems[0].reply.at("drop"), static_cast<uint32_t>(LINEERR_OPERATIONFAILED));
    EXPECT_EQ(c.modems[0].media,
              static_cast<uint32_t>(LINEMEDIAMODE_AUTOMATEDVOICE | LINEMEDIAMODE_DATAMODEM));
    EXPECT_EQ(c.modems[0].devConfigSize, -1);
    EXPECT_EQ(c.modems[0].waveIn, "Modem 1 Line Record");
    EXPECT_EQ(c.modems[1].waveOut, "B Out");
}

// The expected texts are only parts of the messages. "must differ" comes from the check after the
// last line, so that message names no line. The long device name has 34 characters.
TEST(SimConfig, WrongSettingsNameTheirLine) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"[modem \"A\"]\nrefuse.answer = NOSUCHCODE\n", "line 2"},
        {"[modem \"A\"]\nrefuse.dance = OPERATIONFAILED\n", "unknown request"},
        {"[modem \"A\"]\n[modem \"A\"]\n", "named twice"},
        {"[phone \"A\"]\n", "a section"},
        {"speed = 0\n", "speed"},
        {"colour = red\n", "unknown setting"},
        {"[modem \"A\"]\nwavein = 0123456789012345678901234567890123\n", "31 characters"},
        {"[modem \"A\"]\nwavein = X\n[modem \"B\"]\nwavein = X\n", "must differ"},
        {"[modem \"A\"]\nbusy_opens\n", "name = value"},
    };
    for (const auto& c : cases) {
        SimConfig out;
        std::string error;
        EXPECT_FALSE(ParseConfig(c.text, out, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " -> " << error;
    }
}
