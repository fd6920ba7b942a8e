// MAPISendMail and the mailto link in the outbox mode, the form the programs' mail tests read:
// one numbered .eml file per mail in the outbox folder, the attachments in base64, and the
// refusals that keep an address, subject or file name from adding lines to the message.

#include "Mapi.h"

#include "Root.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sends mails and mailto links through MAPISendMail and OpenMailto under a temporary root, then
// reads back what landed in the outbox folder. The fixture writes mail.conf before a test body
// runs, so the calls take the outbox path and no composer is started. ReadAll and OutboxFiles look
// at the results, and FromBase64 undoes the attachment's encoding so that bytes are compared and
// not encoded text. The refusal tests check the return value and also that the folder stayed
// empty, so a mail written in spite of an error code shows up.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The bytes of a base64 text (line breaks skipped).
std::string FromBase64(const std::string& text) {
    // Each character adds six bits to v, and a byte is taken whenever eight are there. For "TWFu",
    // T and W (19, 22) make 1238 in 12 bits; shifting by the 4 left over gives 77, an 'M'. Used
    // bits stay in v but are masked off by 0xFF.
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (char c : text) {
        int d = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        // The '=' padding and the CR LF of wrapped lines land here. The 2 or 4 bits left at a
        // padded end never make up a byte, so they are dropped.
        if (d < 0)
            continue;
        v = (v << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    return out;
}

std::vector<std::string> OutboxFiles() {
    std::vector<std::string> names;
    // The iterator throws when the folder does not exist, so a test that expects an empty list
    // still needs the folder to be there.
    for (const auto& e : fs::directory_iterator(dict::mapi::OutboxDir()))
        names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting makes the list comparable. It sorts as text, so a
    // "mail10.eml" would come before "mail2.eml".
    std::sort(names.begin(), names.end());
    return names;
}

// A private root with the outbox switched on.
class Outbox : public ::testing::Test {
protected:
    // The temporary stream is closed at the end of the statement, so the line is on disk before
    // the test body runs.
    void SetUp() override { std::ofstream(dict::ConfigDir() + "/mail.conf") << "outbox=1\n"; }

    // Built anew with the fixture for each test, before SetUp, so the mails of one test do not
    // shift the numbers of another.
    dict::test::TestRoot root;
};

// Keeps the pointer and copies nothing: the address must outlive the descriptor. The cast is
// needed as the MAPI structs take non-const strings.
MapiRecipDesc Recip(ULONG kind, const char* address) {
    return MapiRecipDesc{0, kind, nullptr, const_cast<LPSTR>(address), 0, nullptr};
}

} // namespace

TEST_F(Outbox, MailBecomesNumberedEmlFilesWithItsAttachments) {
    EXPECT_TRUE(dict::mapi::MailAvailable());
    // a recording's bytes, every byte value, and a length that is not a multiple of three
    std::string wav;
    // 7 and 256 share no factor, so the first 256 steps already give every byte value. 1000 is 3 *
    // 333 + 1, so the base64 text ends in a padded group.
    for (int i = 0; i < 1000; ++i)
        wav += static_cast<char>(i * 7 & 0xFF);
    const std::string path = root.File("Dictation 12.wav");
    std::ofstream(path, std::ios::binary) << wav;

    // The "SMTP:" prefix must be gone from the header, and the two MAPI_TO entries must share one
    // To line.
    std::vector<MapiRecipDesc> recips = {Recip(MAPI_TO, "SMTP:typist@example.org"),
                                         Recip(MAPI_TO, "b@example.org"), Recip(MAPI_CC, "lead@example.org"),
                                         Recip(MAPI_BCC, "archive@example.org")};
    // With no lpszFileName, the attachment's name has to come from the last part of the path; its
    // space checks the quoting too.
    MapiFileDesc file{0, 0, static_cast<ULONG>(-1), const_cast<LPSTR>(path.c_str()), nullptr, nullptr};
    MapiMessage m{};
    m.lpszSubject = const_cast<LPSTR>("New dictation");
    m.lpszNoteText = const_cast<LPSTR>("Line one\nLine two");
    m.nRecipCount = static_cast<ULONG>(recips.size());
    m.lpRecips = recips.data();
    m.nFileCount = 1;
    m.lpFiles = &file;
    ASSERT_EQ(MAPISendMail(0, 0, &m, 0, 0), static_cast<ULONG>(SUCCESS_SUCCESS));

    const std::string eml = ReadAll(dict::mapi::OutboxDir() + "/mail1.eml");
    // rfind with position 0 can match only at the start, so this is a "begins with" test that
    // fixes the order of the headers.
    EXPECT_EQ(eml.rfind("To: typist@example.org, b@example.org\r\nCc: lead@example.org\r\n"
                        "Bcc: archive@example.org\r\nSubject: New dictation\r\nMIME-Version: 1.0\r\n",
                        0),
              0u)
        << eml;
    // the body's lines end in CR LF; the attachment keeps the file's name
    EXPECT_NE(eml.find("\r\n\r\nLine one\r\nLine two\r\n"), std::string::npos);
    EXPECT_NE(eml.find("filename=\"Dictation 12.wav\""), std::string::npos);
    // the attachment decodes to the file's bytes, every one
    const std::string marker = "Content-Transfer-Encoding: base64\r\n";
    const size_t at = eml.find(marker);
    ASSERT_NE(at, std::string::npos);
    // The blank line after the marker ends the part's headers, and + 4 steps over its two line
    // breaks. The data runs up to the next "\r\n--", which base64 text cannot contain.
    const size_t start = eml.find("\r\n\r\n", at) + 4;
    const size_t end = eml.find("\r\n--", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(FromBase64(eml.substr(start, end - start)), wav);
    EXPECT_NE(eml.find("--\r\n", end + 2), std::string::npos); // the closing boundary

    // the next mail, with no attachment, is a plain text one beside it
    m.nFileCount = 0;
    m.lpFiles = nullptr;
    ASSERT_EQ(MAPISendMail(0, 0, &m, 0, 0), static_cast<ULONG>(SUCCESS_SUCCESS));
    EXPECT_EQ(OutboxFiles(), (std::vector<std::string>{"mail1.eml", "mail2.eml"}));
    EXPECT_NE(ReadAll(dict::mapi::OutboxDir() + "/mail2.eml").find("Content-Type: text/plain; charset=utf-8"),
              std::string::npos);
    // the outbox is the account's own
    struct stat st {};
    ASSERT_EQ(::stat(dict::mapi::OutboxDir().c_str(), &st), 0);
    // 077 covers the rights of group and others: mode 0700 gives 0, while 0755 would give 055 and
    // fail.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(Outbox, MailThatCouldAddLinesOrOptionsIsRefusedAndNotWritten) {
    const std::string path = root.File("a.wav");
    std::ofstream(path) << "RIFF";
    const std::string missing = root.File("none.wav");
    struct Case {
        const char* what;
        ULONG kind;
        const char* address;
        const char* subject;
        const char* filePath; // nullptr: no attachment
        const char* fileName;
        ULONG code;
    };
    // Each row spoils one thing in an otherwise plain mail, so the returned code belongs to that
    // one cause.
    const std::vector<Case> cases = {
        {"address with a line break", MAPI_TO, "a@b.org\r\nBcc: x@y.org", "s", nullptr, nullptr,
         MAPI_E_INVALID_RECIPS},
        {"address that is an option", MAPI_TO, "-oQ/tmp", "s", nullptr, nullptr, MAPI_E_INVALID_RECIPS},
        {"empty address", MAPI_TO, "", "s", nullptr, nullptr, MAPI_E_INVALID_RECIPS},
        {"sender as a recipient", MAPI_ORIG, "a@b.org", "s", nullptr, nullptr, MAPI_E_BAD_RECIPTYPE},
        {"subject with a line break", MAPI_TO, "a@b.org", "s\nBcc: x@y.org", nullptr, nullptr,
         MAPI_E_FAILURE},
        {"attachment that is not there", MAPI_TO, "a@b.org", "s", missing.c_str(), nullptr,
         MAPI_E_ATTACHMENT_NOT_FOUND},
        {"attachment name with a line break", MAPI_TO, "a@b.org", "s", path.c_str(), "a.wav\r\nX: y",
         MAPI_E_ATTACHMENT_OPEN_FAILURE},
    };
    for (const auto& c : cases) {
        MapiRecipDesc r = Recip(c.kind, c.address);
        MapiFileDesc f{0, 0, 0, const_cast<LPSTR>(c.filePath), const_cast<LPSTR>(c.fileName), nullptr};
        MapiMessage m{};
        m.lpszSubject = const_cast<LPSTR>(c.subject);
        m.nRecipCount = 1;
        m.lpRecips = &r;
        // The row's path decides whether f is passed at all; in the other rows it is filled but
        // not referred to.
        m.nFileCount = c.filePath ? 1 : 0;
        m.lpFiles = c.filePath ? &f : nullptr;
        EXPECT_EQ(MAPISendMail(0, 0, &m, 0, 0), c.code) << c.what;
    }
    EXPECT_EQ(MAPISendMail(0, 0, nullptr, 0, 0), static_cast<ULONG>(MAPI_E_FAILURE));
    // Checked once after all the cases: none of them may leave even a partly written file.
    EXPECT_TRUE(OutboxFiles().empty());
}

TEST_F(Outbox, MailtoLinkIsWrittenForPlainAddressesOnly) {
    EXPECT_TRUE(dict::mapi::OpenMailto("support@example.org"));
    EXPECT_EQ(ReadAll(dict::mapi::OutboxDir() + "/mailto.txt"), "mailto:support@example.org\n");
    // Removes the accepted link, so that the empty-folder check below speaks only for the refused
    // ones.
    fs::remove(dict::mapi::OutboxDir() + "/mailto.txt");
    // '?' and '&' would start further fields in a mailto link, so such an address could set a
    // subject or a copy recipient.
    for (const char* bad : {"", "-x", "a b@c.org", "a@b.org?subject=x", "a@b.org&cc=x", "a@b.org\n"})
        EXPECT_FALSE(dict::mapi::OpenMailto(bad)) << bad;
    EXPECT_TRUE(OutboxFiles().empty());
}
