/*
 * Checks the report text as it lands in a file. Body writes a pack to a file under its own
 * TestRoot, checks the begin and end lines and strips them, since the time stamp differs from run
 * to run. The layout, masking and cutting tests work on what is left, while the last test calls
 * WriteReport on an open file and looks at the whole content.
 */
#include "BushReport.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {
// Opened as binary so that the line ends are compared as written. A file that cannot be opened
// gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The report of a pack at depth 0, without its begin and end lines.
std::string Body(const BushPack& p) {
    dict::test::TestRoot root;
    const std::string path = root.File("report.txt");
    // The null file is allowed because the path takes its place at depth 0.
    EXPECT_EQ(BushReportPack(&p, path.c_str(), nullptr, 0), 0);
    std::string all = ReadAll(path);
    const std::regex begin(
        "^\nBush report \\(begin\\) \\d{4}\\.\\d{2}\\.\\d{2}_\\d{2}:\\d{2}:\\d{2}\\.\\d{3}\n\n");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(all, m, begin)) << all;
    const std::string end = "\nBush report (end)\n";
    EXPECT_EQ(all.substr(all.size() - end.size()), end);
    // The begin line is matched at the start of the text, so the length of the match is where the
    // body begins.
    return all.substr(m.length(0), all.size() - m.length(0) - end.size());
}

const std::string kDash = "------------------------------\n";
} // namespace

TEST(BushReport, LayoutOfEveryKind) {
    BushPack p;
    p.SetEncryption(1);
    // 9 and 10 lie on either side of the rule that adds the hexadecimal form.
    p.AddNode(new BushNode("nine", 9));
    p.AddNode(new BushNode("ten", 10));
    p.AddNode(new BushNode("s", "hi"));
    // The length includes the zero byte, which must appear as 00 in the hex line and as a dot in
    // the character line.
    p.AddNode(new BushNode("b", "A\0", 2, 0));
    p.AddNode(new BushNode("e", "secret", 6, 1));
    BushPack inner;
    inner.AddNode(new BushNode("x", -1));
    p.AddNode(new BushNode("p", inner));
    // A node without a type has no values either, so it gives a name line and nothing below it.
    BushNode* e = new BushNode();
    e->SetName("empty");
    p.AddNode(e);

    const std::string i1 = "    ", i2 = "        ";
    // The packs show their own flags, 1 outside and 0 inside. In the last line the question marks
    // are escaped because two of them before a parenthesis would form a trigraph.
    const std::string expected = "pack[0] encryption = 1\n" +                                 //
                                 i1 + kDash + i1 + "\"nine\" int(1)\n" + i1 + "  [0] = 9\n" + //
                                 i1 + kDash + i1 + "\"ten\" int(1)\n" + i1 + "  [0] = 10 (0xA)\n" + i1 +
                                 kDash + i1 + "\"s\" str(1)\n" + i1 + "  [0] = \"hi\"\n" + //
                                 i1 + kDash + i1 + "\"b\" bin(1)\n" + i1 + "  [0] (2) = 41 00 \n" + i1 +
                                 "  [0] (2) =  A  .\n" +                                          //
                                 i1 + kDash + i1 + "\"e\" bin_enc(1)\n" + i1 + "  [0] (6) = \n" + //
                                 i1 + kDash + i1 + "\"p\" pack(1)\n" + i1 + "  [0] encryption = 0\n" + i2 +
                                 kDash + i2 + "\"x\" int(1)\n" + i2 + "  [0] = -1\n" + //
                                 i1 + kDash + i1 + "\"empty\" ?\?\?(0)\n";
    EXPECT_EQ(Body(p), expected);
}

TEST(BushReport, PasswordNodesAreMasked) {
    BushPack p;
    p.AddNode(new BushNode("UserPassword", "hunter2"));
    p.AddNode(new BushNode("PWD", 1234));
    p.AddNode(new BushNode("FtpPasswd", "\x01\x02", 2, 0));
    // Nothing in the name Alice calls for a mask; it has to come from the Passwords pack above.
    BushPack creds;
    creds.AddNode(new BushNode("Alice", "open sesame"));
    p.AddNode(new BushNode("Passwords", creds));
    p.AddNode(new BushNode("Compass", "north")); // not a password
    const std::string body = Body(p);
    for (const char* leaked : {"hunter2", "1234", "01 02", "open sesame"})
        EXPECT_EQ(body.find(leaked), std::string::npos) << leaked;
    EXPECT_NE(body.find("\"UserPassword\" str(1)\n      [0] = \"********\""), std::string::npos);
    EXPECT_NE(body.find("  [0] = ********\n"), std::string::npos);
    // The masked block keeps its length, has no bytes after the equals sign and gets no character
    // line.
    EXPECT_NE(body.find("  [0] (2) = \n"), std::string::npos);
    EXPECT_NE(body.find("= \"north\""), std::string::npos);

    struct Case {
        const char* name;
        bool secret;
    };
    // "passwort" matches because "passw" is enough, while "Pass" ends one letter too soon.
    for (Case c : {Case{"Password", true}, Case{"passwort", true}, Case{"MailPwd", true}, Case{"pwd", true},
                   Case{"Pass", false}, Case{"Path", false}, Case{"", false}})
        EXPECT_EQ(BushIsPasswordName(c.name), c.secret) << c.name;
}

TEST(BushReport, LongLinesAreCut) {
    BushPack p;
    // Name and string are both longer than the limit of 9900, so each has its own line cut.
    p.AddNode(new BushNode(std::string(12000, 'n').c_str(), std::string(12000, 's').c_str()));
    // At three characters a byte, 5000 bytes would need 15000.
    std::vector<BYTE> big(5000, 0x41);
    p.AddNode(new BushNode("big", big.data(), 5000, 0));
    std::istringstream lines(Body(p));
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line))
        all.push_back(line);
    // "pack[0]", dash, name line, value line, dash, name, hex line (no character line)
    ASSERT_EQ(all.size(), 7u);
    // The 10 extra characters are "... " and "str(1)", which follow the cut name.
    EXPECT_EQ(all[2].size(), 9900u + 10);
    EXPECT_EQ(all[2].substr(9900), "... str(1)");
    EXPECT_EQ(all[3].size(), 9903u);
    EXPECT_EQ(all[3].substr(9900), "...");
    // The limit counts the whole line: these 13 characters come first, so 9887 of the string fit.
    EXPECT_EQ(all[3].substr(0, 13), "      [0] = \"");
    // The prefix takes 19 characters, so 3294 bytes bring the line to 9901 and the dots make it
    // 9904. That is too long for a character line to follow.
    EXPECT_EQ(all[6].substr(all[6].size() - 3), "...");
    EXPECT_LE(all[6].size(), 9905u); // stops at the first byte past 9899 characters
}

TEST(BushReport, WriteReportAppendsAndFailsWithoutFile) {
    dict::test::TestRoot root;
    const std::string path = root.File("trace.txt");
    FILE* f = std::fopen(path.c_str(), "w+");
    ASSERT_NE(f, nullptr);
    std::fputs("before\n", f);
    // Puts the position back to the start, so the old text survives only if WriteReport moves to
    // the end itself.
    std::rewind(f);
    BushPack p;
    EXPECT_EQ(p.WriteReport(f), 0);
    std::fclose(f);
    const std::string all = ReadAll(path);
    // Searching backwards from position 0 can match only there, so this tests how the file starts.
    EXPECT_EQ(all.rfind("before\n\nBush report (begin) ", 0), 0u);
    EXPECT_NE(all.find("pack[0] encryption = 0\n\nBush report (end)\n"), std::string::npos);

    EXPECT_EQ(p.WriteReport(nullptr), -1);
    // fopen creates no directories, so the open fails.
    EXPECT_EQ(BushReportPack(&p, root.File("no/such/dir/r.txt").c_str(), nullptr, 0), -1);
}
