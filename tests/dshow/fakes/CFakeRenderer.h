// A video sink that records what reaches it: rendered frames (first pixel, times, length),
// samples that arrived while paused, segments, flushes and ends of stream. With a clock it
// renders each sample at its time; with `useClock` off, at once.
#pragma once

#include "FakeMedia.h"

#include <vector>

struct FakeRendererConfig {
    std::vector<GUID> acceptedSubtypes{MEDIASUBTYPE_RGB32};
    bool useClock = true;
    long requiredBuffers = 0; // stated through GetAllocatorRequirements when > 0
    // MEDIATYPE_Audio: a sink for the listed audio subtypes (any format) instead of video.
    GUID majorType = MEDIATYPE_Video;
    bool keepBytes = false; // every sample's bytes, in order, in m_bytes
};

struct FakeRenderedFrame {
    DWORD firstPixel;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    long length;
    REFERENCE_TIME streamTimeAtRender; // -1 without a clock
    bool discontinuity;
    bool syncPoint;
};

struct FakeSegment {
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    double rate;
};

class CFakeRenderer : public CBaseRenderer {
public:
    // A new sink; the caller owns the returned reference.
    static CFakeRenderer* Create(const FakeRendererConfig& config);

    CBasePin* GetPin(int n) override;

    // All reads and waits go through the signal (streaming threads write under it).
    CFakeSignal& Signal() { return m_signal; }
    std::vector<FakeRenderedFrame> m_frames;
    std::vector<FakeSegment> m_segments;
    long m_receivedWhilePaused = 0;
    long m_beginFlushes = 0;
    long m_endFlushes = 0;
    long m_endOfStreams = 0;
    std::vector<BYTE> m_bytes;

    long RenderedCount();
    // The properties of the allocator the upstream pin delivers with.
    HRESULT AllocatorProperties(ALLOCATOR_PROPERTIES* pProps);

    const FakeRendererConfig m_config;

protected:
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
    HRESULT ShouldDrawSampleNow(IMediaSample* pMediaSample, REFERENCE_TIME* ptrStart, REFERENCE_TIME* ptrEnd) override;
    HRESULT OnReceiveFirstSample(IMediaSample* pMediaSample) override;
    HRESULT EndOfStream() override;

private:
    CFakeRenderer(const FakeRendererConfig& config, HRESULT* phr);
    CFakeSignal m_signal;
};
