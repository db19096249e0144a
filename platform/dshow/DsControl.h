// The control interfaces of a video window filter: IVideoWindow over a CBaseWindow
// (CBaseControlWindow) and IBasicVideo2 over the filter's source and target rectangles
// (CBaseControlVideo). Both are COM sub-objects whose outer unknown is the filter; their IDispatch
// carries no type information, so scripts reach them only through the vtable.
#pragma once

#include <windows.h>
#ifndef NO_DSHOW_STRSAFE
#define NO_DSHOW_STRSAFE
#endif
#include <dshow.h>

#include "DsFilter.h"
#include "DsUnknown.h"
#include "DsWindow.h"

// A control interface whose IDispatch carries no type library: there is no type information to
// describe and no name to look up, so every name is unknown and nothing can be invoked.
template <class Interface>
class CNoTypeInfoDispatch : public Interface, public CUnknown {
public:
    CNoTypeInfoDispatch(LPCTSTR pName, LPUNKNOWN pUnk) : CUnknown(pName, pUnk) {}
    DECLARE_IUNKNOWN

    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override
    {
        CheckPointer(pctinfo, E_POINTER);
        *pctinfo = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** pptinfo) override
    {
        CheckPointer(pptinfo, E_POINTER);
        *pptinfo = nullptr;
        return DISP_E_BADINDEX;
    }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR*, UINT cNames, LCID, DISPID* rgdispid) override
    {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        CheckPointer(rgdispid, E_POINTER);
        for (UINT i = 0; i < cNames; i++)
            rgdispid[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID, REFIID riid, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return riid != IID_NULL ? DISP_E_UNKNOWNINTERFACE : DISP_E_MEMBERNOTFOUND;
    }
};

// IVideoWindow (and IDispatch) as a sub-object.
class CBaseVideoWindow : public CNoTypeInfoDispatch<IVideoWindow> {
public:
    CBaseVideoWindow(LPCTSTR pName, LPUNKNOWN pUnk);
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
};

// IBasicVideo2 (and IBasicVideo, IDispatch) as a sub-object.
class CBaseBasicVideo : public CNoTypeInfoDispatch<IBasicVideo2> {
public:
    CBaseBasicVideo(LPCTSTR pName, LPUNKNOWN pUnk);
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
};

// IVideoWindow over the window. Every method answers VFW_E_NOT_CONNECTED until the control pin
// (SetControlWindowPin) is connected, and runs under the interface lock (the filter's lock);
// calls that send messages to the window are the platform's, so the window's thread must dispatch.
class CBaseControlWindow : public CBaseVideoWindow, public CBaseWindow {
public:
    CBaseControlWindow(CBaseFilter* pFilter, CCritSec* pInterfaceLock, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);

    void SetControlWindowPin(CBasePin* pPin) { m_pPin = pPin; }
    BOOL IsAutoShowEnabled() const { return m_bAutoShow; }
    // Whether HideCursor asked for no cursor over the window.
    BOOL CursorHidden() const { return m_bCursorHidden; }
    COLORREF GetBorderColour() const { return m_BorderColour; }
    HWND GetOwnerWindow() const { return m_hwndOwner; }

    // Keyboard and mouse messages go to the message drain, when one is set.
    BOOL PossiblyEatMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    // IVideoWindow
    STDMETHODIMP put_Caption(BSTR strCaption) override;
    STDMETHODIMP get_Caption(BSTR* pstrCaption) override;
    // WS_DISABLED, WS_MINIMIZE, WS_MAXIMIZE, WS_HSCROLL and WS_VSCROLL are refused (E_INVALIDARG).
    STDMETHODIMP put_WindowStyle(long WindowStyle) override;
    STDMETHODIMP get_WindowStyle(long* WindowStyle) override;
    STDMETHODIMP put_WindowStyleEx(long WindowStyleEx) override;
    STDMETHODIMP get_WindowStyleEx(long* WindowStyleEx) override;
    // OATRUE or OAFALSE; on by default: the filter shows the window when streaming starts.
    STDMETHODIMP put_AutoShow(long AutoShow) override;
    STDMETHODIMP get_AutoShow(long* AutoShow) override;
    // A ShowWindow command; read back as SW_HIDE, SW_MINIMIZE, SW_MAXIMIZE or SW_SHOW.
    STDMETHODIMP put_WindowState(long WindowState) override;
    STDMETHODIMP get_WindowState(long* WindowState) override;
    STDMETHODIMP put_BackgroundPalette(long BackgroundPalette) override;
    STDMETHODIMP get_BackgroundPalette(long* pBackgroundPalette) override;
    STDMETHODIMP put_Visible(long Visible) override;
    STDMETHODIMP get_Visible(long* pVisible) override;
    // Window coordinates: the screen's, or the owner's client area's while owned.
    STDMETHODIMP put_Left(long Left) override;
    STDMETHODIMP get_Left(long* pLeft) override;
    STDMETHODIMP put_Width(long Width) override;
    STDMETHODIMP get_Width(long* pWidth) override;
    STDMETHODIMP put_Top(long Top) override;
    STDMETHODIMP get_Top(long* pTop) override;
    STDMETHODIMP put_Height(long Height) override;
    STDMETHODIMP get_Height(long* pHeight) override;
    // An owner makes the window its child (WS_CHILD instead of WS_POPUP); 0 makes it top-level.
    STDMETHODIMP put_Owner(OAHWND Owner) override;
    STDMETHODIMP get_Owner(OAHWND* Owner) override;
    STDMETHODIMP put_MessageDrain(OAHWND Drain) override;
    STDMETHODIMP get_MessageDrain(OAHWND* Drain) override;
    STDMETHODIMP get_BorderColor(long* Color) override;
    STDMETHODIMP put_BorderColor(long Color) override;
    // Full-screen playback is not offered: E_NOTIMPL.
    STDMETHODIMP get_FullScreenMode(long* FullScreenMode) override;
    STDMETHODIMP put_FullScreenMode(long FullScreenMode) override;
    STDMETHODIMP SetWindowForeground(long Focus) override;
    // Passes the owner's system-wide messages (palette, display, colours, activation) on.
    STDMETHODIMP NotifyOwnerMessage(OAHWND hwnd, long uMsg, LONG_PTR wParam, LONG_PTR lParam) override;
    STDMETHODIMP SetWindowPosition(long Left, long Top, long Width, long Height) override;
    STDMETHODIMP GetWindowPosition(long* pLeft, long* pTop, long* pWidth, long* pHeight) override;
    // The video's own size; VFW_E_WRONG_STATE while the filter is stopped.
    STDMETHODIMP GetMinIdealImageSize(long* pWidth, long* pHeight) override;
    STDMETHODIMP GetMaxIdealImageSize(long* pWidth, long* pHeight) override;
    STDMETHODIMP GetRestorePosition(long* pLeft, long* pTop, long* pWidth, long* pHeight) override;
    STDMETHODIMP HideCursor(long HideCursor) override;
    STDMETHODIMP IsCursorHidden(long* CursorHidden) override;

protected:
    HRESULT CheckConnected();
    // The window rectangle in the coordinates put_Left and friends use.
    RECT WindowPosition();
    HRESULT MoveTo(const RECT& rc);

    CBaseFilter* m_pFilter;
    CCritSec* m_pInterfaceLock;
    CBasePin* m_pPin;
    HWND m_hwndOwner;
    HWND m_hwndDrain;
    COLORREF m_BorderColour;
    BOOL m_bAutoShow;
    BOOL m_bCursorHidden;
    BOOL m_bBackgroundPalette;

private:
    // body() under the interface lock, once the window is connected.
    template <class Body> HRESULT Connected(Body body);
    // A property read: *pValue = value() under the same conditions.
    template <class T, class Value> HRESULT GetConnected(T* pValue, Value value);
    // An OATRUE/OAFALSE property kept in flag.
    HRESULT PutFlag(long value, BOOL& flag);
    // The window rectangle changed by edit, then moved to.
    template <class Edit> HRESULT EditPosition(Edit edit);
};

// IBasicVideo2 over the derived class's rectangles and video format. Every method answers
// VFW_E_NOT_CONNECTED until the control pin is connected and the format is known; rectangles are
// checked before they are set (the source must lie inside the video, the target must not be empty).
class CBaseControlVideo : public CBaseBasicVideo {
public:
    CBaseControlVideo(CBaseFilter* pFilter, CCritSec* pInterfaceLock, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);

    void SetControlVideoPin(CBasePin* pPin) { m_pPin = pPin; }

    // What the derived class keeps. IsDefault... answer S_OK or S_FALSE.
    virtual HRESULT SetDefaultTargetRect() = 0;
    virtual HRESULT IsDefaultTargetRect() = 0;
    virtual HRESULT SetTargetRect(RECT* pTargetRect) = 0;
    virtual HRESULT GetTargetRect(RECT* pTargetRect) = 0;
    virtual HRESULT SetDefaultSourceRect() = 0;
    virtual HRESULT IsDefaultSourceRect() = 0;
    virtual HRESULT SetSourceRect(RECT* pSourceRect) = 0;
    virtual HRESULT GetSourceRect(RECT* pSourceRect) = 0;
    // The picture now shown, as a packed DIB (GetCurrentImage).
    virtual HRESULT GetStaticImage(long* pBufferSize, long* pDIBImage) = 0;
    // The connection's format; null while there is none.
    virtual VIDEOINFOHEADER* GetVideoFormat() = 0;
    // After a rectangle changed.
    virtual HRESULT OnUpdateRectangles() { return NOERROR; }

    // EC_VIDEO_SIZE_CHANGED with the video's width and height to the graph.
    HRESULT OnVideoSizeChange();

    // IBasicVideo
    STDMETHODIMP get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) override;
    STDMETHODIMP get_BitRate(long* pBitRate) override;
    STDMETHODIMP get_BitErrorRate(long* pBitErrorRate) override;
    STDMETHODIMP get_VideoWidth(long* pVideoWidth) override;
    STDMETHODIMP get_VideoHeight(long* pVideoHeight) override;
    STDMETHODIMP put_SourceLeft(long SourceLeft) override;
    STDMETHODIMP get_SourceLeft(long* pSourceLeft) override;
    STDMETHODIMP put_SourceWidth(long SourceWidth) override;
    STDMETHODIMP get_SourceWidth(long* pSourceWidth) override;
    STDMETHODIMP put_SourceTop(long SourceTop) override;
    STDMETHODIMP get_SourceTop(long* pSourceTop) override;
    STDMETHODIMP put_SourceHeight(long SourceHeight) override;
    STDMETHODIMP get_SourceHeight(long* pSourceHeight) override;
    STDMETHODIMP put_DestinationLeft(long DestinationLeft) override;
    STDMETHODIMP get_DestinationLeft(long* pDestinationLeft) override;
    STDMETHODIMP put_DestinationWidth(long DestinationWidth) override;
    STDMETHODIMP get_DestinationWidth(long* pDestinationWidth) override;
    STDMETHODIMP put_DestinationTop(long DestinationTop) override;
    STDMETHODIMP get_DestinationTop(long* pDestinationTop) override;
    STDMETHODIMP put_DestinationHeight(long DestinationHeight) override;
    STDMETHODIMP get_DestinationHeight(long* pDestinationHeight) override;
    STDMETHODIMP SetSourcePosition(long Left, long Top, long Width, long Height) override;
    STDMETHODIMP GetSourcePosition(long* pLeft, long* pTop, long* pWidth, long* pHeight) override;
    STDMETHODIMP SetDefaultSourcePosition() override;
    STDMETHODIMP SetDestinationPosition(long Left, long Top, long Width, long Height) override;
    STDMETHODIMP GetDestinationPosition(long* pLeft, long* pTop, long* pWidth, long* pHeight) override;
    STDMETHODIMP SetDefaultDestinationPosition() override;
    STDMETHODIMP GetVideoSize(long* pWidth, long* pHeight) override;
    // No palette is kept (the layer's video is true colour): VFW_E_NO_PALETTE_AVAILABLE.
    STDMETHODIMP GetVideoPaletteEntries(long StartIndex, long Entries, long* pRetrieved, long* pPalette) override;
    STDMETHODIMP GetCurrentImage(long* pBufferSize, long* pDIBImage) override;
    STDMETHODIMP IsUsingDefaultSource() override;
    STDMETHODIMP IsUsingDefaultDestination() override;
    // IBasicVideo2: the picture's own width and height (a VIDEOINFOHEADER has square pixels).
    STDMETHODIMP GetPreferredAspectRatio(long* plAspectX, long* plAspectY) override;

protected:
    // S_OK, or VFW_E_NOT_CONNECTED with *ppFormat null.
    HRESULT CheckConnected(VIDEOINFOHEADER** ppFormat);
    HRESULT CheckSourceRect(const RECT* pSourceRect);
    HRESULT CheckTargetRect(const RECT* pTargetRect);
    // The source and the target rectangle are read, set and checked alike.
    enum class Rect { Source, Target };
    HRESULT GetRect(Rect which, RECT* pRect);
    // The checks, the setter and OnUpdateRectangles.
    HRESULT ChangeRect(Rect which, const RECT& rc);

    CBaseFilter* m_pFilter;
    CCritSec* m_pInterfaceLock;
    CBasePin* m_pPin;

private:
    // body(format) under the interface lock, once the pin is connected and the format known.
    template <class Body> HRESULT Connected(Body body);
    template <class T, class Value> HRESULT GetConnected(T* pValue, Value value);
    // put_SourceLeft and friends: the rectangle changed by edit, then checked and set.
    template <class Edit> HRESULT EditRect(Rect which, Edit edit);
    HRESULT SetPosition(Rect which, long Left, long Top, long WidthValue, long HeightValue);
    HRESULT GetPosition(Rect which, long* pLeft, long* pTop, long* pWidth, long* pHeight);
    // get_SourceLeft and friends: part 0..3 is left, top, width, height.
    HRESULT GetPositionPart(Rect which, int part, long* pValue);
    HRESULT SetDefaultPosition(Rect which);
    HRESULT IsUsingDefault(Rect which);
};
