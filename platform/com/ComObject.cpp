/*
 * Implements the object base's reference count and table-driven QueryInterface, and the class
 * factory built on it. Every object counts itself in g_ComModule from constructor to destructor,
 * which feeds DllCanUnloadNow.
 */
#include "ComObject.h"

CComObjectBase::CComObjectBase(IUnknown* pOuter) : m_inner(this), m_pOuter(pOuter), m_cRef(0)
{
    g_ComModule.ObjectCreated();
}

CComObjectBase::~CComObjectBase()
{
    g_ComModule.ObjectDestroyed();
}

ULONG CComObjectBase::InternalAddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG CComObjectBase::InternalRelease()
{
    const LONG left = InterlockedDecrement(&m_cRef);
    if (left != 0)
        return static_cast<ULONG>(left);
    // Held at 1 while tearing down: FinalRelease may pass the object around (an inner object
    // releasing its cached outer interfaces) without coming back here a second time.
    m_cRef = 1;
    FinalRelease();
    delete this;
    return 0;
}

HRESULT CComObjectBase::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Answered before the table, so the identity is always the inner unknown even if a table lists
    // IUnknown.
    if (IsEqualIID(riid, IID_IUnknown)) {
        *ppv = &m_inner;
        m_inner.AddRef();
        return S_OK;
    }
    // Entries are scanned in order and the first plain match wins; an aggregate entry whose inner
    // object is null falls through to later entries.
    for (const ComInterfaceEntry* e = GetInterfaceTable(); e && e->kind != ComEntryKind::End; ++e) {
        if (!IsEqualIID(riid, *e->piid))
            continue;
        if (e->kind == ComEntryKind::Aggregate) {
            IUnknown* inner = static_cast<IUnknown*>(e->locate(this));
            // An inner object not made (yet) simply does not answer.
            if (inner)
                return inner->QueryInterface(riid, ppv);
            continue;
        }
        IUnknown* itf = static_cast<IUnknown*>(e->locate(this));
        itf->AddRef();
        *ppv = itf;
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP CComClassFactory::CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!m_pfnCreate)
        return E_UNEXPECTED;
    return m_pfnCreate(pOuter, riid, ppv);
}

STDMETHODIMP CComClassFactory::LockServer(BOOL fLock)
{
    if (fLock)
        g_ComModule.Lock();
    else
        g_ComModule.Unlock();
    return S_OK;
}

HRESULT CComClassFactory::Create(PFNCOMCREATEINSTANCE pfnCreate, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    auto* factory = new (std::nothrow) CComClassFactory(pfnCreate);
    if (!factory)
        return E_OUTOFMEMORY;
    CComObjectBase* base = factory;
    // A temporary reference: when the query fails, the release brings the count to zero and
    // deletes the factory; on success the caller's reference keeps it alive.
    base->InternalAddRef();
    const HRESULT hr = base->InternalQueryInterface(riid, ppv);
    base->InternalRelease();
    return hr;
}
