// The settings window's frame: creation, the skin page, panes, the engine state and closing.
#include "CDlgSetting.h"

#include "CDlgSettingDevPIP.h"
#include "GlobalSetting.h"
#include "LangManager.h"
#include "ServiceHosts.h"
#include "SkinBindings.h"
#include "StudioForwarders.h"
#include "StudioMessages.h"
#include "ZXSkinMessages.h"
#include "ZXWindowMain.h"
#include "resource.h"

namespace {

const UINT kInfoNatives[] = {IDC_EDT_CAST_TITLE,    IDC_CMB_CAST_CATEGORY, IDC_EDT_CAST_COMMENT, IDC_CMB_CAST_LANG,
                             IDC_EDT_CAST_PASSWORD, IDC_CMB_CAST_LIMIT,    IDC_EDT_SAVEPATH};

constexpr UINT kOpenPaneDelayMs = 100;
constexpr int kSnapDistance = 10;

}  // namespace

BEGIN_MESSAGE_MAP(CDlgSetting, CDialog)
    ON_WM_PAINT()
    ON_WM_SHOWWINDOW()
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_WM_CLOSE()
    ON_COMMAND(CMD_SETTING_CLOSE, OnCloseRequest)
    ON_REGISTERED_MESSAGE(WM_ZCSTUDIO_CATECOMBO_CLICK, OnCateComboClick)
    ON_REGISTERED_MESSAGE(WM_ZCSTUDIO_BROWSER_NAVIGATE, OnBrowserNavigate)
    ON_COMMAND(CMD_SET_PAGE_INFO, OnCastInfoPage)
    ON_COMMAND(CMD_SET_PAGE_SOURCE, OnSourcePage)
    ON_COMMAND(CMD_SET_PAGE_EFFECT, OnEffectPage)
    ON_COMMAND(CMD_SET_INFO_APPLY, OnApplyCastInfo)
    ON_COMMAND(CMD_SET_PRIVATE, OnPrivateToggle)
    ON_COMMAND(CMD_SET_LIMIT, OnLimitToggle)
    ON_COMMAND(CMD_SET_SAVEPATH, OnSavePathBrowse)
    ON_COMMAND(CMD_SET_HIDDEN, OnHiddenToggle)
    ON_COMMAND(CMD_SET_TYPE_CONFIG, OnCastTypeConfig)
    ON_CBN_SELCHANGE(IDC_CMB_CAST_PRESET, OnPresetChange)
    // Effect pane.
    ON_COMMAND(CMD_SET_MSG_FONT, OnMsgFont)
    ON_COMMAND(CMD_SET_MSG_COLOR_TEXT, OnMsgTextColor)
    ON_COMMAND(CMD_SET_MSG_COLOR_SHADOW, OnMsgShadowColor)
    ON_COMMAND(CMD_SET_MSG_COLOR_OUTLINE, OnMsgOutlineColor)
    ON_COMMAND(CMD_SET_PLUGIN, OnPlugIn)
    ON_COMMAND(CMD_SET_MSG_APPLY, OnMsgApply)
    ON_COMMAND(CMD_SET_MSG_CANCEL, OnMsgCancel)
    ON_COMMAND(CMD_SET_LOGO_FILE, OnLogoFile)
    ON_COMMAND(CMD_SET_LOGO_APPLY, OnLogoApply)
    ON_COMMAND(CMD_SET_LOGO_CANCEL, OnLogoCancel)
    // Source pane.
    ON_CBN_SELCHANGE(IDC_CMB_DEV_VIDEO, OnVideoDeviceChange)
    ON_CBN_SELCHANGE(IDC_CMB_DEV_AUDIO, OnAudioDeviceChange)
    ON_CBN_SELCHANGE(IDC_CMB_LIVE_AUDIO_OUT, OnLiveAudioOutChange)
    ON_CBN_SELCHANGE(IDC_CMB_TV_INPUT, OnTVInputChange)
    ON_WM_VSCROLL()
    ON_REGISTERED_MESSAGE(WM_ZCSTUDIO_ENTEREDIT_ENTER, OnEnterEditEnter)
    ON_REGISTERED_MESSAGE(WM_ZXCONSLIDER_POSCHANGE, OnSliderPosChange)
    ON_COMMAND(CMD_SET_VOLUME_MIXER, OnVolumeMixer)
    ON_COMMAND(CMD_SET_AUDIO_CONFIG, ShowAudioDeviceProperties)
    ON_COMMAND(CMD_SET_LIVE_AUDIO, OnLiveUseAudio)
    ON_COMMAND(CMD_SET_VIDEO_CONFIG, OnVideoConfig)
    ON_COMMAND(CMD_SET_CAPTURE_OPTION, OnCaptureOptions)
    ON_COMMAND(CMD_SET_TV_TUNER, OnTVTuner)
    // Source pane end.
END_MESSAGE_MAP()

CDlgSetting::CDlgSetting(CWnd* pParent)
    : CDialog(IDD_SETTING, pParent),
      m_pDlgDevType(new CDlgSettingDevType(this)),
      m_pDlgDevPIP(new CDlgSettingDevPIP(this)),
      m_pDev(GetStudioDev())
{
}

CDlgSetting::~CDlgSetting()
{
    if (m_hWnd)
        DestroyWindow();
    delete m_pDlgDevType;
    delete m_pDlgDevPIP;
}

int CDlgSetting::Create(CWnd* pParent)
{
    if (!CDialog::Create(IDD_SETTING, pParent)) {
        if (m_hWnd)
            DestroyWindow();
        return 0;
    }
    // A pop-up keeps its control id in the menu slot: it names the window, it is never a menu.
    ::SetWindowLongPtrW(m_hWnd, GWLP_ID, IDD_SETTING);
    m_snap.Attach(m_hWnd, TRUE, kSnapDistance, TRUE, TRUE, TRUE);
    return 1;
}

void CDlgSetting::SuspendSnap(BOOL bOn)
{
    m_snap.SetSuspended(bOn);
}

BOOL CDlgSetting::StoreSettings(BOOL bValidate)
{
    const BOOL valid = StoreCastInfo(bValidate);
    StoreSourceSettings();
    StoreEffectOptions();
    return valid;
}

void CDlgSetting::OnEngineState(int nState)
{
    EnableCastInfoControls(nState);
    EnableSourceControls(nState);
    EnableEffectControls(nState);
}

void CDlgSetting::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EDT_CAST_TITLE, m_edtTitle);
    DDX_Control(pDX, IDC_CMB_CAST_CATEGORY, m_cmbCategory);
    DDX_Control(pDX, IDC_EDT_CAST_COMMENT, m_edtComment);
    DDX_Control(pDX, IDC_CMB_CAST_LANG, m_cmbLanguage);
    DDX_Control(pDX, IDC_EDT_CAST_PASSWORD, m_edtPassword);
    DDX_Control(pDX, IDC_CMB_CAST_LIMIT, m_cmbLimitView);
    DDX_Control(pDX, IDC_EDT_SAVEPATH, m_edtSavePath);
    DDX_Control(pDX, IDC_CMB_DEV_VIDEO, m_cmbVideoDev);
    DDX_Control(pDX, IDC_CMB_DEV_AUDIO, m_cmbAudioDev);
    DDX_Control(pDX, IDC_CMB_LIVE_AUDIO_OUT, m_cmbLiveAudioOut);
    DDX_Control(pDX, IDC_CMB_LIVE_CHANNEL, m_cmbLiveChannel);
    DDX_Control(pDX, IDC_CMB_CAST_PRESET, m_cmbPreset);
    DDX_Control(pDX, IDC_CMB_TV_INPUT, m_cmbTVInput);
    DDX_Control(pDX, IDC_EDT_TV_CHANNEL, m_edtTVChannel);
    DDX_Control(pDX, IDC_SPN_TV_CHANNEL, m_spnTVChannel);
    DDX_Control(pDX, IDC_EDT_EFT_MSG, m_edtMsg);
    DDX_Control(pDX, IDC_EDT_EFT_LOGO, m_edtLogo);
}

BOOL CDlgSetting::OnInitDialog()
{
    CDialog::OnInitDialog();
    g_LangManager.LocalizeDialog(m_hWnd, IDD_SETTING);

    m_bHasCastInfo = !g_GlobalSetting.sZCInfoUrl.IsEmpty();
    m_bCleanSource = m_bHasCastInfo && g_GlobalSetting.RecvExtra.sType.CompareNoCase(L"CLEANSOURCE") == 0;

    CreateEffectPosButtons();

    if (!CreateSkin()) {
        EndDialog(IDCANCEL);
        return FALSE;
    }

    LoadCastInfoControls();
    LoadSourceControls();
    LoadEffectControls();
    EnableStyleEdits();
    m_bLoaded = TRUE;

    m_dlgBrowser.Create(this);
    m_dlgBrowser.Navigate(g_GlobalSetting.sCateUrl);
    m_dlgBrowser.ShowWindow(SW_HIDE);
    m_dlgLiveBrowser.Create(this);
    m_dlgLiveBrowser.Navigate(GetPrimaryServiceOrigin(SERVICE_WEB_HOST) + L"/cate.php");
    m_dlgLiveBrowser.ShowWindow(SW_HIDE);

    SetTimer(kOpenPaneTimer, kOpenPaneDelayMs, nullptr);
    return TRUE;
}

BOOL CDlgSetting::CreateSkin()
{
    if (!m_skin.CreateSkin(this, CSkinPageHost::Page(L"setting.xml")))
        return FALSE;
    if (!BindSkinControls())
        return FALSE;
    m_skin.ShowSkin();
    return TRUE;
}

BOOL CDlgSetting::BindSkinControls()
{
    return m_skin.BindSkinControls(L"ZevaProcessSkin-Setting.xml : %dms");
}

void CDlgSetting::DestroySkin()
{
    m_skin.DestroySkin();
}

void CDlgSetting::ShowPane(UINT nPanel, UINT nTabOn, UINT nTabOff, const UINT* pNatives, size_t nNatives, BOOL bShow)
{
    m_skin.Show(nPanel, bShow);
    m_skin.Show(nTabOn, bShow);
    m_skin.Show(nTabOff, !bShow);
    for (size_t i = 0; i < nNatives; ++i) {
        if (CWnd* native = GetDlgItem(pNatives[i]))
            native->ShowWindow(bShow ? SW_SHOWNA : SW_HIDE);
    }
}

void CDlgSetting::OnCastInfoPage()
{
    ShowSourcePane(FALSE);
    ShowEffectPane(FALSE);
    ShowPane(IDC_SET_PANEL_INFO, IDC_SET_TAB_INFO_ON, IDC_SET_TAB_INFO_OFF, kInfoNatives, std::size(kInfoNatives),
             TRUE);
}

void CDlgSetting::OnSourcePage()
{
    ShowPane(IDC_SET_PANEL_INFO, IDC_SET_TAB_INFO_ON, IDC_SET_TAB_INFO_OFF, kInfoNatives, std::size(kInfoNatives),
             FALSE);
    ShowEffectPane(FALSE);
    ShowSourcePane(TRUE);
}

void CDlgSetting::OnEffectPage()
{
    ShowPane(IDC_SET_PANEL_INFO, IDC_SET_TAB_INFO_ON, IDC_SET_TAB_INFO_OFF, kInfoNatives, std::size(kInfoNatives),
             FALSE);
    ShowSourcePane(FALSE);
    ShowEffectPane(TRUE);
}

void CDlgSetting::OnPaint()
{
    // The skin window paints the whole face.
    ValidateRect(nullptr);
}

void CDlgSetting::OnShowWindow(BOOL bShow, UINT nStatus)
{
    CDialog::OnShowWindow(bShow, nStatus);
    if (bShow && m_nBrowserKind != BROWSER_NONE) {
        ShowCategoryBrowser(FALSE);
        ShowLanguageBrowser(FALSE);
        m_nBrowserKind = BROWSER_NONE;
        if (m_dlgBrowser.m_hWnd)
            m_dlgBrowser.SetFocus();
    }
}

void CDlgSetting::OnDestroy()
{
    // A window whose initialisation failed never showed the member anything to store.
    if (m_bLoaded) {
        StoreCastInfo(FALSE);
        StoreSourceSettings();
        StoreEffectOptions();
        m_bLoaded = FALSE;
    }
    DestroySkin();
    m_snap.Detach();
    CDialog::OnDestroy();
}

void CDlgSetting::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kOpenPaneTimer) {
        CDialog::OnTimer(nIDEvent);
        return;
    }
    OnCastInfoPage();
    KillTimer(kOpenPaneTimer);
}

void CDlgSetting::OnClose()
{
    OnCloseRequest();
}

void CDlgSetting::OnCloseRequest()
{
    if (m_pParentWnd && m_pParentWnd->GetSafeHwnd())
        m_pParentWnd->SendMessage(WM_COMMAND, CMD_SETTING_CLOSE, 0);
}
