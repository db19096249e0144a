// An input pin of a writer filter: it repairs the time stamps of what arrives (a regular frame grid
// for video, contiguous time for PCM audio, the drift between the two) and queues a copy of each
// sample in the filter's time-ordered packet queue.
#pragma once

#include <dsbase.h>

#include "ZMuxPacket.h"

class ZBaseWriter;
class ZStreamEncoder;

class ZWriterInputPin : public CBaseInputPin {
    friend class ZBaseWriter; // the queue's bookkeeping below

public:
    ZWriterInputPin(LPCWSTR pName, ZBaseWriter* pFilter, HRESULT* phr);
    ~ZWriterInputPin() override;

    // The filter's CheckInputType.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // Records the upstream duration, then the filter's OnPinConnected.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;

    // Repairs the times and queues the sample; S_OK for every sample it drops as well.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    // Queues the stream's end marker.
    STDMETHODIMP EndOfStream() override;
    // Drops what this pin has queued; nothing goes downstream (a writer has no output pins).
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    // A new start moves the pin's times on from where the filter has written to.
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;

    // The connection's media type (empty while unconnected).
    const CMediaType& ConnectionType() const { return m_mt; }
    // 0, 1, 2 ... in creation order.
    int StreamId() const { return m_streamId; }
    REFERENCE_TIME UpstreamDuration() const { return m_tDuration; }

    // The pin's encoder, built by the format writer; the pin owns it and deletes the one before.
    ZStreamEncoder* StreamEncoder() const { return m_pEncoder; }
    void SetStreamEncoder(ZStreamEncoder* pEncoder);

    // Whether a video gap on the frame grid is filled with copies of the next picture (on at first).
    BOOL DuplicateFrames() const { return m_bDuplicateFrames; }
    void SetDuplicateFrames(BOOL bDuplicate) { m_bDuplicateFrames = bDuplicate; }

    // The buffers of this stream's packets.
    ZPacketPool& PacketPool() { return m_pool; }
    // Whether the connection is video with a VIDEOINFOHEADER, the pictures the writer counts.
    bool IsVideoStream() const;

private:
    // Steps of Receive, all under the receive lock; each returns false when the sample is dropped.
    // They work on the stamp alone: the sample is upstream's, and may be another branch's too.
    bool StampTimes(IMediaSample* pSample, ZSampleStamp* stamp, bool* pStampedFromLength);
    bool FitVideo(const BYTE* data, LONG bufferSize, ZSampleStamp* stamp);
    void RetimeAudio(ZSampleStamp* stamp);

    ZBaseWriter* const m_pWriter;
    CCritSec m_ReceiveLock;
    REFERENCE_TIME m_tNext;          // next expected time; negative: none
    REFERENCE_TIME m_tDuration;      // of the upstream filter, read at connection
    REFERENCE_TIME m_tSegmentOffset; // added to incoming times
    const int m_streamId;
    ZStreamEncoder* m_pEncoder;
    BOOL m_bDuplicateFrames;

    // Guarded by the filter's queue lock: whether the pin is in the active-stream table, and how
    // many of its queued packets are time-valid or end markers.
    bool m_bActiveStream;
    LONG m_cCounted;
    // The buffers of this stream's packets (docs/writer.md says why the budget is what it is).
    ZPacketPool m_pool;
};
