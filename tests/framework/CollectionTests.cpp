// Arrays, lists and maps: contents after each kind of edit, positions that stay valid while
// their element lives, and map growth that keeps every entry.
#include "framework.h"

#include "TestPrint.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Builds one string from every element's text with a comma after each, so {"a","b"} gives "a,b,"
// and an empty array gives an empty string; any array type whose elements have GetString works.
template <class ARRAY>
std::wstring Join(const ARRAY& a)
{
    std::wstring s;
    for (INT_PTR i = 0; i < a.GetSize(); ++i)
        s += std::wstring(a[i].GetString()) + L",";
    return s;
}

// Copies GetSize elements from the contiguous buffer that GetData returns, so a whole array can be
// compared with one EXPECT_EQ.
std::vector<int> Values(const CArray<int, int>& a)
{
    return std::vector<int>(a.GetData(), a.GetData() + a.GetSize());
}

// GetNext returns the element at pos and moves pos on; the walk ends when pos becomes null after
// the tail.
std::vector<int> Values(const CList<int, int>& l)
{
    std::vector<int> v;
    for (POSITION pos = l.GetHeadPosition(); pos;)
        v.push_back(l.GetNext(pos));
    return v;
}

// ---------------------------------------------------------------------------------------------
// Arrays

TEST(Array, SizeGrowAndDefaults)
{
    // A plain int beside a CString, so one test sees both new plain members start at zero and new
    // class members get constructed.
    struct Item {
        int n;
        CString name;
    };
    CArray<Item, const Item&> a;
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(-1, a.GetUpperBound());
    // Size 3 with a growth step of 8; the upper bound becomes 2 because it is the size minus one.
    a.SetSize(3, 8);
    EXPECT_EQ(3, a.GetSize());
    EXPECT_EQ(3, a.GetCount());
    EXPECT_EQ(2, a.GetUpperBound());
    for (INT_PTR i = 0; i < 3; ++i) {
        EXPECT_EQ(0, a[i].n);  // new elements start zeroed
        EXPECT_TRUE(a[i].name.IsEmpty());
    }
    // ElementAt and operator[] both give writable references, and the writes are read back through
    // GetAt and through the raw buffer.
    a.ElementAt(1).name = L"one";
    a[2].n = 2;
    EXPECT_EQ(CString(L"one"), a.GetAt(1).name);
    EXPECT_EQ(2, a.GetData()[2].n);

    // Index 5 on a size-3 array grows it to 6, so the gap elements 3 and 4 are created with
    // default values, as the check on a[4] shows.
    a.SetAtGrow(5, Item{5, L"five"});
    EXPECT_EQ(6, a.GetSize());
    EXPECT_EQ(0, a[4].n);
    EXPECT_EQ(CString(L"five"), a[5].name);

    // Shrinking keeps the leading elements untouched: a[1] still holds "one".
    a.SetSize(2);
    EXPECT_EQ(2, a.GetSize());
    EXPECT_EQ(CString(L"one"), a[1].name);
    a.RemoveAll();
    EXPECT_EQ(0, a.GetSize());
}

TEST(Array, InsertRemoveAppendCopy)
{
    CArray<int, int> a;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(i, a.Add(i));
    // Inserts two copies of 9 at index 2: {0,1,2,3,4} becomes {0,1,9,9,2,3,4}.
    a.InsertAt(2, 9, 2);
    EXPECT_EQ((std::vector<int>{0, 1, 9, 9, 2, 3, 4}), Values(a));
    a.InsertAt(9, 7);  // past the end: the gap is filled with zeros
    EXPECT_EQ((std::vector<int>{0, 1, 9, 9, 2, 3, 4, 0, 0, 7}), Values(a));
    // The first call removes the two filler zeros at 7 and 8, and the second drops the leading 0.
    a.RemoveAt(7, 2);
    a.RemoveAt(0);
    EXPECT_EQ((std::vector<int>{1, 9, 9, 2, 3, 4, 7}), Values(a));
    a.SetAt(0, 100);
    EXPECT_EQ(100, a.GetAt(0));

    CArray<int, int> b;
    b.Add(-1);
    b.Add(-2);
    // The pointer form splices every element of b in at index 1, keeping b's order.
    a.InsertAt(1, &b);
    EXPECT_EQ((std::vector<int>{100, -1, -2, 9, 9, 2, 3, 4, 7}), Values(a));
    // Append returns the index where the appended block starts; b held 2 elements, so the block
    // starts at 2, and 2 + 9 gives 11.
    EXPECT_EQ(2, b.Append(a));
    EXPECT_EQ(11, b.GetSize());
    // Copy replaces b's contents instead of adding to them.
    b.Copy(a);
    EXPECT_EQ(Values(a), Values(b));

    // Appending or inserting an array into itself doubles it.
    CArray<int, int> c;
    c.Add(1);
    c.Add(2);
    // {1,2} appended to itself gives {1,2,1,2}: the source is read as it was before the call.
    c.Append(c);
    EXPECT_EQ((std::vector<int>{1, 2, 1, 2}), Values(c));
    // The four-element array is inserted into itself at index 1: 1, then 1,2,1,2, then the rest
    // 2,1,2.
    c.InsertAt(1, &c);
    EXPECT_EQ((std::vector<int>{1, 1, 2, 1, 2, 2, 1, 2}), Values(c));
}

TEST(Array, ElementsSurviveReallocationEvenWhenAddingTheirOwnCopy)
{
    CStringArray a;
    a.SetSize(1, 1);  // grow by one: every Add reallocates
    a[0] = L"first element long enough to live on the heap";
    for (int i = 0; i < 50; ++i)
        a.Add(a[0]);  // the argument lives in the storage that Add replaces
    // The argument refers into the storage that the insert shifts and may reallocate; afterwards
    // the size is 1 + 50 + 1 = 52.
    a.InsertAt(0, a[10]);
    // Grows 52 to 61, so elements 52 to 59 are new and empty, which the check on a[55] relies on.
    a.SetAtGrow(60, a[0]);
    ASSERT_EQ(61, a.GetSize());
    for (INT_PTR i = 0; i < 52; ++i)
        EXPECT_EQ(CString(L"first element long enough to live on the heap"), a[i]) << i;
    EXPECT_TRUE(a[55].IsEmpty());
    EXPECT_EQ(a[0], a[60]);

    CStringArray b;
    for (int i = 0; i < 1000; ++i) {
        CString s;
        s.Format(L"item %d", i);
        b.Add(s);
    }
    // Removes items 1 to 997 in one call, leaving items 0, 998 and 999.
    b.RemoveAt(1, 997);
    EXPECT_EQ(L"item 0,item 998,item 999,", Join(b));
    // Trimming spare capacity must leave the contents exactly as they were.
    b.FreeExtra();
    EXPECT_EQ(L"item 0,item 998,item 999,", Join(b));
}

TEST(Array, FixedInstantiationsAndTypedPointers)
{
    CByteArray bytes;
    bytes.Add(0xFF);
    // Grows size 1 to 4; elements 1 and 2 become zero.
    bytes.SetAtGrow(3, 7);
    EXPECT_EQ(4, bytes.GetSize());
    EXPECT_EQ(0, bytes[1]);
    EXPECT_EQ(0xFF, bytes.GetData()[0]);

    CDWordArray dwords;
    dwords.Add(0xFFFFFFFFu);
    CUIntArray uints;
    uints.Add(3);
    EXPECT_EQ(0xFFFFFFFFu, dwords[0]);
    EXPECT_EQ(3u, uints[0]);

    int x = 1, y = 2;
    // The typed wrapper over CPtrArray stores int* and hands it back without casts at the call
    // site.
    CTypedPtrArray<CPtrArray, int*> ptrs;
    ptrs.Add(&x);
    ptrs.Add(&y);
    ptrs[1] = &x;  // through the typed reference
    EXPECT_EQ(&x, ptrs[1]);
    *ptrs.GetAt(0) = 10;
    EXPECT_EQ(10, x);
    // ElementAt returns a reference to the slot, so assigning to it replaces the stored pointer.
    ptrs.ElementAt(0) = &y;
    EXPECT_EQ(&y, ptrs.GetAt(0));
}

TEST(ArrayDeathTest, IndexOutsideTheArrayEndsTheProcess)
{
    // The threadsafe style makes googletest start a fresh copy of the test program for each dying
    // statement instead of forking the current one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CArray<int, int> a;
    a.Add(1);
    // With one element, index 1 is out of range, and removing 2 from index 0 runs past the end;
    // each must end the process with the quoted message.
    EXPECT_DEATH(a.GetAt(1), "index outside the array");
    EXPECT_DEATH(a.RemoveAt(0, 2), "range outside the array");
}

// ---------------------------------------------------------------------------------------------
// Lists

TEST(List, HeadTailAndNavigation)
{
    CStringList l;
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_EQ(nullptr, l.GetHeadPosition());
    l.AddTail(L"b");
    l.AddTail(L"c");
    // AddHead puts "a" in front of the two tail additions, giving a, b, c.
    l.AddHead(L"a");
    EXPECT_EQ(3, l.GetCount());
    EXPECT_EQ(CString(L"a"), l.GetHead());
    EXPECT_EQ(CString(L"c"), l.GetTail());

    std::wstring forward, backward;
    for (POSITION pos = l.GetHeadPosition(); pos;)
        forward += l.GetNext(pos).GetString();
    for (POSITION pos = l.GetTailPosition(); pos;)
        backward += l.GetPrev(pos).GetString();
    EXPECT_EQ(L"abc", forward);
    EXPECT_EQ(L"cba", backward);

    EXPECT_EQ(CString(L"a"), l.RemoveHead());
    EXPECT_EQ(CString(L"c"), l.RemoveTail());
    EXPECT_EQ(1, l.GetCount());
    // With a single element, head and tail are the same node.
    EXPECT_EQ(l.GetHeadPosition(), l.GetTailPosition());
    l.RemoveAll();
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_EQ(nullptr, l.GetTailPosition());
}

TEST(List, InsertFindAndSet)
{
    CList<int, int> l;
    // Each add and insert returns its node's position, used here as an anchor: {2} becomes {1,2},
    // then {1,2,4}, then {1,2,3,4}.
    POSITION p2 = l.AddTail(2);
    l.InsertBefore(p2, 1);
    POSITION p4 = l.InsertAfter(p2, 4);
    l.InsertBefore(p4, 3);
    l.InsertBefore(NULL, 0);  // NULL: at the head
    l.InsertAfter(NULL, 5);   // NULL: at the tail
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), Values(l));

    // A second 2 at the tail, so Find can be checked continuing after a match.
    l.AddTail(2);
    POSITION first = l.Find(2);
    EXPECT_EQ(p2, first);
    // The search starts after the given position, not at it, since it returns the tail rather than
    // the first match again.
    POSITION second = l.Find(2, first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(l.GetTailPosition(), second);
    EXPECT_EQ(nullptr, l.Find(2, second));
    EXPECT_EQ(nullptr, l.Find(42));

    // Indices are zero-based over the seven elements {0,1,2,3,4,5,2}: index 4 is the node holding
    // 4, while 7 is one past the end and -1 is negative, and both give null.
    EXPECT_EQ(p4, l.FindIndex(4));
    EXPECT_EQ(nullptr, l.FindIndex(7));
    EXPECT_EQ(nullptr, l.FindIndex(-1));

    l.SetAt(p4, 40);
    EXPECT_EQ(40, l.GetAt(p4));
    // GetAt returns a writable reference, so assigning to it changes the stored value.
    l.GetAt(p2) = 20;
    EXPECT_EQ((std::vector<int>{0, 1, 20, 3, 40, 5, 2}), Values(l));

    CList<int, int> other;
    other.AddTail(8);
    other.AddTail(9);
    // Both forms copy other's elements in their order 8, 9, once at the head and once at the tail.
    l.AddHead(&other);
    l.AddTail(&other);
    EXPECT_EQ((std::vector<int>{8, 9, 0, 1, 20, 3, 40, 5, 2, 8, 9}), Values(l));
    other.AddTail(&other);  // a list appended to itself doubles once
    EXPECT_EQ((std::vector<int>{8, 9, 8, 9}), Values(other));
    // Four elements added to their own head give eight.
    other.AddHead(&other);
    EXPECT_EQ(8, other.GetCount());
}

TEST(List, PositionsStayValidWhileOthersComeAndGo)
{
    CStringList l;
    std::vector<POSITION> kept;
    for (int i = 0; i < 10; ++i) {
        CString s;
        s.Format(L"keep %d", i);
        kept.push_back(l.AddTail(s));
    }
    std::vector<POSITION> transient;
    // Each round adds a node at the head and one after a kept node, cycling through kept[0] to
    // kept[9], so 1000 transient nodes interleave with the kept ones.
    for (int i = 0; i < 500; ++i) {
        transient.push_back(l.AddHead(L"head"));
        transient.push_back(l.InsertAfter(kept[static_cast<size_t>(i % 10)], L"between"));
    }
    // Removing every transient node by its position must leave each kept position pointing at its
    // own element.
    for (POSITION pos : transient)
        l.RemoveAt(pos);
    ASSERT_EQ(10, l.GetCount());
    for (int i = 0; i < 10; ++i) {
        CString s;
        s.Format(L"keep %d", i);
        EXPECT_EQ(s, l.GetAt(kept[static_cast<size_t>(i)]));
    }
}

TEST(List, RemoveAtDuringIterationThroughASavedPosition)
{
    CList<int, int> l;
    for (int i = 0; i < 10; ++i)
        l.AddTail(i);
    for (POSITION pos = l.GetHeadPosition(); pos;) {
        // The position is saved before GetNext moves pos on, so removing the current node leaves
        // pos on the next node.
        POSITION current = pos;
        int v = l.GetNext(pos);
        // Removes the even values and the tail value 9, leaving 1, 3, 5, 7; GetTail then shows the
        // tail moved back to 7.
        if (v % 2 == 0 || v == 9)
            l.RemoveAt(current);
    }
    EXPECT_EQ((std::vector<int>{1, 3, 5, 7}), Values(l));
    EXPECT_EQ(7, l.GetTail());
}

TEST(List, GuidElementsAndTypedPointers)
{
    // The two GUIDs differ only in their last byte, so Find must compare the whole value.
    const GUID a = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    const GUID b = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 9}};
    // The argument type is a non-const reference, so values are passed through the lvalue copy
    // rather than the constants.
    CList<GUID, GUID&> guids(10);
    GUID copy = a;
    guids.AddTail(copy);
    copy = b;
    EXPECT_EQ(nullptr, guids.Find(copy));
    copy = a;
    EXPECT_EQ(guids.GetHeadPosition(), guids.Find(copy));

    int x = 1, y = 2;
    CTypedPtrList<CPtrList, int*> ptrs;
    ptrs.AddTail(&x);
    ptrs.AddTail(&y);
    POSITION pos = ptrs.GetHeadPosition();
    // GetNext returns the first pointer and leaves pos on the second node.
    int* first = ptrs.GetNext(pos);
    EXPECT_EQ(&x, first);
    EXPECT_EQ(&y, ptrs.GetAt(pos));
    EXPECT_EQ(&y, ptrs.RemoveTail());
    EXPECT_EQ(&x, ptrs.GetHead());
}

// ---------------------------------------------------------------------------------------------
// Maps

TEST(Map, SetLookupRemove)
{
    // LPCTSTR as the argument type lets string literals go straight to SetAt.
    CMap<int, int, CString, LPCTSTR> m;
    CString v;
    EXPECT_FALSE(m.Lookup(1, v));
    m.SetAt(1, L"one");
    m[2] = L"two";
    // Setting an existing key replaces its value, so the count stays 2.
    m.SetAt(1, L"uno");
    EXPECT_EQ(2, m.GetCount());
    EXPECT_TRUE(m.Lookup(1, v));
    EXPECT_EQ(CString(L"uno"), v);
    EXPECT_TRUE(m[3].IsEmpty());  // operator[] adds a default value
    EXPECT_EQ(3, m.GetCount());
    // RemoveKey returns true only when the key was present.
    EXPECT_TRUE(m.RemoveKey(3));
    EXPECT_FALSE(m.RemoveKey(3));
    // PLookup returns the stored pair, with both key and value, or null for a missing key.
    EXPECT_EQ(CString(L"two"), m.PLookup(2)->value);
    EXPECT_EQ(2, m.PLookup(2)->key);
    EXPECT_EQ(nullptr, m.PLookup(5));
    m.RemoveAll();
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(nullptr, m.GetStartPosition());
    EXPECT_EQ(0, m[7].GetLength());  // usable again after RemoveAll

    CMap<unsigned short, unsigned short, int, int> cells;
    // The unsigned short key is fed a wide character literal.
    EXPECT_EQ(0, cells[L'A']);  // plain values start at zero
    cells[L'A'] = 65;
    int cell = 0;
    EXPECT_TRUE(cells.Lookup(L'A', cell));
    EXPECT_EQ(65, cell);
}

TEST(Map, StringKeysAreCaseSensitive)
{
    CMapStringToString m;
    // "Key" and "key" become two entries; "KEY" was never added, so its lookup fails.
    m[L"Key"] = L"upper";
    m.SetAt(L"key", L"lower");
    CString key(L"KEY");
    EXPECT_EQ(2, m.GetCount());
    CString v;
    EXPECT_TRUE(m.Lookup(L"Key", v));
    EXPECT_EQ(CString(L"upper"), v);
    EXPECT_TRUE(m.Lookup(CString(L"key"), v));
    EXPECT_EQ(CString(L"lower"), v);
    EXPECT_FALSE(m.Lookup(key, v));

    CMap<CString, const CString&, int, int> byString;
    // The two keys differ only by a trailing space and stay separate entries.
    byString[CString(L"방송")] = 1;
    byString[CString(L"방송 ")] = 2;
    int n = 0;
    EXPECT_TRUE(byString.Lookup(CString(L"방송"), n));
    EXPECT_EQ(1, n);
    EXPECT_EQ(2, byString.GetCount());
}

TEST(Map, GrowthAndInitHashTableKeepEntriesInPlace)
{
    CMapStringToPtr m;
    // Pair addresses for the first 20 keys, compared again after the table has grown and been
    // resized.
    std::vector<CMapStringToPtr::CPair*> pairs;
    for (INT_PTR i = 0; i < 2000; ++i) {
        CString key;
        key.Format(L"key%d", static_cast<int>(i));
        // Stores i + 1 so that no stored value is a null pointer.
        m.SetAt(key, reinterpret_cast<void*>(i + 1));
        if (i < 20)
            pairs.push_back(m.PLookup(key));
    }
    EXPECT_GT(m.GetHashTableSize(), 17u);  // the table grew on the way
    // Resizing a table that already holds entries rehashes them into 101 buckets; every one of the
    // 2000 must still be found.
    m.InitHashTable(101);
    EXPECT_EQ(101u, m.GetHashTableSize());
    ASSERT_EQ(2000, m.GetCount());
    for (INT_PTR i = 0; i < 2000; ++i) {
        CString key;
        key.Format(L"key%d", static_cast<int>(i));
        void* v = nullptr;
        ASSERT_TRUE(m.Lookup(key, v)) << i;
        EXPECT_EQ(reinterpret_cast<void*>(i + 1), v);
    }
    // Nodes never move: pairs taken before the table grew are still the live entries.
    for (size_t i = 0; i < pairs.size(); ++i) {
        CString key;
        key.Format(L"key%d", static_cast<int>(i));
        // The same address as before the growth, and the pair still holds its own key.
        EXPECT_EQ(pairs[i], m.PLookup(key));
        EXPECT_EQ(key, pairs[i]->key);
    }
}

TEST(Map, IterationVisitsEachEntryOnceAndAllowsRemovingTheCurrentOne)
{
    CMapWordToPtr m;
    // Each value is its key times two, so every visited value can be checked against its key.
    for (WORD k = 0; k < 100; ++k)
        m[k] = reinterpret_cast<void*>(static_cast<UINT_PTR>(k) * 2);
    std::set<WORD> seen;
    POSITION pos = m.GetStartPosition();
    // A non-empty map starts iteration at the BEFORE_START_POSITION sentinel, not at null.
    EXPECT_EQ(BEFORE_START_POSITION, pos);
    while (pos) {
        WORD key = 0;
        void* value = nullptr;
        // Fills key and value and moves pos to the next entry, or to null after the last.
        m.GetNextAssoc(pos, key, value);
        EXPECT_TRUE(seen.insert(key).second) << key;
        EXPECT_EQ(reinterpret_cast<void*>(static_cast<UINT_PTR>(key) * 2), value);
        // Keys 0, 3, ..., 99 are 34 keys, so 66 remain.
        if (key % 3 == 0)
            m.RemoveKey(key);  // pos already points past this entry
    }
    EXPECT_EQ(100u, seen.size());
    EXPECT_EQ(66, m.GetCount());

    INT_PTR n = 0;
    // The pair walk must skip every removed key and count the same 66.
    for (const CMapWordToPtr::CPair* p = m.PGetFirstAssoc(); p; p = m.PGetNextAssoc(p)) {
        EXPECT_NE(0, p->key % 3);
        ++n;
    }
    EXPECT_EQ(66, n);

    CMapPtrToPtr ptrs;
    int x = 0;
    ptrs[&x] = &ptrs;
    void* v = nullptr;
    EXPECT_TRUE(ptrs.Lookup(&x, v));
    EXPECT_EQ(static_cast<void*>(&ptrs), v);
}

}  // namespace

// A key type of the application's own: HashKey is the customisation point.
struct SCellKey {
    int row;
    int column;
    // The map compares keys with this operator once their hashes match.
    bool operator==(const SCellKey& o) const { return row == o.row && column == o.column; }
};

// Counts calls to the specialisation, so the test can prove the map used it.
static int g_cellHashes = 0;

// Specialised for the same argument type the map is declared with; {1,2} hashes to 1 * 31 + 2 = 33
// and {2,1} to 63.
template <>
UINT HashKey<const SCellKey&>(const SCellKey& key)
{
    ++g_cellHashes;
    return static_cast<UINT>(key.row * 31 + key.column);
}

namespace {

TEST(Map, HashKeySpecialisationIsUsed)
{
    CMap<SCellKey, const SCellKey&, int, int> m;
    m[SCellKey{1, 2}] = 12;
    m[SCellKey{2, 1}] = 21;
    int v = 0;
    EXPECT_TRUE(m.Lookup(SCellKey{1, 2}, v));
    EXPECT_EQ(12, v);
    EXPECT_FALSE(m.Lookup(SCellKey{3, 3}, v));
    // Two insertions and two lookups each hash at least once, so at least four calls.
    EXPECT_GE(g_cellHashes, 4);
}

}  // namespace
