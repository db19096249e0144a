// The options box: where recorded broadcasts go.
#pragma once

#include "CButtonEx.h"
#include "framework.h"

class CDlgOption : public CDialog {
public:
    explicit CDlgOption(CWnd* pParent = nullptr);
    ~CDlgOption() override;

    // The folder picker (owner, initial folder, title): the chosen folder or empty. Tests replace it.
    typedef CString (*PFN_PICKFOLDER)(HWND hOwner, LPCWSTR pszInitial, LPCWSTR pszTitle);
    static PFN_PICKFOLDER SetFolderPicker(PFN_PICKFOLDER pfn);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnBrowseFolder();
    afx_msg void OnOpenFolder();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    CEdit m_edtPath;
    CBrush m_brBack;
    CButtonEx m_btnBrowse;
    CButtonEx m_btnOpen;
    CButtonEx m_btnOK;
    CButtonEx m_btnCancel;
};
