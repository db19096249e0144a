// The interfaces of ZBaseWriter that are sub-objects: IMediaSeeking, IFileSinkFilter and
// IZWriterSettings. Their IUnknown is the filter's.
#include "ZBaseWriter.h"

#include "ZStreamEncoder.h"
#include "ZVideoPreview.h"

#include <cwchar>
#include <new>
#include <vector>

namespace {

// The filter can report its position and its duration but cannot seek itself; seeking is forwarded
// upstream.
constexpr DWORD kSeekingCapabilities = AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration;

} // namespace

// ---- IMediaSeeking

STDMETHODIMP ZBaseWriter::CSeeking::GetCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = kSeekingCapabilities;
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CSeeking::CheckCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    // An empty request succeeds with nothing to check.
    const DWORD asked = *pCapabilities;
    if (asked == 0)
        return S_OK;
    // For example, asking for CanGetDuration and CanSeekAbsolute leaves CanGetDuration, which
    // returns S_FALSE; asking for CanSeekAbsolute alone leaves 0, which returns E_FAIL.
    const DWORD have = asked & kSeekingCapabilities;
    *pCapabilities = have;
    if (have == 0)
        return E_FAIL;
    return have == asked ? S_OK : S_FALSE;
}

STDMETHODIMP ZBaseWriter::CSeeking::IsFormatSupported(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    // Any format other than media time gives S_FALSE rather than an error.
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP ZBaseWriter::CSeeking::QueryPreferredFormat(GUID* pFormat)
{
    return GetTimeFormat(pFormat);
}

STDMETHODIMP ZBaseWriter::CSeeking::GetTimeFormat(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CSeeking::IsUsingTimeFormat(const GUID* pFormat)
{
    return IsFormatSupported(pFormat);
}

STDMETHODIMP ZBaseWriter::CSeeking::SetTimeFormat(const GUID* pFormat)
{
    // Only media time can be set; any other format is refused with E_INVALIDARG.
    return IsFormatSupported(pFormat) == S_OK ? S_OK : E_INVALIDARG;
}

STDMETHODIMP ZBaseWriter::CSeeking::GetDuration(LONGLONG* pDuration)
{
    CheckPointer(pDuration, E_POINTER);
    *pDuration = m_pWriter->LargestUpstreamDuration();
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CSeeking::GetStopPosition(LONGLONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP ZBaseWriter::CSeeking::GetCurrentPosition(LONGLONG* pCurrent)
{
    CheckPointer(pCurrent, E_POINTER);
    *pCurrent = m_pWriter->m_tPosition;
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CSeeking::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*)
{
    return E_NOTIMPL;
}

// The stop position is kept only for absolute stop positioning with both pointers given. For
// example, a current position of 10 s and a stop of 25 s store 15 s.
STDMETHODIMP ZBaseWriter::CSeeking::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                                 DWORD dwStopFlags)
{
    // The stop is kept as the length to write from the new start.
    if (dwStopFlags == AM_SEEKING_AbsolutePositioning && pCurrent && pStop)
        m_pWriter->m_tStopPosition = *pStop - *pCurrent;

    // Collected under the lock, called without it: a source that seeks flushes and stops its
    // streaming thread, which may be waiting for the lock in our queue.
    std::vector<IMediaSeeking*> upstream;
    {
        CAutoLock lock(&m_pWriter->m_csFilter);
        // Collection ends at the first pin without a peer or without IMediaSeeking, so only the
        // pins before it are reached.
        for (ZWriterInputPin* pin : m_pWriter->m_Pins) {
            IPin* peer = pin->GetConnected();
            IMediaSeeking* seeking = nullptr;
            if (!peer || FAILED(peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))) ||
                !seeking)
                break;
            try {
                upstream.push_back(seeking);
            } catch (const std::bad_alloc&) {
                // A reference the vector could not take is released here, so it is not leaked.
                seeking->Release();
                break;
            }
        }
    }
    for (IMediaSeeking* seeking : upstream) {
        DWORD asked = dwCurrentFlags;
        if (SUCCEEDED(seeking->CheckCapabilities(&asked)))
            seeking->SetPositions(pCurrent, dwCurrentFlags, pStop, AM_SEEKING_NoPositioning);
        seeking->Release();
    }
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CSeeking::GetPositions(LONGLONG*, LONGLONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP ZBaseWriter::CSeeking::GetAvailable(LONGLONG*, LONGLONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP ZBaseWriter::CSeeking::SetRate(double)
{
    return E_NOTIMPL;
}

STDMETHODIMP ZBaseWriter::CSeeking::GetRate(double*)
{
    return E_NOTIMPL;
}

STDMETHODIMP ZBaseWriter::CSeeking::GetPreroll(LONGLONG*)
{
    return E_NOTIMPL;
}

// ---- IFileSinkFilter

STDMETHODIMP ZBaseWriter::CFileSink::SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*)
{
    CheckPointer(pszFileName, E_POINTER);
    // The copy includes the terminator. It is made before the lock is taken, so the allocation
    // happens outside the lock.
    const size_t count = wcslen(pszFileName) + 1;
    auto* copy = new (std::nothrow) WCHAR[count];
    if (!copy)
        return E_OUTOFMEMORY;
    wmemcpy(copy, pszFileName, count);
    // The name may change while a session runs; Open reads the copy that was taken when the
    // session started.
    CAutoLock lock(&m_pWriter->m_csFilter);
    delete[] m_pWriter->m_pFileName;
    m_pWriter->m_pFileName = copy;
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CFileSink::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE*)
{
    CheckPointer(ppszFileName, E_POINTER);
    CAutoLock lock(&m_pWriter->m_csFilter);
    *ppszFileName = nullptr;
    // With no name set, the call succeeds and leaves the output null.
    if (!m_pWriter->m_pFileName)
        return S_OK;
    // AMGetWideString allocates the copy with CoTaskMemAlloc, and the caller frees it.
    return AMGetWideString(m_pWriter->m_pFileName, ppszFileName);
}

// ---- IZWriterSettings

STDMETHODIMP ZBaseWriter::CSettings::GetPosition(LONGLONG* position)
{
    CheckPointer(position, E_POINTER);
    *position = static_cast<LONGLONG>(static_cast<double>(m_pWriter->m_tPosition) * m_pWriter->m_dRate);
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CSettings::GetStopPosition(LONGLONG* position)
{
    CheckPointer(position, E_POINTER);
    const REFERENCE_TIME stop = m_pWriter->m_tStopPosition;
    // The default of -1 means no stop was set, and the upstream duration is reported instead.
    if (stop >= 0) {
        *position = stop;
        return S_OK;
    }
    return m_pWriter->m_Seeking.GetDuration(position);
}

STDMETHODIMP ZBaseWriter::CSettings::SetFrameRate(LONG numerator, LONG denominator)
{
    CAutoLock lock(&m_pWriter->m_csFilter);
    if (m_pWriter->MuxThreadExists())
        return E_FAIL;
    // The values are not checked here. UpdateFrameDuration reads them when a video pin connects
    // and falls back to AvgTimePerFrame when either is below 1.
    m_pWriter->m_FrameRateNum = numerator;
    m_pWriter->m_FrameRateDen = denominator;
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CSettings::GetFrameRate(LONG* numerator, LONG* denominator)
{
    CheckPointer(numerator, E_POINTER);
    CheckPointer(denominator, E_POINTER);
    *numerator = m_pWriter->m_FrameRateNum;
    *denominator = m_pWriter->m_FrameRateDen;
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CSettings::SetThreadPriority(LONG priority)
{
    // This field is volatile and is set without the lock or any range check.
    m_pWriter->m_ThreadPriority = priority;
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CSettings::GetThreadPriority(LONG* priority)
{
    CheckPointer(priority, E_POINTER);
    *priority = m_pWriter->m_ThreadPriority;
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CSettings::SetRate(double rate)
{
    // Every time stamp is divided by the rate.
    if (!(rate > 0.0))
        return E_INVALIDARG;
    CAutoLock lock(&m_pWriter->m_csFilter);
    if (m_pWriter->MuxThreadExists())
        return E_FAIL;
    m_pWriter->m_dRate = rate;
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CSettings::GetRate(double* rate)
{
    CheckPointer(rate, E_POINTER);
    *rate = m_pWriter->m_dRate;
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CSettings::SetPassMode(LONG mode)
{
    CAutoLock lock(&m_pWriter->m_csFilter);
    if (m_pWriter->MuxThreadExists())
        return E_FAIL;
    // A second pass is accepted only directly after a first pass.
    if (mode == ZWRITER_PASS_SECOND && m_pWriter->m_PassMode != ZWRITER_PASS_FIRST)
        return E_INVALIDARG;
    // The mode is stored before the encoders are rebuilt, so a failure below returns E_FAIL with
    // the second pass already set.
    m_pWriter->m_PassMode = mode;
    if (mode != ZWRITER_PASS_SECOND)
        return S_OK;

    // The second pass runs the same streams again, with encoders that read the first pass's
    // statistics.
    m_pWriter->m_pLeadingStream = nullptr;
    m_pWriter->m_tBase = 0;
    m_pWriter->m_tPosition = 0;
    // Only the active pins that already have an encoder get a new one, built through the virtual
    // CreateStreamEncoder.
    for (ZWriterInputPin* pin : m_pWriter->m_ActivePins) {
        if (!pin->StreamEncoder())
            continue;
        if (FAILED(m_pWriter->CreateStreamEncoder(pin)))
            return E_FAIL;
    }
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CSettings::GetPassMode(LONG* mode)
{
    CheckPointer(mode, E_POINTER);
    *mode = m_pWriter->m_PassMode;
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CSettings::SetPreview(LONG preview)
{
    // The new value is stored without the lock and is passed on at once to the current video
    // encoder, when that encoder is a ZVideoPreview.
    m_pWriter->m_Preview = preview;
    ZWriterInputPin* video = m_pWriter->m_pVideoPin;
    if (auto* encoder = dynamic_cast<ZVideoPreview*>(video ? video->StreamEncoder() : nullptr))
        encoder->SetPreview(preview);
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CSettings::GetPreview(LONG* preview)
{
    CheckPointer(preview, E_POINTER);
    *preview = m_pWriter->m_Preview;
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CSettings::SetThumbnailExtension(LPCWSTR extension)
{
    CheckPointer(extension, E_POINTER);
    WCHAR* const buffer = m_pWriter->m_szThumbnailExt;
    // At most 255 characters are kept, and index 255 is always the terminator of the 256-character
    // buffer. The value is read when a video encoder is created.
    wcsncpy(buffer, extension, 255);
    buffer[255] = 0;
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CSettings::GetThumbnailExtension(LPCWSTR* extension)
{
    CheckPointer(extension, E_POINTER);
    *extension = m_pWriter->m_szThumbnailExt;
    return S_OK;
}

// ---- IZWriterStatistics2

STDMETHODIMP ZBaseWriter::CStatistics::GetVideoCounts(ZWriterVideoCounts* counts)
{
    CheckPointer(counts, E_POINTER);
    const StreamCounts& c = m_pWriter->m_VideoCounts;
    *counts = {c.received, c.gaps, c.copies, c.dropped, c.written, c.beforeSound, c.left};
    return S_OK;
}

STDMETHODIMP ZBaseWriter::CStatistics::GetSoundCounts(ZWriterSoundCounts* counts)
{
    CheckPointer(counts, E_POINTER);
    const StreamCounts& c = m_pWriter->m_SoundCounts;
    *counts = {c.received, c.dropped, c.written, c.beforeSound, c.left};
    return S_OK;
}
