// The TV tuner page: antenna or cable, country (with its analog video standard), the tuner's input
// connection and mode of the device the engine's device part has open. Every choice reaches the
// device at once; OK and Cancel only close the page.
#pragma once

#include "SkinPageHost.h"
#include "framework.h"

class CZCStudio_Dev;

class CDlgSettingDevTVAdv : public CDialog {
public:
    explicit CDlgSettingDevTVAdv(CWnd* pParent = nullptr);
    ~CDlgSettingDevTVAdv() override;

    BOOL OnInitDialog() override;
    int GetCountryIndex() const { return m_nCountryIndex; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void LoadToControls();
    void SetCountry();

    afx_msg void OnInputTypeChange();
    afx_msg void OnCountryChange();
    afx_msg void OnTunerInputChange();
    afx_msg void OnModeChange();
    afx_msg void OnOkCommand();
    afx_msg void OnCancelCommand();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CSkinPageHost m_skin;
    CComboBox m_cmbInputType;
    CComboBox m_cmbCountry;
    CComboBox m_cmbTunerInput;
    CComboBox m_cmbMode;
    CZCStudio_Dev* m_pDev = nullptr;
    // The country last set successfully: what a refused choice returns to.
    int m_nCountryIndex = -1;
};
