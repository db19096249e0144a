#include "DsUnknown.h"

volatile LONG CBaseObject::m_cObjects = 0;

CBaseObject::CBaseObject(LPCTSTR pName) : m_pName(pName)
{
    InterlockedIncrement(&m_cObjects);
}

#ifdef UNICODE
// A narrow name cannot be kept as LPCTSTR without a copy; names are diagnostic only, so drop it.
CBaseObject::CBaseObject(LPCSTR) : CBaseObject(static_cast<LPCTSTR>(nullptr)) {}
#endif

CBaseObject::~CBaseObject()
{
    InterlockedDecrement(&m_cObjects);
}

LONG CBaseObject::ObjectsActive()
{
    return m_cObjects;
}

// Not aggregated: the outer unknown is our own non-delegating one, seen through the IUnknown layout
// (the method order of INonDelegatingUnknown matches IUnknown's).
static LPUNKNOWN OwnerOf(CUnknown* self, LPUNKNOWN pUnk)
{
    return pUnk ? pUnk : reinterpret_cast<LPUNKNOWN>(static_cast<PNDUNKNOWN>(self));
}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk) : CBaseObject(pName), m_cRef(0), m_pUnknown(OwnerOf(this, pUnk)) {}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT*) : CUnknown(pName, pUnk) {}

#ifdef UNICODE
CUnknown::CUnknown(LPCSTR, LPUNKNOWN pUnk) : CUnknown(static_cast<LPCTSTR>(nullptr), pUnk) {}

CUnknown::CUnknown(LPCSTR, LPUNKNOWN pUnk, HRESULT*) : CUnknown(static_cast<LPCTSTR>(nullptr), pUnk) {}
#endif

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    // The inner object answers IUnknown with its non-delegating self: that is what the outer
    // object keeps to control the inner object's lifetime.
    if (riid == IID_IUnknown)
        return GetInterface(reinterpret_cast<LPUNKNOWN>(static_cast<PNDUNKNOWN>(this)), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease()
{
    const LONG left = InterlockedDecrement(&m_cRef);
    if (left == 0) {
        // A destructor that hands out and drops a temporary reference to itself must not come
        // back here and delete twice.
        InterlockedIncrement(&m_cRef);
        delete this;
        return 0;
    }
    // Callers read the result as a diagnostic only; never show 0 for an object that is alive.
    return left > 0 ? static_cast<ULONG>(left) : 1;
}

HRESULT WINAPI GetInterface(LPUNKNOWN pUnk, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    *ppv = pUnk;
    if (pUnk)
        pUnk->AddRef();
    return NOERROR;
}

BOOL WINAPI IsEqualObject(IUnknown* pFirst, IUnknown* pSecond)
{
    if (pFirst == pSecond)
        return TRUE;
    if (!pFirst || !pSecond)
        return FALSE;
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    BOOL same = FALSE;
    if (SUCCEEDED(pFirst->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a))) &&
        SUCCEEDED(pSecond->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b))))
        same = a == b;
    if (a)
        a->Release();
    if (b)
        b->Release();
    return same;
}
