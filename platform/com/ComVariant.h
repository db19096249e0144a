// A VARIANT that owns what it holds: cleared on destruction and before every assignment.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <type_traits>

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
    CComVariant(bool bSrc) : CComVariant() { Hold(VT_BOOL, boolVal, bSrc ? VARIANT_TRUE : VARIANT_FALSE); }
    // VT_INT may be asked for instead of VT_I4.
    CComVariant(int nSrc, VARTYPE vtSrc = VT_I4) : CComVariant() { HoldAs(vtSrc, VT_I4, VT_INT, intVal, nSrc); }
    // VT_ERROR may be asked for instead of VT_I4.
    CComVariant(long nSrc, VARTYPE vtSrc = VT_I4);
    CComVariant(BYTE nSrc) : CComVariant() { Hold(VT_UI1, bVal, nSrc); }
    CComVariant(char cSrc) : CComVariant() { Hold(VT_I1, cVal, cSrc); }
    CComVariant(short nSrc) : CComVariant() { Hold(VT_I2, iVal, nSrc); }
    CComVariant(unsigned short nSrc) : CComVariant() { Hold(VT_UI2, uiVal, nSrc); }
    // VT_UINT may be asked for instead of VT_UI4.
    CComVariant(unsigned int nSrc, VARTYPE vtSrc = VT_UI4) : CComVariant()
    {
        HoldAs(vtSrc, VT_UI4, VT_UINT, uintVal, nSrc);
    }
    CComVariant(unsigned long nSrc) : CComVariant() { Hold(VT_UI4, ulVal, nSrc); }
    CComVariant(LONGLONG nSrc) : CComVariant() { Hold(VT_I8, llVal, nSrc); }
    CComVariant(ULONGLONG nSrc) : CComVariant() { Hold(VT_UI8, ullVal, nSrc); }
    CComVariant(float fltSrc) : CComVariant() { Hold(VT_R4, fltVal, fltSrc); }
    CComVariant(double dblSrc, VARTYPE vtSrc = VT_R8) : CComVariant() { HoldAs(vtSrc, VT_R8, VT_DATE, dblVal, dblSrc); }
    CComVariant(CY cySrc) : CComVariant() { Hold(VT_CY, cyVal, cySrc); }
    // Takes a reference of its own.
    CComVariant(IDispatch* pSrc) : CComVariant() { HoldInterface(VT_DISPATCH, pdispVal, pSrc); }
    CComVariant(IUnknown* pSrc) : CComVariant() { HoldInterface(VT_UNKNOWN, punkVal, pSrc); }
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

    // Every constructor from a value ends in one of these: the tag and the union member it names.
    template <class T>
    void Hold(VARTYPE vtSrc, T& member, std::type_identity_t<T> value) noexcept
    {
        vt = vtSrc;
        member = value;
    }
    // For constructors that let the caller choose between two tags; any other is E_INVALIDARG.
    template <class T>
    void HoldAs(VARTYPE vtSrc, VARTYPE vtA, VARTYPE vtB, T& member, std::type_identity_t<T> value) noexcept
    {
        if (vtSrc != vtA && vtSrc != vtB)
            SetError(E_INVALIDARG);
        else
            Hold(vtSrc, member, value);
    }
    // An interface pointer, with a reference of our own.
    template <class I>
    void HoldInterface(VARTYPE vtSrc, I*& member, I* value) noexcept
    {
        Hold(vtSrc, member, value);
        if (value)
            value->AddRef();
    }
    // A string made for us; null where there was a source means the copy ran out of memory.
    void HoldBSTR(BSTR copy, bool hadSource) noexcept;
};
