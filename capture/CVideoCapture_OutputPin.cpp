/*
 * Runs the capture pins. A producer hands packets to DeliverPacket; the video pin drops and counts
 * a packet instead when its queue is full. The pin's streaming thread in DoBufferProcessingLoop
 * waits for a second packet, takes a downstream buffer and has FillSample copy the oldest packet
 * into it with its times and flags. Buffers are sized from the format's frame, and GrowAllocator
 * enlarges them when a packet does not fit. Drop and delivery counts sit under a critical section,
 * because the producer, the streaming thread and IAMDroppedFrames callers reach them from
 * different threads.
 */
#include "CVideoCapture_OutputPin.h"

#include <algorithm>
#include <cstring>

CCapture_OutputPin::CCapture_OutputPin(LPCTSTR objectName, HRESULT* phr, CSource* filter, LPCWSTR pinName,
                                       const std::vector<CMediaType>& types, int streamIndex, HANDLE controlRequest)
    : CSourceStream(objectName, phr, filter, pinName), m_types(types), m_streamIndex(streamIndex),
      m_controlRequest(controlRequest)
{
}

HRESULT CCapture_OutputPin::CheckMediaType(const CMediaType* type)
{
    // Only a type equal to one in the constructor's list is accepted.
    for (const CMediaType& mt : m_types)
        if (*type == mt)
            return S_OK;
    return E_INVALIDARG;
}

HRESULT CCapture_OutputPin::GetMediaType(int position, CMediaType* type)
{
    CAutoLock lock(m_pFilter->pStateLock());
    // A negative position is an error; a position one past the list ends enumeration with
    // VFW_S_NO_MORE_ITEMS.
    if (position < 0)
        return E_INVALIDARG;
    if (position >= static_cast<int>(m_types.size()))
        return VFW_S_NO_MORE_ITEMS;
    return type->Set(m_types[position]);
}

HRESULT CCapture_OutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    // The base pin asks for one buffer whatever downstream wanted; the video pin asks for the
    // larger of the request and three.
    request->cBuffers = BufferCount(request->cBuffers);
    const BITMAPINFOHEADER* bih = nullptr;
    if (m_mt.pbFormat) {
        // 48 and 72 are the offsets of bmiHeader in VIDEOINFOHEADER and VIDEOINFOHEADER2. The MPEG
        // formats begin with those headers, so the same offsets hold, and the size checks keep the
        // read inside the format block.
        if ((m_mt.formattype == FORMAT_VideoInfo || m_mt.formattype == FORMAT_MPEGVideo) && m_mt.cbFormat >= 48 + sizeof(BITMAPINFOHEADER))
            bih = reinterpret_cast<const BITMAPINFOHEADER*>(m_mt.pbFormat + 48);
        else if ((m_mt.formattype == FORMAT_VideoInfo2 || m_mt.formattype == FORMAT_MPEG2Video) &&
                 m_mt.cbFormat >= 72 + sizeof(BITMAPINFOHEADER))
            bih = reinterpret_cast<const BITMAPINFOHEADER*>(m_mt.pbFormat + 72);
    }
    if (bih) {
        // A third of an RGB24 frame: the first frame grows the buffer to what it really needs.
        const LONG height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
        // For example, 1920 by 1080 gives 2,073,600 bytes, a third of the 6,220,800-byte frame.
        // lSampleSize raises this when it is larger.
        request->cbBuffer = bih->biWidth * height;
        if (request->cbBuffer < static_cast<LONG>(m_mt.lSampleSize))
            request->cbBuffer = m_mt.lSampleSize;
    } else {
        request->cbBuffer = m_mt.majortype == MEDIATYPE_Video ? 524288 : 57344;
        if (static_cast<LONG>(m_mt.lSampleSize) > request->cbBuffer)
            request->cbBuffer = m_mt.lSampleSize;
    }
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator that grants less than was asked for is refused.
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CCapture_OutputPin::FillBuffer(IMediaSample* sample)
{
    // Our loop calls FillSample, which may swap the sample for a larger one.
    (void)sample;
    return E_UNEXPECTED;
}

HRESULT CCapture_OutputPin::GrowAllocator(IMediaSample** sample, size_t needed)
{
    (*sample)->Release();
    *sample = nullptr;
    // The allocator is flushed and decommitted before it is resized, because SetProperties is
    // refused on a committed allocator.
    DeliverBeginFlush();
    DeliverEndFlush();
    HRESULT hr = m_pAllocator->Decommit();
    if (FAILED(hr))
        return hr;
    ALLOCATOR_PROPERTIES props = {}, actual = {};
    hr = m_pAllocator->GetProperties(&props);
    if (FAILED(hr))
        return hr;
    // The new size is half again what the packet needs, so 6,220,800 bytes becomes 9,331,200.
    props.cbBuffer = static_cast<LONG>(needed * 3 / 2);
    hr = m_pAllocator->SetProperties(&props, &actual);
    if (FAILED(hr))
        return hr;
    hr = m_pAllocator->Commit();
    if (FAILED(hr))
        return hr;
    // If any step above fails, *sample stays null; that is why the loop checks it before Release.
    return GetDeliveryBuffer(sample, nullptr, nullptr, 0);
}

HRESULT CCapture_OutputPin::FillSample(IMediaSample** sample)
{
    if (m_queue.Count() <= 1)
        return NOTHING_YET;
    ZPacket* packet = m_queue.TakeOldest();
    // Null comes from a queue emptied meanwhile or from a null packet that Add accepted. S_FALSE
    // makes the loop send end of stream.
    if (!packet)
        return S_FALSE;
    // A packet that was never stamped is discarded, not sent.
    if (packet->m_start == ZPacket::NO_TIME) {
        ZReleasePacket(packet);
        return NOTHING_YET;
    }
    HRESULT hr = S_OK;
    const size_t size = packet->GetSize();
    // This is the only place the sample is swapped; afterwards *sample may be a different buffer,
    // or null.
    if (static_cast<size_t>((*sample)->GetSize()) < size)
        hr = GrowAllocator(sample, size);
    if (SUCCEEDED(hr)) {
        BYTE* data = nullptr;
        hr = (*sample)->GetPointer(&data);
        if (SUCCEEDED(hr)) {
            std::memcpy(data, packet->Data(), size);
            REFERENCE_TIME start = packet->m_start, stop = packet->m_stop;
            hr = (*sample)->SetActualDataLength(static_cast<long>(size));
            if (SUCCEEDED(hr))
                hr = (*sample)->SetTime(&start, &stop);
            if (SUCCEEDED(hr))
                hr = (*sample)->SetMediaTime(nullptr, nullptr);
            // The first sample after the loop starts is marked both a discontinuity and a sync
            // point.
            if (SUCCEEDED(hr))
                hr = (*sample)->SetDiscontinuity(packet->m_discontinuity || m_discontinuityPending);
            if (SUCCEEDED(hr))
                hr = (*sample)->SetSyncPoint(m_discontinuityPending ? TRUE : packet->m_syncPoint);
            // Samples that start before zero are flagged as preroll.
            if (SUCCEEDED(hr))
                hr = (*sample)->SetPreroll(start < 0);
            // The flag clears only once a sample is fully set up, so after a failure the next
            // sample carries it.
            if (SUCCEEDED(hr))
                m_discontinuityPending = FALSE;
        }
    }
    ZReleasePacket(packet);
    return hr;
}

void CCapture_OutputPin::WaitForPacket(DWORD ms)
{
    const HANDLE handles[] = {GetRequestHandle(), m_queue.ArrivalEvent()};
    // Without an arrival event only a command ends the wait, and the timeout becomes a poll.
    if (handles[1])
        WaitForMultipleObjects(2, handles, FALSE, ms);
    else
        Nap(ms);
}

HRESULT CCapture_OutputPin::DoBufferProcessingLoop()
{
    // Each time the loop starts, a new segment begins at zero with an open end.
    m_discontinuityPending = TRUE;
    DeliverNewSegment(0, 0x7FFFFFFFFFFFFFFFLL, 1.0);
    for (;;) {
        Command com;
        if (CheckRequest(&com)) {
            if (com == CMD_STOP)
                return S_OK;
            // Run and pause need no action, so the thread keeps streaming; any other command is
            // answered E_UNEXPECTED.
            Reply(com == CMD_RUN || com == CMD_PAUSE ? static_cast<DWORD>(S_OK) : static_cast<DWORD>(E_UNEXPECTED));
            continue;
        }
        // Nothing to send before a second packet: wait for one rather than taking a buffer and
        // polling. The bound only covers an event that could not be made.
        if (m_queue.Count() <= 1) {
            WaitForPacket(100);
            continue;
        }
        IMediaSample* sample = nullptr;
        if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) {
            // The allocator waits for a free buffer itself: it fails only once decommitted, and a
            // stop follows. Wait for that command; the bound covers an allocator committed again
            // without one.
            Nap(NO_BUFFER_WAIT_MS);
            continue;
        }
        const HRESULT hr = FillSample(&sample);
        // If Deliver returns anything other than S_OK, the loop ends quietly.
        if (hr == S_OK) {
            const long bytes = sample->GetActualDataLength();
            const HRESULT delivered = Deliver(sample);
            sample->Release();
            if (delivered != S_OK)
                return S_OK;
            OnDelivered(bytes);
        } else if (hr == NOTHING_YET) {
            // NOTHING_YET is returned before any growth, so the sample is still the one taken.
            sample->Release();
        } else {
            if (sample)
                sample->Release();
            DeliverEndOfStream();
            // S_FALSE is an ordinary end of stream. Any other result is reported to the graph as
            // EC_ERRORABORT and returned.
            if (hr != S_FALSE) {
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
            return S_OK;
        }
    }
}

void CCapture_OutputPin::FlushAndPark()
{
    // The flush begins here and ends only in ClearAndResume, after the queue has been emptied, so
    // the two calls go in pairs.
    DeliverBeginFlush();
    Stop();
}

void CCapture_OutputPin::ClearAndResume()
{
    DeliverEndFlush();
    // Packets queued before the stop are released, so output resumes with later frames.
    m_queue.Clear();
    Run();
}

CVideoCapture_OutputPin::CVideoCapture_OutputPin(HRESULT* phr, CSource* filter, const std::vector<CMediaType>& types,
                                                 int streamIndex, HANDLE controlRequest)
    : CCapture_OutputPin(TEXT("Captured Video Output Pin"), phr, filter, L"Captured Video Output Pin", types, streamIndex,
                         controlRequest)
{
    InitializeCriticalSection(&m_statsLock);
}

CVideoCapture_OutputPin::~CVideoCapture_OutputPin()
{
    DeleteCriticalSection(&m_statsLock);
}

STDMETHODIMP CVideoCapture_OutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    // The pin answers IAMDroppedFrames itself and passes every other interface to the base pin.
    if (riid == IID_IAMDroppedFrames)
        return GetInterface(static_cast<IAMDroppedFrames*>(this), ppv);
    return CCapture_OutputPin::NonDelegatingQueryInterface(riid, ppv);
}

bool CVideoCapture_OutputPin::QueueFull()
{
    // The newest packet is held back, so two must always fit or nothing would ever leave.
    const int count = Queue().Count();
    // With 1920 by 1080 RGB24 frames of 6,220,800 bytes each, three total 18,662,400, below
    // 20,971,520, so a fourth is queued. Four total 24,883,200, so a fifth is dropped.
    return count >= MAX_QUEUE_PACKETS || (count >= 2 && Queue().TotalBytes() >= MAX_QUEUE_BYTES);
}

HRESULT CVideoCapture_OutputPin::DeliverPacket(ZPacket* packet)
{
    // A refused packet is released here, so the caller owns nothing after this call.
    if (!ThreadExists() || ControlCommandPending()) {
        ZReleasePacket(packet);
        return E_FAIL;
    }
    // Waiting here would only make the grabber skip the frames it misses meanwhile, uncounted and
    // in bursts; dropping this one keeps the grabber on its period.
    if (QueueFull()) {
        const LONGLONG start = packet->m_start;
        ZReleasePacket(packet);
        // The frame number is start / AvgTimePerFrame: a start of 3,333,330 with a period of
        // 333,333 gives frame 10. With no period or no time, the frame counts as number 0.
        const LONGLONG period = m_mt.pbFormat && m_mt.cbFormat >= sizeof(VIDEOINFOHEADER)
                                    ? reinterpret_cast<const VIDEOINFOHEADER*>(m_mt.pbFormat)->AvgTimePerFrame
                                    : 0;
        CountDropped(period > 0 && start != ZPacket::NO_TIME ? start / period : 0);
        return S_FALSE;
    }
    Queue().Add(packet);
    return S_OK;
}

void CVideoCapture_OutputPin::CountDropped(LONGLONG firstFrame, LONGLONG count)
{
    if (count <= 0)
        return;
    EnterCriticalSection(&m_statsLock);
    // A clock that jumped far (a machine back from sleep) counts every period; the history keeps
    // only the latest numbers anyway.
    for (LONGLONG i = count > DROP_HISTORY ? count - DROP_HISTORY : 0; i < count; ++i) {
        m_history[m_historyNext] = static_cast<long>(firstFrame + i);
        m_historyNext = (m_historyNext + 1) % DROP_HISTORY;
    }
    // The total saturates at LONG_MAX instead of wrapping.
    m_dropped = static_cast<long>(std::min<LONGLONG>(static_cast<LONGLONG>(m_dropped) + count, LONG_MAX));
    LeaveCriticalSection(&m_statsLock);
}

void CVideoCapture_OutputPin::OnDelivered(long bytes)
{
    EnterCriticalSection(&m_statsLock);
    if (m_delivered < LONG_MAX)
        ++m_delivered;
    m_deliveredBytes += bytes;
    LeaveCriticalSection(&m_statsLock);
}

HRESULT CVideoCapture_OutputPin::Active()
{
    EnterCriticalSection(&m_statsLock);
    // Activation resets the counts. Old history slots remain, but GetDroppedInfo never reads more
    // of them than m_dropped.
    m_dropped = m_delivered = 0;
    m_deliveredBytes = 0;
    m_historyNext = 0;
    LeaveCriticalSection(&m_statsLock);
    return CCapture_OutputPin::Active();
}

STDMETHODIMP CVideoCapture_OutputPin::GetNumDropped(long* number)
{
    if (!number)
        return E_POINTER;
    EnterCriticalSection(&m_statsLock);
    *number = m_dropped;
    LeaveCriticalSection(&m_statsLock);
    return S_OK;
}

STDMETHODIMP CVideoCapture_OutputPin::GetNumNotDropped(long* number)
{
    if (!number)
        return E_POINTER;
    EnterCriticalSection(&m_statsLock);
    *number = m_delivered;
    LeaveCriticalSection(&m_statsLock);
    return S_OK;
}

STDMETHODIMP CVideoCapture_OutputPin::GetDroppedInfo(long size, long* frames, long* copied)
{
    if (!frames || !copied)
        return E_POINTER;
    if (size <= 0)
        return E_INVALIDARG;
    EnterCriticalSection(&m_statsLock);
    // For example, with m_historyNext at 5 and n at 3, slots 2, 3 and 4 are read.
    const long kept = std::min<long>(m_dropped, DROP_HISTORY);
    const long n = std::min(kept, size);
    // The latest n, oldest first.
    for (long i = 0; i < n; ++i)
        frames[i] = m_history[(m_historyNext + DROP_HISTORY - n + i) % DROP_HISTORY];
    *copied = n;
    LeaveCriticalSection(&m_statsLock);
    return S_OK;
}

STDMETHODIMP CVideoCapture_OutputPin::GetAverageFrameSize(long* size)
{
    if (!size)
        return E_POINTER;
    EnterCriticalSection(&m_statsLock);
    *size = m_delivered ? static_cast<long>(m_deliveredBytes / m_delivered) : 0;
    LeaveCriticalSection(&m_statsLock);
    return S_OK;
}
