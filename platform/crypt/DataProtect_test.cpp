/*
 * Tests the protect and unprotect pair through its public calls. The helpers Protect and Unprotect
 * turn the raw blobs into vectors and free what the calls allocated, so a test only compares bytes
 * and error codes. A TestRoot is made before a key is needed and decides which key file is used.
 * The cases cover round trips, changed blocks, a block from another root and key files that must
 * be refused.
 */
#include "DataProtect.h"

#include "Root.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Built from the string's range, so embedded zero bytes count as data.
std::vector<BYTE> Bytes(const std::string& s) {
    return std::vector<BYTE>(s.begin(), s.end());
}

// Protects and hands back the block as a vector (the LocalAlloc'ed output freed).
bool Protect(std::vector<BYTE> data, std::vector<BYTE>* out, const char* desc = nullptr,
             DATA_BLOB* entropy = nullptr) {
    DATA_BLOB in{static_cast<DWORD>(data.size()), data.data()}, blob{};
    if (!CryptProtectData(&in, desc, entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &blob))
        return false;
    // Copied before the free; the vector owns its bytes, so a test can alter or outlive the block.
    out->assign(blob.pbData, blob.pbData + blob.cbData);
    LocalFree(blob.pbData);
    return true;
}

// Unprotects; returns the last error (0 on success).
DWORD Unprotect(std::vector<BYTE> block, std::vector<BYTE>* out, std::string* desc = nullptr,
                DATA_BLOB* entropy = nullptr) {
    DATA_BLOB in{static_cast<DWORD>(block.size()), block.data()}, blob{};
    LPSTR d = nullptr;
    // Null is passed when no description is wanted, which also exercises the path that allocates
    // none.
    if (!CryptUnprotectData(&in, desc ? &d : nullptr, entropy, nullptr, nullptr, 0, &blob))
        return GetLastError();
    out->assign(blob.pbData, blob.pbData + blob.cbData);
    LocalFree(blob.pbData);
    if (desc) {
        *desc = d;
        LocalFree(d);
    }
    return 0;
}

TEST(DataProtect, RoundTripsWithDescriptionAndEntropy) {
    dict::test::TestRoot root;
    // Empty data tests the one-byte allocation, and 5000 zero bytes show that nothing treats the
    // data as a C string.
    for (const std::string& text : {std::string(), std::string("secret"), std::string(5000, '\0')}) {
        std::vector<BYTE> block, back;
        ASSERT_TRUE(Protect(Bytes(text), &block, "pw"));
        std::string desc;
        ASSERT_EQ(Unprotect(block, &back, &desc), 0u);
        EXPECT_EQ(back, Bytes(text));
        EXPECT_EQ(desc, "pw");
    }
    // the same data twice gives two different blocks (random nonce)
    std::vector<BYTE> a, b;
    ASSERT_TRUE(Protect(Bytes("same"), &a));
    ASSERT_TRUE(Protect(Bytes("same"), &b));
    EXPECT_NE(a, b);

    // entropy must match
    BYTE salt[] = {1, 2, 3};
    // Differs from salt in the last byte only, so the whole entropy has to count.
    BYTE other[] = {1, 2, 4};
    DATA_BLOB e1{3, salt}, e2{3, other};
    std::vector<BYTE> block, back;
    ASSERT_TRUE(Protect(Bytes("x"), &block, nullptr, &e1));
    EXPECT_EQ(Unprotect(block, &back, nullptr, &e1), 0u);
    EXPECT_EQ(Unprotect(block, &back, nullptr, &e2), static_cast<DWORD>(ERROR_INVALID_DATA));
    // Leaving the entropy out must fail just like giving the wrong one.
    EXPECT_EQ(Unprotect(block, &back), static_cast<DWORD>(ERROR_INVALID_DATA));

    // the key file was made private
    struct stat st {};
    ASSERT_EQ(stat((dict::ConfigDir() + "/protect.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST(DataProtect, DamagedBlocksFail) {
    dict::test::TestRoot root;
    std::vector<BYTE> block, back;
    ASSERT_TRUE(Protect(Bytes("some protected text"), &block, "d"));
    // any changed byte: header, nonce, box
    for (size_t i = 0; i < block.size(); ++i) {
        auto bad = block;
        // One flipped bit is the smallest damage. The block has 40 + 16 + 4 + 1 + 19 = 80 bytes,
        // and each is tried in turn.
        bad[i] ^= 0x01;
        DWORD rc = Unprotect(bad, &back);
        // Bytes 8 to 15 hold the fingerprint; a change there looks like another user's key and so
        // may give the other code.
        EXPECT_TRUE(rc == ERROR_INVALID_DATA || (i >= 8 && i < 16 && rc == ERROR_DECRYPTION_FAILED))
            << "byte " << i << " code " << rc;
    }
    // cut short, empty, null arguments
    EXPECT_EQ(Unprotect(std::vector<BYTE>(block.begin(), block.end() - 1), &back),
              static_cast<DWORD>(ERROR_INVALID_DATA));
    // A length of zero passes the argument check even with a null pointer, and is then refused for
    // its size.
    EXPECT_EQ(Unprotect({}, &back), static_cast<DWORD>(ERROR_INVALID_DATA));
    DATA_BLOB out{};
    EXPECT_FALSE(CryptUnprotectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Four bytes promised at a null pointer: refused before the key is touched.
    DATA_BLOB in{4, nullptr};
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(DataProtect, BlockOfAnotherKeyFailsClearly) {
    std::vector<BYTE> block, back;
    {
        // The inner scope ends this root before the second one is made, so that the block outlives
        // the root whose key sealed it.
        dict::test::TestRoot first;
        ASSERT_TRUE(Protect(Bytes("mine"), &block));
    }
    dict::test::TestRoot second; // another user's key
    EXPECT_EQ(Unprotect(block, &back), static_cast<DWORD>(ERROR_DECRYPTION_FAILED));
}

TEST(DataProtect, RefusesAKeyFileOthersCanRead) {
    dict::test::TestRoot root;
    std::vector<BYTE> block, back;
    ASSERT_TRUE(Protect(Bytes("x"), &block));
    std::string key = dict::ConfigDir() + "/protect.key";
    // Group read, other read, and group read with write: each leaves a bit under the mask 077.
    for (mode_t mode : {0640, 0604, 0660}) {
        ASSERT_EQ(chmod(key.c_str(), mode), 0);
        EXPECT_EQ(Unprotect(block, &back), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << std::oct << mode;
        // Protecting must refuse the key as well, or it would seal new data under an exposed one.
        EXPECT_FALSE(Protect(Bytes("y"), &back));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    ASSERT_EQ(chmod(key.c_str(), 0600), 0);
    // Success here proves that the refusals left the key file in place instead of making a new
    // one.
    EXPECT_EQ(Unprotect(block, &back), 0u);
    if (geteuid() == 0) { // only root can give the file away
        ASSERT_EQ(chown(key.c_str(), 12345, 12345), 0);
        EXPECT_EQ(Unprotect(block, &back), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    // a key file of the wrong size is not a key
    ASSERT_EQ(unlink(key.c_str()), 0);
    FILE* f = fopen(key.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("short", f);
    fclose(f);
    // The mode must be private again, or the mode check would answer before the size check is
    // reached.
    ASSERT_EQ(chmod(key.c_str(), 0600), 0);
    // Five bytes instead of 32: the file is reported as invalid and not replaced by a new key.
    EXPECT_EQ(Unprotect(block, &back), static_cast<DWORD>(ERROR_INVALID_DATA));
}

} // namespace
