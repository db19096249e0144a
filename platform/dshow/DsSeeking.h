// Seeking support: a source pin's own IMediaSeeking (CSourceSeeking) and the pass-through that
// transform outputs and renderers expose so the graph's seeking reaches the source upstream.
#pragma once

#include "DsFilter.h"

// The IMediaSeeking methods, declared alike by every class here that implements the interface.
#define ZC_DECLARE_IMEDIASEEKING                                                                              \
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;                                              \
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;                                            \
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;                                             \
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;                                                \
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;                                                       \
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;                                             \
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;                                                 \
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;                                                   \
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;                                                   \
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;                                             \
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,             \
                                   const GUID* pSourceFormat) override;                                       \
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags)   \
        override;                                                                                             \
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;                                  \
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;                               \
    STDMETHODIMP SetRate(double dRate) override;                                                              \
    STDMETHODIMP GetRate(double* pdRate) override;                                                            \
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

// IMediaSeeking that forwards every call to the pin connected to `pPin` (our input pin).
// IMediaPosition is not offered: the graph's IMediaPosition works through IMediaSeeking.
class CPosPassThru : public CUnknown, public IMediaSeeking {
public:
    CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);
#ifdef UNICODE
    CPosPassThru(LPCSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);
#endif
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Hook after a successful seek (renderers that must repaint, for instance).
    virtual HRESULT ForceRefresh() { return S_OK; }
    // The position of what was rendered last; E_FAIL when unknown, then the peer is asked.
    virtual HRESULT GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime);

    // Each goes to the peer's IMediaSeeking (GetCurrentPosition only when GetMediaTime knows none).
    ZC_DECLARE_IMEDIASEEKING

protected:
    // The upstream peer's IMediaSeeking (E_NOTIMPL when unconnected or not seekable).
    HRESULT GetPeerSeeking(IMediaSeeking** ppMS);

    IPin* m_pPin;

private:
    // Calls `method` on the peer's IMediaSeeking with args.
    template <class Method, class... Args>
    HRESULT Forward(Method method, Args... args);
};

// The renderer's pass-through: it also knows the media time of the sample rendered last.
class CRendererPosPassThru : public CPosPassThru {
public:
    CRendererPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);
#ifdef UNICODE
    CRendererPosPassThru(LPCSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);
#endif

    HRESULT RegisterMediaTime(IMediaSample* pMediaSample);
    HRESULT RegisterMediaTime(LONGLONG StartTime, LONGLONG EndTime);
    HRESULT GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime) override;
    HRESULT ResetMediaTime();
    // At end of stream the position is the stop position.
    HRESULT EOS();

private:
    CCritSec m_PositionLock;
    LONGLONG m_StartMedia;
    LONGLONG m_EndMedia;
    BOOL m_bReset;
};

// Makes a CPosPassThru (or, for renderers, a CRendererPosPassThru) aggregated by pAgg.
HRESULT WINAPI CreatePosPassThru(LPUNKNOWN pAgg, BOOL bRenderer, IPin* pPin, IUnknown** ppPassThru);

// IMediaSeeking of a source pin in media time. A derived pin reacts in ChangeStart/ChangeStop/
// ChangeRate (typically: flush downstream, restart the worker at the new position).
class CSourceSeeking : public IMediaSeeking, public CUnknown {
public:
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Media time only; GetCurrentPosition is E_NOTIMPL (the renderer knows the position).
    ZC_DECLARE_IMEDIASEEKING

protected:
    CSourceSeeking(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock);
#ifdef UNICODE
    CSourceSeeking(LPCSTR pName, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock);
#endif

    virtual HRESULT ChangeStart() = 0;
    virtual HRESULT ChangeStop() = 0;
    virtual HRESULT ChangeRate() = 0;

    CRefTime m_rtDuration;
    CRefTime m_rtStart;
    CRefTime m_rtStop;
    double m_dRateSeeking;
    DWORD m_dwSeekingCaps;
    CCritSec* m_pLock;
};
