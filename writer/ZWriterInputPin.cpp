#include "ZWriterInputPin.h"

#include "MediaTypeUtil.h"
#include "ZBaseWriter.h"
#include "ZStreamEncoder.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Gaps wider than this are a new start upstream (a long pause), not frames to fill.
constexpr REFERENCE_TIME kLongestVideoGap = 200000000; // 20 s

constexpr WORD kTagPcm = 1;
constexpr WORD kTagMp3 = 0x55;
constexpr WORD kTagAac = 0xFF;
constexpr WORD kTagExtensible = 0xFFFE;

// The wave format of an audio connection, or null.
const WAVEFORMATEX* WaveFormat(const CMediaType& mt)
{
    if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMAT))
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

bool IsVideoInfo(const CMediaType& mt)
{
    return mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER);
}

// 100-ns length of `bytes` of a stream with `avgBytesPerSec`, as its players count it.
REFERENCE_TIME DurationOf(LONG bytes, DWORD avgBytesPerSec)
{
    return static_cast<REFERENCE_TIME>(static_cast<double>(bytes) / avgBytesPerSec * 10000000.0);
}

} // namespace

ZWriterInputPin::ZWriterInputPin(LPCWSTR pName, ZBaseWriter* pFilter, HRESULT* phr)
    : CBaseInputPin(NAME("Writer input pin"), pFilter, pFilter->FilterLock(), phr, pName), m_pWriter(pFilter),
      m_tNext(ZMUX_TIME_NONE), m_tDuration(0), m_tSegmentOffset(0), m_streamId(pFilter->GetPinCount()),
      m_pEncoder(nullptr), m_bDuplicateFrames(TRUE), m_bActiveStream(false), m_cCounted(0),
      m_pool(ZMUX_STREAM_BUDGET)
{
}

ZWriterInputPin::~ZWriterInputPin()
{
    delete m_pEncoder;
}

void ZWriterInputPin::SetStreamEncoder(ZStreamEncoder* pEncoder)
{
    if (pEncoder == m_pEncoder)
        return;
    delete m_pEncoder;
    m_pEncoder = pEncoder;
}

HRESULT ZWriterInputPin::CheckMediaType(const CMediaType* pmt)
{
    CheckPointer(pmt, E_POINTER);
    return m_pWriter->CheckInputType(pmt, this);
}

HRESULT ZWriterInputPin::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr))
        return hr;
    m_tDuration = 0;
    m_tSegmentOffset = 0;

    // The upstream filter's length, or its pin's when the filter does not seek.
    IMediaSeeking* seeking = nullptr;
    PIN_INFO info = {};
    if (SUCCEEDED(pReceivePin->QueryPinInfo(&info)) && info.pFilter) {
        info.pFilter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
        info.pFilter->Release();
    }
    if (!seeking)
        pReceivePin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    if (seeking) {
        LONGLONG duration = 0;
        if (SUCCEEDED(seeking->GetDuration(&duration)))
            m_tDuration = duration;
        seeking->Release();
    }
    return m_pWriter->OnPinConnected(this, pReceivePin);
}

HRESULT ZWriterInputPin::BreakConnect()
{
    const HRESULT hr = CBaseInputPin::BreakConnect();
    if (SUCCEEDED(hr))
        m_pWriter->OnPinDisconnected(this);
    return hr;
}

HRESULT ZWriterInputPin::Active()
{
    m_tNext = ZMUX_TIME_NONE;
    const HRESULT hr = CBaseInputPin::Active();
    if (FAILED(hr))
        return hr;
    m_pWriter->ShowPreview(this);
    return hr;
}

STDMETHODIMP ZWriterInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    CAutoLock lock(&m_ReceiveLock);
    if (tStart != CurrentStartTime()) {
        LONGLONG position = 0;
        m_pWriter->m_Seeking.GetCurrentPosition(&position);
        if (m_pEncoder)
            m_pEncoder->OnNewSegment(position);
        m_tSegmentOffset = static_cast<REFERENCE_TIME>(position / m_pWriter->Rate());
        m_tNext = m_tSegmentOffset;
    }
    return CBaseInputPin::NewSegment(tStart, tStop, dRate);
}

STDMETHODIMP ZWriterInputPin::EndOfStream()
{
    CAutoLock lock(&m_ReceiveLock);
    const HRESULT hr = CheckStreaming();
    if (hr == S_OK)
        m_pWriter->QueuePacket(this, nullptr, nullptr);
    return hr;
}

STDMETHODIMP ZWriterInputPin::BeginFlush()
{
    CAutoLock lock(m_pWriter->FilterLock());
    m_bFlushing = TRUE;
    m_pWriter->FlushPackets(this);
    return S_OK;
}

STDMETHODIMP ZWriterInputPin::EndFlush()
{
    CAutoLock lock(m_pWriter->FilterLock());
    m_bFlushing = FALSE;
    m_bRunTimeError = false;
    return S_OK;
}

STDMETHODIMP ZWriterInputPin::QueryInternalConnections(IPin**, ULONG*)
{
    return E_NOTIMPL;
}

bool ZWriterInputPin::StampTimes(IMediaSample* pSample, ZSampleStamp* stamp, bool* pStampedFromLength)
{
    *pStampedFromLength = false;
    const WAVEFORMATEX* wf = WaveFormat(m_mt);
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    if (FAILED(pSample->GetTime(&start, &stop))) {
        // Only compressed or PCM audio can be timed by its length; anything else without times
        // cannot be placed.
        if (!wf || (wf->wFormatTag != kTagPcm && wf->wFormatTag != kTagMp3))
            return false;
        if (wf->nAvgBytesPerSec == 0)
            return true; // queued without times
        start = m_tNext < 0 ? 0 : m_tNext;
        stop = start + DurationOf(stamp->length, wf->nAvgBytesPerSec);
        *pStampedFromLength = true;
    } else {
        if (start < 0)
            return false;
        const double rate = m_pWriter->Rate();
        start = static_cast<REFERENCE_TIME>((start + m_tSegmentOffset) / rate);
        stop = static_cast<REFERENCE_TIME>((stop + m_tSegmentOffset) / rate);
        if (start < m_tNext)
            stamp->flags &= ~ZMUX_SYNC_POINT;
    }
    // A stream that gives only start times (stop = start + 1) of AAC: the stop follows from the
    // length.
    if (wf && stop == start + 1 && wf->wFormatTag == kTagAac && wf->nAvgBytesPerSec != 0)
        stop = start + DurationOf(stamp->length, wf->nAvgBytesPerSec);
    stamp->start = start;
    stamp->stop = stop;
    stamp->flags |= ZMUX_TIME_VALID;
    return true;
}

bool ZWriterInputPin::FitVideo(const BYTE* data, LONG bufferSize, ZSampleStamp* stamp)
{
    // Some sources hand out padded buffers of planar and packed YUV: only the picture counts, in
    // the copies that fill a gap as in the picture itself.
    BITMAPINFOHEADER bih = {};
    if (GetBitmapHeader(&m_mt, &bih) && bih.biBitCount != 0 &&
        (bih.biCompression == MAKEFOURCC('Y', 'U', 'Y', '2') || bih.biCompression == MAKEFOURCC('Y', 'V', '1', '2'))) {
        const LONGLONG bytes = static_cast<LONGLONG>(bih.biBitCount) * bih.biWidth * std::labs(bih.biHeight) / 8;
        if (bytes >= 0 && bytes <= bufferSize)
            stamp->length = static_cast<LONG>(bytes);
    }

    auto& counts = m_pWriter->m_VideoCounts;
    REFERENCE_TIME start = stamp->start;
    REFERENCE_TIME stop = stamp->stop;
    const REFERENCE_TIME drift = m_pWriter->AudioDrift();
    if (drift != 0) {
        start -= drift;
        stop -= drift;
    }

    const REFERENCE_TIME frame = m_pWriter->FrameDuration();
    if (frame > 0) {
        if (m_tNext < 0)
            m_tNext = 0;
        REFERENCE_TIME diff = std::llabs(start - m_tNext);
        while (diff > frame) {
            // A frame more than one period early repeats one the grid has already placed.
            if (start < m_tNext)
                return false;
            if (diff > kLongestVideoGap) {
                // Upstream started again after a long pause: this sample goes, and the grid
                // starts anew at it, so the video that follows is kept.
                m_tNext = start;
                return false;
            }
            ZSampleStamp gap = *stamp;
            gap.start = m_tNext;
            m_tNext += frame;
            gap.stop = m_tNext;
            counts.gaps++;
            if (m_bDuplicateFrames) {
                counts.copies++;
                m_pWriter->QueuePacket(this, &gap, data);
            }
            diff = std::llabs(start - m_tNext);
        }
        start = m_tNext;
        stop = m_tNext + frame;
        m_tNext += frame;
    }
    stamp->start = start;
    stamp->stop = stop;
    return true;
}

void ZWriterInputPin::RetimeAudio(ZSampleStamp* stamp)
{
    const WAVEFORMATEX* wf = WaveFormat(m_mt);
    const bool pcm = wf && (wf->wFormatTag == kTagPcm || wf->wFormatTag == kTagExtensible);
    if (pcm && wf->nAvgBytesPerSec != 0) {
        // PCM is contiguous by nature: its times follow from its length, and what upstream's
        // stamps say beyond that is drift, which the video follows.
        if (m_tNext < 0)
            m_tNext = stamp->start;
        const REFERENCE_TIME length = DurationOf(stamp->length, wf->nAvgBytesPerSec);
        m_pWriter->SetAudioDrift(stamp->start - m_tNext);
        stamp->start = m_tNext;
        stamp->stop = m_tNext + length;
        m_tNext = stamp->stop;
    } else if (stamp->start > m_tNext) {
        m_tNext = stamp->start;
    }
}

STDMETHODIMP ZWriterInputPin::Receive(IMediaSample* pSample)
{
    CAutoLock lock(&m_ReceiveLock);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;

    // Read once, and only read: upstream may hand this very sample to other branches as well.
    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data)))
        data = nullptr;
    ZSampleStamp stamp;
    // Never more than the buffer holds, whatever the sample claims.
    stamp.length = std::min(pSample->GetActualDataLength(), pSample->GetSize());
    if (pSample->IsSyncPoint() == S_OK)
        stamp.flags |= ZMUX_SYNC_POINT;
    if (pSample->IsDiscontinuity() == S_OK)
        stamp.flags |= ZMUX_DISCONTINUITY;

    const WAVEFORMATEX* wf = WaveFormat(m_mt);
    if (wf && (wf->wFormatTag == kTagPcm || wf->wFormatTag == kTagMp3))
        stamp.flags |= ZMUX_SYNC_POINT;

    bool stampedFromLength = false;
    const bool stamped = StampTimes(pSample, &stamp, &stampedFromLength);
    const bool timed = (stamp.flags & ZMUX_TIME_VALID) != 0;

    const bool video = IsVideoStream();
    auto& counts = video ? m_pWriter->m_VideoCounts : m_pWriter->m_SoundCounts;
    counts.received++;
    if (video) {
        if (!stamped || !timed || !FitVideo(data, pSample->GetSize(), &stamp)) {
            counts.dropped++;
            return S_OK;
        }
    } else if (!stamped) {
        counts.dropped++;
        return S_OK;
    } else if (timed) {
        RetimeAudio(&stamp);
        // Length-stamped audio runs on from its own end, whatever the re-timing made of it.
        if (stampedFromLength)
            m_tNext = stamp.stop;
    }
    m_pWriter->QueuePacket(this, &stamp, data);
    return S_OK;
}

bool ZWriterInputPin::IsVideoStream() const
{
    return IsVideoInfo(m_mt);
}
