// The output pin both capture filters share: packets queued by a producer thread become media
// samples on the pin's own streaming thread. The newest packet is held back until a later one
// arrives, and the one downstream buffer grows to fit the first frame.
#pragma once

#include "dsbase.h"

#include <vector>

#include "ZPacket.h"

class CCapture_OutputPin : public CSourceStream {
public:
    // FillSample's answer when nothing is ready yet.
    static constexpr HRESULT NOTHING_YET = 256;

    // controlRequest: signalled while the filter's control thread has a command pending.
    CCapture_OutputPin(LPCTSTR objectName, HRESULT* phr, CSource* filter, LPCWSTR pinName,
                       const std::vector<CMediaType>& types, int streamIndex, HANDLE controlRequest);

    int StreamIndex() const { return m_streamIndex; }
    ZPacketQueue& Queue() { return m_queue; }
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
    // Waits up to `ms` for a command to the filter's control thread.
    void WaitForControl(DWORD ms) { WaitForSingleObject(m_controlRequest, ms); }
    // Waits up to `ms` for a command to this pin's thread.
    void Nap(DWORD ms) { WaitForSingleObject(GetRequestHandle(), ms); }

private:
    HRESULT GrowAllocator(IMediaSample** sample, size_t needed);

    std::vector<CMediaType> m_types;
    ZPacketQueue m_queue;
    BOOL m_discontinuityPending = FALSE;
    int m_streamIndex;
    HANDLE m_controlRequest;
};

// The screen-capture filter's pin: a full queue makes the producer wait.
class CVideoCapture_OutputPin : public CCapture_OutputPin {
public:
    static constexpr size_t MAX_QUEUE_BYTES = 20971520;
    static constexpr int MAX_QUEUE_PACKETS = 100;

    CVideoCapture_OutputPin(HRESULT* phr, CSource* filter, const std::vector<CMediaType>& types, int streamIndex,
                            HANDLE controlRequest);
    HRESULT DeliverPacket(ZPacket* packet) override;
};
