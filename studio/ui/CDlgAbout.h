// The about box: the program's title and the version its own file carries.
#pragma once

#include "framework.h"

class CDlgAbout : public CDialog {
public:
    explicit CDlgAbout(CWnd* pParent = nullptr);

    // "a.b.c.d" from a version resource block as GetFileVersionInfoW returns it; empty when the
    // block holds no fixed file information.
    static CString ReadFixedVersion(const BYTE* pBlock, DWORD nSize);
    // The file whose version the box shows: the program itself unless a test names another.
    static CString s_strVersionFile;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void ShowVersion();
    afx_msg void OnClose();
    DECLARE_MESSAGE_MAP()

private:
    CStatic m_stcVersion;
};
