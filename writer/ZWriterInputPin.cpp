#include "ZWriterInputPin.h"

#include "MediaTypeUtil.h"
#include "ZBaseWriter.h"
#include "ZStreamEncoder.h"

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
      m_pEncoder(nullptr), m_bDuplicateFrames(TRUE), m_bActiveStream(false), m_cCounted(0)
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
        m_pWriter->QueuePacket(nullptr, this);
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

bool ZWriterInputPin::StampTimes(IMediaSample* pSample, REFERENCE_TIME* pStart, REFERENCE_TIME* pStop,
                                 bool* pStampedFromLength)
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
        if (wf->nAvgBytesPerSec == 0) {
            *pStart = ZMUX_TIME_NONE;
            *pStop = ZMUX_TIME_NONE;
            return true;
        }
        start = m_tNext < 0 ? 0 : m_tNext;
        stop = start + DurationOf(pSample->GetActualDataLength(), wf->nAvgBytesPerSec);
        pSample->SetTime(&start, &stop);
        *pStampedFromLength = true;
    } else {
        if (start < 0)
            return false;
        const double rate = m_pWriter->Rate();
        start = static_cast<REFERENCE_TIME>((start + m_tSegmentOffset) / rate);
        stop = static_cast<REFERENCE_TIME>((stop + m_tSegmentOffset) / rate);
        pSample->SetTime(&start, &stop);
        if (pSample->IsSyncPoint() == S_OK && start < m_tNext)
            pSample->SetSyncPoint(FALSE);
    }
    // A stream that gives only start times (stop = start + 1) of AAC: the stop follows from the
    // length.
    if (wf && stop == start + 1 && wf->wFormatTag == kTagAac && wf->nAvgBytesPerSec != 0) {
        stop = start + DurationOf(pSample->GetActualDataLength(), wf->nAvgBytesPerSec);
        pSample->SetTime(&start, &stop);
    }
    *pStart = start;
    *pStop = stop;
    return true;
}

bool ZWriterInputPin::FitVideo(IMediaSample* pSample, REFERENCE_TIME* pStart, REFERENCE_TIME* pStop)
{
    REFERENCE_TIME start = *pStart;
    REFERENCE_TIME stop = *pStop;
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
            REFERENCE_TIME gapStart = m_tNext;
            m_tNext += frame;
            if (m_bDuplicateFrames) {
                REFERENCE_TIME gapStop = m_tNext;
                pSample->SetTime(&gapStart, &gapStop);
                m_pWriter->QueuePacket(pSample, this);
            }
            diff = std::llabs(start - m_tNext);
        }
        start = m_tNext;
        stop = m_tNext + frame;
        m_tNext += frame;
    }
    pSample->SetTime(&start, &stop);

    // Some sources hand out padded buffers of planar and packed YUV: only the picture counts.
    BITMAPINFOHEADER bih = {};
    if (GetBitmapHeader(&m_mt, &bih) && bih.biBitCount != 0 &&
        (bih.biCompression == MAKEFOURCC('Y', 'U', 'Y', '2') || bih.biCompression == MAKEFOURCC('Y', 'V', '1', '2'))) {
        const LONGLONG bytes = static_cast<LONGLONG>(bih.biBitCount) * bih.biWidth * std::labs(bih.biHeight) / 8;
        pSample->SetActualDataLength(static_cast<long>(bytes));
    }
    *pStart = start;
    *pStop = stop;
    return true;
}

void ZWriterInputPin::RetimeAudio(IMediaSample* pSample, REFERENCE_TIME start)
{
    const WAVEFORMATEX* wf = WaveFormat(m_mt);
    const bool pcm = wf && (wf->wFormatTag == kTagPcm || wf->wFormatTag == kTagExtensible);
    if (pcm && wf->nAvgBytesPerSec != 0) {
        // PCM is contiguous by nature: its times follow from its length, and what upstream's
        // stamps say beyond that is drift, which the video follows.
        if (m_tNext < 0)
            m_tNext = start;
        const REFERENCE_TIME length = DurationOf(pSample->GetActualDataLength(), wf->nAvgBytesPerSec);
        m_pWriter->SetAudioDrift(start - m_tNext);
        REFERENCE_TIME newStart = m_tNext;
        REFERENCE_TIME newStop = m_tNext + length;
        pSample->SetTime(&newStart, &newStop);
        m_tNext = newStop;
    } else if (start > m_tNext) {
        m_tNext = start;
    }
}

STDMETHODIMP ZWriterInputPin::Receive(IMediaSample* pSample)
{
    CAutoLock lock(&m_ReceiveLock);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;

    const WAVEFORMATEX* wf = WaveFormat(m_mt);
    if (wf && (wf->wFormatTag == kTagPcm || wf->wFormatTag == kTagMp3))
        pSample->SetSyncPoint(TRUE);

    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool stampedFromLength = false;
    if (!StampTimes(pSample, &start, &stop, &stampedFromLength))
        return S_OK;
    const bool timed = start != ZMUX_TIME_NONE;

    if (IsVideoInfo(m_mt)) {
        if (!timed || !FitVideo(pSample, &start, &stop))
            return S_OK;
    } else if (timed) {
        RetimeAudio(pSample, start);
        // Length-stamped audio runs on from its own end, whatever the re-timing made of it.
        if (stampedFromLength)
            m_tNext = stop;
    }
    m_pWriter->QueuePacket(pSample, this);
    return S_OK;
}
