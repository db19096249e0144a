// Dialogs from resource templates, modal (DoModal runs its own loop with the owner disabled)
// or modeless (Create). The dialog's window runs through the framework's procedure, in front of
// the dialog manager's; data exchange binds controls to objects and moves no values.
#pragma once

#include "ZfWnd.h"

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND PrepareCtrl(int nIDC) { return ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC); }
};

// Binds the dialog's control nIDC to rControl (once; a missing control stays unbound).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd {
public:
    CDialog() = default;
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    explicit CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);

    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    BOOL Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    BOOL CreateIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd = nullptr);
    virtual INT_PTR DoModal();
    // Ends a modal dialog's loop with nResult; hides a modeless one. Called during
    // OnInitDialog it makes the creation fail.
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    BOOL PreTranslateMessage(MSG* pMsg) override;

    void NextDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
    void PrevDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
    void GotoDlgCtrl(CWnd* pWndCtrl) { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(pWndCtrl->GetSafeHwnd()), 1); }
    void SetDefID(UINT nID) { ::SendMessageW(m_hWnd, DM_SETDEFID, nID, 0); }
    DWORD GetDefID() const { return static_cast<DWORD>(::SendMessageW(m_hWnd, DM_GETDEFID, 0, 0)); }
    void MapDialogRect(LPRECT lpRect) const { ::MapDialogRect(m_hWnd, lpRect); }

    LPCTSTR m_lpszTemplateName = nullptr;
    UINT m_nIDHelp = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    virtual void DoDataExchange(CDataExchange*) {}
    afx_msg LRESULT HandleInitDialog(WPARAM, LPARAM);
    afx_msg void OnPaint();
    // The owner a modal dialog disables: the parent given, else the main window, as top level.
    HWND PreModal();
    // Runs messages until EndDialog; the result of the dialog.
    int RunModalLoop();
    LPCDLGTEMPLATE LoadTemplate() const;

    int m_nModalResult = -1;
    bool m_bContinueModal = false;
    bool m_bInModalLoop = false;

    DECLARE_MESSAGE_MAP()
};

// The dialog procedure behind every framework dialog: everything reaches the object first, so
// the dialog manager's own handling asks for nothing more.
INT_PTR CALLBACK ZfDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
