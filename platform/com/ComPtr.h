// Owning interface pointers: CComPtr holds one reference; CComQIPtr also converts from any interface
// by QueryInterface.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <oaidl.h>

#include <cassert>
#include <memory>
#include <type_traits>
#include <utility>

// What `->` of a smart pointer exposes: the interface with AddRef and Release out of reach, so a
// caller cannot unbalance the count the pointer keeps.
template <class T>
class CComNoAddRefRelease : public T {
private:
    STDMETHOD_(ULONG, AddRef)() = 0;
    STDMETHOD_(ULONG, Release)() = 0;
};

template <class T>
class CComPtr {
public:
    CComPtr() noexcept : p(nullptr) {}
    CComPtr(T* lp) noexcept : p(lp)
    {
        if (p)
            p->AddRef();
    }
    CComPtr(const CComPtr& other) noexcept : CComPtr(other.p) {}
    CComPtr(CComPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
    ~CComPtr()
    {
        if (p)
            p->Release();
    }

    T* operator=(T* lp) noexcept
    {
        if (p != lp) {
            // AddRef first: lp may be kept alive only by the reference being dropped.
            if (lp)
                lp->AddRef();
            T* old = p;
            p = lp;
            if (old)
                old->Release();
        }
        return p;
    }
    T* operator=(const CComPtr& other) noexcept { return *this = other.p; }
    T* operator=(CComPtr&& other) noexcept
    {
        if (this != std::addressof(other)) {
            T* old = p;
            p = other.p;
            other.p = nullptr;
            if (old)
                old->Release();
        }
        return p;
    }
    // From a pointer to another interface: the object is asked for T.
    template <class Q>
        requires(!std::is_same_v<Q, T>)
    T* operator=(const CComPtr<Q>& other) noexcept
    {
        T* found = nullptr;
        if (other.p)
            other.p->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&found));
        Attach(found);
        return p;
    }

    operator T*() const noexcept { return p; }
    T& operator*() const noexcept { return *p; }
    CComNoAddRefRelease<T>* operator->() const noexcept
    {
        assert(p != nullptr);
        return static_cast<CComNoAddRefRelease<T>*>(p);
    }
    // For out-parameters; a held pointer would be overwritten and leaked, so it must be empty.
    T** operator&() noexcept
    {
        assert(p == nullptr);
        return &p;
    }
    bool operator!() const noexcept { return p == nullptr; }
    bool operator==(T* other) const noexcept { return p == other; }
    bool operator<(T* other) const noexcept { return p < other; }

    void Release() noexcept
    {
        T* old = p;
        if (old) {
            p = nullptr;
            old->Release();
        }
    }
    // Takes over a reference the caller owns.
    void Attach(T* lp) noexcept
    {
        T* old = p;
        p = lp;
        if (old && old != lp)
            old->Release();
    }
    // Gives up the reference without releasing it.
    T* Detach() noexcept
    {
        T* out = p;
        p = nullptr;
        return out;
    }
    HRESULT CopyTo(T** ppT) const noexcept
    {
        if (!ppT)
            return E_POINTER;
        *ppT = p;
        if (p)
            p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp) const noexcept
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        if (!p)
            return E_POINTER;
        return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
    }
    // Same COM object, decided by the identity unknown of both sides.
    bool IsEqualObject(IUnknown* pOther) const noexcept
    {
        if (!p && !pOther)
            return true;
        if (!p || !pOther)
            return false;
        IUnknown* a = nullptr;
        IUnknown* b = nullptr;
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
        pOther->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
        const bool same = a && a == b;
        if (a)
            a->Release();
        if (b)
            b->Release();
        return same;
    }
    HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) noexcept
    {
        assert(p == nullptr);
        return ::CoCreateInstance(rclsid, pUnkOuter, dwClsContext, __uuidof(T), reinterpret_cast<void**>(&p));
    }
    HRESULT CoCreateInstance(LPCOLESTR szProgID, LPUNKNOWN pUnkOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) noexcept
    {
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(szProgID, &clsid);
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, pUnkOuter, dwClsContext);
        return hr;
    }

    T* p;
};

// piid defaults to the interface's own IID; give it explicitly for interfaces declared without one.
// CComQIPtr<IUnknown> always holds the object's identity unknown.
template <class T, const IID* piid = &__uuidof(T)>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() noexcept {}
    CComQIPtr(T* lp) noexcept
    {
        if constexpr (std::is_same_v<T, IUnknown>)
            Query(lp, &this->p);
        else
            CComPtr<T>::operator=(lp);
    }
    CComQIPtr(const CComQIPtr& other) noexcept : CComPtr<T>(other.p) {}
    CComQIPtr(CComQIPtr&& other) noexcept : CComPtr<T>(std::move(other)) {}
    CComQIPtr(IUnknown* lp) noexcept
        requires(!std::is_same_v<T, IUnknown>)
    {
        Query(lp, &this->p);
    }

    T* operator=(T* lp) noexcept
    {
        if constexpr (std::is_same_v<T, IUnknown>) {
            T* found = nullptr;
            Query(lp, &found);
            this->Attach(found);
            return this->p;
        } else {
            return CComPtr<T>::operator=(lp);
        }
    }
    T* operator=(const CComQIPtr& other) noexcept { return CComPtr<T>::operator=(other.p); }
    T* operator=(CComQIPtr&& other) noexcept { return CComPtr<T>::operator=(std::move(other)); }
    T* operator=(IUnknown* lp) noexcept
        requires(!std::is_same_v<T, IUnknown>)
    {
        T* found = nullptr;
        Query(lp, &found);
        this->Attach(found);
        return this->p;
    }

private:
    static void Query(IUnknown* from, T** to) noexcept
    {
        if (from)
            from->QueryInterface(*piid, reinterpret_cast<void**>(to));
    }
};
