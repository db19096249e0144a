/*
 * Plays a source into the cast engine window through a renderless VMR-9 fed by the studio's
 * presenter, with the sound muted, and hands building, positioning and starting to CGraphMain.
 * CreateGraph first drops what an earlier graph left, then makes the VMR graph builder wrapper
 * along with the graph. CreateOutputFilter makes the presenter, has it make the renderer, puts
 * that renderer into the graph under the VMR-9 name and installs the presenter's window and
 * basic-video objects into the wrapper. ReleasePreview undoes this in reverse, and Reset and the
 * destructor both run it.
 */
#include "CGraphPreview.h"

#include "CGraphOgmWriter.h"
#include "CVMRGraphBuilder.h"
#include "DShowHelpers.h"
#include "VMR9AllocatorPresenter.h"

CGraphPreview::CGraphPreview(CZevCastSetting* setting) : CGraphMain(setting) {}

CGraphPreview::~CGraphPreview()
{
    ReleasePreview();
}

// The wrapper forgets the window and basic-video objects before they are released, so it never
// points at a freed object. Each pointer is nulled after its release, so a second call does
// nothing.
void CGraphPreview::ReleasePreview()
{
    if (m_pGraphWrapper) {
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
    // The renderer leaves the graph only while the graph still exists; the reference is dropped in
    // either case.
    if (m_pRenderer && m_pGraph)
        m_pGraph->RemoveFilter(m_pRenderer);
    SafeRelease(m_pRenderer);
    if (m_pGraphWrapper) {
        m_pGraphWrapper->NonDelegatingRelease();
        m_pGraphWrapper = nullptr;
    }
}

BOOL CGraphPreview::Init(HWND videoWindow, HWND notifyWindow)
{
    return CGraphMain::Init(videoWindow, notifyWindow) ? TRUE : FALSE;
}

void CGraphPreview::Reset()
{
    // The graph stops before its renderer and presenter go, and only then does the base reset run.
    Stop();
    ReleasePreview();
    CGraphMain::Reset();
}

HRESULT CGraphPreview::CreateGraph()
{
    // Init runs the base's reset alone: what an earlier graph left goes with it.
    ReleasePreview();
    return CreateVMRGraphBuilder(&m_pGraphWrapper, &m_pGraph);
}

HRESULT CGraphPreview::CreateOutputFilter(IGraphBuilder* graph)
{
    // Each step runs only if the one before succeeded. A presenter that gives no renderer counts
    // as a failure, and the failure path below removes what was made so that a retry starts empty.
    HRESULT hr = FilterCreator().CreatePresenter(m_hVideoWnd, &m_pPresenter);
    if (SUCCEEDED(hr))
        hr = m_pPresenter ? m_pPresenter->CreateRenderer(&m_pRenderer) : E_FAIL;
    if (SUCCEEDED(hr) && !m_pRenderer)
        hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        IBaseFilter* named = nullptr;
        // The renderer is added only when no filter holds the VMR-9 name or a different filter
        // holds it, so calling again with the same renderer does not add it twice.
        if (FAILED(graph->FindFilterByName(ZEV_NAME_VMR9, &named)) || named != m_pRenderer)
            hr = graph->AddFilter(m_pRenderer, ZEV_NAME_VMR9);
        SafeRelease(named);
    }
    if (SUCCEEDED(hr)) {
        // The graph's picture is the presenter's from the start: the source renders into this VMR-9.
        InstallPresenterObjects(m_pGraphWrapper, m_pPresenter, &m_pVideoWindow, &m_pBasicVideo);
        return hr;
    }
    SafeRelease(m_pPresenter);
    if (m_pRenderer) {
        graph->RemoveFilter(m_pRenderer);
        SafeRelease(m_pRenderer);
    }
    return hr;
}

int CGraphPreview::Build(CZevCastSource* source, IZOggStream* streamSink)
{
    return CGraphMain::Build(source, streamSink);
}

int CGraphPreview::ConfigureFilters(DWORD flags)
{
    // Muted before the base configures the filters.
    SetVolume(0);
    return CGraphMain::ConfigureFilters(flags);
}

LONGLONG CGraphPreview::GetCurrentPosition()
{
    return CGraphMain::GetCurrentPosition();
}

bool CGraphPreview::SetPreviewVisible(bool visible)
{
    // The flag is kept even without a renderer. The window is shown or hidden only when there is
    // one, and the result is true either way.
    m_bPreviewVisible = visible ? 1 : 0;
    if (m_pRenderer) {
        if (IVideoWindow* window = Ask<IVideoWindow>(m_pGraph, IID_IVideoWindow)) {
            window->put_Visible(visible ? OATRUE : OAFALSE);
            window->Release();
        }
    }
    return true;
}

bool CGraphPreview::IsPreviewVisible()
{
    return m_bPreviewVisible != 0;
}
