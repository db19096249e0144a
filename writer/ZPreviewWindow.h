// The small video window of a writer filter: it shows, at most once a second, the frame that the
// video pin's encoder is encoding. Applications place it through the filter's IVideoWindow and
// IBasicVideo as they would a video renderer's window.
#pragma once

#include <dsbase.h>

class ZBaseWriter;
class ZWriterInputPin;

// Where a picture of srcWidth x srcHeight goes inside target: as large as fits, aspect kept,
// centred (sizes truncated).
RECT FitPreviewRect(const RECT& target, LONG srcWidth, LONG srcHeight);

class ZPreviewWindow : public CBaseControlWindow, public CBaseControlVideo {
public:
    // Created hidden at once, on the constructing thread, which must dispatch its messages.
    ZPreviewWindow(ZBaseWriter* pWriter, CCritSec* pLock, LPUNKNOWN pUnk, HRESULT* phr);
    ~ZPreviewWindow() override;

    // Both interface parts belong to the filter.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IVideoWindow to the window part, IBasicVideo and IBasicVideo2 to the video part.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // The pin whose stream is shown (null: none), set at connection.
    void SetVideoPin(ZWriterInputPin* pin);
    // The video pin connected: default rectangles and a window sized for the new video.
    void OnVideoConnected();
    // Draws the encoder's preview picture into hdc (the window's own DC when null); 1 when a
    // picture was drawn, 0 when there is none. Safe on the mux thread.
    BOOL Paint(HDC hdc = nullptr);

    // CBaseWindow
    LPCTSTR GetClassWindowStyles(DWORD* pClassStyles, DWORD* pWindowStyles, DWORD* pWindowStylesEx) override;
    LRESULT OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    RECT GetDefaultRect() override;

    // CBaseControlVideo
    HRESULT SetDefaultTargetRect() override;
    HRESULT IsDefaultTargetRect() override;
    HRESULT SetTargetRect(RECT* pTargetRect) override;
    HRESULT GetTargetRect(RECT* pTargetRect) override;
    HRESULT SetDefaultSourceRect() override;
    HRESULT IsDefaultSourceRect() override;
    HRESULT SetSourceRect(RECT* pSourceRect) override;
    HRESULT GetSourceRect(RECT* pSourceRect) override;
    // No copy of the picture is handed out: E_NOTIMPL.
    HRESULT GetStaticImage(long* pBufferSize, long* pDIBImage) override;
    VIDEOINFOHEADER* GetVideoFormat() override;

private:
    RECT VideoRect();
    HRESULT SetDefaultRect(RECT& kept);
    HRESULT IsDefaultRect(const RECT& kept);
    HRESULT StoreRect(RECT& kept, const RECT* pRect);
    HRESULT LoadRect(const RECT& kept, RECT* pRect);

    ZBaseWriter* const m_pWriter;
    ZWriterInputPin* volatile m_pVideoPin;
    // The rectangles are read by Paint on the mux thread, which may not take the filter lock.
    CCritSec m_RectLock;
    RECT m_rcTarget;
    RECT m_rcSource;
};
