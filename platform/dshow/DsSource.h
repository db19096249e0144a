// Push sources: a filter of output pins, each with a worker thread that fills and delivers
// buffers from Pause to Stop.
#pragma once

#include "DsFilter.h"
#include "DsThread.h"

class CSourceStream;

class CSource : public CBaseFilter {
public:
    CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr);
    CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid);
#ifdef UNICODE
    CSource(LPCSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr);
    CSource(LPCSTR pName, LPUNKNOWN lpunk, CLSID clsid);
#endif
    // Deletes the pins that are still attached.
    ~CSource();

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    CCritSec* pStateLock() { return &m_cStateLock; }

    // Pins attach and detach themselves at construction and destruction.
    HRESULT AddPin(CSourceStream* pStream);
    HRESULT RemovePin(CSourceStream* pStream);

    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    // Index of the pin, or -1.
    int FindPinNumber(IPin* iPin);

protected:
    int m_iPins;
    CSourceStream** m_paStreams;
    CCritSec m_cStateLock;
};

// One output pin and its worker. The worker runs DoBufferProcessingLoop (replaceable) from Pause
// until Stop: get a buffer, FillBuffer, deliver; commands arrive through the thread's request channel.
class CSourceStream : public CAMThread, public CBaseOutputPin {
public:
    CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName);
#ifdef UNICODE
    CSourceStream(LPCSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName);
#endif
    virtual ~CSourceStream();

protected:
    CSource* m_pFilter;

    // Fills the sample: S_OK delivers it, S_FALSE ends the stream, an error ends it with EC_ERRORABORT.
    virtual HRESULT FillBuffer(IMediaSample* pSamp) = 0;

    // Worker hooks: at thread start, before each run of the buffer loop, at thread end.
    virtual HRESULT OnThreadCreate() { return NOERROR; }
    virtual HRESULT OnThreadDestroy() { return NOERROR; }
    virtual HRESULT OnThreadStartPlay() { return NOERROR; }

    // Starts the worker when the filter pauses from Stopped; ends it on Stop.
    HRESULT Active() override;
    HRESULT Inactive() override;

public:
    enum Command { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
    HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
    HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
    HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
    HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
    HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }
    using CBaseOutputPin::Run;

protected:
    Command GetRequest() { return static_cast<Command>(CAMThread::GetRequest()); }
    BOOL CheckRequest(Command* pCom)
    {
        DWORD dw = 0;
        const BOOL pending = CAMThread::CheckRequest(&dw);
        if (pending && pCom)
            *pCom = static_cast<Command>(dw);
        return pending;
    }

    // Only the single type of GetMediaType(CMediaType*) is accepted, unless overridden.
    HRESULT CheckMediaType(const CMediaType* pMediaType) override;
    // Position 0 is GetMediaType(CMediaType*); pins with more types override this one.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    virtual HRESULT GetMediaType(CMediaType* pMediaType) { (void)pMediaType; return E_UNEXPECTED; }

    STDMETHODIMP QueryId(LPWSTR* Id) override;

    DWORD ThreadProc() override;
    virtual HRESULT DoBufferProcessingLoop();
};
