/*
 * Runs one DirectShow filter graph for a file or capture source. Init makes the graph, adds the
 * plug-in filters and the Tavrex video and audio processing filters, and routes graph events to
 * the notify window. Build then opens the source through a CGraphBuilder, and ConfigureFilters
 * drops the processing filters left unconnected and applies the settings. Run, Stop and
 * SetPositions drive the graph, and each state change is posted as WM_ZEV_PLAYBACK_STATE.
 * HandleGraphEvents turns the queued events into WM_ZEV_PLAYBACK_EOF or moves a two-pass writer to
 * its second pass. ResetBase tears everything down and runs at the start of every Init.
 */
#include "CGraphMain.h"

#include "CGraphBuilder.h"
#include "CSrcFileStream.h"
#include "DShowHelpers.h"
#include "FilterControls.h"
#include "PipelineMessages.h"
#include "SubtitleFile.h"
#include "ZCaptureFilters.h"
#include "ZSourceFilters.h"
#include "ZWriter.h"
#include "dsbase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Reference time counts 100 ns units, so ten million of them make one second; SetPositions backs
// off from the end by this much.
constexpr LONGLONG kOneSecond = 10000000;

// Callers release the result and treat null as a writer that cannot answer, falling back to the
// graph where they can.
IZWriterSettings* WriterSettings(IBaseFilter* writer)
{
    return Ask<IZWriterSettings>(writer, IID_IZWriterSettings);
}

// True only when the pin has a peer; the reference that ConnectedTo adds to the peer is dropped at
// once.
bool PinConnected(IPin* pin)
{
    IPin* peer = nullptr;
    if (FAILED(pin->ConnectedTo(&peer)) || !peer)
        return false;
    peer->Release();
    return true;
}

// The codec of the AVI Decompressor's or the ACM Wrapper's input, as the filter list shows it.
CString ConnectionSuffix(IBaseFilter* filter)
{
    const CLSID clsid = GetFilterClsid(filter);
    const bool avi = IsEqualGUID(clsid, CLSID_AVIDec);
    // Every filter other than these two gets an empty suffix.
    if (!avi && !IsEqualGUID(clsid, CLSID_ACMWrapper))
        return CString();
    IPin* pin = GetInputPin(filter, 0);
    if (!pin)
        return CString();
    CString suffix;
    AM_MEDIA_TYPE mt = {};
    if (SUCCEEDED(pin->ConnectionMediaType(&mt))) {
        // The compression code is read only when the block holds a whole VIDEOINFOHEADER.
        if (avi && IsEqualGUID(mt.formattype, FORMAT_VideoInfo) && mt.pbFormat &&
            mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
            const DWORD code = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biCompression;
            // Compression codes 0 to 3 get a name. Any other code is printed as its four bytes
            // taken as characters, lowest byte first.
            static const wchar_t* const kNamed[] = {L" (RGB)", L" (RLE8)", L" (RLE4)", L" (BITF)"};
            if (code < std::size(kNamed))
                suffix = kNamed[code];
            else
                suffix.Format(L" (%c%c%c%c)", static_cast<wchar_t>(code & 0xFF),
                              static_cast<wchar_t>((code >> 8) & 0xFF), static_cast<wchar_t>((code >> 16) & 0xFF),
                              static_cast<wchar_t>((code >> 24) & 0xFF));
        } else if (!avi && mt.pbFormat && mt.cbFormat >= sizeof(WORD)) {
            // Audio shows its WAVEFORMATEX format tag in hex; only the leading WORD is read, so
            // only that size is checked.
            suffix.Format(L" (0x%04x)", reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->wFormatTag);
        }
        // Frees the format block that ConnectionMediaType allocated; this happens only when that
        // call succeeded.
        FreeMediaType(mt);
    }
    pin->Release();
    return suffix;
}

} // namespace

// The setting may be null; each method that reads it checks first.
CGraphMain::CGraphMain(CZevCastSetting* setting) : m_pSetting(setting), m_pCreator(&CFilterCreator::Default())
{
}

// ResetBase returns at once when there is no graph, so the releases after it still free filters
// held without a graph. Plug-ins then lose the reference AddPlugInFilter took.
CGraphMain::~CGraphMain()
{
    ResetBase();
    ReleaseSourceFilters();
    SafeRelease(m_pAudioFilter);
    SafeRelease(m_pVideoFilter);
    ReleaseFilterGraph(m_pGraph);
    delete m_pFileStream;
    for (INT_PTR i = 0; i < m_plugIns.GetSize(); ++i)
        m_plugIns.GetAt(i)->Release();
    m_plugIns.RemoveAll();
    ClearFilterList();
}

void CGraphMain::PostToNotify(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Nothing is posted while no notify window is set, as after ResetBase.
    if (m_hNotifyWnd)
        ::PostMessageW(m_hNotifyWnd, message, wParam, lParam);
}

bool CGraphMain::SetState(int state, LPARAM argument)
{
    // An unchanged state posts nothing, so the notify window hears of each change once; argument
    // travels as the message's lParam.
    if (state == m_nState)
        return false;
    m_nState = state;
    PostToNotify(WM_ZEV_PLAYBACK_STATE, static_cast<WPARAM>(state), argument);
    return true;
}

HRESULT CGraphMain::CreateProcessingFilter(LPCWSTR module, REFCLSID clsid, IBaseFilter** filter)
{
    // Every processing filter is made through m_pCreator, from the named module and class.
    return m_pCreator->Create(module, clsid, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

BOOL CGraphMain::Init(HWND videoWindow, HWND notifyWindow)
{
    // ResetBase clears the window handles, so they are set only after it.
    ResetBase();
    // A new source counts from its own start: the last cast's totals are no longer its.
    m_bFramesHeld = false;
    m_hVideoWnd = videoWindow;
    m_hNotifyWnd = notifyWindow;
    // A failure here or below returns FALSE with whatever graph was made still held.
    if (FAILED(CreateGraph()) || !m_pGraph || FAILED(CreateOutputFilter(m_pGraph)))
        return FALSE;
    for (INT_PTR i = 0; i < m_plugIns.GetSize(); ++i) {
        CString name;
        // Plug-ins are added on every Init, named by their index, e.g. "PlugIn (0)".
        name.Format(L"PlugIn (%d)", static_cast<int>(i));
        m_pGraph->AddFilter(m_plugIns.GetAt(i), name);
    }
    // Both are made before either is added, so that a refusal leaves the graph as it was.
    SafeRelease(m_pVideoFilter);
    if (FAILED(CreateProcessingFilter(L"ZVF.ax", CLSID_ZVideoFilter, &m_pVideoFilter)))
        return FALSE;
    SafeRelease(m_pAudioFilter);
    if (FAILED(CreateProcessingFilter(L"ZAF.ax", CLSID_ZAudioFilter, &m_pAudioFilter))) {
        SafeRelease(m_pVideoFilter);
        return FALSE;
    }
    m_pGraph->AddFilter(m_pVideoFilter, L"Tavrex Video");
    m_pGraph->AddFilter(m_pAudioFilter, L"Tavrex Audio");
    if (m_hNotifyWnd) {
        if (IMediaEventEx* events = Ask<IMediaEventEx>(m_pGraph, IID_IMediaEventEx)) {
            // The last argument comes back with every WM_GRAPHNOTIFY, so the handler can tell
            // which graph signalled.
            events->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hNotifyWnd), WM_GRAPHNOTIFY,
                                    reinterpret_cast<LONG_PTR>(this));
            events->Release();
        }
    }
    // Settings are applied only once both filters are in the graph.
    if (m_pSetting)
        ApplyFilterSettings(m_pVideoFilter, m_pAudioFilter, *m_pSetting);
    return TRUE;
}

void CGraphMain::Reset()
{
    ResetBase();
}

void CGraphMain::ResetBase()
{
    // Without a graph nothing is touched, not even the window handles.
    if (!m_pGraph)
        return;
    m_hVideoWnd = nullptr;
    m_hNotifyWnd = nullptr;
    // Event delivery and video window ownership are detached before the graph is released, so the
    // released graph keeps no handle to these windows.
    if (IMediaEventEx* events = Ask<IMediaEventEx>(m_pGraph, IID_IMediaEventEx)) {
        events->SetNotifyWindow(0, WM_GRAPHNOTIFY, 0);
        events->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY);
        events->Release();
    }
    if (IVideoWindow* window = Ask<IVideoWindow>(m_pGraph, IID_IVideoWindow)) {
        window->put_MessageDrain(0);
        window->put_Owner(0);
        window->Release();
    }
    ReleaseSourceFilters();
    SafeRelease(m_pAudioFilter);
    SafeRelease(m_pVideoFilter);
    m_pSource = nullptr;
    ReleaseFilterGraph(m_pGraph);
    // The file stream reader may live as long as the graph did: its stream goes after it.
    delete m_pFileStream;
    m_pFileStream = nullptr;
    // With the graph gone this empties m_filters and sets both filter indices to -1.
    RefreshFilterList();
    m_nState = ZEV_STATE_RESET;
}

void CGraphMain::ReleaseSourceFilters()
{
    ReleaseCaptureObjects();
    SafeRelease(m_pWriter);
    SafeRelease(m_pFileStreamReader);
    SafeRelease(m_pAsfSource);
    SafeRelease(m_pNetworkSource);
    SafeRelease(m_pAviSource);
    SafeRelease(m_pOggSource);
    SafeRelease(m_pMpegSource);
    SafeRelease(m_pMatroskaSource);
    ReleaseMp4Source();
}

HRESULT CGraphMain::CreateGraph()
{
    return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                            reinterpret_cast<void**>(&m_pGraph));
}

HRESULT CGraphMain::CreateOutputFilter(IGraphBuilder*)
{
    // Adds nothing: the step succeeds with no filter.
    return S_OK;
}

void CGraphMain::AddBlockedFilters(CGraphBuilder& builder)
{
    if (!m_pSetting)
        return;
    const CBlockFilterList& blocked = m_pSetting->blockList;
    for (POSITION pos = blocked.GetHeadPosition(); pos;)
        builder.AddOverrideFilter(new CGraphRegFilter(blocked.GetNext(pos), static_cast<ULONGLONG>(MERIT_DO_NOT_USE) << 16));
}

int CGraphMain::Build(CZevCastSource* source, IZOggStream*)
{
    // Returns ZEV_BUILD_FAILED without a graph or on a failed open, ZEV_BUILD_NOTHING_RENDERED
    // when the opener answers S_FALSE, and 0 on success. A source that is neither a file nor a
    // device leaves hr at S_OK.
    if (!m_pGraph)
        return ZEV_BUILD_FAILED;
    CGraphBuilder builder(m_pGraph);
    AddBlockedFilters(builder);
    HRESULT hr = S_OK;
    if (CZevCastFile* file = AsFileSource(source))
        hr = OpenFileSource(&builder, file);
    else if (CZevCastDevice* device = AsDeviceSource(source))
        hr = OpenDeviceSource(&builder, device);
    if (hr == S_FALSE)
        return ZEV_BUILD_NOTHING_RENDERED;
    if (FAILED(hr))
        return ZEV_BUILD_FAILED;

    SetState(ZEV_STATE_STOPPED);
    m_pSource = source;
    // All flag bits are set, so both the video and the audio steps run.
    ConfigureFilters(static_cast<DWORD>(-1));

    // With a writer, the build counts only if the refreshed list holds the writer as a video or
    // audio renderer; a null entry ends the search as not found.
    if (m_pWriter) {
        bool reached = false;
        for (INT_PTR i = 0; i < m_filters.GetSize() && !reached; ++i) {
            const SFilterInfo* info = m_filters.GetAt(i);
            if (!info)
                break;
            reached = info->pFilter == m_pWriter && (IsRendererOfMajorType(info->pFilter, &MEDIATYPE_Video) ||
                                                     IsRendererOfMajorType(info->pFilter, &MEDIATYPE_Audio));
        }
        if (!reached)
            return ZEV_BUILD_FAILED;
    }
    PostToNotify(WM_ZEV_PLAYBACK_READY, 0, 0);
    return 0;
}

void CGraphMain::RemoveIfUnconnected(IBaseFilter*& filter)
{
    // Removes a filter only when CheckFilterConnected answers nonzero (unconnected); a null filter
    // is left alone.
    if (!filter || CheckFilterConnected(filter) == 0)
        return;
    if (m_pGraph)
        m_pGraph->RemoveFilter(filter);
    SafeRelease(filter);
}

int CGraphMain::ConfigureFilters(DWORD flags)
{
    // Unused processing filters go first, so the setters below receive null for a stream the
    // source lacks.
    RemoveIfUnconnected(m_pVideoFilter);
    RemoveIfUnconnected(m_pAudioFilter);
    if (flags & ZEV_CONFIGURE_VIDEO) {
        SetupVideoWindow();
        const SIZE size = GraphVideoSize(m_pGraph);
        m_nVideoWidth = size.cx;
        m_nVideoHeight = size.cy;
        if (m_pSetting) {
            // The style depends on the video width read just above.
            const SFontStyle style = BuildSubtitleStyle(*m_pSetting, m_nVideoWidth);
            VideoFilter::SetSubtitleStyle(m_pVideoFilter, &style);
            VideoFilter::SetSubtitleValue1(m_pVideoFilter, m_pSetting->nSubValue1);
            VideoFilter::SetSubtitleValue2(m_pVideoFilter, m_pSetting->nSubValue2);
            VideoFilter::SetSubtitleValue3(m_pVideoFilter, m_pSetting->nSubValue3);
            VideoFilter::SetSubtitleValue4(m_pVideoFilter, m_pSetting->nSubValue4);
            VideoFilter::SetSubtitleValue5(m_pVideoFilter, m_pSetting->nSubValue5);
            VideoFilter::SetSubtitleValue6(m_pVideoFilter, m_pSetting->nSubValue6);
            VideoFilter::SetSubtitleFlag(m_pVideoFilter, m_pSetting->bSubtitleFlag);
        }
    }
    if (flags & ZEV_CONFIGURE_AUDIO) {
        AudioFilter::SetAudioMode(m_pAudioFilter, m_nAudioMode);
        int filterRate = 0;
        AudioFilter::GetSampleRate(m_pAudioFilter, &filterRate);
        // Only when neither the settings nor the filter fixes a rate. Input pins are tried in
        // order, and the first WAVEFORMATEX audio connection gives its rate, e.g. 44100 from a
        // 44.1 kHz stream.
        if (m_pAudioFilter && m_pSetting && m_pSetting->nAudioSampleRate == 0 && filterRate == 0) {
            for (int i = 0;; ++i) {
                IPin* pin = GetInputPin(m_pAudioFilter, i);
                if (!pin)
                    break;
                AM_MEDIA_TYPE mt = {};
                int rate = 0;
                if (SUCCEEDED(pin->ConnectionMediaType(&mt))) {
                    if (IsEqualGUID(mt.majortype, MEDIATYPE_Audio) && IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx) &&
                        mt.pbFormat && mt.cbFormat >= sizeof(WAVEFORMATEX))
                        rate = static_cast<int>(reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nSamplesPerSec);
                    FreeMediaType(mt);
                }
                pin->Release();
                if (rate) {
                    AudioFilter::SetSampleRate(m_pAudioFilter, rate);
                    break;
                }
            }
        }
    }
    return RefreshFilterList();
}

HRESULT CGraphMain::Run()
{
    return SetRunning(TRUE);
}

HRESULT CGraphMain::SetRunning(BOOL run)
{
    // States up to 1 leave the graph alone and report S_OK, as does a graph without IMediaControl.
    if (m_nState <= 1)
        return S_OK;
    IMediaControl* control = Ask<IMediaControl>(m_pGraph, IID_IMediaControl);
    if (!control)
        return S_OK;
    HRESULT hr;
    if (run) {
        OAFilterState state;
        // Waits up to one second for a pending transition before asking to run.
        control->GetState(1000, &state);
        hr = control->Run();
        if (SUCCEEDED(hr))
            SetState(ZEV_STATE_RUNNING);
    } else {
        // The paused state is posted before Pause whatever it returns; the running state only
        // after Run succeeds.
        SetState(ZEV_STATE_PAUSED);
        hr = control->Pause();
    }
    control->Release();
    // Success codes such as S_FALSE are folded into S_OK.
    return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT CGraphMain::Stop()
{
    IMediaControl* control = Ask<IMediaControl>(m_pGraph, IID_IMediaControl);
    IMediaSeeking* seeking = Ask<IMediaSeeking>(m_pGraph, IID_IMediaSeeking);
    HRESULT hr = S_OK;
    // Without both interfaces nothing stops and S_OK is returned.
    if (control && seeking) {
        OAFilterState state;
        control->GetState(1000, &state);
        hr = control->Stop();
        if (SUCCEEDED(hr))
            SetState(ZEV_STATE_STOPPED);
    }
    SafeRelease(control);
    SafeRelease(seeking);
    return hr;
}

HRESULT CGraphMain::SetPositions(LONGLONG start, LONGLONG stop)
{
    IMediaSeeking* seeking = Ask<IMediaSeeking>(m_pGraph, IID_IMediaSeeking);
    IMediaControl* control = Ask<IMediaControl>(m_pGraph, IID_IMediaControl);
    if (!seeking || !control) {
        SafeRelease(seeking);
        SafeRelease(control);
        return E_FAIL;
    }
    // A source without a known end (a live stream) answers 0: nothing is clamped to it.
    const LONGLONG end = GetStopTime();
    // Example: end 50 s, start 60 s gives start 49 s.
    if (end > 0 && start > end)
        start = end - kOneSecond;
    // Also after the one-second rule, which leaves a file shorter than a second before its start.
    start = std::max<LONGLONG>(start, 0);

    OAFilterState state = State_Stopped;
    const bool wasRunning = SUCCEEDED(control->GetState(20, &state)) && state == State_Running;
    // A running graph pauses for the seek and is then run again; in that case Run's result is
    // returned in place of the seek's.
    if (wasRunning)
        control->Pause();
    HRESULT hr;
    // A negative stop leaves the stop position as it was.
    if (stop < 0) {
        hr = seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    } else {
        // Otherwise stop lies between start and the known end.
        stop = std::max(stop, start);
        if (end > 0 && stop > end)
            stop = end;
        hr = seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
    }
    seeking->Release();
    control->Release();
    return wasRunning ? Run() : hr;
}

LONGLONG CGraphMain::GetCurrentPosition()
{
    LONGLONG position = 0;
    if (IMediaSeeking* seeking = Ask<IMediaSeeking>(m_pGraph, IID_IMediaSeeking)) {
        // A failed read gives 0 rather than a stale value.
        if (FAILED(seeking->GetCurrentPosition(&position)))
            position = 0;
        seeking->Release();
    }
    return position;
}

LONGLONG CGraphMain::GetDuration()
{
    LONGLONG duration = 0;
    if (IMediaSeeking* seeking = Ask<IMediaSeeking>(m_pGraph, IID_IMediaSeeking)) {
        if (FAILED(seeking->GetDuration(&duration)))
            duration = 0;
        seeking->Release();
    }
    return duration;
}

LONGLONG CGraphMain::GetStopTime()
{
    return GetDuration();
}

LONGLONG CGraphMain::GetEncodedPosition()
{
    LONGLONG position = 0;
    IZWriterSettings* settings = WriterSettings(m_pWriter);
    const bool answered = settings && SUCCEEDED(settings->GetPosition(&position));
    SafeRelease(settings);
    // The writer's own position when it answers, else the graph's.
    return answered ? position : GetCurrentPosition();
}

HRESULT CGraphMain::GetVideoFrameCounts(LONG* sent, LONG* dropped)
{
    if (!sent || !dropped)
        return E_POINTER;
    *sent = *dropped = -1;
    // Live capture reads the capture filter; without one, the counts kept from the last cast serve
    // until Init clears m_bFramesHeld.
    if (m_pVideoCapture)
        return ReadVideoFrameCounts(sent, dropped);
    if (!m_bFramesHeld)
        return E_NOINTERFACE;
    *sent = m_nFramesSentHeld;
    *dropped = m_nFramesDroppedHeld;
    return S_OK;
}

HRESULT CGraphMain::ReadVideoFrameCounts(LONG* sent, LONG* dropped)
{
    if (!m_pVideoCapture)
        return E_NOINTERFACE;
    IEnumPins* pins = nullptr;
    if (FAILED(m_pVideoCapture->EnumPins(&pins)) || !pins)
        return E_NOINTERFACE;
    HRESULT hr = E_NOINTERFACE;
    IPin* pin = nullptr;
    // The first output pin with IAMDroppedFrames decides: S_OK with both counts, or E_FAIL if
    // either read fails. Pins without the interface are passed over.
    while (hr == E_NOINTERFACE && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
            if (IAMDroppedFrames* counts = Ask<IAMDroppedFrames>(pin, IID_IAMDroppedFrames)) {
                long delivered = 0, lost = 0;
                hr = SUCCEEDED(counts->GetNumNotDropped(&delivered)) && SUCCEEDED(counts->GetNumDropped(&lost))
                         ? S_OK
                         : E_FAIL;
                if (hr == S_OK) {
                    *sent = delivered;
                    *dropped = lost;
                }
                counts->Release();
            }
        }
        pin->Release();
    }
    pins->Release();
    return hr;
}

LONGLONG CGraphMain::GetEncodedDuration()
{
    LONGLONG duration = 0;
    IZWriterSettings* settings = WriterSettings(m_pWriter);
    const bool answered = settings && SUCCEEDED(settings->GetStopPosition(&duration));
    SafeRelease(settings);
    // Falls back to the graph's duration when the writer cannot answer.
    return answered ? duration : GetDuration();
}

HRESULT CGraphMain::SetSelection(LONGLONG start, LONGLONG stop)
{
    const HRESULT hr = SetPositions(start, stop);
    // The selection is stored only after a successful seek; SwitchToSecondPass seeks back to it.
    if (SUCCEEDED(hr)) {
        m_rtSelectionStart = start;
        m_rtSelectionStop = stop;
    }
    return hr;
}

LONG CGraphMain::GetPassMode()
{
    LONG mode = 0;
    IZWriterSettings* settings = WriterSettings(m_pWriter);
    // No writer, or a failed read, counts as mode 0.
    if (settings && FAILED(settings->GetPassMode(&mode)))
        mode = 0;
    SafeRelease(settings);
    return mode;
}

int CGraphMain::GetCurrentPass()
{
    return GetPassMode() == ZWRITER_PASS_SECOND ? 2 : 1;
}

int CGraphMain::GetPassCount()
{
    // Modes below 1 mean a single pass; every other mode counts as two.
    return GetPassMode() < 1 ? 1 : 2;
}

bool CGraphMain::SetPreviewVisible(bool visible)
{
    IZWriterSettings* settings = WriterSettings(m_pWriter);
    const bool done = settings && SUCCEEDED(settings->SetPreview(visible ? 1 : 0));
    SafeRelease(settings);
    return done;
}

bool CGraphMain::IsPreviewVisible()
{
    // The preview counts as visible when the writer cannot say.
    LONG preview = 1;
    IZWriterSettings* settings = WriterSettings(m_pWriter);
    if (settings && FAILED(settings->GetPreview(&preview)))
        preview = 1;
    SafeRelease(settings);
    return preview != 0;
}

bool CGraphMain::SetWriterThreadPriority(LONG priority)
{
    IZWriterSettings* settings = WriterSettings(m_pWriter);
    const bool done = settings && SUCCEEDED(settings->SetThreadPriority(priority));
    SafeRelease(settings);
    return done;
}

void* CGraphMain::QueryFilterInterface(REFIID iid)
{
    IUnknown* object = nullptr;
    // Maps each interface id to the member that serves it; an id not listed leaves object null.
    if (IsEqualIID(iid, IID_IZcfVideo))
        object = m_pVideoCapture;
    else if (IsEqualIID(iid, IID_IAMTVTuner) || IsEqualIID(iid, IID_IAMTuner))
        object = m_pTuner;
    else if (IsEqualIID(iid, IID_IAMTVAudio))
        object = m_pTVAudio;
    else if (IsEqualIID(iid, IID_IAMVideoProcAmp))
        object = m_pVideoProcAmp;
    else if (IsEqualIID(iid, IID_IAMAnalogVideoDecoder))
        object = m_pVideoDecoder;
    else if (IsEqualIID(iid, IID_IAMCrossbar))
        object = m_pCrossbar;
    else if (IsEqualIID(iid, IID_IVideoFilterControl))
        object = m_pVideoFilter;
    else if (IsEqualIID(iid, IID_IAudioFilterControl))
        object = m_pAudioFilter;
    else if (IsEqualIID(iid, IID_IMediaSeeking) || IsEqualIID(iid, IID_IMediaControl) ||
             IsEqualIID(iid, IID_IBasicAudio) || IsEqualIID(iid, IID_IVideoWindow))
        object = m_pGraph;
    else if (IsEqualIID(iid, IID_IZWriterSettings))
        object = m_pWriter;
    IUnknown* itf = Ask<IUnknown>(object, iid);
    if (!itf)
        return nullptr;
    // Lent: the holder keeps the object, and with it the interface, alive.
    itf->Release();
    // The pointer stays valid only while the member holds its object, e.g. until ResetBase
    // releases it.
    return itf;
}

void CGraphMain::GetSubtitleFile(CString& file, LPCWSTR path)
{
    // An explicit path wins; otherwise only a file source gives one, and a device empties the
    // name.
    if (path)
        file = FindSubtitleFile(path);
    else if (const CZevCastFile* source = AsFileSource(m_pSource))
        file = FindSubtitleFile(source->sPath);
    else
        file.Empty();
}

INT_PTR CGraphMain::AddPlugInFilter(IBaseFilter* filter)
{
    // Returns the count; a null or duplicate filter is ignored. Each new one gets one reference
    // and enters the graph at the next Init.
    if (!filter)
        return m_plugIns.GetSize();
    for (INT_PTR i = 0; i < m_plugIns.GetSize(); ++i)
        if (m_plugIns.GetAt(i) == filter)
            return m_plugIns.GetSize();
    m_plugIns.Add(filter);
    filter->AddRef();
    return m_plugIns.GetSize();
}

void CGraphMain::SetVolume(int level)
{
    SetGraphVolume(m_pGraph, level);
}

int CGraphMain::CheckFilterConnected(IBaseFilter* filter)
{
    // Answers 0 when connected and 1 otherwise. The first input pin is checked, else the first
    // output pin; a null or pinless filter counts as unconnected.
    if (!filter)
        return 1;
    IPin* pin = GetInputPin(filter, 0);
    if (!pin)
        pin = GetOutputPin(filter, 0);
    if (!pin)
        return 1;
    const bool connected = PinConnected(pin);
    pin->Release();
    return connected ? 0 : 1;
}

bool CGraphMain::SetupVideoWindow()
{
    IMediaEventEx* events = Ask<IMediaEventEx>(m_pGraph, IID_IMediaEventEx);
    IVideoWindow* window = Ask<IVideoWindow>(m_pGraph, IID_IVideoWindow);
    // True whenever the graph offers both interfaces, even with no video window to own.
    const bool ready = events && window;
    if (ready && m_hVideoWnd) {
        OwnVideoWindow(window, m_hVideoWnd);
        PlaceVideoWindow();
        // The engine window shows the picture when it chooses to.
        window->put_Visible(OAFALSE);
        window->SetWindowForeground(OAFALSE);
    }
    SafeRelease(events);
    SafeRelease(window);
    return ready;
}

bool CGraphMain::PlaceVideoWindow()
{
    IVideoWindow* window = Ask<IVideoWindow>(m_pGraph, IID_IVideoWindow);
    if (!window)
        return false;
    RECT rc = {};
    // The video fills the owner's whole client area.
    const bool placed = m_hVideoWnd && ::GetClientRect(m_hVideoWnd, &rc) &&
                        SUCCEEDED(window->SetWindowPosition(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top));
    window->Release();
    return placed;
}

void CGraphMain::ClearFilterList()
{
    for (INT_PTR i = 0; i < m_filters.GetSize(); ++i)
        delete m_filters.GetAt(i);
    m_filters.RemoveAll();
}

int CGraphMain::RefreshFilterList()
{
    ClearFilterList();
    m_nVideoFilterIndex = m_nAudioFilterIndex = -1;
    // Returns 1 without a graph and 0 otherwise, even when enumeration fails.
    if (!m_pGraph)
        return 1;
    IEnumFilters* filters = nullptr;
    if (FAILED(m_pGraph->EnumFilters(&filters)) || !filters)
        return 0;
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        auto* info = new SFilterInfo;
        info->pFilter = filter; // the enumerator's reference
        FILTER_INFO fi = {};
        if (SUCCEEDED(filter->QueryFilterInfo(&fi))) {
            info->sName = fi.achName;
            SafeRelease(fi.pGraph);
        }
        // Names over 42 characters are cut to 40 plus "...", e.g. a 50-character name shows as 43.
        info->sDisplay = info->sName.GetLength() > 42 ? info->sName.Left(40) + L"..." : info->sName;
        info->sDisplay += ConnectionSuffix(filter);
        const int index = static_cast<int>(m_filters.GetSize());
        // When several filters match, the last one enumerated gives the index.
        if (IsVideoFilter(filter))
            m_nVideoFilterIndex = index;
        else if (IsAudioFilter(filter))
            m_nAudioFilterIndex = index;
        m_filters.Add(info);
    }
    filters->Release();
    return 0;
}

HRESULT CGraphMain::HandleGraphEvents(CGraphMain*)
{
    IMediaEventEx* events = Ask<IMediaEventEx>(m_pGraph, IID_IMediaEventEx);
    if (!events)
        return E_NOINTERFACE;
    HRESULT hr = S_OK;
    long code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // Drains every queued event without waiting. Parameters are freed before the switch, and the
    // last FreeEventParams result is returned.
    while (m_pGraph && SUCCEEDED(events->GetEvent(&code, &param1, &param2, 0))) {
        hr = events->FreeEventParams(code, param1, param2);
        switch (code) {
        case EC_COMPLETE: {
            WPARAM end = ZEV_EOF_NORMAL;
            if (GetPassMode() == ZWRITER_PASS_FIRST) {
                // When the second pass starts, no EOF is posted and the graph keeps going.
                if (SwitchToSecondPass())
                    break;
                // A run whose second pass never ran has no usable output.
                end = ZEV_EOF_WRITER_WRITE;
            }
            PostToNotify(WM_ZEV_PLAYBACK_EOF, end, 0);
            Stop();
            break;
        }
        case EC_ERRORABORT:
            PostToNotify(WM_ZEV_PLAYBACK_EOF, ZEV_EOF_ABORT, 0);
            Stop();
            break;
        case EC_BUFFERING_DATA:
            if (param1)
                SetState(ZEV_STATE_BUFFERING);
            else if (m_nState == ZEV_STATE_BUFFERING)
                m_nState = ZEV_STATE_RUNNING;
            break;
        case EC_WRITER_ERROR:
            // param1 1 reports an open failure and 2 a write failure; other values are ignored.
            if (param1 == 1 || param1 == 2) {
                PostToNotify(WM_ZEV_PLAYBACK_EOF, param1 == 1 ? ZEV_EOF_WRITER_OPEN : ZEV_EOF_WRITER_WRITE, 0);
                Stop();
            }
            break;
        default:
            break;
        }
    }
    events->Release();
    return hr;
}

bool CGraphMain::SwitchToSecondPass()
{
    IMediaControl* control = Ask<IMediaControl>(m_pGraph, IID_IMediaControl);
    IZWriterSettings* settings = WriterSettings(m_pWriter);
    bool switched = false;
    if (control && settings) {
        // Sequence: stop the first pass, switch the writer, seek back to the stored selection, run
        // again. If the writer refuses, false is returned and the caller ends the run.
        control->StopWhenReady();
        if (SUCCEEDED(settings->SetPassMode(ZWRITER_PASS_SECOND))) {
            SetPositions(m_rtSelectionStart, m_rtSelectionStop);
            OAFilterState state;
            control->GetState(1000, &state);
            control->Run();
            switched = true;
        }
    }
    SafeRelease(control);
    SafeRelease(settings);
    return switched;
}
