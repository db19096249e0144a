/*
 * A renderer on the base renderer class that records what reaches it instead of drawing. Each
 * rendered sample becomes a FakeRenderedFrame, and a pin subclass catches the segments, flushes
 * and allocator requirements that the renderer's own hooks do not see. Every record is written
 * inside m_signal.Update, so test threads that read through Signal() see whole vectors and are
 * woken on each change. The config sets the accepted major type and subtypes, whether samples wait
 * for the clock, the buffer count asked of upstream, and whether raw bytes are kept.
 */
#include "CFakeRenderer.h"

#include <new>

namespace {

// The sink's pin, recording the stream events that do not reach the renderer's hooks.
class CFakeRendererPin : public CRendererInputPin {
public:
    CFakeRendererPin(CFakeRenderer* pRenderer, HRESULT* phr) : CRendererInputPin(pRenderer, phr, L"In"), m_pSink(pRenderer) {}

    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override
    {
        m_pSink->Signal().Update([&] { m_pSink->m_segments.push_back({tStart, tStop, dRate}); });
        return CRendererInputPin::NewSegment(tStart, tStop, dRate);
    }
    STDMETHODIMP BeginFlush() override
    {
        // The base flush runs first and the count follows, so a waiter that sees the count knows
        // the base pin has already begun flushing.
        const HRESULT hr = CRendererInputPin::BeginFlush();
        m_pSink->Signal().Update([&] { m_pSink->m_beginFlushes++; });
        return hr;
    }
    STDMETHODIMP EndFlush() override
    {
        const HRESULT hr = CRendererInputPin::EndFlush();
        m_pSink->Signal().Update([&] { m_pSink->m_endFlushes++; });
        return hr;
    }
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override
    {
        // With no count configured the base class answers; otherwise the pin asks for that many
        // buffers aligned to 16, with size and prefix left zero.
        if (m_pSink->m_config.requiredBuffers <= 0)
            return CRendererInputPin::GetAllocatorRequirements(pProps);
        CheckPointer(pProps, E_POINTER);
        ZeroMemory(pProps, sizeof(*pProps));
        pProps->cBuffers = m_pSink->m_config.requiredBuffers;
        pProps->cbAlign = 16;
        return S_OK;
    }

private:
    CFakeRenderer* m_pSink;
};

} // namespace

CFakeRenderer::CFakeRenderer(const FakeRendererConfig& config, HRESULT* phr)
    : CBaseRenderer(CLSID_FakeRenderer, NAME("Fake renderer"), nullptr, phr), m_config(config)
{
}

CFakeRenderer* CFakeRenderer::Create(const FakeRendererConfig& config)
{
    HRESULT hr = S_OK;
    return FakeCreated(new (std::nothrow) CFakeRenderer(config, &hr), hr);
}

CBasePin* CFakeRenderer::GetPin(int n)
{
    return PinOnDemand(n, [this](HRESULT* phr) { return new (std::nothrow) CFakeRendererPin(this, phr); });
}

HRESULT CFakeRenderer::CheckMediaType(const CMediaType* pmt)
{
    int w = 0;
    int h = 0;
    // The major type must match the config. Only video also needs a VIDEOINFOHEADER, so an audio
    // sink takes any format of a listed subtype.
    if (pmt->majortype != m_config.majorType)
        return E_FAIL;
    if (m_config.majorType == MEDIATYPE_Video && !FakeVideoSize(pmt, &w, &h))
        return E_FAIL;
    for (const GUID& subtype : m_config.acceptedSubtypes) {
        if (pmt->subtype == subtype)
            return S_OK;
    }
    return E_FAIL;
}

HRESULT CFakeRenderer::ShouldDrawSampleNow(IMediaSample* pMediaSample, REFERENCE_TIME* ptrStart,
                                           REFERENCE_TIME* ptrEnd)
{
    // Without the clock each sample is drawn as soon as it arrives, skipping the base class's
    // scheduling.
    if (!m_config.useClock)
        return S_OK;
    return CBaseRenderer::ShouldDrawSampleNow(pMediaSample, ptrStart, ptrEnd);
}

HRESULT CFakeRenderer::DoRenderSample(IMediaSample* pMediaSample)
{
    FakeRenderedFrame frame{};
    BYTE* data = nullptr;
    pMediaSample->GetPointer(&data);
    frame.length = pMediaSample->GetActualDataLength();
    // The first pixel is read only when at least 4 bytes are present; otherwise firstPixel stays
    // 0.
    if (data && frame.length >= 4)
        frame.firstPixel = *reinterpret_cast<const DWORD*>(data);
    // A sample without timestamps is recorded with start and stop of -1, as is the stream time
    // when StreamTime fails.
    if (FAILED(pMediaSample->GetTime(&frame.start, &frame.stop)))
        frame.start = frame.stop = -1;
    CRefTime now;
    frame.streamTimeAtRender = SUCCEEDED(StreamTime(now)) ? static_cast<REFERENCE_TIME>(now) : -1;
    frame.discontinuity = pMediaSample->IsDiscontinuity() == S_OK;
    frame.syncPoint = pMediaSample->IsSyncPoint() == S_OK;
    m_signal.Update([&] {
        m_frames.push_back(frame);
        if (m_config.keepBytes && data && frame.length > 0)
            m_bytes.insert(m_bytes.end(), data, data + frame.length);
    });
    return S_OK;
}

// Called for the sample the base renderer takes while paused; counted so a test can check that
// Pause brought one.
HRESULT CFakeRenderer::OnReceiveFirstSample(IMediaSample*)
{
    m_signal.Update([&] { m_receivedWhilePaused++; });
    return S_OK;
}

HRESULT CFakeRenderer::EndOfStream()
{
    m_signal.Update([&] { m_endOfStreams++; });
    return CBaseRenderer::EndOfStream();
}

long CFakeRenderer::RenderedCount()
{
    long n = 0;
    m_signal.Read([&] { n = static_cast<long>(m_frames.size()); });
    return n;
}

HRESULT CFakeRenderer::AllocatorProperties(ALLOCATOR_PROPERTIES* pProps)
{
    // The allocator the input pin agreed on with upstream; it is null until a connection has set
    // it.
    IMemAllocator* pAlloc = static_cast<CRendererInputPin*>(m_pInputPin)->Allocator();
    if (!pAlloc)
        return VFW_E_NO_ALLOCATOR;
    return pAlloc->GetProperties(pProps);
}
