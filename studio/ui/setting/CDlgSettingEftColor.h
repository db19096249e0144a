// The colour page of the message overlay: one colour of the text style and its transparency, edited
// in place through two pointers, written back on OK only. Its face is the skin page "Eft_Color.xml";
// of the template's own controls only the colour swatch shows.
#pragma once

#include "CRGBButton.h"
#include "SkinPageHost.h"
#include "framework.h"

class CDlgSettingEftColor : public CDialog {
public:
    explicit CDlgSettingEftColor(CWnd* pParent = nullptr);
    ~CDlgSettingEftColor() override;

    // pAlpha: the style's transparency byte, 0 opaque to 255 invisible; the slider shows it as a
    // percentage. Both pointers must outlive the dialog.
    void SetTarget(LPCWSTR pszTitle, BYTE* pAlpha, COLORREF* pColor);

    // The slider's percentage for a transparency byte and back; a slider left where it opened
    // writes its byte back unchanged (the percentage is coarser than the byte).
    static int PercentOfAlpha(BYTE alpha);
    static BYTE AlphaOfPercent(int percent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    CSkinPageHost& Skin() { return m_skin; }
    CRGBButton& Swatch() { return m_btnSwatch; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL BuildSkin();

    afx_msg void OnSwatch();
    afx_msg void OnOkCommand();
    afx_msg void OnCancelCommand();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CSkinPageHost m_skin;
    CRGBButton m_btnSwatch;
    CString m_strTitle;
    BYTE* m_pAlpha = nullptr;
    COLORREF* m_pColor = nullptr;
    int m_nOpenedPercent = -1;
};
