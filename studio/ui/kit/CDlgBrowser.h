// A borderless drop-down made of a web page: the page offers its choices as links of the schemes
// "zevcast-cate://" and "zevcast-lang://"; such a link is stopped, the text behind the scheme kept
// and the owner told. Every other navigation goes through when it leads to a page of the service's
// web hosts (or about:blank), and is cancelled otherwise.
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

    CWebBrowserWnd* GetBrowser() const { return m_pBrowser; }

protected:
    afx_msg void OnDestroy();
    afx_msg BOOL OnNcActivate(BOOL bActive);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    CWebBrowserWnd* m_pBrowser = nullptr;
    CString m_strLinkText;
    CWnd* m_pOwner = nullptr;
    CString m_strLastUrl;
    CBrush m_brush;
};
