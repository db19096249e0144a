// Transform filters: one input pin, one output pin, each input sample turned into an output sample
// on the upstream thread.
#pragma once

#include "DsFilter.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
    friend class CTransformFilter;

public:
    CTransformInputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);
#ifdef UNICODE
    CTransformInputPin(LPCSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);
#endif

    STDMETHODIMP QueryId(LPWSTR* Id) override { return AMGetWideString(L"In", Id); }

    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // The filter's CheckInputType, and CheckTransform against the output type once connected.
    HRESULT CheckMediaType(const CMediaType* mtIn) override;
    HRESULT SetMediaType(const CMediaType* mt) override;

    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    CMediaType& CurrentMediaType() { return m_mt; }

protected:
    CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
    friend class CTransformFilter;

public:
    CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);
#ifdef UNICODE
    CTransformOutputPin(LPCSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);
#endif
    ~CTransformOutputPin();

    // Adds IMediaSeeking, passed through to the input's upstream peer.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override { return AMGetWideString(L"Out", Id); }

    // The output connects only after the input.
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CheckMediaType(const CMediaType* mtOut) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;

    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

    CMediaType& CurrentMediaType() { return m_mt; }

protected:
    CTransformFilter* m_pTransformFilter;
    IUnknown* m_pPosition;
};

class CTransformFilter : public CBaseFilter {
    friend class CTransformInputPin;
    friend class CTransformOutputPin;

public:
    CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid);
#ifdef UNICODE
    CTransformFilter(LPCSTR pName, LPUNKNOWN pUnk, REFCLSID clsid);
#endif
    ~CTransformFilter();

    int GetPinCount() override;
    // Makes both pins on first use ("XForm In", "XForm Out").
    CBasePin* GetPin(int n) override;
    // "In" and "Out".
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;

    // Streaming stops only after the input is inactive and no Receive is running.
    STDMETHODIMP Stop() override;
    // A filter with an unconnected pin sends end-of-stream downstream instead of streaming.
    STDMETHODIMP Pause() override;

    // Copy transform: fills pOut from pIn. S_FALSE drops the sample (reported as a quality change).
    virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut);
    virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
    virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) = 0;
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) = 0;

    virtual HRESULT StartStreaming() { return NOERROR; }
    virtual HRESULT StopStreaming() { return NOERROR; }
    virtual HRESULT AlterQuality(Quality q)
    {
        (void)q;
        return S_FALSE;
    }
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt)
    {
        (void)direction;
        (void)pmt;
        return NOERROR;
    }
    virtual HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pPin)
    {
        (void)dir;
        (void)pPin;
        return NOERROR;
    }
    virtual HRESULT BreakConnect(PIN_DIRECTION dir)
    {
        (void)dir;
        return NOERROR;
    }
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin)
    {
        (void)direction;
        (void)pReceivePin;
        return NOERROR;
    }

    // Called from the input pin, under the receive lock.
    virtual HRESULT Receive(IMediaSample* pSample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

protected:
    // An output buffer carrying the input sample's times and flags.
    virtual HRESULT InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample);
    // Its steps, which an in-place filter's copy takes as well, for the input sample in Receive:
    // the output buffer asked for with the sample's times and flags; those set one by one, for an
    // output sample without IMediaSample2; and what follows either way (media times, and a
    // discontinuity ends the skipped state).
    HRESULT GetDeliveryBufferFor(IMediaSample** ppOutSample);
    void SetPropertiesOneByOne(IMediaSample* pOutSample);
    void CompleteOutputSample(IMediaSample* pSample, IMediaSample* pOutSample);

    // GetPin of transforms: both pins are made together on first use (neither is kept when either
    // cannot be made), then n picks one.
    template <class MakeInput, class MakeOutput>
    CBasePin* PinsOnDemand(int n, MakeInput makeInput, MakeOutput makeOutput)
    {
        if (!m_pInput) {
            m_pInput = makeInput();
            if (!m_pInput)
                return nullptr;
            m_pOutput = makeOutput();
            if (!m_pOutput) {
                delete m_pInput;
                m_pInput = nullptr;
                return nullptr;
            }
        }
        if (n == 0)
            return m_pInput;
        if (n == 1)
            return m_pOutput;
        return nullptr;
    }

    BOOL m_bEOSDelivered;
    BOOL m_bSampleSkipped;
    BOOL m_bQualityChanged;
    CCritSec m_csFilter;
    CCritSec m_csReceive;
    CTransformInputPin* m_pInput;
    CTransformOutputPin* m_pOutput;
};
