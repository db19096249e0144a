/*
 * Implements both sides of COM connection points. A source object's IConnectionPointContainerImpl
 * owns one CComConnectionPoint per event interface; each point keeps its sinks as cookie and
 * reference pairs, borrows the container's reference count, and on FireEvent calls
 * IDispatch::Invoke on a referenced snapshot of its sinks. Enumerators copy the current list into
 * CComSnapshotEnum, which holds its own reference on every element, and CComDispatchSink turns
 * incoming Invoke calls into calls of a stored function.
 */
#include "ComConnection.h"

#include "ComPtr.h"

#include <algorithm>

namespace {

// An enumerator over a snapshot; elements are copied with their references.
template <class IEnum, class Elem, const IID* piid>
class CComSnapshotEnum final : public CComObjectRoot<IEnum> {
public:
    // Every element gets a reference here, balanced in FinalRelease, so the elements stay valid
    // however the source list changes afterwards.
    explicit CComSnapshotEnum(std::vector<Elem> items) : m_items(std::move(items))
    {
        for (Elem& e : m_items)
            Ref(e)->AddRef();
    }

    ZC_BEGIN_INTERFACE_TABLE(CComSnapshotEnum)
        ZC_INTERFACE_IID(*piid, IEnum)
    ZC_END_INTERFACE_TABLE()

    static HRESULT Create(std::vector<Elem> items, IEnum** ppEnum)
    {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = nullptr;
        auto* e = new (std::nothrow) CComSnapshotEnum(std::move(items));
        if (!e)
            return E_OUTOFMEMORY;
        e->AddRef();
        *ppEnum = e;
        return S_OK;
    }

    STDMETHODIMP Next(ULONG celt, Elem* rgelt, ULONG* pceltFetched) override
    {
        // pceltFetched may be null only when at most one element is asked for.
        if (!rgelt || (celt > 1 && !pceltFetched))
            return E_POINTER;
        ULONG n = 0;
        // With 3 items, m_pos 2 and celt 2, one element is fetched, *pceltFetched is 1 and the
        // result is S_FALSE.
        while (n < celt && m_pos < m_items.size()) {
            rgelt[n] = m_items[m_pos++];
            Ref(rgelt[n])->AddRef();
            ++n;
        }
        if (pceltFetched)
            *pceltFetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG celt) override
    {
        // m_pos never exceeds the size, so left cannot wrap; with 5 items, m_pos 3 and celt 4,
        // m_pos becomes 5 and S_FALSE is returned.
        const size_t left = m_items.size() - m_pos;
        m_pos += std::min<size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        m_pos = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnum** ppEnum) override
    {
        // Create copies the items and its constructor references them again, so the clone holds
        // its own references; it then starts at this enumerator's position.
        HRESULT hr = Create(m_items, ppEnum);
        if (SUCCEEDED(hr))
            static_cast<CComSnapshotEnum*>(*ppEnum)->m_pos = m_pos;
        return hr;
    }

protected:
    void FinalRelease() override
    {
        for (Elem& e : m_items)
            Ref(e)->Release();
    }

private:
    static IUnknown* Ref(IConnectionPoint* p) { return p; }
    static IUnknown* Ref(const CONNECTDATA& c) { return c.pUnk; }

    std::vector<Elem> m_items;
    size_t m_pos = 0;
};

using CEnumPoints = CComSnapshotEnum<IEnumConnectionPoints, IConnectionPoint*, &IID_IEnumConnectionPoints>;
using CEnumConnections = CComSnapshotEnum<IEnumConnections, CONNECTDATA, &IID_IEnumConnections>;

} // namespace

CComConnectionPoint::~CComConnectionPoint()
{
    UnadviseAll();
}

STDMETHODIMP CComConnectionPoint::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Only IUnknown and IConnectionPoint are answered, and the returned reference is counted on
    // the container.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IConnectionPoint))
        return E_NOINTERFACE;
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP CComConnectionPoint::GetConnectionInterface(IID* pIID)
{
    if (!pIID)
        return E_POINTER;
    *pIID = m_iid;
    return S_OK;
}

STDMETHODIMP CComConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC)
{
    if (!ppCPC)
        return E_POINTER;
    *ppCPC = m_container;
    m_container->AddRef();
    return S_OK;
}

STDMETHODIMP CComConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie)
{
    if (!pdwCookie)
        return E_POINTER;
    *pdwCookie = 0;
    if (!pUnkSink)
        return E_POINTER;
    IUnknown* sink = nullptr;
    // The reference this query returns is the one the sink entry keeps until Unadvise or
    // UnadviseAll; a sink that lacks the point's interface cannot connect.
    if (FAILED(pUnkSink->QueryInterface(m_iid, reinterpret_cast<void**>(&sink))) || !sink)
        return CONNECT_E_CANNOTCONNECT;
    const DWORD cookie = m_nextCookie++;
    // After cookie 0xFFFFFFFF is issued the counter wraps to 0 and is set back to 1, so 0 is never
    // handed out.
    if (m_nextCookie == 0)
        m_nextCookie = 1;
    m_sinks.push_back({cookie, sink});
    *pdwCookie = cookie;
    return S_OK;
}

STDMETHODIMP CComConnectionPoint::Unadvise(DWORD dwCookie)
{
    // Cookies are searched linearly; an unknown or already removed cookie gives
    // CONNECT_E_NOCONNECTION.
    auto it = std::find_if(m_sinks.begin(), m_sinks.end(), [&](const Sink& s) { return s.cookie == dwCookie; });
    if (it == m_sinks.end())
        return CONNECT_E_NOCONNECTION;
    IUnknown* sink = it->sink;
    m_sinks.erase(it);
    // Last: the sink's release may call back into this point.
    sink->Release();
    return S_OK;
}

STDMETHODIMP CComConnectionPoint::EnumConnections(IEnumConnections** ppEnum)
{
    // The enumerator sees the connections as they are now; later Advise and Unadvise calls do not
    // change it.
    std::vector<CONNECTDATA> items;
    for (const Sink& s : m_sinks)
        items.push_back({s.sink, s.cookie});
    return CEnumConnections::Create(std::move(items), ppEnum);
}

void CComConnectionPoint::FireInvoke(DISPID dispid, DISPPARAMS* params)
{
    // A snapshot with references: sinks may unadvise from inside their Invoke.
    std::vector<IUnknown*> sinks;
    for (const Sink& s : m_sinks) {
        s.sink->AddRef();
        sinks.push_back(s.sink);
    }
    // Sink calls may drop the last outside reference; holding the container keeps the object, and
    // with it this point, alive until the loop ends.
    m_container->AddRef();
    for (IUnknown* sink : sinks) {
        IDispatch* disp = nullptr;
        // Sinks that do not answer IDispatch are skipped, and the result of each Invoke is
        // ignored.
        if (SUCCEEDED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) && disp) {
            disp->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params, nullptr, nullptr, nullptr);
            disp->Release();
        }
        sink->Release();
    }
    m_container->Release();
}

void CComConnectionPoint::UnadviseAll()
{
    std::vector<Sink> sinks;
    // Swapping first leaves m_sinks empty before any Release runs, so a release that calls back
    // into the point sees no connections.
    sinks.swap(m_sinks);
    for (Sink& s : sinks)
        s.sink->Release();
}

STDMETHODIMP IConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** ppEnum)
{
    std::vector<IConnectionPoint*> items;
    // The enumerator's AddRef on each point lands on the container, so the enumeration keeps the
    // object alive.
    for (auto& p : m_points)
        items.push_back(p.get());
    return CEnumPoints::Create(std::move(items), ppEnum);
}

STDMETHODIMP IConnectionPointContainerImpl::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP)
{
    if (!ppCP)
        return E_POINTER;
    *ppCP = nullptr;
    CComConnectionPoint* point = GetConnectionPoint(riid);
    if (!point)
        return CONNECT_E_NOCONNECTION;
    point->AddRef();
    *ppCP = point;
    return S_OK;
}

CComConnectionPoint* IConnectionPointContainerImpl::GetConnectionPoint(REFIID riid)
{
    for (auto& p : m_points) {
        if (IsEqualIID(p->GetIID(), riid))
            return p.get();
    }
    return nullptr;
}

void IConnectionPointContainerImpl::FireEvent(REFIID riid, DISPID dispid, std::initializer_list<CComVariant> args)
{
    CComConnectionPoint* point = GetConnectionPoint(riid);
    // Without a point or a connection the arguments are not packed at all.
    if (!point || point->GetConnectionCount() == 0)
        return;
    // DISPPARAMS hold the arguments last first.
    std::vector<VARIANT> reversed(args.size());
    // For args (a, b, c), i counts down from 3, so reversed becomes (c, b, a).
    size_t i = args.size();
    for (const CComVariant& a : args)
        reversed[--i] = a;
    // No named arguments: the event is a call with positional arguments only, and an empty list
    // passes a null argument array.
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    point->FireInvoke(dispid, &params);
}

void IConnectionPointContainerImpl::AddConnectionPoint(REFIID riid)
{
    // The point takes this object as its container and borrows its reference count; m_points owns
    // the point's memory.
    m_points.push_back(std::make_unique<CComConnectionPoint>(this, riid));
}

void IConnectionPointContainerImpl::UnadviseAllConnections()
{
    for (auto& p : m_points)
        p->UnadviseAll();
}

namespace {

HRESULT FindPoint(IUnknown* pUnkCP, REFIID iid, IConnectionPoint** ppPoint)
{
    if (!pUnkCP)
        return E_INVALIDARG;
    CComPtr<IConnectionPointContainer> container;
    const HRESULT hr = pUnkCP->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    return FAILED(hr) ? hr : container->FindConnectionPoint(iid, ppPoint);
}

} // namespace

HRESULT ComAdvise(IUnknown* pUnkCP, IUnknown* pUnkSink, REFIID iid, DWORD* pdwCookie)
{
    // The cookie is zeroed first, so any failure leaves 0, which Advise never issues.
    if (!pdwCookie)
        return E_INVALIDARG;
    *pdwCookie = 0;
    CComPtr<IConnectionPoint> point;
    const HRESULT hr = FindPoint(pUnkCP, iid, &point);
    return FAILED(hr) ? hr : point->Advise(pUnkSink, pdwCookie);
}

HRESULT ComUnadvise(IUnknown* pUnkCP, REFIID iid, DWORD dwCookie)
{
    CComPtr<IConnectionPoint> point;
    const HRESULT hr = FindPoint(pUnkCP, iid, &point);
    return FAILED(hr) ? hr : point->Unadvise(dwCookie);
}

HRESULT CComDispatchSink::Create(REFIID diid, Handler handler, IDispatch** ppSink)
{
    if (!ppSink)
        return E_POINTER;
    *ppSink = nullptr;
    auto* sink = new (std::nothrow) CComDispatchSink(diid, std::move(handler));
    if (!sink)
        return E_OUTOFMEMORY;
    sink->AddRef();
    *ppSink = sink;
    return S_OK;
}

STDMETHODIMP CComDispatchSink::QueryInterface(REFIID riid, void** ppv)
{
    // A source queries its sink for the dispinterface IID, so diid is answered with the IDispatch
    // pointer; other IIDs go to the interface table.
    if (ppv && IsEqualIID(riid, m_diid)) {
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    return CComObjectRoot::QueryInterface(riid, ppv);
}

STDMETHODIMP CComDispatchSink::GetTypeInfoCount(UINT* pctinfo)
{
    if (!pctinfo)
        return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP CComDispatchSink::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo)
{
    if (ppTInfo)
        *ppTInfo = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CComDispatchSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CComDispatchSink::Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS* pDispParams,
                                      VARIANT* pVarResult, EXCEPINFO*, UINT*)
{
    return m_handler ? m_handler(dispIdMember, pDispParams, pVarResult) : S_OK;
}
