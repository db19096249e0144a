/*
 * Covers the writer filter's life cycle: construction with one free input pin, teardown, interface
 * lookup, and the state changes that start and end the mux thread. Pause from Stopped creates the
 * thread and asks it to run a session. Stop stops the base filter, wakes any producer waiting for
 * queue space and ends the thread; the destructor also ends it when Stop never came. Connecting a
 * pin makes the first video pin the video pin, which drives the preview window, the frame duration
 * and the choice of pixel conversion routines. Each connection then adds a free pin and builds the
 * pin's encoder through the virtual CreateStreamEncoder.
 */
#include "ZBaseWriter.h"

#include "PixelConversion.h"
#include "ZAudioEncoderBase.h"
#include "ZStreamEncoder.h"
#include "ZVideoPreview.h"

#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <new>

namespace {

// Upstream at 120 frames a second is film played at 120 Hz: the stream is really 23.98.
constexpr REFERENCE_TIME kFilmFrameDuration = 417014;

// Processor-specific conversion routines need rows in whole 16-pixel blocks.
void SelectPixelConversion(LONG width)
{
    ZPixelConversionInit init = {};
    // A width of 720 is a whole number of 16-pixel blocks and leaves cpuFlags at 0; a width of 642
    // leaves a remainder of 2 and sets ZCPU_FORCE.
    init.cpuFlags = (width % 16 != 0) ? static_cast<DWORD>(ZCPU_FORCE) : 0u;
    InitPixelConversion(&init, TRUE);
}

bool IsVideo(const CMediaType& mt)
{
    // The cbFormat check lets callers cast pbFormat to VIDEOINFOHEADER without reading past the
    // block.
    return mt.majortype == MEDIATYPE_Video && mt.formattype == FORMAT_VideoInfo && mt.pbFormat &&
           mt.cbFormat >= sizeof(VIDEOINFOHEADER);
}

bool IsWaveAudio(const CMediaType& mt)
{
    return mt.majortype == MEDIATYPE_Audio && mt.formattype == FORMAT_WaveFormatEx;
}

} // namespace

// ---- construction

ZBaseWriter::ZBaseWriter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid), m_MuxThread(this), m_pHead(nullptr), m_pTail(nullptr),
      m_pVideoPin(nullptr), m_pLeadingStream(nullptr), m_tBase(0), m_pFileName(nullptr), m_pSessionFileName(nullptr), m_FrameRateNum(0),
      m_FrameRateDen(0), m_tFrameDuration(0), m_tAudioDrift(0), m_dRate(1.0), m_ThreadPriority(-1),
      m_PassMode(ZWRITER_PASS_SINGLE), m_Preview(1), m_szThumbnailExt{}, m_tPosition(0), m_tStopPosition(-1),
      m_StreamState(State_Stopped), m_Seeking(this), m_FileSink(this), m_Settings(this), m_Statistics(this),
      m_PreviewWindow(this, &m_csFilter, GetOwner(), phr)
{
    CAutoLock lock(&m_csFilter);
    // Width 0 divides evenly by 16, so the processor-specific routines are chosen until a video
    // pin connects with its real width.
    SelectPixelConversion(0);
    // With no pins yet this always creates "Input 1"; a success code other than S_OK is reported
    // as S_OK.
    const HRESULT hr = AddFreeInputPin();
    if (phr)
        *phr = SUCCEEDED(hr) ? S_OK : hr;
}

ZBaseWriter::~ZBaseWriter()
{
    // The last release may come on another thread than the preview window's (a graph let go of
    // on a thread of its own), whose thread may be painting it from the pins and encoders: the
    // window lets go of the filter before they go.
    m_PreviewWindow.DoneWithWindow();
    // A filter released without Stop: its thread must not outlive it.
    EndMuxThread();
    // Both names are arrays allocated with new[] by this class, so delete[] is used.
    delete[] m_pFileName;
    delete[] m_pSessionFileName;
    // Only a name that TempStatsFile actually made is removed.
    if (!m_tempStatsFile.empty())
        DeleteFileW(m_tempStatsFile.c_str());
    // Runs after EndMuxThread, so no thread is still taking packets from the queue being freed.
    FreeQueue();
    // The pins are owned here and are deleted only after the thread that writes their packets is
    // gone.
    for (ZWriterInputPin* pin : m_Pins)
        delete pin;
    m_Pins.clear();
}

const std::wstring& ZBaseWriter::TempStatsFile()
{
    if (m_tempStatsFile.empty()) {
        WCHAR folder[MAX_PATH + 1], name[MAX_PATH], shortName[MAX_PATH];
        // GetTempPathW returns a length larger than the buffer when the folder does not fit, which
        // is why the length must be at most MAX_PATH.
        const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
        // A unique value of 0 makes GetTempFileNameW create the file, so the name is reserved for
        // this filter until it is deleted.
        if (length > 0 && length <= MAX_PATH && GetTempFileNameW(folder, L"zws", 0, name)) {
            // The codec libraries open it by its ANSI name: the short form survives any user name.
            const DWORD shortLength = GetShortPathNameW(name, shortName, MAX_PATH);
            // When no short form exists, or it would not fit, the long name is kept.
            m_tempStatsFile = shortLength > 0 && shortLength < MAX_PATH ? shortName : name;
        }
    }
    return m_tempStatsFile;
}

STDMETHODIMP ZBaseWriter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(&m_Seeking), ppv);
    if (riid == IID_IFileSinkFilter)
        return GetInterface(static_cast<IFileSinkFilter*>(&m_FileSink), ppv);
    if (riid == IID_IZWriterSettings)
        return GetInterface(static_cast<IZWriterSettings*>(&m_Settings), ppv);
    // Both statistics IIDs hand out the same IZWriterStatistics2 pointer.
    if (riid == IID_IZWriterStatistics || riid == IID_IZWriterStatistics2)
        return GetInterface(static_cast<IZWriterStatistics2*>(&m_Statistics), ppv);
    if (riid == IID_IVideoWindow || riid == IID_IBasicVideo)
        return m_PreviewWindow.NonDelegatingQueryInterface(riid, ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// ---- state changes

STDMETHODIMP ZBaseWriter::Stop()
{
    CAutoLock lock(&m_csFilter);
    // The base Stop runs first and makes the pins inactive; the mux thread is ended only after
    // that.
    const HRESULT hr = CBaseFilter::Stop();
    m_StreamState = State_Stopped;
    // A producer waiting for room sees the stop now rather than at its wait's end.
    m_evSpace.Set();
    // The base stops the filter even when a pin fails to go inactive; a mux thread left behind
    // would refuse every setting and the next Pause could not start a new one.
    EndMuxThread();
    return hr;
}

STDMETHODIMP ZBaseWriter::Pause()
{
    CAutoLock lock(&m_csFilter);
    // The state is read before the base Pause changes m_State. Only Stopped to Paused starts a
    // session; Running to Paused does not.
    const FILTER_STATE before = m_State;
    const HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr))
        return hr;
    m_StreamState = State_Paused;
    // Create fails while a thread already exists, and in that case no second run request is sent.
    if (before == State_Stopped && m_MuxThread.Create())
        m_MuxThread.CallWorker(ZMuxThread::REQUEST_RUN);
    return hr;
}

STDMETHODIMP ZBaseWriter::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(&m_csFilter);
    // The drift is reset on every Run, including Paused to Running, before the clock starts again.
    m_tAudioDrift = 0;
    const HRESULT hr = CBaseFilter::Run(tStart);
    if (SUCCEEDED(hr))
        m_StreamState = State_Running;
    return hr;
}

void ZBaseWriter::EndMuxThread()
{
    // CallWorker waits for the thread's reply, so the session's Close has finished before Close
    // waits for the thread handle. A second call with no thread does nothing harmful.
    if (m_MuxThread.ThreadExists())
        m_MuxThread.CallWorker(ZMuxThread::REQUEST_END);
    m_MuxThread.Close();
}

STDMETHODIMP ZBaseWriter::QueryVendorInfo(LPWSTR*)
{
    return E_NOTIMPL;
}

int ZBaseWriter::GetPinCount()
{
    CAutoLock lock(&m_csFilter);
    return static_cast<int>(m_Pins.size());
}

CBasePin* ZBaseWriter::GetPin(int n)
{
    CAutoLock lock(&m_csFilter);
    // An index out of range yields null rather than an exception.
    if (n < 0 || n >= static_cast<int>(m_Pins.size()))
        return nullptr;
    return m_Pins[static_cast<size_t>(n)];
}

VIDEOINFOHEADER* ZBaseWriter::VideoFormat()
{
    // After the video pin disconnects, m_VideoType keeps its old value, but this check makes the
    // format read as absent.
    if (!m_pVideoPin || !IsVideo(m_VideoType))
        return nullptr;
    return reinterpret_cast<VIDEOINFOHEADER*>(m_VideoType.pbFormat);
}

REFERENCE_TIME ZBaseWriter::AudioDrift()
{
    CAutoLock lock(&m_csFilter);
    return m_tAudioDrift;
}

void ZBaseWriter::SetAudioDrift(REFERENCE_TIME drift)
{
    CAutoLock lock(&m_csFilter);
    m_tAudioDrift = drift;
}

// ---- the format writer's part

HRESULT ZBaseWriter::CreateStreamEncoder(ZWriterInputPin* pin)
{
    CAutoLock lock(&m_csFilter);
    const CMediaType& mt = pin->ConnectionType();
    // Only the first wave-audio pin that reaches this point while a video pin exists becomes the
    // leading stream.
    if (IsWaveAudio(mt) && m_pVideoPin && !m_pLeadingStream)
        m_pLeadingStream = pin;

    ZStreamEncoder* encoder = pin->StreamEncoder();
    // Only a video encoder that really encodes, and that is also a ZVideoPreview, gets the path.
    // It receives the current output name, which may be null.
    if (encoder && !encoder->IsPassThrough() && encoder->InputType().majortype == MEDIATYPE_Video) {
        if (auto* preview = dynamic_cast<ZVideoPreview*>(encoder))
            preview->SetThumbnailPath(m_pFileName, m_szThumbnailExt);
    }
    return S_OK;
}

void ZBaseWriter::SendNotifyWindow(IPin* peer, HWND hwnd)
{
    if (peer) {
        IMediaEventSink* sink = nullptr;
        // The upstream peer is told directly through its IMediaEventSink, if it has one; the graph
        // is told through NotifyEvent in either case.
        if (SUCCEEDED(peer->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
            sink->Notify(EC_NOTIFY_WINDOW, reinterpret_cast<LONG_PTR>(hwnd), 0);
            sink->Release();
        }
    }
    NotifyEvent(EC_NOTIFY_WINDOW, reinterpret_cast<LONG_PTR>(hwnd), 0);
}

void ZBaseWriter::UpdateFrameDuration(const VIDEOINFOHEADER* format)
{
    // A stored rate wins. For example, 30000/1001 gives 10000000 × 1001 / 30000 = 333666 after
    // integer division.
    if (m_FrameRateNum >= 1 && m_FrameRateDen >= 1) {
        m_tFrameDuration = 10000000LL * m_FrameRateDen / m_FrameRateNum;
        return;
    }
    // With no stored rate and no AvgTimePerFrame, m_tFrameDuration keeps its earlier value.
    if (format->AvgTimePerFrame > 0) {
        m_tFrameDuration = format->AvgTimePerFrame;
        // Any AvgTimePerFrame from about 82988 to 83682 rounds to 120 frames a second and is
        // replaced.
        if (std::lround(10000000.0 / static_cast<double>(format->AvgTimePerFrame)) == 120)
            m_tFrameDuration = kFilmFrameDuration;
    }
}

HRESULT ZBaseWriter::OnPinConnected(ZWriterInputPin* pin, IPin* peer)
{
    CAutoLock lock(&m_csFilter);
    const CMediaType& mt = pin->ConnectionType();
    // A second video pin is connected but is neither the video pin nor the preview source.
    if (IsVideo(mt) && !m_pVideoPin) {
        m_VideoType = mt;
        m_pVideoPin = pin;
        m_PreviewWindow.SetVideoPin(pin);
        SendNotifyWindow(peer, m_PreviewWindow.GetWindowHWND());
        m_PreviewWindow.OnVideoConnected();
        const auto* format = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        UpdateFrameDuration(format);
        SelectPixelConversion(format->bmiHeader.biWidth);
    }
    // Runs after every connection, so a free pin appears unless a video and an audio stream are
    // both connected.
    AddFreeInputPin();
    // CreateStreamEncoder is virtual, so the format writer's override builds the encoder here.
    return CreateStreamEncoder(pin);
}

HRESULT ZBaseWriter::OnPinDisconnected(ZWriterInputPin* pin)
{
    CAutoLock lock(&m_csFilter);
    if (pin == m_pVideoPin) {
        // The window is withdrawn from the peer while the pin is still connected to it.
        SendNotifyWindow(pin->GetConnected(), nullptr);
        m_pVideoPin = nullptr;
        m_PreviewWindow.SetVideoPin(nullptr);
    }
    if (pin == m_pLeadingStream)
        m_pLeadingStream = nullptr;
    return S_OK;
}

HRESULT ZBaseWriter::ShowPreview(ZWriterInputPin* pin)
{
    if (pin == m_pVideoPin && m_PreviewWindow.IsAutoShowEnabled()) {
        const HWND hwnd = m_PreviewWindow.GetWindowHWND();
        // The window is brought forward only when it is hidden, so a window the user already moved
        // or raised is left alone.
        if (hwnd && !IsWindowVisible(hwnd))
            m_PreviewWindow.DoSetWindowForeground(TRUE);
    }
    return S_OK;
}

HRESULT ZBaseWriter::CheckInputType(const CMediaType* type, ZWriterInputPin*)
{
    CheckPointer(type, E_POINTER);
    if (IsVideo(*type)) {
        static const GUID* const accepted[] = {&MEDIASUBTYPE_YUY2,  &MEDIASUBTYPE_YVYU,  &MEDIASUBTYPE_UYVY,
                                               &MEDIASUBTYPE_YV12,  &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24,
                                               &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB555};
        for (const GUID* subtype : accepted) {
            if (type->subtype == *subtype)
                return S_OK;
        }
        // Any video subtype outside this list is refused, including compressed video.
        return E_INVALIDARG;
    }
    if (IsWaveAudio(*type))
        return ZAudioEncoderBase::IsAcceptedPcm(type) ? S_OK : E_INVALIDARG;
    return E_INVALIDARG;
}

// ---- pins

HRESULT ZBaseWriter::AddFreeInputPin()
{
    CAutoLock lock(&m_csFilter);
    bool video = false;
    bool audio = false;
    for (ZWriterInputPin* pin : m_Pins) {
        // An unconnected pin already exists, so no new pin is added.
        if (!pin->IsConnected())
            return S_OK;
        const GUID& major = pin->ConnectionType().majortype;
        video = video || major == MEDIATYPE_Video;
        audio = audio || major == MEDIATYPE_Audio;
    }
    if (video && audio)
        return S_OK;

    WCHAR name[32];
    // The number is the pin count plus one; with "Input 1" and "Input 2" present, the new pin is
    // "Input 3".
    swprintf(name, 32, L"Input %d", static_cast<int>(m_Pins.size()) + 1);
    HRESULT hr = S_OK;
    auto* pin = new (std::nothrow) ZWriterInputPin(name, this, &hr);
    if (!pin)
        return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        // A pin whose constructor reported failure is never listed.
        delete pin;
        return hr;
    }
    try {
        m_Pins.push_back(pin);
    } catch (const std::bad_alloc&) {
        delete pin;
        return E_OUTOFMEMORY;
    }
    // Changing the pin version tells enumerators that the pin set changed.
    IncrementPinVersion();
    return S_OK;
}

REFERENCE_TIME ZBaseWriter::LargestUpstreamDuration()
{
    CAutoLock lock(&m_csFilter);
    // Stays 0 when no pin reports an upstream duration.
    REFERENCE_TIME largest = 0;
    for (ZWriterInputPin* pin : m_Pins) {
        if (pin->UpstreamDuration() > largest)
            largest = pin->UpstreamDuration();
    }
    return largest;
}
