// The viewer object: a child window in the host's page that plays one stream, behind IZCViewer,
// telling the host about state, end and errors through its IZCViewerSink.
#pragma once

#include "ComWindow.h"
#include "ViewerGraph.h"
#include "ViewerMessages.h"
#include "ViewerModule.h"
#include "ZCViewer.h"

// The playback object: the graph, what it plays, and the volume the host chose.
class CZCViewer {
public:
    CZCViewer();
    ~CZCViewer();
    CZCViewer(const CZCViewer&) = delete;
    CZCViewer& operator=(const CZCViewer&) = delete;

    // 0 when the window is not one; else 1 whatever the graph reports (it posts its failures).
    int Open(HWND window, const CZCViewerSource& source);
    void OpenGraph();
    void Close();
    HRESULT OnGraphEvent();
    // The picture's place in the window; empty when the graph has no video window.
    RECT GetVideoRect();

    int GetVolume() const { return m_nVolume; }
    void SetVolume(int volume);
    int GetMute() const { return m_bMute; }
    void SetMute(int mute);
    LONGLONG GetPosition();

    zcviewer::CGraphMain& Graph() { return *m_pGraph; }
    void SetModuleInstance(HINSTANCE instance) { m_hModule = instance; }

private:
    zcviewer::CGraphMain* m_pGraph;
    CZCViewerSource m_source;
    HWND m_hVideoWnd = nullptr;
    HINSTANCE m_hModule = nullptr;
    int m_nVolume = 50;
    int m_bMute = 0;
    // Before the first mute, unmuting gives back the volume a viewer starts with.
    int m_nSavedVolume = 50;
};

using CViewerWinTraits = CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0>;

class CViewerMain : public CWindowImpl<CViewerMain, CWindow, CViewerWinTraits>, public ZUnknown, public IZCViewer {
public:
    static constexpr LPCWSTR kWindowName = L"ZCViewer1.x";
    static CWndClassInfo& GetWndClassInfo();
    // Called by the last viewer, after its window is gone: a module unloaded and loaded again must
    // not find the class pointing into its old code.
    static void UnregisterWindowClass();

    static HRESULT CreateInstance(IUnknown* outer, IUnknown** result);

    explicit CViewerMain(IUnknown* outer);
    ~CViewerMain() override;

    // The object's identity: IUnknown and IZCViewer.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IZCViewer; its IUnknown part forwards to the owner.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); }
    ULONG STDMETHODCALLTYPE AddRef() override { return GetOwner()->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return GetOwner()->Release(); }
    HRESULT STDMETHODCALLTYPE Create(DWORD style, DWORD exStyle, int x, int y, int width, int height, HWND parent) override;
    HRESULT STDMETHODCALLTYPE Destroy() override;
    HRESULT STDMETHODCALLTYPE Move(int x, int y, int width, int height, BOOL repaint) override;
    HRESULT STDMETHODCALLTYPE Open(BSTR url) override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE Play() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE GetVolume(int* volume) override;
    HRESULT STDMETHODCALLTYPE SetVolume(int volume) override;
    HRESULT STDMETHODCALLTYPE GetMute(int* mute) override;
    HRESULT STDMETHODCALLTYPE SetMute(int mute) override;
    HRESULT STDMETHODCALLTYPE GetPosition(LONGLONG* position) override;
    HRESULT STDMETHODCALLTYPE SetSink(IZCViewerSink* sink) override;
    HRESULT STDMETHODCALLTYPE SendCommand(BSTR command, BSTR argument1, BSTR argument2) override;

    CZCViewer& Player() { return *m_pPlayer; }

    BEGIN_MSG_MAP(CViewerMain)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_GRAPHNOTIFY, OnGraphNotify)
        MESSAGE_HANDLER(WM_ZM_PLAYBACK_READY, OnPlaybackReady)
        MESSAGE_HANDLER(WM_ZM_PLAYBACK_EOF, OnPlaybackEof)
        MESSAGE_HANDLER(WM_ZM_PLAYBACK_STATE, OnPlaybackState)
        MESSAGE_HANDLER(WM_ZM_PLAYBACK_ERROR, OnPlaybackError)
    END_MSG_MAP()

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnGraphNotify(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPlaybackReady(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPlaybackEof(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPlaybackState(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPlaybackError(UINT, WPARAM, LPARAM, BOOL&);
    void OnFinalMessage(HWND hWnd) override;

    // Calls the sink (when there is one) holding a reference to this object and to the sink: the
    // host may close the viewer and release it from inside the call.
    template <class F>
    void CallSink(F call);
    void PlaceAndRedraw();

    IZCViewerSink* m_pSink = nullptr;
    CZCViewer* m_pPlayer;
    // The last reference went during a sink call: the object goes when its window's message ends.
    bool m_bDeleteAfterMessage = false;
};
