// The base of our COM objects: a reference count, a table of the interfaces the object answers to,
// and aggregation both ways (the object may live inside an outer object, and may itself hold an
// inner object whose interfaces it hands out).
//
//     class CThing : public CComObjectRoot<IThing, IPersist> {
//     public:
//         explicit CThing(IUnknown* pOuter) : CComObjectRoot(pOuter) {}
//         ZC_BEGIN_INTERFACE_TABLE(CThing)
//             ZC_INTERFACE(IThing)
//             ZC_INTERFACE(IPersist)
//             ZC_INTERFACE_AGGREGATE(IID_IOther, m_pInner)
//         ZC_END_INTERFACE_TABLE()
//         ...
//     };
//     CComObjectBase::CreateInstance<CThing>(pOuter, riid, ppv);
//
// The object's identity is its inner (non-delegating) unknown. When aggregated, every interface's
// IUnknown methods go to the outer unknown and only the inner unknown answers for the object itself.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <new>
#include <type_traits>

#include "ComModule.h"

class CComObjectBase;

enum class ComEntryKind {
    End,
    Interface,  // an interface of the object itself
    Aggregate,  // asked of an inner object through the IUnknown pointer the function returns
};

struct ComInterfaceEntry {
    const IID* piid;
    ComEntryKind kind;
    // From the object to the interface (or to the inner object's unknown); a function instead of a
    // byte offset so the casts stay ordinary static_casts.
    void* (*locate)(CComObjectBase* object);
};

#define ZC_BEGIN_INTERFACE_TABLE(Class)                                          \
    using ZcTableClass = Class;                                                  \
    const ComInterfaceEntry* GetInterfaceTable() const override                  \
    {                                                                            \
        static const ComInterfaceEntry table[] = {
// The interface Itf, reached through the single base of that type.
#define ZC_INTERFACE(Itf) ZC_INTERFACE_IID(__uuidof(Itf), Itf)
// An interface whose IID is a constant rather than declared on the type.
#define ZC_INTERFACE_IID(iid, Itf)                                               \
    {&(iid), ComEntryKind::Interface, [](CComObjectBase* o) -> void* {           \
         return static_cast<Itf*>(static_cast<ZcTableClass*>(o));                \
     }},
// An interface several bases share (IDispatch of two dual interfaces): taken through Via.
#define ZC_INTERFACE_VIA(Itf, Via)                                               \
    {&__uuidof(Itf), ComEntryKind::Interface, [](CComObjectBase* o) -> void* {   \
         return static_cast<Itf*>(static_cast<Via*>(static_cast<ZcTableClass*>(o))); \
     }},
// Interface iid is answered by the inner object whose non-delegating unknown is held in member.
#define ZC_INTERFACE_AGGREGATE(iid, member)                                      \
    {&(iid), ComEntryKind::Aggregate, [](CComObjectBase* o) -> void* {           \
         return static_cast<IUnknown*>(static_cast<ZcTableClass*>(o)->member);   \
     }},
#define ZC_END_INTERFACE_TABLE()                                                 \
    {nullptr, ComEntryKind::End, nullptr}};                                      \
    return table;                                                                \
    }

class CComObjectBase {
public:
    CComObjectBase(const CComObjectBase&) = delete;
    CComObjectBase& operator=(const CComObjectBase&) = delete;

    // The non-delegating unknown: the object's identity, and what an outer object holds.
    IUnknown* GetUnknown() { return &m_inner; }
    // Where the interfaces' IUnknown methods go: the outer unknown, or our own when not aggregated.
    IUnknown* GetControllingUnknown() const { return m_pOuter ? m_pOuter : const_cast<CInner*>(&m_inner); }
    bool IsAggregated() const { return m_pOuter != nullptr; }

    // The object's own count (not the outer object's).
    ULONG InternalAddRef();
    ULONG InternalRelease();
    // IID_IUnknown gives the inner unknown; otherwise the table decides.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);

    // Makes a T and asks it for riid, as IClassFactory::CreateInstance does: with an outer unknown
    // only IID_IUnknown may be asked for, and T must allow aggregation (T(IUnknown*) and
    // T::kAggregatable). FinalConstruct runs while the object holds one reference of its own.
    template <class T>
    static HRESULT CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv);

protected:
    explicit CComObjectBase(IUnknown* pOuter = nullptr);
    virtual ~CComObjectBase();

    // Declared by ZC_BEGIN_INTERFACE_TABLE.
    virtual const ComInterfaceEntry* GetInterfaceTable() const = 0;
    // Second-stage construction that may fail or hand the object out (an inner object is made here).
    virtual HRESULT FinalConstruct() { return S_OK; }
    // Before destruction; the count is held so temporary references cannot delete the object again.
    virtual void FinalRelease() {}

    // The IUnknown of every interface of the object.
    HRESULT OuterQueryInterface(REFIID riid, void** ppv) { return GetControllingUnknown()->QueryInterface(riid, ppv); }
    ULONG OuterAddRef() { return GetControllingUnknown()->AddRef(); }
    ULONG OuterRelease() { return GetControllingUnknown()->Release(); }

    LONG GetRefCount() const { return m_cRef; }

public:
    static constexpr bool kAggregatable = true;

private:
    class CInner final : public IUnknown {
    public:
        explicit CInner(CComObjectBase* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_owner->InternalQueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->InternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->InternalRelease(); }

    private:
        CComObjectBase* const m_owner;
    };

    CInner m_inner;
    IUnknown* const m_pOuter;
    volatile LONG m_cRef;
};

// The usual start: the object base plus the interfaces, with their IUnknown methods filled in.
template <class... Interfaces>
class CComObjectRoot : public CComObjectBase, public Interfaces... {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return OuterQueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return OuterAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return OuterRelease(); }

protected:
    explicit CComObjectRoot(IUnknown* pOuter = nullptr) : CComObjectBase(pOuter) {}
};

template <class T>
HRESULT CComObjectBase::CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    T* object = nullptr;
    if (pOuter) {
        if constexpr (std::is_constructible_v<T, IUnknown*> && T::kAggregatable) {
            if (!IsEqualIID(riid, IID_IUnknown))
                return CLASS_E_NOAGGREGATION;
            object = new (std::nothrow) T(pOuter);
        } else {
            return CLASS_E_NOAGGREGATION;
        }
    } else if constexpr (std::is_constructible_v<T, IUnknown*>) {
        object = new (std::nothrow) T(nullptr);
    } else {
        object = new (std::nothrow) T();
    }
    if (!object)
        return E_OUTOFMEMORY;
    CComObjectBase* base = object;
    base->InternalAddRef();
    HRESULT hr = base->FinalConstruct();
    if (SUCCEEDED(hr))
        hr = base->InternalQueryInterface(riid, ppv);
    base->InternalRelease();
    return hr;
}

// IClassFactory over one creation function. Counts as a live object of the module while it exists.
class CComClassFactory final : public CComObjectRoot<IClassFactory> {
public:
    explicit CComClassFactory(PFNCOMCREATEINSTANCE pfnCreate) : m_pfnCreate(pfnCreate) {}

    ZC_BEGIN_INTERFACE_TABLE(CComClassFactory)
        ZC_INTERFACE(IClassFactory)
    ZC_END_INTERFACE_TABLE()

    STDMETHODIMP CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

    // A new factory, handed out as riid.
    static HRESULT Create(PFNCOMCREATEINSTANCE pfnCreate, REFIID riid, void** ppv);

private:
    const PFNCOMCREATEINSTANCE m_pfnCreate;
};
