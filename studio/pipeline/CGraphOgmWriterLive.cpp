/*
 * Runs a live cast on two graphs. This graph encodes screen capture, plus the chosen input audio,
 * through the Ogg writer. A second preview graph plays the live source itself, using its own copy
 * of the settings with width and height zeroed. Build runs this graph first and then hands the
 * capture's sample rate to the second graph's audio filter before building that graph. Run,
 * SetRunning and Stop act on the second graph first, and a failure there leaves this graph
 * untouched. Video window and picture queries, plug-ins and the second graph's events are all sent
 * to it.
 */
#include "CGraphOgmWriterLive.h"

#include "DShowHelpers.h"
#include "FilterControls.h"
#include "ZFilterControl.h"

#include <algorithm>

namespace {

constexpr int kLiveVolume = 50;

// The sample rate of the first connected pin of the capture filter; 0 when no pin is connected or
// the connection is not wave audio.
int ConnectedSampleRate(IBaseFilter* capture)
{
    int inputs = 0, outputs = 0;
    if (!capture)
        return 0;
    CountPins(capture, &inputs, &outputs);
    IEnumPins* pins = nullptr;
    if (FAILED(capture->EnumPins(&pins)) || !pins)
        return 0;
    int rate = 0;
    IPin* pin = nullptr;
    // The pin count bounds the loop. The first connected pin alone decides the result, so if it is
    // not wave audio the result is 0.
    for (int i = 0; i < inputs + outputs && pins->Next(1, &pin, nullptr) == S_OK; ++i) {
        IPin* peer = nullptr;
        const bool connected = SUCCEEDED(pin->ConnectedTo(&peer)) && peer;
        SafeRelease(peer);
        if (connected) {
            AM_MEDIA_TYPE mt = {};
            if (SUCCEEDED(pin->ConnectionMediaType(&mt))) {
                // The format block is read only when it is at least a WAVEFORMATEX in size.
                if (IsEqualGUID(mt.majortype, MEDIATYPE_Audio) && IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx) &&
                    mt.pbFormat && mt.cbFormat >= sizeof(WAVEFORMATEX))
                    rate = static_cast<int>(reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nSamplesPerSec);
                FreeMediaType(mt);
            }
            pin->Release();
            break;
        }
        pin->Release();
    }
    pins->Release();
    return rate;
}

} // namespace

// The second graph reads m_ownSetting, which is a copy owned by this object, so the engine's
// settings are left alone.
CGraphOgmWriterLive::CGraphOgmWriterLive(CZevCastSetting* setting)
    : CGraphOgmWriter(setting), m_ownSetting(*setting), m_pSecond(new CGraphPreview(&m_ownSetting))
{
}

CGraphOgmWriterLive::~CGraphOgmWriterLive()
{
    delete m_pSecond;
    delete m_pCaptureSource;
}

BOOL CGraphOgmWriterLive::Init(HWND videoWindow, HWND notifyWindow)
{
    if (m_pSetting)
        m_ownSetting.Copy(m_pSetting);
    // The played stream is shown as it comes: neither scaled nor letterboxed.
    m_ownSetting.nWidth = 0;
    m_ownSetting.nHeight = 0;
    // The second graph makes its filters through the same creator as this one.
    m_pSecond->SetFilterCreator(&FilterCreator());
    // The second graph is initialised first, and its failure stops this graph's Init.
    if (!m_pSecond->Init(videoWindow, notifyWindow))
        return FALSE;
    return CGraphOgmWriter::Init(videoWindow, notifyWindow);
}

void CGraphOgmWriterLive::Reset()
{
    Stop();
    m_pSecond->Reset();
    ReleasePreview();
    // The capture device made by Build is deleted here, after the base has stopped the graph and
    // before the base reset.
    delete m_pCaptureSource;
    m_pCaptureSource = nullptr;
    CGraphOgmWriter::Reset();
}

HRESULT CGraphOgmWriterLive::CreateGraph()
{
    ReleasePreview();
    ReleaseGraphWrapper();
    // This graph has no VMR wrapper because the picture comes from the second graph. Releasing the
    // wrapper keeps an earlier one from surviving into the new graph.
    return CGraphMain::CreateGraph();
}

HRESULT CGraphOgmWriterLive::CreateOutputFilter(IGraphBuilder* graph)
{
    const HRESULT hr = CGraphOgmWriter::CreateOutputFilter(graph);
    if (IZOgmWriter* writer = Ask<IZOgmWriter>(m_pWriter, IID_IZOgmWriter)) {
        writer->EnableClock(1);
        writer->Release();
    }
    return hr;
}

int CGraphOgmWriterLive::Build(CZevCastSource* source, IZOggStream* streamSink)
{
    // Any source that is not a live source is refused with -1.
    CZevCastLive* live = AsLiveSource(source);
    if (!live)
        return -1;
    delete m_pCaptureSource;
    // A fresh device is made for each build. Slot 0 is screen capture, and slot 1 is filled only
    // when the input audio is in use.
    m_pCaptureSource = new CZevCastDevice;
    m_pCaptureSource->sDisplayName[0] = CZevCastDevice::kScreenCaptureName;
    m_pCaptureSource->sFriendlyName[0] = CZevCastDevice::kScreenCaptureName;
    if (live->bUseInputAudio) {
        m_pCaptureSource->sDisplayName[1] = live->sInputAudioDisplayName;
        m_pCaptureSource->sFriendlyName[1] = live->sInputAudioFriendlyName;
    }
    int result = CGraphOgmWriter::Build(m_pCaptureSource, streamSink);
    if (result != 0)
        return result;
    const int rate = ConnectedSampleRate(m_pAudioCapture);
    // With no connected wave rate on the audio capture, the build stops with
    // ZEV_BUILD_NO_INPUT_AUDIO before the second graph is built.
    if (rate <= 0)
        return ZEV_BUILD_NO_INPUT_AUDIO;
    AudioFilter::SetSampleRate(m_pSecond->GetAudioFilter(), rate);
    // The second graph is given no sink because it only plays the source.
    result = m_pSecond->Build(source, nullptr);
    if (result != 0)
        return result;
    m_pSecond->SetVolume(kLiveVolume);
    return 0;
}

int CGraphOgmWriterLive::ConfigureFilters(DWORD flags)
{
    // No preview branch: the picture on show is the second graph's.
    const int result = CGraphMain::ConfigureFilters(flags);
    m_pSecond->SetVolume(kLiveVolume);
    if (m_pWriter) {
        int inputs = 0, outputs = 0;
        CountPins(m_pWriter, &inputs, &outputs);
        // The writer's preview is hidden only when the writer has pins.
        if (inputs + outputs > 0)
            HideWriterPreview();
    }
    return result;
}

HRESULT CGraphOgmWriterLive::Run()
{
    const HRESULT hr = m_pSecond->Run();
    if (FAILED(hr))
        return hr;
    // Only the base SetRunning is called, so the second graph is not run a second time.
    return CGraphMain::SetRunning(TRUE);
}

HRESULT CGraphOgmWriterLive::SetRunning(BOOL run)
{
    const HRESULT hr = m_pSecond->SetRunning(run);
    if (FAILED(hr))
        return hr;
    return CGraphMain::SetRunning(run);
}

HRESULT CGraphOgmWriterLive::Stop()
{
    m_pSecond->Stop();
    return CGraphMain::Stop();
}

void* CGraphOgmWriterLive::QueryFilterInterface(REFIID iid)
{
    if (IsEqualIID(iid, IID_IVideoWindow) || IsEqualIID(iid, IID_IVideoFilterControl))
        return m_pSecond->QueryFilterInterface(iid);
    if (IsEqualIID(iid, IID_IBasicVideo)) {
        // The second graph's own table has no row for it: its graph answers, lent as the table's are.
        IUnknown* video = Ask<IUnknown>(m_pSecond->GetGraph(), iid);
        if (video)
            video->Release();
        return video;
    }
    return CGraphOgmWriter::QueryFilterInterface(iid);
}

INT_PTR CGraphOgmWriterLive::AddPlugInFilter(IBaseFilter* filter)
{
    return m_pSecond->AddPlugInFilter(filter);
}

HRESULT CGraphOgmWriterLive::HandleGraphEvents(CGraphMain* graph)
{
    if (graph == m_pSecond)
        return m_pSecond->HandleGraphEvents(graph);
    return CGraphOgmWriter::HandleGraphEvents(graph);
}

void CGraphOgmWriterLive::SetLiveAudioVolume(int level)
{
    // The level is clamped to 0–100, so 150 becomes 100 and -5 becomes 0.
    m_pSecond->SetVolume(std::clamp(level, 0, 100));
}
