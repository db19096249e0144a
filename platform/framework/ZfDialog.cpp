#include "ZfDialog.h"

#include "ZfApp.h"

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (rControl.m_hWnd)
        return;
    if (HWND hWndCtrl = pDX->PrepareCtrl(nIDC))
        rControl.SubclassWindow(hWndCtrl);
}

INT_PTR CALLBACK ZfDlgProc(HWND, UINT message, WPARAM, LPARAM)
{
    // Only a dialog without its object gets here with WM_INITDIALOG: let the manager set focus.
    return message == WM_INITDIALOG;
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCEW(nIDTemplate)), m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

CDialog::CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd)
{
}

LPCDLGTEMPLATE CDialog::LoadTemplate() const
{
    HINSTANCE hInst = AfxGetResourceHandle();
    HRSRC hResource = ::FindResourceW(hInst, m_lpszTemplateName, RT_DIALOG);
    HGLOBAL hTemplate = hResource ? ::LoadResource(hInst, hResource) : nullptr;
    return hTemplate ? static_cast<LPCDLGTEMPLATE>(::LockResource(hTemplate)) : nullptr;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    return Create(MAKEINTRESOURCEW(nIDTemplate), pParentWnd);
}

BOOL CDialog::Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
{
    m_lpszTemplateName = lpszTemplateName;
    if (IS_INTRESOURCE(lpszTemplateName) && m_nIDHelp == 0)
        m_nIDHelp = static_cast<UINT>(reinterpret_cast<UINT_PTR>(lpszTemplateName));
    LPCDLGTEMPLATE lpTemplate = LoadTemplate();
    return lpTemplate ? CreateIndirect(lpTemplate, pParentWnd) : FALSE;
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd)
{
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    m_bContinueModal = true;
    ZfHookWindowCreate(this);
    HWND hWnd = ::CreateDialogIndirectParamW(AfxGetInstanceHandle(), lpDialogTemplate,
                                             m_pParentWnd->GetSafeHwnd(), ZfDlgProc, 0);
    ZfUnhookWindowCreate();
    // A failed creation may have ended in PostNcDestroy: use only the handle from here on.
    if (hWnd && !m_bContinueModal) {
        ::DestroyWindow(hWnd);  // EndDialog during OnInitDialog
        return FALSE;
    }
    return hWnd != nullptr;
}

HWND CDialog::PreModal()
{
    HWND hWnd = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!hWnd) {
        if (CWnd* pMain = AfxGetMainWnd())
            hWnd = pMain->m_hWnd;
    }
    while (hWnd && (::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD))
        hWnd = ::GetParent(hWnd);
    return hWnd;
}

INT_PTR CDialog::DoModal()
{
    LPCDLGTEMPLATE lpTemplate = LoadTemplate();
    if (!lpTemplate)
        return -1;
    HWND hWndOwner = PreModal();
    bool enableOwner = false;
    if (hWndOwner && ::IsWindowEnabled(hWndOwner)) {
        ::EnableWindow(hWndOwner, FALSE);
        enableOwner = true;
    }
    m_nModalResult = -1;
    m_bContinueModal = true;
    ZfHookWindowCreate(this);
    HWND hWnd = ::CreateDialogIndirectParamW(AfxGetInstanceHandle(), lpTemplate, hWndOwner, ZfDlgProc, 0);
    ZfUnhookWindowCreate();
    if (hWnd && m_bContinueModal) {
        ::ShowWindow(hWnd, SW_SHOWNORMAL);
        RunModalLoop();
    }
    if (hWnd) {
        // Hide first, and give the owner back its input before the dialog goes, so activation
        // returns to the owner rather than to another program.
        ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
    if (enableOwner)
        ::EnableWindow(hWndOwner, TRUE);
    if (hWndOwner && ::GetActiveWindow() == hWnd)
        ::SetActiveWindow(hWndOwner);
    int result = m_nModalResult;
    if (hWnd)
        DestroyWindow();
    return result;
}

int CDialog::RunModalLoop()
{
    m_bInModalLoop = true;
    MSG msg;
    // A dialog destroyed from inside (a handler's DestroyWindow, its owner going) ends the loop
    // with -1 instead of leaving it waiting for an EndDialog that cannot come.
    while (m_bContinueModal && m_hWnd) {
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE))
            ZfIdleCleanup();
        if (!ZfPumpMessage(&msg)) {
            // WM_QUIT: end this loop; the quit stays queued for the outer loop.
            m_nModalResult = -1;
            break;
        }
    }
    m_bInModalLoop = false;
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    m_bContinueModal = false;
    if (m_bInModalLoop)
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0);  // wake the loop
    else if (m_hWnd)
        ::EndDialog(m_hWnd, nResult);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM)
{
    return OnInitDialog();
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::OnOK()
{
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnPaint()
{
    CPaintDC dc(this);
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
    // Keyboard and mouse input of the dialog and its controls goes through the dialog manager
    // (Tab, Enter, Escape, mnemonics), modal or not.
    const bool input = (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST) ||
                       (pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST);
    return input && m_hWnd && ::IsDialogMessageW(m_hWnd, pMsg);
}
