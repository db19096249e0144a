/*
 * Provides IMediaSeeking in three forms. CPosPassThru forwards calls to the IMediaSeeking of
 * whatever pin is connected to its own pin, looking the peer up again on each call and releasing
 * it afterwards. CRendererPosPassThru adds a lock-guarded record of the last rendered sample's
 * media time, and GetCurrentPosition answers from that record before asking upstream.
 * CSourceSeeking stores duration, start, stop and rate under the source's own lock, accepts only
 * media time, and reports changes through the derived ChangeStop, ChangeStart and ChangeRate.
 * CreatePosPassThru builds either pass-through for an aggregating owner.
 */
#include "DsSeeking.h"

#include <new>

// A null format is simply not media time, so callers that treat null as "current format" can test
// it without a separate check.
static bool IsMediaTime(const GUID* pFormat)
{
    return pFormat && *pFormat == TIME_FORMAT_MEDIA_TIME;
}

// Media time is a source's only format: S_OK for it, `other` for anything else.
static HRESULT OnlyMediaTime(const GUID* pFormat, HRESULT other)
{
    // Null gives E_POINTER before the comparison, so `other` is returned only for a real,
    // different GUID.
    CheckPointer(pFormat, E_POINTER);
    return IsMediaTime(pFormat) ? S_OK : other;
}

static HRESULT TellMediaTime(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

// Reads a seeking value under the source's lock.
template <class T, class V>
static HRESULT ReadLocked(CCritSec* pLock, T* pOut, const V& value)
{
    // The pointer is checked before the lock is taken, so a null output never blocks on the
    // source's lock.
    CheckPointer(pOut, E_POINTER);
    CAutoLock lock(pLock);
    *pOut = value;
    return S_OK;
}

// ---- CPosPassThru

CPosPassThru::CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CUnknown(pName, pUnk), m_pPin(pPin)
{
    // The object is still fully built when the pin is null; the caller must look at *phr and
    // discard it, as CreatePosPassThru does.
    if (!pPin && phr)
        *phr = E_POINTER;
}

#ifdef UNICODE
// The narrow name is not converted; the object is built with a null name.
CPosPassThru::CPosPassThru(LPCSTR, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CPosPassThru(static_cast<LPCTSTR>(nullptr), pUnk, phr, pPin)
{
}
#endif

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// *ppMS is cleared first so every failure path leaves it null. Unconnected pins, peers without
// IMediaSeeking and a successful QueryInterface that still yields null are all reported as
// E_NOTIMPL. On S_OK the caller owns one reference.
HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppMS)
{
    *ppMS = nullptr;
    if (!m_pPin)
        return E_NOTIMPL;
    IPin* pConnected = nullptr;
    if (FAILED(m_pPin->ConnectedTo(&pConnected)) || !pConnected)
        return E_NOTIMPL;
    const HRESULT hr = pConnected->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(ppMS));
    // The connected pin was returned with a reference by ConnectedTo; only the seeking interface
    // is kept.
    pConnected->Release();
    if (FAILED(hr) || !*ppMS) {
        *ppMS = nullptr;
        return E_NOTIMPL;
    }
    return S_OK;
}

// With no record of its own, every GetCurrentPosition on the base class falls through to the peer.
HRESULT CPosPassThru::GetMediaTime(LONGLONG*, LONGLONG*)
{
    return E_FAIL;
}

// The peer is looked up per call, so a reconnection is picked up without resetting anything. A
// lookup failure is returned without calling `method`; otherwise the peer's own HRESULT comes back
// unchanged.
template <class Method, class... Args>
HRESULT CPosPassThru::Forward(Method method, Args... args)
{
    IMediaSeeking* pMS = nullptr;
    HRESULT hr = GetPeerSeeking(&pMS);
    if (FAILED(hr))
        return hr;
    hr = (pMS->*method)(args...);
    pMS->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* pCapabilities)
{
    return Forward(&IMediaSeeking::GetCapabilities, pCapabilities);
}

STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD* pCapabilities)
{
    return Forward(&IMediaSeeking::CheckCapabilities, pCapabilities);
}

STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID* pFormat)
{
    return Forward(&IMediaSeeking::IsFormatSupported, pFormat);
}

STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID* pFormat)
{
    return Forward(&IMediaSeeking::QueryPreferredFormat, pFormat);
}

STDMETHODIMP CPosPassThru::GetTimeFormat(GUID* pFormat)
{
    return Forward(&IMediaSeeking::GetTimeFormat, pFormat);
}

STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID* pFormat)
{
    return Forward(&IMediaSeeking::IsUsingTimeFormat, pFormat);
}

STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID* pFormat)
{
    return Forward(&IMediaSeeking::SetTimeFormat, pFormat);
}

STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* pDuration)
{
    return Forward(&IMediaSeeking::GetDuration, pDuration);
}

STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* pStop)
{
    return Forward(&IMediaSeeking::GetStopPosition, pStop);
}

STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* pCurrent)
{
    CheckPointer(pCurrent, E_POINTER);
    // The end time is not needed, so null is passed; a renderer that has registered a sample
    // answers here without a call upstream.
    if (SUCCEEDED(GetMediaTime(pCurrent, nullptr)))
        return S_OK;
    return Forward(&IMediaSeeking::GetCurrentPosition, pCurrent);
}

STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                             const GUID* pSourceFormat)
{
    return Forward(&IMediaSeeking::ConvertTimeFormat, pTarget, pTargetFormat, Source, pSourceFormat);
}

STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags)
{
    // ForceRefresh's own result is ignored; the caller sees the peer's HRESULT.
    const HRESULT hr = Forward(&IMediaSeeking::SetPositions, pCurrent, dwCurrentFlags, pStop, dwStopFlags);
    if (SUCCEEDED(hr))
        ForceRefresh();
    return hr;
}

STDMETHODIMP CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    return Forward(&IMediaSeeking::GetPositions, pCurrent, pStop);
}

STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    return Forward(&IMediaSeeking::GetAvailable, pEarliest, pLatest);
}

STDMETHODIMP CPosPassThru::SetRate(double dRate)
{
    // A zero rate is refused locally, before the peer is asked.
    if (dRate == 0.0)
        return E_INVALIDARG;
    return Forward(&IMediaSeeking::SetRate, dRate);
}

STDMETHODIMP CPosPassThru::GetRate(double* pdRate)
{
    return Forward(&IMediaSeeking::GetRate, pdRate);
}

STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG* pllPreroll)
{
    return Forward(&IMediaSeeking::GetPreroll, pllPreroll);
}

// ---- CRendererPosPassThru

CRendererPosPassThru::CRendererPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CPosPassThru(pName, pUnk, phr, pPin), m_StartMedia(0), m_EndMedia(0), m_bReset(TRUE)
{
}

#ifdef UNICODE
CRendererPosPassThru::CRendererPosPassThru(LPCSTR, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CRendererPosPassThru(static_cast<LPCTSTR>(nullptr), pUnk, phr, pPin)
{
}
#endif

HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample* pMediaSample)
{
    CheckPointer(pMediaSample, E_POINTER);
    LONGLONG start = 0;
    LONGLONG end = 0;
    // A sample whose media time cannot be read leaves the stored position as it was and returns
    // that failure.
    const HRESULT hr = pMediaSample->GetMediaTime(&start, &end);
    if (FAILED(hr))
        return hr;
    return RegisterMediaTime(start, end);
}

HRESULT CRendererPosPassThru::RegisterMediaTime(LONGLONG StartTime, LONGLONG EndTime)
{
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = StartTime;
    m_EndMedia = EndTime;
    // Clearing the reset flag is what makes GetMediaTime start answering instead of deferring to
    // the peer.
    m_bReset = FALSE;
    return NOERROR;
}

HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime)
{
    CheckPointer(pStartTime, E_POINTER);
    CAutoLock lock(&m_PositionLock);
    // While reset, E_FAIL makes GetCurrentPosition fall back to the peer's position.
    if (m_bReset)
        return E_FAIL;
    *pStartTime = m_StartMedia;
    if (pEndTime)
        *pEndTime = m_EndMedia;
    return NOERROR;
}

HRESULT CRendererPosPassThru::ResetMediaTime()
{
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = 0;
    m_EndMedia = 0;
    // Until the next RegisterMediaTime, the current position again comes from upstream.
    m_bReset = TRUE;
    return NOERROR;
}

// Moves the recorded position to the stop position, e.g. a stop of 100000000 (ten seconds in 100
// ns units) makes the current position read 100000000 after the last sample. Nothing moves, and
// E_FAIL is returned, when no sample was registered.
HRESULT CRendererPosPassThru::EOS()
{
    {
        CAutoLock lock(&m_PositionLock);
        if (m_bReset)
            return E_FAIL;
    }
    // The lock is released before GetStopPosition, so it is not held across a call into the
    // upstream filter.
    LONGLONG stop = 0;
    const HRESULT hr = GetStopPosition(&stop);
    if (SUCCEEDED(hr)) {
        CAutoLock lock(&m_PositionLock);
        m_StartMedia = stop;
        m_EndMedia = stop;
    }
    return hr;
}

HRESULT WINAPI CreatePosPassThru(LPUNKNOWN pAgg, BOOL bRenderer, IPin* pPin, IUnknown** ppPassThru)
{
    // Checking the pin here means the constructors' E_POINTER path is never reached through this
    // function.
    CheckPointer(pPin, E_POINTER);
    CheckPointer(ppPassThru, E_POINTER);
    *ppPassThru = nullptr;
    HRESULT hr = S_OK;
    CUnknown* p = bRenderer ? static_cast<CUnknown*>(new (std::nothrow) CRendererPosPassThru(
                                  NAME("Render Pass Through"), pAgg, &hr, pPin))
                            : static_cast<CUnknown*>(new (std::nothrow) CPosPassThru(NAME("Pass Through"), pAgg, &hr, pPin));
    if (!p)
        return E_OUTOFMEMORY;
    // A constructor failure reported through hr deletes the object directly, since no reference to
    // it has been handed out yet.
    if (FAILED(hr)) {
        delete p;
        return hr;
    }
    // The aggregating owner holds the inner object through its non-delegating IUnknown.
    return p->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppPassThru));
}

// ---- CSourceSeeking

CSourceSeeking::CSourceSeeking(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT*, CCritSec* pLock)
    : CUnknown(pName, pUnk), m_rtDuration(static_cast<REFERENCE_TIME>(0)), m_rtStart(static_cast<REFERENCE_TIME>(0)),
      m_rtStop(static_cast<REFERENCE_TIME>(0)), m_dRateSeeking(1.0),
      m_dwSeekingCaps(AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                      AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration),
      m_pLock(pLock)
{
}

#ifdef UNICODE
CSourceSeeking::CSourceSeeking(LPCSTR, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock)
    : CSourceSeeking(static_cast<LPCTSTR>(nullptr), pUnk, phr, pLock)
{
}
#endif

STDMETHODIMP CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSourceSeeking::IsFormatSupported(const GUID* pFormat)
{
    // Null gives E_POINTER; any other GUID gives S_FALSE.
    return OnlyMediaTime(pFormat, S_FALSE);
}

STDMETHODIMP CSourceSeeking::QueryPreferredFormat(GUID* pFormat)
{
    return TellMediaTime(pFormat);
}

STDMETHODIMP CSourceSeeking::SetTimeFormat(const GUID* pFormat)
{
    // Nothing is stored: with one format, accepting media time changes nothing and anything else
    // is E_INVALIDARG.
    return OnlyMediaTime(pFormat, E_INVALIDARG);
}

STDMETHODIMP CSourceSeeking::IsUsingTimeFormat(const GUID* pFormat)
{
    return OnlyMediaTime(pFormat, S_FALSE);
}

STDMETHODIMP CSourceSeeking::GetTimeFormat(GUID* pFormat)
{
    return TellMediaTime(pFormat);
}

STDMETHODIMP CSourceSeeking::GetDuration(LONGLONG* pDuration)
{
    return ReadLocked(m_pLock, pDuration, m_rtDuration);
}

STDMETHODIMP CSourceSeeking::GetStopPosition(LONGLONG* pStop)
{
    return ReadLocked(m_pLock, pStop, m_rtStop);
}

// Kept out of m_dwSeekingCaps as well, which does not include AM_SEEKING_CanGetCurrentPos.
STDMETHODIMP CSourceSeeking::GetCurrentPosition(LONGLONG*)
{
    // The renderer knows what is being shown; a source only knows where it started.
    return E_NOTIMPL;
}

STDMETHODIMP CSourceSeeking::GetCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = m_dwSeekingCaps;
    return S_OK;
}

// Trims the request to what is supported. Asking CanSeekAbsolute|CanGetCurrentPos leaves
// CanSeekAbsolute and returns S_FALSE. Asking only CanGetCurrentPos leaves 0 and returns E_FAIL.
// Asking 0 returns S_OK, since nothing was missing.
STDMETHODIMP CSourceSeeking::CheckCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    const DWORD asked = *pCapabilities;
    const DWORD have = asked & m_dwSeekingCaps;
    *pCapabilities = have;
    if (have == asked)
        return S_OK;
    return have ? S_FALSE : E_FAIL;
}

// Any conversion between media time and media time is the identity, so the source value is copied
// unchanged.
STDMETHODIMP CSourceSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                               const GUID* pSourceFormat)
{
    CheckPointer(pTarget, E_POINTER);
    // Only one format exists here; null stands for the current one.
    if ((!pTargetFormat || IsMediaTime(pTargetFormat)) && (!pSourceFormat || IsMediaTime(pSourceFormat))) {
        *pTarget = Source;
        return S_OK;
    }
    return E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop, DWORD StopFlags)
{
    const DWORD startBits = CurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopBits = StopFlags & AM_SEEKING_PositioningBitsMask;
    if (startBits) {
        CheckPointer(pCurrent, E_POINTER);
        // Start accepts only absolute or relative, so incremental positioning for the start is
        // rejected before anything changes.
        if (startBits != AM_SEEKING_AbsolutePositioning && startBits != AM_SEEKING_RelativePositioning)
            return E_INVALIDARG;
    }
    if (stopBits)
        CheckPointer(pStop, E_POINTER);
    {
        CAutoLock lock(m_pLock);
        // Start is updated before stop, so an incremental stop is measured from the new start.
        // Example: absolute start 20000000 and incremental stop 50000000 give m_rtStop = 70000000.
        // A relative start of -20000000 applied to 100000000 gives 80000000.
        if (startBits == AM_SEEKING_AbsolutePositioning)
            m_rtStart = *pCurrent;
        else if (startBits == AM_SEEKING_RelativePositioning)
            m_rtStart += *pCurrent;

        if (stopBits == AM_SEEKING_AbsolutePositioning)
            m_rtStop = *pStop;
        else if (stopBits == AM_SEEKING_IncrementalPositioning)
            m_rtStop = m_rtStart + *pStop;
        else if (stopBits == AM_SEEKING_RelativePositioning)
            m_rtStop += *pStop;

        // ReturnTime writes back the stored values even for a side that was not moved, as long as
        // its pointer is non-null.
        if ((CurrentFlags & AM_SEEKING_ReturnTime) && pCurrent)
            *pCurrent = m_rtStart;
        if ((StopFlags & AM_SEEKING_ReturnTime) && pStop)
            *pStop = m_rtStop;
    }
    HRESULT hr = S_OK;
    // The hooks run after the lock is released, stop first. ChangeStart is skipped when ChangeStop
    // fails, but both new values are already stored by then.
    if (stopBits)
        hr = ChangeStop();
    if (SUCCEEDED(hr) && startBits)
        hr = ChangeStart();
    return hr;
}

STDMETHODIMP CSourceSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    // Null outputs are skipped, so this always returns S_OK.
    CAutoLock lock(m_pLock);
    if (pCurrent)
        *pCurrent = m_rtStart;
    if (pStop)
        *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    CAutoLock lock(m_pLock);
    if (pEarliest)
        *pEarliest = 0;
    if (pLatest)
        *pLatest = m_rtDuration;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::SetRate(double dRate)
{
    // Only zero is refused; negative rates are stored and passed to ChangeRate.
    if (dRate == 0.0)
        return E_INVALIDARG;
    {
        CAutoLock lock(m_pLock);
        m_dRateSeeking = dRate;
    }
    return ChangeRate();
}

STDMETHODIMP CSourceSeeking::GetRate(double* pdRate)
{
    return ReadLocked(m_pLock, pdRate, m_dRateSeeking);
}

STDMETHODIMP CSourceSeeking::GetPreroll(LONGLONG* pPreroll)
{
    CheckPointer(pPreroll, E_POINTER);
    *pPreroll = 0;
    return S_OK;
}
