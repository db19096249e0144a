// A borderless drop-down made of a web page: the page offers its choices as links of the schemes
// "zevcast-cate://" and "zevcast-lang://"; such a link is stopped, the text behind the scheme kept
// and the owner told. The page shows only the service's web pages (the browser's judged listener);
// one that came from anywhere else gives way to a notice of the drop-down's own.
#pragma once

#include "framework.h"
#include "JudgedBrowserListener.h"

class CDlgBrowser : public CDialog, public CJudgedBrowserListener {
public:
    explicit CDlgBrowser(CWnd* pParent = nullptr);
    ~CDlgBrowser() override;

    BOOL Create(CWnd* pOwner);
    void Navigate(LPCTSTR url);
    CString GetLinkText() const { return m_strLinkText; }

    CWebBrowserWnd* GetBrowser() const { return m_pBrowser; }
    // The notice shown in place of a page that came from off the service; null until the first one.
    HWND GetNoticeWindow() const { return m_wndNotice.GetSafeHwnd(); }
    static const wchar_t kNoticeText[];

protected:
    afx_msg void OnDestroy();
    afx_msg BOOL OnNcActivate(BOOL bActive);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

    bool IsOwnLink(const wchar_t* url) const override;
    void OnOwnLink(CWebBrowserWnd* browser, const wchar_t* url) override;
    void OnPageRefused(CWebBrowserWnd* browser, const wchar_t* url) override;
    void OnPageShowable(CWebBrowserWnd* browser, const wchar_t* locationUrl) override;

private:
    void DeleteBrowser();

    CWebBrowserWnd* m_pBrowser = nullptr;
    CStatic m_wndNotice;
    CString m_strLinkText;
    CWnd* m_pOwner = nullptr;
    CString m_strLastUrl;
    CBrush m_brush;
};
