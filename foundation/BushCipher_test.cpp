/*
 * Checks the DES block cipher on its own and then the framed value format built on it. The cipher
 * is compared with fixed vectors in both directions; the value functions are checked for round
 * trips, output sizes, key handling, result codes and length prefixes that do not fit. Several
 * calls pass a null key of length 0, which amounts to eight zero key bytes, so a test can build
 * the same cipher directly and predict or craft enciphered blocks.
 */
#include "BushCipher.h"
#include "DesCipher.h"

#include "HexBytes.h"

#include <gtest/gtest.h>

#include <string>

using dict::test::HexBytes;

// Published DES known-answer vectors (key, plaintext, ciphertext).
TEST(DesCipher, KnownAnswers) {
    struct Case {
        const char *key, *plain, *cipher;
    };
    const Case cases[] = {
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"}, // "Now is t"
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
        {"3000000000000000", "1000000000000001", "958E6E627A05557B"},
        {"0101010101010101", "95F8A5E5DD31D900", "8000000000000000"}, // variable plaintext
        {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"}, // variable key
        {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    };
    for (const Case& c : cases) {
        const auto key = HexBytes(c.key), plain = HexBytes(c.plain), cipher = HexBytes(c.cipher);
        CDesCipher des(key.data());
        BYTE out[8], back[8];
        // The ciphertext is checked against the table before it is deciphered again, because a
        // round trip alone would also pass if both directions shared the same mistake.
        des.EncryptBlock(plain.data(), out);
        EXPECT_EQ(std::vector<BYTE>(out, out + 8), cipher) << c.key << " " << c.plain;
        des.DecryptBlock(out, back);
        EXPECT_EQ(std::vector<BYTE>(back, back + 8), plain) << c.key;
    }
}

// The two keys differ only in the lowest bit of each byte, which DES leaves out of its key
// schedule, so both must give the same ciphertext.
TEST(DesCipher, ParityBitsAreIgnored) {
    const auto k1 = HexBytes("0000000000000000"), k2 = HexBytes("0101010101010101"),
               zero = HexBytes("0000000000000000");
    BYTE a[8], b[8];
    CDesCipher(k1.data()).EncryptBlock(zero.data(), a);
    CDesCipher(k2.data()).EncryptBlock(zero.data(), b);
    EXPECT_EQ(std::vector<BYTE>(a, a + 8), std::vector<BYTE>(b, b + 8));
}

TEST(BushCipher, FramedLengths) {
    struct Case {
        int n, enciphered;
    };
    // The sizes sit on both sides of a block limit: 4 + 4 fills one block exactly, 4 + 5 needs a
    // second, 4 + 12 fills two and 4 + 13 starts a third.
    for (Case c : {Case{0, 8}, Case{4, 8}, Case{5, 16}, Case{12, 16}, Case{13, 24}}) {
        std::vector<BYTE> data(static_cast<size_t>(c.n), 0xA5), enc, dec;
        EXPECT_EQ(BushEncryptValue(data.data(), c.n, enc, nullptr, 0, 1), c.enciphered) << c.n;
        EXPECT_EQ(enc.size(), static_cast<size_t>(c.enciphered));
        EXPECT_EQ(BushDecryptValue(enc.data(), static_cast<int>(enc.size()), dec, nullptr, 0, 1), c.n);
        EXPECT_EQ(dec, data);
    }
}

// With no key the framed empty block is eight zero bytes under the all-zero DES key.
TEST(BushCipher, EmptyBlockFixture) {
    std::vector<BYTE> enc, dec;
    ASSERT_EQ(BushEncryptValue(nullptr, 0, enc, nullptr, 0, 1), 8);
    EXPECT_EQ(enc, HexBytes("8CA64DE9C1B123A7"));
    EXPECT_EQ(BushDecryptValue(enc.data(), 8, dec, nullptr, 0, 1), 0);
    EXPECT_TRUE(dec.empty());
}

TEST(BushCipher, KeyIsFirstEightBytesZeroFilled) {
    const BYTE data[] = {'s', 'e', 'c', 'r', 'e', 't'};
    std::vector<BYTE> a, b, c, d;
    BushEncryptValue(data, 6, a, "ABCDEFGHxyz", 11, 1);
    BushEncryptValue(data, 6, b, "ABCDEFGH", 8, 1);
    EXPECT_EQ(a, b);
    BushEncryptValue(data, 6, c, "abc", 3, 1);
    BushEncryptValue(data, 6, d, "abc\0\0\0\0\0", 8, 1);
    EXPECT_EQ(c, d);
    // Rules out a cipher that ignores the key, which would pass both equalities above.
    EXPECT_NE(a, c);
}

TEST(BushCipher, PassThroughAndBadModes) {
    const BYTE data[] = {9, 8, 7};
    std::vector<BYTE> out;
    EXPECT_EQ(BushEncryptValue(data, 3, out, "k", 1, 0), 3);
    EXPECT_EQ(out, std::vector<BYTE>({9, 8, 7}));
    EXPECT_EQ(BushDecryptValue(data, 3, out, "k", 1, 0), 3);
    EXPECT_EQ(out, std::vector<BYTE>({9, 8, 7}));
    // out still holds three bytes from the call before, so the next check shows that a refused
    // mode empties it.
    EXPECT_EQ(BushEncryptValue(data, 3, out, nullptr, 0, 2), -2);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(BushDecryptValue(data, 3, out, nullptr, 0, -1), -2);
    // enciphered blocks come in whole 8-byte blocks
    EXPECT_EQ(BushDecryptValue(data, 3, out, nullptr, 0, 1), -1);
    // Length 0 is refused as well, because even an empty value enciphers to one full block.
    EXPECT_EQ(BushDecryptValue(data, 0, out, nullptr, 0, 1), -1);
}

TEST(BushCipher, ClampsALengthPrefixThatDoesNotFit) {
    // a framed block claiming 100 bytes in 16
    BYTE plain[16] = {0, 0, 0, 100, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const BYTE key[8] = {};
    CDesCipher des(key);
    BYTE enc[16];
    // The blocks are enciphered directly, since BushEncryptValue would write the true length as
    // the prefix.
    des.EncryptBlock(plain, enc);
    des.EncryptBlock(plain + 8, enc + 8);
    std::vector<BYTE> out;
    EXPECT_EQ(BushDecryptValue(enc, 16, out, nullptr, 0, 1), 12);
    EXPECT_EQ(out, std::vector<BYTE>(plain + 4, plain + 16));
    // a negative prefix likewise
    plain[0] = 0x80;
    // Only the first block changed and blocks do not depend on each other, so the second half of
    // enc still holds.
    des.EncryptBlock(plain, enc);
    EXPECT_EQ(BushDecryptValue(enc, 16, out, nullptr, 0, 1), 12);
}

TEST(BushCipher, EcbRepeatsEqualBlocks) {
    // 4-byte prefix + 4 filler, then two identical 8-byte runs at block boundaries
    std::vector<BYTE> data = {0, 0, 0, 0};
    for (int r = 0; r < 2; ++r)
        for (BYTE b : {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'})
            data.push_back(b);
    std::vector<BYTE> enc;
    // 4 prefix bytes and 20 data bytes make 24 without padding, so the two runs fill the second
    // and third block.
    ASSERT_EQ(BushEncryptValue(data.data(), static_cast<int>(data.size()), enc, nullptr, 0, 1), 24);
    EXPECT_EQ(std::vector<BYTE>(enc.begin() + 8, enc.begin() + 16),
              std::vector<BYTE>(enc.begin() + 16, enc.end()));
}
