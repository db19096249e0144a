// The graph object of the graphs that show their picture through the studio's presenter. The graph
// base keeps asking its graph for IVideoWindow and IBasicVideo to place and measure the picture;
// once a renderless VMR-9 branch is connected, the wrapper answers those two with objects that
// talk to the presenter, and everything else with the inner filter graph. Filters join the inner
// graph, so the identities differ on purpose: the wrapper is only what the graph base holds.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "VMR9AllocatorPresenter.h"
#include "dsbase.h"

// IVideoWindow whose only working call places the picture: SetWindowPosition (l, t, w, h) hands
// the presenter (l, t, l + w, t + h) as window and video rectangle. Every other call is E_NOTIMPL,
// as the presenter draws into the studio's own window and there is no renderer window to manage.
class CVMRVideoWindow : public CBaseVideoWindow {
public:
    // Holds the presenter (may be null) with a reference. The count starts at 0.
    explicit CVMRVideoWindow(IVMRAllocatorPresenter* presenter);
    ~CVMRVideoWindow() override;

    STDMETHODIMP put_Caption(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_Caption(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_WindowStyle(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_WindowStyle(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_WindowStyleEx(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_WindowStyleEx(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_AutoShow(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_AutoShow(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_WindowState(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_WindowState(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_BackgroundPalette(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_BackgroundPalette(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Visible(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_Visible(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Left(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_Left(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Width(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_Width(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Top(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_Top(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Height(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_Height(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Owner(OAHWND) override { return E_NOTIMPL; }
    STDMETHODIMP get_Owner(OAHWND*) override { return E_NOTIMPL; }
    STDMETHODIMP put_MessageDrain(OAHWND) override { return E_NOTIMPL; }
    STDMETHODIMP get_MessageDrain(OAHWND*) override { return E_NOTIMPL; }
    STDMETHODIMP get_BorderColor(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_BorderColor(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_FullScreenMode(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_FullScreenMode(long) override { return E_NOTIMPL; }
    STDMETHODIMP SetWindowForeground(long) override { return E_NOTIMPL; }
    STDMETHODIMP NotifyOwnerMessage(OAHWND, long, LONG_PTR, LONG_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP SetWindowPosition(long left, long top, long width, long height) override;
    STDMETHODIMP GetWindowPosition(long*, long*, long*, long*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMinIdealImageSize(long*, long*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMaxIdealImageSize(long*, long*) override { return E_NOTIMPL; }
    STDMETHODIMP GetRestorePosition(long*, long*, long*, long*) override { return E_NOTIMPL; }
    STDMETHODIMP HideCursor(long) override { return E_NOTIMPL; }
    STDMETHODIMP IsCursorHidden(long*) override { return E_NOTIMPL; }

private:
    IVMRAllocatorPresenter* m_pPresenter;
};

// IBasicVideo2 whose only working call is GetVideoSize, answered by the presenter.
class CVMRBasicVideo : public CBaseBasicVideo {
public:
    explicit CVMRBasicVideo(IVMRAllocatorPresenter* presenter);
    ~CVMRBasicVideo() override;

    STDMETHODIMP get_AvgTimePerFrame(REFTIME*) override { return E_NOTIMPL; }
    STDMETHODIMP get_BitRate(long*) override { return E_NOTIMPL; }
    STDMETHODIMP get_BitErrorRate(long*) override { return E_NOTIMPL; }
    STDMETHODIMP get_VideoWidth(long*) override { return E_NOTIMPL; }
    STDMETHODIMP get_VideoHeight(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_SourceLeft(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_SourceLeft(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_SourceWidth(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_SourceWidth(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_SourceTop(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_SourceTop(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_SourceHeight(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_SourceHeight(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DestinationLeft(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_DestinationLeft(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DestinationWidth(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_DestinationWidth(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DestinationTop(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_DestinationTop(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DestinationHeight(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_DestinationHeight(long*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSourcePosition(long, long, long, long) override { return E_NOTIMPL; }
    STDMETHODIMP GetSourcePosition(long*, long*, long*, long*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSourcePosition() override { return E_NOTIMPL; }
    STDMETHODIMP SetDestinationPosition(long, long, long, long) override { return E_NOTIMPL; }
    STDMETHODIMP GetDestinationPosition(long*, long*, long*, long*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultDestinationPosition() override { return E_NOTIMPL; }
    STDMETHODIMP GetVideoSize(long* width, long* height) override;
    STDMETHODIMP GetVideoPaletteEntries(long, long, long*, long*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentImage(long*, long*) override { return E_NOTIMPL; }
    STDMETHODIMP IsUsingDefaultSource() override { return E_NOTIMPL; }
    STDMETHODIMP IsUsingDefaultDestination() override { return E_NOTIMPL; }
    STDMETHODIMP GetPreferredAspectRatio(long*, long*) override { return E_NOTIMPL; }

private:
    IVMRAllocatorPresenter* m_pPresenter;
};

class CVMRGraphBuilder : public CUnknown, public IGraphBuilder {
public:
    // Makes the inner filter graph; *phr is that creation's result. The count starts at 0.
    CVMRGraphBuilder(LPUNKNOWN outer, HRESULT* phr);
    ~CVMRGraphBuilder() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Installs (null removes) what answers IVideoWindow and IBasicVideo; each is held with a
    // reference and replaces the one before.
    void SetVideoWindow(IVideoWindow* window);
    void SetBasicVideo(IBasicVideo* video);
    IGraphBuilder* Inner() const { return m_pInner; }

    // IFilterGraph
    STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* filter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** enumerator) override;
    STDMETHODIMP FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
    STDMETHODIMP ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP Reconnect(IPin* pin) override;
    STDMETHODIMP Disconnect(IPin* pin) override;
    STDMETHODIMP SetDefaultSyncSource() override;
    // IGraphBuilder
    STDMETHODIMP Connect(IPin* out, IPin* in) override;
    STDMETHODIMP Render(IPin* out) override;
    STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR playList) override;
    STDMETHODIMP AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override;
    STDMETHODIMP SetLogFile(DWORD_PTR file) override;
    STDMETHODIMP Abort() override;
    STDMETHODIMP ShouldOperationContinue() override;

private:
    IGraphBuilder* m_pInner = nullptr;
    IVideoWindow* m_pVideoWindow = nullptr;
    IBasicVideo* m_pBasicVideo = nullptr;
};

// A new wrapper: *wrapper and *graph (its IGraphBuilder) hold one reference each.
HRESULT CreateVMRGraphBuilder(CVMRGraphBuilder** wrapper, IGraphBuilder** graph);
// Makes the two video objects on the presenter and installs them in the wrapper, replacing earlier
// ones; *window and *video hold one reference each (earlier ones there are released).
void InstallPresenterObjects(CVMRGraphBuilder* wrapper, IVMRAllocatorPresenter* presenter, CVMRVideoWindow** window,
                             CVMRBasicVideo** video);
