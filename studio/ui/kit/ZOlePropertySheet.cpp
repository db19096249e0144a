/*
 * Shows the COM property pages of objects that implement ISpecifyPropertyPages inside an MFC
 * property sheet. AddObject creates each page, connects it to the shared site and to the object's
 * IUnknown, and wraps it in a ZOlePropertyPage whose dialog hosts the page's own window. The
 * reference-counted site passes the pages' dirty reports to the sheet. On activation, the sheet
 * resizes its tab control, the page, the buttons and itself to fit the page's visible controls.
 */
#include "ZOlePropertySheet.h"

#include <algorithm>

#include "DShowHelpers.h"
#include "resource.h"

// {6A0C3E52-8F1B-4C7D-9E2A-3B5D7F910C44}
const IID IID_IComPropertyPageDirty = {0x6a0c3e52, 0x8f1b, 0x4c7d, {0x9e, 0x2a, 0x3b, 0x5d, 0x7f, 0x91, 0x0c, 0x44}};

namespace {

constexpr int kTabControlId = 0x3020;
constexpr int kApplyId = 0x3021;
// Page servers are accepted in-process, as handlers, or as local or remote servers.
constexpr DWORD kAnyServer = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                             CLSCTX_REMOTE_SERVER;

// Returns a child's window rectangle in the parent's client coordinates, with both corners mapped.
RECT ChildRect(HWND parent, HWND child)
{
    RECT r;
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace

// ---- Site ----

STDMETHODIMP ZOlePropertyPageSite::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
        *ppv = static_cast<IPropertyPageSite*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ZOlePropertyPageSite::AddRef()
{
    return static_cast<ULONG>(::InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) ZOlePropertyPageSite::Release()
{
    // The site deletes itself when the count reaches zero, so nothing may use it after its last
    // Release.
    const LONG count = ::InterlockedDecrement(&m_cRef);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

STDMETHODIMP ZOlePropertyPageSite::OnStatusChange(DWORD dwFlags)
{
    // After ForgetSheet the sheet pointer is null, and reports are accepted and dropped. When both
    // flags are set, dirty is applied first and clean last, so the page ends unmodified.
    if (m_pSheet) {
        if (dwFlags & PROPPAGESTATUS_DIRTY)
            m_pSheet->SetDirty(TRUE);
        if (dwFlags & PROPPAGESTATUS_CLEAN)
            m_pSheet->SetDirty(FALSE);
    }
    return S_OK;
}

STDMETHODIMP ZOlePropertyPageSite::GetLocaleID(LCID* pLocaleID)
{
    if (!pLocaleID)
        return E_POINTER;
    *pLocaleID = ::GetUserDefaultLCID();
    return S_OK;
}

STDMETHODIMP ZOlePropertyPageSite::GetPageContainer(IUnknown**)
{
    return E_NOTIMPL;
}

STDMETHODIMP ZOlePropertyPageSite::TranslateAccelerator(MSG*)
{
    return E_NOTIMPL;
}

// ---- Page ----

BEGIN_MESSAGE_MAP(ZOlePropertyPage, CPropertyPage)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

ZOlePropertyPage::ZOlePropertyPage(IPropertyPage* page, LPCOLESTR title)
    : CPropertyPage(IDD_OLE_PROPPAGE), m_pPage(page), m_strTitle(title ? title : L"")
{
    // The title string lives in the member, so the page header points at memory the page keeps; a
    // null title gives an empty tab caption.
    m_psp.pszTitle = m_strTitle;
    m_psp.dwFlags |= PSP_USETITLE;
}

ZOlePropertyPage::~ZOlePropertyPage()
{
    // The wrapper owns the reference that AddObject passed it.
    if (m_pPage)
        m_pPage->Release();
}

void ZOlePropertyPage::Disconnect()
{
    if (!m_pPage)
        return;
    // Deactivates first, then drops the objects and the site, so the page is left holding neither.
    m_pPage->Deactivate();
    m_pPage->SetObjects(0, nullptr);
    m_pPage->SetPageSite(nullptr);
}

BOOL ZOlePropertyPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    PROPPAGEINFO info = {};
    info.cb = sizeof(info);
    if (SUCCEEDED(m_pPage->GetPageInfo(&info))) {
        const RECT rect = {0, 0, info.size.cx, info.size.cy};
        // The COM page makes its window as a modeless child of this one, at its preferred size; if
        // GetPageInfo fails, the tab stays empty.
        m_pPage->Activate(m_hWnd, &rect, FALSE);
        m_pPage->Show(SW_SHOW);
        ::CoTaskMemFree(info.pszTitle);
        ::CoTaskMemFree(info.pszDocString);
        ::CoTaskMemFree(info.pszHelpFile);
    }
    return TRUE;
}

BOOL ZOlePropertyPage::OnSetActive()
{
    // IsPageDirty returns S_OK for dirty and S_FALSE for clean, so only S_OK marks the page
    // modified.
    SetModified(m_pPage->IsPageDirty() == S_OK);
    // FromHandlePermanent returns only a window that MFC already wraps, and the cast confirms it
    // is this sheet type before resizing.
    if (auto* sheet = dynamic_cast<ZOlePropertySheet*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))))
        sheet->ResizeToPage(this);
    return CPropertyPage::OnSetActive();
}

BOOL ZOlePropertyPage::OnKillActive()
{
    SetModified(FALSE);
    return CPropertyPage::OnKillActive();
}

BOOL ZOlePropertyPage::OnApply()
{
    // Only a dirty page is applied; returning TRUE lets the sheet continue.
    if (m_pPage->IsPageDirty() == S_OK)
        m_pPage->Apply();
    SetModified(FALSE);
    return TRUE;
}

void ZOlePropertyPage::OnDestroy()
{
    Default();
    // Deactivate makes the COM page destroy the window it created, together with the wrapper's
    // window.
    m_pPage->Deactivate();
}

// ---- Sheet ----

ZOlePropertySheet::ZOlePropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CPropertySheet(pszCaption, pParentWnd, iSelectPage), m_pSite(new ZOlePropertyPageSite(this))
{
    m_psh.dwFlags &= ~static_cast<DWORD>(PSH_HASHELP);
}

ZOlePropertySheet::~ZOlePropertySheet()
{
    // Destroying the window first runs each page's OnDestroy, which deactivates it.
    if (m_hWnd)
        DestroyWindow();
    // Pages on the filter base classes keep their object until they are disconnected, and a
    // page may report to the site after the sheet is gone: cut both ties before letting go.
    for (ZOlePropertyPage* page : m_olePages)
        page->Disconnect();
    m_pSite->ForgetSheet();
    for (ISpecifyPropertyPages* object : m_objects)
        object->Release();
    for (ZOlePropertyPage* page : m_olePages)
        delete page;
    // The sheet's own site reference is released last, after every other use of the site.
    m_pSite->Release();
}

STDMETHODIMP ZOlePropertySheet::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IComPropertyPageDirty) {
        *ppv = static_cast<IComPropertyPageDirty*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

void STDMETHODCALLTYPE ZOlePropertySheet::SetDirty(BOOL bDirty)
{
    // Only the active page changes, and only once its window exists.
    if (CPropertyPage* page = GetActivePage(); page && page->m_hWnd)
        page->SetModified(bDirty);
}

int ZOlePropertySheet::AddObject(ISpecifyPropertyPages* pSpecify)
{
    // The caller's reference to pSpecify is used up on every path: it is released on each failure
    // and at the end, after the sheet has taken its own with AddRef.
    if (!pSpecify)
        return 0;
    CAUUID clsids = {0, nullptr};
    IUnknown* unknown = nullptr;
    if (FAILED(pSpecify->GetPages(&clsids))) {
        pSpecify->Release();
        return 0;
    }
    // The object's IUnknown is what every page is given through SetObjects.
    if (FAILED(pSpecify->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))) || !unknown) {
        ::CoTaskMemFree(clsids.pElems);
        pSpecify->Release();
        return 0;
    }
    pSpecify->AddRef();
    m_objects.push_back(pSpecify);

    int added = 0;
    // Each CLSID that yields a page adds one tab, and the number of tabs added is returned: three
    // CLSIDs of which one makes no page give 2.
    for (ULONG i = 0; i < clsids.cElems; ++i) {
        IPropertyPage* page = nullptr;
        if (FAILED(::CoCreateInstance(clsids.pElems[i], nullptr, kAnyServer, IID_IPropertyPage,
                                      reinterpret_cast<void**>(&page))) || !page) {
            // A filter made from a module file that is not registered: its module makes the page.
            page = nullptr;
            IPersist* persist = nullptr;
            if (SUCCEEDED(unknown->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist))) && persist) {
                if (FAILED(CreatePropertyPageFromModule(persist, clsids.pElems[i], &page)))
                    page = nullptr;
                persist->Release();
            }
        }
        if (!page)
            continue;
        page->SetPageSite(m_pSite);
        // The site is set first, then the objects, before GetPageInfo reads the page's size and
        // title.
        page->SetObjects(1, &unknown);
        PROPPAGEINFO info = {};
        info.cb = sizeof(info);
        LPOLESTR title = nullptr;
        if (SUCCEEDED(page->GetPageInfo(&info))) {
            // m_largest keeps the largest width and the largest height over all pages added, each
            // taken separately.
            m_largest.cx = std::max(m_largest.cx, info.size.cx);
            m_largest.cy = std::max(m_largest.cy, info.size.cy);
            title = info.pszTitle;
            ::CoTaskMemFree(info.pszDocString);
            ::CoTaskMemFree(info.pszHelpFile);
        }
        // The wrapper copies the title, so it is freed right after; it is null when GetPageInfo
        // failed.
        auto* wrapper = new ZOlePropertyPage(page, title);
        ::CoTaskMemFree(title);
        AddPage(wrapper);
        m_olePages.push_back(wrapper);
        ++added;
    }
    ::CoTaskMemFree(clsids.pElems);
    unknown->Release();
    pSpecify->Release();
    return added;
}

BOOL ZOlePropertySheet::OnInitDialog()
{
    const BOOL result = CPropertySheet::OnInitDialog();
    if (!(GetStyle() & WS_CHILD))
        CenterWindow();
    HWND help = ::GetDlgItem(m_hWnd, IDHELP);
    HWND apply = ::GetDlgItem(m_hWnd, kApplyId);
    HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL);
    HWND ok = ::GetDlgItem(m_hWnd, IDOK);
    // When all four buttons exist, Help is hidden and Apply, Cancel and OK each move one slot into
    // their neighbour's place, closing the gap Help leaves.
    if (help && apply && cancel && ok) {
        const RECT helpRect = ChildRect(m_hWnd, help);
        const RECT applyRect = ChildRect(m_hWnd, apply);
        const RECT cancelRect = ChildRect(m_hWnd, cancel);
        ::ShowWindow(help, SW_HIDE);
        auto place = [](HWND button, const RECT& r) {
            ::SetWindowPos(button, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        };
        place(apply, helpRect);
        place(cancel, applyRect);
        place(ok, cancelRect);
    }
    return result;
}

void ZOlePropertySheet::ResizeToPage(ZOlePropertyPage* page)
{
    HWND tab = ::GetDlgItem(m_hWnd, kTabControlId);
    if (!tab || !page || !page->m_hWnd)
        return;
    RECT sheetRect;
    GetWindowRect(&sheetRect);
    RECT tabRect = ChildRect(m_hWnd, tab);

    // The OLE page's own window: strip what a pop-up page template may bring.
    HWND pageWnd = ::GetWindow(page->m_hWnd, GW_CHILD);
    if (!pageWnd)
        return;
    ::SetWindowLongW(pageWnd, GWL_STYLE, ::GetWindowLongW(pageWnd, GWL_STYLE) & ~(WS_CAPTION | WS_THICKFRAME));
    ::SetWindowLongW(pageWnd, GWL_EXSTYLE, ::GetWindowLongW(pageWnd, GWL_EXSTYLE) & ~WS_EX_DLGMODALFRAME);

    RECT children = {0, 0, 0, 0};
    // Builds the bounding box of the page's visible controls, in the page window's coordinates.
    for (HWND child = ::GetWindow(pageWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (!(::GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE))
            continue;
        const RECT r = ChildRect(pageWnd, child);
        ::UnionRect(&children, &children, &r);
    }
    // As much room right and below as the page keeps left and above, at least 4 pixels.
    RECT bounds = {0, 0, 0, 0};
    // Controls spanning (8, 6) to (200, 150) give 208 x 156. With no visible control, bounds stays
    // empty: the tab takes the size of an empty display area and the page windows are not moved.
    if (!::IsRectEmpty(&children))
        SetRect(&bounds, 0, 0, std::max<LONG>(children.left, 4) + children.right,
                std::max<LONG>(children.top, 4) + children.bottom);

    // TCM_ADJUSTRECT with TRUE turns the wanted display area into the tab window size that holds
    // it; the tab keeps its top-left corner.
    RECT newTab = bounds;
    ::SendMessageW(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&newTab));
    const int newTabWidth = newTab.right - newTab.left;
    const int newTabHeight = newTab.bottom - newTab.top;
    ::SetWindowPos(tab, nullptr, tabRect.left, tabRect.top, newTabWidth, newTabHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowLongW(tab, GWL_STYLE, ::GetWindowLongW(tab, GWL_STYLE) & ~TCS_MULTILINE);
    // dx and dy are how much the tab grew, negative when it shrank; the buttons and the sheet then
    // move or grow by the same amounts.
    const int dx = newTabWidth - (tabRect.right - tabRect.left);
    const int dy = newTabHeight - (tabRect.bottom - tabRect.top);

    if (!::IsRectEmpty(&bounds)) {
        ::SetWindowPos(pageWnd, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                       bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
        // The reverse TCM_ADJUSTRECT gives the display area inside the resized tab, mapped to
        // sheet coordinates, and the wrapper page goes there.
        RECT display = {0, 0, newTabWidth, newTabHeight};
        ::SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
        ::MapWindowPoints(tab, m_hWnd, reinterpret_cast<POINT*>(&display), 2);
        ::SetWindowPos(page->m_hWnd, nullptr, display.left, display.top, bounds.right - bounds.left,
                       bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    for (int id : {IDHELP, kApplyId, IDCANCEL, IDOK}) {
        if (HWND button = ::GetDlgItem(m_hWnd, id)) {
            const RECT r = ChildRect(m_hWnd, button);
            ::SetWindowPos(button, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, sheetRect.right - sheetRect.left + dx, sheetRect.bottom - sheetRect.top + dy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}
