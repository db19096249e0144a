// A borderless drop-down made of a web page: the page offers its choices as links of the schemes
// "zevcast-cate://" and "zevcast-lang://"; such a link is stopped, the text behind the scheme kept
// and the owner told. Every other navigation, a frame's included, goes through when it leads to a
// page of the service's web hosts (or about:blank), and is cancelled otherwise; the page never
// opens a window. A page or frame that a server's redirect brought from anywhere else is left at
// once for about:blank, and the drop-down shows a notice of its own in its place.
#pragma once

#include "framework.h"
#include "WebBrowserWnd.h"

class CDlgBrowser : public CDialog, public CWebBrowserEventReceiver {
public:
    explicit CDlgBrowser(CWnd* pParent = nullptr);
    ~CDlgBrowser() override;

    BOOL Create(CWnd* pOwner);
    void Navigate(LPCTSTR url);
    CString GetLinkText() const { return m_strLinkText; }

    void OnBeforeNavigate(CWebBrowserWnd* browser, const wchar_t* url, VARIANT_BOOL* cancel) override;
    void OnBeforeFrameNavigate(CWebBrowserWnd* browser, const wchar_t* url, VARIANT_BOOL* cancel) override;
    void OnNewWindow(CWebBrowserWnd* browser, VARIANT_BOOL* cancel) override;
    void OnNavigateComplete(CWebBrowserWnd* browser, const wchar_t* url) override;
    void OnDocumentComplete(CWebBrowserWnd* browser, const wchar_t* locationUrl) override;

    CWebBrowserWnd* GetBrowser() const { return m_pBrowser; }
    // The notice shown in place of a page that came from off the service; null until the first one.
    HWND GetNoticeWindow() const { return m_wndNotice.GetSafeHwnd(); }
    static const wchar_t kNoticeText[];

protected:
    afx_msg void OnDestroy();
    afx_msg BOOL OnNcActivate(BOOL bActive);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void JudgeNavigation(CWebBrowserWnd* browser, const wchar_t* url, VARIANT_BOOL* cancel);
    void JudgeLanding(CWebBrowserWnd* browser, const wchar_t* url);
    void ShowRefusedPage(const wchar_t* url);

    CWebBrowserWnd* m_pBrowser = nullptr;
    CStatic m_wndNotice;
    CString m_strLinkText;
    CWnd* m_pOwner = nullptr;
    CString m_strLastUrl;
    CBrush m_brush;
    bool m_bAwaitingPage = false;  // a service page was let through since the last refused one
};
