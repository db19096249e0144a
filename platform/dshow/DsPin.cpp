/*
 * Provides the base pin classes that filters derive from. CBasePin negotiates a connection:
 * Connect checks state, then AgreeMediaType walks both pins' type enumerators through
 * TryMediaTypes. Each candidate goes to AttemptConnection, which runs CheckConnect,
 * CheckMediaType, SetMediaType, the peer's ReceiveConnection and CompleteConnect, and calls
 * BreakConnect on any failure. CEnumMediaTypes lists the types that GetMediaType yields by
 * position and compares against the pin's type version. CBaseOutputPin takes the peer's
 * IMemInputPin in CheckConnect and settles an allocator in CompleteConnect; CBaseInputPin holds
 * the allocator it is notified of, and Receive fills m_SampleProps for derived classes. Pin
 * reference counts are the filter's, and m_pLock is the lock passed in by the filter.
 */
#include "DsFilter.h"

#include <cwchar>
#include <new>

// Codes that mean "this type is not for me" rather than a real failure.
static bool IsPlainRefusal(HRESULT hr)
{
    // Callers fold these three codes into VFW_E_TYPE_NOT_ACCEPTED and keep any other failure as
    // the real cause.
    return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED;
}

// A pin's allocator let go at BreakConnect: decommitted first, and kept when that is refused.
static HRESULT DropAllocator(IMemAllocator*& pAllocator)
{
    if (pAllocator) {
        // On a refused Decommit the pointer stays held, so BreakConnect fails and
        // DisconnectInternal keeps the connection.
        const HRESULT hr = pAllocator->Decommit();
        if (FAILED(hr))
            return hr;
        pAllocator->Release();
        pAllocator = nullptr;
    }
    return S_OK;
}

// ---- CBasePin

CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT*, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr), m_pName(CBaseFilter::CopyName(pName)), m_Connected(nullptr), m_dir(dir),
      m_pLock(pLock), m_bRunTimeError(false), m_bCanReconnectWhenActive(false), m_bTryMyTypesFirst(false),
      m_pFilter(pFilter), m_pQSink(nullptr), m_TypeVersion(1), m_tStart(static_cast<REFERENCE_TIME>(0)),
      m_tStop(static_cast<REFERENCE_TIME>(MAX_TIME)), m_dRate(1.0)
{
}

#ifdef UNICODE
// The narrow object name is not used; construction forwards a null name.
CBasePin::CBasePin(LPCSTR, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName, PIN_DIRECTION dir)
    : CBasePin(static_cast<LPCTSTR>(nullptr), pFilter, pLock, phr, pName, dir)
{
}
#endif

CBasePin::~CBasePin()
{
    // A filter deleting a connected pin is a bug of the filter; drop the peer reference anyway.
    if (m_Connected) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
    // The name copy made in the constructor is owned by the pin and is freed here.
    delete[] m_pName;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPin)
        return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl)
        return GetInterface(static_cast<IQualityControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef()
{
    // A pin has no count of its own, so it lives exactly as long as its filter is referenced.
    return m_pFilter->AddRef();
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease()
{
    return m_pFilter->Release();
}

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pReceivePin, E_POINTER);
    // The lock is held for the whole negotiation, including the calls into the peer pin.
    CAutoLock cObjectLock(m_pLock);
    const HRESULT hrState = CheckConnectState();
    if (hrState != S_OK)
        return hrState;
    // A null pmt stays null after the cast and means any type is acceptable.
    const HRESULT hr = AgreeMediaType(pReceivePin, reinterpret_cast<const CMediaType*>(pmt));
    if (FAILED(hr))
        return hr;
    // Any success, including a success code from the derived CompleteConnect, is reported as
    // NOERROR.
    return NOERROR;
}

HRESULT CBasePin::CheckConnectState()
{
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive)
        return VFW_E_NOT_STOPPED;
    return S_OK;
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt)
{
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        // A derived CheckConnect may have taken references before it failed; BreakConnect lets it
        // release them.
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    if (hr == NOERROR) {
        // The peer is recorded before SetMediaType and ReceiveConnection, so overrides and the
        // peer's callbacks can already see the connection.
        m_Connected = pReceivePin;
        m_Connected->AddRef();
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr)) {
            hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr))
                    return hr;
                // The peer already took the connection: undo it there too.
                pReceivePin->Disconnect();
            }
        }
    } else if (SUCCEEDED(hr)) {
        // S_FALSE and other success codes are refusals too.
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (IsPlainRefusal(hr))
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    // BreakConnect runs while m_Connected is still set, and only then is the peer reference
    // dropped.
    BreakConnect();
    if (m_Connected) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
    return hr;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum)
{
    // Reset restarts the enumerator, so one that was used earlier is still walked from its first
    // type.
    HRESULT hr = pEnum->Reset();
    if (FAILED(hr))
        return hr;
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* pMediaType = nullptr;
        ULONG fetched = 0;
        hr = pEnum->Next(1, &pMediaType, &fetched);
        // S_FALSE, a short fetch or a null type all end the list. The best failure seen so far is
        // returned.
        if (hr != S_OK || fetched != 1 || !pMediaType)
            return hrFailure;
        const CMediaType* candidate = reinterpret_cast<CMediaType*>(pMediaType);
        // A null pmt lets every candidate through; a partial one filters them with MatchesPartial.
        if (!pmt || candidate->MatchesPartial(pmt)) {
            hr = AttemptConnection(pReceivePin, candidate);
            if (SUCCEEDED(hr)) {
                // Enumerators hand out CoTaskMem structs, so each candidate is freed whether it
                // was accepted, refused or skipped.
                DeleteMediaType(pMediaType);
                return hr;
            }
            // A real error beats the generic "nothing matched".
            if (!IsPlainRefusal(hr))
                hrFailure = hr;
        }
        DeleteMediaType(pMediaType);
    }
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt)
{
    // A type with both major and format type set is tried alone, with no enumeration.
    if (pmt && !pmt->IsPartiallySpecified())
        return AttemptConnection(pReceivePin, pmt);

    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int i = 0; i < 2; i++) {
        // Pass 0 tries the receiver's types unless we prefer ours first.
        const bool mine = (i == 0) == m_bTryMyTypesFirst;
        IEnumMediaTypes* pEnum = nullptr;
        HRESULT hr = mine ? EnumMediaTypes(&pEnum) : pReceivePin->EnumMediaTypes(&pEnum);
        // A side that cannot enumerate is skipped rather than failing the connection.
        if (FAILED(hr) || !pEnum)
            continue;
        hr = TryMediaTypes(pReceivePin, pmt, pEnum);
        pEnum->Release();
        if (SUCCEEDED(hr))
            return NOERROR;
        // The last real error is kept; refusals and "nothing matched" leave the generic code in
        // place.
        if (!IsPlainRefusal(hr) && hr != VFW_E_NO_ACCEPTABLE_TYPES)
            hrFailure = hr;
    }
    return hrFailure;
}

// This is the receiving side: the connector has already chosen pmt, so it is checked once and
// never enumerated.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pConnector, E_POINTER);
    CheckPointer(pmt, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    HRESULT hr = CheckConnectState();
    if (hr != S_OK)
        return hr;

    hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    const CMediaType* pcmt = reinterpret_cast<const CMediaType*>(pmt);
    hr = CheckMediaType(pcmt);
    if (hr != NOERROR) {
        BreakConnect();
        // S_FALSE and other non-NOERROR successes count as refusals, the same as in
        // AttemptConnection.
        if (SUCCEEDED(hr) || IsPlainRefusal(hr))
            hr = VFW_E_TYPE_NOT_ACCEPTED;
        return hr;
    }
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(pcmt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr))
            return NOERROR;
    }
    // The connection is undone here; on this side the peer reference goes before BreakConnect.
    m_Connected->Release();
    m_Connected = nullptr;
    BreakConnect();
    return hr;
}

STDMETHODIMP CBasePin::Disconnect()
{
    CAutoLock cObjectLock(m_pLock);
    // Disconnecting is only allowed while the filter is stopped.
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

HRESULT CBasePin::DisconnectInternal()
{
    // S_FALSE reports that there was nothing to disconnect.
    if (!m_Connected)
        return S_FALSE;
    const HRESULT hr = BreakConnect();
    // If BreakConnect fails, for example because an allocator refused Decommit, the pin stays
    // connected.
    if (FAILED(hr))
        return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin)
{
    CheckPointer(pPin, E_POINTER);
    IPin* p = m_Connected;
    *pPin = p;
    if (!p)
        return VFW_E_NOT_CONNECTED;
    p->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pmt, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    // The caller gets its own deep copy and frees it with FreeMediaType.
    if (IsConnected())
        return CopyMediaType(pmt, &m_mt);
    // The caller's struct is zeroed without being freed, so it must not hold a block of its own.
    reinterpret_cast<CMediaType*>(pmt)->InitMediaType();
    return VFW_E_NOT_CONNECTED;
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo)
{
    CheckPointer(pInfo, E_POINTER);
    // The filter is AddRef'd for the caller, who must release it.
    pInfo->pFilter = m_pFilter;
    if (m_pFilter)
        m_pFilter->AddRef();
    CBaseFilter::NameInto(pInfo->achName, MAX_PIN_NAME, m_pName);
    pInfo->dir = m_dir;
    return NOERROR;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir)
{
    CheckPointer(pPinDir, E_POINTER);
    *pPinDir = m_dir;
    return NOERROR;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id)
{
    // The pin's name also serves as its id, in a string that AMGetWideString allocates for the
    // caller.
    return AMGetWideString(Name(), Id);
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pmt, E_POINTER);
    HRESULT hr = CheckMediaType(reinterpret_cast<const CMediaType*>(pmt));
    // Failures become S_FALSE; success codes from CheckMediaType, including S_FALSE, pass through
    // as they are.
    if (FAILED(hr))
        hr = S_FALSE;
    return hr;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    return *ppEnum ? NOERROR : E_OUTOFMEMORY;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream()
{
    return S_OK;
}

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    // The segment is only stored here, for derived pins to read.
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter*, Quality)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc)
{
    CAutoLock cObjectLock(m_pLock);
    // Not counted: the sink is the filter graph's, and outlives us.
    m_pQSink = piqc;
    return NOERROR;
}

LONG CBasePin::GetMediaTypeVersion()
{
    return m_TypeVersion;
}

void CBasePin::IncrementTypeVersion()
{
    // Enumerators compare this value through OwnerVersion, so bumping it puts existing enumerators
    // out of sync after the type list changes.
    InterlockedIncrement(&m_TypeVersion);
}

HRESULT CBasePin::Active()
{
    return NOERROR;
}

HRESULT CBasePin::Inactive()
{
    // Stopping clears a runtime error, so the next run can receive again.
    m_bRunTimeError = false;
    return NOERROR;
}

HRESULT CBasePin::Run(REFERENCE_TIME)
{
    return NOERROR;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt)
{
    // Set makes a deep copy, so pmt may be freed after the connection.
    return m_mt.Set(*pmt);
}

HRESULT CBasePin::CheckConnect(IPin* pPin)
{
    PIN_DIRECTION pd;
    const HRESULT hr = pPin->QueryDirection(&pd);
    if (FAILED(hr))
        return hr;
    // Two pins with the same direction, such as input to input, cannot connect.
    if (pd == m_dir)
        return VFW_E_INVALID_DIRECTION;
    return NOERROR;
}

HRESULT CBasePin::BreakConnect()
{
    return NOERROR;
}

HRESULT CBasePin::CompleteConnect(IPin*)
{
    return NOERROR;
}

HRESULT CBasePin::GetMediaType(int, CMediaType*)
{
    // The base pin offers no types; FetchOne stops at the first non-S_OK result, so its enumerator
    // is empty unless a derived pin overrides this.
    return E_UNEXPECTED;
}

// ---- CEnumMediaTypes

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes) : CEnumItems(pPin, pEnumMediaTypes)
{
}

LONG CEnumMediaTypes::OwnerVersion(CBasePin* pPin)
{
    return pPin->GetMediaTypeVersion();
}

bool CEnumMediaTypes::FetchOne(AM_MEDIA_TYPE** ppMediaType)
{
    CMediaType cmt;
    // m_Position only advances when a type exists at that position.
    if (m_pOwner->GetMediaType(m_Position, &cmt) != S_OK)
        return false;
    m_Position++;
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt)
        return false;
    // The format block changes hands instead of being copied.
    *pmt = cmt;
    // Clearing these keeps cmt's destructor from freeing the block and pUnk that pmt now owns.
    cmt.pbFormat = nullptr;
    cmt.cbFormat = 0;
    cmt.pUnk = nullptr;
    *ppMediaType = pmt;
    return true;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes)
{
    if (cMediaTypes == 0)
        return S_OK;
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    // For example, a position of 2 skipped by 3 becomes 5. S_OK is returned only if index 4 still
    // holds a type, otherwise S_FALSE, and the position stays advanced either way.
    m_Position += static_cast<int>(cMediaTypes);
    CMediaType cmt;
    return m_pOwner->GetMediaType(m_Position - 1, &cmt) == S_OK ? S_OK : S_FALSE;
}

// ---- CBaseOutputPin

CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                               LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT), m_pAllocator(nullptr), m_pInputPin(nullptr)
{
}

#ifdef UNICODE
CBaseOutputPin::CBaseOutputPin(LPCSTR, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName)
    : CBaseOutputPin(static_cast<LPCTSTR>(nullptr), pFilter, pLock, phr, pName)
{
}
#endif

HRESULT CBaseOutputPin::CompleteConnect(IPin*)
{
    // m_pInputPin was obtained in CheckConnect, which runs before this in both connection paths.
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin)
{
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    // The counted interface is kept until BreakConnect releases it.
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    if (FAILED(hr)) {
        m_pInputPin = nullptr;
        return VFW_E_NO_TRANSPORT;
    }
    return NOERROR;
}

HRESULT CBaseOutputPin::BreakConnect()
{
    // If decommit is refused, the input pin is kept too, and the connection stays whole.
    const HRESULT hr = DropAllocator(m_pAllocator);
    if (FAILED(hr))
        return hr;
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return NOERROR;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc)
{
    return CreateMemoryAllocator(ppAlloc);
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc)
{
    CheckPointer(pPin, E_POINTER);
    CheckPointer(ppAlloc, E_POINTER);
    *ppAlloc = nullptr;

    ALLOCATOR_PROPERTIES prop;
    ZeroMemory(&prop, sizeof(prop));
    // The peer may state no requirements; the buffer-size decision then starts from zeros.
    pPin->GetAllocatorRequirements(&prop);
    // An alignment of 0 becomes 1.
    if (prop.cbAlign == 0)
        prop.cbAlign = 1;

    // Sizes the allocator just obtained (hrGot) and hands it to the peer; a refused one is let go.
    const auto settle = [&](HRESULT hrGot) -> HRESULT {
        HRESULT hr = hrGot;
        if (SUCCEEDED(hr)) {
            // DecideBufferSize is the derived pin's and sets the buffer counts and sizes from
            // prop.
            hr = DecideBufferSize(*ppAlloc, &prop);
            if (SUCCEEDED(hr)) {
                // FALSE tells the peer the samples are not read-only.
                hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
                if (SUCCEEDED(hr))
                    return NOERROR;
            }
        }
        if (*ppAlloc) {
            (*ppAlloc)->Release();
            *ppAlloc = nullptr;
        }
        return hr;
    };
    // The peer's allocator first, then our own.
    if (SUCCEEDED(settle(pPin->GetAllocator(ppAlloc))))
        return NOERROR;
    return settle(InitAllocator(ppAlloc));
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags)
{
    // Before a connection there is no allocator, and E_NOINTERFACE is returned.
    if (!m_pAllocator)
        return E_NOINTERFACE;
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample)
{
    if (!m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    // Stream control goes to the peer's IPin, while samples go through m_pInputPin.
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(tStart, tStop, dRate);
}

HRESULT CBaseOutputPin::Active()
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    // Active commits the allocator and Inactive decommits it; an unconnected pin reports
    // VFW_E_NO_ALLOCATOR.
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    m_bRunTimeError = false;
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

STDMETHODIMP CBaseOutputPin::EndOfStream()
{
    // An output pin never takes end-of-stream or flushes from its peer.
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::BeginFlush()
{
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::EndFlush()
{
    return E_UNEXPECTED;
}

// ---- CBaseInputPin

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                             LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT), m_pAllocator(nullptr), m_bReadOnly(FALSE),
      m_bFlushing(FALSE), m_pOwnedSampleType(nullptr)
{
    // m_SampleProps starts empty until the first Receive fills it.
    ZeroMemory(&m_SampleProps, sizeof(m_SampleProps));
}

#ifdef UNICODE
CBaseInputPin::CBaseInputPin(LPCSTR, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName)
    : CBaseInputPin(static_cast<LPCTSTR>(nullptr), pFilter, pLock, phr, pName)
{
}
#endif

CBaseInputPin::~CBaseInputPin()
{
    if (m_pAllocator) {
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    // DeleteMediaType accepts null, so a pin that never saw a type change is fine here.
    DeleteMediaType(m_pOwnedSampleType);
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMemInputPin)
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator)
{
    CheckPointer(ppAllocator, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    if (!m_pAllocator) {
        // The allocator is created only on first request and is then kept as the pin's own.
        const HRESULT hr = CreateMemoryAllocator(&m_pAllocator);
        if (FAILED(hr))
            return hr;
    }
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return NOERROR;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    CheckPointer(pAllocator, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    IMemAllocator* pOld = m_pAllocator;
    // The new allocator is AddRef'd before the old one is released, so passing the same allocator
    // again never drops its count to zero.
    pAllocator->AddRef();
    m_pAllocator = pAllocator;
    if (pOld)
        pOld->Release();
    m_bReadOnly = static_cast<BYTE>(bReadOnly);
    return NOERROR;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*)
{
    // With E_NOTIMPL, DecideAllocator proceeds from zeroed requirements, with alignment forced to
    // 1.
    return E_NOTIMPL;
}

HRESULT CBaseInputPin::CheckStreaming()
{
    // The order matters: a stopped pin fails, a flushing pin returns S_FALSE so samples are
    // dropped quietly, and only then is a runtime error reported.
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (m_bFlushing)
        return S_FALSE;
    if (m_bRunTimeError)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;

    // The previous sample's type stays valid in m_SampleProps until the next call, and is freed
    // here.
    if (m_pOwnedSampleType) {
        DeleteMediaType(m_pOwnedSampleType);
        m_pOwnedSampleType = nullptr;
    }
    IMediaSample2* pSample2 = nullptr;
    if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&pSample2)))) {
        // IMediaSample2 fills the whole record in one call.
        hr = pSample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
        pSample2->Release();
        if (FAILED(hr))
            return hr;
    } else {
        // A plain IMediaSample: build the same record from the single getters.
        ZeroMemory(&m_SampleProps, sizeof(m_SampleProps));
        m_SampleProps.cbData = sizeof(m_SampleProps);
        hr = pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
        if (SUCCEEDED(hr)) {
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
            // S_OK means both times were set; any other success sets only the start flag.
            if (hr == S_OK)
                m_SampleProps.dwSampleFlags |= AM_SAMPLE_STOPVALID;
        }
        // The type is owned by the pin until the next Receive or the destructor.
        if (pSample->GetMediaType(&m_pOwnedSampleType) == S_OK && m_pOwnedSampleType) {
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
            m_SampleProps.pMediaType = m_pOwnedSampleType;
        }
        if (pSample->IsDiscontinuity() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
        if (pSample->IsPreroll() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
        if (pSample->IsSyncPoint() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
        pSample->GetPointer(&m_SampleProps.pbBuffer);
        m_SampleProps.lActual = pSample->GetActualDataLength();
        m_SampleProps.cbBuffer = pSample->GetSize();
        m_SampleProps.dwStreamId = AM_STREAM_MEDIA;
    }

    // The type change is checked the same way whichever path filled the record.
    if (m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
        if (!m_SampleProps.pMediaType ||
            CheckMediaType(reinterpret_cast<const CMediaType*>(m_SampleProps.pMediaType)) != S_OK) {
            // A type we cannot take mid-stream ends the stream for good.
            EndOfStream();
            // Later Receive calls return VFW_E_RUNTIME_ERROR until EndFlush or Inactive clears the
            // flag.
            m_bRunTimeError = true;
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
    }
    return NOERROR;
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nSamplesProcessed)
{
    CheckPointer(pSamples, E_POINTER);
    CheckPointer(nSamplesProcessed, E_POINTER);
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    while (nSamples-- > 0) {
        // The loop stops at the first result other than S_OK, including S_FALSE. For example, with
        // 3 samples where the second returns S_FALSE, *nSamplesProcessed is 1 and S_FALSE is
        // returned.
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK)
            break;
        (*nSamplesProcessed)++;
    }
    return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock()
{
    int outputPins = 0;
    const int count = m_pFilter->GetPinCount();
    // S_OK is returned as soon as a connected output's peer has no IMemInputPin or may block,
    // meaning any reply other than S_FALSE. Unconnected outputs are skipped.
    for (int i = 0; i < count; i++) {
        CBasePin* pPin = m_pFilter->GetPin(i);
        if (!pPin)
            continue;
        PIN_DIRECTION pd;
        if (FAILED(pPin->QueryDirection(&pd)) || pd != PINDIR_OUTPUT)
            continue;
        outputPins++;
        IPin* pConnected = nullptr;
        if (FAILED(pPin->ConnectedTo(&pConnected)) || !pConnected)
            continue;
        IMemInputPin* pInput = nullptr;
        const HRESULT hr = pConnected->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pInput));
        pConnected->Release();
        if (FAILED(hr))
            return S_OK;
        const HRESULT canBlock = pInput->ReceiveCanBlock();
        pInput->Release();
        if (canBlock != S_FALSE)
            return S_OK;
    }
    // A filter with no output pins reports that it may block.
    return outputPins == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseInputPin::BeginFlush()
{
    CAutoLock cObjectLock(m_pLock);
    // While this flag is set, CheckStreaming makes Receive return S_FALSE.
    m_bFlushing = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush()
{
    CAutoLock cObjectLock(m_pLock);
    m_bFlushing = FALSE;
    // A flush also clears a runtime error, so the stream can resume afterwards.
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    m_bRunTimeError = false;
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    m_bFlushing = FALSE;
    // Decommit releases the allocator's buffers when the filter stops.
    return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::BreakConnect()
{
    // The allocator is kept when it refuses Decommit, which makes the disconnect fail.
    return DropAllocator(m_pAllocator);
}

HRESULT CBaseInputPin::PassNotify(Quality& q)
{
    // A sink set through SetSink takes precedence; otherwise the notification goes upstream to the
    // connected pin's IQualityControl, and VFW_E_NOT_FOUND is returned when neither exists.
    if (m_pQSink)
        return m_pQSink->Notify(m_pFilter, q);
    if (!m_Connected)
        return VFW_E_NOT_FOUND;
    IQualityControl* pQC = nullptr;
    if (FAILED(m_Connected->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&pQC))) || !pQC)
        return VFW_E_NOT_FOUND;
    const HRESULT hr = pQC->Notify(m_pFilter, q);
    pQC->Release();
    return hr;
}

STDMETHODIMP CBaseInputPin::Notify(IBaseFilter*, Quality)
{
    return E_NOTIMPL;
}
