/*
 * Exercises the registry calls against real hive files: value types and sizes, paths, access
 * rights, deletion, enumeration order, the merged classes root, transactions, and behaviour across
 * processes and with a damaged file. Each test first makes a TestRoot, under which the hive files
 * lie, then opens keys through Key, which closes them at the end of the scope. Small helpers write
 * and read strings and DWORDs and list names, so that a test can compare a whole key with one
 * expected list. The tests on concurrency and killing fork real child processes, which report back
 * through pipes and exit codes. Nothing is carried from one test to the next except the process
 * itself.
 */
#include "Registry.h"

#include "TestRoot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A key handle closed at the end of the scope.
struct Key {
    // Null means that nothing is held; the destructor then closes nothing, so a Key whose open
    // failed needs no special care.
    HKEY h = nullptr;
    ~Key() {
        if (h)
            RegCloseKey(h);
    }
    // Lets &k stand where a call wants a PHKEY. A handle already held would be overwritten without
    // being closed, so pass the same Key again only while it holds none, as after a failed open.
    PHKEY operator&() { return &h; }
    operator HKEY() const { return h; }
};

// Stores the terminator as part of the data, so "hello" becomes 6 bytes; the size checks in the
// tests count on that.
LONG SetSz(HKEY k, const char* name, const std::string& s) {
    return RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                         static_cast<DWORD>(s.size() + 1));
}

// Stores the four bytes as they lie in memory, so their order is that of the machine.
LONG SetDw(HKEY k, const char* name, DWORD v) {
    return RegSetValueEx(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

// Any failure reads as "<missing>", be it an absent value, a refused right or data longer than 511
// bytes. The type is fetched but not checked, so a DWORD can be read this way too.
std::string GetSz(HKEY k, const char* name) {
    char buf[512] = {};
    // One byte of the zeroed buffer is held back, so the text ends in a null even if the stored
    // data has no terminator.
    DWORD size = sizeof buf - 1, type = 0;
    if (RegQueryValueEx(k, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size) != ERROR_SUCCESS)
        return "<missing>";
    return std::string(buf);
}

// Counts the index up from 0 until a call fails. Any error ends the list, not just the end of the
// keys, so a handle without the right to enumerate gives an empty list.
std::vector<std::string> SubkeyNames(HKEY k) {
    std::vector<std::string> out;
    for (DWORD i = 0;; ++i) {
        char name[256];
        // The call takes the buffer size in cch and returns the name's length there, so it has to
        // be set afresh in every round.
        DWORD cch = sizeof name;
        LONG rc = RegEnumKeyEx(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS)
            break;
        // On success cch is the length without the terminator.
        out.emplace_back(name, cch);
    }
    return out;
}

// Works like SubkeyNames, for values; type and data are left out because only the names and their
// order matter. The default value shows up as an empty string.
std::vector<std::string> ValueNames(HKEY k) {
    std::vector<std::string> out;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD cch = sizeof name;
        if (RegEnumValue(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        out.emplace_back(name, cch);
    }
    return out;
}

TEST(Registry, EveryTypeKeepsItsTypeAndBytes) {
    // Declared before any Key, so it is destroyed last, when the handles of the test are already
    // closed.
    dict::test::TestRoot root;
    Key k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Test", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                             nullptr),
              ERROR_SUCCESS);
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // Covers text with its terminator, a list with its double terminator, binary data with zero
    // bytes inside, and two values without any data. For those two, data() may be null, which is
    // accepted because the size is 0.
    const std::vector<Case> cases = {
        {"none", REG_NONE, {}},
        {"sz", REG_SZ, {'a', 'b', 0}},
        {"expand", REG_EXPAND_SZ, {'%', 'X', '%', 0}},
        {"multi", REG_MULTI_SZ, {'p', 0, 'q', 0, 0}},
        {"dword", REG_DWORD, {1, 2, 3, 4}},
        {"big", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 5}},
        {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"bin", REG_BINARY, {0, 0xff, 0, 0x80}},
        {"emptybin", REG_BINARY, {}},
        {"", REG_SZ, {'d', 0}}, // the default value
    };
    for (const auto& c : cases)
        ASSERT_EQ(RegSetValueEx(k, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS)
            << c.name;
    for (const auto& c : cases) {
        // 99 is none of the types under test, so the check fails if the call leaves type
        // untouched; starting from 0 would hide that for REG_NONE.
        DWORD type = 99, size = 0;
        // size query without a buffer
        ASSERT_EQ(RegQueryValueEx(k, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(size, c.data.size()) << c.name;
        // Four bytes more than needed, so the buffer is never empty and cb has to shrink from the
        // buffer's size to the data's. For "sz" cb goes in as 7 and comes back as 3.
        std::vector<BYTE> buf(size + 4, 0xcc);
        DWORD cb = static_cast<DWORD>(buf.size());
        ASSERT_EQ(RegQueryValueEx(k, c.name, nullptr, &type, buf.data(), &cb), ERROR_SUCCESS);
        EXPECT_EQ(cb, c.data.size());
        EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), buf.begin())) << c.name;
    }
    // the default value answers to a null name too
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(k, nullptr, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // The 'd' and its terminator.
    EXPECT_EQ(size, 2u);
}

// Pins down the size and error code of a query for each kind of argument: short buffer, exact
// buffer, wrong pointers, missing values and bad handles.
TEST(Registry, QuerySizesAndCodes) {
    dict::test::TestRoot root;
    Key k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(SetSz(k, "Name", "hello"), ERROR_SUCCESS);

    char buf[16];
    // Too small on purpose: the value takes 6 bytes. The failing call still has to report the full
    // size and the type, so that a caller can allocate and ask again.
    DWORD type = 0, size = 3;
    EXPECT_EQ(RegQueryValueEx(k, "Name", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u); // the terminator counts
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    size = 6;
    // Exactly 6 bytes suffice, and the lower-case spelling finds the same value.
    EXPECT_EQ(RegQueryValueEx(k, "name", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(buf, "hello");

    // a data buffer without a size, a reserved pointer
    EXPECT_EQ(RegQueryValueEx(k, "Name", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), nullptr),
              ERROR_INVALID_PARAMETER);
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueEx(k, "Name", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
    // missing value, missing default value
    EXPECT_EQ(RegQueryValueEx(k, "Other", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A key without a default value answers like one that lacks a named value; there is no implied
    // empty string.
    EXPECT_EQ(RegQueryValueEx(k, "", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // existence check with no outs at all
    EXPECT_EQ(RegQueryValueEx(k, "Name", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // null data with a size is refused on write
    EXPECT_EQ(RegSetValueEx(k, "x", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);

    // bad handles
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x12340));
    // A handle value that no call has returned must give an error code, as must null.
    EXPECT_EQ(RegQueryValueEx(bogus, "Name", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueEx(nullptr, "Name", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
    // A predefined key counts as closable and stays usable; other tests rely on it being there
    // throughout.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    HKEY dup = nullptr;
    // A null subkey opens a second handle to the same key. It is a plain HKEY rather than a Key
    // because the test closes it by hand, twice, to see the second close refused.
    ASSERT_EQ(RegOpenKeyEx(k, nullptr, 0, KEY_READ, &dup), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(dup), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(dup), ERROR_INVALID_HANDLE);
}

TEST(Registry, OpenCreateAndPaths) {
    dict::test::TestRoot root;
    Key k;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Missing", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    // A failed open leaves no handle behind, so k can be used again for the create below.
    EXPECT_EQ(k.h, nullptr);

    DWORD disp = 0;
    // One call makes all three missing levels, and the disposition reports a new key.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\One\\Two\\Three", 0, nullptr,
                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    Key again;
    // Other case and one trailing backslash still lead to the same key. A leading or doubled
    // backslash, tried further down, is a bad path instead.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "software\\ONE\\two\\three\\", 0, nullptr, 0, KEY_READ,
                             nullptr, &again, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

    Key one;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\one", 0, KEY_READ, &one), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(one), std::vector<std::string>{"Two"}); // case preserved

    Key bad;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "\\Software", 0, KEY_READ, &bad), ERROR_BAD_PATHNAME);
    EXPECT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, "a\\\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &bad, nullptr),
        ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    // Options other than 0 are refused on open.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0x40, KEY_READ, &bad), ERROR_INVALID_PARAMETER);

    // the two hives are separate files
    Key m;
    // This path exists in the user's hive only, so finding it here would mean that the two hives
    // are mixed up.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\One", 0, KEY_READ, &m), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(dict::RegHivePath(HKEY_CURRENT_USER), dict::RegHivePath(HKEY_LOCAL_MACHINE));
    // rfind with position 0 matches only at the start, so this checks that the hive path begins
    // with the test's own root.
    EXPECT_EQ(dict::RegHivePath(HKEY_CURRENT_USER).rfind(root.Path(), 0), 0u);

    // HKEY_USERS has no subkeys here
    EXPECT_EQ(RegOpenKeyEx(HKEY_USERS, "S-1", 0, KEY_READ, &bad), ERROR_FILE_NOT_FOUND);
}

// Rights belong to the handle, as asked for when it was opened, not to the key: w may write "K"
// while r, opened on the same key, may not.
TEST(Registry, AccessMasksAreEnforced) {
    dict::test::TestRoot root;
    Key w;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &w, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(SetDw(w, "v", 1), ERROR_SUCCESS);

    Key r;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "K", 0, KEY_READ, &r), ERROR_SUCCESS);
    // KEY_READ covers neither setting nor deleting values, nor creating subkeys, nor emptying the
    // key. Each is tried, since each is a separate call that has to check the mask.
    EXPECT_EQ(SetDw(r, "v", 2), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(r, "v"), ERROR_ACCESS_DENIED);
    Key sub;
    EXPECT_EQ(RegCreateKeyEx(r, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTree(r, nullptr), ERROR_ACCESS_DENIED);

    Key q;
    // The reverse case: a handle with only KEY_SET_VALUE can write the value but can neither read
    // it nor list subkeys.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "K", 0, KEY_SET_VALUE, &q), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(q, "v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    char name[16];
    DWORD cch = sizeof name;
    EXPECT_EQ(RegEnumKeyEx(q, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetDw(q, "v", 3), ERROR_SUCCESS);

    // KEY_WRITE includes creating subkeys; generic rights map onto key rights
    Key kw, g;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "K", 0, KEY_WRITE, &kw), ERROR_SUCCESS);
    // Creating is judged by the rights of the parent handle kw; KEY_READ is only what the new
    // handle gets. The earlier create into sub failed, so no open handle is overwritten.
    EXPECT_EQ(RegCreateKeyEx(kw, "Sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "K", 0, 0x80000000u /* GENERIC_READ */, &g), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(g, "v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
}

// Follows handles through deletion: b is deleted while open, b2 takes its name, then the whole
// tree goes. A dead handle has to answer ERROR_KEY_DELETED, which differs from the answer for a
// missing value or path.
TEST(Registry, DeletingKeys) {
    dict::test::TestRoot root;
    Key a, b;
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, "P\\A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &b, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(SetDw(b, "x", 1), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "P\\A", 0, KEY_ALL_ACCESS, &a), ERROR_SUCCESS);

    // A plain delete refuses a key with subkeys; b must go first, or RegDeleteTree be used.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "P\\A"), ERROR_ACCESS_DENIED); // has a subkey
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "P\\Nope"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED); // the root itself
    // Works through the parent's handle, without regard to case, and although b is still open on
    // the key.
    EXPECT_EQ(RegDeleteKey(a, "b"), ERROR_SUCCESS);

    // a handle to a deleted key
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(b, "x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(SetDw(b, "x", 2), ERROR_KEY_DELETED);
    Key c;
    EXPECT_EQ(RegCreateKeyEx(b, "C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &c, nullptr), ERROR_KEY_DELETED);
    // re-created under the same name, it is a new key: the old handle stays dead
    Key b2;
    // Has to be a different key from the one b points to: if handles went by path, b would come
    // back to life here and see the new key's contents.
    ASSERT_EQ(RegCreateKeyEx(a, "B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &b2, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(b, "x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueEx(b2, "x", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND); // values went

    // delete a whole tree; a value delete
    ASSERT_EQ(SetDw(a, "y", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(a, "Y"), ERROR_SUCCESS);
    // The second delete shows that the first, spelled "Y", really removed the value stored as "y".
    EXPECT_EQ(RegDeleteValue(a, "Y"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "P"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "P"), ERROR_FILE_NOT_FOUND);
    Key p;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "P", 0, KEY_READ, &p), ERROR_FILE_NOT_FOUND);
    // b2 was never named in the tree delete, but its key lay below "P", so it is dead as well.
    EXPECT_EQ(RegQueryValueEx(b2, "x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);

    // RegDeleteTree with no subkey empties the key and keeps it
    Key e;
    // Only makes the path; "E" gets a value further down, so that the tree delete has both a
    // subkey and a value to remove.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "E\\F", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &c, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "E", 0, KEY_ALL_ACCESS, &e), ERROR_SUCCESS);
    ASSERT_EQ(SetDw(e, "v", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTree(e, nullptr), ERROR_SUCCESS);
    // Both start at 9, so a call that wrote nothing could not pass for an empty key.
    DWORD subkeys = 9, values = 9;
    ASSERT_EQ(RegQueryInfoKey(e, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                              nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 0u);
    EXPECT_EQ(values, 0u);
}

// Order, spelling and buffer rules of enumeration, checked on five names used for subkeys and
// values alike.
TEST(Registry, EnumerationIsByNameWithoutCase) {
    dict::test::TestRoot root;
    Key k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Enum", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // Created out of order, so a list in order of creation would fail. The last name begins with a
    // two-byte UTF-8 letter.
    for (const char* n : {"delta", "Alpha", "charlie", "Bravo", "\xC3\x84rger"}) {
        Key s;
        ASSERT_EQ(RegCreateKeyEx(k, n, 0, nullptr, 0, KEY_READ, nullptr, &s, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(SetDw(k, n, 1), ERROR_SUCCESS);
    }
    // Upper and lower case mix as if equal, so "charlie" follows "Bravo". The bytes of the "Ä" lie
    // above all ASCII and put that name last.
    const std::vector<std::string> order = {"Alpha", "Bravo", "charlie", "delta", "\xC3\x84rger"};
    EXPECT_EQ(SubkeyNames(k), order);
    EXPECT_EQ(ValueNames(k), order);
    // names differing only in case are one key and one value ("ärger" folds onto "Ärger")
    Key same;
    DWORD disp = 0;
    ASSERT_EQ(RegCreateKeyEx(k, "\xC3\xA4RGER", 0, nullptr, 0, KEY_READ, nullptr, &same, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    // Replaces the data of "Alpha" with 2, which the enumeration below reads back, but must not
    // rename it or add a sixth value.
    ASSERT_EQ(SetDw(k, "ALPHA", 2), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(k), order); // the first spelling stays

    // buffers: name too small, data too small, end of the list
    char name[8];
    DWORD cch = 5; // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyEx(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    cch = 6;
    EXPECT_EQ(RegEnumKeyEx(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // The size going in counts the terminator, the length coming out does not: 6 in, 5 out.
    EXPECT_EQ(cch, 5u);
    cch = sizeof name;
    // The five entries have the indexes 0 to 4, so 5 is the first one past the end.
    EXPECT_EQ(RegEnumKeyEx(k, 5, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    BYTE data[4];
    // The DWORD needs 4 bytes. The name fits this time, so ERROR_MORE_DATA comes from the data
    // alone, and cb must then hold the size needed.
    DWORD cb = 2, type = 0;
    cch = sizeof name;
    EXPECT_EQ(RegEnumValue(k, 0, name, &cch, nullptr, &type, data, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 4u);
    cch = sizeof name;
    cb = sizeof data;
    EXPECT_EQ(RegEnumValue(k, 0, name, &cch, nullptr, &type, data, &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // The low byte of the DWORD on a little-endian machine: the 2 written under "ALPHA".
    EXPECT_EQ(data[0], 2);
    cch = sizeof name;
    EXPECT_EQ(RegEnumValue(k, 5, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    DWORD subkeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
    FILETIME ft{};
    ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, nullptr, &subkeys, &maxSub, nullptr, &values, &maxName,
                              &maxData, nullptr, &ft),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 5u);
    EXPECT_EQ(maxSub, 7u); // "charlie"; the two-byte "Ä" counts two
    EXPECT_EQ(values, 5u);
    EXPECT_EQ(maxName, 7u);
    EXPECT_EQ(maxData, 4u);
    // A FILETIME counts 100-nanosecond steps from 1601, so for any present-day time the high half
    // is not zero; zero would mean that no time was filled in.
    EXPECT_NE(ft.dwHighDateTime, 0u);
}

// Sets up keys in the machine's branch, the user's and both, then checks through HKEY_CLASSES_ROOT
// which one is read, listed, written and deleted. Reopening a key under its real hive shows where
// a write landed.
TEST(Registry, ClassesRootMergesUserOverMachine) {
    dict::test::TestRoot root;
    {
        // The handles of the set-up are closed with this block, so what follows works only through
        // the merged view.
        Key m, u;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{M}", 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &m, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(SetSz(m, "", "machine"), ERROR_SUCCESS);
        ASSERT_EQ(SetSz(m, "Both", "machine"), ERROR_SUCCESS);
        ASSERT_EQ(SetSz(m, "OnlyM", "m"), ERROR_SUCCESS);
        // Spelled "clsid" here and "CLSID" in the machine's hive: the branches have to be matched
        // without regard to case.
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Classes\\clsid\\{M}", 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &u, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(SetSz(u, "Both", "user"), ERROR_SUCCESS);
        Key um;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{U}", 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &um, nullptr),
                  ERROR_SUCCESS);
        Key mm;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{Monly}", 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &mm, nullptr),
                  ERROR_SUCCESS);
    }
    Key c;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{M}", 0, KEY_ALL_ACCESS, &c), ERROR_SUCCESS);
    // Found in both branches, and the user's wins. The default value and "OnlyM" exist only in the
    // machine's branch and show through from there.
    EXPECT_EQ(GetSz(c, "Both"), "user");
    EXPECT_EQ(GetSz(c, ""), "machine");
    EXPECT_EQ(GetSz(c, "OnlyM"), "m");
    // The names of both branches make one sorted list in which "Both" appears once; the default
    // value comes first because its name is empty.
    EXPECT_EQ(ValueNames(c), (std::vector<std::string>{"", "Both", "OnlyM"}));
    Key clsid;
    // {M} lies in both hives but may be listed only once, between the machine's {Monly} and the
    // user's {U}.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &clsid), ERROR_SUCCESS);
    // by folded bytes: "o" comes before "}"
    EXPECT_EQ(SubkeyNames(clsid), (std::vector<std::string>{"{Monly}", "{M}", "{U}"}));

    // writes go to the user's branch where the key is there
    ASSERT_EQ(SetSz(c, "New", "n"), ERROR_SUCCESS);
    {
        Key u;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{M}", 0, KEY_READ, &u),
                  ERROR_SUCCESS);
        // Read through the user's hive itself, since the merged view could not tell which branch
        // took the value.
        EXPECT_EQ(GetSz(u, "New"), "n");
    }
    // ... to the machine's where only the machine has it
    Key monly;
    // The user's hive has the parent "CLSID" but not this key. The write goes to the key that
    // exists; no copy is expected in the user's branch.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{Monly}", 0, KEY_ALL_ACCESS, &monly), ERROR_SUCCESS);
    ASSERT_EQ(SetSz(monly, "", "x"), ERROR_SUCCESS);
    {
        Key m;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{Monly}", 0, KEY_READ, &m),
                  ERROR_SUCCESS);
        EXPECT_EQ(GetSz(m, ""), "x");
    }
    // new keys are made in the user's branch
    Key n;
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_CLASSES_ROOT, "AppID\\{A}", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &n, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(SetSz(n, "", "app"), ERROR_SUCCESS);
    {
        Key u;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Classes\\AppID\\{A}", 0, KEY_READ, &u),
                  ERROR_SUCCESS);
        EXPECT_EQ(GetSz(u, ""), "app");
    }
    // a tree delete through the classes root removes both branches
    EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "CLSID\\{M}"), ERROR_SUCCESS);
    Key gone;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{M}", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    // Asks the machine's hive directly: the merged view alone would not tell a removed key from
    // one that is merely hidden.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{M}", 0, KEY_READ, &gone),
              ERROR_FILE_NOT_FOUND);
    DWORD size = 0;
    // c was opened before the delete and stood for both branches; with both gone it answers like
    // any handle to a deleted key.
    EXPECT_EQ(RegQueryValueEx(c, "Both", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
}

// Three cases: a transaction left without a commit, two inner ones inside an outer one, and one
// that never started because its handle is bad.
TEST(Registry, TransactionsCommitRollBackAndNest) {
    dict::test::TestRoot root;
    Key k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    {
        // Neither Commit nor Rollback is called, so leaving the block has to undo both the value
        // and the new key.
        dict::RegTransaction tx(HKEY_CURRENT_USER);
        ASSERT_EQ(tx.Status(), ERROR_SUCCESS);
        ASSERT_EQ(SetDw(k, "dropped", 1), ERROR_SUCCESS);
        Key s;
        ASSERT_EQ(RegCreateKeyEx(k, "DroppedKey", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &s, nullptr),
                  ERROR_SUCCESS);
        // The writer sees its own change before any commit. The DWORD 1 is stored as 01 00 00 00
        // on a little-endian machine, so read as text it is the single character 1 followed by the
        // end.
        EXPECT_EQ(GetSz(k, "dropped"), std::string("\x01"));
    } // rolled back
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(k, "dropped", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    Key s;
    EXPECT_EQ(RegOpenKeyEx(k, "DroppedKey", 0, KEY_READ, &s), ERROR_FILE_NOT_FOUND);

    {
        // Any key handle will do to name the hive. The inner transactions name it by the root key,
        // yet have to nest in this one, since both lead to the same hive.
        dict::RegTransaction outer(k);
        ASSERT_EQ(SetDw(k, "kept", 1), ERROR_SUCCESS);
        {
            dict::RegTransaction inner(HKEY_CURRENT_USER);
            ASSERT_EQ(SetDw(k, "inner-dropped", 1), ERROR_SUCCESS);
            // Undoes only the inner level: "kept", written before it, has to survive until the
            // outer commit.
            EXPECT_EQ(inner.Rollback(), ERROR_SUCCESS);
        }
        {
            dict::RegTransaction inner(HKEY_CURRENT_USER);
            ASSERT_EQ(SetDw(k, "inner-kept", 1), ERROR_SUCCESS);
            EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
            // The level is already closed; a second commit is refused and must not close the outer
            // one, which is still to be committed below.
            EXPECT_EQ(inner.Commit(), ERROR_INVALID_FUNCTION);
        }
        EXPECT_EQ(outer.Commit(), ERROR_SUCCESS);
    }
    // Sorted by name; "inner-dropped" is gone and the values of both committed levels remain.
    EXPECT_EQ(ValueNames(k), (std::vector<std::string>{"inner-kept", "kept"}));

    dict::RegTransaction bad(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x5550)));
    EXPECT_EQ(bad.Status(), ERROR_INVALID_HANDLE);
    // Commit on a transaction that never began returns the error from its start, so a caller who
    // checks only Commit still learns of the failure.
    EXPECT_EQ(bad.Commit(), ERROR_INVALID_HANDLE);
}

// Another process sees a committed transaction whole or not at all.
TEST(Registry, TransactionIsInvisibleToOthersUntilCommitted) {
    dict::test::TestRoot root;
    Key k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // One pipe for each direction keeps the two processes in step: the child looks once while the
    // transaction is open and once after the commit, without relying on timing.
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    // Forked before the transaction begins, so the child inherits the handle k but no open
    // transaction.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char c;
        int code = 0;
        // Blocks until the parent has written both values but not committed.
        if (read(toChild[0], &c, 1) != 1) // the parent wrote inside its transaction
            _exit(10);
        DWORD size = 0;
        // The read must neither wait for the open transaction nor see its value. A wrong result is
        // only noted in code, because the parent is waiting for the byte sent next.
        if (RegQueryValueEx(k, "a", nullptr, nullptr, nullptr, &size) != ERROR_FILE_NOT_FOUND)
            code = 11;
        if (write(toParent[1], "x", 1) != 1)
            _exit(12);
        if (read(toChild[0], &c, 1) != 1) // committed
            _exit(13);
        // Both values are looked up, as the transaction must appear whole.
        if (RegQueryValueEx(k, "a", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS ||
            RegQueryValueEx(k, "b", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
            code = 14;
        // _exit ends the child at once, without running destructors or the rest of the test
        // program, so the parent's TestRoot is not torn down from here.
        _exit(code);
    }
    {
        dict::RegTransaction tx(HKEY_CURRENT_USER);
        ASSERT_EQ(SetDw(k, "a", 1), ERROR_SUCCESS);
        ASSERT_EQ(SetDw(k, "b", 1), ERROR_SUCCESS);
        ASSERT_EQ(write(toChild[1], "x", 1), 1);
        char c;
        // Holds the transaction open until the child has looked; committing earlier would make its
        // first check meaningless.
        ASSERT_EQ(read(toParent[0], &c, 1), 1);
        ASSERT_EQ(tx.Commit(), ERROR_SUCCESS);
    }
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // The code tells which step failed: 11 the value was visible too early, 14 a value was missing
    // after the commit, 10, 12 or 13 the pipe.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Several processes writing the same hive lose nothing.
TEST(Registry, ConcurrentWritersLoseNothing) {
    dict::test::TestRoot root;
    Key k; // opened before the fork: the children reopen the hive for themselves
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, "Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
        ERROR_SUCCESS);
    // Four processes make 150 values and 150 subkeys each, so the shared key has to end with 600
    // of both.
    constexpr int kProcs = 4, kEach = 150;
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kEach; ++i) {
                // Unique across processes, such as "p2_17", so no write replaces another and any
                // lost one shows in the totals.
                std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
                if (SetDw(k, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS)
                    _exit(1);
                // Closed at the end of each round, so the handles do not pile up.
                Key sub; // a new key each time as well
                if (RegCreateKeyEx(k, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) !=
                    ERROR_SUCCESS)
                    _exit(2);
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    // All writers have to be finished before the counts are taken; a code of 1 points to a failed
    // value, 2 to a failed key.
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // Asked through the handle opened before the forks, so the parent's own connection also has to
    // see what the others wrote.
    DWORD subkeys = 0, values = 0;
    ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                              nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, static_cast<DWORD>(kProcs * kEach));
    EXPECT_EQ(values, static_cast<DWORD>(kProcs * kEach));
}

// A process killed in the middle of a burst of writes leaves a whole hive, and each transaction it
// made is there completely or not at all.
TEST(Registry, KilledWriterLeavesTheHiveWhole) {
    dict::test::TestRoot root;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child is the first to open the hive; the parent does not touch it until the child is
        // dead.
        Key k;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, "Burst", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
            ERROR_SUCCESS)
            _exit(1);
        // Ten such values make about 30 KB per transaction, so that a kill has a fair chance of
        // landing in the middle of one.
        std::string big(3000, 'z');
        for (int batch = 0;; ++batch) {
            dict::RegTransaction tx(HKEY_CURRENT_USER);
            for (int i = 0; i < 10; ++i) {
                std::string name = "b" + std::to_string(batch) + "_" + std::to_string(i);
                SetSz(k, name.c_str(), big);
            }
            tx.Commit();
            // Sent after the commit of the 21st batch (0 to 20), so the parent knows that at least
            // 210 values are committed. The loop then goes on until the kill.
            if (batch == 20 && write(ready[1], "x", 1) != 1)
                _exit(2);
        }
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // Lets the child write on for a while, so that the signal arrives during the burst and not
    // right after a known commit.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Makes sure that the child died by the signal; had it left through _exit, the checks below
    // would prove nothing about a kill.
    ASSERT_TRUE(WIFSIGNALED(status));

    // the database file passes SQLite's own check
    sqlite3* db = nullptr;
    // Opened with SQLite directly, so the check does not depend on the registry's own code.
    // Reading the file also makes SQLite recover from whatever the killed writer left behind.
    ASSERT_EQ(sqlite3_open(dict::RegHivePath(HKEY_CURRENT_USER).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    // A sound database gives a single row with the text "ok"; otherwise the rows describe the
    // damage.
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
    // Before the close, because sqlite3_close refuses a connection that still has open statements.
    sqlite3_finalize(st);
    sqlite3_close(db);

    Key k;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Burst", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                              nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_GE(values, 210u);
    // Each transaction writes ten values, so a remainder would mean that part of a batch got in:
    // 347 values, say, would be 34 batches and 7 stray values.
    EXPECT_EQ(values % 10, 0u);
    const std::string big(3000, 'z');
    for (DWORD i = 0; i < values; ++i) {
        char name[32];
        DWORD cch = sizeof name, type = 0, cb = 0;
        // With a null data pointer only the size is returned in cb, which then serves both to size
        // the buffer and as the capacity for the query below.
        ASSERT_EQ(RegEnumValue(k, i, name, &cch, nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
        ASSERT_EQ(type, static_cast<DWORD>(REG_SZ));
        // 3000 characters and the terminator: a value cut short would show here.
        ASSERT_EQ(cb, big.size() + 1) << name;
        std::vector<char> data(cb);
        ASSERT_EQ(RegQueryValueEx(k, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(data.data()), &cb),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::string(data.data()), big) << name;
    }
}

} // namespace

namespace {
// A hive file that is not a database is reported, never overwritten.
TEST(Registry, DamagedHiveFileIsReportedAndKept) {
    dict::test::TestRoot root;
    const std::string path = dict::RegHivePath(HKEY_LOCAL_MACHINE);
    ASSERT_FALSE(path.empty());
    // Plain letters, without the header that every SQLite database starts with.
    const std::string junk(4096, 'J');
    // Written before this test makes any call on the machine's hive, so its first open meets the
    // junk.
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(junk.data(), 1, junk.size(), f);
    fclose(f);
    HKEY k = nullptr;
    EXPECT_EQ(
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
        ERROR_REGISTRY_CORRUPT);
    // The failure must leave the handle null, as k is used again for the other hive below.
    EXPECT_EQ(k, nullptr);
    f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string back(junk.size(), '\0');
    // Reads the file back in full to compare each byte: an attempt to set up a fresh database in
    // its place would change the content.
    EXPECT_EQ(fread(back.data(), 1, back.size(), f), junk.size());
    fclose(f);
    EXPECT_EQ(back, junk);
    // the other hive is not affected
    EXPECT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
        ERROR_SUCCESS);
    // k is a plain HKEY here, so it is closed by hand.
    RegCloseKey(k);
}
} // namespace
