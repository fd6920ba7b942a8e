// The profile file's bytes: what an export writes, and the reader's checks of every length
// against the file, the product's name and the version.

#include "ProfileFile.h"

#include "BushNode.h"

#include <gtest/gtest.h>

#include <string>

using namespace dict::options;

namespace {
const CString kMagic = ProfileMagic("Recorder");

BushNode Profile(const char* name) {
    BushPack prof;
    prof.AddNode(std::make_unique<BushNode>("NameProf", name));
    BushPack options;
    options.AddNode(std::make_unique<BushNode>("MinMode", static_cast<LONG>(2)));
    // "Secret" is the protected value that an export must drop. "MinMode" sits beside it in the
    // same nested pack and has to survive.
    options.AddNode(std::make_unique<BushNode>("Secret", "abc", 3, 1));
    prof.AddNode(std::make_unique<BushNode>("Options", options));
    return BushNode("7", prof);
}

std::vector<BYTE> File(int major, int minor) {
    std::vector<BYTE> out;
    // EXPECT is used because the ASSERT macros return without a value, which a function with a
    // result cannot do.
    EXPECT_GT(WriteProfileFile(kMagic, MakeProfileExport(Profile("Work"), major, minor), out), 0);
    return out;
}
} // namespace

TEST(ProfileFile, AnExportReadsBackWithItsVersionAndWithoutProtectedValues) {
    const std::vector<BYTE> bytes = File(2, 41);
    // L = 17, "Recorder-profile" and its NUL, then the stream: 2 nodes, encryption 0
    const std::string head(bytes.begin(), bytes.begin() + 29);
    // The 29 bytes are 4 of length, 17 of text with its NUL, and 8 of stream. The explicit size is
    // needed because the literal contains NULs and would otherwise end at its first byte.
    EXPECT_EQ(head, std::string("\0\0\0\x11Recorder-profile\0\0\0\0\x02\0\0\0\0", 29));
    BushPack root;
    long stream = 0;
    ASSERT_EQ(ReadProfileFile(bytes.data(), bytes.size(), kMagic, root, stream), ProfileReadResult::Ok);
    EXPECT_EQ(ProfileFileVersion(root), 241);
    const BushNode* prof = root.FindNode("7");
    ASSERT_NE(prof, nullptr);
    EXPECT_NE(root.FindPath("7\\Options\\MinMode", FALSE), nullptr);
    EXPECT_EQ(root.FindPath("7\\Options\\Secret", FALSE), nullptr);
}

TEST(ProfileFile, TheReaderRefusesWhatIsNotAWholeProfileFileOfThisProduct) {
    const std::vector<BYTE> good = File(2, 41);
    // Patches one byte of a good file. Offsets 0 to 3 hold the length, 4 to 20 the text with its
    // NUL at 20, and 21 to 24 the node count.
    auto with = [&](size_t at, BYTE v) {
        std::vector<BYTE> b = good;
        b[at] = v;
        return b;
    };
    auto cut = [&](size_t n) { return std::vector<BYTE>(good.begin(), good.begin() + static_cast<long>(n)); };
    // The stream itself stays whole here, so the reader uses one byte less than there is, and that
    // difference alone must refuse the file.
    std::vector<BYTE> trailing = good;
    trailing.push_back(7);
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        ProfileReadResult result;
    };
    // The cases follow the order of the reader's checks. 100 is the first length refused as too
    // large. Cutting to 17 bytes makes L equal to the file's size, while 4 + 17 leaves a complete
    // header with an empty stream, so there the stream reader refuses. A NUL at offset 8 makes the
    // text 4 characters long instead of 16. 0x40 at offset 24 claims 64 nodes where 2 are present.
    const std::vector<Case> cases = {
        {"empty", {}, ProfileReadResult::BadHeader},
        {"shorter than the length", cut(3), ProfileReadResult::BadHeader},
        {"a length of 0", with(3, 0), ProfileReadResult::BadHeader},
        {"a length of 100", with(3, 100), ProfileReadResult::BadHeader},
        {"a length past the end", with(0, 0x7F), ProfileReadResult::BadHeader},
        {"a length as long as the file", cut(17), ProfileReadResult::BadHeader},
        {"no stream after the header", cut(4 + 17), ProfileReadResult::BadStream},
        {"a text without its NUL", with(20, '!'), ProfileReadResult::BadHeader},
        {"a NUL inside the text", with(8, 0), ProfileReadResult::BadHeader},
        {"another product", with(4, 'P'), ProfileReadResult::BadHeader},
        {"the stream cut short", cut(good.size() - 1), ProfileReadResult::BadStream},
        {"bytes after the stream", trailing, ProfileReadResult::BadHeader},
        {"a node count beyond the stream", with(24, 0x40), ProfileReadResult::BadStream},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BushPack root;
        // The pack starts with a node in it, so a count of 0 proves that the reader emptied it,
        // even when it stopped at the first check.
        root.AddNode(std::make_unique<BushNode>("left", static_cast<LONG>(1)));
        long stream = 0;
        EXPECT_EQ(ReadProfileFile(c.bytes.data(), c.bytes.size(), kMagic, root, stream), c.result);
        EXPECT_EQ(root.Count(), 0) << "nothing comes back from a refused file";
        // Only a refusal by the stream reader brings a number with it.
        if (c.result == ProfileReadResult::BadStream) {
            EXPECT_LT(stream, 0);
        }
    }
}

TEST(ProfileFile, TheVersionCountsMissingPartsAsZero) {
    BushPack root;
    long stream = 0;
    const std::vector<BYTE> later = File(3, 0);
    ASSERT_EQ(ReadProfileFile(later.data(), later.size(), kMagic, root, stream), ProfileReadResult::Ok);
    EXPECT_EQ(ProfileFileVersion(root), 300);
    // With the whole node gone both lookups fail, and 300 falls to 0 without an error.
    root.RemoveNode("OptionVersion", TRUE);
    EXPECT_EQ(ProfileFileVersion(root), 0);
}
