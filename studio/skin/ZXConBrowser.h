// The skin's web page element: the platform's WebBrowser made on the first page it opens, hidden
// until that page completes, painted with its background colour until then. It shows the
// service's web pages and the skin's own files, nothing else (the judged listener).
#pragma once

#include "JudgedBrowserListener.h"
#include "WebBrowserWnd.h"
#include "ZXConBase.h"
#include "ZXSkinNatives.h"

class ZXWindowMain;

// The listener comes before the browser: the browser is made with it.
class ZXConBrowser : public ZXConBase, public CJudgedBrowserListener, public CWebBrowserWnd, public ZXConNavigable {
public:
    explicit ZXConBrowser(ZXWindowBase* owner);
    ~ZXConBrowser() override;

    bool ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element) override;
    void SetRect(int x, int y, int cx, int cy, BOOL bRepaint) override;
    int Paint() override;
    void OnSize(int cx, int cy) override;
    using CJudgedBrowserListener::OnDocumentComplete;
    void OnDocumentComplete(IDispatch* document, const wchar_t* url) override;
    void Navigate(const wchar_t* url) override;
    bool IsAllowedPage(const wchar_t* url) const override;

    CString m_strPendingURL;
    int m_bOfflineHide = 0;
    int m_bBrowserCreated = 0;
    int m_bPageShown = 0;
    COLORREF m_clrBkgnd = static_cast<COLORREF>(-1);

protected:
    void OnPageRefused(CWebBrowserWnd* browser, const wchar_t* url) override;
};

// The page or movie a control opens: a text beginning with "./" names a file of the skin, in the
// archive's extraction folder or the skin folder; anything else, or a window that reports neither,
// stays as written.
CString ResolveSkinPage(ZXWindowBase* owner, const CString& page);
// Whether a URL (a drive path or a file: URL) names a file under the folder those pages resolve to.
bool IsSkinFile(ZXWindowBase* owner, const wchar_t* url);

// URL, or OffURL when the machine is not connected and OffURL is set.
CString ChooseSkinPage(CXmlNode* element);

// Whether the machine is connected, as the skin's web controls ask it; tests put their own answer
// in (null restores the system's). Returns the previous test. UI thread only.
typedef BOOL (*PFN_ZXCONNECTED)();
PFN_ZXCONNECTED SetSkinConnectionTest(PFN_ZXCONNECTED test);
BOOL IsSkinConnected();
