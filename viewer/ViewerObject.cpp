/*
 * Wraps the playback graph in a viewer COM object that owns a child window. CZCViewer owns one
 * CGraphMain and opens sources into it, using its window as both video and notify window. It keeps
 * volume and mute, and turns graph events into WM_ZM_PLAYBACK_* messages posted back to that
 * window. CViewerMain forwards its IZCViewer methods to the player and calls the host's sink from
 * its message handlers through CallSink. The last viewer to go frees the module cache and
 * unregisters the window class.
 */
#include "ViewerObject.h"

#include "DShowHelpers.h"
#include "ViewerMessages.h"

#include <algorithm>
#include <cwchar>
#include <new>

using zcviewer::CGraphMain;

// ---------------------------------------------------------------------------------------------
// CZCViewer

CZCViewer::CZCViewer() : m_pGraph(new CGraphMain(zcviewer::ViewerModuleCache())) {}

CZCViewer::~CZCViewer()
{
    m_pGraph->Stop();
    m_pGraph->Close();
    delete m_pGraph;
}

int CZCViewer::Open(HWND window, const CZCViewerSource& source)
{
    // Returns 0 only for a missing or dead window; a graph that fails to open does not change the
    // result.
    if (!window || !::IsWindow(window))
        return 0;
    m_hVideoWnd = window;
    m_source.url = source.url;
    m_source.kind = source.kind;
    OpenGraph();
    return 1;
}

void CZCViewer::OpenGraph()
{
    m_pGraph->SetModuleInstance(m_hModule);
    // The viewer's own window receives both the picture and the progress messages.
    if (!m_pGraph->CreateGraph(m_hVideoWnd, m_hVideoWnd))
        return;
    // ERR_NO_SOURCE_PINS and ERR_OPEN_FAILED are both negative, so either one skips the volume
    // setup.
    if (m_pGraph->Open(&m_source) < 0)
        return;
    // A newly opened graph gets the kept volume, clamped to 0..100, and starts unmuted.
    m_nVolume = std::clamp(m_nVolume, 0, 100);
    m_pGraph->SetVolume(m_nVolume);
    m_bMute = 0;
}

void CZCViewer::Close()
{
    m_pGraph->Stop();
    m_pGraph->Close();
}

void CZCViewer::SetVolume(int volume)
{
    // Setting a volume also ends mute. After SetVolume(150), the volume is 100, and a later
    // SetMute(0) leaves it there rather than restoring a saved level.
    m_nVolume = std::clamp(volume, 0, 100);
    m_pGraph->SetVolume(m_nVolume);
    m_bMute = 0;
}

void CZCViewer::SetMute(int mute)
{
    // Only a change of state moves the saved volume: a second mute must not save the silence, and
    // an unmute without a mute must not take the volume away.
    if (mute && !m_bMute) {
        // Example: at volume 60, SetMute(1) saves 60 and sets 0; SetMute(0) then restores 60.
        m_nSavedVolume = m_nVolume;
        m_nVolume = 0;
    } else if (!mute && m_bMute) {
        m_nVolume = std::clamp(m_nSavedVolume, 0, 100);
    }
    m_pGraph->SetVolume(m_nVolume);
    m_bMute = mute;
}

LONGLONG CZCViewer::GetPosition()
{
    // A borrowed pointer, not released here. The result is 0 when seeking is unavailable or the
    // query fails; otherwise it is in the seeking interface's current time format.
    auto* seeking = static_cast<IMediaSeeking*>(m_pGraph->GetInterface(IID_IMediaSeeking));
    LONGLONG position = 0;
    if (!seeking || FAILED(seeking->GetCurrentPosition(&position)))
        return 0;
    return position;
}

HRESULT CZCViewer::OnGraphEvent()
{
    // Returns E_FAIL without a graph and 0 when no event interface is offered; otherwise it
    // returns the last FreeEventParams result.
    if (!m_pGraph->GetGraph())
        return E_FAIL;
    IMediaEventEx* events = nullptr;
    if (FAILED(m_pGraph->GetGraph()->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events))) || !events)
        return 0;
    HRESULT result = 0;
    long code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // A zero timeout drains only the events already queued and never blocks the window's thread.
    while (events->GetEvent(&code, &param1, &param2, 0) == S_OK) {
        const HWND notify = m_pGraph->GetNotifyWindow();
        switch (code) {
        // Completion and abort both end playback. The EOF code tells the host which one happened,
        // and then the graph is stopped.
        case EC_COMPLETE:
        case EC_ERRORABORT:
            if (notify)
                ::PostMessageW(notify, WM_ZM_PLAYBACK_EOF,
                               static_cast<WPARAM>(static_cast<ULONG>(code == EC_COMPLETE ? zcviewer::EOF_NORMAL
                                                                                          : zcviewer::EOF_ABORT)),
                               0);
            m_pGraph->Stop();
            break;
        case EC_BUFFERING_DATA: {
            const int state = m_pGraph->GetState();
            int next = state;
            // A param1 of 1 starts buffering. Any other value returns to playing, but only from
            // buffering, so a stopped or paused graph keeps its state: playing, then 1, gives
            // buffering; then 0 gives playing.
            if (param1 == 1)
                next = zcviewer::STATE_BUFFERING;
            else if (state == zcviewer::STATE_BUFFERING)
                next = zcviewer::STATE_PLAYING;
            if (next != state) {
                m_pGraph->StoreState(next);
                if (notify)
                    ::PostMessageW(notify, WM_ZM_PLAYBACK_STATE, static_cast<WPARAM>(next), 0);
            }
            break;
        }
        default:
            break;
        }
        // Every event taken must have its parameters freed, whatever its code.
        result = events->FreeEventParams(code, param1, param2);
    }
    events->Release();
    return result;
}

RECT CZCViewer::GetVideoRect()
{
    RECT rect = {};
    // Placing first makes the rectangle match the current client size. An empty rectangle comes
    // back when placement fails or the video window interface is unavailable.
    if (!m_pGraph->PlaceVideoWindow())
        return rect;
    auto* window = static_cast<IVideoWindow*>(m_pGraph->GetInterface(IID_IVideoWindow));
    long left = 0, top = 0, width = 0, height = 0;
    if (window && SUCCEEDED(window->GetWindowPosition(&left, &top, &width, &height)))
        rect = {left, top, left + width, top + height};
    return rect;
}

// ---------------------------------------------------------------------------------------------
// CViewerMain

CWndClassInfo& CViewerMain::GetWndClassInfo()
{
    // Uses a black background brush and the arrow cursor. The static keeps the registered atom
    // across viewers until UnregisterWindowClass clears it.
    static CWndClassInfo wc = {{sizeof(WNDCLASSEXW), CS_HREDRAW | CS_VREDRAW, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)), nullptr, kWindowName, nullptr},
                               reinterpret_cast<LPCWSTR>(IDC_ARROW), 0, {}};
    return wc;
}

void CViewerMain::UnregisterWindowClass()
{
    CWndClassInfo& wc = GetWndClassInfo();
    if (!wc.m_atom)
        return;
    // The module that contains wc, found without adding a reference.
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&wc), &self);
    ::UnregisterClassW(kWindowName, self);
    // Zeroed so that a later viewer's window creation registers the class again.
    wc.m_atom = 0;
}

HRESULT CViewerMain::CreateInstance(IUnknown* outer, IUnknown** result)
{
    if (!result)
        return E_POINTER;
    // The non-delegating unknown goes out without a reference; the class factory adds the first
    // one.
    auto* viewer = new (std::nothrow) CViewerMain(outer);
    *result = viewer ? viewer->GetNonDelegatingUnknown() : nullptr;
    return viewer ? S_OK : E_OUTOFMEMORY;
}

CViewerMain::CViewerMain(IUnknown* outer) : ZUnknown(outer), m_pPlayer(new CZCViewer)
{
    zcviewer::AddViewer();
}

CViewerMain::~CViewerMain()
{
    // The window goes first, while the player still exists, because OnDestroy closes the player.
    // The shared cache and window class are released only by the last viewer, after its window is
    // gone.
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
    delete m_pPlayer;
    if (zcviewer::RemoveViewer() == 0) {
        FreeModuleCache();
        UnregisterWindowClass();
    }
    if (m_pSink)
        m_pSink->Release();
}

HRESULT STDMETHODCALLTYPE CViewerMain::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv && riid == IID_IZCViewer) {
        // The reference goes through the interface handed out: to the outer object when aggregated.
        IZCViewer* viewer = this;
        viewer->AddRef();
        *ppv = viewer;
        return S_OK;
    }
    return ZUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CViewerMain::Create(DWORD style, DWORD exStyle, int x, int y, int width, int height,
                                              HWND parent)
{
    // Returns S_FALSE when the window already exists; the rectangle is built from position and
    // size.
    if (m_hWnd)
        return S_FALSE;
    const RECT rect = {x, y, x + width, y + height};
    if (!CWindowImpl::Create(parent, rect, kWindowName, style, exStyle))
        return E_FAIL;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CViewerMain::Destroy()
{
    if (m_hWnd)
        DestroyWindow();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CViewerMain::Move(int x, int y, int width, int height, BOOL repaint)
{
    if (m_hWnd)
        MoveWindow(x, y, width, height, repaint);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CViewerMain::Open(BSTR url)
{
    // Open needs the window from Create, because the graph draws into it and posts to it.
    if (!m_hWnd || !url)
        return E_FAIL;
    CZCViewerSource source;
    source.url = url;
    source.kind = 0;
    if (!m_pPlayer->Open(m_hWnd, source))
        return E_FAIL;
    PlaceAndRedraw();
    return S_OK;
}

void CViewerMain::PlaceAndRedraw()
{
    // RDW_UPDATENOW repaints at once, erasing through OnEraseBackground.
    m_pPlayer->Graph().PlaceVideoWindow();
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

HRESULT STDMETHODCALLTYPE CViewerMain::Close()
{
    m_pPlayer->Close();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CViewerMain::Play()
{
    m_pPlayer->Graph().Play();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CViewerMain::Stop()
{
    m_pPlayer->Graph().Stop();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CViewerMain::GetVolume(int* volume)
{
    *volume = m_pPlayer->GetVolume();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CViewerMain::SetVolume(int volume)
{
    m_pPlayer->SetVolume(volume);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CViewerMain::GetMute(int* mute)
{
    *mute = m_pPlayer->GetMute();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CViewerMain::SetMute(int mute)
{
    m_pPlayer->SetMute(mute);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CViewerMain::GetPosition(LONGLONG* position)
{
    *position = m_pPlayer->GetPosition();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CViewerMain::SetSink(IZCViewerSink* sink)
{
    // AddRef comes before Release, so passing the current sink again never drops it to zero; null
    // clears the sink.
    if (sink)
        sink->AddRef();
    if (m_pSink)
        m_pSink->Release();
    m_pSink = sink;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CViewerMain::SendCommand(BSTR, BSTR, BSTR)
{
    return S_OK;
}

template <class F>
void CViewerMain::CallSink(F call)
{
    // The sink and the viewer's own count are both held across the call, so a host that releases
    // either inside it cannot free one mid-call.
    IZCViewerSink* sink = m_pSink;
    if (!sink)
        return;
    sink->AddRef();
    NonDelegatingAddRef();
    call(sink);
    sink->Release();
    if (DropReferenceIsLast()) {
        // The host let go of the viewer from inside the call: the object can go only once this
        // window's message is over, so the window goes first and OnFinalMessage finishes.
        m_bDeleteAfterMessage = true;
        if (m_hWnd && ::IsWindow(m_hWnd))
            ::DestroyWindow(m_hWnd);
    }
}

void CViewerMain::OnFinalMessage(HWND)
{
    // Deletes only when CallSink deferred the final release; otherwise the COM references own the
    // object.
    if (m_bDeleteAfterMessage)
        delete this;
}

LRESULT CViewerMain::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    m_pPlayer->SetModuleInstance(zcviewer::ModuleInstance());
    return 0;
}

LRESULT CViewerMain::OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
{
    // Closes the player here, while the window it plays into still exists.
    m_pPlayer->Close();
    return 0;
}

LRESULT CViewerMain::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    m_pPlayer->Graph().PlaceVideoWindow();
    return 0;
}

LRESULT CViewerMain::OnEraseBackground(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    // Closed, stopped and paused states take the default erasing. Playing and buffering fill the
    // client with black and report the background erased.
    if (m_pPlayer->Graph().GetState() <= zcviewer::STATE_PAUSED) {
        bHandled = FALSE;
        return 0;
    }
    RECT client;
    GetClientRect(&client);
    ::FillRect(reinterpret_cast<HDC>(wParam), &client, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    return 1;
}

LRESULT CViewerMain::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT client;
    GetClientRect(&client);
    ::FillRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ::EndPaint(m_hWnd, &ps);
    return 0;
}

// Drains every queued graph event; each one may post further playback messages.
LRESULT CViewerMain::OnGraphNotify(UINT, WPARAM, LPARAM, BOOL&)
{
    m_pPlayer->OnGraphEvent();
    return 0;
}

LRESULT CViewerMain::OnPlaybackReady(UINT, WPARAM, LPARAM, BOOL&)
{
    // The state now, not when the message was posted.
    CallSink([this](IZCViewerSink* sink) { sink->OnState(this, m_pPlayer->Graph().GetState()); });
    return 0;
}

LRESULT CViewerMain::OnPlaybackEof(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    CallSink([this, wParam](IZCViewerSink* sink) { sink->OnEOF(this, static_cast<long>(wParam)); });
    return 0;
}

LRESULT CViewerMain::OnPlaybackState(UINT, WPARAM, LPARAM, BOOL&)
{
    // Without a sink, the trace is skipped as well.
    if (!m_pSink)
        return 0;
    WCHAR trace[32];
    std::swprintf(trace, 32, L"State %d", m_pPlayer->Graph().GetState());
    ::OutputDebugStringW(trace);
    CallSink([this](IZCViewerSink* sink) { sink->OnState(this, m_pPlayer->Graph().GetState()); });
    return 0;
}

LRESULT CViewerMain::OnPlaybackError(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    // wParam carries one of the ERR_ codes.
    CallSink([this, wParam](IZCViewerSink* sink) { sink->OnError(this, static_cast<long>(wParam)); });
    return 0;
}
