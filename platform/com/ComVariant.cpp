/*
 * Implements CComVariant's out-of-line members: conversion constructors, copy and move, ownership
 * transfer through Attach and Detach, copying a BSTR out, type conversion and comparison. Copies
 * go through VariantCopy. Moves copy the raw VARIANT bytes and leave the source VT_EMPTY, so only
 * one object clears what it holds. A failed allocation or copy leaves the variant holding VT_ERROR
 * with the HRESULT instead of a partial value.
 */
#include "ComVariant.h"

#include "ComBSTR.h"

#include <cstring>

void CComVariant::SetError(HRESULT hr) noexcept
{
    // vt is overwritten without VariantClear, so nothing held before is freed here.
    vt = VT_ERROR;
    scode = hr;
}

CComVariant::CComVariant(const VARIANT& varSrc) : CComVariant()
{
    // The delegated default constructor makes this VT_EMPTY first, so VariantCopy clears a valid
    // variant.
    Copy(&varSrc);
}

CComVariant::CComVariant(const CComVariant& varSrc) : CComVariant(static_cast<const VARIANT&>(varSrc)) {}

CComVariant::CComVariant(CComVariant&& varSrc) noexcept
{
    // The new object owns nothing yet, so a bitwise copy is enough. The source is left VT_EMPTY so
    // its destructor frees nothing.
    std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&varSrc), sizeof(VARIANT));
    varSrc.vt = VT_EMPTY;
}

void CComVariant::HoldBSTR(BSTR copy, bool hadSource) noexcept
{
    Hold(VT_BSTR, bstrVal, copy);
    // A null source gives VT_BSTR with a null bstrVal. A null copy of a real source means
    // allocation failed.
    if (!copy && hadSource)
        SetError(E_OUTOFMEMORY);
}

CComVariant::CComVariant(LPCOLESTR lpszSrc) : CComVariant()
{
    HoldBSTR(::SysAllocString(lpszSrc), lpszSrc != nullptr);
}

CComVariant::CComVariant(LPCSTR lpszSrc) : CComVariant()
{
    // Detach hands the converted string over, so the temporary CComBSTR does not free it.
    HoldBSTR(CComBSTR(lpszSrc).Detach(), lpszSrc != nullptr);
}

CComVariant::CComVariant(const CComBSTR& bstrSrc) : CComVariant()
{
    HoldBSTR(bstrSrc.Copy(), bstrSrc.m_str != nullptr);
}

CComVariant::CComVariant(long nSrc, VARTYPE vtSrc) : CComVariant()
{
    // VT_ERROR stores nSrc as the scode. Any tag other than VT_ERROR or VT_I4 becomes
    // E_INVALIDARG.
    if (vtSrc == VT_ERROR)
        SetError(nSrc);
    else if (vtSrc != VT_I4)
        SetError(E_INVALIDARG);
    else
        Hold(VT_I4, lVal, nSrc);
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
        // Cleared first because the memcpy overwrites without freeing.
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
    // Copying by byte length keeps embedded nulls. A null bstrVal copies out as null with S_OK,
    // and a failed allocation gives E_OUTOFMEMORY.
    return (bstrVal && !*pstrDest) ? E_OUTOFMEMORY : S_OK;
}

HRESULT CComVariant::Attach(VARIANT* pSrc)
{
    if (!pSrc)
        return E_INVALIDARG;
    if (pSrc == this)
        return S_OK;
    // If our contents cannot be cleared, nothing is taken and pSrc keeps its contents.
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
    // On failure we keep our contents, and pDest is not overwritten.
    const HRESULT hr = ::VariantClear(pDest);
    if (FAILED(hr))
        return hr;
    std::memcpy(pDest, static_cast<VARIANT*>(this), sizeof(VARIANT));
    vt = VT_EMPTY;
    return S_OK;
}

HRESULT CComVariant::ChangeType(VARTYPE vtNew, const VARIANT* pSrc)
{
    // With a null pSrc the conversion runs in place on ourselves.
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
    // Any VarCmp failure compares unequal.
    return Compare(*this, varSrc) == static_cast<HRESULT>(VARCMP_EQ);
}

bool CComVariant::operator<(const VARIANT& varSrc) const
{
    // Variants of different types are neither less nor greater.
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
