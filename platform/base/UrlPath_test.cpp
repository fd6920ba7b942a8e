/*
 * Runs the encoder over a table of path and URL pairs; the explicit length 3 keeps the NUL byte
 * that would otherwise end the string after "a".
 */
#include "UrlPath.h"

#include <gtest/gtest.h>

TEST(UrlPath, KeepsUnreservedBytesAndSeparatorsAndEncodesTheRest) {
    struct Case {
        std::string path, url;
    } cases[] = {
        {"", ""},
        {"/opt/ringmoor/bin-2.1_x~y", "/opt/ringmoor/bin-2.1_x~y"},
        {"/a b/100%#?", "/a%20b/100%25%23%3F"},
        {"\xc3\xa9t\xc3\xa9", "%C3%A9t%C3%A9"},
        {std::string("a\0b", 3), "a%00b"},
        {"\x7f\xff", "%7F%FF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.url, dict::PercentEncodePath(c.path)) << c.path;
}
