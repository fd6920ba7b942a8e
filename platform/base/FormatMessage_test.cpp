/*
 * Checks FormatMessage through both of its output modes: most texts are fetched by the Message
 * helper into allocated memory, and the last test uses a buffer of its own. The cases cover the
 * form of the texts, an unknown code, the line width and the refusals with their last-error codes.
 */
#include "FormatMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
std::string Message(DWORD code, DWORD width) {
    char* text = nullptr;
    const DWORD n = FormatMessage(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | width,
        nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (n == 0)
        return "<none>";
    EXPECT_EQ(n, std::strlen(text));
    std::string s(text);
    LocalFree(text);
    return s;
}
} // namespace

TEST(FormatMessage, EveryCodeOfTheLayerHasATextEndingWithPeriodAndCrLf) {
    const DWORD codes[] = {0,    1,    2,    3,    4,    5,    6,    8,    13,   14,   18,   29,
                           30,   31,   32,   33,   38,   39,   50,   80,   82,   87,   109,  112,
                           122,  123,  126,  127,  145,  161,  170,  183,  206,  234,  258,  259,
                           267,  1004, 1010, 1011, 1012, 1013, 1014, 1015, 1016, 1017, 1018, 1019,
                           1020, 1168, 1223, 1400, 1410, 1411, 1460, 6000};
    for (DWORD code : codes) {
        const std::string text = Message(code, 0);
        // The assertion stops the test before size() - 3 could wrap around on a shorter text.
        ASSERT_GE(text.size(), 4u) << code;
        EXPECT_EQ(text.substr(text.size() - 3), ".\r\n") << code;
        // The first CR LF must also be the closing one, so a text with an inner line break fails.
        EXPECT_EQ(text.find("\r\n"), text.size() - 2) << code;
    }
}

TEST(FormatMessage, UnknownCodeGivesMessageNotFound) {
    char* text = nullptr;
    // Clearing the last error first shows that the code read below was set by this call.
    SetLastError(0);
    EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 4242, 0,
                            reinterpret_cast<LPSTR>(&text), 0, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
    // A failed call must leave the caller's pointer alone, as there is nothing to free.
    EXPECT_EQ(text, nullptr);
}

TEST(FormatMessage, LineWidth) {
    // 0: the text's own line end; 0xFF: no line breaks at all
    EXPECT_EQ(Message(ERROR_FILE_NOT_FOUND, 0), "The file was not found.\r\n");
    // The closing line end turns into a blank, which stays at the end of the text.
    EXPECT_EQ(Message(ERROR_FILE_NOT_FOUND, FORMAT_MESSAGE_MAX_WIDTH_MASK), "The file was not found. ");
    // a width wraps at blanks
    const std::string wrapped = Message(ERROR_FILE_NOT_FOUND, 10);
    EXPECT_EQ(wrapped, "The file\r\nwas not\r\nfound. ");
}

TEST(FormatMessage, CallerBuffer) {
    char buf[64];
    const std::string expected = "Access is denied.\r\n";
    EXPECT_EQ(
        FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buf, sizeof buf, nullptr),
        expected.size());
    EXPECT_EQ(std::string(buf), expected);
    SetLastError(0);
    // The size passed is the text length of 19, one short because of the terminator, so this is
    // the largest buffer that must still be refused.
    EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buf,
                            static_cast<DWORD>(expected.size()), nullptr),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // only the system's table is a source here
    EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_STRING, "x", 0, 0, buf, sizeof buf, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
