// The platform's WebBrowser control embedded in place in a child window without a framework
// container: our own client site, in-place frame and storage, the control's navigation events and
// the clicks of the loaded document, all forwarded to the owner's listener. The site offers the
// control a security manager that gives no page a power over the machine (PageSecurityManager.h).
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <mshtml.h>
#include <ole2.h>

#include <vector>

class CWebBrowserWnd;

// What an owner hears of its browser; every call does nothing unless overridden.
class CWebBrowserEventReceiver {
public:
    virtual ~CWebBrowserEventReceiver() = default;
    virtual void OnBeforeNavigate(CWebBrowserWnd*, const wchar_t* /*url*/, VARIANT_BOOL* /*cancel*/) {}
    // The same for a frame inside the page: a listener that judges pages must judge frames too.
    virtual void OnBeforeFrameNavigate(CWebBrowserWnd*, const wchar_t* /*url*/, VARIANT_BOOL* /*cancel*/) {}
    // A document arrived in the page from the URL it came from in the end: a server's redirect is
    // followed without another before-navigate.
    virtual void OnNavigateComplete(CWebBrowserWnd*, const wchar_t* /*url*/) {}
    // The same for a frame inside the page.
    virtual void OnFrameNavigateComplete(CWebBrowserWnd*, const wchar_t* /*url*/) {}
    virtual void OnDocumentComplete(CWebBrowserWnd*, const wchar_t* /*locationUrl*/) {}
    // The page asks for a window of its own (both the older and the newer event ask).
    virtual void OnNewWindow(CWebBrowserWnd*, VARIANT_BOOL* /*cancel*/) {}
    // What a navigation brought is about to be downloaded: a document the browser shows itself
    // (activeDocument), or a file it would offer to save or open. The event does not say from where,
    // and a redirect may have taken the navigation anywhere since its before-navigate.
    virtual void OnFileDownload(CWebBrowserWnd*, bool /*activeDocument*/, VARIANT_BOOL* /*cancel*/) {}
    virtual void OnStatusTextChange(CWebBrowserWnd*, const wchar_t* /*text*/) {}
    virtual void OnTitleChange(CWebBrowserWnd*, const wchar_t* /*text*/) {}
    virtual void OnProgressChange(CWebBrowserWnd*, long /*progress*/, long /*progressMax*/) {}
    virtual void OnCommandStateChange(CWebBrowserWnd*, long /*command*/, int /*enabled*/) {}
    virtual void OnNavigateError(CWebBrowserWnd*, const wchar_t* /*url*/, long /*status*/, VARIANT_BOOL* /*cancel*/) {}
    virtual void OnDocumentClick(CWebBrowserWnd*, const wchar_t* /*elementId*/) {}
};

class CMyFrame;
class CMySite;
class CNullStorage;
class CBrowserEventWatcher;
class CHtmlDocEvtWatcher;

class CWebBrowserWnd {
public:
    explicit CWebBrowserWnd(CWebBrowserEventReceiver* listener);
    virtual ~CWebBrowserWnd();
    // Owners that override it call this one first.
    virtual void OnDocumentComplete(IDispatch* document, const wchar_t* url);

    CWebBrowserWnd(const CWebBrowserWnd&) = delete;
    CWebBrowserWnd& operator=(const CWebBrowserWnd&) = delete;

    // The rectangle is not used: the owner sizes the window afterwards. 1, or 0 when the control
    // cannot be made.
    int Create(HWND parent, const RECT& rect);
    // Returns at once; the page arrives through the events.
    void Navigate(const wchar_t* url);
    void MoveWindow(int x, int y, int cx, int cy, BOOL repaint);
    int ContainsWindow(HWND window) const;

    HWND GetBrowserWindow() const { return m_hBrowserWnd; }
    HWND GetParentWindow() const { return m_hParentWnd; }
    IWebBrowser2* GetWebBrowser() const { return m_pWebBrowser; }
    CWebBrowserEventReceiver* GetListener() const { return m_pListener; }

    // The class the control is made from: the platform's WebBrowser unless a test names another.
    static CLSID s_clsidBrowser;

private:
    friend class CBrowserEventWatcher;
    friend class CHtmlDocEvtWatcher;

    void OnBrowserEvent(DISPID id, DISPPARAMS* params);
    void OnDocumentClickEvent();
    void AttachDocument();
    bool HoldsCurrentDocument();
    void DetachDocumentSinks();
    void ReleaseDocument();

    HWND m_hBrowserWnd = nullptr;
    IWebBrowser2* m_pWebBrowser = nullptr;
    IHTMLDocument2* m_pDocument = nullptr;
    IOleObject* m_pOleObject = nullptr;
    std::vector<DWORD> m_documentCookies;
    DWORD m_dwBrowserCookie = 0;
    CBrowserEventWatcher* m_pBrowserSink = nullptr;
    std::vector<CHtmlDocEvtWatcher*> m_documentSinks;
    CWebBrowserEventReceiver* m_pListener;
    HWND m_hParentWnd = nullptr;
    CMyFrame* m_pFrame = nullptr;
    CMySite* m_pSite = nullptr;
    CNullStorage* m_pStorage = nullptr;
};
