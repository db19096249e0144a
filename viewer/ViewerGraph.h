// The viewer's playback graph: the player's video and audio filters and its network source, loaded
// from the viewer module's own folder, rendered by the pipeline's graph builder. Progress goes to
// the notify window as the WM_ZM_PLAYBACK_* messages. Everything runs on the hosting page's thread.
//
// A namespace of its own: the pipeline's graph base has the same class name.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "framework.h"

class ModuleCache;
class CGraphBuilder;

// What the host asked to play.
class CZCViewerSource {
public:
    virtual ~CZCViewerSource() = default;
    CString url;
    int kind = 0; // 0 from IZCViewer::Open
};

namespace zcviewer {

// Playback states.
enum : int {
    STATE_CLOSED = 0,
    STATE_STOPPED = 2,
    STATE_PAUSED = 3,
    STATE_PLAYING = 4,
    STATE_BUFFERING = 5,
};

// wParam of WM_ZM_PLAYBACK_ERROR. The codes are the host's contract.
enum : long {
    ERR_GRAPH = static_cast<long>(0x80000002),
    ERR_VIDEO_FILTER = static_cast<long>(0x80000003),
    ERR_AUDIO_FILTER = static_cast<long>(0x80000004),
    ERR_ADD_VIDEO_FILTER = static_cast<long>(0x80000006),
    ERR_ADD_AUDIO_FILTER = static_cast<long>(0x80000007),
    ERR_SOURCE = static_cast<long>(0x80000008),
    ERR_MEDIA_KIND = static_cast<long>(0x80000009),
    ERR_OPEN_FAILED = static_cast<long>(0x80000051), // returned by Open, never posted
    ERR_RUN = static_cast<long>(0x80000052),
    ERR_STOP = static_cast<long>(0x80000053),
    ERR_LOAD = static_cast<long>(0x80000054),
    ERR_RENDER = static_cast<long>(0x80000055),
    ERR_NO_SOURCE_PINS = -2,
};

// wParam of WM_ZM_PLAYBACK_EOF.
enum : long {
    EOF_NORMAL = 0,
    EOF_ABORT = static_cast<long>(0x80000E10),
};

// The outside filters, by module file and class, and their names in the graph.
struct SFilterIdentity {
    LPCWSTR module;
    const CLSID* clsid;
    LPCWSTR name;
};
extern const SFilterIdentity kVideoFilter;
extern const SFilterIdentity kAudioFilter;
extern const SFilterIdentity kNetworkSource;
// The filters' private interfaces, answered by GetInterface.
extern const IID IID_ZVideoFilterPrivate;
extern const IID IID_ZAudioFilterPrivate;

// Whether a URL may be probed and played at all: "http://", "www.", "ogms://" or "avis://" in any
// case, read as the http URL the probes ask for, on a service host (a web or session host of the
// HKLM allow-list, as for every stream the system plays). Nothing else can hold a network stream;
// opening a page's local or UNC path would tell the page which files exist or send the member's
// credentials to another server, and any other host would let a page make the member's machine
// probe addresses of its choosing.
bool IsNetworkUrl(LPCWSTR url);

// Where the picture goes in a client area: with keepAspect and a known native size, the largest
// rectangle of the picture's shape, centred; otherwise the whole area. left, top, width, height.
struct SVideoPlace {
    int left, top, width, height;
};
SVideoPlace ComputeVideoPlace(int nativeWidth, int nativeHeight, int clientWidth, int clientHeight, bool keepAspect);

class CGraphMain {
public:
    // The modules made here stay in the cache until the viewer's last object goes.
    explicit CGraphMain(ModuleCache& cache);
    CGraphMain(const CGraphMain&) = delete;
    CGraphMain& operator=(const CGraphMain&) = delete;
    virtual ~CGraphMain();

    void SetModuleInstance(HINSTANCE instance) { m_hModule = instance; }
    // Nonzero when the graph and both filters were made (the filters may still be outside it).
    BOOL CreateGraph(HWND videoWindow, HWND notifyWindow);
    // 0, ERR_NO_SOURCE_PINS or ERR_OPEN_FAILED (the failure itself was posted).
    long Open(const CZCViewerSource* source);
    HRESULT AddNetworkSource(CGraphBuilder& builder, const CZCViewerSource* source);
    HRESULT Play() { return RunOrPause(FALSE); }
    HRESULT RunOrPause(BOOL pause);
    HRESULT Stop();
    void Close();

    bool SetState(int state, LPARAM lParam = 0);
    void PostError(long code);
    BOOL PlaceVideoWindow();
    BOOL AttachVideoWindow();
    void AfterRender();
    // Lent: no reference is added; valid while the graph holds the object.
    void* GetInterface(REFIID iid);
    void SetVolume(int level);
    // 0 when any pin of the filter is connected, 1 otherwise.
    static int CheckFilterConnected(IBaseFilter* filter);

    int GetState() const { return m_nState; }
    int GetMediaKind() const { return m_nMediaKind; }
    int GetVideoWidth() const { return m_nVideoWidth; }
    int GetVideoHeight() const { return m_nVideoHeight; }
    BOOL GetKeepAspect() const { return m_bKeepAspect; }
    void SetKeepAspect(BOOL keep) { m_bKeepAspect = keep; }
    IGraphBuilder* GetGraph() const { return m_pGraph; }
    IBaseFilter* GetVideoFilter() const { return m_pVideoFilter; }
    IBaseFilter* GetAudioFilter() const { return m_pAudioFilter; }
    IBaseFilter* GetSourceFilter() const { return m_pSourceFilter; }
    // Only the playback object's event handler moves the state without posting through SetState.
    void StoreState(int state) { m_nState = state; }
    HWND GetNotifyWindow() const { return m_hNotifyWnd; }

private:
    HRESULT CreateOutsideFilter(const SFilterIdentity& id, bool fallBackToRegistered, IBaseFilter** filter);
    void Post(UINT message, WPARAM wParam);

    ModuleCache& m_cache;
    int m_nMediaKind = -1;
    int m_nState = STATE_CLOSED;
    int m_nVideoWidth = 0;
    int m_nVideoHeight = 0;
    HINSTANCE m_hModule = nullptr;
    HWND m_hVideoWnd = nullptr;
    HWND m_hNotifyWnd = nullptr;
    CString m_sSourceUrl;
    int m_nSourceKind = 0;
    BOOL m_bKeepAspect = TRUE;
    IGraphBuilder* m_pGraph = nullptr;
    IBaseFilter* m_pVideoFilter = nullptr;
    IBaseFilter* m_pAudioFilter = nullptr;
    IBaseFilter* m_pSourceFilter = nullptr;
};

}  // namespace zcviewer
