/*
 * Checks the configuration backup format from both ends: a big-endian length, a text header closed
 * by a NUL, then the serialized settings tree. Backup() assembles such a file by hand, so the
 * writer's output can be compared byte for byte and the reader can be fed images with one thing
 * wrong. SampleTree() and StreamOf() supply the tree part. Each damaged image is paired with the
 * result code that tells where the reader must stop.
 */
#include "ConfBackup.h"

#include "BushStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

BushPack SampleTree() {
    BushPack inner;
    inner.AddNode(std::make_unique<BushNode>("AlertSubject", "New recording"));
    inner.AddNode(std::make_unique<BushNode>("AlertSmtpPort", 25L));
    BushPack pack;
    pack.AddNode(std::make_unique<BushNode>("Options", inner));
    return pack;
}

std::vector<BYTE> StreamOf(const BushPack& pack) {
    std::vector<BYTE> out;
    BushStreamWritePack(pack, out, nullptr, 0);
    return out;
}

// A negative n stores the true length, which counts the closing NUL; other values replace only the
// length field, so header and tree stay intact while the length lies.
std::vector<BYTE> Backup(const std::string& header, const std::vector<BYTE>& tree, long n = -1) {
    const size_t len = n < 0 ? header.size() + 1 : static_cast<size_t>(n);
    std::string b;
    // High byte first: a header of 24 characters has length 25 with its NUL and starts the file
    // with 0, 0, 0, 25.
    for (int shift = 24; shift >= 0; shift -= 8)
        b += static_cast<char>(len >> shift);
    b += header;
    b += '\0';
    b.append(reinterpret_cast<const char*>(tree.data()), tree.size());
    return std::vector<BYTE>(b.begin(), b.end());
}

TEST(ConfBackup, WrittenFileReadsBackToTheSameTree) {
    const BushPack tree = SampleTree();
    std::vector<BYTE> file;
    ASSERT_EQ(BuildConfBackup("Product: Ringmoor\r\nSystem: a=6\r\nMain: /opt/ringmoor\r\n", tree, file),
              CONF_BUILD_OK);
    // The caller's text has no identifier; the writer puts it in front, and the stored length
    // covers it too.
    const std::string header = "KLEV_CFG_V1 Product: Ringmoor\r\nSystem: a=6\r\nMain: /opt/ringmoor\r\n";
    EXPECT_EQ(file, Backup(header, StreamOf(tree)));
    BushPack back;
    ASSERT_EQ(ParseConfBackup(file.data(), file.size(), back), CONF_READ_OK);
    EXPECT_EQ(StreamOf(back), StreamOf(tree));

    // an empty tree is a valid backup too (no settings yet)
    ASSERT_EQ(BuildConfBackup("", BushPack(), file), CONF_BUILD_OK);
    BushPack empty;
    EXPECT_EQ(ParseConfBackup(file.data(), file.size(), empty), CONF_READ_OK);
    EXPECT_EQ(empty.Count(), 0);
}

// The writer refuses what the reader would refuse: a header above 500 bytes with its NUL.
TEST(ConfBackup, HeaderLongerThanTheReaderTakesIsNotWritten) {
    std::vector<BYTE> file = {1, 2, 3};
    // The longest text that still fits once the identifier and the NUL are added; one more
    // character must tip it over.
    const std::string fits(CONF_BACKUP_MAX_HEADER - 1 - CONF_BACKUP_IDENT_LEN, 'x');
    ASSERT_EQ(BuildConfBackup(fits.c_str(), SampleTree(), file), CONF_BUILD_OK);
    BushPack pack;
    EXPECT_EQ(ParseConfBackup(file.data(), file.size(), pack), CONF_READ_OK);
    EXPECT_EQ(BuildConfBackup((fits + "y").c_str(), SampleTree(), file), CONF_BUILD_HEADER_TOO_LONG);
    // The earlier successful build left bytes here, so this shows that a refusal empties the
    // output.
    EXPECT_TRUE(file.empty());
}

TEST(ConfBackup, DamagedFilesAreRefusedAtTheirPoint) {
    const std::vector<BYTE> tree = StreamOf(SampleTree());
    const std::string good = "KLEV_CFG_V1 Product: x\r\n";
    std::vector<BYTE> trailing = Backup(good, tree);
    trailing.push_back(0);
    std::vector<BYTE> unterminated = Backup(good, tree);
    // Past the 4 length bytes and the header text lies the NUL: index 28 for this header of 24
    // characters.
    unterminated[4 + good.size()] = 'z';
    std::vector<BYTE> damagedTree = Backup(good, tree);
    damagedTree[4 + good.size() + 1 + 3] = 0x7F; // the pack's node count
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        int point;
    } cases[] = {
        {"nothing", {}, CONF_READ_CUT_SHORT},
        {"three bytes", {0, 0, 0}, CONF_READ_CUT_SHORT},
        {"length 0", Backup(good, tree, 0), CONF_READ_HEADER_LENGTH},
        {"length 501", Backup(good, tree, 501), CONF_READ_HEADER_LENGTH},
        {"negative length", Backup(good, tree, 0xFFFFFFFFL), CONF_READ_HEADER_LENGTH},
        {"cut inside the header", {0, 0, 0, 40, 'K', 'L', 'E', 'V'}, CONF_READ_CUT_SHORT},
        {"header without its NUL", unterminated, CONF_READ_NOT_TERMINATED},
        {"the data file's identifier", Backup("KLEV_DAT_V1 x", tree), CONF_READ_WRONG_IDENT},
        {"identifier in small letters", Backup("klev_cfg_v1 x", tree), CONF_READ_WRONG_IDENT},
        {"identifier without its blank", Backup("KLEV_CFG_V1", tree), CONF_READ_WRONG_IDENT},
        {"no tree", Backup(good, {}), CONF_READ_BAD_TREE},
        {"damaged tree", damagedTree, CONF_READ_BAD_TREE},
        {"bytes after the tree", trailing, CONF_READ_BAD_TREE},
    };
    for (const Case& c : cases) {
        BushPack pack;
        EXPECT_EQ(ParseConfBackup(c.bytes.data(), c.bytes.size(), pack), c.point) << c.what;
    }
}

} // namespace
