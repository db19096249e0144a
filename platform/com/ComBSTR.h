// Owner of one BSTR. A null m_str is the empty string to every comparison, as it is to COM.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cassert>

class CComBSTR {
public:
    CComBSTR() noexcept : m_str(nullptr) {}
    // nSize characters, uninitialised; 0 gives no string.
    explicit CComBSTR(int nSize);
    CComBSTR(int nSize, LPCOLESTR sz);
    CComBSTR(LPCOLESTR pSrc);
    // Converted from the ANSI code page.
    CComBSTR(LPCSTR pSrc);
    // The GUID's registry text, with braces.
    explicit CComBSTR(REFGUID guid);
    CComBSTR(const CComBSTR& src);
    CComBSTR(CComBSTR&& src) noexcept : m_str(src.m_str) { src.m_str = nullptr; }
    ~CComBSTR() { ::SysFreeString(m_str); }

    CComBSTR& operator=(const CComBSTR& src);
    CComBSTR& operator=(CComBSTR&& src) noexcept;
    CComBSTR& operator=(LPCOLESTR pSrc);
    CComBSTR& operator=(LPCSTR pSrc);

    operator BSTR() const noexcept { return m_str; }
    // For out-parameters; a held string would leak, so it must be empty.
    BSTR* operator&() noexcept
    {
        assert(m_str == nullptr);
        return &m_str;
    }
    bool operator!() const noexcept { return m_str == nullptr; }

    unsigned int Length() const noexcept { return ::SysStringLen(m_str); }
    unsigned int ByteLength() const noexcept { return ::SysStringByteLen(m_str); }

    // A new BSTR with the same bytes (embedded nulls kept); the caller frees it.
    BSTR Copy() const;
    HRESULT CopyTo(BSTR* pbstr) const;
    // The variant must hold nothing that needs clearing; it receives a VT_BSTR copy.
    HRESULT CopyTo(VARIANT* pvarDest) const;

    void Attach(BSTR src) noexcept;
    BSTR Detach() noexcept
    {
        BSTR s = m_str;
        m_str = nullptr;
        return s;
    }
    void Empty() noexcept
    {
        ::SysFreeString(m_str);
        m_str = nullptr;
    }

    HRESULT Append(const CComBSTR& bstrSrc) { return AppendBSTR(bstrSrc.m_str); }
    HRESULT Append(LPCOLESTR lpsz);
    HRESULT Append(LPCSTR lpsz);
    HRESULT Append(LPCOLESTR lpsz, int nLen);
    HRESULT Append(wchar_t ch) { return Append(&ch, 1); }
    HRESULT Append(char ch);
    HRESULT AppendBSTR(BSTR p) { return Append(p, static_cast<int>(::SysStringLen(p))); }
    // Raw bytes: an odd count leaves half a character at the end, as SysAllocStringByteLen does.
    HRESULT AppendBytes(const char* lpsz, int nLen);

    CComBSTR& operator+=(const CComBSTR& bstrSrc)
    {
        AppendBSTR(bstrSrc.m_str);
        return *this;
    }
    CComBSTR& operator+=(LPCOLESTR pszSrc)
    {
        Append(pszSrc);
        return *this;
    }

    // Whole length, embedded nulls included.
    HRESULT ToLower();
    HRESULT ToUpper();

    // From the string table of hInst (the module's own when null).
    bool LoadString(HINSTANCE hInst, UINT nID);
    bool LoadString(UINT nID) { return LoadString(nullptr, nID); }

    // Case-sensitive, length-aware; null equals "".
    bool operator==(const CComBSTR& other) const;
    bool operator<(const CComBSTR& other) const;
    bool operator>(const CComBSTR& other) const { return other < *this; }
    // Against a C string: null equals only null, so an unset BSTR is told apart from "".
    bool operator==(LPCOLESTR psz) const;
    bool operator==(std::nullptr_t) const noexcept { return m_str == nullptr; }

    BSTR m_str;
};
