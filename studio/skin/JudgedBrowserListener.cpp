#include "JudgedBrowserListener.h"

#include "DebugTrace.h"
#include "ServiceHosts.h"

namespace {

const wchar_t kBlankPage[] = L"about:blank";

bool IsBlankPage(const wchar_t* url) { return url && _wcsicmp(url, kBlankPage) == 0; }

}  // namespace

void CJudgedBrowserListener::SetJudgedBrowser(CWebBrowserWnd* browser)
{
    m_pBrowser = browser;
    // Another browser has shown nothing yet.
    m_bPageJudged = false;
    m_bLeftForBlank = false;
}

bool CJudgedBrowserListener::IsAllowedPage(const wchar_t* url) const
{
    return url && (IsBlankPage(url) || IsSecureServiceUrl(url, SERVICE_WEB_HOST));
}

void CJudgedBrowserListener::OnBeforeNavigate(CWebBrowserWnd* browser, const wchar_t* url, VARIANT_BOOL* cancel)
{
    JudgeNavigation(browser, url, cancel);
}

void CJudgedBrowserListener::OnBeforeFrameNavigate(CWebBrowserWnd* browser, const wchar_t* url, VARIANT_BOOL* cancel)
{
    JudgeNavigation(browser, url, cancel);
}

// The event names the window that is to navigate, not the document whose script asked: a frame may
// navigate the page above it. So a link counts only while no document of the page was refused.
void CJudgedBrowserListener::JudgeNavigation(CWebBrowserWnd* browser, const wchar_t* url, VARIANT_BOOL* cancel)
{
    if (!Judges(browser))
        return;
    const wchar_t* text = url ? url : L"";
    if (IsOwnLink(text)) {
        if (cancel)
            *cancel = VARIANT_TRUE;
        if (m_bPageJudged)
            OnOwnLink(browser, text);
        else
            DebugTrace(L"Browser - a link from a refused page dropped: %s", text);
        return;
    }
    const bool allowed = IsAllowedPage(text);
    if (!allowed)
        DebugTrace(L"Browser - navigation refused: %s", text);
    if (cancel)
        *cancel = allowed ? VARIANT_FALSE : VARIANT_TRUE;
}

// A new top document takes the page's frames with it: the page is judged afresh from here.
void CJudgedBrowserListener::OnNavigateComplete(CWebBrowserWnd* browser, const wchar_t* url)
{
    if (!Judges(browser))
        return;
    if (!IsAllowedPage(url)) {
        Refuse(browser, url);
        return;
    }
    m_bPageJudged = true;
    if (!IsBlankPage(url))
        m_bLeftForBlank = false;
}

void CJudgedBrowserListener::OnFrameNavigateComplete(CWebBrowserWnd* browser, const wchar_t* url)
{
    if (Judges(browser) && !IsAllowedPage(url))
        Refuse(browser, url);
}

void CJudgedBrowserListener::Refuse(CWebBrowserWnd* browser, const wchar_t* url)
{
    DebugTrace(L"Browser - a document from off the list left: %s", url ? url : L"");
    m_bPageJudged = false;
    m_bLeftForBlank = true;
    OnPageRefused(browser, url);
    browser->Navigate(kBlankPage);
}

void CJudgedBrowserListener::OnDocumentComplete(CWebBrowserWnd* browser, const wchar_t* locationUrl)
{
    if (Judges(browser) && IsPageShowable())
        OnPageShowable(browser, locationUrl);
}

void CJudgedBrowserListener::OnNewWindow(CWebBrowserWnd* browser, VARIANT_BOOL* cancel)
{
    if (Judges(browser) && cancel)
        *cancel = VARIANT_TRUE;
}

// A document is judged where it lands. A file never lands: the event does not say where it comes
// from, and a redirect since its before-navigate may have brought it from anywhere, so no file is
// taken, whatever host the navigation started at.
void CJudgedBrowserListener::OnFileDownload(CWebBrowserWnd* browser, bool activeDocument, VARIANT_BOOL* cancel)
{
    if (!Judges(browser) || activeDocument)
        return;
    DebugTrace(L"Browser - a file download refused");
    if (cancel)
        *cancel = VARIANT_TRUE;
}
