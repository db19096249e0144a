#include "ComVariant.h"

#include "ComBSTR.h"

#include <cstring>

void CComVariant::SetError(HRESULT hr) noexcept
{
    vt = VT_ERROR;
    scode = hr;
}

CComVariant::CComVariant(const VARIANT& varSrc)
{
    ::VariantInit(this);
    Copy(&varSrc);
}

CComVariant::CComVariant(const CComVariant& varSrc) : CComVariant(static_cast<const VARIANT&>(varSrc)) {}

CComVariant::CComVariant(CComVariant&& varSrc) noexcept
{
    std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&varSrc), sizeof(VARIANT));
    varSrc.vt = VT_EMPTY;
}

CComVariant::CComVariant(LPCOLESTR lpszSrc)
{
    ::VariantInit(this);
    vt = VT_BSTR;
    bstrVal = ::SysAllocString(lpszSrc);
    if (!bstrVal && lpszSrc)
        SetError(E_OUTOFMEMORY);
}

CComVariant::CComVariant(LPCSTR lpszSrc)
{
    ::VariantInit(this);
    CComBSTR text(lpszSrc);
    vt = VT_BSTR;
    bstrVal = text.Detach();
    if (!bstrVal && lpszSrc)
        SetError(E_OUTOFMEMORY);
}

CComVariant::CComVariant(const CComBSTR& bstrSrc)
{
    ::VariantInit(this);
    vt = VT_BSTR;
    bstrVal = bstrSrc.Copy();
    if (!bstrVal && bstrSrc.m_str)
        SetError(E_OUTOFMEMORY);
}

CComVariant::CComVariant(bool bSrc)
{
    ::VariantInit(this);
    vt = VT_BOOL;
    boolVal = bSrc ? VARIANT_TRUE : VARIANT_FALSE;
}

CComVariant::CComVariant(int nSrc, VARTYPE vtSrc)
{
    ::VariantInit(this);
    if (vtSrc != VT_I4 && vtSrc != VT_INT) {
        SetError(E_INVALIDARG);
        return;
    }
    vt = vtSrc;
    intVal = nSrc;
}

CComVariant::CComVariant(long nSrc, VARTYPE vtSrc)
{
    ::VariantInit(this);
    if (vtSrc == VT_ERROR) {
        SetError(nSrc);
        return;
    }
    if (vtSrc != VT_I4) {
        SetError(E_INVALIDARG);
        return;
    }
    vt = VT_I4;
    lVal = nSrc;
}

CComVariant::CComVariant(BYTE nSrc)
{
    ::VariantInit(this);
    vt = VT_UI1;
    bVal = nSrc;
}

CComVariant::CComVariant(char cSrc)
{
    ::VariantInit(this);
    vt = VT_I1;
    cVal = cSrc;
}

CComVariant::CComVariant(short nSrc)
{
    ::VariantInit(this);
    vt = VT_I2;
    iVal = nSrc;
}

CComVariant::CComVariant(unsigned short nSrc)
{
    ::VariantInit(this);
    vt = VT_UI2;
    uiVal = nSrc;
}

CComVariant::CComVariant(unsigned int nSrc, VARTYPE vtSrc)
{
    ::VariantInit(this);
    if (vtSrc != VT_UI4 && vtSrc != VT_UINT) {
        SetError(E_INVALIDARG);
        return;
    }
    vt = vtSrc;
    uintVal = nSrc;
}

CComVariant::CComVariant(unsigned long nSrc)
{
    ::VariantInit(this);
    vt = VT_UI4;
    ulVal = nSrc;
}

CComVariant::CComVariant(LONGLONG nSrc)
{
    ::VariantInit(this);
    vt = VT_I8;
    llVal = nSrc;
}

CComVariant::CComVariant(ULONGLONG nSrc)
{
    ::VariantInit(this);
    vt = VT_UI8;
    ullVal = nSrc;
}

CComVariant::CComVariant(float fltSrc)
{
    ::VariantInit(this);
    vt = VT_R4;
    fltVal = fltSrc;
}

CComVariant::CComVariant(double dblSrc, VARTYPE vtSrc)
{
    ::VariantInit(this);
    if (vtSrc != VT_R8 && vtSrc != VT_DATE) {
        SetError(E_INVALIDARG);
        return;
    }
    vt = vtSrc;
    dblVal = dblSrc;
}

CComVariant::CComVariant(CY cySrc)
{
    ::VariantInit(this);
    vt = VT_CY;
    cyVal = cySrc;
}

CComVariant::CComVariant(IDispatch* pSrc)
{
    ::VariantInit(this);
    vt = VT_DISPATCH;
    pdispVal = pSrc;
    if (pdispVal)
        pdispVal->AddRef();
}

CComVariant::CComVariant(IUnknown* pSrc)
{
    ::VariantInit(this);
    vt = VT_UNKNOWN;
    punkVal = pSrc;
    if (punkVal)
        punkVal->AddRef();
}

CComVariant& CComVariant::operator=(const CComVariant& varSrc)
{
    if (this != &varSrc)
        Copy(&varSrc);
    return *this;
}

CComVariant& CComVariant::operator=(CComVariant&& varSrc) noexcept
{
    if (this != &varSrc) {
        Clear();
        std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&varSrc), sizeof(VARIANT));
        varSrc.vt = VT_EMPTY;
    }
    return *this;
}

CComVariant& CComVariant::operator=(const VARIANT& varSrc)
{
    if (static_cast<const VARIANT*>(this) != &varSrc)
        Copy(&varSrc);
    return *this;
}

HRESULT CComVariant::Copy(const VARIANT* pSrc)
{
    if (!pSrc)
        return E_POINTER;
    if (pSrc == this)
        return S_OK;
    // VariantCopy clears us first; on failure we hold the error instead of a half copy.
    const HRESULT hr = ::VariantCopy(this, const_cast<VARIANT*>(pSrc));
    if (FAILED(hr))
        SetError(hr);
    return hr;
}

HRESULT CComVariant::CopyTo(BSTR* pstrDest) const
{
    if (!pstrDest)
        return E_POINTER;
    if (vt != VT_BSTR)
        return DISP_E_TYPEMISMATCH;
    *pstrDest = bstrVal ? ::SysAllocStringByteLen(reinterpret_cast<LPCSTR>(bstrVal), ::SysStringByteLen(bstrVal))
                        : nullptr;
    return (bstrVal && !*pstrDest) ? E_OUTOFMEMORY : S_OK;
}

HRESULT CComVariant::Attach(VARIANT* pSrc)
{
    if (!pSrc)
        return E_INVALIDARG;
    if (pSrc == this)
        return S_OK;
    const HRESULT hr = Clear();
    if (FAILED(hr))
        return hr;
    std::memcpy(static_cast<VARIANT*>(this), pSrc, sizeof(VARIANT));
    pSrc->vt = VT_EMPTY;
    return S_OK;
}

HRESULT CComVariant::Detach(VARIANT* pDest)
{
    if (!pDest)
        return E_POINTER;
    if (pDest == this)
        return S_OK;
    const HRESULT hr = ::VariantClear(pDest);
    if (FAILED(hr))
        return hr;
    std::memcpy(pDest, static_cast<VARIANT*>(this), sizeof(VARIANT));
    vt = VT_EMPTY;
    return S_OK;
}

HRESULT CComVariant::ChangeType(VARTYPE vtNew, const VARIANT* pSrc)
{
    VARIANT* from = const_cast<VARIANT*>(pSrc ? pSrc : this);
    return ::VariantChangeType(this, from, 0, vtNew);
}

namespace {

// VarCmp's answer for two variants of one type; pointers compare by identity.
HRESULT Compare(const VARIANT& a, const VARIANT& b)
{
    switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL:
        return VARCMP_EQ;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        // Only equality has a meaning for interface pointers.
        return a.punkVal == b.punkVal ? VARCMP_EQ : VARCMP_NULL;
    default:
        return ::VarCmp(const_cast<VARIANT*>(&a), const_cast<VARIANT*>(&b), LOCALE_USER_DEFAULT, 0);
    }
}

} // namespace

bool CComVariant::operator==(const VARIANT& varSrc) const
{
    if (static_cast<const VARIANT*>(this) == &varSrc)
        return true;
    if (vt != varSrc.vt)
        return false;
    return Compare(*this, varSrc) == static_cast<HRESULT>(VARCMP_EQ);
}

bool CComVariant::operator<(const VARIANT& varSrc) const
{
    if (vt != varSrc.vt)
        return false;
    return Compare(*this, varSrc) == static_cast<HRESULT>(VARCMP_LT);
}

bool CComVariant::operator>(const VARIANT& varSrc) const
{
    if (vt != varSrc.vt)
        return false;
    return Compare(*this, varSrc) == static_cast<HRESULT>(VARCMP_GT);
}
