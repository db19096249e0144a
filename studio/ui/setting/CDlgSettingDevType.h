// The cast type page: picture size, frame rate, bit rates, codec and audio format, each picked from
// a fixed list. It runs modally over the settings dialog and, on OK, writes the chosen values into
// the settings object and its own record.
#pragma once

#include "SettingRecords.h"
#include "SkinPageHost.h"
#include "framework.h"

class CDlgSettingDevType : public CDialog {
public:
    explicit CDlgSettingDevType(CWnd* pParent = nullptr);
    ~CDlgSettingDevType() override;

    void SetSetting(CZCSCastInfoSetting setting) { m_setting = setting; }
    CZCSCastInfoSetting GetSetting() const { return m_setting; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // The skin host, for the window's own handlers and its tests.
    CSkinPageHost& Skin() { return m_skin; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void LoadToControls();
    BOOL CreateSkin();
    BOOL BindSkinControls();
    void DestroySkin();

    afx_msg void OnCompressionToggle();
    afx_msg void OnOkCommand();
    afx_msg void OnCancelCommand();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CZCSCastInfoSetting m_setting;
    CSkinPageHost m_skin;
    CComboBox m_cmbResolution;
    CComboBox m_cmbFrameRate;
    CComboBox m_cmbVideoBps;
    CComboBox m_cmbSampleRate;
    CComboBox m_cmbChannels;
    CComboBox m_cmbAudioQuality;
};
