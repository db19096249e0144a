// Property sheets over the common controls' sheet: pages on dialog templates, a modal DoModal
// that runs the framework's loop (the sheet is made modeless underneath), activation, kill-active,
// apply and the Apply button through SetModified.
#pragma once

#include "ZfControls.h"
#include "ZfDialog.h"

#include <prsht.h>
#include <vector>

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    CPropertyPage() { CommonConstruct(nullptr, 0); }
    explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0) { CommonConstruct(MAKEINTRESOURCEW(nIDTemplate), nIDCaption); }
    explicit CPropertyPage(LPCTSTR lpszTemplateName, UINT nIDCaption = 0) { CommonConstruct(lpszTemplateName, nIDCaption); }

    PROPSHEETPAGEW m_psp{};

    // Tells the sheet this page has changes (enables Apply) or has none any more.
    void SetModified(BOOL bChanged = TRUE);
    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    virtual BOOL OnApply();
    virtual void OnReset();
    virtual BOOL OnQueryCancel() { return TRUE; }
    void OnOK() override {}
    void OnCancel() override {}

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    afx_msg LRESULT HandlePageInitDialog(WPARAM, LPARAM);
    CString m_strCaption;
    bool m_bFirstSetActive = true;

    DECLARE_MESSAGE_MAP()

private:
    void CommonConstruct(LPCTSTR lpszTemplateName, UINT nIDCaption);
    void TellSheet(int nResult);
    friend class CPropertySheet;
};

class CPropertySheet : public CWnd {
public:
    CPropertySheet() { CommonConstruct(nullptr, 0); }
    explicit CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    explicit CPropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);

    PROPSHEETHEADERW m_psh{};

    void AddPage(CPropertyPage* pPage);
    void RemovePage(CPropertyPage* pPage);
    void RemovePage(int nPage);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int nPage) const;
    int GetPageIndex(CPropertyPage* pPage) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    BOOL SetActivePage(int nPage);
    BOOL SetActivePage(CPropertyPage* pPage) { return SetActivePage(GetPageIndex(pPage)); }
    CTabCtrl* GetTabControl() const;
    void SetTitle(LPCTSTR lpszText, UINT nStyle = 0);
    BOOL PressButton(int nButton) { return static_cast<BOOL>(SendMessage(PSM_PRESSBUTTON, static_cast<WPARAM>(nButton))); }

    // IDOK or IDCANCEL as the sheet was closed; -1 when it could not be shown.
    virtual INT_PTR DoModal();
    BOOL Create(CWnd* pParentWnd = nullptr, DWORD dwStyle = static_cast<DWORD>(-1), DWORD dwExStyle = 0);
    void EndDialog(int nEndID);
    virtual BOOL OnInitDialog();
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    afx_msg LRESULT HandleInitDialog(WPARAM, LPARAM);
    HWND CreateSheet(HWND hWndParent);

    std::vector<CPropertyPage*> m_pages;
    std::vector<PROPSHEETPAGEW> m_pageRecords;
    CWnd* m_pParentWnd = nullptr;
    CString m_strCaption;
    int m_nModalResult = -1;
    bool m_bContinueModal = false;

    DECLARE_MESSAGE_MAP()

private:
    friend class CPropertyPage;
    void CommonConstruct(CWnd* pParentWnd, UINT iSelectPage);
};
