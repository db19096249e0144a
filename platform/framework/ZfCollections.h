// The framework's collections: a growable array, a doubly linked list and a hash map, plus the
// fixed instantiations the application uses (string, byte, pointer ... arrays, lists and maps).
//
// Lists and maps store every element in its own node, so a POSITION (the node's address) stays
// valid while its element lives, whatever else is added or removed. Arrays move their elements
// when they grow.
//
// Element comparison and key hashing go through CompareElements and HashKey; specialise them for
// key types of your own.
#pragma once

#include "ZfDefs.h"
#include "ZfString.h"

#include <new>
#include <type_traits>
#include <utility>

// ---------------------------------------------------------------------------------------------
// Element helpers

template <class TYPE, class ARG_TYPE>
inline BOOL CompareElements(const TYPE* pElement1, const ARG_TYPE* pElement2)
{
    // Equality is operator== between the stored type and the argument type, which may differ (a
    // CString against a LPCTSTR compares characters); for plain pointers it compares addresses.
    return *pElement1 == *pElement2;
}

namespace zf {
// The NUL-terminated forms stop at the first NUL, and a null pointer hashes the same as an empty
// string; the length forms hash exactly nLength code units, NULs included, so a CString holding an
// embedded NUL hashes differently from its prefix.
UINT HashText(const char* psz);
UINT HashText(const wchar_t* psz);
UINT HashText(const char* pch, size_t nLength);
UINT HashText(const wchar_t* pch, size_t nLength);

// Folds the upper 33 bits into the lower ones before and after the multiply, so the high half of a
// 64-bit integer or pointer still changes the 32 bits returned.
inline UINT HashInteger(unsigned long long v)
{
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    return static_cast<UINT>(v);
}
}  // namespace zf

// Case-sensitive for text, value-based for integers and pointers.
template <class ARG_KEY>
inline UINT HashKey(ARG_KEY key)
{
    using D = std::remove_cv_t<std::remove_reference_t<ARG_KEY>>;
    // The text branches must come before is_pointer_v, which also holds for char and wchar_t
    // pointers; in the other order strings would hash by address and equal text in two buffers
    // would land in different buckets. The final static_assert depends on D, so it fails only for
    // a key type that reaches it.
    if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>)
        return zf::HashText(key);
    else if constexpr (std::is_same_v<D, const wchar_t*> || std::is_same_v<D, wchar_t*>)
        return zf::HashText(key);
    else if constexpr (std::is_same_v<D, CStringA> || std::is_same_v<D, CStringW>)
        return zf::HashText(key.GetString(), static_cast<size_t>(key.GetLength()));
    else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>)
        return zf::HashInteger(static_cast<unsigned long long>(key));
    else if constexpr (std::is_pointer_v<D>)
        return zf::HashInteger(reinterpret_cast<UINT_PTR>(key));
    else
        static_assert(sizeof(D) == 0, "specialise HashKey for this key type");
}

// ---------------------------------------------------------------------------------------------
// CArray: a contiguous array that grows by nGrowBy elements (-1: by an amount that grows with
// the array).

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray {
public:
    CArray() {}
    // Copying is deleted, so two arrays never share m_pData; Copy and Append are the explicit ways
    // to duplicate.
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;
    // Destruction frees through SetSize(0, -1), the same path as RemoveAll.
    ~CArray() { RemoveAll(); }

    INT_PTR GetSize() const { return m_nSize; }
    INT_PTR GetCount() const { return m_nSize; }
    BOOL IsEmpty() const { return m_nSize == 0; }
    // Gives -1 for an empty array, so a loop up to GetUpperBound() inclusive runs zero times.
    INT_PTR GetUpperBound() const { return m_nSize - 1; }
    void SetSize(INT_PTR nNewSize, INT_PTR nGrowBy = -1);

    void FreeExtra();
    void RemoveAll() { SetSize(0, -1); }

    // Every indexed accessor, ElementAt and operator[] included, passes through CheckIndex, so an
    // index outside 0 to GetSize() - 1 fails instead of reading past the buffer.
    const TYPE& GetAt(INT_PTR nIndex) const { CheckIndex(nIndex); return m_pData[nIndex]; }
    TYPE& GetAt(INT_PTR nIndex) { CheckIndex(nIndex); return m_pData[nIndex]; }
    void SetAt(INT_PTR nIndex, ARG_TYPE newElement) { CheckIndex(nIndex); m_pData[nIndex] = newElement; }
    const TYPE& ElementAt(INT_PTR nIndex) const { return GetAt(nIndex); }
    TYPE& ElementAt(INT_PTR nIndex) { return GetAt(nIndex); }
    // GetData is unchecked, and its pointer, like any reference from GetAt, no longer holds once
    // the array grows and moves its elements.
    const TYPE* GetData() const { return m_pData; }
    TYPE* GetData() { return m_pData; }

    void SetAtGrow(INT_PTR nIndex, ARG_TYPE newElement);
    INT_PTR Add(ARG_TYPE newElement);
    INT_PTR Append(const CArray& src);
    void Copy(const CArray& src);

    const TYPE& operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
    TYPE& operator[](INT_PTR nIndex) { return GetAt(nIndex); }

    void InsertAt(INT_PTR nIndex, ARG_TYPE newElement, INT_PTR nCount = 1);
    void InsertAt(INT_PTR nStartIndex, const CArray* pNewArray);
    void RemoveAt(INT_PTR nIndex, INT_PTR nCount = 1);

private:
    void Reserve(INT_PTR nMinCapacity);
    void CheckIndex(INT_PTR nIndex) const
    {
        if (nIndex < 0 || nIndex >= m_nSize)
            ZfFailInvalidArgument("CArray: index outside the array");
    }

    // Null while nothing has been allocated, as in a new array.
    TYPE* m_pData = nullptr;
    INT_PTR m_nSize = 0;
    INT_PTR m_nMaxSize = 0;
    INT_PTR m_nGrowBy = -1;
};

// ---------------------------------------------------------------------------------------------
// CList: a doubly linked list; nBlockSize is accepted for compatibility (nodes are allocated one
// by one).

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList {
public:
    explicit CList(INT_PTR nBlockSize = 10) { (void)nBlockSize; }
    // Copying is deleted; AddHead and AddTail taking a list pointer bring in another list's
    // elements instead.
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;
    ~CList() { RemoveAll(); }

    INT_PTR GetCount() const { return m_nCount; }
    INT_PTR GetSize() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }

    // Precondition: the list is not empty; the ASSERT is the only check.
    TYPE& GetHead() { ASSERT(m_pHead); return m_pHead->data; }
    const TYPE& GetHead() const { ASSERT(m_pHead); return m_pHead->data; }
    TYPE& GetTail() { ASSERT(m_pTail); return m_pTail->data; }
    const TYPE& GetTail() const { ASSERT(m_pTail); return m_pTail->data; }

    TYPE RemoveHead();
    TYPE RemoveTail();
    POSITION AddHead(ARG_TYPE newElement);
    POSITION AddTail(ARG_TYPE newElement);
    void AddHead(const CList* pNewList);
    void AddTail(const CList* pNewList);
    void RemoveAll();

    // Both give NULL for an empty list, because the head and tail pointers are then null.
    POSITION GetHeadPosition() const { return ToPos(m_pHead); }
    POSITION GetTailPosition() const { return ToPos(m_pTail); }
    TYPE& GetNext(POSITION& rPosition);
    const TYPE& GetNext(POSITION& rPosition) const;
    TYPE& GetPrev(POSITION& rPosition);
    const TYPE& GetPrev(POSITION& rPosition) const;

    // GetAt and SetAt trust pos: it must come from this list and its element must not have been
    // removed; only NULL is caught, by the ASSERT in ToNode.
    TYPE& GetAt(POSITION position) { return ToNode(position)->data; }
    const TYPE& GetAt(POSITION position) const { return ToNode(position)->data; }
    void SetAt(POSITION pos, ARG_TYPE newElement) { ToNode(pos)->data = newElement; }
    void RemoveAt(POSITION position);

    POSITION InsertBefore(POSITION position, ARG_TYPE newElement);
    POSITION InsertAfter(POSITION position, ARG_TYPE newElement);

    POSITION Find(ARG_TYPE searchValue, POSITION startAfter = NULL) const;
    POSITION FindIndex(INT_PTR nIndex) const;

private:
    // The forwarding constructor builds data in place from whatever argument it gets, so TYPE
    // needs no default constructor.
    struct Node {
        template <class V>
        explicit Node(V&& v) : data(std::forward<V>(v)) {}
        Node* pNext = nullptr;
        Node* pPrev = nullptr;
        TYPE data;
    };
    // A POSITION is only the Node address converted back and forth, which is why it stays valid
    // until that node is removed.
    static POSITION ToPos(Node* p) { return reinterpret_cast<POSITION>(p); }
    static Node* ToNode(POSITION pos) { ASSERT(pos != NULL); return reinterpret_cast<Node*>(pos); }
    void Link(Node* pNode, Node* pPrev, Node* pNext);

    Node* m_pHead = nullptr;
    Node* m_pTail = nullptr;
    INT_PTR m_nCount = 0;
};

// ---------------------------------------------------------------------------------------------
// CMap: a chained hash map. The table starts with 17 buckets (InitHashTable sets another size)
// and grows when it gets crowded; growing relinks nodes but never moves them.

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap {
public:
    // The key is const because changing it in place would leave the node chained under the wrong
    // hash; the value may be changed freely through the pointers PLookup and the PGet...Assoc walk
    // hand out.
    class CPair {
    public:
        const KEY key;
        VALUE value;

    protected:
        // Protected, so only the map's Assoc nodes create pairs; value() value-initialises, so a
        // new entry's pointer or integer value starts at zero and a CString value empty.
        explicit CPair(ARG_KEY keyval) : key(keyval), value() {}
    };

    explicit CMap(INT_PTR nBlockSize = 10) { (void)nBlockSize; }
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;
    // RemoveAll runs before the table is freed; m_pHashTable may still be null if no table was
    // ever allocated, which delete[] accepts.
    ~CMap() { RemoveAll(); delete[] m_pHashTable; }

    INT_PTR GetCount() const { return m_nCount; }
    INT_PTR GetSize() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }
    // Reports 17 before any table exists, unless InitHashTable set another size.
    UINT GetHashTableSize() const { return m_nHashTableSize; }

    BOOL Lookup(ARG_KEY key, VALUE& rValue) const;
    const CPair* PLookup(ARG_KEY key) const;
    CPair* PLookup(ARG_KEY key);
    VALUE& operator[](ARG_KEY key);
    // SetAt is operator[] then assignment, so it inserts a missing key or overwrites an existing
    // value; ARG_VALUE converts to VALUE here, a LPCTSTR into a CString for string maps.
    void SetAt(ARG_KEY key, ARG_VALUE newValue) { (*this)[key] = newValue; }
    BOOL RemoveKey(ARG_KEY key);
    void RemoveAll();

    // NULL for an empty map, otherwise the BEFORE_START_POSITION marker rather than a node
    // address; test against NULL before starting a GetNextAssoc loop.
    POSITION GetStartPosition() const { return m_nCount == 0 ? NULL : BEFORE_START_POSITION; }
    void GetNextAssoc(POSITION& rNextPosition, KEY& rKey, VALUE& rValue) const;
    const CPair* PGetFirstAssoc() const;
    CPair* PGetFirstAssoc();
    const CPair* PGetNextAssoc(const CPair* pAssocRet) const;
    CPair* PGetNextAssoc(const CPair* pAssocRet);

    // Sets the number of buckets (a prime a little above the expected count works best);
    // existing entries are kept.
    void InitHashTable(UINT hashSize, BOOL bAllocNow = TRUE);

private:
    // Adds the chain link and the key's full hash, not just its bucket, so the node carries what
    // it needs to be placed in a table of any size.
    struct Assoc : CPair {
        explicit Assoc(ARG_KEY k, UINT h) : CPair(k), nHashValue(h) {}
        Assoc* pNext = nullptr;
        UINT nHashValue;
    };
    Assoc* Find(ARG_KEY key, UINT& nHashValue) const;
    Assoc* FirstFrom(UINT nBucket) const;
    Assoc* NextOf(const Assoc* p) const;
    void Rehash(UINT nNewSize);

    // Null until a table is allocated; m_nHashTableSize holds the bucket count it will have.
    Assoc** m_pHashTable = nullptr;
    UINT m_nHashTableSize = 17;
    INT_PTR m_nCount = 0;
};

// ---------------------------------------------------------------------------------------------
// Typed pointer wrappers over a pointer array or list.

template <class BASE_CLASS, class TYPE>
class CTypedPtrArray : public BASE_CLASS {
public:
    // The stored void* is static_cast to TYPE, so TYPE must be a pointer type; the base call still
    // checks the index.
    TYPE GetAt(INT_PTR nIndex) const { return static_cast<TYPE>(BASE_CLASS::GetAt(nIndex)); }
    // The base's void*& is reinterpreted as TYPE&, so writes through the result land in the stored
    // slot; this relies on TYPE having the same representation as void*.
    TYPE& ElementAt(INT_PTR nIndex) { return reinterpret_cast<TYPE&>(BASE_CLASS::ElementAt(nIndex)); }
    // These setters take TYPE and hide the base's void* overloads of the same names, so only TYPE
    // pointers go in through this class.
    void SetAt(INT_PTR nIndex, TYPE ptr) { BASE_CLASS::SetAt(nIndex, ptr); }
    void SetAtGrow(INT_PTR nIndex, TYPE newElement) { BASE_CLASS::SetAtGrow(nIndex, newElement); }
    INT_PTR Add(TYPE newElement) { return BASE_CLASS::Add(newElement); }
    // Append, Copy and InsertAt accept only the same typed array, so arrays of different pointer
    // types cannot be mixed through them.
    INT_PTR Append(const CTypedPtrArray& src) { return BASE_CLASS::Append(src); }
    void Copy(const CTypedPtrArray& src) { BASE_CLASS::Copy(src); }
    void InsertAt(INT_PTR nIndex, TYPE newElement, INT_PTR nCount = 1) { BASE_CLASS::InsertAt(nIndex, newElement, nCount); }
    void InsertAt(INT_PTR nStartIndex, CTypedPtrArray* pNewArray) { BASE_CLASS::InsertAt(nStartIndex, pNewArray); }
    TYPE operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
    TYPE& operator[](INT_PTR nIndex) { return ElementAt(nIndex); }
};

// The same scheme over a pointer list: const accessors return TYPE by value, non-const ones a
// TYPE& into the node's void*.
template <class BASE_CLASS, class TYPE>
class CTypedPtrList : public BASE_CLASS {
public:
    // nBlockSize is handed to the base list, which ignores it.
    explicit CTypedPtrList(INT_PTR nBlockSize = 10) : BASE_CLASS(nBlockSize) {}

    TYPE& GetHead() { return reinterpret_cast<TYPE&>(BASE_CLASS::GetHead()); }
    TYPE GetHead() const { return static_cast<TYPE>(BASE_CLASS::GetHead()); }
    TYPE& GetTail() { return reinterpret_cast<TYPE&>(BASE_CLASS::GetTail()); }
    TYPE GetTail() const { return static_cast<TYPE>(BASE_CLASS::GetTail()); }
    TYPE RemoveHead() { return static_cast<TYPE>(BASE_CLASS::RemoveHead()); }
    TYPE RemoveTail() { return static_cast<TYPE>(BASE_CLASS::RemoveTail()); }
    POSITION AddHead(TYPE newElement) { return BASE_CLASS::AddHead(newElement); }
    POSITION AddTail(TYPE newElement) { return BASE_CLASS::AddTail(newElement); }
    void AddHead(CTypedPtrList* pNewList) { BASE_CLASS::AddHead(pNewList); }
    void AddTail(CTypedPtrList* pNewList) { BASE_CLASS::AddTail(pNewList); }
    TYPE& GetNext(POSITION& rPosition) { return reinterpret_cast<TYPE&>(BASE_CLASS::GetNext(rPosition)); }
    TYPE GetNext(POSITION& rPosition) const { return static_cast<TYPE>(BASE_CLASS::GetNext(rPosition)); }
    TYPE& GetPrev(POSITION& rPosition) { return reinterpret_cast<TYPE&>(BASE_CLASS::GetPrev(rPosition)); }
    TYPE GetPrev(POSITION& rPosition) const { return static_cast<TYPE>(BASE_CLASS::GetPrev(rPosition)); }
    TYPE& GetAt(POSITION position) { return reinterpret_cast<TYPE&>(BASE_CLASS::GetAt(position)); }
    TYPE GetAt(POSITION position) const { return static_cast<TYPE>(BASE_CLASS::GetAt(position)); }
    void SetAt(POSITION pos, TYPE newElement) { BASE_CLASS::SetAt(pos, newElement); }
    POSITION InsertBefore(POSITION position, TYPE newElement) { return BASE_CLASS::InsertBefore(position, newElement); }
    POSITION InsertAfter(POSITION position, TYPE newElement) { return BASE_CLASS::InsertAfter(position, newElement); }
};

// ---------------------------------------------------------------------------------------------
// Fixed instantiations

class CStringArray : public CArray<CString, const CString&> {};
// The integer arrays pass elements by value, their ARG_TYPE being the element type itself;
// CStringArray passes by const reference.
class CByteArray : public CArray<BYTE, BYTE> {};
class CWordArray : public CArray<WORD, WORD> {};
class CDWordArray : public CArray<DWORD, DWORD> {};
class CUIntArray : public CArray<UINT, UINT> {};
class CPtrArray : public CArray<void*, void*> {};

class CStringList : public CList<CString, const CString&> {
public:
    // CList here is the base's injected class name, so no template arguments are needed.
    explicit CStringList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
};
class CPtrList : public CList<void*, void*> {
public:
    explicit CPtrList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
};

// String-keyed maps store a CString but take keys as LPCTSTR, so callers need no temporary CString
// and HashKey hashes the characters, case-sensitive.
class CMapStringToPtr : public CMap<CString, LPCTSTR, void*, void*> {
public:
    explicit CMapStringToPtr(INT_PTR nBlockSize = 10) : CMap(nBlockSize) {}
};
class CMapStringToString : public CMap<CString, LPCTSTR, CString, LPCTSTR> {
public:
    explicit CMapStringToString(INT_PTR nBlockSize = 10) : CMap(nBlockSize) {}
};
// Pointer and WORD keys hash by value through HashInteger.
class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {
public:
    explicit CMapPtrToPtr(INT_PTR nBlockSize = 10) : CMap(nBlockSize) {}
};
class CMapWordToPtr : public CMap<WORD, WORD, void*, void*> {
public:
    explicit CMapWordToPtr(INT_PTR nBlockSize = 10) : CMap(nBlockSize) {}
};

#include "ZfCollections.inl"
