/*
 * A push source whose single output pin is both a CSourceStream and a CSourceSeeking. The worker
 * thread calls FillBuffer for each frame and stamps it with times relative to the current segment.
 * Seeks land in ChangeStart, which flushes downstream, stops the worker, moves m_nextFrame and
 * runs the worker again. The frame position, segment start and discontinuity flag live under
 * m_cSharedState, the same lock CSourceSeeking uses for its start, stop and rate.
 * OnThreadStartPlay runs at the start of each streaming session: it grows buffers smaller than a
 * frame and delivers the new segment. Counters and the decided allocator properties go through
 * m_signal for test threads.
 */
#include "CFakeVideoSource.h"

#include <new>

CFakeVideoSource::CFakeVideoSource(HRESULT* phr) : CSource(NAME("Fake video source"), nullptr, CLSID_FakeVideoSource, phr) {}

CFakeVideoSource* CFakeVideoSource::Create(const FakeSourceConfig& config)
{
    HRESULT hr = S_OK;
    // The filter is made first so the pin can be given its parent.
    auto* source = new (std::nothrow) CFakeVideoSource(&hr);
    if (!source)
        return nullptr;
    // This is the reference handed to the caller. It also lets a failed pin be cleaned up by
    // releasing the filter.
    source->NonDelegatingAddRef();
    // The pin attaches itself to the filter, which deletes it.
    source->m_pStream = new (std::nothrow) CFakeVideoStream(&hr, source, config);
    if (!source->m_pStream || FAILED(hr)) {
        source->NonDelegatingRelease();
        return nullptr;
    }
    return source;
}

CFakeVideoStream::CFakeVideoStream(HRESULT* phr, CFakeVideoSource* pParent, const FakeSourceConfig& config)
    : CSourceStream(NAME("Fake video stream"), phr, pParent, L"Out"),
      CSourceSeeking(NAME("Fake video seeking"), static_cast<IPin*>(this), phr, &m_cSharedState), m_config(config)
{
    // A negative frame count means endless, so the duration is MAX_TIME. With the defaults, 10
    // frames of 100000 units give 1000000.
    m_rtDuration = config.frameCount < 0 ? static_cast<REFERENCE_TIME>(MAX_TIME) : config.frameCount * config.frameTime;
    m_rtStop = m_rtDuration;
}

STDMETHODIMP CFakeVideoStream::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    // IMediaSeeking comes from the seeking base; every other interface comes from the stream base.
    if (riid == IID_IMediaSeeking)
        return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CFakeVideoStream::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    // There is one type per configured subtype, in config order; past the end the enumeration
    // stops.
    if (iPosition >= static_cast<int>(m_config.subtypes.size()))
        return VFW_S_NO_MORE_ITEMS;
    const HRESULT hr = MakeFakeVideoType(pMediaType, m_config.subtypes[static_cast<size_t>(iPosition)], m_config.width,
                                         m_config.height, m_config.frameTime);
    // A positive typeSampleSize replaces only the type's sample size. biSizeImage is left alone,
    // so FrameBytes still sees the full picture.
    if (SUCCEEDED(hr) && m_config.typeSampleSize > 0)
        pMediaType->SetSampleSize(static_cast<ULONG>(m_config.typeSampleSize));
    return hr;
}

HRESULT CFakeVideoStream::CheckMediaType(const CMediaType* pMediaType)
{
    // A type is accepted only when it equals, in full, one this pin offers. A type that differs in
    // size or frame time is refused.
    for (size_t i = 0; i < m_config.subtypes.size(); i++) {
        CMediaType mine;
        if (SUCCEEDED(GetMediaType(static_cast<int>(i), &mine)) && mine == *pMediaType)
            return S_OK;
    }
    return E_FAIL;
}

HRESULT CFakeVideoStream::SetMediaType(const CMediaType* pMediaType)
{
    const HRESULT hr = CSourceStream::SetMediaType(pMediaType);
    if (SUCCEEDED(hr))
        m_bitsPerPixel = FakeBitsPerPixel(pMediaType->subtype);
    return hr;
}

HRESULT CFakeVideoStream::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    ALLOCATOR_PROPERTIES actual;
    const long frame = FrameBytes();
    const HRESULT hr = SetFakeBuffers(pAlloc, *pRequest, m_config.buffers,
                                      m_config.bufferBytes > 0 ? m_config.bufferBytes : frame, &actual);
    // Only a full grant is recorded; SetFakeBuffers returns E_FAIL when the allocator gave less
    // than it was asked for.
    if (hr == S_OK)
        m_signal.Update([&] { m_decided = actual; });
    return hr;
}

long CFakeVideoStream::FrameBytes() const
{
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(m_mt.pbFormat);
    // The format's biSizeImage is preferred; without a VIDEOINFOHEADER the type's sample size is
    // used. For example, 32x24 RGB32 gives 3072.
    return vih && m_mt.cbFormat >= sizeof(VIDEOINFOHEADER) ? static_cast<long>(vih->bmiHeader.biSizeImage)
                                                          : static_cast<long>(m_mt.GetSampleSize());
}

HRESULT CFakeVideoStream::OnThreadStartPlay()
{
    const long frame = FrameBytes();
    ALLOCATOR_PROPERTIES props = {}, actual = {};
    // If the connection settled on buffers smaller than a frame, the allocator is decommitted,
    // resized to one frame and committed again, all before the first FillBuffer.
    if (m_pAllocator && SUCCEEDED(m_pAllocator->GetProperties(&props)) && props.cbBuffer < frame) {
        props.cbBuffer = frame;
        m_pAllocator->Decommit();
        const HRESULT hr = m_pAllocator->SetProperties(&props, &actual);
        const HRESULT committed = m_pAllocator->Commit();
        if (FAILED(hr) || FAILED(committed))
            return FAILED(hr) ? hr : committed;
    }
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    double rate;
    {
        CAutoLock lock(&m_cSharedState);
        start = m_rtStart;
        stop = m_rtStop;
        rate = m_dRateSeeking;
        // The new segment's times count from the frame the worker fills next, and its first sample
        // is marked as a discontinuity.
        m_segmentFirst = m_nextFrame;
        m_discontinuity = true;
    }
    // The segment goes downstream before any sample of this session.
    return DeliverNewSegment(start, stop, rate);
}

HRESULT CFakeVideoStream::FillBuffer(IMediaSample* pSample)
{
    long frame;
    long first;
    bool discontinuity;
    {
        CAutoLock lock(&m_cSharedState);
        // With a finite count, S_FALSE after the last frame tells the base worker to end the
        // stream.
        if (m_config.frameCount >= 0 && m_nextFrame >= m_config.frameCount)
            return S_FALSE;
        frame = m_nextFrame++;
        first = m_segmentFirst;
        discontinuity = m_discontinuity;
        m_discontinuity = false;
    }
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    const long bytes = FrameBytes();
    // A buffer too small for a whole frame fails the fill.
    if (bytes > pSample->GetSize())
        return E_FAIL;
    // Every pixel carries the frame number, so copies and in-place changes both show downstream.
    const DWORD pixel = m_config.base + static_cast<DWORD>(frame);
    if (m_bitsPerPixel == 32) {
        auto* px = reinterpret_cast<DWORD*>(data);
        for (long i = 0; i < bytes / 4; i++)
            px[i] = pixel;
    } else if (m_bitsPerPixel == 24 && m_config.base) {
        for (long i = 0; i + 2 < bytes; i += 3) {
            data[i] = static_cast<BYTE>(pixel);
            data[i + 1] = static_cast<BYTE>(pixel >> 8);
            data[i + 2] = static_cast<BYTE>(pixel >> 16);
        }
    } else {
        // Otherwise each byte is the low byte of the frame number, so frame 258 fills with 0x02.
        FillMemory(data, static_cast<SIZE_T>(bytes), static_cast<BYTE>(frame));
    }
    pSample->SetActualDataLength(bytes);
    // Times count from the segment's first frame. After a seek to frame 500, frame 500 is stamped
    // [0, frameTime).
    REFERENCE_TIME start = (frame - first) * m_config.frameTime;
    REFERENCE_TIME stop = start + m_config.frameTime;
    pSample->SetTime(&start, &stop);
    // Media times stay absolute frame indexes, unlike the segment-relative stream times.
    LONGLONG mediaStart = frame;
    LONGLONG mediaStop = frame + 1;
    pSample->SetMediaTime(&mediaStart, &mediaStop);
    pSample->SetSyncPoint(TRUE);
    pSample->SetDiscontinuity(discontinuity);

    m_signal.Update([&] { m_filled++; });
    return S_OK;
}

HRESULT CFakeVideoStream::Deliver(IMediaSample* pSample)
{
    const HRESULT hr = CSourceStream::Deliver(pSample);
    // Only samples that downstream accepted with S_OK count as delivered.
    if (hr == S_OK)
        m_signal.Update([&] { m_delivered++; });
    return hr;
}

HRESULT CFakeVideoStream::ChangeStart()
{
    // The usual seek of a push source: flush what is on its way, stop the worker, move, and start
    // a new segment. The position moves only once the worker has stopped filling.
    const bool streaming = ThreadExists() != FALSE;
    // The flush and worker stop happen only while streaming; when stopped, a seek only moves the
    // next frame.
    if (streaming) {
        DeliverBeginFlush();
        Stop();
    }
    {
        CAutoLock lock(&m_cSharedState);
        // The start is rounded down to a whole frame, so a start of 2.5 frame periods (250000)
        // resumes at frame 2.
        m_nextFrame = static_cast<long>(m_rtStart / m_config.frameTime);
    }
    // The worker runs again and its session start delivers the segment for the new position.
    if (streaming) {
        DeliverEndFlush();
        Run();
    }
    return S_OK;
}

HRESULT CFakeVideoStream::Restart(REFERENCE_TIME position)
{
    // Going through SetPositions lets the seeking base store m_rtStart under the shared lock and
    // call ChangeStart, the same path a graph seek takes.
    return SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

long CFakeVideoStream::FramesFilled()
{
    return m_signal.Get(m_filled);
}

long CFakeVideoStream::FramesDelivered()
{
    return m_signal.Get(m_delivered);
}

ALLOCATOR_PROPERTIES CFakeVideoStream::DecidedProperties()
{
    return m_signal.Get(m_decided);
}
