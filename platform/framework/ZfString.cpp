/*
 * Implements CStringT for char and wchar_t on top of a std::basic_string member, m_str. The
 * explicit instantiations at the end of the file are the only ones built. Text of the other width
 * is converted through the overloaded Assign helpers with the ANSI code page, and string-table
 * resources are read directly from their UTF-16 blocks. Compare and CompareNoCase work code unit
 * by code unit, while Collate asks the user locale. Buffer access hands out m_str's own contiguous
 * storage, so GetBuffer must be followed by ReleaseBuffer before other calls depend on the length.
 */
#include "ZfString.h"

#include <algorithm>

namespace {

// Width-specific Win32 calls, chosen by overload.

void ToUpper(char* p, DWORD n) { CharUpperBuffA(p, n); }
void ToUpper(wchar_t* p, DWORD n) { CharUpperBuffW(p, n); }
void ToLower(char* p, DWORD n) { CharLowerBuffA(p, n); }
void ToLower(wchar_t* p, DWORD n) { CharLowerBuffW(p, n); }

// CompareString returns 1, 2 or 3 for less, equal or greater, so subtracting CSTR_EQUAL gives -1,
// 0 or 1. A failed call returns 0, which gives -2, still negative.
int CollateText(const char* a, const char* b, DWORD flags)
{
    return CompareStringA(LOCALE_USER_DEFAULT, flags, a, -1, b, -1) - CSTR_EQUAL;
}
int CollateText(const wchar_t* a, const wchar_t* b, DWORD flags)
{
    return CompareStringW(LOCALE_USER_DEFAULT, flags, a, -1, b, -1) - CSTR_EQUAL;
}

// Case folding for CompareNoCase: to lower case, as the C runtime's case-insensitive compare
// does, so '_' sorts after letters. Narrow text folds ASCII only (bytes of a double-byte
// character are never letters of another alphabet).
unsigned FoldCase(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? u + ('a' - 'A') : u;
}
// ASCII is folded inline. Other characters are lowered by CharLowerBuffW on the local copy only.
unsigned FoldCase(wchar_t c)
{
    if (c < 0x80)
        return (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c;
    CharLowerBuffW(&c, 1);
    return c;
}

// The range '\t'..'\r' covers 0x09 to 0x0D: tab, line feed, vertical tab, form feed and carriage
// return.
bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
// Above ASCII, the character counts as a space only when GetStringTypeW succeeds and reports
// C1_SPACE.
bool IsSpace(wchar_t c)
{
    if (c == L' ' || (c >= L'\t' && c <= L'\r'))
        return true;
    if (c < 0x80)
        return false;
    WORD type = 0;
    return GetStringTypeW(CT_CTYPE1, &c, 1, &type) && (type & C1_SPACE);
}

// A linear scan of a zero-terminated set. Its terminator is never compared, so the character 0 is
// never in the set.
template <class T>
bool InSet(T c, const T* set)
{
    for (; *set; ++set) {
        if (*set == c)
            return true;
    }
    return false;
}

// A null pointer or a negative length gives 0, so callers build an empty string instead of
// reading. A non-negative length is not checked against the text.
template <class T>
int ClampLength(const T* pch, int nLength)
{
    if (pch == nullptr || nLength < 0)
        return 0;
    return nLength;
}

// One entry of a string table: blocks of 16 counted UTF-16 strings, block n+1 holding ids 16n..16n+15.
bool FindStringResource(HINSTANCE hInstance, UINT nID, const wchar_t*& pText, int& nLength)
{
    HRSRC hRes = FindResourceW(hInstance, MAKEINTRESOURCEW((nID >> 4) + 1), MAKEINTRESOURCEW(6));
    if (!hRes)
        return false;
    HGLOBAL hGlobal = LoadResource(hInstance, hRes);
    if (!hGlobal)
        return false;
    const WORD* p = static_cast<const WORD*>(LockResource(hGlobal));
    const WORD* pEnd = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) + SizeofResource(hInstance, hRes));
    if (!p)
        return false;
    for (UINT i = 0; i < (nID & 15); ++i) {
        if (p >= pEnd)
            return false;
        // Each entry is a length word followed by that many UTF-16 units, so 1 + *p steps past one
        // whole entry.
        p += 1 + *p;
    }
    // A zero length means the id has no string. A string that would run past the resource's end is
    // also rejected.
    if (p >= pEnd || *p == 0 || p + 1 + *p > pEnd)
        return false;
    nLength = *p;
    pText = reinterpret_cast<const wchar_t*>(p + 1);
    return true;
}

// Measures first and converts second. Passing n explicitly keeps the terminator out of the result.
// A failed measurement leaves out empty.
void Assign(std::string& out, const wchar_t* p, int n, UINT codePage)
{
    out.clear();
    if (n <= 0)
        return;
    int cb = WideCharToMultiByte(codePage, 0, p, n, nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return;
    out.resize(static_cast<size_t>(cb));
    WideCharToMultiByte(codePage, 0, p, n, &out[0], cb, nullptr, nullptr);
}

void Assign(std::wstring& out, const char* p, int n, UINT codePage)
{
    out.clear();
    if (n <= 0)
        return;
    int cch = MultiByteToWideChar(codePage, 0, p, n, nullptr, 0);
    if (cch <= 0)
        return;
    out.resize(static_cast<size_t>(cch));
    MultiByteToWideChar(codePage, 0, p, n, &out[0], cch);
}

// Same width: a plain copy, ignoring the code page. This is the path LoadString takes for wide
// strings.
void Assign(std::wstring& out, const wchar_t* p, int n, UINT) { out.assign(p, static_cast<size_t>(n)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and assignment

template <typename T>
CStringT<T>::CStringT(PCXSTR psz)
{
    // A value that passes IS_INTRESOURCE is taken as an id made with MAKEINTRESOURCE, so
    // CString(MAKEINTRESOURCE(100)) loads string 100. A null pointer gives an empty string.
    if (psz != nullptr && IS_INTRESOURCE(psz))
        LoadString(static_cast<UINT>(reinterpret_cast<UINT_PTR>(psz)));
    else if (psz != nullptr)
        m_str.assign(psz);
}

// Copies exactly nLength units, embedded zeros included. A null pointer or a negative length gives
// an empty string.
template <typename T>
CStringT<T>::CStringT(PCXSTR pch, int nLength) : m_str(pch, static_cast<size_t>(ClampLength(pch, nLength)))
{
}

// Text of the other width is converted with the ANSI code page through operator=.
template <typename T>
CStringT<T>::CStringT(PCYSTR psz)
{
    *this = psz;
}

template <typename T>
CStringT<T>::CStringT(PCYSTR pch, int nLength)
{
    Assign(m_str, pch, ClampLength(pch, nLength), CP_ACP);
}

template <typename T>
CStringT<T>::CStringT(const CStringT<YCHAR>& src)
{
    Assign(m_str, src.GetString(), src.GetLength(), CP_ACP);
}

template <typename T>
CStringT<T>::CStringT(XCHAR ch, int nRepeat)
{
    // A count of zero or less gives an empty string.
    if (nRepeat > 0)
        m_str.assign(static_cast<size_t>(nRepeat), ch);
}

template <typename T>
CStringT<T>& CStringT<T>::operator=(PCXSTR psz)
{
    SetString(psz);
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator=(PCYSTR psz)
{
    if (psz == nullptr)
        m_str.clear();
    else
        Assign(m_str, psz, CStringT<YCHAR>::StringLength(psz), CP_ACP);
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator=(const CStringT<YCHAR>& src)
{
    Assign(m_str, src.GetString(), src.GetLength(), CP_ACP);
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator=(XCHAR ch)
{
    m_str.assign(1, ch);
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator+=(const CStringT& str)
{
    m_str += str.m_str;
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator+=(PCXSTR psz)
{
    Append(psz);
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator+=(PCYSTR psz)
{
    m_str += CStringT(psz).m_str;
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator+=(XCHAR ch)
{
    m_str += ch;
    return *this;
}

template <typename T>
void CStringT<T>::Empty()
{
    // Swapping with a fresh string releases the storage; clear() would keep the capacity.
    std::basic_string<T>().swap(m_str);
}

template <typename T>
T CStringT<T>::GetAt(int iChar) const
{
    // The index may equal the length, which returns the terminator 0. Anything outside 0..length
    // goes to ZfFailInvalidArgument.
    if (iChar < 0 || iChar > GetLength())
        ZfFailInvalidArgument("CString::GetAt: index outside the string");
    return m_str.c_str()[iChar];
}

template <typename T>
void CStringT<T>::SetAt(int iChar, XCHAR ch)
{
    // Stricter than GetAt: the terminator position cannot be written.
    if (iChar < 0 || iChar >= GetLength())
        ZfFailInvalidArgument("CString::SetAt: index outside the string");
    m_str[static_cast<size_t>(iChar)] = ch;
}

template <typename T>
void CStringT<T>::SetString(PCXSTR psz)
{
    if (psz == nullptr)
        m_str.clear();
    else
        m_str.assign(psz);
}

template <typename T>
void CStringT<T>::SetString(PCXSTR pch, int nLength)
{
    m_str.assign(pch, static_cast<size_t>(ClampLength(pch, nLength)));
}

template <typename T>
void CStringT<T>::Append(PCXSTR psz)
{
    if (psz != nullptr)
        m_str.append(psz);
}

template <typename T>
void CStringT<T>::Append(PCXSTR pch, int nLength)
{
    m_str.append(pch, static_cast<size_t>(ClampLength(pch, nLength)));
}

template <typename T>
void CStringT<T>::Append(const CStringT& str)
{
    m_str += str.m_str;
}

template <typename T>
void CStringT<T>::AppendChar(XCHAR ch)
{
    m_str += ch;
}

// ---------------------------------------------------------------------------------------------
// Substrings

template <typename T>
CStringT<T> CStringT<T>::Left(int nCount) const
{
    // A negative count gives an empty string, and a count at or beyond the length gives a copy of
    // the whole. For example, "abcdef".Left(3) is "abc".
    if (nCount < 0)
        nCount = 0;
    if (nCount >= GetLength())
        return *this;
    return CStringT(m_str.data(), nCount);
}

template <typename T>
CStringT<T> CStringT<T>::Mid(int iFirst) const
{
    // The full length is passed as the count, and Mid clamps it to whatever remains.
    return Mid(iFirst, GetLength());
}

template <typename T>
CStringT<T> CStringT<T>::Mid(int iFirst, int nCount) const
{
    // Both arguments are clamped. For "abcdef", Mid(4, 10) limits the count to 6 - 4 = 2 and gives
    // "ef", while Mid(9, 1) gives an empty string.
    if (iFirst < 0)
        iFirst = 0;
    if (nCount < 0)
        nCount = 0;
    int nLength = GetLength();
    if (iFirst >= nLength)
        return CStringT();
    if (nCount > nLength - iFirst)
        nCount = nLength - iFirst;
    return CStringT(m_str.data() + iFirst, nCount);
}

template <typename T>
CStringT<T> CStringT<T>::Right(int nCount) const
{
    if (nCount < 0)
        nCount = 0;
    int nLength = GetLength();
    if (nCount >= nLength)
        return *this;
    // "abcdef".Right(2) starts at 6 - 2 = 4 and gives "ef".
    return CStringT(m_str.data() + (nLength - nCount), nCount);
}

template <typename T>
CStringT<T> CStringT<T>::SpanIncluding(PCXSTR pszCharSet) const
{
    // A null set matches nothing, so this gives an empty string. SpanExcluding with a null set
    // gives the whole string.
    if (pszCharSet == nullptr)
        return CStringT();
    int n = 0;
    while (n < GetLength() && InSet(m_str[static_cast<size_t>(n)], pszCharSet))
        ++n;
    return Left(n);
}

template <typename T>
CStringT<T> CStringT<T>::SpanExcluding(PCXSTR pszCharSet) const
{
    if (pszCharSet == nullptr)
        return *this;
    int n = 0;
    while (n < GetLength() && !InSet(m_str[static_cast<size_t>(n)], pszCharSet))
        ++n;
    return Left(n);
}

template <typename T>
CStringT<T> CStringT<T>::Tokenize(PCXSTR pszTokens, int& iStart) const
{
    // Delimiters before a token are skipped, and an empty token is never returned except at the
    // end. Tracing "a,,b" with "," from 0: "a" (next start 2), then "b" (next start 5), then an
    // empty string with iStart set to -1.
    int nLength = GetLength();
    if (iStart < 0 || iStart >= nLength) {
        iStart = -1;
        return CStringT();
    }
    if (pszTokens == nullptr || *pszTokens == 0) {
        // No delimiters: the rest is one token.
        CStringT rest = Mid(iStart);
        // Setting the start to the length makes the next call end with -1.
        iStart = nLength;
        return rest;
    }
    int iFrom = iStart;
    while (iFrom < nLength && InSet(m_str[static_cast<size_t>(iFrom)], pszTokens))
        ++iFrom;
    if (iFrom >= nLength) {
        iStart = -1;
        return CStringT();
    }
    int iEnd = iFrom;
    while (iEnd < nLength && !InSet(m_str[static_cast<size_t>(iEnd)], pszTokens))
        ++iEnd;
    // Past the delimiter that ended the token.
    iStart = iEnd + 1;
    return Mid(iFrom, iEnd - iFrom);
}

// ---------------------------------------------------------------------------------------------
// Searching

template <typename T>
int CStringT<T>::Find(XCHAR ch, int iStart) const
{
    if (iStart < 0)
        iStart = 0;
    // A start at or past the end finds nothing. A negative start searches from 0.
    if (iStart >= GetLength())
        return -1;
    size_t at = m_str.find(ch, static_cast<size_t>(iStart));
    return at == std::basic_string<T>::npos ? -1 : static_cast<int>(at);
}

template <typename T>
int CStringT<T>::Find(PCXSTR pszSub, int iStart) const
{
    if (pszSub == nullptr)
        return -1;
    if (iStart < 0)
        iStart = 0;
    // The start may equal the length, so an empty substring is found at the end of the string.
    if (iStart > GetLength())
        return -1;
    size_t at = m_str.find(pszSub, static_cast<size_t>(iStart));
    return at == std::basic_string<T>::npos ? -1 : static_cast<int>(at);
}

template <typename T>
int CStringT<T>::ReverseFind(XCHAR ch) const
{
    // Searches the whole string for the last occurrence.
    size_t at = m_str.rfind(ch);
    return at == std::basic_string<T>::npos ? -1 : static_cast<int>(at);
}

template <typename T>
int CStringT<T>::FindOneOf(PCXSTR pszCharSet) const
{
    // A null or empty set finds nothing.
    if (pszCharSet == nullptr || *pszCharSet == 0)
        return -1;
    size_t at = m_str.find_first_of(pszCharSet);
    return at == std::basic_string<T>::npos ? -1 : static_cast<int>(at);
}

// ---------------------------------------------------------------------------------------------
// Editing

template <typename T>
int CStringT<T>::Replace(XCHAR chOld, XCHAR chNew)
{
    int n = 0;
    for (T& c : m_str) {
        if (c == chOld) {
            c = chNew;
            ++n;
        }
    }
    return n;
}

template <typename T>
int CStringT<T>::Replace(PCXSTR pszOld, PCXSTR pszNew)
{
    // Matches are found left to right without overlap, and the search resumes after each replaced
    // span, so new text is never scanned again. Replacing "aa" with "b" in "aaa" gives "ba" and
    // returns 1. A null or empty pszOld does nothing, and a null pszNew deletes the matches.
    int nOld = StringLength(pszOld);
    if (nOld == 0)
        return 0;
    int nNew = StringLength(pszNew);
    int n = 0;
    std::basic_string<T> result;
    size_t from = 0;
    for (size_t at; (at = m_str.find(pszOld, from, static_cast<size_t>(nOld))) != std::basic_string<T>::npos;) {
        result.append(m_str, from, at - from);
        result.append(pszNew ? pszNew : EmptyText(), static_cast<size_t>(nNew));
        from = at + static_cast<size_t>(nOld);
        ++n;
    }
    // m_str is touched only when at least one match was found.
    if (n) {
        result.append(m_str, from, std::basic_string<T>::npos);
        m_str.swap(result);
    }
    return n;
}

template <typename T>
int CStringT<T>::Remove(XCHAR chRemove)
{
    size_t before = m_str.size();
    // std::erase removes every occurrence, and the count is the change in size.
    std::erase(m_str, chRemove);
    return static_cast<int>(before - m_str.size());
}

template <typename T>
int CStringT<T>::Insert(int iIndex, XCHAR ch)
{
    // The index is clamped to 0..length, so an index past the end appends. The result is the new
    // length.
    if (iIndex < 0)
        iIndex = 0;
    if (iIndex > GetLength())
        iIndex = GetLength();
    m_str.insert(static_cast<size_t>(iIndex), 1, ch);
    return GetLength();
}

template <typename T>
int CStringT<T>::Insert(int iIndex, PCXSTR psz)
{
    if (iIndex < 0)
        iIndex = 0;
    if (iIndex > GetLength())
        iIndex = GetLength();
    if (psz != nullptr)
        m_str.insert(static_cast<size_t>(iIndex), psz);
    return GetLength();
}

template <typename T>
int CStringT<T>::Delete(int iIndex, int nCount)
{
    // "abcdef".Delete(4, 10) clamps the count to 2, leaves "abcd" and returns 4. A count of zero
    // or less changes nothing.
    if (iIndex < 0)
        iIndex = 0;
    int nLength = GetLength();
    if (nCount > 0 && iIndex < nLength) {
        if (nCount > nLength - iIndex)
            nCount = nLength - iIndex;
        m_str.erase(static_cast<size_t>(iIndex), static_cast<size_t>(nCount));
    }
    return GetLength();
}

template <typename T>
CStringT<T>& CStringT<T>::MakeUpper()
{
    // Converts in place through the Win32 case mapping. An empty string is skipped, so no
    // zero-length call is made.
    if (!m_str.empty())
        ToUpper(&m_str[0], static_cast<DWORD>(m_str.size()));
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::MakeLower()
{
    if (!m_str.empty())
        ToLower(&m_str[0], static_cast<DWORD>(m_str.size()));
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::MakeReverse()
{
    std::reverse(m_str.begin(), m_str.end());
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::Trim()
{
    // Both ends are trimmed with IsSpace, the right end first.
    return TrimRight().TrimLeft();
}

template <typename T>
CStringT<T>& CStringT<T>::Trim(XCHAR chTarget)
{
    return TrimRight(chTarget).TrimLeft(chTarget);
}

template <typename T>
CStringT<T>& CStringT<T>::Trim(PCXSTR pszTargets)
{
    return TrimRight(pszTargets).TrimLeft(pszTargets);
}

template <typename T>
CStringT<T>& CStringT<T>::TrimLeft()
{
    size_t n = 0;
    while (n < m_str.size() && IsSpace(m_str[n]))
        ++n;
    m_str.erase(0, n);
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimLeft(XCHAR chTarget)
{
    size_t n = 0;
    while (n < m_str.size() && m_str[n] == chTarget)
        ++n;
    m_str.erase(0, n);
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimLeft(PCXSTR pszTargets)
{
    // A null or empty set leaves the string unchanged.
    if (pszTargets == nullptr || *pszTargets == 0)
        return *this;
    size_t n = 0;
    while (n < m_str.size() && InSet(m_str[n], pszTargets))
        ++n;
    m_str.erase(0, n);
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimRight()
{
    size_t n = m_str.size();
    while (n > 0 && IsSpace(m_str[n - 1]))
        --n;
    m_str.resize(n);
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimRight(XCHAR chTarget)
{
    size_t n = m_str.size();
    while (n > 0 && m_str[n - 1] == chTarget)
        --n;
    m_str.resize(n);
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimRight(PCXSTR pszTargets)
{
    if (pszTargets == nullptr || *pszTargets == 0)
        return *this;
    size_t n = m_str.size();
    while (n > 0 && InSet(m_str[n - 1], pszTargets))
        --n;
    m_str.resize(n);
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Comparison

template <typename T>
int CStringT<T>::Compare(PCXSTR psz) const
{
    // Stops at the first differing unit or at the shared terminator. A prefix compares lower
    // because its 0 meets a nonzero unit: "ab" against "abc" gives -1. Unsigned units put a byte
    // 0xE9 above 'z' (0x7A).
    if (psz == nullptr)
        psz = EmptyText();
    // Code units compare unsigned, as the C runtime's string compare does.
    using U = std::make_unsigned_t<T>;
    const T* a = m_str.c_str();
    for (;; ++a, ++psz) {
        U ua = static_cast<U>(*a), ub = static_cast<U>(*psz);
        if (ua != ub)
            return ua < ub ? -1 : 1;
        if (ua == 0)
            return 0;
    }
}

template <typename T>
int CStringT<T>::CompareNoCase(PCXSTR psz) const
{
    if (psz == nullptr)
        psz = EmptyText();
    const T* a = m_str.c_str();
    for (;; ++a, ++psz) {
        // "Apple" against "apple" gives 0. After folding, '_' (0x5F) compares below every folded
        // letter (0x61 to 0x7A), so "A_" against "Aa" gives -1.
        unsigned ua = FoldCase(*a), ub = FoldCase(*psz);
        if (ua != ub)
            return ua < ub ? -1 : 1;
        if (ua == 0)
            return 0;
    }
}

template <typename T>
int CStringT<T>::Collate(PCXSTR psz) const
{
    // Uses linguistic order in the user's default locale rather than code-unit order. A null
    // argument is treated as an empty string.
    return CollateText(m_str.c_str(), psz ? psz : EmptyText(), 0);
}

template <typename T>
int CStringT<T>::CollateNoCase(PCXSTR psz) const
{
    return CollateText(m_str.c_str(), psz ? psz : EmptyText(), NORM_IGNORECASE);
}

// ---------------------------------------------------------------------------------------------
// Formatting

template <typename T>
void CStringT<T>::FormatV(PCXSTR pszFormat, va_list args)
{
    // Clearing first lets FormatV share the append path. A null format is formatted as an empty
    // string.
    m_str.clear();
    AppendFormatV(pszFormat, args);
}

template <typename T>
void CStringT<T>::AppendFormatV(PCXSTR pszFormat, va_list args)
{
    zf::FormatVa(m_str, pszFormat ? pszFormat : EmptyText(), args);
}

// ---------------------------------------------------------------------------------------------
// Buffer access

template <typename T>
T* CStringT<T>::GetBuffer()
{
    // Hands out m_str's own storage. The pointer holds only until the string next changes.
    return &m_str[0];
}

template <typename T>
T* CStringT<T>::GetBuffer(int nMinBufferLength)
{
    // Grows the string, zero-filled, only when the request is longer, and never shrinks it. Call
    // ReleaseBuffer after writing to set the real length.
    if (nMinBufferLength > GetLength())
        m_str.resize(static_cast<size_t>(nMinBufferLength));
    return &m_str[0];
}

template <typename T>
T* CStringT<T>::GetBufferSetLength(int nLength)
{
    // A negative length is treated as 0.
    m_str.resize(static_cast<size_t>(nLength < 0 ? 0 : nLength));
    return &m_str[0];
}

// -1 measures up to the first zero. After GetBuffer(260) and writing "abc" plus its terminator,
// the length becomes 3. An explicit length is clamped to the current length, so this never grows
// the string.
template <typename T>
void CStringT<T>::ReleaseBuffer(int nNewLength)
{
    // The buffer always ends with a terminator one past its size, so the search is bounded.
    if (nNewLength < 0)
        nNewLength = StringLength(m_str.c_str());
    else if (nNewLength > GetLength())
        nNewLength = GetLength();
    m_str.resize(static_cast<size_t>(nNewLength));
}

template <typename T>
void CStringT<T>::ReleaseBufferSetLength(int nNewLength)
{
    // A negative length becomes 0 instead of meaning "measure".
    ReleaseBuffer(nNewLength < 0 ? 0 : nNewLength);
}

template <typename T>
void CStringT<T>::Preallocate(int nLength)
{
    // Only reserves capacity; the length does not change.
    if (nLength > 0)
        m_str.reserve(static_cast<size_t>(nLength));
}

template <typename T>
void CStringT<T>::FreeExtra()
{
    m_str.shrink_to_fit();
}

// ---------------------------------------------------------------------------------------------
// Resources and BSTRs

template <typename T>
BOOL CStringT<T>::LoadString(UINT nID)
{
    // Loads from the module AfxGetResourceHandle returns.
    return LoadString(AfxGetResourceHandle(), nID);
}

template <typename T>
BOOL CStringT<T>::LoadString(HINSTANCE hInstance, UINT nID)
{
    const wchar_t* pText = nullptr;
    int nLength = 0;
    if (!FindStringResource(hInstance, nID, pText, nLength))
        return FALSE;
    // Narrow strings are converted from UTF-16 with the ANSI code page, and wide strings are
    // copied. On failure, FALSE is returned before anything is assigned, so the old text stays.
    Assign(m_str, pText, nLength, CP_ACP);
    return TRUE;
}

template <typename T>
BSTR CStringT<T>::AllocSysString() const
{
    std::wstring wide;
    // Works through UTF-16, with the explicit length keeping embedded zeros. The caller owns the
    // returned BSTR and frees it with SysFreeString.
    Assign(wide, m_str.data(), GetLength(), CP_ACP);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

template <typename T>
BSTR CStringT<T>::SetSysString(BSTR* pbstr) const
{
    std::wstring wide;
    Assign(wide, m_str.data(), GetLength(), CP_ACP);
    // SysReAllocStringLen frees the BSTR already in *pbstr and stores the new one there.
    SysReAllocStringLen(pbstr, wide.data(), static_cast<UINT>(wide.size()));
    return *pbstr;
}

template <typename T>
int CStringT<T>::StringLength(PCXSTR psz)
{
    // A null pointer counts as length 0.
    return psz ? static_cast<int>(std::char_traits<T>::length(psz)) : 0;
}

template <typename T>
typename CStringT<T>::PCXSTR CStringT<T>::EmptyText()
{
    // Stands in wherever a null pointer is passed, so the compare loops and CompareString always
    // have a terminator to read.
    static const T kEmpty[1] = {0};
    return kEmpty;
}

// The member bodies live only in this file, so these two widths are the only ones that link.
template class CStringT<char>;
template class CStringT<wchar_t>;

// ---------------------------------------------------------------------------------------------
// Code-page conversions

CStringW CodePageToWide(const char* psz, UINT codePage)
{
    return CodePageToWide(psz, CStringA::StringLength(psz), codePage);
}

// Measures, then converts straight into a buffer sized by GetBufferSetLength. The explicit length
// keeps the terminator out. A null pointer, a zero or negative length, or a failed measurement
// gives an empty string.
CStringW CodePageToWide(const char* pch, int nLength, UINT codePage)
{
    CStringW result;
    if (pch == nullptr || nLength <= 0)
        return result;
    int cch = MultiByteToWideChar(codePage, 0, pch, nLength, nullptr, 0);
    if (cch <= 0)
        return result;
    MultiByteToWideChar(codePage, 0, pch, nLength, result.GetBufferSetLength(cch), cch);
    return result;
}

CStringA WideToCodePage(const wchar_t* psz, UINT codePage)
{
    return WideToCodePage(psz, CStringW::StringLength(psz), codePage);
}

CStringA WideToCodePage(const wchar_t* pch, int nLength, UINT codePage)
{
    CStringA result;
    if (pch == nullptr || nLength <= 0)
        return result;
    // Same two-pass approach in the other direction. The default-character arguments are null, so
    // unmappable characters use the code page's default.
    int cb = WideCharToMultiByte(codePage, 0, pch, nLength, nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return result;
    WideCharToMultiByte(codePage, 0, pch, nLength, result.GetBufferSetLength(cb), cb, nullptr, nullptr);
    return result;
}

CString CodePageToString(const char* psz, UINT codePage)
{
    // Always goes through UTF-16 first. The CString constructor converts again with the ANSI code
    // page only when CString is narrow.
    return CString(CodePageToWide(psz, codePage));
}

CStringA StringToCodePage(LPCTSTR psz, UINT codePage)
{
    // Widens psz first (a plain copy when LPCTSTR is wide), then encodes the result in the
    // requested code page.
    return WideToCodePage(CStringW(psz), codePage);
}

void ZfTraceText(const char* text)
{
    // Sends the text to an attached debugger's output.
    OutputDebugStringA(text);
}

void ZfTraceText(const wchar_t* text)
{
    OutputDebugStringW(text);
}
