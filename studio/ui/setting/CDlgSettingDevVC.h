// The picture adjustment page: the ten video processing amplifier values of the device the
// engine's device part has open, each with a slider and an automatic/manual switch. Every change
// reaches the device at once; after a switch to automatic the values are read back once, so that
// the sliders follow the device's own adjustment.
#pragma once

#include "SkinPageHost.h"
#include "framework.h"

class CZCStudio_Dev;
struct _SVideoSI;

class CDlgSettingDevVC : public CDialog {
public:
    static constexpr int kProperties = 10;
    static constexpr UINT_PTR kRefreshTimer = 1;
    static constexpr UINT kRefreshDelayMs = 500;

    explicit CDlgSettingDevVC(CWnd* pParent = nullptr);
    ~CDlgSettingDevVC() override;

    BOOL OnInitDialog() override;
    CSkinPageHost& Skin() { return m_skin; }
    LONG GetAutoCount() const { return m_nAutoCount; }

protected:
    void InitProperties();
    void RefreshProperty(int nIndex);
    void RefreshAll();
    void CountAutoProperty(BOOL bIncrease);
    void ResetToDefaults();
    const _SVideoSI* Range(int nIndex) const;
    BOOL IsManual(int nIndex) const;

    afx_msg void OnAutoToggle(UINT nID);
    afx_msg LRESULT OnSliderPosChange(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDefault();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnOkCommand();
    afx_msg void OnCancelCommand();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CSkinPageHost m_skin;
    CZCStudio_Dev* m_pDev = nullptr;
    BOOL m_bReady = FALSE;
    volatile LONG m_nAutoCount = 0;
};
