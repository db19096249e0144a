#include "ZXConBrowser.h"

#include "ui/Win32Ui.h"
#include "ZDib.h"
#include "ZXWindowMain.h"

namespace {

PFN_ZXCONNECTED g_pfnConnected = nullptr;

}  // namespace

PFN_ZXCONNECTED SetSkinConnectionTest(PFN_ZXCONNECTED test)
{
    const PFN_ZXCONNECTED previous = g_pfnConnected;
    g_pfnConnected = test;
    return previous;
}

BOOL IsSkinConnected() { return g_pfnConnected ? g_pfnConnected() : IsInternetConnected(); }

CString ChooseSkinPage(CXmlNode* element)
{
    CString url, offUrl;
    element->GetAttribute(L"URL", url);
    element->GetAttribute(L"OffURL", offUrl);
    return !offUrl.IsEmpty() && !IsSkinConnected() ? offUrl : url;
}

CString ResolveSkinPage(ZXWindowBase* owner, const CString& page)
{
    if (page.Left(2) != L"./")
        return page;
    auto* window = dynamic_cast<ZXWindowMain*>(owner);
    CString source;
    int archive = 0;
    if (!window || !window->GetSkinSource(&source, &archive))
        return page;
    CString folder;
    if (archive) {
        if (!window->GetSkinTempFolder(&folder))
            return page;
    } else {
        folder = source;
    }
    // A folder given without its separator still names the folder, not a sibling file.
    if (!folder.IsEmpty() && folder.Right(1) != L"\\" && folder.Right(1) != L"/")
        folder += L"\\";
    return folder + page.Mid(2);
}

ZXConBrowser::ZXConBrowser(ZXWindowBase* owner) : ZXConBase(owner), CWebBrowserWnd(nullptr) {}

ZXConBrowser::~ZXConBrowser() = default;

bool ZXConBrowser::ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element)
{
    if (!ZXConBase::ParseAttributes(hWnd, backBuffer, element))
        return false;
    CString value;
    if (element->GetAttribute(L"BkgndColor", value))
        m_clrBkgnd = ParseColor(value);
    if (element->GetAttribute(L"OfflineHide", value))
        m_bOfflineHide = value == L"true" || value == L"1";
    const CString page = ResolveSkinPage(m_pOwner, ChooseSkinPage(element));
    if (IsTooSmall())
        m_strPendingURL = page;
    else
        Navigate(page);
    return true;
}

void ZXConBrowser::Navigate(const wchar_t* url)
{
    if (!m_bBrowserCreated) {
        m_bBrowserCreated = 1;
        if (!Create(m_hWnd, m_rect))
            return;
        if (HWND browser = GetBrowserWindow())
            ::ShowWindow(browser, SW_HIDE);
        m_bPageShown = 0;
        CWebBrowserWnd::MoveWindow(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, FALSE);
    }
    // Creation failed once: the control stays a painted rectangle.
    if (!GetWebBrowser())
        return;
    CWebBrowserWnd::Navigate(url);
}

void ZXConBrowser::OnDocumentComplete(IDispatch* document, const wchar_t* url)
{
    CWebBrowserWnd::OnDocumentComplete(document, url);
    HWND browser = GetBrowserWindow();
    if (m_bOfflineHide && !IsSkinConnected()) {
        if (browser)
            ::ShowWindow(browser, SW_HIDE);
    } else if (!IsTooSmall()) {
        m_bPageShown = 1;
        if (browser)
            ::ShowWindow(browser, SW_SHOWNA);
    }
}

void ZXConBrowser::SetRect(int x, int y, int cx, int cy, BOOL bRepaint)
{
    HWND browser = GetBrowserWindow();
    if (cx > 0 && cy > 0) {
        CWebBrowserWnd::MoveWindow(x, y, cx, cy, TRUE);
        if (browser && m_bShow && m_bPageShown && !::IsWindowVisible(browser))
            ::ShowWindow(browser, SW_SHOWNA);
    } else if (m_bShow) {
        if (browser)
            ::ShowWindow(browser, SW_HIDE);
    } else {
        CWebBrowserWnd::MoveWindow(x, y, cx, cy, TRUE);
    }
    ZXConBase::SetRect(x, y, cx, cy, bRepaint);
    if (!m_strPendingURL.IsEmpty() && !IsTooSmall()) {
        const CString url = m_strPendingURL;
        m_strPendingURL.Empty();
        Navigate(url);
    }
}

void ZXConBrowser::OnSize(int cx, int cy)
{
    if (HWND browser = GetBrowserWindow()) {
        if (cx <= 0 || cy <= 0) {
            HWND focus = ::GetFocus();
            if (focus && ContainsWindow(focus))
                ::SetFocus(m_hWnd);
            ::EnableWindow(browser, FALSE);
        } else {
            ::EnableWindow(browser, TRUE);
        }
    }
    ZXConBase::OnSize(cx, cy);
}

int ZXConBrowser::Paint()
{
    if (!m_bPageShown && m_clrBkgnd != static_cast<COLORREF>(-1) && m_pBackBuffer && !::IsRectEmpty(&m_rect)) {
        if (HDC dc = m_pBackBuffer->GetDC()) {
            HBRUSH brush = ::CreateSolidBrush(m_clrBkgnd);
            ::FillRect(dc, &m_rect, brush);
            ::DeleteObject(brush);
            ::GdiFlush();
        }
    }
    return ZXConBase::Paint();
}
