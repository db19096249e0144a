/*
 * Hosts a web browser control in a dialog. Navigate checks the page with IsAllowedPage, creates
 * the control on first use and navigates again only when the URL changes. The listener callbacks
 * swap between the browser and a notice static that is made on first need. They also turn links of
 * the two schemes into a message posted to the owner, who then reads GetLinkText. The browser
 * object is deleted when the window is destroyed, or else by the destructor.
 */
#include "CDlgBrowser.h"

#include "DebugTrace.h"
#include "KitColors.h"
#include "StudioMessages.h"
#include "resource.h"

namespace {

const wchar_t* const kSchemes[] = {L"zevcast-cate://", L"zevcast-lang://"};
// Both schemes are 15 characters long, so one length serves for comparing and for stripping.
constexpr size_t kSchemeLength = 15;
// The browser and the notice take the top 300 pixels, whatever the dialog's height.
constexpr int kBrowserHeight = 300;

}  // namespace

const wchar_t CDlgBrowser::kNoticeText[] = L"This page is not available.";

BEGIN_MESSAGE_MAP(CDlgBrowser, CDialog)
    ON_WM_DESTROY()
    ON_WM_NCACTIVATE()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDlgBrowser::CDlgBrowser(CWnd* pParent) : CDialog(IDD_BROWSER, pParent), m_brush(kit::kFace)
{
}

CDlgBrowser::~CDlgBrowser()
{
    // Destroying the window runs OnDestroy, which deletes the browser; DeleteBrowser then finds a
    // null pointer and deletes nothing. It still covers a dialog whose window never existed.
    if (m_hWnd)
        DestroyWindow();
    DeleteBrowser();
}

BOOL CDlgBrowser::Create(CWnd* pOwner)
{
    m_pOwner = pOwner;
    return CDialog::Create(IDD_BROWSER, pOwner);
}

void CDlgBrowser::Navigate(LPCTSTR url)
{
    // The pages come from the cast description: one the browser would refuse is not even asked for.
    const CString target = url ? url : L"";
    if (!IsAllowedPage(target)) {
        DebugTrace(L"CDlgBrowser - not a page of the service: %s", target.GetString());
        return;
    }
    // A browser object whose control has neither an interface nor a window is treated as not yet
    // created.
    const bool fresh = !m_pBrowser || !(m_pBrowser->GetWebBrowser() || m_pBrowser->GetBrowserWindow());
    if (fresh) {
        if (!m_pBrowser) {
            m_pBrowser = new CWebBrowserWnd(this);
            SetJudgedBrowser(m_pBrowser);
        }
        RECT client;
        GetClientRect(&client);
        // A control that cannot be made shows nothing now; the next Navigate tries again.
        if (!m_pBrowser->Create(m_hWnd, client))
            return;
        m_pBrowser->MoveWindow(0, 0, client.right - client.left, kBrowserHeight, FALSE);
        if (HWND window = m_pBrowser->GetBrowserWindow())
            ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
        m_pBrowser->Navigate(L"about:blank");
        m_pBrowser->Navigate(target);
        m_strLastUrl = target;
    }
    // The comparison ignores case, so asking again for the page already shown does not reload it.
    if (m_strLastUrl.CompareNoCase(target) != 0)
        m_pBrowser->Navigate(target);
    m_strLastUrl = target;
}

bool CDlgBrowser::IsOwnLink(const wchar_t* url) const
{
    const size_t length = url ? wcslen(url) : 0;
    for (const wchar_t* scheme : kSchemes)
        if (length >= kSchemeLength && _wcsnicmp(url, scheme, kSchemeLength) == 0)
            return true;
    return false;
}

void CDlgBrowser::OnOwnLink(CWebBrowserWnd*, const wchar_t* url)
{
    m_strLinkText = url + kSchemeLength;
    if (m_pOwner && m_pOwner->GetSafeHwnd())
        m_pOwner->PostMessage(WM_ZCSTUDIO_BROWSER_NAVIGATE, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

void CDlgBrowser::OnPageRefused(CWebBrowserWnd*, const wchar_t*)
{
    if (HWND window = m_pBrowser->GetBrowserWindow())
        ::ShowWindow(window, SW_HIDE);
    if (!m_wndNotice.GetSafeHwnd()) {
        RECT client;
        GetClientRect(&client);
        client.bottom = client.top + kBrowserHeight;
        m_wndNotice.Create(kNoticeText, WS_CHILD | SS_CENTER | SS_CENTERIMAGE, client, this);
        m_wndNotice.SendMessage(WM_SETFONT, static_cast<WPARAM>(SendMessage(WM_GETFONT)), FALSE);
    }
    m_wndNotice.ShowWindow(SW_SHOWNA);
    // The owner's next Navigate, even to the same page, is a new try.
    m_strLastUrl.Empty();
}

void CDlgBrowser::OnPageShowable(CWebBrowserWnd*, const wchar_t*)
{
    if (m_wndNotice.GetSafeHwnd())
        m_wndNotice.ShowWindow(SW_HIDE);
    if (HWND window = m_pBrowser->GetBrowserWindow())
        ::ShowWindow(window, SW_SHOWNA);
}

void CDlgBrowser::DeleteBrowser()
{
    SetJudgedBrowser(nullptr);
    delete m_pBrowser;
    m_pBrowser = nullptr;
}

BOOL CDlgBrowser::OnNcActivate(BOOL bActive)
{
    // A drop-down closes when the user turns to another window, not when it is activated itself.
    if (!bActive)
        ShowWindow(SW_HIDE);
    return static_cast<BOOL>(Default());
}

HBRUSH CDlgBrowser::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    // The base call runs only for its effects; every control then gets transparent text on the
    // grey face brush, the notice included.
    CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(m_brush.GetSafeHandle());
}

void CDlgBrowser::OnDestroy()
{
    Default();
    DeleteBrowser();
}
