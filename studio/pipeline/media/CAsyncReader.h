#pragma once

#include "CAsyncIo.h"

class CAsyncReader;

// The reader's one pin, "Output". It serves bytes through IAsyncReader only: a downstream pin
// that never asked for that interface while connecting is refused.
class CAsyncOutputPin : public IAsyncReader, public CBasePin
{
public:
    CAsyncOutputPin(HRESULT* phr, CAsyncReader* pReader, CAsyncIo* pIo, CCritSec* pLock);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The reader's type only.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CheckMediaType(const CMediaType* pType) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;

    // IAsyncReader. Sample times are byte positions in units of 10,000,000.
    STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                  IMemAllocator** ppActual) override;
    STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
    STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
    STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    // The byte span a sample's times ask for, and its buffer; the sample's stop time is cut at
    // the end of the stream.
    HRESULT SampleSpan(IMediaSample* pSample, LONGLONG* pllPos, LONG* plLength, BYTE** ppBuffer);
    HRESULT InitAllocator(IMemAllocator** ppAlloc);

    CAsyncReader* m_pReader;
    CAsyncIo* m_pIo;
    BOOL m_bQueriedForAsyncReader = FALSE;
};

// A source filter with one output pin that lets a parser pull a stream's bytes. It reports the
// system's asynchronous file source class. The stream stays its owner's.
class CAsyncReader : public CBaseFilter
{
public:
    CAsyncReader(LPCTSTR pName, LPUNKNOWN pUnk, CAsyncStream* pStream, HRESULT* phr);
    ~CAsyncReader() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    const CMediaType* LoadType() const { return &m_mt; }

protected:
    CCritSec m_csFilter;
    CAsyncIo m_Io;
    CAsyncOutputPin m_OutputPin;
    CMediaType m_mt;
};
