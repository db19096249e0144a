// Renderers: one input pin; each sample is held until its presentation time on the filter's clock
// (at once without a clock) and rendered on the upstream thread. End of stream while running
// becomes EC_COMPLETE as soon as the last sample has been rendered.
#pragma once

#include "DsFilter.h"
#include "DsSeeking.h"

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
public:
    CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR Name);

    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP QueryId(LPWSTR* Id) override { return AMGetWideString(L"In", Id); }
    STDMETHODIMP Receive(IMediaSample* pMediaSample) override;

    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    IMemAllocator* Allocator() const { return m_pAllocator; }
    CMediaType& CurrentMediaType() { return m_mt; }

protected:
    CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter {
    friend class CRendererInputPin;

public:
    CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
#ifdef UNICODE
    CBaseRenderer(REFCLSID RenderClass, LPCSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
#endif
    ~CBaseRenderer();

    // Adds IMediaSeeking (passed upstream, with the position of the last rendered sample).
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    virtual HRESULT GetMediaPositionInterface(REFIID riid, void** ppv);

    STDMETHODIMP Stop() override;
    // Pause completes (GetState S_OK) only once a sample or end of stream has arrived.
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME StartTime) override;
    // VFW_S_STATE_INTERMEDIATE while a pause is still waiting for data after dwMSecs.
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    virtual HRESULT SourceThreadCanWait(BOOL bCanWait);
    virtual HRESULT CompleteStateChange(FILTER_STATE OldState);

    void Ready() { m_evComplete.Set(); }
    void NotReady() { m_evComplete.Reset(); }
    BOOL CheckReady() { return m_evComplete.Check(); }
    FILTER_STATE GetRealState() { return m_State; }

    // Rendering state for derived classes.
    virtual BOOL IsEndOfStream() { return m_bEOS; }
    virtual BOOL IsEndOfStreamDelivered() { return m_bEOSDelivered; }
    virtual BOOL IsStreaming() { return m_bStreaming; }
    virtual BOOL HaveCurrentSample();
    // The sample waiting to be rendered, with a reference; null when none.
    virtual IMediaSample* GetCurrentSample();
    void SetRepaintStatus(BOOL bRepaint) { m_bRepaintStatus = bRepaint; }
    void SetAbortSignal(BOOL bAbort) { m_bAbort = bAbort; }

    // The sample's times and whether to draw it now (S_OK), at its time (S_FALSE) or not at all.
    virtual HRESULT GetSampleTimes(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime);
    virtual HRESULT ShouldDrawSampleNow(IMediaSample* pMediaSample, REFERENCE_TIME* ptrStart, REFERENCE_TIME* ptrEnd);

    // The stages of Receive, for renderers that need to take part.
    virtual HRESULT Receive(IMediaSample* pMediaSample);
    virtual HRESULT PrepareReceive(IMediaSample* pMediaSample);
    virtual BOOL ScheduleSample(IMediaSample* pMediaSample);
    virtual HRESULT WaitForRenderTime();
    virtual HRESULT Render(IMediaSample* pMediaSample);
    virtual HRESULT ClearPendingSample();
    virtual HRESULT CancelNotification();
    virtual void SignalTimerFired() { m_dwAdvise = 0; }
    virtual void WaitForReceiveToComplete();

    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT SendEndOfStream();
    virtual HRESULT ResetEndOfStream();
    // Sends EC_COMPLETE (once per stream, and only while streaming).
    virtual HRESULT NotifyEndOfStream();

    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();

    // Hooks.
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    virtual HRESULT SetMediaType(const CMediaType* pmt)
    {
        (void)pmt;
        return NOERROR;
    }
    virtual HRESULT Active() { return NOERROR; }
    virtual HRESULT Inactive();
    virtual HRESULT OnStartStreaming() { return NOERROR; }
    virtual HRESULT OnStopStreaming() { return NOERROR; }
    virtual void OnWaitStart() {}
    virtual void OnWaitEnd() {}
    virtual void PrepareRender() {}
    virtual HRESULT OnReceiveFirstSample(IMediaSample* pMediaSample)
    {
        (void)pMediaSample;
        return NOERROR;
    }
    virtual void OnRenderStart(IMediaSample* pMediaSample) { (void)pMediaSample; }
    virtual void OnRenderEnd(IMediaSample* pMediaSample) { (void)pMediaSample; }

    virtual HRESULT CheckMediaType(const CMediaType*) = 0;
    virtual HRESULT DoRenderSample(IMediaSample* pMediaSample) = 0;

protected:
    // GetPin of renderers: the input pin made by make(phr) on first use, under the creation lock;
    // one whose constructor reports a failure is not kept. Only n = 0 is a pin.
    template <class Make>
    CBasePin* PinOnDemand(int n, Make make)
    {
        CAutoLock cObjectCreationLock(&m_ObjectCreationLock);
        if (n != 0)
            return nullptr;
        if (!m_pInputPin) {
            HRESULT hr = S_OK;
            m_pInputPin = make(&hr);
            if (m_pInputPin && FAILED(hr)) {
                delete m_pInputPin;
                m_pInputPin = nullptr;
            }
        }
        return m_pInputPin;
    }

    CRendererPosPassThru* m_pPosition;
    CAMEvent m_RenderEvent;  // set when the current sample is due
    CAMEvent m_ThreadSignal; // set to release a waiting source thread (state change, flush)
    CAMEvent m_evComplete;   // set once a state change has completed
    BOOL m_bAbort;
    BOOL m_bStreaming;
    DWORD_PTR m_dwAdvise;
    IMediaSample* m_pMediaSample;
    BOOL m_bEOS;
    BOOL m_bEOSDelivered;
    CRendererInputPin* m_pInputPin;
    CCritSec m_InterfaceLock; // the filter lock
    CCritSec m_RendererLock;  // guards the sample and the streaming state
    IQualityControl* m_pQSink;
    BOOL m_bRepaintStatus;
    volatile BOOL m_bInReceive;
    REFERENCE_TIME m_SignalTime; // stop time of the last sample received
    CCritSec m_ObjectCreationLock;
};
