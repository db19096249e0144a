#include "CZevCastMain.h"

#include "CGraphStopper.h"
#include "DebugTrace.h"
#include "MediaKind.h"
#include "PipelineMessages.h"
#include "SubtitleLoader.h"
#include "ZOggHttpGetOutput.h"
#include "ZOggStreamBuffer.h"

#include <new>

namespace {

const wchar_t kClassName[] = L"ZevCastMain";

template <class T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

CZevCastMain::PFN_LOAD_SUBTITLE CZevCastMain::s_pfnLoadSubtitle = LoadSubtitleProvider;

BEGIN_MESSAGE_MAP(CZevCastMain, CWnd)
    ON_REGISTERED_MESSAGE(WM_GRAPHNOTIFY, OnGraphNotify)
    ON_REGISTERED_MESSAGE(WM_ZEV_PLAYBACK_EOF, OnPlaybackEof)
    ON_REGISTERED_MESSAGE(WM_HTTPPOST_NOTIFY, OnHttpPostNotify)
    ON_REGISTERED_MESSAGE(WM_FILEWRITE_NOTIFY, OnFileWriteNotify)
    ON_REGISTERED_MESSAGE(WM_ZEV_PLAYBACK_READY, OnPlaybackIgnored)
    ON_REGISTERED_MESSAGE(WM_ZEV_PLAYBACK_STATE, OnPlaybackIgnored)
    ON_WM_DESTROY()
    ON_WM_TIMER()
END_MESSAGE_MAP()

CZevCastMain::CZevCastMain()
    : m_pGraph(nullptr),
      m_pGraphPreview(new CGraphPreview(&m_setting)),
      m_pGraphWriter(new CGraphOgmWriter(&m_setting)),
      m_pGraphLive(new CGraphOgmWriterLive(&m_setting)),
      m_dwStopBoundMs(CGraphStopper::kDefaultBoundMs),
      m_postOutput(nullptr),
      m_fileOutput(nullptr),
      m_pStream(nullptr),
      m_pSource(nullptr),
      m_pOutput(nullptr),
      m_pSubtitleProvider(nullptr),
      m_nFramesSentSampled(-1),
      m_dwFramesSampledAt(0),
      m_nFramesPerSecond(-1)
{
}

CZevCastMain::~CZevCastMain()
{
    StopBroadcast();
    ReleaseSubtitleProvider();
    delete m_pGraphLive;
    delete m_pGraphWriter;
    delete m_pGraphPreview;
}

BOOL CZevCastMain::Create(CWnd* pParentWnd, const RECT& rect, DWORD dwStyle, UINT nID)
{
    WNDCLASSW wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = kClassName;
    // A second window (or a second engine) finds the class there already: that is fine.
    RegisterClassW(&wc);
    if (!CWnd::CreateEx(0, kClassName, kClassName, dwStyle, rect, pParentWnd, nID))
        return FALSE;
    // The outputs post to the window, which exists only now.
    m_postOutput.SetOwner(m_hWnd);
    m_fileOutput.SetOwner(m_hWnd);
    return TRUE;
}

void CZevCastMain::SetFilterCreator(CFilterCreator* creator)
{
    m_pFilterCreator = creator;
    m_pGraphPreview->SetFilterCreator(creator);
    m_pGraphWriter->SetFilterCreator(creator);
    m_pGraphLive->SetFilterCreator(creator);
}

void CZevCastMain::StopCurrentGraph()
{
    if (!m_pGraph || CGraphStopper::StopAndReset(m_pGraph, m_dwStopBoundMs))
        return;
    // The stopper has the graph now: the next start gets a fresh one of the same kind.
    ++m_nGraphsLeftBehind;
    CGraphMain* fresh = nullptr;
    if (m_pGraph == m_pGraphPreview)
        fresh = m_pGraphPreview = new CGraphPreview(&m_setting);
    else if (m_pGraph == m_pGraphWriter)
        fresh = m_pGraphWriter = new CGraphOgmWriter(&m_setting);
    else
        fresh = m_pGraphLive = new CGraphOgmWriterLive(&m_setting);
    fresh->SetFilterCreator(m_pFilterCreator);
    m_pGraph = fresh;
}

HRESULT CZevCastMain::StartBroadcast(CZevCastSource* source, CPlugInList* plugIns, const SCastOutputSetting* output)
{
    StopBroadcast();
    if (output) {
        const bool recordOnly = output->nFlags == CAST_OUTPUT_FILE;
        auto* buffer = new (std::nothrow)
            ZOggStreamBuffer(static_cast<LONGLONG>(output->nBufferSeconds) * 10000000, recordOnly ? FALSE : TRUE);
        if (!buffer)
            return E_OUTOFMEMORY;
        buffer->NonDelegatingQueryInterface(IID_IZOggStream, reinterpret_cast<void**>(&m_pStream));
        if (!m_pStream) {
            delete buffer;
            return E_FAIL;
        }
        if ((output->nFlags & CAST_OUTPUT_HTTPGET) &&
            !m_getServer.Start(AfxGetInstanceHandle(), output->nHttpGetPort, CreateHttpGetPeer, m_pStream))
            return CAST_E_HTTPGET;
        if ((output->nFlags & CAST_OUTPUT_HTTPPOST) &&
            FAILED(m_postOutput.Start(output->sHttpPostUrl, output->sHttpPostCookie, m_pStream)))
            return CAST_E_HTTPPOST;
        // Open answers positive codes for some failures: only S_OK is an open recording.
        if ((output->nFlags & CAST_OUTPUT_FILE) &&
            m_fileOutput.Open(output->sFilePath, m_pStream, recordOnly ? TRUE : FALSE) != S_OK)
            return CAST_E_FILEOUT;
        m_pOutput = new SCastOutputSetting(*output);
        if (IsLiveSource(source))
            m_pGraph = m_pGraphLive;
        else if (IsFileSource(source) || IsDeviceSource(source))
            m_pGraph = m_pGraphWriter;
    } else {
        m_pGraph = m_pGraphPreview;
    }
    return OpenSource(source, plugIns);
}

HRESULT CZevCastMain::OpenSource(CZevCastSource* source, CPlugInList* plugIns)
{
    delete m_pSource;
    m_pSource = nullptr;
    if (!m_pGraph)
        return E_FAIL;
    if (!source)
        return E_POINTER;
    StopCurrentGraph();
    if (plugIns) {
        for (INT_PTR i = 0; i < plugIns->GetSize(); ++i) {
            SPlugInEntry* entry = plugIns->GetAt(i);
            if (entry && entry->pFilter)
                m_pGraph->AddPlugInFilter(entry->pFilter);
        }
    }
    if (!m_pGraph->Init(m_hWnd, m_hWnd))
        return CAST_E_GRAPH_INIT;

    // A live source is a file source too: both carry a path whose kind may be unknown.
    if (CZevCastFile* file = AsFileSource(source)) {
        if (file->nMediaKind == -1)
            file->nMediaKind = GetMediaKind(file->sPath);
        if (file->nMediaKind == MEDIAKIND_EMPTY_FILE)
            return E_FAIL;
    }
    m_pSource = CloneSource(source);
    if (!m_pSource)
        return E_OUTOFMEMORY;

    if (m_pGraph->Build(m_pSource, m_pStream) != 0) {
        if (m_hWnd)
            StopBroadcast();
        return CAST_E_GRAPH_BUILD;
    }
    if (IsDeviceSource(m_pSource) && m_setting.bUseTV)
        ApplyTVSettings();
    LoadSubtitles(m_pSource->sSubtitlePath);

    if (const CZevCastFile* file = AsFileSource(m_pSource)) {
        if (file->rtStart < file->rtStop)
            m_pGraph->SetSelection(file->rtStart, file->rtStop);
    }
    if (m_fileOutput.IsOpen())
        m_fileOutput.SetPaused(m_pSource->nFileWrite == 0 ? TRUE : FALSE);
    m_pGraph->SetWriterThreadPriority(0);

    // A graph that does not run is a failed start: nothing of it may stay behind.
    HRESULT hr = m_pGraph->Run();
    if (SUCCEEDED(hr))
        hr = RunningResult();
    if (FAILED(hr)) {
        StopBroadcast();
        return hr;
    }
    if (m_pOutput)
        StartFrameStatistics();
    return S_OK;
}

HRESULT CZevCastMain::RunningResult()
{
    // A graph may finish starting after Run has returned (Wine's does): a filter that then refuses
    // to start shows only in the state the graph reports. A graph still on its way is fine.
    auto* control = static_cast<IMediaControl*>(QueryFilterInterface(IID_IMediaControl));
    if (!control)
        return S_OK;
    OAFilterState state = State_Stopped;
    const HRESULT hr = control->GetState(kStartTimeoutMs, &state);
    return FAILED(hr) ? hr : S_OK;
}

void CZevCastMain::ApplyTVSettings()
{
    auto* tuner = static_cast<IAMTVTuner*>(m_pGraph->QueryFilterInterface(IID_IAMTVTuner));
    auto* decoder = static_cast<IAMAnalogVideoDecoder*>(m_pGraph->QueryFilterInterface(IID_IAMAnalogVideoDecoder));
    if (tuner) {
        tuner->put_Channel(m_setting.nTVChannel, -2, -2);
        tuner->put_InputType(0, static_cast<TunerInputType>(m_setting.nTVInputSignal));
    }
    if (decoder)
        decoder->put_TVFormat(m_setting.nTVFormat);
    if (tuner) {
        tuner->put_CountryCode(m_setting.nTVCountryCode);
        tuner->put_ConnectInput(m_setting.nTVTuner);
        const AMTunerModeType mode = m_setting.nTVMode == 1   ? AMTUNER_MODE_TV
                                     : m_setting.nTVMode == 2 ? AMTUNER_MODE_DSS
                                                              : AMTUNER_MODE_DEFAULT;
        tuner->put_Mode(mode);
    }
}

void CZevCastMain::ReleaseSubtitleProvider()
{
    SafeRelease(m_pSubtitleProvider);
}

void CZevCastMain::LoadSubtitles(LPCWSTR path)
{
    const SSubOpenParam param = {0x00FFFFFF, 0, m_setting.nSubCodePage, 23976, 1000};
    ReleaseSubtitleProvider();
    ISubPicProvider* provider = nullptr;
    if (s_pfnLoadSubtitle && SUCCEEDED(s_pfnLoadSubtitle(&provider, path, &param)))
        m_pSubtitleProvider = provider;
    else if (provider)
        provider->Release();

    // The graph names the video filter on show (the live graph's is its second graph's).
    if (auto* video = static_cast<IVideoFilterControl*>(QueryFilterInterface(IID_IVideoFilterControl)))
        video->SetSubtitleProvider(m_pSubtitleProvider);

    ISamiLanguage* language = nullptr;
    if (m_pSubtitleProvider && !m_setting.bSubNoLanguage &&
        SUCCEEDED(m_pSubtitleProvider->QueryInterface(IID_ISamiLanguage, reinterpret_cast<void**>(&language))) &&
        language) {
        language->SetLanguage(m_setting.nSubLCID ? m_setting.nSubLCID : static_cast<int>(GetSystemDefaultLCID()));
        language->Release();
    }
}

HRESULT CZevCastMain::StopBroadcast()
{
    // A stop serves its thread's sent messages while it waits: one of them must not stop again.
    if (m_bStopping)
        return S_OK;
    m_bStopping = true;
    StopFrameStatistics();
    delete m_pSource;
    m_pSource = nullptr;
    const bool recordOnly = m_pOutput && m_pOutput->nFlags == CAST_OUTPUT_FILE;
    delete m_pOutput;
    m_pOutput = nullptr;

    // The writer's last pages go into the buffer while the graph stops: the outputs stop after it,
    // so that the recording, the push and the viewers get the tail. A record-only buffer keeps every
    // page until the recording takes it, at its disk's pace: from now on the recording takes them
    // as they come, so that no write waits for room, and the graph's stop (and this thread) never
    // for the disk. When no recording drains the buffer, it is shut down instead.
    if (m_pStream && recordOnly) {
        if (m_fileOutput.IsOpen() && m_fileOutput.ThreadExists() &&
            m_fileOutput.GetPausedState() == ZOggFileOutput::StateRecording)
            m_fileOutput.StopPacing();
        else
            static_cast<ZOggStreamBuffer*>(m_pStream)->Shutdown();
    }
    // The broadcast ends with this stop: the writer ends its streams, and every output's copy of
    // the stream ends with them.
    if (m_pStream)
        static_cast<ZOggStreamBuffer*>(m_pStream)->SetEnding();
    StopCurrentGraph();
    m_getServer.Stop();
    m_postOutput.Stop();
    m_fileOutput.Close();
    SafeRelease(m_pStream);
    m_bStopping = false;
    return S_OK;
}

HRESULT CZevCastMain::StartRecording(LPCWSTR path)
{
    if (!m_pStream || !m_pOutput || m_fileOutput.IsOpen())
        return E_FAIL;
    m_fileOutput.Close();
    if (m_fileOutput.Open(path, m_pStream, FALSE) != S_OK) {
        // What a failed open left behind (a file without its buffer) goes with it.
        m_fileOutput.Close();
        return CAST_E_FILEOUT;
    }
    m_pOutput->nFlags |= CAST_OUTPUT_FILE;
    m_pOutput->sFilePath = path;
    m_fileOutput.SetPaused(FALSE);
    return S_OK;
}

void CZevCastMain::StopRecording()
{
    if (IsRecording())
        m_fileOutput.Close();
}

bool CZevCastMain::IsRecording() const
{
    return m_pStream && m_pOutput && m_fileOutput.IsOpen();
}

bool CZevCastMain::IsRecordingEnding()
{
    return m_fileOutput.IsEnding();
}

HRESULT CZevCastMain::SetSetting(const CZevCastSetting* setting)
{
    if (!setting)
        return E_POINTER;
    m_setting.Copy(setting);
    m_setting.ClampVideoFormat();
    return S_OK;
}

HRESULT CZevCastMain::GetSetting(CZevCastSetting* setting) const
{
    if (!setting)
        return E_POINTER;
    setting->Copy(&m_setting);
    return S_OK;
}

void* CZevCastMain::QueryFilterInterface(REFIID iid)
{
    return m_pGraph ? m_pGraph->QueryFilterInterface(iid) : nullptr;
}

LONGLONG CZevCastMain::GetEncodedTime()
{
    return m_pGraph ? m_pGraph->GetEncodedPosition() : 0;
}

HRESULT CZevCastMain::GetVideoFrameCounts(LONG* sent, LONG* dropped)
{
    if (!sent || !dropped)
        return E_POINTER;
    *sent = *dropped = -1;
    return m_pGraph ? m_pGraph->GetVideoFrameCounts(sent, dropped) : E_NOINTERFACE;
}

void CZevCastMain::SetLiveAudioVolume(int level)
{
    if (IsLiveSource(m_pSource))
        m_pGraphLive->SetLiveAudioVolume(level);
}

int CZevCastMain::SetPreviewVisible(BOOL visible)
{
    return m_pGraph ? (m_pGraph->SetPreviewVisible(visible != FALSE) ? 1 : 0) : 0;
}

void CZevCastMain::OnCastEnd(HRESULT) {}
void CZevCastMain::OnHttpPostState(WPARAM, LPARAM) {}
void CZevCastMain::OnFileWriteState(WPARAM, LPARAM) {}

LRESULT CZevCastMain::OnGraphNotify(WPARAM, LPARAM lParam)
{
    if (m_pGraph)
        m_pGraph->HandleGraphEvents(reinterpret_cast<CGraphMain*>(lParam));
    return 0;
}

LRESULT CZevCastMain::OnPlaybackEof(WPARAM wParam, LPARAM)
{
    HRESULT hr;
    switch (wParam) {
    case ZEV_EOF_NORMAL:
        hr = S_OK;
        break;
    case ZEV_EOF_WRITER_OPEN:
        hr = CAST_E_FILEOUT;
        break;
    case ZEV_EOF_WRITER_WRITE:
        hr = CAST_E_ENCODE;
        break;
    case ZEV_EOF_ABORT:
        hr = CAST_E_ABORT;
        break;
    default:
        hr = E_FAIL;
        break;
    }
    OnCastEnd(hr);
    return 0;
}

LRESULT CZevCastMain::OnHttpPostNotify(WPARAM wParam, LPARAM lParam)
{
    OnHttpPostState(wParam, lParam);
    return 0;
}

LRESULT CZevCastMain::OnFileWriteNotify(WPARAM wParam, LPARAM lParam)
{
    OnFileWriteState(wParam, lParam);
    return 0;
}

LRESULT CZevCastMain::OnPlaybackIgnored(WPARAM, LPARAM)
{
    return 0;
}

void CZevCastMain::StartFrameStatistics()
{
    m_nFramesSentSampled = -1;
    m_nFramesPerSecond = -1;
    m_getServer.SetFrameCounts(-1, -1);
    if (m_hWnd)
        SetTimer(kFrameStatsTimer, kFrameStatsMs);
}

void CZevCastMain::StopFrameStatistics()
{
    if (m_hWnd)
        KillTimer(kFrameStatsTimer);
}

void CZevCastMain::SampleFrameStatistics()
{
    LONG sent = -1, dropped = -1;
    if (FAILED(GetVideoFrameCounts(&sent, &dropped)))
        return;
    // Timer messages come late on a busy UI thread: the rate is over the time that really passed.
    const DWORD now = GetTickCount();
    const DWORD ms = now - m_dwFramesSampledAt;
    if (m_nFramesSentSampled >= 0 && sent >= m_nFramesSentSampled && ms > 0)
        m_nFramesPerSecond = static_cast<LONG>((static_cast<LONGLONG>(sent - m_nFramesSentSampled) * 1000 + ms / 2) / ms);
    m_nFramesSentSampled = sent;
    m_dwFramesSampledAt = now;
    if (m_nFramesPerSecond < 0)
        return;
    m_getServer.SetFrameCounts(m_nFramesPerSecond, dropped);
    DebugTrace(L"Cast frames: sent %d/s, dropped %d, sent %d in all", static_cast<int>(m_nFramesPerSecond),
               static_cast<int>(dropped), static_cast<int>(sent));
}

void CZevCastMain::OnTimer(UINT_PTR id)
{
    if (id == kFrameStatsTimer)
        SampleFrameStatistics();
    else
        CWnd::OnTimer(id);
}

void CZevCastMain::OnDestroy()
{
    // The graphs draw into this window and post to it: nothing may run past it.
    StopBroadcast();
    CWnd::OnDestroy();
}
