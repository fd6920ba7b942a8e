/*
 * Exercises saving packs to the registry, loading them back, and the parser of REG_BINARY images.
 * A test that touches the registry first creates a TestRoot and holds it to the end, then works on
 * keys below HKEY_CURRENT_USER. Set plants raw values without going through BushPack, and Query
 * and KeyExists read what a save left behind, so saving and loading are each checked against plain
 * registry calls as well as against each other. ParseImages and its helper Parse need no registry
 * and hand hex images straight to BushRegBinParse.
 */
#include "BushRegBin.h"
#include "Registry.h"
#include "TestRoot.h"

#include "HexBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using dict::test::HexBytes;

// The explicit length keeps zeros that a C string would lose: Bytes("default", 8) is the seven
// letters plus the terminator that a REG_SZ value stores.
std::vector<BYTE> Bytes(const char* s, size_t n) {
    return std::vector<BYTE>(s, s + n);
}

// The outcome of Query. The type and data have a meaning only when rc is 0; otherwise rc is the
// code of the registry call that failed.
struct Value {
    LONG rc = 0;
    DWORD type = 0;
    std::vector<BYTE> data;
};

// Asks for type and size first, then fetches the bytes into a buffer of that size. A missing key
// and a missing value both end up in rc, so a test can expect ERROR_FILE_NOT_FOUND for either. An
// empty name reads the key's default value.
Value Query(const char* key, const char* name) {
    Value v;
    HKEY h = nullptr;
    v.rc = RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &h);
    if (v.rc)
        return v;
    DWORD size = 0;
    v.rc = RegQueryValueEx(h, name, nullptr, &v.type, nullptr, &size);
    v.data.resize(size);
    // A value of size 0 needs no second call: the first one has already delivered its type.
    if (!v.rc && size)
        v.rc = RegQueryValueEx(h, name, nullptr, &v.type, v.data.data(), &size);
    RegCloseKey(h);
    return v;
}

// Creates the key together with any missing parents, so a test can plant Soft\M\OldSub in one
// step. The function must return void because ASSERT_EQ leaves it with a plain return.
void Set(const char* key, const char* name, DWORD type, const std::vector<BYTE>& data) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), 0);
    ASSERT_EQ(RegSetValueEx(h, name, 0, type, data.empty() ? nullptr : data.data(),
                            static_cast<DWORD>(data.size())),
              0);
    RegCloseKey(h);
}

// Any failure to open counts as absent, not just a missing key.
bool KeyExists(const char* key) {
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &h))
        return false;
    RegCloseKey(h);
    return true;
}

// Parses a REG_BINARY value into a fresh node.
BushNode Parse(const std::vector<BYTE>& data, LONG* rc, LONG* enc = nullptr) {
    BushNode n;
    // ParseImages checks that this name is still there after parsing, which shows that filling a
    // node leaves its name alone.
    n.SetName("v");
    // Takes the encryption byte when the caller has no use for it.
    LONG e = 0;
    *rc = BushRegBinParse(data.data(), data.size(), n, nullptr, 0, enc ? enc : &e);
    return n;
}
} // namespace

TEST(BushRegBin, SavesEachKindAsItsRegistryType) {
    dict::test::TestRoot root;
    BushPack p;
    const LONG two[] = {1, 2};
    p.AddNode(new BushNode("A", 5));
    p.AddNode(new BushNode("B", two, 2));
    p.AddNode(new BushNode("C", "x"));
    BushNode* d = new BushNode("D", "p");
    d->Strs().push_back("q");
    p.AddNode(d);
    p.AddNode(new BushNode("E", BushPack()));
    // A count of 0 makes an integer node without values; the table below expects it as a REG_DWORD
    // of 0.
    p.AddNode(new BushNode("F", two, 0));
    // The constructor puts one empty string into the node, so the list is cleared to get a string
    // node with no strings. That is saved as a REG_SZ of zero bytes, without even a terminator.
    BushNode* g = new BushNode("G", "");
    g->Strs().clear();
    p.AddNode(g);
    // The length of 2 takes in the zero byte, which must survive as the second byte of the block
    // in the image.
    p.AddNode(new BushNode("H", "\x41\x00", 2, 0));
    // A node that was never given a value has no type; it is expected as REG_NONE without data.
    BushNode* none = new BushNode();
    none->SetName("N");
    p.AddNode(none);
    ASSERT_EQ(p.SaveToRegistry(HKEY_CURRENT_USER, "Soft\\T"), 0);

    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // The byte orders differ: a REG_DWORD is little-endian, so 5 is 05000000, while the image is
    // big-endian, so the count 2 in B is 00000002. In D each string has its own terminator and one
    // more zero ends the list. E is left out because a pack becomes a subkey, not a value.
    const Case cases[] = {
        {"A", REG_DWORD, HexBytes("05000000")},
        {"B", REG_BINARY, HexBytes("68967916 01 00 00000002 00000001 00000002")},
        {"C", REG_SZ, HexBytes("7800")},
        {"D", REG_MULTI_SZ, HexBytes("70 00 71 00 00")},
        {"F", REG_DWORD, HexBytes("00000000")},
        {"G", REG_SZ, {}},
        {"H", REG_BINARY, HexBytes("68967916 03 00 00000001 00000002 4100")},
        {"N", REG_NONE, {}},
    };
    for (const Case& c : cases) {
        Value v = Query("Soft\\T", c.name);
        EXPECT_EQ(v.rc, 0) << c.name;
        EXPECT_EQ(v.type, c.type) << c.name;
        EXPECT_EQ(v.data, c.data) << c.name;
    }
    EXPECT_TRUE(KeyExists("Soft\\T\\E"));
}

TEST(BushRegBin, RoundTripAndCaseInsensitiveAfterLoad) {
    dict::test::TestRoot root;
    BushPack prof;
    prof.AddNode(new BushNode("NameProf", "Your profile"));
    prof.AddNode(new BushNode("Blocks", "\x01\x02\x03", 3, 0));
    BushNode* list = new BushNode("List", "a");
    list->Strs().push_back(""); // an empty entry inside the list survives
    list->Strs().push_back("b");
    prof.AddNode(list);
    BushPack inner;
    // This flag goes into the encryption byte of the images of the blocks held by the pack, so
    // Hidden is really enciphered and not just marked as such.
    inner.SetEncryption(1);
    inner.AddNode(new BushNode("Hidden", "abcdef", 6, 1));
    prof.AddNode(new BushNode("Inner", inner));
    BushPack top;
    top.AddNode(new BushNode("ActiveProf", 0));
    top.AddNode(new BushNode("0", prof));
    top.AddNode(new BushNode(BUSH_UNNAMED_VALUE, "default"));
    ASSERT_EQ(top.SaveToRegistry(HKEY_CURRENT_USER, "Soft\\Profiles"), 0);
    EXPECT_EQ(Query("Soft\\Profiles", "").data, Bytes("default", 8));
    // the enciphered block is stored with the encryption byte and the framed DES length
    Value hidden = Query("Soft\\Profiles\\0\\Inner", "Hidden");
    // The header takes 10 bytes and the block length 4. Framing and rounding up to whole 8-byte
    // DES blocks turn the 6 plain bytes into 16, which is the 00000010 expected below.
    ASSERT_EQ(hidden.data.size(), 10u + 4 + 16);
    // Only the header and the length are compared; the enciphered bytes are proved by reading them
    // back further down.
    EXPECT_EQ(std::vector<BYTE>(hidden.data.begin(), hidden.data.begin() + 14),
              HexBytes("68967916 05 01 00000001 00000010"));

    BushPack back;
    ASSERT_EQ(back.LoadFromRegistry(HKEY_CURRENT_USER, "Soft\\Profiles"), 0);
    // Loading switches the pack to comparison without case, as registry names are, and the lookups
    // below rely on it by using other spellings.
    EXPECT_EQ(back.GetCompareMode(), BUSH_COMPARE_NOCASE);
    ASSERT_NE(back.FindNode("activeprof"), nullptr);
    EXPECT_EQ(back.FindNode("ACTIVEPROF")->Ints(), std::vector<LONG>{0});
    EXPECT_EQ(back.FindNode(BUSH_UNNAMED_VALUE)->Strs(), std::vector<std::string>{"default"});
    BushNode* name = back.FindPath("0\\nameprof", FALSE);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->Strs()[0], "Your profile");
    EXPECT_EQ(back.FindPath("0\\blocks", FALSE)->Bins()[0].bytes, std::vector<BYTE>({1, 2, 3}));
    EXPECT_EQ(back.FindPath("0\\list", FALSE)->Strs(), (std::vector<std::string>{"a", "", "b"}));
    BushNode* h = back.FindPath("0\\inner\\hidden", FALSE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Type(), BUSH_BIN_ENC);
    EXPECT_EQ(h->Bins()[0].bytes, Bytes("abcdef", 6));
    // The encryption byte found in the image returns to the pack that holds the node, where the
    // next save needs it to build the same kind of image.
    EXPECT_EQ(h->Parent()->GetEncryption(), 1);

    // saving the loaded tree writes the default value back as the default value
    ASSERT_EQ(back.SaveToRegistry(HKEY_CURRENT_USER, "Soft\\Copy"), 0);
    EXPECT_EQ(Query("Soft\\Copy", "").data, Bytes("default", 8));
    EXPECT_EQ(Query("Soft\\Copy", BUSH_UNNAMED_VALUE).rc, ERROR_FILE_NOT_FOUND);
}

// A save replaces the contents of the key and does not merge: values and subkeys that the pack
// lacks must be gone afterwards.
TEST(BushRegBin, SaveMirrorsThePackExactly) {
    dict::test::TestRoot root;
    Set("Soft\\M", "Extra", REG_SZ, Bytes("old", 4));
    Set("Soft\\M\\OldSub", "v", REG_DWORD, HexBytes("01000000"));
    BushPack p;
    p.AddNode(new BushNode("Kept", 1));
    ASSERT_EQ(p.SaveToRegistry(HKEY_CURRENT_USER, "Soft\\M"), 0);
    EXPECT_EQ(Query("Soft\\M", "Extra").rc, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(KeyExists("Soft\\M\\OldSub"));
    EXPECT_EQ(Query("Soft\\M", "Kept").rc, 0);
}

// A save that fails part way must leave the stored settings as they were.
TEST(BushRegBin, FailedSaveLeavesTheOldTreeIntact) {
    dict::test::TestRoot root;
    BushPack old;
    old.AddNode(new BushNode("Keep", 42));
    BushPack prof;
    prof.AddNode(new BushNode("NameProf", "Mine"));
    old.AddNode(new BushNode("1", prof));
    ASSERT_EQ(old.SaveToRegistry(HKEY_CURRENT_USER, "Soft\\Safe"), 0);

    // The refused node stands between valid ones, so a save that takes the nodes in order has
    // already written a value and a subkey when it fails. Their absence below then shows that the
    // work was undone.
    BushPack bad;
    bad.AddNode(new BushNode("New", 1));
    bad.AddNode(new BushNode("2", prof));
    bad.AddNode(new BushNode("\\refused", prof)); // the registry refuses a subkey path with an empty level
    bad.AddNode(new BushNode("Later", 2));
    EXPECT_EQ(bad.SaveToRegistry(HKEY_CURRENT_USER, "Soft\\Safe"), ERROR_BAD_PATHNAME);

    // 42 is 0x2A, stored little-endian.
    EXPECT_EQ(Query("Soft\\Safe", "Keep").data, HexBytes("2A000000"));
    EXPECT_EQ(Query("Soft\\Safe\\1", "NameProf").data, Bytes("Mine", 5));
    EXPECT_EQ(Query("Soft\\Safe", "New").rc, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(KeyExists("Soft\\Safe\\2"));

    // and the next save works normally
    ASSERT_EQ(old.SaveToRegistry(HKEY_CURRENT_USER, "Soft\\Safe2"), 0);
    EXPECT_TRUE(KeyExists("Soft\\Safe2\\1"));
}

TEST(BushRegBin, ArgumentsAndValidation) {
    dict::test::TestRoot root;
    BushPack p;
    EXPECT_EQ(p.SaveToRegistry(nullptr, "x"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(p.SaveToRegistry(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(p.LoadFromRegistry(nullptr, "x"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(p.LoadFromRegistry(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);

    // An empty name is rejected before the key is created. The default value has to be asked for
    // with BUSH_UNNAMED_VALUE instead.
    BushPack unnamed;
    unnamed.AddNode(new BushNode("", 1));
    EXPECT_EQ(unnamed.SaveToRegistry(HKEY_CURRENT_USER, "Soft\\V"), ERROR_INVALID_DATA);
    EXPECT_FALSE(KeyExists("Soft\\V"));

    // A load from a missing key must leave the pack as it was: the node is still there and the
    // compare mode has not been switched.
    BushPack keep;
    keep.AddNode(new BushNode("x", 1));
    EXPECT_EQ(keep.LoadFromRegistry(HKEY_CURRENT_USER, "Soft\\Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(keep.Count(), 1);
    EXPECT_EQ(keep.GetCompareMode(), BUSH_COMPARE_EXACT);

    // With no key path given, a null third argument is refused as a bad argument, while "a\b" is
    // looked up and merely not found.
    BushNode n;
    EXPECT_EQ(n.LoadFromRegistry(HKEY_CURRENT_USER, nullptr, "a\\b", nullptr, 0, nullptr),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(n.LoadFromRegistry(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, 0, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST(BushRegBin, LoadsForeignValues) {
    dict::test::TestRoot root;
    Set("Soft\\F", "q", REG_QWORD, HexBytes("0102030405060708"));
    // 11 bytes: six characters, a zero and four more. The text ends at the first zero, and the
    // percent signs stay because nothing is expanded on loading.
    Set("Soft\\F", "x", REG_EXPAND_SZ, Bytes("%HOME%\0junk", 11));
    // Only two of the four bytes are present. They are read as the low ones and the rest count as
    // zero, giving 0x0201.
    Set("Soft\\F", "d", REG_DWORD, HexBytes("0102"));
    Set("Soft\\F", "short", REG_BINARY, HexBytes("689679"));
    // A lone zero is the list terminator with no string before it, so the node has the string type
    // but no values.
    Set("Soft\\F", "e", REG_MULTI_SZ, HexBytes("00"));
    Set("Soft\\F", "Same", REG_SZ, Bytes("value", 6));
    Set("Soft\\F\\same", "inside", REG_DWORD, HexBytes("01000000"));
    BushPack p;
    ASSERT_EQ(p.LoadFromRegistry(HKEY_CURRENT_USER, "Soft\\F"), 0);
    const BushNode* q = p.FindNode("q");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->Type(), BUSH_BIN);
    // A registry type without a node kind of its own is kept as one block that also records the
    // type: 5 bytes "type=", 4 bytes little-endian type (11 for REG_QWORD), 6 bytes "value=" and
    // the 8 data bytes, 23 in all.
    EXPECT_EQ(q->Bins()[0].bytes, Bytes("type=\x0B\0\0\0value=\x01\x02\x03\x04\x05\x06\x07\x08", 23));
    EXPECT_EQ(p.FindNode("x")->Strs(), std::vector<std::string>{"%HOME%"});
    EXPECT_EQ(p.FindNode("d")->Ints(), std::vector<LONG>{0x0201});
    EXPECT_EQ(p.FindNode("short")->Bins()[0].bytes, HexBytes("689679"));
    EXPECT_EQ(p.FindNode("e")->Type(), BUSH_STR);
    EXPECT_EQ(p.FindNode("e")->Count(), 0);
    // a value named like a subkey replaces the subkey's node
    EXPECT_EQ(p.FindNode("same")->Type(), BUSH_STR);
    // Six values and one subkey were planted, but Same and same share one node.
    EXPECT_EQ(p.Count(), 6);

    // the magic with an unknown node type fails the load
    Set("Soft\\F", "bad", REG_BINARY, HexBytes("68967916 02 00 00000000"));
    BushPack fail;
    EXPECT_EQ(fail.LoadFromRegistry(HKEY_CURRENT_USER, "Soft\\F"), ERROR_INVALID_DATA);
}

TEST(BushRegBin, ParseImages) {
    struct Case {
        const char* what;
        std::vector<BYTE> data;
        LONG type; // BUSH_BIN with one raw block when the data is no image
        bool raw;
    };
    // An image must fit its data exactly. Three integers need 12 bytes after the header, so 4 are
    // too few; one integer makes 14 bytes in all, so a fifteenth is too many. The counts and
    // lengths near the top of the range must be turned down without being used as sizes. Three
    // enciphered bytes are no whole DES block.
    const std::vector<Case> cases = {
        {"ints", HexBytes("68967916 01 00 00000002 00000001 FFFFFFFF"), BUSH_INT, false},
        {"no ints", HexBytes("68967916 01 00 00000000"), BUSH_INT, false},
        {"blocks", HexBytes("68967916 03 00 00000002 00000000 00000001 41"), BUSH_BIN, false},
        {"3 bytes", HexBytes("689679"), BUSH_BIN, true},
        {"magic only", HexBytes("68967916"), BUSH_BIN, true},
        {"wrong magic", HexBytes("68967917 01 00 00000000"), BUSH_BIN, true},
        {"int count overruns", HexBytes("68967916 01 00 00000003 00000001"), BUSH_BIN, true},
        {"int trailing byte", HexBytes("68967916 01 00 00000001 00000001 00"), BUSH_BIN, true},
        {"int header cut", HexBytes("68967916 01 00 0000"), BUSH_BIN, true},
        {"block count overruns", HexBytes("68967916 03 00 7FFFFFFF 00000000"), BUSH_BIN, true},
        {"block length overruns", HexBytes("68967916 03 00 00000001 00000005 4142"), BUSH_BIN, true},
        {"negative block length", HexBytes("68967916 03 00 00000001 FFFFFFFF"), BUSH_BIN, true},
        {"encryption byte 2", HexBytes("68967916 05 02 00000000"), BUSH_BIN, true},
        {"enc block not whole", HexBytes("68967916 05 01 00000001 00000003 010203"), BUSH_BIN, true},
        {"block trailing bytes", HexBytes("68967916 03 00 00000000 00"), BUSH_BIN, true},
        {"plain bin_enc", HexBytes("68967916 05 00 00000001 00000002 4142"), BUSH_BIN_ENC, false},
    };
    for (const Case& c : cases) {
        LONG rc = -1;
        BushNode n = Parse(c.data, &rc);
        EXPECT_EQ(rc, 0) << c.what;
        EXPECT_EQ(n.Type(), c.type) << c.what;
        EXPECT_STREQ(n.Name(), "v");
        // In a raw case the block must hold the entire input, header included, so nothing is lost
        // when data only looks like an image.
        if (c.raw) {
            ASSERT_EQ(n.Count(), 1) << c.what;
            EXPECT_EQ(n.Bins()[0].bytes, c.data) << c.what;
        }
    }
    LONG rc = 0;
    // The integers are signed, so FFFFFFFF comes back as -1.
    EXPECT_EQ(Parse(HexBytes("68967916 01 00 00000002 00000001 FFFFFFFF"), &rc).Ints(),
              std::vector<LONG>({1, -1}));
    // Five bytes are enough to fail: the unknown type is reported although the header is cut
    // short, whereas the magic alone was accepted above as a raw block.
    EXPECT_EQ(Parse(HexBytes("68967916 02"), &rc).Count(), 0);
    EXPECT_EQ(rc, ERROR_INVALID_DATA);

    // an enciphered empty block under the empty key
    LONG enc = 0;
    BushNode e = Parse(HexBytes("68967916 05 01 00000001 00000008 8CA64DE9C1B123A7"), &rc, &enc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(enc, 1);
    EXPECT_EQ(e.Type(), BUSH_BIN_ENC);
    ASSERT_EQ(e.Count(), 1);
    // The 8 stored bytes are all frame: one block remains, with length 0, and no padding shows up
    // in it.
    EXPECT_TRUE(e.Bins()[0].bytes.empty());
}

// Key a has a child of its own, so deleting just the direct subkeys would not do: RegDeleteKey
// refuses a key that still has subkeys.
TEST(BushRegBin, DeleteKeyTreeKeepsTheKeysOwnValues) {
    dict::test::TestRoot root;
    Set("Soft\\D", "own", REG_DWORD, HexBytes("01000000"));
    Set("Soft\\D\\a\\b", "v", REG_DWORD, HexBytes("01000000"));
    Set("Soft\\D\\c", "v", REG_DWORD, HexBytes("01000000"));
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Soft\\D", 0, KEY_ALL_ACCESS, &h), 0);
    EXPECT_EQ(BushDeleteRegKeyTree(h), 0);
    // The handle is still the caller's to close after the call.
    RegCloseKey(h);
    EXPECT_FALSE(KeyExists("Soft\\D\\a"));
    EXPECT_FALSE(KeyExists("Soft\\D\\c"));
    EXPECT_EQ(Query("Soft\\D", "own").rc, 0);
}

// The value lies BUSH_MAX_DEPTH + 5 levels below Deep, which is too far. Starting 10 levels
// further down leaves BUSH_MAX_DEPTH - 5, which loads, so depth is counted from the key being
// loaded and not from the root.
TEST(BushRegBin, TooDeepAKeyIsRefused) {
    dict::test::TestRoot root;
    std::string path = "Soft\\Deep";
    for (int i = 0; i < BUSH_MAX_DEPTH + 5; ++i)
        path += "\\L";
    Set(path.c_str(), "v", REG_DWORD, HexBytes("01000000"));
    BushPack p;
    EXPECT_EQ(p.LoadFromRegistry(HKEY_CURRENT_USER, "Soft\\Deep"), ERROR_INVALID_DATA);
    BushPack shallow;
    EXPECT_EQ(shallow.LoadFromRegistry(HKEY_CURRENT_USER, "Soft\\Deep\\L\\L\\L\\L\\L\\L\\L\\L\\L\\L"), 0);
}
