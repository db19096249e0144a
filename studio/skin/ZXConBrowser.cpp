/*
 * Implements the skin's web page control and the helpers that choose, resolve and judge its pages.
 * The page text comes from URL or OffURL, a "./" page is resolved against the skin folder, and the
 * browser window is only created by the first Navigate. While the control is too small, that
 * Navigate waits in m_strPendingURL until SetRect gives it room. The browser child stays hidden
 * until OnDocumentComplete shows it, and until then Paint fills the rectangle with the background
 * colour. Pages pass when the judged listener allows them or when they are files under the skin
 * folder, and a refused page hides the browser again.
 */
#include "ZXConBrowser.h"

#include "ui/Win32Ui.h"
#include "ZDib.h"
#include "ZXWindowMain.h"

#include <shlwapi.h>

namespace {

// Null makes IsSkinConnected fall back to IsInternetConnected.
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

namespace {

// The folder "./" pages resolve to: the archive's extraction folder or the skin folder, with its
// separator. False when the window reports neither.
bool GetSkinPageFolder(ZXWindowBase* owner, CString& folder)
{
    // Only a ZXWindowMain reports a skin source, so with any other owner "./" pages stay as
    // written and IsSkinFile is false.
    auto* window = dynamic_cast<ZXWindowMain*>(owner);
    CString source;
    int archive = 0;
    if (!window || !window->GetSkinSource(&source, &archive))
        return false;
    if (archive) {
        if (!window->GetSkinTempFolder(&folder))
            return false;
    } else {
        folder = source;
    }
    // A folder given without its separator still names the folder, not a sibling file.
    if (!folder.IsEmpty() && folder.Right(1) != L"\\" && folder.Right(1) != L"/")
        folder += L"\\";
    return true;
}

// The path as the file system resolves it: dots, separators and short names settled, so that two
// spellings of one file compare equal. Empty when it is no path.
CString FullLongPath(const CString& path)
{
    wchar_t full[MAX_PATH * 2];
    // When the buffer is too small, the call returns the size it needs, so a length of at least
    // the buffer size means truncation and is treated as no path.
    const DWORD length = ::GetFullPathNameW(path, ARRAYSIZE(full), full, nullptr);
    if (length == 0 || length >= ARRAYSIZE(full))
        return CString();
    wchar_t longer[MAX_PATH * 2];
    const DWORD longLength = ::GetLongPathNameW(full, longer, ARRAYSIZE(longer));
    // When the long-name lookup fails, for example for a file that does not exist, the full path
    // is kept so the comparison still works on a settled spelling.
    return longLength && longLength < ARRAYSIZE(longer) ? CString(longer) : CString(full);
}

}  // namespace

CString ResolveSkinPage(ZXWindowBase* owner, const CString& page)
{
    // Only the forward-slash prefix counts. With folder "C:\Skin\" the page "./home.htm" becomes
    // "C:\Skin\home.htm".
    if (page.Left(2) != L"./")
        return page;
    CString folder;
    if (!GetSkinPageFolder(owner, folder))
        return page;
    return folder + page.Mid(2);
}

bool IsSkinFile(ZXWindowBase* owner, const wchar_t* url)
{
    CString folder;
    // An empty folder would resolve against the current directory, so it matches nothing.
    if (!url || !GetSkinPageFolder(owner, folder) || folder.IsEmpty())
        return false;
    CString path = url;
    if (_wcsnicmp(url, L"file:", 5) == 0) {
        wchar_t decoded[MAX_PATH * 2];
        DWORD length = ARRAYSIZE(decoded);
        // The file: URL is turned into a plain path, with its escapes decoded, before the drive
        // check below.
        if (FAILED(::PathCreateFromUrlW(url, decoded, &length, 0)))
            return false;
        path = decoded;
    }
    // A drive path only: never a share, a device or another scheme.
    if (path.GetLength() < 3 || !iswalpha(path[0]) || path[1] != L':' || (path[2] != L'\\' && path[2] != L'/'))
        return false;
    CString root = FullLongPath(folder);
    const CString file = FullLongPath(path);
    if (root.IsEmpty() || file.IsEmpty())
        return false;
    // The trailing separator keeps "C:\Skin2\x" from matching root "C:\Skin\", and the strict
    // length test below keeps the folder itself out.
    if (root.Right(1) != L"\\")
        root += L"\\";
    return file.GetLength() > root.GetLength() && _wcsnicmp(file, root, root.GetLength()) == 0;
}

ZXConBrowser::ZXConBrowser(ZXWindowBase* owner)
    : ZXConBase(owner), CWebBrowserWnd(static_cast<CJudgedBrowserListener*>(this))
{
    // Hands the listener the browser it judges.
    SetJudgedBrowser(this);
}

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
    // A too-small control only stores the page, and SetRect opens it once the control fits.
    if (IsTooSmall())
        m_strPendingURL = page;
    else
        Navigate(page);
    return true;
}

void ZXConBrowser::Navigate(const wchar_t* url)
{
    if (!m_bBrowserCreated) {
        // The flag is set before Create, so a failed creation is not retried on every Navigate.
        m_bBrowserCreated = 1;
        if (!Create(m_hWnd, m_rect))
            return;
        if (HWND browser = GetBrowserWindow())
            ::ShowWindow(browser, SW_HIDE);
        m_bPageShown = 0;
        // The new window starts hidden and is placed on the control's rectangle without a repaint.
        CWebBrowserWnd::MoveWindow(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, FALSE);
    }
    // Creation failed once: the control stays a painted rectangle.
    if (!GetWebBrowser())
        return;
    CWebBrowserWnd::Navigate(url);
}

bool ZXConBrowser::IsAllowedPage(const wchar_t* url) const
{
    return CJudgedBrowserListener::IsAllowedPage(url) || IsSkinFile(m_pOwner, url);
}

void ZXConBrowser::OnPageRefused(CWebBrowserWnd*, const wchar_t*)
{
    if (HWND browser = GetBrowserWindow())
        ::ShowWindow(browser, SW_HIDE);
    m_bPageShown = 0;
    // With m_bPageShown cleared, Paint fills the rectangle with the background colour again.
    Invalidate();
}

void ZXConBrowser::OnDocumentComplete(IDispatch* document, const wchar_t* url)
{
    CWebBrowserWnd::OnDocumentComplete(document, url);
    HWND browser = GetBrowserWindow();
    // Offline hiding wins even over a loaded page, and m_bPageShown stays as it was.
    if (m_bOfflineHide && !IsSkinConnected()) {
        if (browser)
            ::ShowWindow(browser, SW_HIDE);
    } else if (!IsTooSmall() && IsPageShowable()) {
        m_bPageShown = 1;
        if (browser)
            ::ShowWindow(browser, SW_SHOWNA);
    }
}

void ZXConBrowser::SetRect(int x, int y, int cx, int cy, BOOL bRepaint)
{
    HWND browser = GetBrowserWindow();
    // For a zero-sized visible control the browser is hidden but not moved. A hidden control's
    // browser is still moved, and a visible one is shown again only if a page was already shown.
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
    // This runs after the base SetRect so that IsTooSmall and the browser's creation see the new
    // rectangle. The pending text is copied and cleared first, so the page is opened only once.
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
            // Focus inside the browser is handed back to the skin window before the browser is
            // disabled, so it is not left in a disabled window.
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
    // -1 means no background fill. GdiFlush completes the fill in the back buffer before the base
    // paint goes on.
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
