// Media samples and the allocators that hand them out: a fixed set of buffers, committed for
// streaming and decommitted to release every thread that waits for one.
#pragma once

#include <windows.h>
#ifndef NO_DSHOW_STRSAFE
#define NO_DSHOW_STRSAFE
#endif
#include <dshow.h>

#include "DsDebug.h"
#include "DsMediaType.h"
#include "DsSync.h"
#include "DsUnknown.h"

class CBaseAllocator;

// A buffer of an allocator. Its last Release gives it back to the allocator instead of deleting it.
class CMediaSample : public IMediaSample2 {
public:
    CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer = nullptr,
                 LONG length = 0);
#ifdef UNICODE
    CMediaSample(LPCSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer = nullptr,
                 LONG length = 0);
#endif
    virtual ~CMediaSample();

    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // Points the sample at other memory (allocators that do not own their buffers).
    HRESULT SetPointer(BYTE* ptr, LONG cBytes);

    // IMediaSample
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    // S_OK with both times, VFW_S_NO_STOP_TIME (stop = start + 1) with a start only,
    // VFW_E_SAMPLE_TIME_NOT_SET without times.
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    // A null start clears both times; a null end leaves only the start set.
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    // VFW_E_BUFFER_OVERFLOW beyond the buffer size.
    STDMETHODIMP SetActualDataLength(LONG lActual) override;
    // S_FALSE (and null) while the type has not changed; else a copy the caller deletes.
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

    // IMediaSample2
    STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
    STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

protected:
    friend class CBaseAllocator;
    friend class CSampleList;

    // S_OK while the flag is set, S_FALSE while not; and setting or clearing it.
    HRESULT FlagState(DWORD flag) const;
    HRESULT SetFlag(DWORD flag, BOOL on);

    // Flag bits of m_dwFlags; the public ones are the AM_SAMPLE_ values.
    enum {
        Sample_SyncPoint = AM_SAMPLE_SPLICEPOINT,
        Sample_Preroll = AM_SAMPLE_PREROLL,
        Sample_Discontinuity = AM_SAMPLE_DATADISCONTINUITY,
        Sample_TypeChanged = AM_SAMPLE_TYPECHANGED,
        Sample_TimeValid = AM_SAMPLE_TIMEVALID,
        Sample_MediaTimeValid = 0x20,
        Sample_TimeDiscontinuity = AM_SAMPLE_TIMEDISCONTINUITY,
        Sample_StopValid = AM_SAMPLE_STOPVALID,
        Sample_ValidFlags = 0x1FF
    };

    DWORD m_dwFlags;
    DWORD m_dwTypeSpecificFlags;
    LPBYTE m_pBuffer;
    LONG m_lActual;
    LONG m_cbBuffer;
    CBaseAllocator* m_pAllocator;
    CMediaSample* m_pNext;
    REFERENCE_TIME m_Start;
    REFERENCE_TIME m_End;
    LONGLONG m_MediaStart;
    LONG m_MediaEnd; // media stop as an offset from m_MediaStart
    AM_MEDIA_TYPE* m_pMediaType;
    DWORD m_dwStreamId;

public:
    LONG volatile m_cRef;
};

// The allocator is its own lock (CAutoLock lck(this)), as derived allocators expect.
class CBaseAllocator : public CUnknown, public IMemAllocatorCallbackTemp, public CCritSec {
public:
    CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent = TRUE,
                   BOOL fEnableReleaseCallback = FALSE);
#ifdef UNICODE
    CBaseAllocator(LPCSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent = TRUE,
                   BOOL fEnableReleaseCallback = FALSE);
#endif
    virtual ~CBaseAllocator();

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemAllocator
    // Refused while committed or while buffers are out.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    // Allocates the buffers (Alloc) and lets GetBuffer hand them out.
    STDMETHODIMP Commit() override;
    // Wakes every waiting GetBuffer (which then fails); memory goes (Free) once all buffers are back.
    STDMETHODIMP Decommit() override;
    // Blocks until a buffer is free unless AM_GBF_NOWAIT; VFW_E_NOT_COMMITTED when decommitted.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                           DWORD dwFlags) override;
    // Called by a sample on its last Release.
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

    // IMemAllocatorCallbackTemp
    STDMETHODIMP SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) override;
    STDMETHODIMP GetFreeCount(LONG* plBuffersFree) override;

    void NotifySample();
    void SetWaiting() { m_lWaiting++; }

protected:
    // The free list, linked through the samples themselves.
    class CSampleList {
    public:
        CSampleList() : m_List(nullptr), m_nOnList(0) {}
        CMediaSample* Head() const { return m_List; }
        static CMediaSample* Next(const CMediaSample* pSample) { return pSample->m_pNext; }
        int GetCount() const { return m_nOnList; }
        void Add(CMediaSample* pSample)
        {
            pSample->m_pNext = m_List;
            m_List = pSample;
            m_nOnList++;
        }
        CMediaSample* RemoveHead()
        {
            CMediaSample* pSample = m_List;
            if (pSample) {
                m_List = pSample->m_pNext;
                m_nOnList--;
            }
            return pSample;
        }
        void Remove(CMediaSample* pSample);

    public:
        CMediaSample* m_List;
        int m_nOnList;
    };

    // What every SetProperties checks first, under the lock: both pointers (pActual is zeroed),
    // not committed, no buffer out. S_OK when the properties may change.
    HRESULT CanSetProperties(const ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual);

    // Creates the buffers; S_FALSE from the base when nothing changed since the last Alloc.
    virtual HRESULT Alloc();
    // Releases the buffers' memory; called when a decommit completes.
    virtual void Free() = 0;

    CSampleList m_lFree;
    HANDLE m_hSem;
    long m_lWaiting;
    long m_lCount;
    long m_lAllocated;
    long m_lSize;
    long m_lAlignment;
    long m_lPrefix;
    BOOL m_bChanged;
    BOOL m_bCommitted;
    BOOL m_bDecommitInProgress;
    IMemAllocatorNotifyCallbackTemp* m_pNotify;
    BOOL m_fEnableReleaseCallback;
};

// Buffers in one block of process memory, kept until the allocator goes or its sizes change.
class CMemAllocator : public CBaseAllocator {
public:
    CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
#ifdef UNICODE
    CMemAllocator(LPCSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
#endif
    ~CMemAllocator();

    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    // Alignment must be a power of two; the buffer size is rounded so every buffer starts aligned.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

protected:
    HRESULT Alloc() override;
    // Keeps the memory for the next Commit.
    void Free() override;
    void ReallyFree();

    LPBYTE m_pBuffer;
};
