// The studio's main window, in two halves: the window itself (ZCStudioMain.cpp: start-up, skin,
// docking, menus, the state controls, the capture windows) and the cast flow it drives
// (ZCStudioMain_Flow.cpp: the session key check, preview, cast, stop, recording, quit, the timers
// and every report). The other windows reach it through the forwarders (IStudioMainTarget).
#pragma once

#include <windows.h>

#include <climits>

#include "StudioForwarders.h"
#include "ZCStudio.h"
#include "framework.h"
#include "ui/SnapWindow.h"

#include "CDlgAbout.h"
#include "VCapRecWnd.h"

class CDlgSetting;
class ZXWindowMain;
class ZXConWindow;
class ZXConButton;
class ZXConStatic;
struct IZcfVideo;

class CZCStudioMain : public CWnd, public IStudioMainTarget {
public:
    // The user agent the studio's requests carry.
    static constexpr const wchar_t* kUserAgent = L"ZEVCAST/1.0";
    static constexpr const wchar_t* kClassName = L"ZCStudio1.x";
    static constexpr int kDefaultMinWidth = 468;
    static constexpr int kDefaultMinHeight = 419;
    static constexpr int kSettingWidth = 293;
    static constexpr int kSettingHeight = 566;
    static constexpr UINT kTrayIconId = 1;

    CZCStudioMain();
    ~CZCStudioMain() override;

    // Registers the main window class when missing and creates the popup main window; FALSE when
    // the window, or the start-up its creation runs, failed.
    BOOL Create();

    // ---- The window (ZCStudioMain.cpp) ----------------------------------------------------------
    int ShowCaptureWindow(int nIndex, BOOL bShow) override;
    int UpdateCaptureWindowsPIP(BOOL bPIP) override;
    // Pages 0-5: cast information, source, effect, picture-in-picture, cast type, plug-ins.
    void OpenSettingPage(int nPage) override;
    void ApplyCaptureWindowsPIPRect() override;
    int SetCaptureShowMouse(int nCapture, BOOL bShow) override;
    int SetCaptureKeepRatio(int nCapture, BOOL bKeep) override;
    CZCStudio_Dev* GetStudioDev() override;
    CVCapRecWnd* GetCaptureWindow(int nIndex);
    BOOL IsCaptureWindowVisible(int nIndex);
    // The engine's screen-capture filter after a preview or cast starts (lent: each capture window
    // takes its own reference), null on stop.
    void SetCaptureFilter(IZcfVideo* pFilter);
    // Buttons, texts, tray and settings dialog for the engine state; -1 refreshes without changing
    // the buttons of a state.
    void UpdateStateControls(int nState);
    // Disables the cast controls while a command that changes the cast state runs.
    void DisableCastControls();
    void ShowSettingDialog(BOOL bShow);
    // The shell's "open" on the recording folder, when it is an existing folder.
    static void OnRecordFolder();

    CZCStudio& GetStudio() { return m_studio; }
    CDlgSetting* GetSettingDialog() const { return m_pDlgSetting; }
    ZXWindowMain* GetSkin() const { return m_pSkin; }
    CDlgAbout& GetAboutDialog() { return m_dlgAbout; }
    BOOL IsMaximised() const { return m_bMaximized; }
    SIZE GetMinTrackSize() const { return {m_nMinTrackW, m_nMinTrackH}; }

    // The pixel given up to an auto-hide, always-on-top taskbar on a maximised window: the work
    // area as it stays or with one pixel less on the taskbar's edge.
    static RECT MaximisedRect(const RECT& rcWork, const RECT& rcTaskbar, UINT uTaskbarState);
    // The taskbar's rectangle and ABM_GETSTATE; FALSE without a taskbar. Tests replace it.
    typedef BOOL (*PFN_QUERYTASKBAR)(RECT* pRect, UINT* pState);
    static PFN_QUERYTASKBAR SetTaskbarQuery(PFN_QUERYTASKBAR pfn);
    // Desktop composition switched by the studio; tests replace it.
    typedef BOOL (*PFN_ENABLEDWM)(BOOL bEnable);
    static PFN_ENABLEDWM SetDwmSwitch(PFN_ENABLEDWM pfn);
    // The cast description fetched for the start (GlobalSetting's); tests replace it.
    typedef int (*PFN_LOADSOURCEINFO)(LPCWSTR pszUserAgent);
    static PFN_LOADSOURCEINFO SetSourceInfoLoader(PFN_LOADSOURCEINFO pfn);
    // The shell's "open" on a folder; tests replace it.
    typedef BOOL (*PFN_SHELLOPEN)(LPCWSTR pszPath);
    static PFN_SHELLOPEN SetShellOpen(PFN_SHELLOPEN pfn);
    // The first popup of the tray menu for the source and picture-in-picture settings.
    static void PrepareTrayMenu(HMENU hPopup, BOOL bLiveSource, BOOL bUsePIP, int nPIPMain, BOOL bVisible0,
                                BOOL bVisible1);
    // "hh:mm:ss" of a cast time in 100-ns units.
    static CString FormatCastTime(LONGLONG nTime100ns);
    // The thumbnail folder of a member: base folder, sub-folder.
    static void ThumbFolder(LPCWSTR pszUserID, CString* pBase, CString* pSub);

    // ---- The cast flow (ZCStudioMain_Flow.cpp) -------------------------------------------------
    void UpdateCastInfo() override;
    void ShowMsg(BOOL bShow) override;
    void ShowLogo(BOOL bShow) override;
    void RestartThumbnailTimer() override;
    void StopThumbnailTimer() override;

    // The main window's timers (ZCStudioMain_Flow.cpp). Every one is set and killed through
    // SetFlowTimer and KillFlowTimer, so that which run can be read at any time.
    enum EFlowTimer {
        kTimerTray = 1,          // tray animation while previewing or casting
        kTimerThumbFirst = 2,    // the cast's first thumbnail
        kTimerThumbNext = 3,     // every later thumbnail, at the thumbnail interval
        kTimerCastTime = 4,      // the cast-time text
        kTimerCastDeadline = 5,  // a cast start that does not end in time
        kTimerPing = 6,          // keeps the session alive
        kTimerKeyCheck = 7,      // the session key check, once after creation
        kTimerKeyDeadline = 8,   // a key check that does not end in time
        kTimerKeepAwake = 9,     // no screen saver or display power-off while casting
        kFlowTimerCount = 10,
    };
    // The period of each timer (timer 3: the settings' thumbnail interval) in milliseconds,
    // divided by the divisor; a test divides them all to run the deadlines quickly.
    static UINT GetFlowTimerPeriod(UINT nID);
    static void SetFlowTimerDivisor(UINT nDivisor);
    BOOL SetFlowTimer(UINT nID);
    void KillFlowTimer(UINT nID);
    BOOL IsFlowTimerRunning(UINT nID) const { return nID < kFlowTimerCount && (m_nFlowTimers & (1u << nID)) != 0; }

    // Seams for the flow's outside calls: the local time of the recording's name (FALSE: none to
    // be had) and the desktop composition calls. Null restores the system's.
    typedef BOOL (*PFN_LOCALTIME)(SYSTEMTIME* pTime);
    typedef BOOL (*PFN_DWMENABLED)();
    static void SetFlowSeams(PFN_LOCALTIME pfnLocalTime, PFN_DWMENABLED pfnDwmEnabled, PFN_ENABLEDWM pfnDwmEnable);
    // The recording's path for that time (null: none to be had), "_2", "_3" ... before ".ogm"
    // while a file of the name exists.
    static CString MakeRecordingPath(LPCWSTR pszFolder, LPCWSTR pszUserID, const SYSTEMTIME* pTime);

    // The engine's window id.
    enum { kEngineWindowId = 2000 };

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    // ---- The window's handlers (ZCStudioMain.cpp) ----------------------------------------------
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnDestroy();
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnNcLButtonDown(UINT nHitTest, CPoint point);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* pInfo);
    afx_msg void OnWindowPosChanged(WINDOWPOS* pPos);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonUp(UINT nFlags, CPoint point);
    afx_msg LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSkinNotify(WPARAM wParam, LPARAM lParam);
    afx_msg void OnWindowCommand(UINT nID);
    afx_msg void OnSkinReload();
    afx_msg void OnHelpCommand();

    BOOL InitStudio();
    void PlaceSettingDialog();
    BOOL CreateSettingDialog();
    void DestroySettingDialog();
    BOOL LoadMainSkin();
    BOOL BindSkin();
    void DestroySkin();
    void FitSkin(BOOL bRepaint);
    void ToggleMaximise();
    void RefreshMaxButtons();
    void RefreshSettingButtons();
    void RefreshRecordButtons(int nState);
    // Whether the member may start a recording now: the folder is allowed, a cast runs, none records
    // and no stopped recording is still ending (its file not yet whole or given up).
    BOOL CanStartRecording(int nState);
    void RefreshTitle(int nState);
    void RefreshCastTime();
    void ResetCaptureWindow(int nIndex);
    void ToggleCaptureWindow(int nIndex);
    void ShowContextMenu();
    void ShowTrayMenu();
    void LoadTrayIcons();
    void QuitAfterFailedReload();

    // ---- The cast flow's handlers (ZCStudioMain_Flow.cpp) --------------------------------------
    // The message map in ZCStudioMain.cpp routes them: WM_TIMER, WM_CLOSE, the engine's three
    // messages and the commands 3007-3011.
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnClose();
    afx_msg LRESULT OnStudioState(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStudioJobFinish(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStudioError(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRecordingEnded(WPARAM wParam, LPARAM lParam);
    afx_msg void OnFlowCommand(UINT nID);
    DECLARE_MESSAGE_MAP()

    // ---- The window's data (ZCStudioMain.cpp) --------------------------------------------------
    ZXWindowMain* m_pSkin = nullptr;
    ZXConWindow* m_pVideo = nullptr;
    ZXConButton* m_pBtnPreview = nullptr;
    ZXConButton* m_pBtnCast = nullptr;
    ZXConButton* m_pBtnStop = nullptr;
    ZXConButton* m_pBtnRecStart = nullptr;
    ZXConButton* m_pBtnRecStop = nullptr;
    ZXConButton* m_pBtnRecFolder = nullptr;
    ZXConButton* m_pBtnMaximize = nullptr;
    ZXConButton* m_pBtnRestore = nullptr;
    ZXConButton* m_pBtnSettingShow = nullptr;
    ZXConButton* m_pBtnSettingHide = nullptr;
    ZXConStatic* m_pTxtTitle = nullptr;
    ZXConStatic* m_pTxtCastTime = nullptr;
    CDlgSetting* m_pDlgSetting = nullptr;
    int m_nMinTrackW = kDefaultMinWidth;
    int m_nMinTrackH = kDefaultMinHeight;
    int m_nMaxTrackW = -1;
    int m_nMaxTrackH = -1;
    int m_bClosing = 0;
    CSnapWindow m_snap;
    int m_bDragging = 0;
    POINT m_ptDragStart = {};
    int m_bSettingDocked = 0;
    RECT m_rcSettingStart = {};
    CZCStudio m_studio;
    int m_bMsgShown = 0;
    int m_bLogoShown = 0;
    int m_bMaximized = 0;
    int m_bMaximizing = 0;
    int m_bLive = 0;
    int m_bDwmWasOn = 0;
    CVCapRecWnd* m_pCapRecWnd[2] = {};
    CDlgAbout m_dlgAbout;
    HICON m_hTrayIcons[6] = {};
    int m_nTrayFrame = 0;
    HACCEL m_hAccel = nullptr;

    // What the cast flow asks of the window half (ZCStudioMain_Flow.cpp); virtual, so that a test
    // can watch the flow without the skinned window.
    virtual void FlowDisableStateButtons();
    virtual void FlowRefreshStateControls(int nState);
    // Refreshes the record buttons, then disables both when asked.
    virtual void FlowRefreshRecordButtons(BOOL bDisableBoth);
    // Shows (and refreshes the skin) or hides the video control.
    virtual void FlowShowVideo(BOOL bShow);
    virtual void FlowRefreshTitle();
    virtual void FlowRefreshCastTime();
    virtual void FlowSetCaptureFilter(IZcfVideo* pFilter);
    // The tray icon for that frame (casting or previewing), or none.
    virtual void FlowTrayIcon(int nFrame, BOOL bCasting);
    virtual void FlowRemoveTrayIcon();
    // The settings dialog when its window exists, else null.
    virtual CDlgSetting* FlowSettingDlg();
    virtual void FlowRebindDevice(BOOL bIdle);
    // Every box of the flow: owned by the main window, captioned with the program's name.
    virtual int FlowMessage(LPCWSTR pszText, UINT nType = MB_OK);

private:
    // ---- The cast flow's own (ZCStudioMain_Flow.cpp) -------------------------------------------
    void CheckSessionKey();
    void EndSessionKeyCheck(const SJobFinish& finish);
    void EndCastStart(const SJobFinish& finish);
    // The engine has stopped: the timers of a running preview or cast and the tray icon go.
    void EndRunning();
    // Shows the text in the studio's box and closes the studio.
    void FailAndClose(LPCWSTR pszText);
    // What a preview and a cast start alike: the video shown and the settings dialog's edits
    // stored (checked for a cast); FALSE when the edits were refused.
    BOOL BeginStart(BOOL bValidate);
    void OnPreview();
    void OnCast();
    // The stop of the stop command and of every failure.
    void StopFlow();
    void ToggleRecording();
    void AttachCaptureWindows();
    void ApplyCaptureOptions();
    void OnThumbnailTimer(UINT nID);
    const SSourceDevInfoEx* TVSettings();
    BOOL IsRunning() const;

    UINT m_nFlowTimers = 0;
};
