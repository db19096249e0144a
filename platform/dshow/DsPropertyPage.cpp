/*
 * Implements a COM property page whose user interface is a dialog template loaded from a given
 * module. The host drives it in order: SetPageSite hands over the site, GetPageInfo reports the
 * title and size, SetObjects connects or disconnects the object being edited, Activate/Deactivate
 * create and destroy the dialog, and Apply commits changes while the page is dirty. DialogProc
 * links the dialog window to its page object through DWLP_USER and forwards each message to
 * OnReceiveMessage. Derived pages react through the On... hooks.
 */
#include "DsPropertyPage.h"

#include <cstring>
#include <cwchar>

namespace {

// Returns FALSE for every message, so the probe dialog made in GetPageInfo gets only default
// dialog handling and never reaches a page object or its hooks.
INT_PTR CALLBACK MeasureProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

} // namespace

CBasePropertyPage::CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, HINSTANCE resources, int dialogId, int titleId)
    : CUnknown(pName, pUnk), m_resources(resources), m_dialogId(dialogId), m_titleId(titleId)
{
}

CBasePropertyPage::~CBasePropertyPage()
{
    // Covers a page released while still active, and drops the site reference that SetPageSite
    // took.
    if (m_hwnd)
        DestroyWindow(m_hwnd);
    if (m_pPageSite)
        m_pPageSite->Release();
}

STDMETHODIMP CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IPropertyPage)
        return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBasePropertyPage::SetPageSite(IPropertyPageSite* pPageSite)
{
    // The site may be set only once and cleared only once: a second non-null site, or clearing
    // when none is held, returns E_UNEXPECTED and keeps the current reference.
    if (pPageSite) {
        if (m_pPageSite)
            return E_UNEXPECTED;
        m_pPageSite = pPageSite;
        m_pPageSite->AddRef();
    } else {
        if (!m_pPageSite)
            return E_UNEXPECTED;
        m_pPageSite->Release();
        m_pPageSite = nullptr;
    }
    return NOERROR;
}

STDMETHODIMP CBasePropertyPage::GetPageInfo(PROPPAGEINFO* pPageInfo)
{
    if (!pPageInfo)
        return E_POINTER;
    wchar_t title[128] = {};
    // A title longer than 127 characters is truncated; if loading fails, the zero-filled buffer
    // still gives a terminated string.
    LoadStringW(m_resources, m_titleId, title, 128);
    // Counts the terminator too, so a 5-character title copies 6 × 2 = 12 bytes.
    const size_t bytes = (std::wcslen(title) + 1) * sizeof(wchar_t);
    // The caller owns pszTitle and frees it with CoTaskMemFree, so it must come from the COM task
    // allocator and not from this stack buffer.
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, title, bytes);
    pPageInfo->cb = sizeof(PROPPAGEINFO);
    pPageInfo->pszTitle = copy;
    pPageInfo->pszDocString = nullptr;
    pPageInfo->pszHelpFile = nullptr;
    pPageInfo->dwHelpContext = 0;
    // The size stays 0×0 if the probe dialog cannot be created.
    pPageInfo->size = SIZE{0, 0};
    // The page's size is its dialog's, in pixels: make it once, measure, throw it away.
    if (HWND probe = CreateDialogParamW(m_resources, MAKEINTRESOURCEW(m_dialogId), GetDesktopWindow(), MeasureProc, 0)) {
        RECT r;
        GetWindowRect(probe, &r);
        pPageInfo->size = SIZE{r.right - r.left, r.bottom - r.top};
        DestroyWindow(probe);
    }
    return NOERROR;
}

STDMETHODIMP CBasePropertyPage::SetObjects(ULONG cObjects, IUnknown** ppUnk)
{
    // Exactly one object connects and zero objects disconnect; any other count is rejected without
    // touching the current connection.
    if (cObjects == 1) {
        if (!ppUnk || !*ppUnk)
            return E_POINTER;
        m_connected = true;
        return OnConnect(*ppUnk);
    }
    if (cObjects == 0) {
        m_connected = false;
        return OnDisconnect();
    }
    return E_UNEXPECTED;
}

STDMETHODIMP CBasePropertyPage::Activate(HWND hwndParent, LPCRECT prect, BOOL)
{
    if (!prect)
        return E_POINTER;
    if (m_hwnd)
        return E_UNEXPECTED;
    // Passes this page as the init parameter, which DialogProc stores when WM_INITDIALOG arrives.
    m_hwnd = CreateDialogParamW(m_resources, MAKEINTRESOURCEW(m_dialogId), hwndParent, DialogProc,
                                reinterpret_cast<LPARAM>(this));
    if (!m_hwnd)
        return E_OUTOFMEMORY;
    // OnActivate runs only after the dialog exists so a derived page can fill its controls; it
    // comes before Move and Show.
    OnActivate();
    Move(prect);
    return Show(SW_SHOWNORMAL);
}

STDMETHODIMP CBasePropertyPage::Deactivate()
{
    if (!m_hwnd)
        return E_UNEXPECTED;
    // Runs while the dialog still exists so a derived page can still read its controls.
    OnDeactivate();
    DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
    return NOERROR;
}

STDMETHODIMP CBasePropertyPage::Show(UINT nCmdShow)
{
    if (!m_hwnd)
        return E_UNEXPECTED;
    ShowWindow(m_hwnd, nCmdShow);
    InvalidateRect(m_hwnd, nullptr, TRUE);
    return NOERROR;
}

STDMETHODIMP CBasePropertyPage::Move(LPCRECT prect)
{
    if (!prect)
        return E_POINTER;
    if (!m_hwnd)
        return E_UNEXPECTED;
    MoveWindow(m_hwnd, prect->left, prect->top, prect->right - prect->left, prect->bottom - prect->top, TRUE);
    return NOERROR;
}

STDMETHODIMP CBasePropertyPage::Apply()
{
    if (!m_connected)
        return E_UNEXPECTED;
    // A clean page succeeds without calling OnApplyChanges; a failing OnApplyChanges leaves the
    // page dirty so a later Apply tries again.
    if (!m_bDirty)
        return NOERROR;
    const HRESULT hr = OnApplyChanges();
    if (SUCCEEDED(hr))
        m_bDirty = FALSE;
    return hr;
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_INITDIALOG)
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    // Messages that arrive before WM_INITDIALOG find no stored pointer and are reported as not
    // handled.
    auto* page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!page)
        return uMsg == WM_INITDIALOG;
    // Sets m_hwnd before CreateDialogParamW returns, so Dialog() already works inside the hook's
    // WM_INITDIALOG handling.
    if (uMsg == WM_INITDIALOG)
        page->m_hwnd = hwnd;
    const INT_PTR handled = page->OnReceiveMessage(hwnd, uMsg, wParam, lParam);
    // WM_INITDIALOG always returns TRUE so the system sets the default focus, whatever the hook
    // returns.
    return uMsg == WM_INITDIALOG ? TRUE : handled;
}
