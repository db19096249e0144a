/*
 * Implements the filter base class, its helper functions and the enumerator template shared by pin
 * and media-type enumerators. State changes take the filter lock and walk
 * GetPin(0..GetPinCount()-1) over connected pins: Pause activates pins only when leaving Stopped,
 * and Run goes through Pause first. Each enumerator holds a reference on its owner and records the
 * owner's version, so a change to the pin set makes Next, Skip and Clone fail with
 * VFW_E_ENUM_OUT_OF_SYNC until Reset. Register and Unregister pass GetSetupData to the filter
 * mapper.
 */
#include "DsFilter.h"

#include "DsFactory.h"

#include <cwchar>
#include <new>

// A null source gives an allocated empty string, not null; the caller frees the result with
// CoTaskMemFree, and on allocation failure *ppszReturn stays null.
HRESULT WINAPI AMGetWideString(LPCWSTR psz, LPWSTR* ppszReturn)
{
    CheckPointer(ppszReturn, E_POINTER);
    *ppszReturn = nullptr;
    if (!psz)
        psz = L"";
    // The terminator is counted: "ab" needs (2 + 1) * 2 = 6 bytes.
    const size_t cb = (wcslen(psz) + 1) * sizeof(WCHAR);
    *ppszReturn = static_cast<LPWSTR>(CoTaskMemAlloc(cb));
    if (!*ppszReturn)
        return E_OUTOFMEMORY;
    CopyMemory(*ppszReturn, psz, cb);
    return NOERROR;
}

// Returns null both for a null name and when allocation fails; the copy is freed with delete[].
WCHAR* CBaseFilter::CopyName(LPCWSTR pName)
{
    if (!pName)
        return nullptr;
    const size_t n = wcslen(pName) + 1;
    WCHAR* p = new (std::nothrow) WCHAR[n];
    if (p)
        CopyMemory(p, pName, n * sizeof(WCHAR));
    return p;
}

// cchDest must be at least 1. wcsncpy leaves no terminator when the name is too long, hence the
// explicit zero: with cchDest 128 a 200-character name keeps its first 127 characters.
void CBaseFilter::NameInto(WCHAR* pDest, size_t cchDest, const WCHAR* pName)
{
    if (pName) {
        wcsncpy(pDest, pName, cchDest - 1);
        pDest[cchDest - 1] = 0;
    } else {
        pDest[0] = 0;
    }
}

// Calls `step` for every connected pin and returns the first failure. With keepGoing every pin
// still gets its call after a failure; without, the first failure ends the walk.
template <class Step>
static HRESULT ForConnectedPins(CBaseFilter* pFilter, bool keepGoing, Step step)
{
    HRESULT hr = S_OK;
    const int count = pFilter->GetPinCount();
    for (int i = 0; i < count; i++) {
        CBasePin* pPin = pFilter->GetPin(i);
        if (!pPin || !pPin->IsConnected())
            continue;
        const HRESULT hrPin = step(pPin);
        // Only the first failure is kept; later failures never overwrite it.
        if (FAILED(hrPin) && SUCCEEDED(hr))
            hr = hrPin;
        if (FAILED(hr) && !keepGoing)
            break;
    }
    return hr;
}

// ---- CBaseFilter

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_State(State_Stopped), m_pClock(nullptr), m_clsid(clsid), m_pLock(pLock),
      m_pName(nullptr), m_pGraph(nullptr), m_pSink(nullptr), m_PinVersion(1)
{
}

// The HRESULT argument is accepted for signature compatibility and not written.
CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT*)
    : CBaseFilter(pName, pUnk, pLock, clsid)
{
}

#ifdef UNICODE
// Narrow object names are diagnostic only and not kept (see CBaseObject); so it is for every
// narrow-name constructor of the layer.
CBaseFilter::CBaseFilter(LPCSTR, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CBaseFilter(static_cast<LPCTSTR>(nullptr), pUnk, pLock, clsid)
{
}

CBaseFilter::CBaseFilter(LPCSTR, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT*)
    : CBaseFilter(static_cast<LPCTSTR>(nullptr), pUnk, pLock, clsid)
{
}
#endif

// The graph and event sink are not released here because JoinFilterGraph holds no reference on
// them; only the clock is counted.
CBaseFilter::~CBaseFilter()
{
    delete[] m_pName;
    if (m_pClock) {
        m_pClock->Release();
        m_pClock = nullptr;
    }
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    // All three IIDs return the same IBaseFilter pointer, since IBaseFilter derives from
    // IMediaFilter, which derives from IPersist.
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IAMovieSetup)
        return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID)
{
    CheckPointer(pClsID, E_POINTER);
    *pClsID = m_clsid;
    return NOERROR;
}

// The timeout is ignored; the state is returned at once and is never an intermediate one.
STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* State)
{
    CheckPointer(State, E_POINTER);
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock)
{
    CAutoLock cObjectLock(m_pLock);
    // The new clock is referenced before the old one is released, so setting the same clock again
    // never drops its count to zero in between; null clears the clock.
    if (pClock)
        pClock->AddRef();
    if (m_pClock)
        m_pClock->Release();
    m_pClock = pClock;
    return NOERROR;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock)
{
    CheckPointer(pClock, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    *pClock = m_pClock;
    if (m_pClock)
        m_pClock->AddRef();
    return NOERROR;
}

STDMETHODIMP CBaseFilter::Stop()
{
    CAutoLock cObjectLock(m_pLock);
    HRESULT hr = NOERROR;
    // Every pin gets its Inactive even after a failure; the first failure is reported.
    if (m_State != State_Stopped)
        hr = ForConnectedPins(this, true, [](CBasePin* pPin) { return pPin->Inactive(); });
    // The filter counts as stopped even when a pin's Inactive failed.
    m_State = State_Stopped;
    return hr;
}

STDMETHODIMP CBaseFilter::Pause()
{
    CAutoLock cObjectLock(m_pLock);
    // Pause from Running leaves pins alone. From Stopped the first failing Active returns with the
    // state still Stopped, and pins activated before it stay active.
    if (m_State == State_Stopped) {
        const HRESULT hr = ForConnectedPins(this, false, [](CBasePin* pPin) { return pPin->Active(); });
        if (FAILED(hr))
            return hr;
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart)
{
    CAutoLock cObjectLock(m_pLock);
    // The start time is stored before any check, so StreamTime uses it even when this Run then
    // fails.
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    // Run while already running calls no pin again; only the start time changes.
    if (m_State != State_Running) {
        const HRESULT hr = ForConnectedPins(this, false, [tStart](CBasePin* pPin) { return pPin->Run(tStart); });
        if (FAILED(hr))
            return hr;
    }
    m_State = State_Running;
    return S_OK;
}

HRESULT CBaseFilter::StreamTime(CRefTime& rtStream)
{
    if (!m_pClock)
        return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    const HRESULT hr = m_pClock->GetTime(&now);
    if (FAILED(hr))
        return hr;
    // With the clock at 5000000 and a start of 2000000 the stream time is 3000000, in
    // REFERENCE_TIME units.
    rtStream = now - m_tStart.m_time;
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new (std::nothrow) CEnumPins(this, nullptr);
    return *ppEnum ? NOERROR : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin)
{
    CheckPointer(ppPin, E_POINTER);
    // Ids are compared case-sensitively; a pin whose QueryId fails is skipped, and the pin found
    // is returned with a reference added.
    CheckPointer(Id, E_POINTER);
    *ppPin = nullptr;
    CAutoLock cObjectLock(m_pLock);
    const int count = GetPinCount();
    for (int i = 0; i < count; i++) {
        CBasePin* pPin = GetPin(i);
        if (!pPin)
            continue;
        LPWSTR pinId = nullptr;
        if (FAILED(pPin->QueryId(&pinId)))
            continue;
        const bool match = wcscmp(pinId, Id) == 0;
        CoTaskMemFree(pinId);
        if (match) {
            *ppPin = pPin;
            pPin->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo)
{
    CheckPointer(pInfo, E_POINTER);
    // Only the filter's name is copied, not the lock; the caller receives a counted reference to
    // the graph.
    NameInto(pInfo->achName, MAX_FILTER_NAME, m_pName);
    pInfo->pGraph = m_pGraph;
    if (m_pGraph)
        m_pGraph->AddRef();
    return NOERROR;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName)
{
    CAutoLock cObjectLock(m_pLock);
    m_pGraph = pGraph;
    m_pSink = nullptr;
    if (m_pGraph) {
        // Kept without a reference: the graph holds us, and a counted sink would keep it alive
        // for ever.
        if (SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&m_pSink))))
            m_pSink->Release();
        else
            m_pSink = nullptr;
    }
    // Joining with a null graph clears graph and sink; a null name leaves the filter without a
    // name.
    delete[] m_pName;
    m_pName = CopyName(pName);
    return NOERROR;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR*)
{
    return E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2)
{
    IMediaEventSink* pSink = m_pSink;
    if (!pSink)
        return E_NOTIMPL;
    // The caller's second parameter is replaced for EC_COMPLETE.
    if (EventCode == EC_COMPLETE)
        EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return pSink->Notify(EventCode, EventParam1, EventParam2);
}

HRESULT CBaseFilter::ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt)
{
    // IFilterGraph2::ReconnectEx carries the requested type; the plain Reconnect fallback drops
    // pmt.
    if (!m_pGraph)
        return E_NOINTERFACE;
    IFilterGraph2* pGraph2 = nullptr;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&pGraph2)))) {
        const HRESULT hr = pGraph2->ReconnectEx(pPin, pmt);
        pGraph2->Release();
        return hr;
    }
    return m_pGraph->Reconnect(pPin);
}

LONG CBaseFilter::GetPinVersion()
{
    return m_PinVersion;
}

void CBaseFilter::IncrementPinVersion()
{
    // Interlocked because enumerators on other threads compare this value without the filter lock.
    InterlockedIncrement(&m_PinVersion);
}

static HRESULT RegisterSetupData(LPAMOVIESETUP_FILTER pSetup, BOOL bRegister)
{
    // S_FALSE is a success code, so a filter with no setup data registers nothing and still
    // succeeds.
    if (!pSetup)
        return S_FALSE;
    IFilterMapper2* pMapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&pMapper));
    if (FAILED(hr))
        return hr;
    hr = AMovieSetupRegisterFilter2(pSetup, pMapper, bRegister);
    pMapper->Release();
    return hr;
}

STDMETHODIMP CBaseFilter::Register()
{
    return RegisterSetupData(GetSetupData(), TRUE);
}

STDMETHODIMP CBaseFilter::Unregister()
{
    return RegisterSetupData(GetSetupData(), FALSE);
}

// ---- CEnumItems

template <class TDerived, class IEnum, const IID& kIid, class TOwner, class TItem>
CEnumItems<TDerived, IEnum, kIid, TOwner, TItem>::CEnumItems(TOwner* pOwner, const CEnumItems* pCopyFrom)
    : m_pOwner(pOwner), m_Position(0), m_cRef(1)
{
    // The owner stays alive for the enumerator's lifetime; the destructor releases this reference.
    m_pOwner->AddRef();
    if (pCopyFrom) {
        m_Position = pCopyFrom->m_Position;
        m_Version = pCopyFrom->m_Version;
    } else {
        m_Version = TDerived::OwnerVersion(m_pOwner);
    }
}

template <class TDerived, class IEnum, const IID& kIid, class TOwner, class TItem>
CEnumItems<TDerived, IEnum, kIid, TOwner, TItem>::~CEnumItems()
{
    m_pOwner->Release();
}

template <class TDerived, class IEnum, const IID& kIid, class TOwner, class TItem>
STDMETHODIMP CEnumItems<TDerived, IEnum, kIid, TOwner, TItem>::QueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == kIid || riid == IID_IUnknown)
        return GetInterface(static_cast<IEnum*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

template <class TDerived, class IEnum, const IID& kIid, class TOwner, class TItem>
STDMETHODIMP_(ULONG) CEnumItems<TDerived, IEnum, kIid, TOwner, TItem>::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

template <class TDerived, class IEnum, const IID& kIid, class TOwner, class TItem>
STDMETHODIMP_(ULONG) CEnumItems<TDerived, IEnum, kIid, TOwner, TItem>::Release()
{
    const LONG left = InterlockedDecrement(&m_cRef);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

template <class TDerived, class IEnum, const IID& kIid, class TOwner, class TItem>
STDMETHODIMP CEnumItems<TDerived, IEnum, kIid, TOwner, TItem>::Next(ULONG cItems, TItem* ppItems, ULONG* pcFetched)
{
    CheckPointer(ppItems, E_POINTER);
    // pcFetched may be null only when at most one item is asked for.
    if (!pcFetched && cItems > 1)
        return E_INVALIDARG;
    if (pcFetched)
        *pcFetched = 0;
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    // FetchOne advances m_Position. With 3 pins and position 2, Next(4) fetches one pin, sets
    // *pcFetched to 1 and returns S_FALSE.
    while (fetched < cItems && static_cast<TDerived*>(this)->FetchOne(&ppItems[fetched]))
        fetched++;
    if (pcFetched)
        *pcFetched = fetched;
    return fetched == cItems ? S_OK : S_FALSE;
}

template <class TDerived, class IEnum, const IID& kIid, class TOwner, class TItem>
STDMETHODIMP CEnumItems<TDerived, IEnum, kIid, TOwner, TItem>::Reset()
{
    // Reset also takes the owner's current version, which brings an out-of-sync enumerator back
    // into use.
    m_Position = 0;
    m_Version = TDerived::OwnerVersion(m_pOwner);
    return S_OK;
}

template <class TDerived, class IEnum, const IID& kIid, class TOwner, class TItem>
STDMETHODIMP CEnumItems<TDerived, IEnum, kIid, TOwner, TItem>::Clone(IEnum** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = nullptr;
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    *ppEnum = new (std::nothrow) TDerived(m_pOwner, static_cast<TDerived*>(this));
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// These instantiations match the extern template declarations, so the template members are
// compiled only here.
template class CEnumItems<CEnumPins, IEnumPins, IID_IEnumPins, CBaseFilter, IPin*>;
template class CEnumItems<CEnumMediaTypes, IEnumMediaTypes, IID_IEnumMediaTypes, CBasePin, AM_MEDIA_TYPE*>;

// ---- CEnumPins

CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins) : CEnumItems(pFilter, pEnumPins) {}

LONG CEnumPins::OwnerVersion(CBaseFilter* pFilter)
{
    return pFilter->GetPinVersion();
}

bool CEnumPins::FetchOne(IPin** ppPin)
{
    // Positions without a pin are passed over.
    const int count = m_pOwner->GetPinCount();
    // Positions where GetPin returns null are skipped, so one call may advance past several
    // positions.
    while (m_Position < count) {
        CBasePin* pPin = m_pOwner->GetPin(m_Position++);
        if (pPin) {
            *ppPin = pPin;
            pPin->AddRef();
            return true;
        }
    }
    return false;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins)
{
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    const int left = m_pOwner->GetPinCount() - m_Position;
    // Compared as LONGLONG so a large ULONG count is not converted to a negative int. With 5 pins
    // at position 3, Skip(4) moves to 5 and returns S_FALSE.
    if (static_cast<LONGLONG>(cPins) > left) {
        m_Position += left;
        return S_FALSE;
    }
    m_Position += static_cast<int>(cPins);
    return S_OK;
}
