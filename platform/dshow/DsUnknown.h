// The COM object core of the filter layer: the non-delegating unknown with aggregation support and the
// process-wide count of live objects that a module's DllCanUnloadNow consults.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "DsDebug.h"

// The inner IUnknown of an aggregatable object; the outer object holds this one.
#ifndef INONDELEGATINGUNKNOWN_DEFINED
#define INONDELEGATINGUNKNOWN_DEFINED
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;
#endif

// Every object of the layer counts itself so a module knows when it may be unloaded.
class CBaseObject {
public:
    explicit CBaseObject(LPCTSTR pName);
#ifdef UNICODE
    explicit CBaseObject(LPCSTR pName);
#endif
    virtual ~CBaseObject();

    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    // Objects of this layer alive in the process right now.
    static LONG ObjectsActive();

protected:
    // Kept for diagnostics only; may be null.
    LPCTSTR m_pName;

private:
    static volatile LONG m_cObjects;
};

// A reference-counted object whose own IUnknown is non-delegating; its public IUnknown (see
// DECLARE_IUNKNOWN) goes to the outer unknown when aggregated, else to itself. The count starts at 0
// and the object deletes itself when it returns to 0.
class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk);
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
#ifdef UNICODE
    CUnknown(LPCSTR pName, LPUNKNOWN pUnk);
    CUnknown(LPCSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
#endif
    virtual ~CUnknown() {}

    // The unknown that the public IUnknown methods go to.
    LPUNKNOWN GetOwner() const { return m_pUnknown; }

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

protected:
    volatile LONG m_cRef;

private:
    LPUNKNOWN const m_pUnknown;
};

// Hands out `pUnk` through `ppv` with a reference added; the way every NonDelegatingQueryInterface
// returns one of its interfaces.
HRESULT WINAPI GetInterface(LPUNKNOWN pUnk, void** ppv);

// Whether two interface pointers belong to the same COM object (their IUnknowns compare equal).
BOOL WINAPI IsEqualObject(IUnknown* pFirst, IUnknown* pSecond);

// The public IUnknown of a class derived from CUnknown: everything goes to the owner.
#define DECLARE_IUNKNOWN                                                       \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv)                       \
    {                                                                          \
        return GetOwner()->QueryInterface(riid, ppv);                          \
    }                                                                          \
    STDMETHODIMP_(ULONG) AddRef() { return GetOwner()->AddRef(); }             \
    STDMETHODIMP_(ULONG) Release() { return GetOwner()->Release(); }
