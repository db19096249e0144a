// The framework's string: one template over the character type with value semantics.
// CStringW holds UTF-16, CStringA holds bytes in some code page (the ANSI code page unless the
// caller says otherwise), CString follows TCHAR.
//
// Conversions between the widths go through the ANSI code page (CP_ACP), as the constructors and
// assignments from the other width do. For any other code page (949, UTF-8, ...) use
// CodePageToWide / WideToCodePage below.
//
// Format takes its arguments through a variadic template, so CString arguments can be passed for
// %s directly. Never pass a CString through a C "..." parameter list: gcc accepts it silently and
// hands over the object, not the text; pass GetString() (or cast to LPCTSTR) there instead.
#pragma once

#include "ZfDefs.h"
#include "ZfFormat.h"

#include <oleauto.h>
#include <concepts>
#include <string>

template <typename T>
class CStringT {
public:
    static_assert(std::is_same_v<T, char> || std::is_same_v<T, wchar_t>, "char or wchar_t only");

    typedef T XCHAR;
    typedef T* PXSTR;
    typedef const T* PCXSTR;
    typedef std::conditional_t<std::is_same_v<T, char>, wchar_t, char> YCHAR;
    typedef YCHAR* PYSTR;
    typedef const YCHAR* PCYSTR;

    CStringT() noexcept {}
    CStringT(const CStringT& src) = default;
    CStringT(CStringT&& src) noexcept = default;
    // A null pointer gives an empty string; MAKEINTRESOURCE(id) loads string resource id.
    CStringT(PCXSTR psz);
    CStringT(PCXSTR pch, int nLength);
    // From the other width, through the ANSI code page.
    CStringT(PCYSTR psz);
    CStringT(PCYSTR pch, int nLength);
    CStringT(const CStringT<YCHAR>& src);
    explicit CStringT(XCHAR ch, int nRepeat = 1);
    ~CStringT() = default;

    CStringT& operator=(const CStringT& src) = default;
    CStringT& operator=(CStringT&& src) noexcept = default;
    CStringT& operator=(PCXSTR psz);
    CStringT& operator=(PCYSTR psz);
    CStringT& operator=(const CStringT<YCHAR>& src);
    CStringT& operator=(XCHAR ch);

    CStringT& operator+=(const CStringT& str);
    CStringT& operator+=(PCXSTR psz);
    CStringT& operator+=(PCYSTR psz);
    CStringT& operator+=(XCHAR ch);

    // Size and access
    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty();
    XCHAR GetAt(int iChar) const;
    void SetAt(int iChar, XCHAR ch);
    template <std::integral I>
    XCHAR operator[](I iChar) const { return GetAt(static_cast<int>(iChar)); }
    operator PCXSTR() const { return m_str.c_str(); }
    PCXSTR GetString() const { return m_str.c_str(); }

    void SetString(PCXSTR psz);
    void SetString(PCXSTR pch, int nLength);
    void Append(PCXSTR psz);
    void Append(PCXSTR pch, int nLength);
    void Append(const CStringT& str);
    void AppendChar(XCHAR ch);

    // Substrings (counts are clamped to the string)
    CStringT Left(int nCount) const;
    CStringT Mid(int iFirst) const;
    CStringT Mid(int iFirst, int nCount) const;
    CStringT Right(int nCount) const;
    CStringT SpanIncluding(PCXSTR pszCharSet) const;
    CStringT SpanExcluding(PCXSTR pszCharSet) const;
    // Next token after iStart, skipping leading delimiters; iStart becomes -1 when none is left.
    CStringT Tokenize(PCXSTR pszTokens, int& iStart) const;

    // Searching: index or -1
    int Find(XCHAR ch, int iStart = 0) const;
    int Find(PCXSTR pszSub, int iStart = 0) const;
    int ReverseFind(XCHAR ch) const;
    int FindOneOf(PCXSTR pszCharSet) const;

    // Editing; counts and new lengths are returned as the framework does
    int Replace(XCHAR chOld, XCHAR chNew);
    int Replace(PCXSTR pszOld, PCXSTR pszNew);
    int Remove(XCHAR chRemove);
    int Insert(int iIndex, XCHAR ch);
    int Insert(int iIndex, PCXSTR psz);
    int Delete(int iIndex, int nCount = 1);
    CStringT& MakeUpper();
    CStringT& MakeLower();
    CStringT& MakeReverse();
    CStringT& Trim();
    CStringT& Trim(XCHAR chTarget);
    CStringT& Trim(PCXSTR pszTargets);
    CStringT& TrimLeft();
    CStringT& TrimLeft(XCHAR chTarget);
    CStringT& TrimLeft(PCXSTR pszTargets);
    CStringT& TrimRight();
    CStringT& TrimRight(XCHAR chTarget);
    CStringT& TrimRight(PCXSTR pszTargets);

    // Comparison: <0, 0, >0. Compare is ordinal; CompareNoCase folds case, then compares
    // ordinally; Collate uses the user's locale.
    int Compare(PCXSTR psz) const;
    int CompareNoCase(PCXSTR psz) const;
    int Collate(PCXSTR psz) const;
    int CollateNoCase(PCXSTR psz) const;

    // Formatting (see ZfFormat.h for the grammar)
    template <class... A>
    void Format(PCXSTR pszFormat, const A&... args)
    {
        const zf::FormatArg list[] = {zf::FormatArg(args)..., zf::FormatArg()};
        m_str.clear();
        zf::FormatArgs(m_str, pszFormat ? pszFormat : EmptyText(), list, sizeof...(A));
    }
    template <class... A>
    void Format(UINT nFormatID, const A&... args)
    {
        CStringT format;
        if (format.LoadString(nFormatID))
            Format(format.GetString(), args...);
        else
            Empty();
    }
    template <class... A>
    void AppendFormat(PCXSTR pszFormat, const A&... args)
    {
        const zf::FormatArg list[] = {zf::FormatArg(args)..., zf::FormatArg()};
        zf::FormatArgs(m_str, pszFormat ? pszFormat : EmptyText(), list, sizeof...(A));
    }
    void FormatV(PCXSTR pszFormat, va_list args);
    void AppendFormatV(PCXSTR pszFormat, va_list args);

    // Direct buffer access. GetBuffer(n) returns room for at least n characters plus the
    // terminator; ReleaseBuffer(-1) takes the length up to the first terminator.
    PXSTR GetBuffer();
    PXSTR GetBuffer(int nMinBufferLength);
    PXSTR GetBufferSetLength(int nLength);
    void ReleaseBuffer(int nNewLength = -1);
    void ReleaseBufferSetLength(int nNewLength);
    void Preallocate(int nLength);
    void FreeExtra();
    int GetAllocLength() const { return static_cast<int>(m_str.capacity()); }

    // String table of AfxGetResourceHandle() or of the given module; FALSE when missing.
    BOOL LoadString(UINT nID);
    BOOL LoadString(HINSTANCE hInstance, UINT nID);

    // A new BSTR with the text (converted through the ANSI code page for CStringA); the caller
    // frees it with SysFreeString.
    BSTR AllocSysString() const;
    BSTR SetSysString(BSTR* pbstr) const;

    static int StringLength(PCXSTR psz);

    // Comparison and concatenation operators (found through the string argument).
    friend bool operator==(const CStringT& a, const CStringT& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CStringT& a, PCXSTR b) { return a.Compare(b) == 0; }
    friend bool operator==(PCXSTR a, const CStringT& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const CStringT& a, const CStringT& b) { return !(a == b); }
    friend bool operator!=(const CStringT& a, PCXSTR b) { return !(a == b); }
    friend bool operator!=(PCXSTR a, const CStringT& b) { return !(a == b); }
    friend bool operator<(const CStringT& a, const CStringT& b) { return a.Compare(b) < 0; }
    friend bool operator<(const CStringT& a, PCXSTR b) { return a.Compare(b) < 0; }
    friend bool operator<(PCXSTR a, const CStringT& b) { return b.Compare(a) > 0; }
    friend bool operator>(const CStringT& a, const CStringT& b) { return a.Compare(b) > 0; }
    friend bool operator>(const CStringT& a, PCXSTR b) { return a.Compare(b) > 0; }
    friend bool operator>(PCXSTR a, const CStringT& b) { return b.Compare(a) < 0; }
    friend bool operator<=(const CStringT& a, const CStringT& b) { return a.Compare(b) <= 0; }
    friend bool operator<=(const CStringT& a, PCXSTR b) { return a.Compare(b) <= 0; }
    friend bool operator<=(PCXSTR a, const CStringT& b) { return b.Compare(a) >= 0; }
    friend bool operator>=(const CStringT& a, const CStringT& b) { return a.Compare(b) >= 0; }
    friend bool operator>=(const CStringT& a, PCXSTR b) { return a.Compare(b) >= 0; }
    friend bool operator>=(PCXSTR a, const CStringT& b) { return b.Compare(a) <= 0; }

    friend CStringT operator+(const CStringT& a, const CStringT& b) { CStringT r(a); r += b; return r; }
    friend CStringT operator+(const CStringT& a, PCXSTR b) { CStringT r(a); r += b; return r; }
    friend CStringT operator+(PCXSTR a, const CStringT& b) { CStringT r(a); r += b; return r; }
    friend CStringT operator+(const CStringT& a, XCHAR b) { CStringT r(a); r += b; return r; }
    friend CStringT operator+(XCHAR a, const CStringT& b) { CStringT r(a); r += b; return r; }
    friend CStringT operator+(CStringT&& a, const CStringT& b) { a += b; return std::move(a); }
    friend CStringT operator+(CStringT&& a, PCXSTR b) { a += b; return std::move(a); }
    friend CStringT operator+(CStringT&& a, XCHAR b) { a += b; return std::move(a); }

private:
    static PCXSTR EmptyText();
    void LoadFromResourcePointer(PCXSTR psz);

    std::basic_string<T> m_str;
};

extern template class CStringT<char>;
extern template class CStringT<wchar_t>;

typedef CStringT<wchar_t> CStringW;
typedef CStringT<char> CStringA;
#ifdef UNICODE
typedef CStringW CString;
#else
typedef CStringA CString;
#endif

// Conversions through a named code page (CP_ACP, 949, CP_UTF8, ...). A null pointer gives an
// empty string; bytes or characters the code page cannot express become the code page's default
// character (or U+FFFD when decoding).
CStringW CodePageToWide(const char* psz, UINT codePage);
CStringW CodePageToWide(const char* pch, int nLength, UINT codePage);
CStringA WideToCodePage(const wchar_t* psz, UINT codePage);
CStringA WideToCodePage(const wchar_t* pch, int nLength, UINT codePage);

// The same for TCHAR text (a wide CString in the normal build, an ANSI one in the narrow build).
CString CodePageToString(const char* psz, UINT codePage);
CStringA StringToCodePage(LPCTSTR psz, UINT codePage);

// TRACE(format, ...) sends formatted text to the debugger output in debug builds only.
void ZfTraceText(const char* text);
void ZfTraceText(const wchar_t* text);

template <class... A>
inline void ZfTrace([[maybe_unused]] const char* format, [[maybe_unused]] const A&... args)
{
#ifdef _DEBUG
    CStringA s;
    s.Format(format, args...);
    ZfTraceText(s.GetString());
#endif
}
template <class... A>
inline void ZfTrace([[maybe_unused]] const wchar_t* format, [[maybe_unused]] const A&... args)
{
#ifdef _DEBUG
    CStringW s;
    s.Format(format, args...);
    ZfTraceText(s.GetString());
#endif
}

#ifndef TRACE
#define TRACE ZfTrace
#define TRACE0(sz) ZfTrace(sz)
#define TRACE1(sz, a) ZfTrace(sz, a)
#define TRACE2(sz, a, b) ZfTrace(sz, a, b)
#define TRACE3(sz, a, b, c) ZfTrace(sz, a, b, c)
#endif
