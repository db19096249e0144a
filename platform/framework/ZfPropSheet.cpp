/*
 * Wraps the common-controls property sheet. Pages are dialog templates with their own
 * CPropertyPage objects, and the sheet is a CWnd. CreateSheet copies each page's PROPSHEETPAGEW
 * into a contiguous array and always creates the sheet modeless. DoModal then runs the framework's
 * own message loop until the sheet has no current page or EndDialog is called. Page and sheet
 * objects are attached to their windows by hooking window creation: around PropertySheetW for the
 * sheet, and from PSPCB_CREATE until the page's WM_INITDIALOG for each page. Pages turn sheet
 * notifications into the virtual OnSetActive, OnKillActive, OnApply and OnReset calls, and report
 * OK or Cancel back through TellSheet.
 */
#include "ZfPropSheet.h"

#include "ZfApp.h"

namespace {

// The sheet creates each page's window on demand: the page's object is attached to the next
// window the thread creates, which is that page.
UINT CALLBACK PageCallback(HWND, UINT message, LPPROPSHEETPAGEW ppsp)
{
    // PSPCB_CREATE arrives just before a page's dialog is created. lParam carries the
    // CPropertyPage pointer set in CommonConstruct, which survives the copy into the sheet's page
    // records. Returning TRUE lets creation go ahead.
    if (message == PSPCB_CREATE)
        ZfHookWindowCreate(reinterpret_cast<CPropertyPage*>(ppsp->lParam));
    return TRUE;
}

}  // namespace

// ---- Page ----

BEGIN_MESSAGE_MAP(CPropertyPage, CDialog)
    ON_MESSAGE(WM_INITDIALOG, HandlePageInitDialog)
END_MESSAGE_MAP()

void CPropertyPage::CommonConstruct(LPCTSTR lpszTemplateName, UINT nIDCaption)
{
    // PSP_USECALLBACK is what makes PageCallback run. ZfDlgProc routes the page's dialog messages
    // into the framework, and lParam links the record back to this object. The title points into
    // m_strCaption's buffer, so the caption must stay unchanged while the record is in use.
    m_lpszTemplateName = lpszTemplateName;
    m_psp.dwSize = sizeof(m_psp);
    m_psp.dwFlags = PSP_USECALLBACK;
    m_psp.pszTemplate = lpszTemplateName;
    m_psp.pfnDlgProc = ZfDlgProc;
    m_psp.pfnCallback = PageCallback;
    m_psp.lParam = reinterpret_cast<LPARAM>(this);
    // A caption is set only when the id is nonzero and the string loads. Otherwise the page title
    // comes from the dialog template.
    if (nIDCaption && m_strCaption.LoadString(nIDCaption)) {
        m_psp.pszTitle = m_strCaption;
        m_psp.dwFlags |= PSP_USETITLE;
    }
}

// A page's parent is the sheet window. When that window has no permanent framework object, or it
// is not a CPropertySheet, nothing is recorded.
void CPropertyPage::TellSheet(int nResult)
{
    if (auto* pSheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))))
        pSheet->m_nModalResult = nResult;
}

// The page's object is attached by the time WM_INITDIALOG arrives. The hook is released first so
// that windows created during OnInitDialog are not taken for the page.
LRESULT CPropertyPage::HandlePageInitDialog(WPARAM, LPARAM)
{
    ZfUnhookWindowCreate();
    return OnInitDialog();
}

// wParam names this page's own window, so the sheet tracks changes page by page.
void CPropertyPage::SetModified(BOOL bChanged)
{
    HWND hWndSheet = ::GetParent(m_hWnd);
    ::SendMessageW(hWndSheet, bChanged ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

// The first activation leaves the controls as initialization set them. Each later activation
// reloads them from member data with UpdateData(FALSE).
BOOL CPropertyPage::OnSetActive()
{
    if (m_bFirstSetActive)
        m_bFirstSetActive = false;
    else
        UpdateData(FALSE);
    return TRUE;
}

// UpdateData(TRUE) saves and validates the controls. A FALSE result keeps the page showing.
BOOL CPropertyPage::OnKillActive()
{
    return UpdateData(TRUE);
}

// OnOK is empty for pages, so by default Apply always succeeds.
BOOL CPropertyPage::OnApply()
{
    OnOK();
    return TRUE;
}

void CPropertyPage::OnReset()
{
    OnCancel();
}

// Result conventions: for PSN_SETACTIVE, 0 accepts and -1 refuses; for PSN_KILLACTIVE and
// PSN_QUERYCANCEL, nonzero blocks the change. PSNRET_INVALID_NOCHANGEPAGE keeps the failing page
// shown.
BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const NMHDR* pNMHDR = reinterpret_cast<const NMHDR*>(lParam);
    switch (pNMHDR->code) {
    case PSN_SETACTIVE:
        *pResult = OnSetActive() ? 0 : -1;
        return TRUE;
    case PSN_KILLACTIVE:
        *pResult = !OnKillActive();  // nonzero keeps the page
        return TRUE;
    case PSN_APPLY: {
        const bool applied = OnApply() != FALSE;
        *pResult = applied ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
        // The sheet closes with OK when an apply that came from OK succeeds.
        if (applied && reinterpret_cast<const PSHNOTIFY*>(lParam)->lParam)
            TellSheet(IDOK);
        return TRUE;
    }
    // The sheet is being cancelled, so the page discards its changes and IDCANCEL is recorded as
    // the sheet's result.
    case PSN_RESET:
        OnReset();
        TellSheet(IDCANCEL);
        return TRUE;
    case PSN_QUERYCANCEL:
        *pResult = !OnQueryCancel();
        return TRUE;
    default:
        return CDialog::OnNotify(wParam, lParam, pResult);
    }
}

// ---- Sheet ----

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
    ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage)
{
    // The load result is not checked, so an id that fails to load leaves the caption empty.
    m_strCaption.LoadString(nIDCaption);
    CommonConstruct(pParentWnd, iSelectPage);
}

CPropertySheet::CPropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
{
    m_strCaption = pszCaption;
    CommonConstruct(pParentWnd, iSelectPage);
}

// PSH_PROPSHEETPAGE tells the control that pages arrive as an array of PROPSHEETPAGEW records.
// nStartPage also serves as the active index until the window exists.
void CPropertySheet::CommonConstruct(CWnd* pParentWnd, UINT iSelectPage)
{
    m_pParentWnd = pParentWnd;
    m_psh.dwSize = sizeof(m_psh);
    m_psh.dwFlags = PSH_PROPSHEETPAGE;
    m_psh.nStartPage = iSelectPage;
}

// Before the sheet exists the page is only listed, and CreateSheet hands it over later. Once the
// sheet exists, the page is also created and added to the live sheet.
void CPropertySheet::AddPage(CPropertyPage* pPage)
{
    m_pages.push_back(pPage);
    if (m_hWnd) {
        HPROPSHEETPAGE hPage = ::CreatePropertySheetPageW(&pPage->m_psp);
        if (hPage)
            ::SendMessageW(m_hWnd, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(hPage));
    }
}

// An out-of-range index, including -1 from GetPageIndex for an unknown page, changes nothing. The
// window and the list are updated with the same index.
void CPropertySheet::RemovePage(int nPage)
{
    if (nPage < 0 || nPage >= GetPageCount())
        return;
    if (m_hWnd)
        ::SendMessageW(m_hWnd, PSM_REMOVEPAGE, static_cast<WPARAM>(nPage), 0);
    m_pages.erase(m_pages.begin() + nPage);
}

void CPropertySheet::RemovePage(CPropertyPage* pPage)
{
    RemovePage(GetPageIndex(pPage));
}

CPropertyPage* CPropertySheet::GetPage(int nPage) const
{
    return nPage >= 0 && nPage < GetPageCount() ? m_pages[static_cast<size_t>(nPage)] : nullptr;
}

int CPropertySheet::GetPageIndex(CPropertyPage* pPage) const
{
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i] == pPage)
            return static_cast<int>(i);
    }
    return -1;
}

// Before creation this gives the start page. After creation it gives the tab control's selection,
// which is -1 when nothing is selected.
int CPropertySheet::GetActiveIndex() const
{
    if (!m_hWnd)
        return static_cast<int>(m_psh.nStartPage);
    HWND hWndTab = reinterpret_cast<HWND>(::SendMessageW(m_hWnd, PSM_GETTABCONTROL, 0, 0));
    return static_cast<int>(::SendMessageW(hWndTab, TCM_GETCURSEL, 0, 0));
}

CPropertyPage* CPropertySheet::GetActivePage() const
{
    return GetPage(GetActiveIndex());
}

// Before creation this only stores the start page, without a range check, and reports TRUE.
BOOL CPropertySheet::SetActivePage(int nPage)
{
    if (!m_hWnd) {
        m_psh.nStartPage = static_cast<UINT>(nPage);
        return TRUE;
    }
    return static_cast<BOOL>(::SendMessageW(m_hWnd, PSM_SETCURSEL, static_cast<WPARAM>(nPage), 0));
}

CTabCtrl* CPropertySheet::GetTabControl() const
{
    return static_cast<CTabCtrl*>(CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(PSM_GETTABCONTROL))));
}

void CPropertySheet::SetTitle(LPCTSTR lpszText, UINT nStyle)
{
    m_strCaption = lpszText;
    // Only the PSH_PROPTITLE bit of nStyle is kept, so the next CreateSheet uses the same title
    // form.
    m_psh.dwFlags = (m_psh.dwFlags & ~PSH_PROPTITLE) | (nStyle & PSH_PROPTITLE);
    if (m_hWnd)
        ::SendMessageW(m_hWnd, PSM_SETTITLEW, nStyle, reinterpret_cast<LPARAM>(lpszText));
}

// m_pageRecords stays a member because the header points into it while the sheet builds its pages.
// Each record is a copy, so edits to a page's m_psp after this call do not reach the sheet.
HWND CPropertySheet::CreateSheet(HWND hWndParent)
{
    m_pageRecords.clear();
    for (CPropertyPage* pPage : m_pages)
        m_pageRecords.push_back(pPage->m_psp);
    PROPSHEETHEADERW psh = m_psh;
    // Always modeless underneath: a modal sheet runs the framework's loop, so PreTranslateMessage
    // and idle clean-up work as for any dialog.
    psh.dwFlags |= PSH_PROPSHEETPAGE | PSH_MODELESS;
    // Any header callback flag is cleared, so no header callback set by the caller is ever used.
    psh.dwFlags &= ~static_cast<DWORD>(PSH_USECALLBACK);
    psh.hwndParent = hWndParent;
    psh.hInstance = AfxGetResourceHandle();
    psh.pszCaption = m_strCaption;
    psh.nPages = static_cast<UINT>(m_pageRecords.size());
    psh.ppsp = m_pageRecords.data();
    // -1 means no result yet, and DoModal maps it to IDCANCEL. m_bContinueModal keeps DoModal's
    // loop running until EndDialog clears it.
    m_nModalResult = -1;
    m_bContinueModal = true;
    // The hook covers only this call, so the sheet window created inside PropertySheetW is
    // attached to this object. Pages hook for themselves later.
    ZfHookWindowCreate(this);
    HWND hWnd = reinterpret_cast<HWND>(::PropertySheetW(&psh));
    ZfUnhookWindowCreate();
    return hWnd;
}

BOOL CPropertySheet::Create(CWnd* pParentWnd, DWORD dwStyle, DWORD dwExStyle)
{
    (void)dwStyle;
    (void)dwExStyle;
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    // The style arguments are not used. Without a new parent the stored one, possibly null,
    // becomes the owner.
    return CreateSheet(m_pParentWnd->GetSafeHwnd()) != nullptr;
}

INT_PTR CPropertySheet::DoModal()
{
    // A child window cannot own a top-level window, so the owner is walked up to its first window
    // that is not a child. An owner that is already disabled is left alone and is never re-enabled
    // here.
    HWND hWndOwner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!hWndOwner && AfxGetMainWnd())
        hWndOwner = AfxGetMainWnd()->m_hWnd;
    while (hWndOwner && (::GetWindowLongW(hWndOwner, GWL_STYLE) & WS_CHILD))
        hWndOwner = ::GetParent(hWndOwner);
    bool enableOwner = false;
    if (hWndOwner && ::IsWindowEnabled(hWndOwner)) {
        ::EnableWindow(hWndOwner, FALSE);
        enableOwner = true;
    }
    HWND hWnd = CreateSheet(hWndOwner);
    if (hWnd) {
        MSG msg;
        // The sheet shows it is done by having no current page any more.
        while (m_bContinueModal && ::SendMessageW(hWnd, PSM_GETCURRENTPAGEHWND, 0, 0)) {
            if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE))
                ZfIdleCleanup();
            if (!ZfPumpMessage(&msg))
                break;
        }
    }
    // The owner is re-enabled and, if the sheet was active, reactivated before the sheet is
    // destroyed, so activation goes back to the owner.
    if (enableOwner)
        ::EnableWindow(hWndOwner, TRUE);
    if (hWnd && hWndOwner && ::GetActiveWindow() == hWnd)
        ::SetActiveWindow(hWndOwner);
    // Closed by any other way (the close box, Escape): cancelled.
    int result = m_nModalResult == -1 ? IDCANCEL : m_nModalResult;
    if (hWnd)
        DestroyWindow();
    // A close through the close box leaves -1, which becomes IDCANCEL. OK goes through PSN_APPLY
    // and TellSheet to give IDOK. A sheet that was never created returns -1.
    return hWnd ? result : -1;
}

// WM_NULL wakes a loop that is waiting for a message, so it checks m_bContinueModal again and
// stops.
void CPropertySheet::EndDialog(int nEndID)
{
    m_nModalResult = nEndID;
    m_bContinueModal = false;
    if (m_hWnd)
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

LRESULT CPropertySheet::HandleInitDialog(WPARAM, LPARAM)
{
    return OnInitDialog();
}

BOOL CPropertySheet::OnInitDialog()
{
    // Default passes WM_INITDIALOG on to the control's own sheet procedure, which sets the sheet
    // up. An override should call this.
    return static_cast<BOOL>(Default());
}

// Only keyboard and mouse messages go to PSM_ISDIALOGMESSAGE, which handles tabbing and mnemonics.
// A true result means the sheet consumed the message.
BOOL CPropertySheet::PreTranslateMessage(MSG* pMsg)
{
    const bool input = (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST) ||
                       (pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST);
    return input && m_hWnd && ::SendMessageW(m_hWnd, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(pMsg));
}
