// The platform's Shockwave Flash control hosted in a child window. Its interface is dual, so
// every call goes through IDispatch by name: no vtable of the control is declared here.
#pragma once

#include <windows.h>
#include <oaidl.h>

class CAxHostWindow;
class CFlashEventWatcher;

class CFlashWnd {
public:
    CFlashWnd() = default;
    virtual ~CFlashWnd();

    CFlashWnd(const CFlashWnd&) = delete;
    CFlashWnd& operator=(const CFlashWnd&) = delete;

    // 1 when the control was made and answers its interface; 0 when already made or on any failure.
    int CreateRegistered(HWND parent, const RECT& rect);
    // 1 when the control took the movie (and was stopped on its first frame), else 0.
    int LoadMovie(const wchar_t* url);
    // A skin colour (0x00BBGGRR); the control takes 0xRRGGBB.
    void SetBackgroundColor(COLORREF colour);
    // The control's own window, the host window's first child; null without a host window.
    HWND GetFlashWindow();
    void Destroy();

    HWND GetHostWindow() const { return m_hHostWnd; }
    // The control's interface as IDispatch (null until created), for callers that read more of it.
    IDispatch* GetFlash() const { return m_pFlash; }

    // The class the control is made from: the platform's Flash unless a test names another.
    static CLSID s_clsidFlash;

private:
    HRESULT CallByName(const wchar_t* name, WORD flags, VARIANT* args, UINT count, VARIANT* result);

    HWND m_hHostWnd = nullptr;
    CAxHostWindow* m_pHost = nullptr;
    IDispatch* m_pFlash = nullptr;  // the IShockwaveFlash interface, called through its dispatch
    int m_bCreated = 0;
    CFlashEventWatcher* m_pSink = nullptr;
    HWND m_hFlashWnd = nullptr;
};
