/*
 * Pins the stream format to fixed bytes and checks that reading undoes writing, that damaged input
 * gives the right error, and that Serialize works from the middle of a file. Write and Read wrap
 * the two stream functions with a null key of length 0, and ExpectSameTree compares the results
 * node by node. Sample supplies one tree with every kind of node for the round trip and file
 * tests. Most malformed streams are spelled out in hex, so that they do not depend on the writer.
 */
#include "BushCipher.h"
#include "BushStream.h"
#include "TestRoot.h"

#include "HexBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {
using dict::test::HexBytes;

std::vector<BYTE> Write(const BushPack& p) {
    std::vector<BYTE> out;
    EXPECT_GE(BushStreamWritePack(p, out, nullptr, 0), 0);
    return out;
}

long Read(BushPack& p, const std::vector<BYTE>& data) {
    return BushStreamReadPack(p, data.data(), data.size(), nullptr, 0);
}

// Every kind of node, nested, with edge values.
BushPack Sample() {
    BushPack inner;
    inner.AddNode(new BushNode("deep", -5));
    // Covers a negative value and the largest positive one, where a mistake in sign or byte order
    // would show.
    const LONG arr[] = {1, -1, 0x7FFFFFFF};
    BushPack top;
    top.AddNode(new BushNode("int", 7));
    top.AddNode(new BushNode("arr", arr, 3));
    // An array of length 0 must stay an int node with no values, not turn into an empty type.
    top.AddNode(new BushNode("noints", arr, 0));
    top.AddNode(new BushNode("str", "text"));
    BushNode* list = new BushNode("list", "x");
    list->Strs().push_back("");
    list->Strs().push_back("yz");
    top.AddNode(list);
    // The length is passed explicitly because the data begins with a NUL. The last argument picks
    // the kind: 0 gives a bin node, 1 a bin_enc node.
    top.AddNode(new BushNode("bin", "\x00\x01\xFF", 3, 0));
    top.AddNode(new BushNode("emptybin", nullptr, 0, 0));
    // Five bytes do not fill an 8-byte DES block, so under flag 1 the original length has to
    // survive enciphering.
    top.AddNode(new BushNode("enc", "plain", 5, 1));
    top.AddNode(new BushNode("pack", inner));
    BushNode* unnamed = new BushNode(nullptr, 3);
    top.AddNode(unnamed);
    return top;
}

// Walks both trees in step and calls itself for nested packs. The count is asserted first, since
// the second iterator is advanced without a check against its end; a failed assertion leaves only
// the current call, not the test.
void ExpectSameTree(const BushPack& a, const BushPack& b) {
    ASSERT_EQ(a.Count(), b.Count());
    EXPECT_EQ(a.GetEncryption(), b.GetEncryption());
    auto ib = b.begin();
    for (const BushNode& na : a) {
        const BushNode& nb = *ib++;
        EXPECT_STREQ(na.Name(), nb.Name());
        EXPECT_EQ(na.Type(), nb.Type()) << na.Name();
        EXPECT_EQ(na.Count(), nb.Count()) << na.Name();
        EXPECT_EQ(na.Ints(), nb.Ints()) << na.Name();
        EXPECT_EQ(na.Strs(), nb.Strs()) << na.Name();
        EXPECT_EQ(na.Bins(), nb.Bins()) << na.Name();
        // The type belongs in the condition because Count gives the number of values for the other
        // kinds too, and those have no packs to fetch.
        for (LONG i = 0; i < na.Count() && na.Type() == BUSH_PACK; ++i)
            ExpectSameTree(*na.Pack(i), *nb.Pack(i));
    }
}
} // namespace

TEST(BushStream, ByteFixtures) {
    struct Case {
        const char* what;
        BushPack pack;
        const char* hex;
    };
    std::vector<Case> cases;
    cases.push_back({"empty pack", BushPack(), "00000000 00000000"});
    {
        BushPack p;
        p.AddNode(new BushNode("A", 7));
        // Reads as one node, flag 0, type 1, one value, the name A with its NUL, then 7: 22 bytes
        // in all.
        cases.push_back({"int A=7", std::move(p), "00000001 00000000 00000001 00000001 4100 00000007"});
    }
    {
        BushPack p;
        BushNode* n = new BushNode("S", "x");
        n->Strs().push_back("");
        p.AddNode(n);
        cases.push_back(
            {"strings x and empty", std::move(p), "00000001 00000000 00000002 00000002 5300 7800 00"});
    }
    {
        BushPack p;
        p.SetEncryption(1);
        p.AddNode(new BushNode("B", "\x41\x00", 2, 0));
        BushPack q;
        p.AddNode(new BushNode("P", q));
        // B is a plain bin, so its bytes 41 00 appear unchanged although the pack's flag is 1. The
        // nested pack carries a flag of its own, here 0, and does not inherit the outer one.
        cases.push_back({"bin and nested pack", std::move(p),
                         "00000002 00000001 00000003 00000001 4200 00000002 4100"
                         " 00000000 00000001 5000 00000000 00000000"});
    }
    {
        // an empty enciphered block under the empty key: DES of eight zero bytes
        BushPack p;
        p.SetEncryption(1);
        p.AddNode(new BushNode("E", nullptr, 0, 1));
        cases.push_back({"bin_enc, encryption 1", std::move(p),
                         "00000001 00000001 00000005 00000001 4500 00000008 8CA64DE9C1B123A7"});
    }
    for (Case& c : cases) {
        const auto expected = HexBytes(c.hex);
        // Writer and reader are each held against the fixed bytes, as a mistake made by both would
        // cancel out in a mere round trip.
        EXPECT_EQ(Write(c.pack), expected) << c.what;
        BushPack back;
        EXPECT_EQ(Read(back, expected), static_cast<long>(expected.size())) << c.what;
        ExpectSameTree(c.pack, back);
    }
}

TEST(BushStream, RoundTripsEveryKind) {
    for (LONG enc : {0, 1}) {
        BushPack p = Sample();
        // Changes the flag of the top pack only; the nested one keeps its own.
        p.SetEncryption(enc);
        const auto bytes = Write(p);
        BushPack back;
        ASSERT_EQ(Read(back, bytes), static_cast<long>(bytes.size())) << enc;
        ExpectSameTree(p, back);
    }
}

// The last node being a list of short strings: 3 strings take 4 bytes, less than 4 per value.
TEST(BushStream, TrailingListOfShortStringsReadsBack) {
    // The second list takes 2 + 1 + 2 + 1 = 6 bytes for four strings, so a lower bound of more
    // than one byte per string could refuse it at the end of the data.
    for (std::vector<std::string> strs :
         {std::vector<std::string>{"", "", ""}, {"a", "", "b", ""}, {"", "xy"}}) {
        BushPack p;
        p.AddNode(new BushNode("first", 1));
        BushNode* n = new BushNode("last", nullptr);
        n->SetStrs(strs);
        p.AddNode(n);
        const auto bytes = Write(p);
        BushPack back;
        ASSERT_EQ(Read(back, bytes), static_cast<long>(bytes.size()));
        ExpectSameTree(p, back);
    }
}

TEST(BushStream, DamagedStreams) {
    const auto good = HexBytes("00000001 00000000 00000001 00000001 4100 00000007");
    struct Case {
        const char* what;
        std::vector<BYTE> data;
        long result;
    };
    // The cases stop at different checks. One byte short, the int stream still passes both count
    // checks, (17 - 4) / 9 = 1 and (5 - 1) / 4 = 1, and fails only when 3 bytes are left for the
    // value. Count 1000 fails at once, since (16 - 4) / 9 = 1. Types 4 and -1 need a complete name
    // to get as far as -2, as a missing NUL would give -1 first.
    std::vector<Case> cases = {
        {"empty", {}, -1},
        {"3 bytes", HexBytes("000000"), -1},
        {"one byte short", std::vector<BYTE>(good.begin(), good.end() - 1), -1},
        {"count 1000 in 20 bytes", HexBytes("000003E8 00000000 00000001 00000001 4100 0000"), -1},
        {"negative pack count", HexBytes("FFFFFFFF 00000000"), -1},
        {"negative value count", HexBytes("00000001 00000000 00000001 FFFFFFFF 4100"), -1},
        {"name without NUL", HexBytes("00000001 00000000 00000001 00000000 414141"), -1},
        {"string without NUL", HexBytes("00000001 00000000 00000002 00000001 4100 7878"), -1},
        {"block longer than data", HexBytes("00000001 00000000 00000003 00000001 4100 00000010 0102"), -1},
        {"huge block length", HexBytes("00000001 00000000 00000003 00000001 4100 7FFFFFFF 0102"), -1},
        {"int count beyond data", HexBytes("00000001 00000000 00000001 00000003 4100 00000007"), -1},
        {"type 4", HexBytes("00000001 00000000 00000004 00000000 4100"), -2},
        {"type -1", HexBytes("00000001 00000000 FFFFFFFF 00000000 4100"), -2},
        {"enc block not whole DES blocks",
         HexBytes("00000001 00000001 00000005 00000001 4500 00000003 010203"), -1},
        {"enc block, pack flag 2", HexBytes("00000001 00000002 00000005 00000001 4500 00000001 01"), -1},
        {"nested pack cut short", HexBytes("00000001 00000000 00000000 00000001 5000 00000001"), -1},
    };
    for (Case& c : cases) {
        BushPack p;
        EXPECT_EQ(Read(p, c.data), c.result) << c.what;
    }
}

TEST(BushStream, NodesBeforeADamageStayAndTrailingBytesAreLeft) {
    // two nodes declared, the second of an unknown type
    const auto data = HexBytes("00000002 00000000 00000001 00000001 4100 00000007 00000009 00000000 4200");
    BushPack p;
    EXPECT_EQ(Read(p, data), -2);
    ASSERT_NE(p.FindNode("A"), nullptr);
    EXPECT_EQ(p.Count(), 1);

    // bytes after the pack are not consumed
    auto more = HexBytes("00000000 00000000 DEADBEEF");
    BushPack q;
    EXPECT_EQ(Read(q, more), 8);
}

TEST(BushStream, NestingIsLimited) {
    // a chain of single pack nodes, each level "P"
    auto chain = [](int levels) {
        // Each level adds 18 bytes and the tail is one more empty pack, so n levels make n + 1
        // nested packs. That is why BUSH_MAX_DEPTH - 1 levels are still accepted.
        std::vector<BYTE> v;
        for (int i = 0; i < levels; ++i) {
            auto h = HexBytes("00000001 00000000 00000000 00000001 5000");
            v.insert(v.end(), h.begin(), h.end());
        }
        auto tail = HexBytes("00000000 00000000");
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    BushPack ok;
    EXPECT_GT(Read(ok, chain(BUSH_MAX_DEPTH - 1)), 0);
    BushPack deep;
    // Far more levels than the limit, to show that the recursion is cut off by depth and not by
    // the end of the data or of the stack.
    EXPECT_EQ(Read(deep, chain(100000)), -1);

    // the writer refuses what the reader would
    BushPack top;
    BushPack* cur = &top;
    for (int i = 0; i < BUSH_MAX_DEPTH; ++i) {
        cur->AddNode(new BushNode("P", BushPack()));
        // Moves on to the pack held by the node, because the temporary given to the constructor no
        // longer exists. With top included, the loop builds one pack more than the limit.
        cur = cur->FindNode("P")->Pack(0);
    }
    std::vector<BYTE> out;
    EXPECT_EQ(BushStreamWritePack(top, out, nullptr, 0), -1);
    EXPECT_TRUE(out.empty());
}

TEST(BushStream, WriterRefusesUnknownTypes) {
    BushPack p;
    // A valid node goes first, so the writer has already produced bytes when it meets the second
    // one; out must stay empty all the same.
    p.AddNode(new BushNode("ok", 1));
    BushNode* e = new BushNode();
    e->SetName("empty");
    p.AddNode(e);
    std::vector<BYTE> out;
    EXPECT_EQ(BushStreamWritePack(p, out, nullptr, 0), -2);
    EXPECT_TRUE(out.empty());
}

TEST(BushStream, SerializeOnAFile) {
    dict::test::TestRoot root;
    const std::string path = root.File("tree.bsh");
    BushPack p = Sample();
    FILE* f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    // Makes the stream start at offset 3, which shows that positions are taken relative to where
    // the file stood.
    std::fputs("HDR", f); // a header of the caller's own before the stream
    const long n = p.Serialize(1, f);
    ASSERT_GT(n, 0);
    std::fputs("tail", f);
    // Besides going to the start of the stream, this is the repositioning that C requires between
    // writing to a file and reading from it.
    std::fseek(f, 3, SEEK_SET);
    BushPack back;
    EXPECT_EQ(back.Serialize(0, f), n);
    EXPECT_EQ(std::ftell(f), 3 + n); // right behind the pack
    ExpectSameTree(p, back);
    std::fclose(f);

    // a file cut short
    f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    const auto bytes = Write(p);
    std::fwrite(bytes.data(), 1, bytes.size() - 1, f);
    // The missing byte belongs to the value of the last node, so everything before it reads well
    // and the call must still fail.
    std::rewind(f);
    BushPack cut;
    EXPECT_EQ(cut.Serialize(0, f), -1);
    std::fclose(f);

    // writing to a stream opened for reading only fails
    f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(p.Serialize(1, f), -1);
    std::fclose(f);
}
