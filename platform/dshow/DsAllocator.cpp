/*
 * Implements a media sample and two allocators that pool samples. The base allocator keeps a free
 * list, a committed state and a semaphore that GetBuffer waits on. The memory allocator cuts one
 * VirtualAlloc block into aligned buffers. Properties are set only while the allocator is
 * decommitted and every sample is home; Commit then calls Alloc. GetBuffer hands a sample out with
 * a count of 1 and a reference on the allocator. The sample's last Release sends it back through
 * ReleaseBuffer, which wakes waiting threads and finishes a deferred Decommit.
 */
#include "DsAllocator.h"
#include "DsFilter.h"

#include <climits>
#include <cstddef>
#include <new>

// ---- CMediaSample

CMediaSample::CMediaSample(LPCTSTR, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer, LONG length)
    : m_dwFlags(0), m_dwTypeSpecificFlags(0), m_pBuffer(pBuffer), m_lActual(length), m_cbBuffer(length),
      m_pAllocator(pAllocator), m_pNext(nullptr), m_Start(0), m_End(0), m_MediaStart(0), m_MediaEnd(0),
      m_pMediaType(nullptr), m_dwStreamId(AM_STREAM_MEDIA), m_cRef(0)
{
    // A negative length still builds the sample but reports overflow through phr;
    // CMemAllocator::Alloc checks phr and deletes such a sample.
    if (length < 0 && phr)
        *phr = VFW_E_BUFFER_OVERFLOW;
}

#ifdef UNICODE
// The narrow-name form for UNICODE builds; the name is dropped and the wide constructor does the
// work.
CMediaSample::CMediaSample(LPCSTR, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer, LONG length)
    : CMediaSample(static_cast<LPCTSTR>(nullptr), pAllocator, phr, pBuffer, length)
{
}
#endif

CMediaSample::~CMediaSample()
{
    // m_pMediaType is only ever a copy made by SetMediaType, so the sample owns it.
    DeleteMediaType(m_pMediaType);
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    // All three interfaces are answered with the IMediaSample2 pointer, which also serves as
    // IMediaSample and IUnknown.
    if (riid == IID_IMediaSample || riid == IID_IMediaSample2 || riid == IID_IUnknown)
        return GetInterface(static_cast<IMediaSample2*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef()
{
    // The count starts at 0 from the constructor; GetBuffer sets it to 1 when the sample is handed
    // out.
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CMediaSample::Release()
{
    // Reaching zero does not destroy a pooled sample; it is reset and handed back to its allocator
    // instead.
    const LONG left = InterlockedDecrement(&m_cRef);
    if (left != 0)
        return static_cast<ULONG>(left);
    // Back to the pool: the next user starts from a clean sample.
    if (m_dwFlags & Sample_TypeChanged)
        SetMediaType(nullptr);
    // Clearing the flags also drops the time, stop and media-time bits, so times left in m_Start
    // and the other time fields read as unset for the next holder.
    m_dwFlags = 0;
    m_dwTypeSpecificFlags = 0;
    m_dwStreamId = AM_STREAM_MEDIA;
    // ReleaseBuffer also drops the allocator reference GetBuffer took; a sample with no allocator
    // deletes itself.
    if (m_pAllocator)
        m_pAllocator->ReleaseBuffer(this);
    else
        delete this;
    return 0;
}

// The actual length is reset to the whole new buffer.
HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes)
{
    if (cBytes < 0)
        return VFW_E_BUFFER_OVERFLOW;
    m_pBuffer = ptr;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer)
{
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = m_pBuffer;
    return NOERROR;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize()
{
    return m_cbBuffer;
}

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd)
{
    if (!(m_dwFlags & Sample_TimeValid))
        return VFW_E_SAMPLE_TIME_NOT_SET;
    CheckPointer(pTimeStart, E_POINTER);
    *pTimeStart = m_Start;
    // With no stop time, pTimeEnd may be null; otherwise it gets start + 1 (start 1000 gives 1001)
    // and the call returns VFW_S_NO_STOP_TIME.
    if (!(m_dwFlags & Sample_StopValid)) {
        if (pTimeEnd)
            *pTimeEnd = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    CheckPointer(pTimeEnd, E_POINTER);
    *pTimeEnd = m_End;
    return NOERROR;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd)
{
    // A null start clears both the time and the stop bit, and pTimeEnd is ignored.
    if (!pTimeStart) {
        m_dwFlags &= ~(Sample_TimeValid | Sample_StopValid);
        return NOERROR;
    }
    m_Start = *pTimeStart;
    m_dwFlags |= Sample_TimeValid;
    if (pTimeEnd) {
        m_End = *pTimeEnd;
        m_dwFlags |= Sample_StopValid;
    } else {
        m_End = m_Start + 1;
        m_dwFlags &= ~Sample_StopValid;
    }
    return NOERROR;
}

HRESULT CMediaSample::FlagState(DWORD flag) const
{
    return (m_dwFlags & flag) ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetFlag(DWORD flag, BOOL on)
{
    if (on)
        m_dwFlags |= flag;
    else
        m_dwFlags &= ~flag;
    return NOERROR;
}

STDMETHODIMP CMediaSample::IsSyncPoint()
{
    return FlagState(Sample_SyncPoint);
}

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint)
{
    return SetFlag(Sample_SyncPoint, bIsSyncPoint);
}

STDMETHODIMP CMediaSample::IsPreroll()
{
    return FlagState(Sample_Preroll);
}

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll)
{
    return SetFlag(Sample_Preroll, bIsPreroll);
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength()
{
    return m_lActual;
}

STDMETHODIMP CMediaSample::SetActualDataLength(LONG lActual)
{
    // The range is 0 to m_cbBuffer inclusive: with a 4096-byte buffer, 4096 is accepted and 4097
    // is rejected.
    if (lActual < 0 || lActual > m_cbBuffer)
        return VFW_E_BUFFER_OVERFLOW;
    m_lActual = lActual;
    return NOERROR;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType)
{
    CheckPointer(ppMediaType, E_POINTER);
    *ppMediaType = nullptr;
    // A type is reported only while Sample_TypeChanged is set; the caller gets a fresh copy, not
    // the sample's own.
    if (!(m_dwFlags & Sample_TypeChanged) || !m_pMediaType)
        return S_FALSE;
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType ? NOERROR : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType)
{
    // The old copy goes first, so after an allocation failure the sample has no type and no
    // TypeChanged flag.
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
    if (!pMediaType) {
        m_dwFlags &= ~Sample_TypeChanged;
        return NOERROR;
    }
    m_pMediaType = CreateMediaType(pMediaType);
    if (!m_pMediaType) {
        m_dwFlags &= ~Sample_TypeChanged;
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= Sample_TypeChanged;
    return NOERROR;
}

STDMETHODIMP CMediaSample::IsDiscontinuity()
{
    return FlagState(Sample_Discontinuity);
}

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscont)
{
    return SetFlag(Sample_Discontinuity, bDiscont);
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd)
{
    CheckPointer(pTimeStart, E_POINTER);
    CheckPointer(pTimeEnd, E_POINTER);
    // Unlike GetTime, both pointers are required even when no media time is set.
    if (!(m_dwFlags & Sample_MediaTimeValid))
        return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaStart + m_MediaEnd;
    return NOERROR;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd)
{
    if (!pTimeStart) {
        m_dwFlags &= ~Sample_MediaTimeValid;
        return NOERROR;
    }
    CheckPointer(pTimeEnd, E_POINTER);
    // m_MediaEnd holds the span, not the stop: start 500 and stop 800 are stored as 500 and 300,
    // and GetMediaTime adds them back to 800.
    const LONGLONG span = *pTimeEnd - *pTimeStart;
    // The stop is kept as an offset; a span that does not fit is a caller error.
    if (span < LONG_MIN || span > LONG_MAX)
        return E_INVALIDARG;
    m_MediaStart = *pTimeStart;
    m_MediaEnd = static_cast<LONG>(span);
    m_dwFlags |= Sample_MediaTimeValid;
    return NOERROR;
}

// The fields of AM_SAMPLE2_PROPERTIES that a caller's byte count fully covers.
#define ZC_COVERS(cb, field) \
    ((cb) >= offsetof(AM_SAMPLE2_PROPERTIES, field) + sizeof(static_cast<AM_SAMPLE2_PROPERTIES*>(nullptr)->field))

// At most sizeof(AM_SAMPLE2_PROPERTIES) bytes are copied, and cbData records how many; 8 bytes
// cover only cbData and dwTypeSpecificFlags.
STDMETHODIMP CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties)
{
    if (cbProperties == 0)
        return S_OK;
    CheckPointer(pbProperties, E_POINTER);
    AM_SAMPLE2_PROPERTIES props;
    props.cbData = cbProperties < sizeof(props) ? cbProperties : static_cast<DWORD>(sizeof(props));
    props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
    // The structure has no media times, so that bit is hidden.
    props.dwSampleFlags = m_dwFlags & ~static_cast<DWORD>(Sample_MediaTimeValid);
    props.lActual = m_lActual;
    props.tStart = m_Start;
    props.tStop = (m_dwFlags & Sample_StopValid) ? m_End : m_Start + 1;
    props.dwStreamId = m_dwStreamId;
    // This is the sample's own copy, not a new one; it stays valid only while the sample keeps
    // that type.
    props.pMediaType = (m_dwFlags & Sample_TypeChanged) ? m_pMediaType : nullptr;
    props.pbBuffer = m_pBuffer;
    props.cbBuffer = m_cbBuffer;
    CopyMemory(pbProperties, &props, props.cbData);
    return S_OK;
}

STDMETHODIMP CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties)
{
    if (cbProperties == 0)
        return S_OK;
    CheckPointer(pbProperties, E_POINTER);
    // A longer block is rejected; a shorter one is zero-padded, and ZC_COVERS applies only the
    // fields its bytes fully reach.
    if (cbProperties > sizeof(AM_SAMPLE2_PROPERTIES))
        return E_INVALIDARG;
    AM_SAMPLE2_PROPERTIES props;
    ZeroMemory(&props, sizeof(props));
    CopyMemory(&props, pbProperties, cbProperties);
    // The buffer belongs to the allocator: it can be restated but not swapped.
    if (ZC_COVERS(cbProperties, pbBuffer) && props.pbBuffer && props.pbBuffer != m_pBuffer)
        return E_INVALIDARG;
    if (ZC_COVERS(cbProperties, cbBuffer) && props.cbBuffer && props.cbBuffer != m_cbBuffer)
        return E_INVALIDARG;
    if (ZC_COVERS(cbProperties, lActual) && (props.lActual < 0 || props.lActual > m_cbBuffer))
        return VFW_E_BUFFER_OVERFLOW;

    // The checks above run before any field is written, so those rejections leave the sample
    // unchanged.
    if (ZC_COVERS(cbProperties, dwTypeSpecificFlags))
        m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    if (ZC_COVERS(cbProperties, dwSampleFlags)) {
        // Media times and the type keep their own bookkeeping.
        const DWORD kept = m_dwFlags & (Sample_MediaTimeValid | Sample_TypeChanged);
        // Only bits in Sample_ValidFlags are taken, and the type and media-time bits keep their
        // current values.
        m_dwFlags = (props.dwSampleFlags & Sample_ValidFlags & ~static_cast<DWORD>(Sample_TypeChanged |
                                                                                     Sample_MediaTimeValid)) |
                    kept;
    }
    if (ZC_COVERS(cbProperties, lActual))
        m_lActual = props.lActual;
    if (ZC_COVERS(cbProperties, tStart))
        m_Start = props.tStart;
    if (ZC_COVERS(cbProperties, tStop))
        m_End = props.tStop;
    if (ZC_COVERS(cbProperties, dwStreamId))
        m_dwStreamId = props.dwStreamId;
    if (ZC_COVERS(cbProperties, pMediaType)) {
        // Covering pMediaType implies covering dwSampleFlags, so the caller's TYPECHANGED bit
        // decides whether the type is set or cleared; SetMediaType then sets the flag to match.
        const HRESULT hr = SetMediaType((props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) ? props.pMediaType : nullptr);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// ---- CBaseAllocator

void CBaseAllocator::CSampleList::Remove(CMediaSample* pSample)
{
    // Walking a pointer to each link unlinks the head like any other node; a sample not on the
    // list leaves the count unchanged.
    CMediaSample** pp = &m_List;
    while (*pp) {
        if (*pp == pSample) {
            *pp = pSample->m_pNext;
            m_nOnList--;
            return;
        }
        pp = &(*pp)->m_pNext;
    }
}

CBaseAllocator::CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent,
                               BOOL fEnableReleaseCallback)
    : CUnknown(pName, pUnk), m_hSem(nullptr), m_lWaiting(0), m_lCount(0), m_lAllocated(0), m_lSize(0),
      m_lAlignment(0), m_lPrefix(0), m_bChanged(FALSE), m_bCommitted(FALSE), m_bDecommitInProgress(FALSE),
      m_pNotify(nullptr), m_fEnableReleaseCallback(fEnableReleaseCallback)
{
    if (bEvent) {
        // The semaphore starts at 0 with a very large maximum; NotifySample releases one count for
        // each waiting thread.
        m_hSem = CreateSemaphore(nullptr, 0, 0x7FFFFFFF, nullptr);
        if (!m_hSem && phr)
            *phr = E_OUTOFMEMORY;
    }
}

#ifdef UNICODE
CBaseAllocator::CBaseAllocator(LPCSTR, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent, BOOL fEnableReleaseCallback)
    : CBaseAllocator(static_cast<LPCTSTR>(nullptr), pUnk, phr, bEvent, fEnableReleaseCallback)
{
}
#endif

CBaseAllocator::~CBaseAllocator()
{
    if (m_pNotify)
        m_pNotify->Release();
    if (m_hSem)
        CloseHandle(m_hSem);
}

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    // The release-callback interface is offered only when the constructor enabled it.
    if (riid == IID_IMemAllocator || (riid == IID_IMemAllocatorCallbackTemp && m_fEnableReleaseCallback))
        return GetInterface(static_cast<IMemAllocatorCallbackTemp*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// pActual is zeroed even on failure; changes need the allocator decommitted and every allocated
// sample back on the free list.
HRESULT CBaseAllocator::CanSetProperties(const ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    CheckPointer(pRequest, E_POINTER);
    CheckPointer(pActual, E_POINTER);
    ZeroMemory(pActual, sizeof(ALLOCATOR_PROPERTIES));
    if (m_bCommitted)
        return VFW_E_ALREADY_COMMITTED;
    if (m_lAllocated != m_lFree.GetCount())
        return VFW_E_BUFFERS_OUTSTANDING;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    CAutoLock cObjectLock(this);
    const HRESULT hr = CanSetProperties(pRequest, pActual);
    if (hr != S_OK)
        return hr;
    *pActual = *pRequest;
    // The base version stores the request unchecked; CMemAllocator's override validates it and
    // rounds it.
    m_lSize = pRequest->cbBuffer;
    m_lCount = pRequest->cBuffers;
    m_lAlignment = pRequest->cbAlign;
    m_lPrefix = pRequest->cbPrefix;
    m_bChanged = TRUE;
    return NOERROR;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pActual)
{
    CheckPointer(pActual, E_POINTER);
    CAutoLock cObjectLock(this);
    pActual->cbBuffer = m_lSize;
    pActual->cBuffers = m_lCount;
    pActual->cbAlign = m_lAlignment;
    pActual->cbPrefix = m_lPrefix;
    return NOERROR;
}

STDMETHODIMP CBaseAllocator::Commit()
{
    CAutoLock cObjectLock(this);
    if (m_bCommitted)
        return NOERROR;
    // A decommit still waiting for samples is called off; the buffers were never freed, so Alloc
    // is skipped.
    if (m_bDecommitInProgress) {
        // Buffers never left: the pending decommit is simply called off.
        m_bDecommitInProgress = FALSE;
        m_bCommitted = TRUE;
        return NOERROR;
    }
    const HRESULT hr = Alloc();
    if (FAILED(hr))
        return hr;
    m_bCommitted = TRUE;
    return NOERROR;
}

STDMETHODIMP CBaseAllocator::Decommit()
{
    CAutoLock cObjectLock(this);
    if (!m_bCommitted)
        return NOERROR;
    m_bCommitted = FALSE;
    // While samples are out, Free is put off until ReleaseBuffer sees the last one come home.
    if (m_lFree.GetCount() < m_lAllocated) {
        m_bDecommitInProgress = TRUE;
    } else {
        m_bDecommitInProgress = FALSE;
        Free();
    }
    // Threads blocked in GetBuffer wake up and find the allocator decommitted.
    NotifySample();
    return NOERROR;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD dwFlags)
{
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = nullptr;
    CMediaSample* pSample = nullptr;
    // The lock is held only to check the state; the wait happens outside it so ReleaseBuffer and
    // Decommit can take the lock and signal. After waking, the loop checks commitment and the free
    // list again.
    for (;;) {
        {
            CAutoLock cObjectLock(this);
            if (!m_bCommitted)
                return VFW_E_NOT_COMMITTED;
            pSample = m_lFree.RemoveHead();
            if (!pSample) {
                if ((dwFlags & AM_GBF_NOWAIT) || !m_hSem)
                    return VFW_E_TIMEOUT;
                SetWaiting();
            }
        }
        if (pSample)
            break;
        WaitForSingleObject(m_hSem, INFINITE);
    }
    // A sample on the free list has count 0, so the count is set rather than incremented.
    InterlockedExchange(&pSample->m_cRef, 1);
    // A sample out in the world keeps its allocator alive until it comes back.
    AddRef();
    *ppBuffer = pSample;
    return NOERROR;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    IMemAllocatorNotifyCallbackTemp* pNotify = nullptr;
    {
        CAutoLock cObjectLock(this);
        // Only CMediaSample objects belonging to this allocator are expected here.
        m_lFree.Add(static_cast<CMediaSample*>(pSample));
        NotifySample();
        // This completes a decommit that Decommit deferred.
        if (m_bDecommitInProgress && m_lFree.GetCount() == m_lAllocated) {
            Free();
            m_bDecommitInProgress = FALSE;
        }
        // The callback is called outside the lock under its own reference, so it may call the
        // allocator, and SetNotify cannot free it during the call.
        pNotify = m_pNotify;
        if (pNotify)
            pNotify->AddRef();
    }
    if (pNotify) {
        pNotify->NotifyRelease();
        pNotify->Release();
    }
    // This drops the reference GetBuffer took and may be the last one, so nothing follows it.
    Release();
    return NOERROR;
}

STDMETHODIMP CBaseAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify)
{
    CAutoLock cObjectLock(this);
    if (pNotify)
        pNotify->AddRef();
    if (m_pNotify)
        m_pNotify->Release();
    m_pNotify = pNotify;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetFreeCount(LONG* plBuffersFree)
{
    CheckPointer(plBuffersFree, E_POINTER);
    CAutoLock cObjectLock(this);
    *plBuffersFree = m_lCount - m_lAllocated + m_lFree.GetCount();
    return NOERROR;
}

void CBaseAllocator::NotifySample()
{
    // The semaphore is released once for each counted waiter, then the count resets.
    if (m_lWaiting != 0 && m_hSem) {
        ReleaseSemaphore(m_hSem, m_lWaiting, nullptr);
        m_lWaiting = 0;
    }
}

HRESULT CBaseAllocator::Alloc()
{
    // S_FALSE means nothing changed since the last Alloc, which tells a derived class to keep its
    // buffers.
    if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0)
        return VFW_E_SIZENOTSET;
    if (!m_bChanged)
        return S_FALSE;
    return NOERROR;
}

// ---- CMemAllocator

CMemAllocator::CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr, TRUE, TRUE), m_pBuffer(nullptr)
{
}

#ifdef UNICODE
CMemAllocator::CMemAllocator(LPCSTR, LPUNKNOWN pUnk, HRESULT* phr)
    : CMemAllocator(static_cast<LPCTSTR>(nullptr), pUnk, phr)
{
}
#endif

CMemAllocator::~CMemAllocator()
{
    // Free does nothing here, so ReallyFree releases the memory after Decommit.
    Decommit();
    ReallyFree();
}

CUnknown* WINAPI CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    CUnknown* p = new (std::nothrow) CMemAllocator(NAME("CMemAllocator"), pUnk, phr);
    if (!p && phr)
        *phr = E_OUTOFMEMORY;
    return p;
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    CAutoLock cObjectLock(this);
    const HRESULT hr = CanSetProperties(pRequest, pActual);
    if (hr != S_OK)
        return hr;
    const long align = pRequest->cbAlign;
    // Powers of two pass: 16 & 15 is 0, while 12 & 11 is 8 and is rejected.
    if (align <= 0 || (align & (align - 1)) != 0)
        return VFW_E_BADALIGN;
    if (pRequest->cbBuffer < 0 || pRequest->cBuffers < 0 || pRequest->cbPrefix < 0)
        return E_INVALIDARG;

    // Buffer plus prefix is rounded to the alignment, so consecutive buffers all start aligned.
    LONGLONG size = static_cast<LONGLONG>(pRequest->cbBuffer) + pRequest->cbPrefix;
    // Example: cbBuffer 1001, prefix 8, align 16 gives 1009, remainder 1, rounded to 1024,
    // reported as cbBuffer 1016.
    const LONGLONG remainder = size % align;
    if (remainder != 0)
        size += align - remainder;
    // The buffer size is kept as a long, so a rounded size beyond LONG_MAX is refused.
    if (size - pRequest->cbPrefix > LONG_MAX)
        return E_OUTOFMEMORY;

    pActual->cbBuffer = m_lSize = static_cast<long>(size - pRequest->cbPrefix);
    pActual->cBuffers = m_lCount = pRequest->cBuffers;
    pActual->cbAlign = m_lAlignment = align;
    pActual->cbPrefix = m_lPrefix = pRequest->cbPrefix;
    m_bChanged = TRUE;
    return NOERROR;
}

HRESULT CMemAllocator::Alloc()
{
    CAutoLock cObjectLock(this);
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr))
        return hr;
    // Properties are unchanged and the block from the last commit still exists.
    if (hr == S_FALSE)
        return NOERROR; // the buffers of the last commit still fit
    if (m_pBuffer)
        ReallyFree();

    // Each sample's data starts past its prefix: with stride 1024, four buffers take 4096 bytes,
    // and sample i's data begins at base + i*1024 + 8.
    const LONGLONG stride = static_cast<LONGLONG>(m_lSize) + m_lPrefix;
    const LONGLONG total = stride * m_lCount;
    if (total > LONG_MAX)
        return E_OUTOFMEMORY;
    m_pBuffer = static_cast<LPBYTE>(VirtualAlloc(nullptr, static_cast<SIZE_T>(total), MEM_COMMIT, PAGE_READWRITE));
    if (!m_pBuffer)
        return E_OUTOFMEMORY;

    LPBYTE pNext = m_pBuffer;
    for (long i = 0; i < m_lCount; i++, pNext += stride) {
        hr = S_OK;
        CMediaSample* pSample =
            new (std::nothrow) CMediaSample(NAME("Default memory media sample"), this, &hr, pNext + m_lPrefix, m_lSize);
        // Samples built before a failure stay on the free list and in m_lAllocated, so ReallyFree
        // can delete them later.
        if (!pSample)
            return E_OUTOFMEMORY;
        if (FAILED(hr)) {
            delete pSample;
            return hr;
        }
        m_lFree.Add(pSample);
        m_lAllocated++;
    }
    // Clearing m_bChanged lets a later Commit with the same properties reuse this block.
    m_bChanged = FALSE;
    return NOERROR;
}

// Buffers survive a decommit; memory is released only by ReallyFree, from the destructor or from
// Alloc after properties change.
void CMemAllocator::Free() {}

void CMemAllocator::ReallyFree()
{
    // Only samples on the free list are deleted here.
    while (CMediaSample* pSample = m_lFree.RemoveHead()) {
        delete pSample;
        m_lAllocated--;
    }
    m_lAllocated = 0;
    if (m_pBuffer) {
        VirtualFree(m_pBuffer, 0, MEM_RELEASE);
        m_pBuffer = nullptr;
    }
}

HRESULT WINAPI CreateMemoryAllocator(IMemAllocator** ppAllocator)
{
    CheckPointer(ppAllocator, E_POINTER);
    *ppAllocator = nullptr;
    HRESULT hr = S_OK;
    // The allocator has no outer unknown; NonDelegatingQueryInterface gives the caller its
    // interface and reference.
    CMemAllocator* pAlloc = new (std::nothrow) CMemAllocator(NAME("CMemAllocator"), nullptr, &hr);
    if (!pAlloc)
        return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete pAlloc;
        return hr;
    }
    return pAlloc->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(ppAllocator));
}
