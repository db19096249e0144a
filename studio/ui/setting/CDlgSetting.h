// The studio's settings window: a skin page over a borderless dialog whose native edits and lists
// sit where the skin places them. Three panes (cast information, source, effect) share the one
// window; each stores into the settings object at its own moment. The class spans several files:
// the frame here and in CDlgSetting.cpp, one file per pane.
#pragma once

#include "CCateCombo.h"
#include "CDlgBrowser.h"
#include "CDlgSettingDevType.h"
#include "CEnterEdit.h"
#include "CPosButton.h"
#include "SettingRecords.h"
#include "SkinPageHost.h"
#include "ui/SnapWindow.h"
#include "framework.h"

class CZCStudio_Dev;
class CDlgSettingDevPIP;

class CDlgSetting : public CDialog {
public:
    // The browser dialog's remembered view.
    enum EBrowserKind { BROWSER_NONE = 1, BROWSER_CATEGORY = 2, BROWSER_LANGUAGE = 3 };
    // The viewer-limit list, in list order.
    static constexpr int kLimitValues[] = {10, 50, 100, 200};
    // The timer whose first tick opens the cast information pane.
    static constexpr UINT_PTR kOpenPaneTimer = 1;

    explicit CDlgSetting(CWnd* pParent = nullptr);
    ~CDlgSetting() override;

    // The dialog window as an owned pop-up of the parent; 1, or 0 when it could not be made.
    int Create(CWnd* pParent);
    void SuspendSnap(BOOL bOn);
    // Stores every pane; false when the cast information did not pass validation (the other panes
    // are stored in any case).
    BOOL StoreSettings(BOOL bValidate);
    void OnEngineState(int nState);

    // Source pane. The kind: 0 screen capture, 1 capture device, 2 TV device, 4 clean source.
    enum ESourceKind { KIND_SCREEN = 0, KIND_DEVICE = 1, KIND_TV = 2, KIND_CLEAN = 4 };
    int GetSourceKind() const { return m_nSourceKind; }
    // Idle on: the engine has stopped, the device part opens the selected device in a graph of its
    // own; off: a preview or cast runs, the device part takes the running graph's device.
    void RebindDevice(BOOL bIdle);
    // The volume mixer program for a system version code, in the system folder.
    static CString VolumeMixerPath(int nOSCode);
    // The moniker display names behind the video, audio input and audio output lists' items.
    const CStringArray& GetVideoMonikers() const { return m_arVideoMonikers; }
    const CStringArray& GetAudioInMonikers() const { return m_arAudioInMonikers; }
    const CStringArray& GetAudioOutMonikers() const { return m_arAudioOutMonikers; }

    // Effect pane.
    // The message font chooser: shows the font, lets the member change it and answers IDOK when
    // the font it holds is the one chosen. The system's font dialog unless a test puts another in.
    using FontChooser = INT_PTR (*)(CWnd* pParent, DWORD dwFlags, LOGFONTW& font);
    static FontChooser SetFontChooser(FontChooser chooser);
    CPosButton& MsgPosButton() { return m_btnMsgPos; }
    CPosButton& LogoPosButton() { return m_btnLogoPos; }

    // The pane and page commands the main window's page opener runs directly.
    void OnCastInfoPage();
    void OnSourcePage();
    void OnEffectPage();
    void OnCastTypeConfig();

    CSkinPageHost& Skin() { return m_skin; }
    CDlgBrowser& CategoryBrowser() { return m_dlgBrowser; }
    CDlgBrowser& LiveBrowser() { return m_dlgLiveBrowser; }
    CDlgSettingDevType& CastTypePage() { return *m_pDlgDevType; }
    CDlgSettingDevPIP& CaptureOptionsPage() { return *m_pDlgDevPIP; }
    int GetBrowserKind() const { return m_nBrowserKind; }
    BOOL IsCleanSource() const { return m_bCleanSource; }
    const CZCSCastInfoSetting& GetWorkingCastType() const { return m_castTypeWork; }
    const CZCSCastInfoSetting& GetCustomCastType() const { return m_castTypeCustom; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void DoDataExchange(CDataExchange* pDX) override;

    // Hosting the skin page.
    BOOL CreateSkin();
    BOOL BindSkinControls();
    void DestroySkin();
    void ShowPane(UINT nPanel, UINT nTabOn, UINT nTabOff, const UINT* pNatives, size_t nNatives, BOOL bShow);

    // Cast information pane.
    void LoadCastInfoControls();
    void EnableStyleEdits();
    BOOL StoreCastInfo(BOOL bValidate);
    void EnableCastInfoControls(int nState);
    void SetBrowserKind(int nKind);
    void ShowCategoryBrowser(BOOL bShow);
    void ShowLanguageBrowser(BOOL bShow);
    void ShowLiveBrowser();
    void PlaceBrowserUnder(CDlgBrowser& browser, CWnd& combo);

    // Source pane (its cast type part; the devices come with the rest of the pane).
    void LoadSourceControls();
    void StoreSourceSettings();
    void LoadCastTypeControls();
    void StoreCastType();
    void EnableSourceControls(int nState);
    void ApplyPreset(int nRow);
    void ApplyCustomCastType();
    void UpdateCastType(BOOL bRemember);
    void DrawCastTypeSummaries(const CZCSCastInfoSetting& info);
    void FillDeviceLists();
    void LoadSourceDevices(CString& sCheckName);
    BOOL CanBindDevice(LPCWSTR pszDisplayName);
    int ComputeSourceKind();
    void OpenSelectedDevice();
    void StoreTVSettings();
    void ShowSourcePane(BOOL bOn);
    void ShowSourceInfo();
    void UpdateTVChannelSpin();
    afx_msg void OnVideoDeviceChange();
    afx_msg void OnAudioDeviceChange();
    afx_msg void OnLiveAudioOutChange();
    afx_msg void OnTVInputChange();
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg LRESULT OnEnterEditEnter(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSliderPosChange(WPARAM wParam, LPARAM lParam);
    afx_msg void OnVideoConfig();
    afx_msg void OnCaptureOptions();
    afx_msg void OnTVTuner();
    afx_msg void OnVolumeMixer();
    afx_msg void ShowAudioDeviceProperties();
    afx_msg void OnLiveUseAudio();

    // Effect pane.
    void CreateEffectPosButtons();
    void ShowEffectPane(BOOL bShow);
    void LoadEffectControls();
    // The message and logo values as the pane shows them; the logo path edit only when asked, so
    // that a state change keeps a path the member is typing.
    void LoadEffectValues(BOOL bLogoPath);
    void StoreMsgOption();
    void StoreLogoOption();
    void StoreEffectOptions();
    void EnableEffectControls(int nState);
    void EditMsgColor(LPCWSTR pszWhichKey, BYTE* pAlpha, COLORREF* pColor);
    afx_msg void OnMsgFont();
    afx_msg void OnMsgTextColor();
    afx_msg void OnMsgShadowColor();
    afx_msg void OnMsgOutlineColor();
    afx_msg void OnPlugIn();
    afx_msg void OnMsgApply();
    afx_msg void OnMsgCancel();
    afx_msg void OnLogoFile();
    afx_msg void OnLogoApply();
    afx_msg void OnLogoCancel();

    afx_msg void OnPaint();
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnClose();
    afx_msg void OnCloseRequest();
    afx_msg LRESULT OnCateComboClick(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnBrowserNavigate(WPARAM wParam, LPARAM lParam);
    afx_msg void OnApplyCastInfo();
    afx_msg void OnPrivateToggle();
    afx_msg void OnLimitToggle();
    afx_msg void OnSavePathBrowse();
    afx_msg void OnHiddenToggle();
    afx_msg void OnPresetChange();
    DECLARE_MESSAGE_MAP()

private:
    CSnapWindow m_snap;
    CSkinPageHost m_skin;  // the hosted skin window and the bound controls of every pane

    // Cast information pane.
    CEdit m_edtTitle;
    CCateCombo m_cmbCategory;
    CEdit m_edtComment;
    CCateCombo m_cmbLanguage;
    CEdit m_edtPassword;
    CComboBox m_cmbLimitView;
    CDlgBrowser m_dlgBrowser;
    CEdit m_edtSavePath;

    // Source pane.
    CComboBox m_cmbVideoDev;
    CComboBox m_cmbAudioDev;
    CComboBox m_cmbLiveAudioOut;
    CCateCombo m_cmbLiveChannel;
    CComboBox m_cmbPreset;
    CComboBox m_cmbTVInput;
    CEnterEdit m_edtTVChannel;
    CSpinButtonCtrl m_spnTVChannel;
    CDlgSettingDevType* m_pDlgDevType = nullptr;
    CDlgSettingDevPIP* m_pDlgDevPIP = nullptr;
    CDlgBrowser m_dlgLiveBrowser;
    CStringArray m_arVideoMonikers;
    CStringArray m_arAudioInMonikers;
    CStringArray m_arAudioOutMonikers;
    CZCSCastInfoSetting m_castTypeWork;
    CZCSCastInfoSetting m_castTypeCustom;
    BOOL m_bCleanSource = FALSE;
    BOOL m_bHasCastInfo = FALSE;
    BOOL m_bAudioBindable = FALSE;
    BOOL m_bLiveUseInputAudio = FALSE;
    int m_nSourceKind = 0;
    CZCStudio_Dev* m_pDev = nullptr;

    // Effect pane.
    CEdit m_edtMsg;
    CEdit m_edtLogo;
    CPosButton m_btnMsgPos;
    CPosButton m_btnLogoPos;

    int m_nBrowserKind = BROWSER_NONE;
    // Set once the panes are loaded: only then does the window hold values to store.
    BOOL m_bLoaded = FALSE;
};
