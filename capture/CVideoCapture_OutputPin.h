// The output pin both capture filters share: packets queued by a producer thread become media
// samples on the pin's own streaming thread. The newest packet is held back until a later one
// arrives, and the downstream buffers grow to fit the first frame.
#pragma once

#include "dsbase.h"

#include <vector>

#include "ZPacket.h"

class CCapture_OutputPin : public CSourceStream {
public:
    // FillSample's answer when nothing is ready yet.
    static constexpr HRESULT NOTHING_YET = 256;
    // How long the streaming thread waits for a command when the allocator gives no buffer.
    static constexpr DWORD NO_BUFFER_WAIT_MS = 50;

    // controlRequest: signalled while the filter's control thread has a command pending.
    CCapture_OutputPin(LPCTSTR objectName, HRESULT* phr, CSource* filter, LPCWSTR pinName,
                       const std::vector<CMediaType>& types, int streamIndex, HANDLE controlRequest);

    int StreamIndex() const { return m_streamIndex; }
    ZPacketQueue& Queue() { return m_queue; }
    // Where a producer takes its packets from; whatever it takes goes back with ZReleasePacket.
    ZPacketPool& Pool() { return m_pool; }
    // The producer's hand-over; the packet is the pin's from here on. E_FAIL (packet dropped)
    // without a streaming thread or while the filter's control thread has a command pending.
    virtual HRESULT DeliverPacket(ZPacket* packet) = 0;

    // The control thread's stop steps around emptying the queue.
    void FlushAndPark();
    void ClearAndResume();

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

    // One round of sample filling; may swap *sample for a larger one. Public for tests that
    // drive the pin without its thread.
    HRESULT FillSample(IMediaSample** sample);

protected:
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT DoBufferProcessingLoop() override;
    bool ControlCommandPending() { return WaitForSingleObject(m_controlRequest, 0) == WAIT_OBJECT_0; }
    // Waits up to `ms` for a command to this pin's thread.
    void Nap(DWORD ms) { WaitForSingleObject(GetRequestHandle(), ms); }
    // Waits until a packet arrives or a command comes, at most `ms`.
    void WaitForPacket(DWORD ms);
    // Downstream buffers the pin asks for, given what the downstream asked for.
    virtual long BufferCount(long requested) const
    {
        (void)requested;
        return 1;
    }
    // After each sample the downstream took.
    virtual void OnDelivered(long bytes) { (void)bytes; }

private:
    HRESULT GrowAllocator(IMediaSample** sample, size_t needed);

    std::vector<CMediaType> m_types;
    // Before the queue: the queue hands its packets back to the pool when it goes.
    ZPacketPool m_pool;
    ZPacketQueue m_queue;
    BOOL m_discontinuityPending = FALSE;
    int m_streamIndex;
    HANDLE m_controlRequest;
};

// The screen-capture filter's pin. A frame that finds the queue full is dropped at the source and
// counted, so a slow machine loses frames evenly instead of stalling the grabber; the counts are
// read through IAMDroppedFrames on this pin.
class CVideoCapture_OutputPin : public CCapture_OutputPin, public IAMDroppedFrames {
public:
    static constexpr size_t MAX_QUEUE_BYTES = 20971520;
    static constexpr int MAX_QUEUE_PACKETS = 100;
    // Downstream buffers: a tee's branches and a renderer may each hold one for a while.
    static constexpr long BUFFERS = 3;
    // Frame numbers of the latest drops that GetDroppedInfo can answer.
    static constexpr int DROP_HISTORY = 64;

    CVideoCapture_OutputPin(HRESULT* phr, CSource* filter, const std::vector<CMediaType>& types, int streamIndex,
                            HANDLE controlRequest);
    ~CVideoCapture_OutputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // S_FALSE (packet dropped and counted) when the queue is full.
    HRESULT DeliverPacket(ZPacket* packet) override;
    // Whether a frame handed over now would be dropped: producers skip the copy then.
    bool QueueFull();
    // `count` frames from the given number on (frame periods since the pause) that never left the
    // source.
    void CountDropped(LONGLONG firstFrame, LONGLONG count = 1);

    // IAMDroppedFrames: counts since the filter last paused from stopped.
    STDMETHODIMP GetNumDropped(long* number) override;
    STDMETHODIMP GetNumNotDropped(long* number) override;
    STDMETHODIMP GetDroppedInfo(long size, long* frames, long* copied) override;
    STDMETHODIMP GetAverageFrameSize(long* size) override;

protected:
    HRESULT Active() override;
    long BufferCount(long requested) const override { return requested > BUFFERS ? requested : BUFFERS; }
    void OnDelivered(long bytes) override;

private:
    CRITICAL_SECTION m_statsLock;
    long m_dropped = 0;
    long m_delivered = 0;
    LONGLONG m_deliveredBytes = 0;
    long m_history[DROP_HISTORY] = {};
    int m_historyNext = 0;
};
