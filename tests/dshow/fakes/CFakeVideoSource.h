// A push source of uncompressed RGB frames. Frame n is filled with the pixel value n (plus a base
// colour, when one is set) and stamped [n - first, n - first + 1) frame periods into its segment,
// where `first` is the frame the segment started at; it seeks (IMediaSeeking on the pin) by
// flushing downstream and restarting there.
#pragma once

#include "FakeMedia.h"

#include <vector>

struct FakeSourceConfig {
    int width = 32;
    int height = 24;
    REFERENCE_TIME frameTime = 100000; // 10 ms
    long frameCount = 10;              // -1: endless
    long buffers = 3;                  // asked of the allocator
    // Bytes a buffer asked of the allocator when connecting, 0 for a whole frame. Smaller buffers
    // are grown to a frame when streaming starts, as the screen capture grows its on the first frame.
    long bufferBytes = 0;
    // The type's sample size when above 0 (the screen capture's type says 1); else the frame's.
    long typeSampleSize = 0;
    std::vector<GUID> subtypes{MEDIASUBTYPE_RGB32};
    // Added to the frame number in RGB32 and RGB24 pixels (0x00RRGGBB): a colour to see on screen.
    DWORD base = 0;
};

class CFakeVideoSource;

class CFakeVideoStream : public CSourceStream, public CSourceSeeking {
public:
    CFakeVideoStream(HRESULT* phr, CFakeVideoSource* pParent, const FakeSourceConfig& config);

    // Both bases are COM objects: the pin's identity (and the filter's count) wins.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return CSourceStream::GetOwner()->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CSourceStream::GetOwner()->Release(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override { return CSourceStream::NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override { return CSourceStream::NonDelegatingRelease(); }

    // Flush downstream and restart at `position`, as a seek does.
    HRESULT Restart(REFERENCE_TIME position);

    // What the test reads back.
    long FramesFilled();
    long FramesDelivered();
    ALLOCATOR_PROPERTIES DecidedProperties();
    bool WorkerRunning() { return ThreadExists() != FALSE; }
    CFakeSignal& Signal() { return m_signal; }

protected:
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CheckMediaType(const CMediaType* pMediaType) override;
    HRESULT SetMediaType(const CMediaType* pMediaType) override;
    HRESULT OnThreadStartPlay() override;
    // Bytes of one picture of the connected type.
    long FrameBytes() const;
    HRESULT Deliver(IMediaSample* pSample) override;

    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }

private:
    const FakeSourceConfig m_config;
    CCritSec m_cSharedState;
    CFakeSignal m_signal;
    long m_nextFrame = 0;    // absolute frame index
    long m_segmentFirst = 0; // frame the current segment started at
    bool m_discontinuity = true;
    int m_bitsPerPixel = 32;
    long m_filled = 0;
    long m_delivered = 0;
    ALLOCATOR_PROPERTIES m_decided{};
};

class CFakeVideoSource : public CSource {
public:
    // A new source with one pin; the caller owns the returned reference.
    static CFakeVideoSource* Create(const FakeSourceConfig& config);
    CFakeVideoStream* Stream() { return m_pStream; }

private:
    explicit CFakeVideoSource(HRESULT* phr);
    CFakeVideoStream* m_pStream = nullptr;
};
