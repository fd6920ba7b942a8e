/*
 * Exercises the arrays, lists and maps through their typed classes, with most weight on the edges:
 * growth past the end, a collection used as its own source, bad indexes and null POSITIONs, and
 * removal during a walk. Each test runs as one sequence on the same collection, so the expected
 * values depend on all the steps before them.
 */
#include "Collections.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

namespace {
TEST(Array, GrowsInsertsAndRemovesLikeTheClassLibrary) {
    CDWordArray a;
    // Sets a growth step of 10 while the array stays empty; the 25 Adds below then outgrow it more
    // than once.
    a.SetSize(0, 10);
    EXPECT_EQ(a.GetUpperBound(), -1);
    for (DWORD i = 0; i < 25; ++i)
        EXPECT_EQ(a.Add(i * 2), static_cast<INT_PTR>(i));
    EXPECT_EQ(a.GetSize(), 25);
    a.SetSize(30); // new elements are zero
    EXPECT_EQ(a[29], 0u);
    // The size was 30, so indexes 30 to 33 are filled with zeros and 34 gets the value.
    a.SetAtGrow(34, 7);
    EXPECT_EQ(a.GetCount(), 35);
    EXPECT_EQ(a.GetAt(33), 0u);
    a.InsertAt(1, 99, 2);
    EXPECT_EQ(a[0], 0u);
    EXPECT_EQ(a[1], 99u);
    EXPECT_EQ(a[2], 99u);
    EXPECT_EQ(a[3], 2u);
    a.RemoveAt(1, 2);
    EXPECT_EQ(a[1], 2u);
    a.InsertAt(40, 5); // past the end: grows up to it first
    EXPECT_EQ(a.GetSize(), 41);
    EXPECT_EQ(a[40], 5u);
    a.ElementAt(0) = 11;
    EXPECT_EQ(a.GetData()[0], 11u);
    // Shrinking keeps the first three elements: 11, 2 and 4.
    a.SetSize(3);
    a.FreeExtra();
    EXPECT_EQ(a.GetSize(), 3);

    CDWordArray b;
    b.Copy(a);
    EXPECT_EQ(b.Append(a), 3);
    // b holds 6 elements before the call, so 6 is the index of the first one appended; b[11] is
    // then the fourth copy of a[2].
    EXPECT_EQ(b.Append(b), 6); // appending itself
    EXPECT_EQ(b.GetSize(), 12);
    EXPECT_EQ(b[11], a[2]);
    b.RemoveAll();
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.GetData(), nullptr);

    CStringArray s;
    s.Add("one");
    s.Add(CString("two"));
    // The argument refers to storage that the insertion shifts, so the array must copy it first.
    // The result is "two", "one", "two".
    s.InsertAt(0, s[1]); // an element of the array itself
    EXPECT_EQ(s[0], "two");
    EXPECT_EQ(s.GetSize(), 3);
}

TEST(Array, EveryAccessOutOfRangeThrows) {
    CPtrArray a;
    a.SetSize(2);
    // The const reference selects the const overload of operator[], which has to check as well.
    const CPtrArray& c = a;
    EXPECT_THROW(a[2], std::out_of_range);
    EXPECT_THROW(c[-1], std::out_of_range);
    EXPECT_THROW(a.GetAt(5), std::out_of_range);
    EXPECT_THROW(a.SetAt(2, nullptr), std::out_of_range);
    EXPECT_THROW(a.ElementAt(-1), std::out_of_range);
    EXPECT_THROW(a.RemoveAt(1, 2), std::out_of_range);
    EXPECT_THROW(a.RemoveAt(-1), std::out_of_range);
    EXPECT_THROW(a.SetAtGrow(-1, nullptr), std::out_of_range);
    EXPECT_THROW(a.SetSize(-1), std::out_of_range);
    EXPECT_EQ(a.GetSize(), 2); // nothing changed
}

TEST(List, PositionsIterateInsertAndRemove) {
    CStringList l;
    EXPECT_EQ(l.GetHeadPosition(), nullptr);
    // b and d are kept to show that a POSITION survives later insertions around it. The list grows
    // as b, ab, abd, abcd, abcde, 0abcde.
    POSITION b = l.AddTail("b");
    l.AddHead("a");
    POSITION d = l.AddTail("d");
    l.InsertBefore(d, "c");
    l.InsertAfter(d, "e");
    l.InsertBefore(nullptr, "0");
    std::string all;
    for (POSITION p = l.GetHeadPosition(); p;)
        all += l.GetNext(p).GetString();
    EXPECT_EQ(all, "0abcde");
    std::string back;
    for (POSITION p = l.GetTailPosition(); p;)
        back += l.GetPrev(p).GetString();
    EXPECT_EQ(back, "edcba0");

    EXPECT_EQ(l.Find("c"), l.FindIndex(3));
    EXPECT_EQ(l.Find("a", l.Find("b")), nullptr); // searching after b
    EXPECT_EQ(l.FindIndex(6), nullptr);
    EXPECT_EQ(l.FindIndex(-1), nullptr);
    l.RemoveAt(b); // other positions stay valid
    EXPECT_EQ(l.GetAt(d), "d");
    l.SetAt(d, "D");
    EXPECT_EQ(l.RemoveHead(), "0");
    EXPECT_EQ(l.RemoveTail(), "e");
    // Of 0abcde, b, the head and the tail are gone, leaving a, c and D.
    EXPECT_EQ(l.GetCount(), 3);
    EXPECT_EQ(l.GetHead(), "a");
    EXPECT_EQ(l.GetTail(), "D");
    l.AddTail(&l); // appending itself doubles it once
    EXPECT_EQ(l.GetCount(), 6);
    l.RemoveAll();
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_THROW(l.RemoveHead(), std::out_of_range);
    EXPECT_THROW(l.GetTail(), std::out_of_range);
    // GetNext takes its POSITION by reference, so a variable is needed to pass null.
    POSITION none = nullptr;
    EXPECT_THROW(l.GetNext(none), std::out_of_range);
    EXPECT_THROW(l.RemoveAt(nullptr), std::out_of_range);
}

TEST(Map, LookupSetRemoveAndIterateEveryPairOnce) {
    CMapWordToPtr m;
    // Fewer than the 50 pairs added below: the number is a start size and no limit.
    m.InitHashTable(17);
    // Only the addresses serve as distinct map values; the ints themselves are never read.
    int values[50];
    for (WORD k = 0; k < 50; ++k)
        m.SetAt(k, &values[k]);
    m[7] = &values[8]; // replaces
    void* v = nullptr;
    EXPECT_TRUE(m.Lookup(7, v));
    EXPECT_EQ(v, &values[8]);
    EXPECT_FALSE(m.Lookup(50, v));
    EXPECT_EQ(m[60], nullptr); // operator[] adds a null value
    EXPECT_EQ(m.GetCount(), 51);
    EXPECT_TRUE(m.RemoveKey(60));
    EXPECT_FALSE(m.RemoveKey(60));

    // Removing the pair just returned while iterating is allowed.
    std::set<WORD> seen;
    POSITION p = m.GetStartPosition();
    while (p) {
        WORD k;
        void* val;
        m.GetNextAssoc(p, k, val);
        // second is false for a key already in the set, so a pair visited twice fails here.
        EXPECT_TRUE(seen.insert(k).second);
        if (k % 2)
            m.RemoveKey(k);
    }
    EXPECT_EQ(seen.size(), 50u);
    // Of the keys 0 to 49 the 25 odd ones were removed during the walk.
    EXPECT_EQ(m.GetCount(), 25);

    CMapStringToString s;
    s.SetAt("Ftp", "host");
    s["Fold"] = "/tmp";
    CString out;
    EXPECT_TRUE(s.Lookup("Fold", out));
    EXPECT_EQ(out, "/tmp");
    EXPECT_FALSE(s.Lookup("fold", out)); // keys are compared exactly
    s.RemoveAll();
    EXPECT_EQ(s.GetStartPosition(), nullptr);
    POSITION none = nullptr;
    CString k;
    EXPECT_THROW(s.GetNextAssoc(none, k, out), std::out_of_range);
}
} // namespace
