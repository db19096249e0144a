// The capture options page: cursor, aspect ratio and the picture-in-picture layout of the two
// capture areas. The settings dialog owns one page object and runs it modally; OK writes the
// cast information and applies it to both capture-area windows at once.
#pragma once

#include "CPosButton.h"
#include "SkinPageHost.h"
#include "framework.h"

class CDlgSettingDevPIP : public CDialog {
public:
    // The margin list's values in percent, and the index whose value stands for a missing choice.
    static constexpr int kMargins[] = {0, 2, 4, 6, 8, 10, 20, 30};
    static constexpr int kDefaultMarginIndex = 4;
    static constexpr int kDefaultSize = 40;

    explicit CDlgSettingDevPIP(CWnd* pParent = nullptr);
    ~CDlgSettingDevPIP() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    CSkinPageHost& Skin() { return m_skin; }
    CPosButton& PosButton() { return m_btnPos; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void LoadToControls();
    void StoreToSettings();
    void EnableLayout(BOOL bEnable);

    afx_msg void OnShowMouseToggle();
    afx_msg void OnKeepRatioToggle();
    afx_msg void OnPIPToggle();
    afx_msg void OnOkCommand();
    afx_msg void OnCancelCommand();
    afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CSkinPageHost m_skin;
    CComboBox m_cmbMainView;
    CComboBox m_cmbMargin;
    CComboBox m_cmbSize;
    CPosButton m_btnPos;
};
