/*
 * Builds and drives a DirectShow playback graph for network streams and reports to a notify window
 * through posted messages. CreateGraph must come first: it creates the graph, creates the video
 * and audio filters from the module's own folder (falling back to their registration), and routes
 * graph events to the window. Open then loads and renders the network source, removes whichever of
 * the two filters stayed unconnected, and places the video in the video window. RunOrPause, Stop
 * and Close move m_nState, and SetState posts a state message only on a change. Close releases
 * everything and runs from CreateGraph and from the destructor.
 */
#include "ViewerGraph.h"

#include "CGraphBuilder.h"
#include "DShowHelpers.h"
#include "MediaKind.h"
#include "ServiceHosts.h"
#include "ViewerMessages.h"
#include "Win32Util.h"
#include "ZFilterControl.h"
#include "ZSourceFilters.h"

#include <algorithm>

namespace zcviewer {

const SFilterIdentity kVideoFilter = {L"ZVF.ax", &CLSID_ZVideoFilter, L"Tavrex Video"};
const SFilterIdentity kAudioFilter = {L"ZAF.ax", &CLSID_ZAudioFilter, L"Tavrex Audio"};
const SFilterIdentity kNetworkSource = {L"ZNF.ax", &CLSID_ZNetworkSource, L"Tavrex Network Source"};
const IID IID_ZVideoFilterPrivate = IID_IVideoFilterControl;
const IID IID_ZAudioFilterPrivate = IID_IAudioFilterControl;

// True only when the probe yields a non-empty URL that IsServiceHttpStreamUrl accepts.
bool IsNetworkUrl(LPCWSTR url)
{
    const std::wstring probed = mediakind::HttpProbeUrl(url);
    return !probed.empty() && IsServiceHttpStreamUrl(probed.c_str());
}

// Fits the native shape into the client area. Native 640x480 in an 800x400 client needs 600 rows,
// more than 400, so the width becomes 533 at left 133, giving {133,0,533,400}. In an 800x800
// client, 600 rows fit, giving {0,100,800,600}.
SVideoPlace ComputeVideoPlace(int nativeWidth, int nativeHeight, int clientWidth, int clientHeight, bool keepAspect)
{
    // An unknown native size (no video, or a renderer that cannot tell) has no shape to keep.
    if (!keepAspect || nativeWidth <= 0 || nativeHeight <= 0)
        return {0, 0, clientWidth, clientHeight};
    // The client is shorter than the height that full width would need, so the video fills the
    // height and is centred across.
    if (clientHeight < static_cast<double>(nativeHeight) * clientWidth / nativeWidth) {
        const int width = MulDiv(nativeWidth, clientHeight, nativeHeight);
        return {(clientWidth - width) / 2, 0, width, clientHeight};
    }
    const int height = MulDiv(nativeHeight, clientWidth, nativeWidth);
    return {0, (clientHeight - height) / 2, clientWidth, height};
}

CGraphMain::CGraphMain(ModuleCache& cache) : m_cache(cache) {}

CGraphMain::~CGraphMain()
{
    Close();
}

// Does nothing without a notify window, and lParam is always 0.
void CGraphMain::Post(UINT message, WPARAM wParam)
{
    if (m_hNotifyWnd)
        ::PostMessageW(m_hNotifyWnd, message, wParam, 0);
}

void CGraphMain::PostError(long code)
{
    // Going through ULONG zero-extends a negative code into WPARAM, where it would otherwise be
    // sign-extended on 64-bit.
    Post(WM_ZM_PLAYBACK_ERROR, static_cast<WPARAM>(static_cast<ULONG>(code)));
}

// Returns false, and posts nothing, when the state is unchanged. lParam rides along with the state
// message.
bool CGraphMain::SetState(int state, LPARAM lParam)
{
    if (state == m_nState)
        return false;
    m_nState = state;
    if (m_hNotifyWnd)
        ::PostMessageW(m_hNotifyWnd, WM_ZM_PLAYBACK_STATE, static_cast<WPARAM>(state), lParam);
    return true;
}

HRESULT CGraphMain::CreateOutsideFilter(const SFilterIdentity& id, bool fallBackToRegistered, IBaseFilter** filter)
{
    // The folder is the viewer module's own; the common library caches its first answer, which is
    // why it is asked with the instance every time.
    const CString path = GetProgramFolder(m_hModule) + id.module;
    // Loads the filter from the file in the module's folder, using the shared module cache.
    HRESULT hr = CreateObjectFromModule(m_cache, path, *id.clsid, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    if (FAILED(hr) && fallBackToRegistered)
        hr = CoCreateInstance(*id.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(filter));
    // A success code that leaves no pointer is turned into a failure.
    if (SUCCEEDED(hr) && !*filter)
        hr = E_FAIL;
    return hr;
}

// Close runs first and clears both window handles, so the new ones are stored after it. Failures
// to add a filter are posted but do not fail creation. A failed filter leaves the graph held until
// the next Close.
BOOL CGraphMain::CreateGraph(HWND videoWindow, HWND notifyWindow)
{
    Close();
    m_hVideoWnd = videoWindow;
    m_hNotifyWnd = notifyWindow;

    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_pGraph))) ||
        !m_pGraph) {
        // Reset so that a failed creation leaves nothing for Close to release.
        m_pGraph = nullptr;
        PostError(ERR_GRAPH);
        return FALSE;
    }
    if (FAILED(CreateOutsideFilter(kVideoFilter, true, &m_pVideoFilter))) {
        PostError(ERR_VIDEO_FILTER);
        return FALSE;
    }
    if (FAILED(CreateOutsideFilter(kAudioFilter, true, &m_pAudioFilter))) {
        PostError(ERR_AUDIO_FILTER);
        return FALSE;
    }
    if (FAILED(m_pGraph->AddFilter(m_pVideoFilter, kVideoFilter.name)))
        PostError(ERR_ADD_VIDEO_FILTER);
    if (FAILED(m_pGraph->AddFilter(m_pAudioFilter, kAudioFilter.name)))
        PostError(ERR_ADD_AUDIO_FILTER);
    if (m_hNotifyWnd) {
        if (IMediaEventEx* events = Ask<IMediaEventEx>(m_pGraph, IID_IMediaEventEx)) {
            // Graph events arrive as WM_GRAPHNOTIFY, and only when a notify window exists.
            events->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hNotifyWnd), WM_GRAPHNOTIFY, 0);
            events->Release();
        }
    }
    return TRUE;
}

// Returns 0 on success. ERR_NO_SOURCE_PINS is both posted and returned when the source step gives
// S_FALSE. Every other failure returns ERR_OPEN_FAILED, after AddNetworkSource has posted the
// specific error.
long CGraphMain::Open(const CZCViewerSource* source)
{
    if (!m_pGraph)
        return ERR_OPEN_FAILED;
    CGraphBuilder builder(m_pGraph);
    const HRESULT rc = AddNetworkSource(builder, source);
    if (rc == S_FALSE) {
        PostError(ERR_NO_SOURCE_PINS);
        return ERR_NO_SOURCE_PINS;
    }
    if (FAILED(rc))
        return ERR_OPEN_FAILED;
    // The stopped state is posted before the ready message, with the source recorded in between.
    SetState(STATE_STOPPED);
    m_sSourceUrl = source->url;
    m_nSourceKind = source->kind;
    AfterRender();
    Post(WM_ZM_PLAYBACK_READY, 0);
    return 0;
}

HRESULT CGraphMain::AddNetworkSource(CGraphBuilder& builder, const CZCViewerSource* source)
{
    builder.ClearDeadEnds();
    if (!source) {
        PostError(ERR_SOURCE);
        return E_INVALIDARG;
    }
    // Only network URLs reach the probe: it would open anything else as a file.
    m_nMediaKind = IsNetworkUrl(source->url) ? ::GetMediaKind(source->url) : MEDIAKIND_UNKNOWN;
    // Only Ogg over HTTP and ZEV network kinds are accepted.
    if (m_nMediaKind != MEDIAKIND_OGG_HTTP && m_nMediaKind != MEDIAKIND_ZEV_NETWORK) {
        PostError(ERR_MEDIA_KIND);
        return E_FAIL;
    }

    // Any earlier source filter is released before a new one is made.
    SafeRelease(m_pSourceFilter);
    // The network source comes only from the module's folder and never from its registration.
    if (FAILED(CreateOutsideFilter(kNetworkSource, false, &m_pSourceFilter))) {
        m_pSourceFilter = nullptr;
        PostError(ERR_SOURCE);
        PostError(ERR_MEDIA_KIND);
        return E_FAIL;
    }
    HRESULT hr = E_NOINTERFACE;
    if (IFileSourceFilter* file = Ask<IFileSourceFilter>(m_pSourceFilter, IID_IFileSourceFilter)) {
        hr = file->Load(source->url, nullptr);
        file->Release();
    }
    if (FAILED(hr)) {
        PostError(ERR_LOAD);
        return hr;
    }
    m_pGraph->AddFilter(m_pSourceFilter, kNetworkSource.name);
    // Rendering builds the rest of the chain from the source's pins. Its result, S_FALSE included,
    // is passed back to Open.
    hr = builder.RenderFilter(m_pSourceFilter);
    if (FAILED(hr))
        PostError(ERR_RENDER);
    return hr;
}

// The sense is inverted: it returns 0 as soon as any pin is connected, and 1 when none is, when
// there is no filter, or when its pins cannot be enumerated.
int CGraphMain::CheckFilterConnected(IBaseFilter* filter)
{
    if (!filter)
        return 1;
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || !pins)
        return 1;
    int result = 1;
    IPin* pin = nullptr;
    while (result && pins->Next(1, &pin, nullptr) == S_OK) {
        IPin* other = nullptr;
        if (SUCCEEDED(pin->ConnectedTo(&other)) && other) {
            other->Release();
            result = 0;
        }
        pin->Release();
    }
    pins->Release();
    return result;
}

void CGraphMain::AfterRender()
{
    // A filter nothing connected to would only hold the graph's clock and threads.
    for (IBaseFilter** filter : {&m_pVideoFilter, &m_pAudioFilter}) {
        if (*filter && CheckFilterConnected(*filter)) {
            m_pGraph->RemoveFilter(*filter);
            SafeRelease(*filter);
        }
    }
    // The video size is read after the unconnected filters are gone, and the window placement uses
    // it.
    const SIZE size = GraphVideoSize(m_pGraph);
    m_nVideoWidth = size.cx;
    m_nVideoHeight = size.cy;
    AttachVideoWindow();
}

// Needs both IMediaEventEx and IVideoWindow to return TRUE. It only moves and shows the window
// when a video window handle is set.
BOOL CGraphMain::AttachVideoWindow()
{
    IMediaEventEx* events = Ask<IMediaEventEx>(m_pGraph, IID_IMediaEventEx);
    IVideoWindow* window = Ask<IVideoWindow>(m_pGraph, IID_IVideoWindow);
    BOOL result = FALSE;
    if (events && window) {
        if (m_hVideoWnd) {
            OwnVideoWindow(window, m_hVideoWnd);
            PlaceVideoWindow();
            window->put_Visible(OATRUE);
            // Showing the video window does not take the foreground.
            window->SetWindowForeground(OAFALSE);
        }
        result = TRUE;
    }
    if (window)
        window->Release();
    if (events)
        events->Release();
    return result;
}

BOOL CGraphMain::PlaceVideoWindow()
{
    IVideoWindow* window = Ask<IVideoWindow>(m_pGraph, IID_IVideoWindow);
    if (!window)
        return FALSE;
    RECT client = {};
    ::GetClientRect(m_hVideoWnd, &client);
    const SVideoPlace place = ComputeVideoPlace(m_nVideoWidth, m_nVideoHeight, client.right - client.left,
                                                client.bottom - client.top, m_bKeepAspect != FALSE);
    const HRESULT hr = window->SetWindowPosition(place.left, place.top, place.width, place.height);
    window->Release();
    return SUCCEEDED(hr);
}

HRESULT CGraphMain::RunOrPause(BOOL pause)
{
    // Nothing happens, and 0 is returned, while m_nState is at most 1.
    if (m_nState <= 1)
        return 0;
    IMediaControl* control = Ask<IMediaControl>(m_pGraph, IID_IMediaControl);
    if (!control)
        return 0;
    HRESULT result = 0;
    if (pause) {
        // The paused state is set before Pause is called and stays set even if Pause fails.
        SetState(STATE_PAUSED);
        const HRESULT hr = control->Pause();
        if (FAILED(hr))
            result = hr;
    } else {
        OAFilterState state;
        // Waits up to 1000 ms for a pending state change to settle before Run. The playing state
        // is set only when Run succeeds.
        control->GetState(1000, &state);
        const HRESULT hr = control->Run();
        if (FAILED(hr)) {
            PostError(ERR_RUN);
            result = hr;
        } else {
            SetState(STATE_PLAYING);
        }
    }
    control->Release();
    return result;
}

HRESULT CGraphMain::Stop()
{
    IMediaControl* control = Ask<IMediaControl>(m_pGraph, IID_IMediaControl);
    IMediaSeeking* seeking = Ask<IMediaSeeking>(m_pGraph, IID_IMediaSeeking);
    HRESULT hr = 0;
    // Does nothing and returns 0 unless both interfaces are available.
    if (control && seeking) {
        OAFilterState state;
        control->GetState(1000, &state);
        hr = control->Stop();
        if (FAILED(hr))
            PostError(ERR_STOP);
        else
            SetState(STATE_STOPPED);
    }
    if (seeking)
        seeking->Release();
    if (control)
        control->Release();
    return hr;
}

void CGraphMain::Close()
{
    if (m_pGraph) {
        if (IMediaControl* control = Ask<IMediaControl>(m_pGraph, IID_IMediaControl)) {
            OAFilterState state = State_Stopped;
            control->GetState(1000, &state);
            // A graph that is not stopped is asked to stop before its objects are released.
            if (state != State_Stopped)
                control->StopWhenReady();
            control->Release();
        }
        if (IMediaEventEx* events = Ask<IMediaEventEx>(m_pGraph, IID_IMediaEventEx)) {
            // Events of a graph that is gone must not reach the next one's handler.
            events->SetNotifyWindow(0, 0, 0);
            events->Release();
        }
        // Released in order: source, audio filter, video filter, then the graph.
        SafeRelease(m_pSourceFilter);
        SafeRelease(m_pAudioFilter);
        SafeRelease(m_pVideoFilter);
        SafeRelease(m_pGraph);
    }
    m_sSourceUrl.Empty();
    m_nSourceKind = 0;
    // The closed state is posted only on a change and before the notify window is cleared, so the
    // window still receives it.
    if (m_nState != STATE_CLOSED) {
        m_nState = STATE_CLOSED;
        Post(WM_ZM_PLAYBACK_STATE, 0);
    }
    m_hVideoWnd = nullptr;
    m_hNotifyWnd = nullptr;
    m_nVideoWidth = m_nVideoHeight = 0;
}

// Returns a lent pointer with no reference added. Callers must not Release it or keep it past
// Close. Unknown ids, or an absent owner, give null.
void* CGraphMain::GetInterface(REFIID iid)
{
    IUnknown* owner = nullptr;
    if (iid == IID_IMediaSeeking || iid == IID_IMediaControl || iid == IID_IBasicAudio || iid == IID_IVideoWindow)
        owner = m_pGraph;
    else if (iid == IID_ZVideoFilterPrivate)
        owner = m_pVideoFilter;
    else if (iid == IID_ZAudioFilterPrivate)
        owner = m_pAudioFilter;
    void* p = nullptr;
    if (!owner || FAILED(owner->QueryInterface(iid, &p)) || !p)
        return nullptr;
    // Lent: the graph keeps the object alive.
    static_cast<IUnknown*>(p)->Release();
    return p;
}

void CGraphMain::SetVolume(int level)
{
    // The level passes straight through to SetGraphVolume along with the graph.
    SetGraphVolume(m_pGraph, level);
}

}  // namespace zcviewer
