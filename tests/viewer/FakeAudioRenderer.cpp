/*
 * Records what the test audio sink is given. CheckMediaType accepts only PCM audio described by a
 * WAVEFORMATEX and records its rate, channels and bits. DoRenderSample counts samples and bytes
 * and keeps the first sample's start time, and put_Volume keeps every value set. All of these
 * records share m_recordLock, because the graph's streaming thread and the test's own calls both
 * reach them. The destructor appends a one-time summary to the log file when a path was given.
 */
#include "FakeAudioRenderer.h"

#include <cstdio>

CViewerFakeAudio::CViewerFakeAudio(LPUNKNOWN outer, HRESULT* phr, std::wstring logPath)
    : CBaseRenderer(CLSID_ViewerFakeAudio, NAME("Viewer test audio"), outer, phr), m_logPath(std::move(logPath))
{
}

CViewerFakeAudio::~CViewerFakeAudio()
{
    // An empty path means the record stays in memory and nothing is written. The file is opened
    // for appending, so several filters in one run add to the same log.
    if (m_logPath.empty())
        return;
    FILE* file = _wfopen(m_logPath.c_str(), L"a");
    if (!file)
        return;
    std::fprintf(file, "format %lu %u %u\n", m_rate, m_channels, m_bits);
    for (long v : m_volumes)
        std::fprintf(file, "volume %ld\n", v);
    // "first" stays -1 if the first sample carried no time.
    std::fprintf(file, "samples %lld bytes %lld first %lld\n", m_samples, m_bytes, m_firstStart);
    std::fclose(file);
}

STDMETHODIMP CViewerFakeAudio::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IBasicAudio)
        return GetInterface(static_cast<IBasicAudio*>(this), ppv);
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CViewerFakeAudio::put_Volume(long volume)
{
    CAutoLock lock(&m_recordLock);
    m_volume = volume;
    m_volumes.push_back(volume);
    return S_OK;
}

STDMETHODIMP CViewerFakeAudio::get_Volume(long* volume)
{
    CheckPointer(volume, E_POINTER);
    CAutoLock lock(&m_recordLock);
    *volume = m_volume;
    return S_OK;
}

STDMETHODIMP CViewerFakeAudio::get_Balance(long* balance)
{
    CheckPointer(balance, E_POINTER);
    *balance = 0;
    return S_OK;
}

std::vector<long> CViewerFakeAudio::Volumes()
{
    CAutoLock lock(&m_recordLock);
    return m_volumes;
}

LONGLONG CViewerFakeAudio::Bytes()
{
    CAutoLock lock(&m_recordLock);
    return m_bytes;
}

HRESULT CViewerFakeAudio::CheckMediaType(const CMediaType* pmt)
{
    if (*pmt->Type() != MEDIATYPE_Audio || *pmt->Subtype() != MEDIASUBTYPE_PCM ||
        *pmt->FormatType() != FORMAT_WaveFormatEx || pmt->FormatLength() < sizeof(WAVEFORMATEX))
        return E_FAIL;
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(pmt->Format());
    CAutoLock lock(&m_recordLock);
    m_rate = format->nSamplesPerSec;
    m_channels = format->nChannels;
    m_bits = format->wBitsPerSample;
    return S_OK;
}

HRESULT CViewerFakeAudio::DoRenderSample(IMediaSample* sample)
{
    CAutoLock lock(&m_recordLock);
    REFERENCE_TIME start = 0, stop = 0;
    // Only the first sample is timed, and later samples only add to the counts.
    if (m_samples == 0 && SUCCEEDED(sample->GetTime(&start, &stop)))
        m_firstStart = start;
    m_samples++;
    m_bytes += sample->GetActualDataLength();
    return S_OK;
}
