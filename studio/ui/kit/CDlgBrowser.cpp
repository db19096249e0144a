#include "CDlgBrowser.h"

#include "DebugTrace.h"
#include "KitColors.h"
#include "ServiceHosts.h"
#include "StudioMessages.h"
#include "resource.h"

namespace {

const wchar_t* const kSchemes[] = {L"zevcast-cate://", L"zevcast-lang://"};
constexpr size_t kSchemeLength = 15;
constexpr int kBrowserHeight = 300;
const wchar_t kBlankPage[] = L"about:blank";

bool IsServicePage(const wchar_t* url)
{
    return url && IsServiceUrl(url, SERVICE_WEB_HOST);
}

// The pages come from the cast description and links on them: only the service's own pages, and
// the blank page the control starts with, are shown; no file, share or other host.
bool IsShownPage(const wchar_t* url)
{
    return url && (_wcsicmp(url, kBlankPage) == 0 || IsServicePage(url));
}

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
    if (m_hWnd)
        DestroyWindow();
    delete m_pBrowser;
}

BOOL CDlgBrowser::Create(CWnd* pOwner)
{
    m_pOwner = pOwner;
    return CDialog::Create(IDD_BROWSER, pOwner);
}

void CDlgBrowser::Navigate(LPCTSTR url)
{
    const CString target = url ? url : L"";
    if (!IsShownPage(target)) {
        DebugTrace(L"CDlgBrowser - not a page of the service: %s", target.GetString());
        return;
    }
    const bool fresh = !m_pBrowser || !(m_pBrowser->GetWebBrowser() || m_pBrowser->GetBrowserWindow());
    if (fresh) {
        if (!m_pBrowser)
            m_pBrowser = new CWebBrowserWnd(this);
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
    if (m_strLastUrl.CompareNoCase(target) != 0)
        m_pBrowser->Navigate(target);
    m_strLastUrl = target;
}

void CDlgBrowser::OnBeforeNavigate(CWebBrowserWnd* browser, const wchar_t* url, VARIANT_BOOL* cancel)
{
    JudgeNavigation(browser, url, cancel);
    // The page the owner or the member asked for: shown again once it has arrived whole.
    if (browser && browser == m_pBrowser && cancel && *cancel == VARIANT_FALSE && IsServicePage(url))
        m_bAwaitingPage = true;
}

void CDlgBrowser::OnBeforeFrameNavigate(CWebBrowserWnd* browser, const wchar_t* url, VARIANT_BOOL* cancel)
{
    JudgeNavigation(browser, url, cancel);
}

void CDlgBrowser::JudgeNavigation(CWebBrowserWnd* browser, const wchar_t* url, VARIANT_BOOL* cancel)
{
    if (!browser || browser != m_pBrowser)
        return;
    const wchar_t* text = url ? url : L"";
    const size_t length = wcslen(text);
    for (const wchar_t* scheme : kSchemes) {
        if (length >= kSchemeLength && _wcsnicmp(text, scheme, kSchemeLength) == 0) {
            if (cancel)
                *cancel = VARIANT_TRUE;
            m_strLinkText = text + kSchemeLength;
            if (m_pOwner && m_pOwner->GetSafeHwnd())
                m_pOwner->PostMessage(WM_ZCSTUDIO_BROWSER_NAVIGATE, reinterpret_cast<WPARAM>(m_hWnd), 0);
            return;
        }
    }
    const bool shown = IsShownPage(text);
    if (!shown)
        DebugTrace(L"CDlgBrowser - navigation refused: %s", text);
    if (cancel)
        *cancel = shown ? VARIANT_FALSE : VARIANT_TRUE;
}

void CDlgBrowser::OnNewWindow(CWebBrowserWnd* browser, VARIANT_BOOL* cancel)
{
    // A drop-down list has no use for windows of its own, and a new window would be the platform's
    // browser, outside every check here.
    if (browser && browser == m_pBrowser && cancel)
        *cancel = VARIANT_TRUE;
}

void CDlgBrowser::OnNavigateComplete(CWebBrowserWnd* browser, const wchar_t* url)
{
    JudgeLanding(browser, url);
}

void CDlgBrowser::OnDocumentComplete(CWebBrowserWnd* browser, const wchar_t* locationUrl)
{
    JudgeLanding(browser, locationUrl);
    if (browser && browser == m_pBrowser && m_bAwaitingPage && IsServicePage(locationUrl)) {
        m_bAwaitingPage = false;
        if (m_wndNotice.GetSafeHwnd())
            m_wndNotice.ShowWindow(SW_HIDE);
        if (HWND window = m_pBrowser->GetBrowserWindow())
            ::ShowWindow(window, SW_SHOWNA);
    }
}

// A navigation the checks let through can still end elsewhere: a server's redirect is followed
// without asking again. Where it ended is looked at as soon as the document arrives.
void CDlgBrowser::JudgeLanding(CWebBrowserWnd* browser, const wchar_t* url)
{
    if (browser && browser == m_pBrowser && !IsShownPage(url))
        ShowRefusedPage(url);
}

void CDlgBrowser::ShowRefusedPage(const wchar_t* url)
{
    DebugTrace(L"CDlgBrowser - a page from off the service left: %s", url ? url : L"");
    m_bAwaitingPage = false;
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
    m_pBrowser->Navigate(kBlankPage);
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
    CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(m_brush.GetSafeHandle());
}

void CDlgBrowser::OnDestroy()
{
    Default();
    delete m_pBrowser;
    m_pBrowser = nullptr;
}
