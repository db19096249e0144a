/*
 * Manages the BSTR held in m_str: constructors and assignments allocate it with the Sys* string
 * functions, and every replacement goes through Attach, which frees the previous string only when
 * the new pointer differs. ANSI text is widened in the ANSI code page by AllocFromAnsi, and copies
 * go by byte length so embedded nulls survive.
 */
#include "ComBSTR.h"

#include "ComModule.h"

#include <cstring>
#include <cwchar>
#include <memory>

namespace {

// ANSI text as a new BSTR; null in, null out.
BSTR AllocFromAnsi(LPCSTR psz, int cb)
{
    if (!psz)
        return nullptr;
    // A null output buffer makes this call only measure; cb is the byte count without the
    // terminator, so the count returned has none either, and SysAllocStringLen adds its own.
    const int cch = ::MultiByteToWideChar(CP_ACP, 0, psz, cb, nullptr, 0);
    // An empty input fails the measuring call with 0, but because cb is also 0 the check lets it
    // through, so "" becomes an empty but non-null BSTR.
    if (cch <= 0 && cb != 0)
        return nullptr;
    BSTR s = ::SysAllocStringLen(nullptr, static_cast<UINT>(cch));
    if (s && cch > 0)
        ::MultiByteToWideChar(CP_ACP, 0, psz, cb, s, cch);
    return s;
}

} // namespace

CComBSTR::CComBSTR(int nSize) : m_str(nullptr)
{
    if (nSize > 0)
        m_str = ::SysAllocStringLen(nullptr, static_cast<UINT>(nSize));
}

CComBSTR::CComBSTR(int nSize, LPCOLESTR sz) : m_str(nullptr)
{
    // A null sz with nSize 0 or less gives no string, a non-null sz with nSize 0 or less gives an
    // empty BSTR, and a positive nSize copies that many characters from sz, or leaves them
    // uninitialised when sz is null.
    if (nSize > 0 || sz)
        m_str = ::SysAllocStringLen(sz, nSize > 0 ? static_cast<UINT>(nSize) : 0);
}

CComBSTR::CComBSTR(LPCOLESTR pSrc) : m_str(pSrc ? ::SysAllocString(pSrc) : nullptr) {}

CComBSTR::CComBSTR(LPCSTR pSrc) : m_str(AllocFromAnsi(pSrc, static_cast<int>(pSrc ? std::strlen(pSrc) : 0))) {}

CComBSTR::CComBSTR(REFGUID guid) : m_str(nullptr)
{
    OLECHAR text[64];
    if (::StringFromGUID2(guid, text, 64) > 0)
        m_str = ::SysAllocString(text);
}

CComBSTR::CComBSTR(const CComBSTR& src) : m_str(src.Copy()) {}

CComBSTR& CComBSTR::operator=(const CComBSTR& src)
{
    if (m_str != src.m_str)
        Attach(src.Copy());
    return *this;
}

CComBSTR& CComBSTR::operator=(CComBSTR&& src) noexcept
{
    if (this != std::addressof(src))
        Attach(src.Detach());
    return *this;
}

CComBSTR& CComBSTR::operator=(LPCOLESTR pSrc)
{
    if (pSrc != m_str)
        Attach(pSrc ? ::SysAllocString(pSrc) : nullptr);
    return *this;
}

CComBSTR& CComBSTR::operator=(LPCSTR pSrc)
{
    Attach(AllocFromAnsi(pSrc, static_cast<int>(pSrc ? std::strlen(pSrc) : 0)));
    return *this;
}

BSTR CComBSTR::Copy() const
{
    if (!m_str)
        return nullptr;
    // Going by byte length keeps embedded nulls and an odd trailing byte.
    return ::SysAllocStringByteLen(reinterpret_cast<LPCSTR>(m_str), ::SysStringByteLen(m_str));
}

HRESULT CComBSTR::CopyTo(BSTR* pbstr) const
{
    if (!pbstr)
        return E_POINTER;
    *pbstr = Copy();
    // A null source copies to null with S_OK; only a failed copy of an existing string reports
    // E_OUTOFMEMORY.
    return (m_str && !*pbstr) ? E_OUTOFMEMORY : S_OK;
}

HRESULT CComBSTR::CopyTo(VARIANT* pvarDest) const
{
    if (!pvarDest)
        return E_POINTER;
    pvarDest->vt = VT_BSTR;
    pvarDest->bstrVal = Copy();
    if (m_str && !pvarDest->bstrVal) {
        pvarDest->vt = VT_EMPTY;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CComBSTR::Attach(BSTR src) noexcept
{
    // Attaching the pointer already held must not free it, since m_str would then dangle.
    if (m_str != src) {
        ::SysFreeString(m_str);
        m_str = src;
    }
}

HRESULT CComBSTR::Append(LPCOLESTR lpsz)
{
    return Append(lpsz, lpsz ? static_cast<int>(std::wcslen(lpsz)) : 0);
}

HRESULT CComBSTR::Append(LPCSTR lpsz)
{
    if (!lpsz)
        return S_OK;
    // "" widens to an empty BSTR, so nothing is appended but the call succeeds.
    CComBSTR wide(lpsz);
    if (!wide)
        return E_OUTOFMEMORY;
    return AppendBSTR(wide.m_str);
}

HRESULT CComBSTR::Append(char ch)
{
    const char text[2] = {ch, 0};
    return Append(text);
}

HRESULT CComBSTR::Append(LPCOLESTR lpsz, int nLen)
{
    if (nLen < 0)
        return E_INVALIDARG;
    // Appending nothing to an empty object still leaves a real (empty) string behind.
    if (!lpsz || (m_str && nLen == 0))
        return S_OK;
    // For m_str "abc" and nLen 2, have is 3 and 5 characters are allocated; a null m_str gives
    // have 0.
    const UINT have = ::SysStringLen(m_str);
    BSTR joined = ::SysAllocStringLen(nullptr, have + static_cast<UINT>(nLen));
    if (!joined)
        return E_OUTOFMEMORY;
    if (have)
        std::memcpy(joined, m_str, have * sizeof(OLECHAR));
    // memmove: lpsz may point into our own string.
    std::memmove(joined + have, lpsz, static_cast<size_t>(nLen) * sizeof(OLECHAR));
    joined[have + static_cast<UINT>(nLen)] = 0;
    Attach(joined);
    return S_OK;
}

HRESULT CComBSTR::AppendBytes(const char* lpsz, int nLen)
{
    if (nLen < 0)
        return E_INVALIDARG;
    if (!lpsz || nLen == 0)
        return S_OK;
    const UINT have = ::SysStringByteLen(m_str);
    BSTR joined = ::SysAllocStringByteLen(nullptr, have + static_cast<UINT>(nLen));
    if (!joined)
        return E_OUTOFMEMORY;
    char* bytes = reinterpret_cast<char*>(joined);
    if (have)
        std::memcpy(bytes, m_str, have);
    std::memmove(bytes + have, lpsz, static_cast<size_t>(nLen));
    Attach(joined);
    return S_OK;
}

HRESULT CComBSTR::ToLower()
{
    // Both case methods return S_OK whether or not a string is held.
    if (m_str)
        ::CharLowerBuffW(m_str, ::SysStringLen(m_str));
    return S_OK;
}

HRESULT CComBSTR::ToUpper()
{
    if (m_str)
        ::CharUpperBuffW(m_str, ::SysStringLen(m_str));
    return S_OK;
}

bool CComBSTR::LoadString(HINSTANCE hInst, UINT nID)
{
    if (!hInst)
        hInst = g_ComModule.GetResourceInstance();
    // With a zero buffer size LoadStringW hands back a read-only pointer into the resource.
    LPCWSTR text = nullptr;
    const int cch = ::LoadStringW(hInst, nID, reinterpret_cast<LPWSTR>(&text), 0);
    if (cch <= 0 || !text) {
        Empty();
        return false;
    }
    // The resource text is copied by the returned length cch, not up to a terminator.
    BSTR s = ::SysAllocStringLen(text, static_cast<UINT>(cch));
    Attach(s);
    return s != nullptr;
}

bool CComBSTR::operator==(const CComBSTR& other) const
{
    // Flags 0 make the comparison case-sensitive; an error from VarBstrCmp counts as not equal,
    // and in operator< as not less.
    return ::VarBstrCmp(m_str, other.m_str, LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_EQ);
}

bool CComBSTR::operator<(const CComBSTR& other) const
{
    return ::VarBstrCmp(m_str, other.m_str, LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_LT);
}

bool CComBSTR::operator==(LPCOLESTR psz) const
{
    if (!m_str || !psz)
        return m_str == nullptr && psz == nullptr;
    // wcscmp stops at the first null character, so text after an embedded null is not compared.
    return std::wcscmp(m_str, psz) == 0;
}
