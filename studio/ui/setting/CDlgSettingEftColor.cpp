/*
 * Edits one colour and its transparency through pointers to the stored alpha and colour, which the
 * caller hands in with SetTarget before DoModal. The page shows the transparency as a 0 to 100
 * percent slider and the colour on a swatch button that opens the system colour chooser. It writes
 * both through the pointers only on OK.
 */
#include "CDlgSettingEftColor.h"

#include "LangManager.h"
#include "SkinBindings.h"
#include "ZXConSlider.h"
#include "resource.h"

namespace {

constexpr int kPercentMax = 100;
constexpr int kAlphaMax = 255;

}  // namespace

BEGIN_MESSAGE_MAP(CDlgSettingEftColor, CDialog)
    ON_BN_CLICKED(IDC_BTN_COLOR_SWATCH, OnSwatch)
    ON_COMMAND(CMD_COLOR_OK, OnOkCommand)
    ON_COMMAND(CMD_COLOR_CANCEL, OnCancelCommand)
    ON_COMMAND(CMD_SETTING_CLOSE, OnCancelCommand)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgSettingEftColor::CDlgSettingEftColor(CWnd* pParent) : CDialog(IDD_SET_EFT_COLOR, pParent)
{
}

CDlgSettingEftColor::~CDlgSettingEftColor() = default;

void CDlgSettingEftColor::SetTarget(LPCWSTR pszTitle, BYTE* pAlpha, COLORREF* pColor)
{
    // A null title becomes empty. A null pointer leaves that part neither shown nor written.
    m_strTitle = pszTitle ? pszTitle : L"";
    m_pAlpha = pAlpha;
    m_pColor = pColor;
}

int CDlgSettingEftColor::PercentOfAlpha(BYTE alpha)
{
    // Rounds to the nearest percent: alpha 128 gives (12800 + 127) / 255 = 50.
    return (alpha * kPercentMax + kAlphaMax / 2) / kAlphaMax;
}

BYTE CDlgSettingEftColor::AlphaOfPercent(int percent)
{
    percent = percent < 0 ? 0 : (percent > kPercentMax ? kPercentMax : percent);
    // Clamps to 0..100, then rounds to the nearest alpha: 50 gives (12750 + 50) / 100 = 128.
    return static_cast<BYTE>((percent * kAlphaMax + kPercentMax / 2) / kPercentMax);
}

void CDlgSettingEftColor::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BTN_COLOR_SWATCH, m_btnSwatch);
}

BOOL CDlgSettingEftColor::BuildSkin()
{
    if (!m_skin.CreateSkin(this, CSkinPageHost::Page(L"Eft_Color.xml")))
        return FALSE;
    if (!m_skin.BindSkinControls(L"ZevaProcessSkin : %dms"))
        return FALSE;
    m_skin.ShowSkin();
    return TRUE;
}

BOOL CDlgSettingEftColor::OnInitDialog()
{
    CDialog::OnInitDialog();
    g_LangManager.LocalizeDialog(m_hWnd, IDD_SET_EFT_COLOR);
    // Without its skin the page still offers the swatch and ends by Escape: the member loses
    // nothing, as nothing is written but by OK.
    const BOOL skinned = BuildSkin();
    if (ZXConSlider* slider = m_skin.Slider(IDC_COLOR_TRANSPARENCY)) {
        slider->SetRange(0, kPercentMax, TRUE);
        m_nOpenedPercent = m_pAlpha ? PercentOfAlpha(*m_pAlpha) : 0;
        slider->SetPos(m_nOpenedPercent, TRUE);
    }
    if (m_pColor)
        m_btnSwatch.SetColor(*m_pColor);
    m_btnSwatch.ShowWindow(SW_SHOW);
    m_skin.SetText(IDC_COLOR_TITLE, m_strTitle);
    return skinned;
}

void CDlgSettingEftColor::OnSwatch()
{
    CColorDialog dialog(RGB(0, 0, 0), 0, this);
    if (dialog.DoModal() != IDOK)
        return;
    m_btnSwatch.SetColor(dialog.GetColor());
}

void CDlgSettingEftColor::OnOK()
{
    ZXConSlider* slider = m_skin.Slider(IDC_COLOR_TRANSPARENCY);
    if (slider && m_pAlpha) {
        const int percent = slider->GetPos();
        // The alpha is rewritten only if the slider moved, because the percent round trip can
        // change it. Alpha 129 opens as 51, which would come back as 130.
        if (percent != m_nOpenedPercent)
            *m_pAlpha = AlphaOfPercent(percent);
    }
    if (m_pColor)
        *m_pColor = m_btnSwatch.GetColor();
    CDialog::OnOK();
}

void CDlgSettingEftColor::OnCancel()
{
    CDialog::OnCancel();
}

void CDlgSettingEftColor::OnOkCommand()
{
    OnOK();
}

void CDlgSettingEftColor::OnCancelCommand()
{
    OnCancel();
}

void CDlgSettingEftColor::OnDestroy()
{
    Default();
    m_skin.DestroySkin();
}
