/*
 * Puts the index and POSITION interface of the class library over std::vector, std::unordered_map
 * and hand-linked list nodes. A POSITION is the address of a list node or map pair cast to an
 * opaque pointer; null stands for the end of a walk, and each step moves the POSITION on before it
 * hands back the current element. The macros derive the named classes, which add runtime class
 * information to one instance of a template. Collections of pointers hold just the pointers:
 * removing an element or clearing the collection does not delete the object it points to.
 */
#pragma once
// The class library's collections: arrays, lists and maps, over the standard containers.
//
// An index out of range, a null POSITION or a read from an empty list throws
// std::out_of_range; no access ever reaches memory outside the collection.

#include "CString.h"
#include "Object.h"
#include "WinTypes.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dict {
[[noreturn]] inline void ThrowOutOfRange(const char* what) {
    throw std::out_of_range(what);
}
} // namespace dict

// ---------------------------------------------------------------------------------------------
// Arrays

template <class TYPE, class ARG_TYPE = const TYPE&> class CArray : public CObject {
public:
    CArray() = default;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_v.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return m_v.empty(); }
    // -1 for an empty array, so a loop from 0 up to and including this bound does not run at all.
    INT_PTR GetUpperBound() const { return GetSize() - 1; }

    // New elements are value-initialised (zero for numbers and pointers). growBy (when not -1)
    // sets how many elements room is made for at once when the array must grow.
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1) {
        // Tested before anything is stored, so a rejected call leaves both the elements and
        // m_growBy as they were.
        if (newSize < 0)
            dict::ThrowOutOfRange("CArray::SetSize: negative size");
        // The default of -1 keeps the step set earlier; 0 switches it off.
        if (growBy >= 0)
            m_growBy = growBy;
        // Must come before resize, which would otherwise choose the new capacity itself and ignore
        // m_growBy. When the array shrinks this does nothing, and the spare capacity stays until
        // FreeExtra or RemoveAll.
        MakeRoom(static_cast<size_t>(newSize));
        m_v.resize(static_cast<size_t>(newSize));
    }
    void FreeExtra() { m_v.shrink_to_fit(); }
    // Also asks the vector to give its memory back, which clear alone does not do. The growth step
    // survives.
    void RemoveAll() {
        m_v.clear();
        m_v.shrink_to_fit();
    }

    const TYPE& GetAt(INT_PTR i) const { return m_v[Check(i)]; }
    TYPE& GetAt(INT_PTR i) { return m_v[Check(i)]; }
    void SetAt(INT_PTR i, ARG_TYPE value) { m_v[Check(i)] = value; }
    TYPE& ElementAt(INT_PTR i) { return m_v[Check(i)]; }
    const TYPE& ElementAt(INT_PTR i) const { return m_v[Check(i)]; }
    TYPE& operator[](INT_PTR i) { return m_v[Check(i)]; }
    const TYPE& operator[](INT_PTR i) const { return m_v[Check(i)]; }
    // An empty array gives null even when it has capacity reserved. The pointer holds only until
    // the array next reallocates.
    TYPE* GetData() { return m_v.empty() ? nullptr : m_v.data(); }
    const TYPE* GetData() const { return m_v.empty() ? nullptr : m_v.data(); }

    // Grows the array (new elements value-initialised) when i is past its end.
    void SetAtGrow(INT_PTR i, ARG_TYPE value) {
        if (i < 0)
            dict::ThrowOutOfRange("CArray::SetAtGrow: negative index");
        if (static_cast<size_t>(i) >= m_v.size())
            SetSize(i + 1);
        m_v[static_cast<size_t>(i)] = value;
    }
    INT_PTR Add(ARG_TYPE value) {
        MakeRoom(m_v.size() + 1);
        m_v.push_back(value);
        return GetSize() - 1;
    }
    // Returns the index of the first element appended.
    INT_PTR Append(const CArray& src) {
        INT_PTR old = GetSize();
        if (&src == this) {
            // A vector must not insert a range of its own elements, because growing or shifting
            // would invalidate the source iterators. The copy makes a self-append double the
            // array: 6 elements become 12 and 6 is returned.
            std::vector<TYPE> copy(src.m_v);
            m_v.insert(m_v.end(), copy.begin(), copy.end());
        } else {
            MakeRoom(m_v.size() + src.m_v.size());
            m_v.insert(m_v.end(), src.m_v.begin(), src.m_v.end());
        }
        return old;
    }
    // Replaces all elements but leaves this array's own growth step alone.
    void Copy(const CArray& src) {
        if (&src != this)
            m_v = src.m_v;
    }
    // An index past the end grows the array up to it first.
    void InsertAt(INT_PTR i, ARG_TYPE value, INT_PTR count = 1) {
        if (i < 0 || count < 0)
            dict::ThrowOutOfRange("CArray::InsertAt: negative index or count");
        TYPE v = value; // value may refer into the array
        // Filling up to exactly i elements makes begin() + i the end of the vector, a valid place
        // to insert. With 35 elements, InsertAt(40, 5) first grows to 40 and ends with 41.
        if (static_cast<size_t>(i) > m_v.size())
            SetSize(i);
        MakeRoom(m_v.size() + static_cast<size_t>(count));
        m_v.insert(m_v.begin() + i, static_cast<size_t>(count), v);
    }
    void InsertAt(INT_PTR start, const CArray* src) {
        if (!src || start < 0)
            dict::ThrowOutOfRange("CArray::InsertAt: bad start or array");
        // Copied first because src may be this array, whose elements move during SetSize and
        // insert.
        std::vector<TYPE> copy(src->m_v);
        if (static_cast<size_t>(start) > m_v.size())
            SetSize(start);
        m_v.insert(m_v.begin() + start, copy.begin(), copy.end());
    }
    void RemoveAt(INT_PTR i, INT_PTR count = 1) {
        // The whole range must exist, or nothing is removed: with 2 elements, i = 1 and count = 2
        // gives 3 > 2 and throws. A count of 0 is accepted up to i equal to the size.
        if (i < 0 || count < 0 || static_cast<size_t>(i) + static_cast<size_t>(count) > m_v.size())
            dict::ThrowOutOfRange("CArray::RemoveAt: index out of range");
        m_v.erase(m_v.begin() + i, m_v.begin() + i + count);
    }

    // The standard container, for range-for and the standard algorithms.
    std::vector<TYPE>& Vector() { return m_v; }
    const std::vector<TYPE>& Vector() const { return m_v; }
    auto begin() { return m_v.begin(); }
    auto end() { return m_v.end(); }
    auto begin() const { return m_v.begin(); }
    auto end() const { return m_v.end(); }

private:
    // The single range check behind GetAt, SetAt, ElementAt and operator[]. It accepts 0 to size -
    // 1, so an empty array has no valid index.
    size_t Check(INT_PTR i) const {
        if (i < 0 || static_cast<size_t>(i) >= m_v.size())
            dict::ThrowOutOfRange("CArray: index out of range");
        return static_cast<size_t>(i);
    }
    // Room for n elements, in steps of at least growBy elements.
    void MakeRoom(size_t n) {
        if (n <= m_v.capacity())
            return;
        size_t step = m_growBy > 0 ? static_cast<size_t>(m_growBy) : 0;
        // The largest of three wishes wins. With growBy 10, the first Add reserves max(1, 0 + 10,
        // 0) = 10, the eleventh max(11, 10 + 10, 20) = 20 and the twenty-first max(21, 20 + 10,
        // 40) = 40, if the vector reserves exactly what is asked. Doubling keeps a long run of
        // Adds from copying the array every few elements when the step is small.
        m_v.reserve(std::max({n, m_v.size() + step, m_v.capacity() * 2}));
    }

    std::vector<TYPE> m_v;
    // Smallest growth step in elements; 0 means none is set, and then just the doubling in
    // MakeRoom applies.
    INT_PTR m_growBy = 0;
};

// The trailing semicolon is left to the place of use. The inherited constructors keep the derived
// class as easy to create as its template.
#define DICT_TYPED_ARRAY(name, TYPE, ARG)                                                                    \
    class name : public CArray<TYPE, ARG> {                                                                  \
    public:                                                                                                  \
        using CArray<TYPE, ARG>::CArray;                                                                     \
        DICT_DECLARE_RUNTIME_CLASS(name)                                                                     \
    }

DICT_TYPED_ARRAY(CByteArray, BYTE, BYTE);
DICT_TYPED_ARRAY(CWordArray, WORD, WORD);
DICT_TYPED_ARRAY(CDWordArray, DWORD, DWORD);
DICT_TYPED_ARRAY(CUIntArray, UINT, UINT);
DICT_TYPED_ARRAY(CPtrArray, void*, void*);
DICT_TYPED_ARRAY(CObArray, CObject*, CObject*);
DICT_TYPED_ARRAY(CStringArray, CString, const CString&);

// ---------------------------------------------------------------------------------------------
// Lists: a POSITION names one element and stays valid until that element is removed.

template <class TYPE, class ARG_TYPE = const TYPE&> class CList : public CObject {
    struct Node {
        Node* next;
        Node* prev;
        TYPE data;
    };

public:
    CList() = default;
    // The list owns its nodes, so a member-wise copy would have both lists delete the same ones.
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;
    ~CList() override { RemoveAll(); }

    INT_PTR GetCount() const { return m_count; }
    INT_PTR GetSize() const { return m_count; }
    BOOL IsEmpty() const { return m_count == 0; }

    TYPE& GetHead() { return NonEmpty(m_head)->data; }
    const TYPE& GetHead() const { return NonEmpty(m_head)->data; }
    TYPE& GetTail() { return NonEmpty(m_tail)->data; }
    const TYPE& GetTail() const { return NonEmpty(m_tail)->data; }
    POSITION GetHeadPosition() const { return Pos(m_head); }
    POSITION GetTailPosition() const { return Pos(m_tail); }

    // Returns the element at pos and moves pos to the next one (null after the last).
    TYPE& GetNext(POSITION& pos) {
        // pos is moved on before the element is returned, so a caller that saved the old POSITION
        // may remove that element and still continue the walk. A null pos throws, so test it
        // before each call.
        Node* n = At(pos);
        pos = Pos(n->next);
        return n->data;
    }
    const TYPE& GetNext(POSITION& pos) const {
        Node* n = At(pos);
        pos = Pos(n->next);
        return n->data;
    }
    TYPE& GetPrev(POSITION& pos) {
        Node* n = At(pos);
        pos = Pos(n->prev);
        return n->data;
    }
    const TYPE& GetPrev(POSITION& pos) const {
        Node* n = At(pos);
        pos = Pos(n->prev);
        return n->data;
    }
    TYPE& GetAt(POSITION pos) { return At(pos)->data; }
    const TYPE& GetAt(POSITION pos) const { return At(pos)->data; }
    void SetAt(POSITION pos, ARG_TYPE value) { At(pos)->data = value; }

    POSITION AddHead(ARG_TYPE value) { return Pos(Link(nullptr, m_head, value)); }
    POSITION AddTail(ARG_TYPE value) { return Pos(Link(m_tail, nullptr, value)); }
    void AddHead(const CList* other) {
        if (!other)
            return;
        for (Node* n = other->m_tail; n; n = n->prev)
            AddHead(n->data);
    }
    void AddTail(const CList* other) {
        if (!other)
            return;
        // Fixed before the loop, since appending to itself adds nodes ahead of the walk and the
        // end would never be reached. For a, b, c exactly three nodes are read and the list ends
        // as a, b, c, a, b, c.
        INT_PTR count = other->m_count; // the list may be this one
        Node* n = other->m_head;
        for (INT_PTR i = 0; i < count; ++i, n = n->next)
            AddTail(n->data);
    }
    // A null pos inserts at the head (InsertBefore) or the tail (InsertAfter).
    POSITION InsertBefore(POSITION pos, ARG_TYPE value) {
        if (!pos)
            return AddHead(value);
        Node* n = At(pos);
        return Pos(Link(n->prev, n, value));
    }
    POSITION InsertAfter(POSITION pos, ARG_TYPE value) {
        if (!pos)
            return AddTail(value);
        Node* n = At(pos);
        return Pos(Link(n, n->next, value));
    }

    TYPE RemoveHead() {
        Node* n = NonEmpty(m_head);
        // The value has to leave the node before Unlink deletes it.
        TYPE v = std::move(n->data);
        Unlink(n);
        return v;
    }
    TYPE RemoveTail() {
        Node* n = NonEmpty(m_tail);
        TYPE v = std::move(n->data);
        Unlink(n);
        return v;
    }
    void RemoveAt(POSITION pos) { Unlink(At(pos)); }
    void RemoveAll() {
        // Unlink sets m_head to the following node each time, and to null after the last, which
        // ends the loop.
        while (m_head)
            Unlink(m_head);
    }

    // The first element equal to value after startAfter (from the head when null), or null.
    POSITION Find(ARG_TYPE value, POSITION startAfter = nullptr) const {
        // The search starts behind startAfter, so passing the previous hit walks through all equal
        // elements without finding the same one again.
        Node* n = startAfter ? At(startAfter)->next : m_head;
        for (; n; n = n->next)
            if (n->data == value)
                return Pos(n);
        return nullptr;
    }
    // The position of the element with index i (from 0), or null when there is none.
    POSITION FindIndex(INT_PTR i) const {
        if (i < 0 || i >= m_count)
            return nullptr;
        // Walks from the head, so the cost grows with i; prefer GetNext for visiting a whole list.
        Node* n = m_head;
        while (i-- > 0)
            n = n->next;
        return Pos(n);
    }

private:
    // The POSITION is the node address itself, which is why inserting or removing other elements
    // does not disturb it.
    static POSITION Pos(Node* n) { return reinterpret_cast<POSITION>(n); }
    // Only null is detected here. The caller must pass a POSITION that came from this list and
    // whose element has not been removed.
    static Node* At(POSITION pos) {
        if (!pos)
            dict::ThrowOutOfRange("CList: null POSITION");
        return reinterpret_cast<Node*>(pos);
    }
    static Node* NonEmpty(Node* n) {
        if (!n)
            dict::ThrowOutOfRange("CList: the list is empty");
        return n;
    }
    // Puts a new node between prev and next. A null prev makes it the head, a null next the tail,
    // and both null the sole element. The value is copied while the node is being created, before
    // any link changes, so a copy that throws leaves the list as it was.
    Node* Link(Node* prev, Node* next, ARG_TYPE value) {
        Node* n = new Node{next, prev, TYPE(value)};
        (prev ? prev->next : m_head) = n;
        (next ? next->prev : m_tail) = n;
        ++m_count;
        return n;
    }
    // The neighbours are joined around n, or m_head and m_tail take over where a neighbour is
    // missing. Afterwards n is deleted, so its POSITION and references to its data are dead.
    void Unlink(Node* n) {
        (n->prev ? n->prev->next : m_head) = n->next;
        (n->next ? n->next->prev : m_tail) = n->prev;
        --m_count;
        delete n;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    INT_PTR m_count = 0;
};

#define DICT_TYPED_LIST(name, TYPE, ARG)                                                                     \
    class name : public CList<TYPE, ARG> {                                                                   \
    public:                                                                                                  \
        DICT_DECLARE_RUNTIME_CLASS(name)                                                                     \
    }

DICT_TYPED_LIST(CPtrList, void*, void*);
DICT_TYPED_LIST(CObList, CObject*, CObject*);
DICT_TYPED_LIST(CStringList, CString, const CString&);

// ---------------------------------------------------------------------------------------------
// Maps. Iteration (GetStartPosition, GetNextAssoc) visits every pair once in no fixed order;
// removing the pair just returned is allowed while iterating.

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class HASH = std::hash<KEY>>
class CMap : public CObject {
    using Map = std::unordered_map<KEY, VALUE, HASH>;
    using Pair = typename Map::value_type;

public:
    CMap() = default;

    INT_PTR GetCount() const { return static_cast<INT_PTR>(m_map.size()); }
    INT_PTR GetSize() const { return GetCount(); }
    BOOL IsEmpty() const { return m_map.empty(); }

    BOOL Lookup(ARG_KEY key, VALUE& value) const {
        // KEY(key) turns the argument into the stored key type, so a map with CString keys
        // searches by text and not by the address of the characters. A miss leaves value
        // untouched.
        auto it = m_map.find(KEY(key));
        if (it == m_map.end())
            return FALSE;
        value = it->second;
        return TRUE;
    }
    // Adds the key when it is missing and otherwise replaces its value.
    void SetAt(ARG_KEY key, ARG_VALUE value) { m_map[KEY(key)] = value; }
    // The value of key, added (value-initialised) when missing.
    VALUE& operator[](ARG_KEY key) { return m_map[KEY(key)]; }
    BOOL RemoveKey(ARG_KEY key) { return m_map.erase(KEY(key)) ? TRUE : FALSE; }
    void RemoveAll() { m_map.clear(); }

    // An unordered_map keeps a pair at the same address until that pair is erased, even when it
    // rehashes, so the address can serve as POSITION.
    POSITION GetStartPosition() const { return m_map.empty() ? nullptr : Pos(&*m_map.begin()); }
    // pos names the pair to be returned now and is moved to the next one before the call ends,
    // which is why the caller may then remove the returned pair. Adding keys during a walk may
    // rehash the map and change the order, so pairs could be missed or seen twice.
    void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const {
        if (!pos)
            dict::ThrowOutOfRange("CMap: null POSITION");
        const Pair* p = reinterpret_cast<const Pair*>(pos);
        // A pair's address cannot be stepped forward, so its key is looked up again to get an
        // iterator that can.
        auto it = m_map.find(p->first);
        if (it == m_map.end())
            dict::ThrowOutOfRange("CMap: POSITION of a removed pair");
        key = it->first;
        value = it->second;
        ++it;
        pos = it == m_map.end() ? nullptr : Pos(&*it);
    }

    void InitHashTable(UINT size, BOOL allocNow = TRUE) {
        (void)allocNow;
        // size counts pairs to make room for, not buckets, and the room is made at once whatever
        // allocNow says. GetHashTableSize can therefore report a different number.
        m_map.reserve(size);
    }
    UINT GetHashTableSize() const { return static_cast<UINT>(m_map.bucket_count()); }

    auto begin() { return m_map.begin(); }
    auto end() { return m_map.end(); }
    auto begin() const { return m_map.begin(); }
    auto end() const { return m_map.end(); }

private:
    // reinterpret_cast cannot drop const, hence the const_cast; GetNextAssoc reads the address
    // back as pointer to const.
    static POSITION Pos(const Pair* p) { return reinterpret_cast<POSITION>(const_cast<Pair*>(p)); }
    Map m_map;
};

#define DICT_TYPED_MAP(name, KEY, ARG_KEY, VALUE, ARG_VALUE)                                                 \
    class name : public CMap<KEY, ARG_KEY, VALUE, ARG_VALUE> {                                               \
    public:                                                                                                  \
        DICT_DECLARE_RUNTIME_CLASS(name)                                                                     \
    }

// Keys arrive as LPCTSTR and are stored as CString, so the caller's characters need not outlive
// the call.
DICT_TYPED_MAP(CMapStringToPtr, CString, LPCTSTR, void*, void*);
DICT_TYPED_MAP(CMapStringToOb, CString, LPCTSTR, CObject*, CObject*);
DICT_TYPED_MAP(CMapStringToString, CString, LPCTSTR, CString, LPCTSTR);
DICT_TYPED_MAP(CMapWordToPtr, WORD, WORD, void*, void*);
DICT_TYPED_MAP(CMapWordToOb, WORD, WORD, CObject*, CObject*);
DICT_TYPED_MAP(CMapPtrToPtr, void*, void*, void*, void*);
DICT_TYPED_MAP(CMapPtrToWord, void*, void*, WORD, WORD);
