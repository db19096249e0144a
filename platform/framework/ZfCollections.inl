// Template bodies of ZfCollections.h.
#pragma once

#include <memory>
#include <string.h>

// ---------------------------------------------------------------------------------------------
// CArray

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::Reserve(INT_PTR nMinCapacity)
{
    if (nMinCapacity <= m_nMaxSize)
        return;
    INT_PTR nGrowBy = m_nGrowBy;
    if (nGrowBy < 0) {
        // Grow by an eighth of the array, at least 4 and at most 1024 elements at a time.
        nGrowBy = m_nSize / 8;
        nGrowBy = nGrowBy < 4 ? 4 : (nGrowBy > 1024 ? 1024 : nGrowBy);
    }
    INT_PTR nNewMax = m_nMaxSize + nGrowBy;
    if (nNewMax < nMinCapacity)
        nNewMax = nMinCapacity;
    std::allocator<TYPE> alloc;
    TYPE* pNew = alloc.allocate(static_cast<size_t>(nNewMax));
    if (m_pData) {
        std::uninitialized_move(m_pData, m_pData + m_nSize, pNew);
        std::destroy(m_pData, m_pData + m_nSize);
        alloc.deallocate(m_pData, static_cast<size_t>(m_nMaxSize));
    }
    m_pData = pNew;
    m_nMaxSize = nNewMax;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::SetSize(INT_PTR nNewSize, INT_PTR nGrowBy)
{
    if (nNewSize < 0)
        ZfFailInvalidArgument("CArray::SetSize: negative size");
    if (nGrowBy >= 0)
        m_nGrowBy = nGrowBy;
    if (nNewSize == 0) {
        if (m_pData) {
            std::destroy(m_pData, m_pData + m_nSize);
            std::allocator<TYPE>().deallocate(m_pData, static_cast<size_t>(m_nMaxSize));
        }
        m_pData = nullptr;
        m_nSize = m_nMaxSize = 0;
    } else if (nNewSize <= m_nSize) {
        std::destroy(m_pData + nNewSize, m_pData + m_nSize);
        m_nSize = nNewSize;
    } else {
        Reserve(nNewSize);
        for (INT_PTR i = m_nSize; i < nNewSize; ++i)
            ::new (static_cast<void*>(m_pData + i)) TYPE();
        m_nSize = nNewSize;
    }
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::FreeExtra()
{
    if (m_nSize == m_nMaxSize)
        return;
    if (m_nSize == 0) {
        SetSize(0);
        return;
    }
    std::allocator<TYPE> alloc;
    TYPE* pNew = alloc.allocate(static_cast<size_t>(m_nSize));
    std::uninitialized_move(m_pData, m_pData + m_nSize, pNew);
    std::destroy(m_pData, m_pData + m_nSize);
    alloc.deallocate(m_pData, static_cast<size_t>(m_nMaxSize));
    m_pData = pNew;
    m_nMaxSize = m_nSize;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::SetAtGrow(INT_PTR nIndex, ARG_TYPE newElement)
{
    if (nIndex < 0)
        ZfFailInvalidArgument("CArray::SetAtGrow: negative index");
    if (nIndex >= m_nSize) {
        // newElement may live in this array; keep a copy across the reallocation.
        TYPE copy(newElement);
        SetSize(nIndex + 1);
        m_pData[nIndex] = std::move(copy);
    } else {
        m_pData[nIndex] = newElement;
    }
}

template <class TYPE, class ARG_TYPE>
INT_PTR CArray<TYPE, ARG_TYPE>::Add(ARG_TYPE newElement)
{
    INT_PTR nIndex = m_nSize;
    SetAtGrow(nIndex, newElement);
    return nIndex;
}

template <class TYPE, class ARG_TYPE>
INT_PTR CArray<TYPE, ARG_TYPE>::Append(const CArray& src)
{
    INT_PTR nOldSize = m_nSize;
    INT_PTR nCount = src.m_nSize;
    SetSize(m_nSize + nCount);
    // Reads src after the resize, so appending an array to itself works.
    for (INT_PTR i = 0; i < nCount; ++i)
        m_pData[nOldSize + i] = src.m_pData[i];
    return nOldSize;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::Copy(const CArray& src)
{
    if (this == &src)
        return;
    SetSize(src.m_nSize);
    for (INT_PTR i = 0; i < m_nSize; ++i)
        m_pData[i] = src.m_pData[i];
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::InsertAt(INT_PTR nIndex, ARG_TYPE newElement, INT_PTR nCount)
{
    if (nIndex < 0 || nCount < 0)
        ZfFailInvalidArgument("CArray::InsertAt: negative index or count");
    if (nCount == 0)
        return;
    TYPE copy(newElement);
    if (nIndex >= m_nSize) {
        SetSize(nIndex + nCount);
    } else {
        INT_PTR nOldSize = m_nSize;
        SetSize(m_nSize + nCount);
        for (INT_PTR i = nOldSize - 1; i >= nIndex; --i)
            m_pData[i + nCount] = std::move(m_pData[i]);
    }
    for (INT_PTR i = 0; i < nCount; ++i)
        m_pData[nIndex + i] = copy;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::InsertAt(INT_PTR nStartIndex, const CArray* pNewArray)
{
    if (pNewArray == nullptr || nStartIndex < 0)
        ZfFailInvalidArgument("CArray::InsertAt: no array or negative index");
    INT_PTR nCount = pNewArray->m_nSize;
    if (nCount == 0)
        return;
    if (pNewArray == this) {
        CArray copy;
        copy.Copy(*this);
        InsertAt(nStartIndex, &copy);
        return;
    }
    InsertAt(nStartIndex, pNewArray->m_pData[0], nCount);
    for (INT_PTR i = 1; i < nCount; ++i)
        m_pData[nStartIndex + i] = pNewArray->m_pData[i];
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::RemoveAt(INT_PTR nIndex, INT_PTR nCount)
{
    if (nIndex < 0 || nCount < 0 || nIndex + nCount > m_nSize)
        ZfFailInvalidArgument("CArray::RemoveAt: range outside the array");
    if (nCount == 0)
        return;
    for (INT_PTR i = nIndex + nCount; i < m_nSize; ++i)
        m_pData[i - nCount] = std::move(m_pData[i]);
    std::destroy(m_pData + m_nSize - nCount, m_pData + m_nSize);
    m_nSize -= nCount;
}

// ---------------------------------------------------------------------------------------------
// CList

template <class TYPE, class ARG_TYPE>
void CList<TYPE, ARG_TYPE>::Link(Node* pNode, Node* pPrev, Node* pNext)
{
    pNode->pPrev = pPrev;
    pNode->pNext = pNext;
    if (pPrev)
        pPrev->pNext = pNode;
    else
        m_pHead = pNode;
    if (pNext)
        pNext->pPrev = pNode;
    else
        m_pTail = pNode;
    ++m_nCount;
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::AddHead(ARG_TYPE newElement)
{
    Node* p = new Node(newElement);
    Link(p, nullptr, m_pHead);
    return ToPos(p);
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::AddTail(ARG_TYPE newElement)
{
    Node* p = new Node(newElement);
    Link(p, m_pTail, nullptr);
    return ToPos(p);
}

template <class TYPE, class ARG_TYPE>
void CList<TYPE, ARG_TYPE>::AddHead(const CList* pNewList)
{
    if (pNewList == nullptr)
        return;
    // Walking backwards from the tail keeps the order; a list prepended to itself stops at the
    // original head because new nodes go in front of it.
    INT_PTR n = pNewList->m_nCount;
    Node* p = pNewList->m_pTail;
    for (INT_PTR i = 0; i < n; ++i, p = p->pPrev)
        AddHead(p->data);
}

template <class TYPE, class ARG_TYPE>
void CList<TYPE, ARG_TYPE>::AddTail(const CList* pNewList)
{
    if (pNewList == nullptr)
        return;
    INT_PTR n = pNewList->m_nCount;
    Node* p = pNewList->m_pHead;
    for (INT_PTR i = 0; i < n; ++i, p = p->pNext)
        AddTail(p->data);
}

template <class TYPE, class ARG_TYPE>
TYPE CList<TYPE, ARG_TYPE>::RemoveHead()
{
    if (m_pHead == nullptr)
        ZfFailInvalidArgument("CList::RemoveHead: empty list");
    TYPE ret(std::move(m_pHead->data));
    RemoveAt(ToPos(m_pHead));
    return ret;
}

template <class TYPE, class ARG_TYPE>
TYPE CList<TYPE, ARG_TYPE>::RemoveTail()
{
    if (m_pTail == nullptr)
        ZfFailInvalidArgument("CList::RemoveTail: empty list");
    TYPE ret(std::move(m_pTail->data));
    RemoveAt(ToPos(m_pTail));
    return ret;
}

template <class TYPE, class ARG_TYPE>
void CList<TYPE, ARG_TYPE>::RemoveAll()
{
    Node* p = m_pHead;
    while (p) {
        Node* pNext = p->pNext;
        delete p;
        p = pNext;
    }
    m_pHead = m_pTail = nullptr;
    m_nCount = 0;
}

template <class TYPE, class ARG_TYPE>
TYPE& CList<TYPE, ARG_TYPE>::GetNext(POSITION& rPosition)
{
    Node* p = ToNode(rPosition);
    rPosition = ToPos(p->pNext);
    return p->data;
}

template <class TYPE, class ARG_TYPE>
const TYPE& CList<TYPE, ARG_TYPE>::GetNext(POSITION& rPosition) const
{
    Node* p = ToNode(rPosition);
    rPosition = ToPos(p->pNext);
    return p->data;
}

template <class TYPE, class ARG_TYPE>
TYPE& CList<TYPE, ARG_TYPE>::GetPrev(POSITION& rPosition)
{
    Node* p = ToNode(rPosition);
    rPosition = ToPos(p->pPrev);
    return p->data;
}

template <class TYPE, class ARG_TYPE>
const TYPE& CList<TYPE, ARG_TYPE>::GetPrev(POSITION& rPosition) const
{
    Node* p = ToNode(rPosition);
    rPosition = ToPos(p->pPrev);
    return p->data;
}

template <class TYPE, class ARG_TYPE>
void CList<TYPE, ARG_TYPE>::RemoveAt(POSITION position)
{
    Node* p = ToNode(position);
    if (p->pPrev)
        p->pPrev->pNext = p->pNext;
    else
        m_pHead = p->pNext;
    if (p->pNext)
        p->pNext->pPrev = p->pPrev;
    else
        m_pTail = p->pPrev;
    --m_nCount;
    delete p;
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::InsertBefore(POSITION position, ARG_TYPE newElement)
{
    if (position == NULL)
        return AddHead(newElement);
    Node* pOld = ToNode(position);
    Node* p = new Node(newElement);
    Link(p, pOld->pPrev, pOld);
    return ToPos(p);
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::InsertAfter(POSITION position, ARG_TYPE newElement)
{
    if (position == NULL)
        return AddTail(newElement);
    Node* pOld = ToNode(position);
    Node* p = new Node(newElement);
    Link(p, pOld, pOld->pNext);
    return ToPos(p);
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::Find(ARG_TYPE searchValue, POSITION startAfter) const
{
    Node* p = startAfter == NULL ? m_pHead : ToNode(startAfter)->pNext;
    for (; p; p = p->pNext) {
        if (CompareElements<TYPE>(&p->data, &searchValue))
            return ToPos(p);
    }
    return NULL;
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::FindIndex(INT_PTR nIndex) const
{
    if (nIndex < 0 || nIndex >= m_nCount)
        return NULL;
    Node* p = m_pHead;
    while (nIndex-- > 0)
        p = p->pNext;
    return ToPos(p);
}

// ---------------------------------------------------------------------------------------------
// CMap

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
typename CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::Assoc*
CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::Find(ARG_KEY key, UINT& nHashValue) const
{
    nHashValue = HashKey<ARG_KEY>(key);
    if (m_pHashTable == nullptr)
        return nullptr;
    for (Assoc* p = m_pHashTable[nHashValue % m_nHashTableSize]; p; p = p->pNext) {
        if (p->nHashValue == nHashValue && CompareElements(&p->key, &key))
            return p;
    }
    return nullptr;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
typename CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::Assoc*
CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::FirstFrom(UINT nBucket) const
{
    if (m_pHashTable == nullptr)
        return nullptr;
    for (; nBucket < m_nHashTableSize; ++nBucket) {
        if (m_pHashTable[nBucket])
            return m_pHashTable[nBucket];
    }
    return nullptr;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
typename CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::Assoc*
CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::NextOf(const Assoc* p) const
{
    if (p->pNext)
        return p->pNext;
    return FirstFrom(p->nHashValue % m_nHashTableSize + 1);
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
void CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::Rehash(UINT nNewSize)
{
    Assoc** pNew = new Assoc*[nNewSize]();
    if (m_pHashTable) {
        for (UINT b = 0; b < m_nHashTableSize; ++b) {
            Assoc* p = m_pHashTable[b];
            while (p) {
                Assoc* pNext = p->pNext;
                Assoc*& rHead = pNew[p->nHashValue % nNewSize];
                p->pNext = rHead;
                rHead = p;
                p = pNext;
            }
        }
        delete[] m_pHashTable;
    }
    m_pHashTable = pNew;
    m_nHashTableSize = nNewSize;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
void CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::InitHashTable(UINT hashSize, BOOL bAllocNow)
{
    if (hashSize == 0)
        hashSize = 1;
    if (m_pHashTable || bAllocNow)
        Rehash(hashSize);
    else
        m_nHashTableSize = hashSize;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
BOOL CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::Lookup(ARG_KEY key, VALUE& rValue) const
{
    UINT nHash;
    Assoc* p = Find(key, nHash);
    if (p == nullptr)
        return FALSE;
    rValue = p->value;
    return TRUE;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
const typename CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::CPair*
CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::PLookup(ARG_KEY key) const
{
    UINT nHash;
    return Find(key, nHash);
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
typename CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::CPair*
CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::PLookup(ARG_KEY key)
{
    UINT nHash;
    return Find(key, nHash);
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
VALUE& CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::operator[](ARG_KEY key)
{
    UINT nHash;
    if (Assoc* p = Find(key, nHash))
        return p->value;
    if (m_pHashTable == nullptr)
        Rehash(m_nHashTableSize);
    else if (static_cast<UINT_PTR>(m_nCount) >= static_cast<UINT_PTR>(m_nHashTableSize) * 2 &&
             m_nHashTableSize < 0x10000000u)
        Rehash(m_nHashTableSize * 4 + 1);  // keep chains short; nodes stay where they are
    Assoc* p = new Assoc(key, nHash);
    Assoc*& rHead = m_pHashTable[nHash % m_nHashTableSize];
    p->pNext = rHead;
    rHead = p;
    ++m_nCount;
    return p->value;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
BOOL CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::RemoveKey(ARG_KEY key)
{
    if (m_pHashTable == nullptr)
        return FALSE;
    UINT nHash = HashKey<ARG_KEY>(key);
    for (Assoc** pp = &m_pHashTable[nHash % m_nHashTableSize]; *pp; pp = &(*pp)->pNext) {
        Assoc* p = *pp;
        if (p->nHashValue == nHash && CompareElements(&p->key, &key)) {
            *pp = p->pNext;
            delete p;
            --m_nCount;
            return TRUE;
        }
    }
    return FALSE;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
void CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::RemoveAll()
{
    if (m_pHashTable) {
        for (UINT b = 0; b < m_nHashTableSize; ++b) {
            Assoc* p = m_pHashTable[b];
            while (p) {
                Assoc* pNext = p->pNext;
                delete p;
                p = pNext;
            }
        }
        delete[] m_pHashTable;
        m_pHashTable = nullptr;
    }
    m_nCount = 0;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
void CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::GetNextAssoc(POSITION& rNextPosition, KEY& rKey, VALUE& rValue) const
{
    Assoc* p = rNextPosition == BEFORE_START_POSITION ? FirstFrom(0)
                                                      : reinterpret_cast<Assoc*>(rNextPosition);
    if (p == nullptr)
        ZfFailInvalidArgument("CMap::GetNextAssoc: no position");
    rKey = p->key;
    rValue = p->value;
    rNextPosition = reinterpret_cast<POSITION>(NextOf(p));
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
const typename CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::CPair*
CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::PGetFirstAssoc() const
{
    return FirstFrom(0);
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
typename CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::CPair*
CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::PGetFirstAssoc()
{
    return FirstFrom(0);
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
const typename CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::CPair*
CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::PGetNextAssoc(const CPair* pAssocRet) const
{
    return pAssocRet ? NextOf(static_cast<const Assoc*>(pAssocRet)) : nullptr;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
typename CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::CPair*
CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::PGetNextAssoc(const CPair* pAssocRet)
{
    return pAssocRet ? NextOf(static_cast<const Assoc*>(pAssocRet)) : nullptr;
}
