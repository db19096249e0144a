// The listener of every browser the studio shows: a page may show only what the service's
// allow-list (or its owner) allows, and nothing it holds may act for it. Navigations are judged
// before they start, a frame's included, and again where they landed, since a server's redirect
// is followed without asking; a document from anywhere else sends the browser to about:blank.
// Pages never open windows (a new window would be the platform's browser, outside every check)
// and never download files. The owner's own links (a private scheme) are never navigated, and the
// owner hears them only while every document of the page came from an allowed place: a refused
// document's script still runs until about:blank replaces it.
#pragma once

#include "WebBrowserWnd.h"

class CJudgedBrowserListener : public CWebBrowserEventReceiver {
public:
    // Only this browser's events are judged; another's are left as they come, cancel flag untouched.
    void SetJudgedBrowser(CWebBrowserWnd* browser);
    CWebBrowserWnd* GetJudgedBrowser() const { return m_pBrowser; }

    // The blank page and pages of the service's web hosts, by the rule for pages that drive the
    // studio or the launcher: https, or plain http only from a host whose entry names "http://".
    // An owner may add its own.
    virtual bool IsAllowedPage(const wchar_t* url) const;
    // Every document of the page came from an allowed place, and it is not the blank page a refusal
    // left for.
    bool IsPageShowable() const { return m_bPageJudged && !m_bLeftForBlank; }

    void OnBeforeNavigate(CWebBrowserWnd* browser, const wchar_t* url, VARIANT_BOOL* cancel) override;
    void OnBeforeFrameNavigate(CWebBrowserWnd* browser, const wchar_t* url, VARIANT_BOOL* cancel) override;
    void OnNavigateComplete(CWebBrowserWnd* browser, const wchar_t* url) override;
    void OnFrameNavigateComplete(CWebBrowserWnd* browser, const wchar_t* url) override;
    void OnDocumentComplete(CWebBrowserWnd* browser, const wchar_t* locationUrl) override;
    void OnNewWindow(CWebBrowserWnd* browser, VARIANT_BOOL* cancel) override;
    void OnFileDownload(CWebBrowserWnd* browser, bool activeDocument, VARIANT_BOOL* cancel) override;

protected:
    virtual bool IsOwnLink(const wchar_t* /*url*/) const { return false; }
    virtual void OnOwnLink(CWebBrowserWnd*, const wchar_t* /*url*/) {}
    // A document from anywhere else arrived; the browser goes to about:blank right after.
    virtual void OnPageRefused(CWebBrowserWnd*, const wchar_t* /*url*/) {}
    // The page arrived whole and may be shown.
    virtual void OnPageShowable(CWebBrowserWnd*, const wchar_t* /*locationUrl*/) {}

private:
    bool Judges(CWebBrowserWnd* browser) const { return browser && browser == m_pBrowser; }
    void JudgeNavigation(CWebBrowserWnd* browser, const wchar_t* url, VARIANT_BOOL* cancel);
    void Refuse(CWebBrowserWnd* browser, const wchar_t* url);

    CWebBrowserWnd* m_pBrowser = nullptr;
    bool m_bPageJudged = false;    // the top document and every frame's since came from allowed places
    bool m_bLeftForBlank = false;  // a refusal sent the browser to about:blank; no page of ours since
};
