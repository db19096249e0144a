/*
 * Sets up the Ogg writer graph and the preview branch that feeds it. Build fits the writer's
 * filters to its settings, gives the writer the stream sink and then runs the base build.
 * ConfigureFilters cuts the video link into the writer and puts a tee in its place: one tee output
 * goes through a converter to the VMR-9 renderer, and the other goes on to the writer. If the
 * branch fails, the old link is restored. ReleasePreview must run before each rebuild, in Reset
 * and in the destructor. The graph wrapper is released separately, because CreateGraph makes a new
 * one.
 */
#include "CGraphOgmWriter.h"

#include "CGraphBuilder.h"
#include "CVMRGraphBuilder.h"
#include "DShowHelpers.h"
#include "VMR9AllocatorPresenter.h"
#include "ZFilterControl.h"
#include "ZOgmWriterInterface.h"
#include "ZTeeOutput.h"
#include "ZWriter.h"

namespace {

// {F8388A40-D5BB-11D0-BE5A-0080C706568E}: the system's Infinite Pin Tee.
const CLSID kClsidInfTee = {0xf8388a40, 0xd5bb, 0x11d0, {0xbe, 0x5a, 0x00, 0x80, 0xc7, 0x06, 0x56, 0x8e}};
// {1643E180-90F5-11CE-97D5-00AA0055595A}: the system's colour space converter.
const CLSID kClsidColorConverter = {0x1643e180, 0x90f5, 0x11ce, {0x97, 0xd5, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};

// The writer's first input connected with video, and the pin feeding it (both with a reference).
bool FindVideoInput(IBaseFilter* writer, IPin** writerInput, IPin** upstream)
{
    *writerInput = *upstream = nullptr;
    IEnumPins* pins = nullptr;
    if (!writer || FAILED(writer->EnumPins(&pins)) || !pins)
        return false;
    IPin* pin = nullptr;
    // The loop ends at the first connected video input, so any later pins are never inspected.
    while (!*writerInput && pins->Next(1, &pin, nullptr) == S_OK) {
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
            AM_MEDIA_TYPE mt = {};
            if (SUCCEEDED(pin->ConnectionMediaType(&mt))) {
                if (IsEqualGUID(mt.majortype, MEDIATYPE_Video)) {
                    *writerInput = pin;
                    *upstream = peer;
                    // Clearing both locals hands their references to the out parameters, so the
                    // releases below skip them.
                    pin = peer = nullptr;
                }
                // FreeMediaType frees the format block that ConnectionMediaType allocated inside
                // mt.
                FreeMediaType(mt);
            }
        }
        if (peer)
            peer->Release();
        if (pin)
            pin->Release();
    }
    pins->Release();
    return *writerInput != nullptr;
}

} // namespace

CGraphOgmWriter::CGraphOgmWriter(CZevCastSetting* setting) : CGraphMain(setting) {}

CGraphOgmWriter::~CGraphOgmWriter()
{
    // ReleasePreview runs before ReleaseGraphWrapper because it detaches the video objects through
    // the wrapper.
    ReleasePreview();
    SafeRelease(m_pStreamSink);
    ReleaseGraphWrapper();
}

BOOL CGraphOgmWriter::Init(HWND videoWindow, HWND notifyWindow)
{
    return CGraphMain::Init(videoWindow, notifyWindow) ? TRUE : FALSE;
}

void CGraphOgmWriter::ReleasePreview()
{
    if (m_pGraphWrapper) {
        // The wrapper drops its pointers before the objects themselves are released, so it is
        // never left holding released objects.
        m_pGraphWrapper->SetVideoWindow(nullptr);
        m_pGraphWrapper->SetBasicVideo(nullptr);
    }
    if (m_pVideoWindow) {
        m_pVideoWindow->NonDelegatingRelease();
        m_pVideoWindow = nullptr;
    }
    if (m_pBasicVideo) {
        m_pBasicVideo->NonDelegatingRelease();
        m_pBasicVideo = nullptr;
    }
    SafeRelease(m_pPresenter);
    // Each filter is taken out of the graph before its reference is released. With no graph,
    // RemoveAndRelease only releases it.
    RemoveAndRelease(m_pVMR);
    RemoveAndRelease(m_pConverter);
    RemoveAndRelease(m_pTee);
}

void CGraphOgmWriter::ReleaseGraphWrapper()
{
    if (m_pGraphWrapper) {
        m_pGraphWrapper->NonDelegatingRelease();
        m_pGraphWrapper = nullptr;
    }
}

void CGraphOgmWriter::RemoveAndRelease(IBaseFilter*& filter)
{
    if (!filter)
        return;
    if (m_pGraph)
        m_pGraph->RemoveFilter(filter);
    SafeRelease(filter);
}

void CGraphOgmWriter::Reset()
{
    // The graph is stopped first, so nothing streams while the sink and the branch filters are let
    // go. The base reset comes last.
    Stop();
    SafeRelease(m_pStreamSink);
    ReleasePreview();
    ReleaseGraphWrapper();
    m_bVideoLost = false;
    CGraphMain::Reset();
}

HRESULT CGraphOgmWriter::CreateGraph()
{
    // Init runs the base's reset alone: what an earlier graph left of the branch goes with it.
    ReleasePreview();
    ReleaseGraphWrapper();
    // One call fills both the wrapper and m_pGraph.
    return CreateVMRGraphBuilder(&m_pGraphWrapper, &m_pGraph);
}

HRESULT CGraphOgmWriter::CreateOutputFilter(IGraphBuilder* graph)
{
    SafeRelease(m_pWriter);
    if (FAILED(FilterCreator().Create(L"zwriter.dll", CLSID_ZOgmWriter, IID_IBaseFilter,
                                      reinterpret_cast<void**>(&m_pWriter))))
        return E_FAIL;
    // The AddFilter result is what the method returns, but the writer is configured whatever that
    // result is.
    const HRESULT hr = graph->AddFilter(m_pWriter, ZEV_NAME_OGG_WRITER);
    if (IZOgmWriter* writer = Ask<IZOgmWriter>(m_pWriter, IID_IZOgmWriter)) {
        if (m_pSetting)
            writer->SetConfig(&m_pSetting->writerConfig);
        writer->EnableClock(1);
        writer->Release();
    }
    if (IZWriterSettings* settings = Ask<IZWriterSettings>(m_pWriter, IID_IZWriterSettings)) {
        // Rate mode 2 starts the writer on the first of two passes. Every other mode writes in a
        // single pass.
        const bool twoPass = m_pSetting && m_pSetting->writerConfig.videoRateMode == 2;
        settings->SetPassMode(twoPass ? ZWRITER_PASS_FIRST : ZWRITER_PASS_SINGLE);
        settings->Release();
    }
    return hr;
}

int CGraphOgmWriter::Build(CZevCastSource* source, IZOggStream* streamSink)
{
    // With no video fourcc, the video filter is removed from the graph and released for this
    // build. A zero audio encoding does the same to the audio filter.
    if (m_pSetting && m_pSetting->writerConfig.videoFourcc == 0)
        RemoveAndRelease(m_pVideoFilter);
    if (m_pSetting && m_pSetting->writerConfig.audioEncoding == 0)
        RemoveAndRelease(m_pAudioFilter);
    // The new sink gets its reference before the old one is released, so passing the same sink
    // again never drops its last reference.
    if (streamSink)
        streamSink->AddRef();
    SafeRelease(m_pStreamSink);
    m_pStreamSink = streamSink;
    // The writer has its output before the base build connects anything to it.
    if (IZOgmWriter* writer = Ask<IZOgmWriter>(m_pWriter, IID_IZOgmWriter)) {
        writer->SetOutput(m_pStreamSink);
        writer->Release();
    }
    m_bVideoLost = false;
    const int built = CGraphMain::Build(source, streamSink);
    // m_bVideoLost is set by ConfigureFilters when the video cannot be reconnected. A base result
    // of 0 with that flag set becomes ZEV_BUILD_FAILED, and every other result passes through
    // unchanged.
    return built == 0 && m_bVideoLost ? ZEV_BUILD_FAILED : built;
}

bool CGraphOgmWriter::BuildPreviewBranch(IPin* upstream, IPin* writerInput)
{
    CGraphBuilder builder(m_pGraph);
    // The branch starts with a tee that is created, added to the graph and fed from the upstream
    // pin. Each later step runs only while built holds.
    bool built = SUCCEEDED(FilterCreator().CreateRegistered(kClsidInfTee, IID_IBaseFilter,
                                                            reinterpret_cast<void**>(&m_pTee))) &&
                 m_pTee && SUCCEEDED(m_pGraph->AddFilter(m_pTee, ZEV_NAME_INF_TEE)) &&
                 SUCCEEDED(builder.ConnectToFilter(upstream, m_pTee, nullptr));
    if (built) {
        // The ZVF converter is tried first and the system converter second. AddFilter results are
        // not checked here, so only the creation decides.
        if (SUCCEEDED(FilterCreator().Create(L"ZVF.ax", CLSID_ZVideoFilter, IID_IBaseFilter,
                                             reinterpret_cast<void**>(&m_pConverter))))
            m_pGraph->AddFilter(m_pConverter, ZEV_NAME_ZVF_CONVERTER);
        else if (SUCCEEDED(FilterCreator().CreateRegistered(kClsidColorConverter, IID_IBaseFilter,
                                                            reinterpret_cast<void**>(&m_pConverter))) &&
                 m_pConverter)
            m_pGraph->AddFilter(m_pConverter, ZEV_NAME_SYSTEM_CONVERTER);
        else
            m_pConverter = nullptr;
        built = m_pConverter != nullptr;
    }
    if (built) {
        built = SUCCEEDED(FilterCreator().CreatePresenter(m_hVideoWnd, &m_pPresenter)) && m_pPresenter &&
                SUCCEEDED(m_pPresenter->CreateRenderer(&m_pVMR)) && m_pVMR;
        if (built) {
            IBaseFilter* named = nullptr;
            // The renderer is added only when the graph holds no filter of that name that is the
            // renderer itself, so it is never added twice. FindFilterByName returns a reference,
            // which is released below.
            if (FAILED(m_pGraph->FindFilterByName(ZEV_NAME_VMR9, &named)) || named != m_pVMR)
                built = SUCCEEDED(m_pGraph->AddFilter(m_pVMR, ZEV_NAME_VMR9));
            SafeRelease(named);
        }
    }
    if (built) {
        IPin* teeOut = FindUnconnectedPin(m_pTee, PINDIR_OUTPUT);
        built = teeOut && SUCCEEDED(builder.ConnectToFilter(teeOut, m_pConverter, nullptr));
        // The preview may lose frames; the broadcast beside it never waits for it.
        if (built) {
            if (IZcTeeOutput* preview = Ask<IZcTeeOutput>(teeOut, IID_IZcTeeOutput)) {
                // Only the preview output is set to drop samples, so the tee output that feeds the
                // writer stays unaffected.
                preview->SetDropWhenBehind(TRUE);
                preview->Release();
            }
        }
    }
    if (built) {
        IPin* converterOut = FindUnconnectedPin(m_pConverter, PINDIR_OUTPUT);
        IPin* rendererIn = FindUnconnectedPin(m_pVMR, PINDIR_INPUT);
        // ConnectDirect adds no intermediate filters, so the converter must already output a type
        // the renderer accepts.
        built = converterOut && rendererIn && SUCCEEDED(m_pGraph->ConnectDirect(converterOut, rendererIn, nullptr));
    }
    if (built) {
        InstallPresenterObjects(m_pGraphWrapper, m_pPresenter, &m_pVideoWindow, &m_pBasicVideo);
        // The Infinite Pin Tee offers a new unconnected output after each connection. This second
        // pin is the one that goes to the writer, and it is connected last.
        IPin* teeOut = FindUnconnectedPin(m_pTee, PINDIR_OUTPUT);
        built = teeOut && SUCCEEDED(m_pGraph->ConnectDirect(teeOut, writerInput, nullptr));
    }
    // Any failed step tears down the tee, converter, presenter and renderer together, so the
    // caller can rejoin upstream and writer directly.
    if (!built)
        ReleasePreview();
    return built;
}

int CGraphOgmWriter::ConfigureFilters(DWORD flags)
{
    // Any branch from an earlier configuration is taken down before the writer's video input is
    // looked up.
    ReleasePreview();
    IPin* writerInput = nullptr;
    IPin* upstream = nullptr;
    if (!FindVideoInput(m_pWriter, &writerInput, &upstream)) {
        // No video reaches the writer: the list Build checks stays empty and the source is refused.
        ClearFilterList();
        return 1;
    }
    // Both ends are freed so that the branch can take their places.
    m_pGraph->Disconnect(upstream);
    m_pGraph->Disconnect(writerInput);
    if (!BuildPreviewBranch(upstream, writerInput)) {
        // Without its preview the cast goes on: the video goes to the writer as it did before.
        if (FAILED(m_pGraph->ConnectDirect(upstream, writerInput, nullptr)) &&
            FAILED(m_pGraph->Connect(upstream, writerInput)))
            m_bVideoLost = true;
    }
    // These are the references that FindVideoInput handed out.
    upstream->Release();
    writerInput->Release();

    const int result = CGraphMain::ConfigureFilters(flags);
    // m_pVMR is non-null only when BuildPreviewBranch succeeded, because ReleasePreview clears it
    // on failure.
    if (m_pVMR)
        HandOverPreview();
    PlaceVideoWindow();
    return result;
}

void CGraphOgmWriter::HandOverPreview()
{
    // When the writer exposes a clock, that clock becomes the sync source of both the graph and
    // the renderer.
    IReferenceClock* clock = Ask<IReferenceClock>(m_pWriter, IID_IReferenceClock);
    if (clock) {
        if (IMediaFilter* graph = Ask<IMediaFilter>(m_pGraph, IID_IMediaFilter)) {
            graph->SetSyncSource(clock);
            graph->Release();
        }
        m_pVMR->SetSyncSource(clock);
        clock->Release();
    }
    // GetInputPin returns a reference, which is dropped at once. The pin only shows that the
    // renderer has an input before the writer's own preview is hidden.
    if (IPin* input = GetInputPin(m_pVMR, 0)) {
        input->Release();
        HideWriterPreview();
    }
}

void CGraphOgmWriter::HideWriterPreview()
{
    if (IVideoWindow* window = Ask<IVideoWindow>(m_pWriter, IID_IVideoWindow)) {
        window->put_AutoShow(OAFALSE);
        window->put_Visible(OAFALSE);
        window->put_WindowState(SW_HIDE);
        window->Release();
    }
    if (IZWriterSettings* settings = Ask<IZWriterSettings>(m_pWriter, IID_IZWriterSettings)) {
        settings->SetPreview(0);
        settings->Release();
    }
}

LONGLONG CGraphOgmWriter::GetCurrentPosition()
{
    LONGLONG position = 0;
    // The position is the writer's. It is 0 when the writer lacks IMediaSeeking or the call fails.
    if (IMediaSeeking* seeking = Ask<IMediaSeeking>(m_pWriter, IID_IMediaSeeking)) {
        if (FAILED(seeking->GetCurrentPosition(&position)))
            position = 0;
        seeking->Release();
    }
    return position;
}

bool CGraphOgmWriter::SetPreviewVisible(bool visible)
{
    // The flag is stored whether or not a renderer exists, and the method always returns true.
    m_bPreviewVisible = visible ? 1 : 0;
    if (m_pVMR) {
        // The wrapper answers E_NOTIMPL: only the flag counts, the engine window shows the picture.
        if (IVideoWindow* window = Ask<IVideoWindow>(m_pGraph, IID_IVideoWindow)) {
            window->put_Visible(visible ? OATRUE : OAFALSE);
            window->Release();
        }
    }
    return true;
}

bool CGraphOgmWriter::IsPreviewVisible()
{
    return m_bPreviewVisible != 0;
}
