// The DSS header reader: versions, marks and codecs, fields kept inside the header, the mark count
// held to what the header and the caller's buffer hold.

#include "DssHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using dict::vendor::DssHeader;
using dict::vendor::ReadDssHeader;

namespace {
// Gives the tests a header with known fields; the completion time at 0x32 is left zero for a test
// to set.
std::vector<BYTE> Header(int version, int codec, WORD marks) {
    std::vector<BYTE> h(static_cast<size_t>(version) * 512, 0);
    h[0] = static_cast<BYTE>(version);
    std::memcpy(&h[1], "dss", 3);
    h[0x2A4] = static_cast<BYTE>(codec);
    h[0x100] = static_cast<BYTE>(marks);
    h[0x101] = static_cast<BYTE>(marks >> 8);
    // Writes marks 1 to 20 whatever count is claimed, so real values also lie beyond the limit of
    // 16.
    for (int i = 0; i < 20; ++i)
        h[0x104 + 4 * i] = static_cast<BYTE>(i + 1);
    std::memcpy(&h[0x0C], "AUTHOR", 6);
    h[0x1C] = 7;
    std::memcpy(&h[0x26], "260101120000", 12);
    std::memcpy(&h[0x31E], "notes", 5);
    return h;
}
} // namespace

TEST(DssHeader, AcceptedAndRefusedHeaders) {
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        BOOL ok;
        int marks;
    } cases[] = {
        {"version 2, DSS SP", Header(2, 0, 2), TRUE, 2},
        {"version 3, G.723.1", Header(3, 2, 3), TRUE, 3},
        {"mark count beyond 16", Header(3, 2, 0xFFFF), TRUE, 16},
        {"version 1", Header(1, 0, 0), FALSE, 0},
        {"unknown codec", Header(3, 5, 0), FALSE, 0},
        {"cut short of its header",
         [] {
             auto h = Header(3, 2, 0);
             // One byte less than the 1536 that version 3 needs, which pins the exact edge of the
             // size check.
             h.resize(1535);
             return h;
         }(),
         FALSE, 0},
        {"no mark",
         [] {
             auto h = Header(3, 2, 0);
             // The mark is compared byte by byte, so "dsS" is refused.
             h[3] = 'S';
             return h;
         }(),
         FALSE, 0},
    };
    for (const Case& c : cases) {
        DssHeader h;
        EXPECT_EQ(c.ok, ReadDssHeader(c.bytes.data(), c.bytes.size(), h)) << c.name;
        // Checked for refused headers too: they must report no marks.
        EXPECT_EQ(c.marks, h.markCount) << c.name;
        if (c.ok) {
            EXPECT_EQ(1u, h.marks[0]) << c.name;
            EXPECT_EQ(0, std::memcmp(h.author, "AUTHOR", 6)) << c.name;
            EXPECT_EQ(7u, h.job) << c.name;
        }
    }
    DssHeader h;
    EXPECT_FALSE(ReadDssHeader(nullptr, 0, h));
    // Three bytes cannot hold the version and the mark, so the reader has to refuse on the size
    // alone although the bytes behind it are good.
    EXPECT_FALSE(ReadDssHeader(Header(3, 2, 0).data(), 3, h));
}

TEST(DssHeader, InformationBlockLayout) {
    auto bytes = Header(3, 2, 0);
    // An hour later than the creation time, so that swapping the two fields would show.
    std::memcpy(&bytes[0x32], "260101130000", 12);
    DssHeader h;
    ASSERT_TRUE(ReadDssHeader(bytes.data(), bytes.size(), h));
    BYTE info[dict::vendor::kDssInfoSize];
    // Filled with a value other than zero, so a byte FillDssInfo failed to clear would be seen at
    // 0 or 287.
    std::memset(info, 0xEE, sizeof info);
    dict::vendor::FillDssInfo(h, info);
    EXPECT_EQ(0, info[0]);
    EXPECT_EQ(0, std::memcmp(info + 1, "AUTHOR", 6));
    EXPECT_EQ(7, info[20]);
    EXPECT_EQ(0, std::memcmp(info + 36, "260101130000", 12)) << "completion";
    EXPECT_EQ(0, std::memcmp(info + 48, "260101120000", 12)) << "creation";
    EXPECT_EQ(0, std::memcmp(info + 188, "notes", 5));
    EXPECT_EQ(0, info[287]);
}
