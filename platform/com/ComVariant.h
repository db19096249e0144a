// A VARIANT that owns what it holds: cleared on destruction and before every assignment.
#pragma once

#include <windows.h>
#include <oleauto.h>

class CComBSTR;

class CComVariant : public tagVARIANT {
public:
    CComVariant() noexcept { ::VariantInit(this); }
    CComVariant(const VARIANT& varSrc);
    CComVariant(const CComVariant& varSrc);
    CComVariant(CComVariant&& varSrc) noexcept;
    CComVariant(LPCOLESTR lpszSrc);
    CComVariant(LPCSTR lpszSrc);
    CComVariant(const CComBSTR& bstrSrc);
    CComVariant(bool bSrc);
    // VT_INT may be asked for instead of VT_I4.
    CComVariant(int nSrc, VARTYPE vtSrc = VT_I4);
    // VT_ERROR may be asked for instead of VT_I4.
    CComVariant(long nSrc, VARTYPE vtSrc = VT_I4);
    CComVariant(BYTE nSrc);
    CComVariant(char cSrc);
    CComVariant(short nSrc);
    CComVariant(unsigned short nSrc);
    // VT_UINT may be asked for instead of VT_UI4.
    CComVariant(unsigned int nSrc, VARTYPE vtSrc = VT_UI4);
    CComVariant(unsigned long nSrc);
    CComVariant(LONGLONG nSrc);
    CComVariant(ULONGLONG nSrc);
    CComVariant(float fltSrc);
    CComVariant(double dblSrc, VARTYPE vtSrc = VT_R8);
    CComVariant(CY cySrc);
    // Takes a reference of its own.
    CComVariant(IDispatch* pSrc);
    CComVariant(IUnknown* pSrc);
    ~CComVariant() { Clear(); }

    CComVariant& operator=(const CComVariant& varSrc);
    CComVariant& operator=(CComVariant&& varSrc) noexcept;
    CComVariant& operator=(const VARIANT& varSrc);
    template <class T>
    CComVariant& operator=(T src)
    {
        // Every other assignment is "clear, then hold what the constructor from src would".
        CComVariant tmp(src);
        return *this = static_cast<CComVariant&&>(tmp);
    }

    HRESULT Clear() { return ::VariantClear(this); }
    // Deep copy of pSrc (a BSTR is duplicated, an interface gets a reference).
    HRESULT Copy(const VARIANT* pSrc);
    // Only a VT_BSTR can be copied out (DISP_E_TYPEMISMATCH otherwise).
    HRESULT CopyTo(BSTR* pstrDest) const;
    // Takes over pSrc's contents; pSrc is left VT_EMPTY, nothing is copied.
    HRESULT Attach(VARIANT* pSrc);
    // Hands our contents to pDest (its old contents are cleared); we are left VT_EMPTY.
    HRESULT Detach(VARIANT* pDest);
    // Converts pSrc (or ourselves when null) into vtNew in place.
    HRESULT ChangeType(VARTYPE vtNew, const VARIANT* pSrc = nullptr);

    // Same type and same value; different types never compare equal.
    bool operator==(const VARIANT& varSrc) const;
    bool operator==(const CComVariant& varSrc) const { return *this == static_cast<const VARIANT&>(varSrc); }
    bool operator<(const VARIANT& varSrc) const;
    bool operator>(const VARIANT& varSrc) const;

private:
    void SetError(HRESULT hr) noexcept;
};
