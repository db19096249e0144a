// The filter and pin base classes: a filter with state and clock, pins that negotiate media types,
// input pins that take samples and output pins that decide the allocator and push samples.
#pragma once

#include <windows.h>
#ifndef NO_DSHOW_STRSAFE
#define NO_DSHOW_STRSAFE
#endif
#include <dshow.h>

#include "DsDebug.h"
#include "DsMediaType.h"
#include "DsRefTime.h"
#include "DsSync.h"
#include "DsUnknown.h"

class CBasePin;
class CEnumPins;
class CEnumMediaTypes;

// Registration data of a filter; defined with the module plumbing (DsFactory.h).
struct _AMOVIESETUP_FILTER;
typedef _AMOVIESETUP_FILTER* LPAMOVIESETUP_FILTER;

// Copies a wide string into CoTaskMem, as interfaces that return strings require.
HRESULT WINAPI AMGetWideString(LPCWSTR pszString, LPWSTR* ppszReturn);

// A new memory allocator of this layer (a CMemAllocator).
HRESULT WINAPI CreateMemoryAllocator(IMemAllocator** ppAllocator);

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
    friend class CBasePin;

public:
    CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
    CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
#ifdef UNICODE
    CBaseFilter(LPCSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
    CBaseFilter(LPCSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
#endif
    ~CBaseFilter();

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID* pClsID) override;

    // IMediaFilter
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;
    // Stop makes every connected pin inactive, Pause (from Stopped) active; Run pauses first when
    // stopped and then runs every connected pin with the start time.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

    // Clock time minus the start time; VFW_E_NO_CLOCK without a clock.
    virtual HRESULT StreamTime(CRefTime& rtStream);

    BOOL IsActive()
    {
        CAutoLock cObjectLock(m_pLock);
        return m_State != State_Stopped;
    }
    BOOL IsStopped() { return m_State == State_Stopped; }

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    // Looks the pin up by its QueryId.
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    // The graph is held without a reference (it owns us); so is its event sink.
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // Sends an event to the graph; EC_COMPLETE carries this filter as its second parameter.
    HRESULT NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
    IFilterGraph* GetFilterGraph() { return m_pGraph; }
    // Asks the graph to reconnect a pin of ours, with a type when one is given.
    HRESULT ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt);

    // Bumped whenever the pin set changes, so pin enumerators notice.
    virtual LONG GetPinVersion();
    void IncrementPinVersion();

    virtual int GetPinCount() = 0;
    // Borrowed pointer (no reference added); null outside 0..GetPinCount()-1.
    virtual CBasePin* GetPin(int n) = 0;

    // IAMovieSetup: registers with the filter mapper what GetSetupData describes.
    STDMETHODIMP Register() override;
    STDMETHODIMP Unregister() override;
    virtual LPAMOVIESETUP_FILTER GetSetupData() { return nullptr; }

protected:
    FILTER_STATE m_State;
    IReferenceClock* m_pClock;
    CRefTime m_tStart;
    CLSID m_clsid;
    CCritSec* m_pLock;
    WCHAR* m_pName;
    IFilterGraph* m_pGraph;
    IMediaEventSink* m_pSink;
    LONG m_PinVersion;

private:
    // Names are kept as our own copies (null stays null); pins keep theirs the same way.
    static WCHAR* CopyName(LPCWSTR pName);
    // A name into the fixed array of an info record, cut to fit; empty without a name.
    static void NameInto(WCHAR* pDest, size_t cchDest, const WCHAR* pName);
};

// What the two enumerators share: their COM identity, a reference on the owner (a filter or a pin),
// the position, and the owner's version at creation or Reset; once the owner's version moves on the
// enumerator is out of sync. TDerived supplies OwnerVersion, FetchOne (the next item, false at the
// end) and Skip.
template <class TDerived, class IEnum, const IID& kIid, class TOwner, class TItem>
class CEnumItems : public IEnum {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Next(ULONG cItems, TItem* ppItems, ULONG* pcFetched) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnum** ppEnum) override;

protected:
    // A clone (pCopyFrom not null) starts at that enumerator's position and version.
    CEnumItems(TOwner* pOwner, const CEnumItems* pCopyFrom);
    virtual ~CEnumItems();

    BOOL AreWeOutOfSync() { return TDerived::OwnerVersion(m_pOwner) != m_Version; }

    TOwner* const m_pOwner;
    int m_Position;

private:
    LONG m_Version;
    LONG m_cRef;
};

// Pins of a filter, in GetPin order; out of sync once the filter's pin version moves on.
class CEnumPins : public CEnumItems<CEnumPins, IEnumPins, IID_IEnumPins, CBaseFilter, IPin*> {
public:
    CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins);

    STDMETHODIMP Skip(ULONG cPins) override;

private:
    friend CEnumItems;
    static LONG OwnerVersion(CBaseFilter* pFilter);
    bool FetchOne(IPin** ppPin);
};

// A pin's media types, from its GetMediaType list.
class CEnumMediaTypes
    : public CEnumItems<CEnumMediaTypes, IEnumMediaTypes, IID_IEnumMediaTypes, CBasePin, AM_MEDIA_TYPE*> {
public:
    CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes);

    STDMETHODIMP Skip(ULONG cMediaTypes) override;

private:
    friend CEnumItems;
    static LONG OwnerVersion(CBasePin* pPin);
    bool FetchOne(AM_MEDIA_TYPE** ppMediaType);
};

// Instantiated once, with the filter code (DsFilter.cpp).
extern template class CEnumItems<CEnumPins, IEnumPins, IID_IEnumPins, CBaseFilter, IPin*>;
extern template class CEnumItems<CEnumMediaTypes, IEnumMediaTypes, IID_IEnumMediaTypes, CBasePin, AM_MEDIA_TYPE*>;

// A pin is not reference counted on its own: its references are the filter's.
class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName, PIN_DIRECTION dir);
#ifdef UNICODE
    CBasePin(LPCSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName, PIN_DIRECTION dir);
#endif
    virtual ~CBasePin();

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP EndOfStream() override;
    // Stores the segment for CurrentStartTime/CurrentStopTime/CurrentRate.
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl* piqc) override;

    BOOL IsConnected() { return m_Connected != nullptr; }
    // Borrowed pointer to the peer pin.
    IPin* GetConnected() { return m_Connected; }
    BOOL IsStopped() { return m_pFilter->m_State == State_Stopped; }

    virtual LONG GetMediaTypeVersion();
    void IncrementTypeVersion();

    // Streaming start and end: called by the filter for connected pins on Stopped->Paused and
    // on Stop.
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME tStart);

    // S_OK accepts the type; anything else refuses it.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    // Checks that the peer is suitable; fails for a peer of the same direction.
    virtual HRESULT CheckConnect(IPin* pPin);
    // Undoes CheckConnect/CompleteConnect; runs on every failed or ended connection.
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    // The preferred types by position: S_OK, VFW_S_NO_MORE_ITEMS past the end.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);

    REFERENCE_TIME CurrentStopTime() { return m_tStop; }
    REFERENCE_TIME CurrentStartTime() { return m_tStart; }
    double CurrentRate() { return m_dRate; }

    LPWSTR Name() { return m_pName; }
    BOOL CanReconnectWhenActive() { return m_bCanReconnectWhenActive; }
    void SetReconnectWhenActive(bool bCanReconnect) { m_bCanReconnectWhenActive = bCanReconnect; }

protected:
    // Disconnect without the stopped check (used when the filter knows better).
    HRESULT DisconnectInternal();
    // Whether a connection may be made now (both directions): S_OK, VFW_E_ALREADY_CONNECTED, or
    // VFW_E_NOT_STOPPED while the filter runs and the pin cannot reconnect then.
    HRESULT CheckConnectState();
    // One candidate type: CheckConnect, CheckMediaType, the peer's ReceiveConnection, CompleteConnect.
    virtual HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    virtual HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    // Tries the given type if complete, else the types of both pins, in the m_bTryMyTypesFirst order.
    virtual HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);

    WCHAR* m_pName;
    IPin* m_Connected;
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    bool m_bRunTimeError;
    bool m_bCanReconnectWhenActive;
    bool m_bTryMyTypesFirst;
    CBaseFilter* m_pFilter;
    IQualityControl* m_pQSink;
    LONG m_TypeVersion;
    CMediaType m_mt;
    CRefTime m_tStart;
    CRefTime m_tStop;
    double m_dRate;
};

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
#ifdef UNICODE
    CBaseOutputPin(LPCSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
#endif

    // Decides the allocator with the peer's IMemInputPin.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // The peer must have IMemInputPin (VFW_E_NO_TRANSPORT otherwise).
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;

    // The peer's allocator if it offers one and it takes our sizes, else our own (InitAllocator).
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc);
    // Sets the allocator's properties from the peer's requirements in pprop.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);

    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                      DWORD dwFlags);
    virtual HRESULT Deliver(IMediaSample* pSample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // Commit / decommit the allocator.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Data does not flow into an output pin.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

protected:
    IMemAllocator* m_pAllocator;
    IMemInputPin* m_pInputPin;
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
#ifdef UNICODE
    CBaseInputPin(LPCSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
#endif
    virtual ~CBaseInputPin();

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemInputPin
    // Offers our own allocator, made on first request.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // The checks every Receive makes first: streaming state, then the sample's properties into
    // SampleProps() and a media-type change (refused types end the stream with EC_ERRORABORT).
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nSamplesProcessed) override;
    // S_OK if any downstream pin may block (or there is no output pin at all), else S_FALSE.
    STDMETHODIMP ReceiveCanBlock() override;

    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // Pins of a running filter may not be flushed-through or disconnected: ours decommits here.
    HRESULT Inactive() override;
    HRESULT BreakConnect() override;

    // S_OK when samples may be received; VFW_E_WRONG_STATE stopped, S_FALSE flushing,
    // VFW_E_RUNTIME_ERROR after a run-time error.
    virtual HRESULT CheckStreaming();
    // Passes a quality message upstream (to the sink if one was set).
    HRESULT PassNotify(Quality& q);
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

    BOOL IsReadOnly() { return m_bReadOnly; }
    BOOL IsFlushing() { return m_bFlushing; }
    AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }

protected:
    IMemAllocator* m_pAllocator;
    BYTE m_bReadOnly;
    BYTE m_bFlushing;
    AM_SAMPLE2_PROPERTIES m_SampleProps;

private:
    // A type read from a sample without IMediaSample2 is ours to free.
    AM_MEDIA_TYPE* m_pOwnedSampleType;
};
