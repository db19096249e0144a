// The studio's main window, in two halves: the window itself (ZCStudioMain.cpp: start-up, skin,
// docking, menus, the state controls) and the cast flow it drives (ZCStudioMain_Flow.cpp: the
// session key check, preview, cast, stop, recording, quit, the timers and every report). Until the
// skinned window exists, this window does the start-up work that creating the main window owes the
// rest of the studio (publishing itself, the engine, fetching the cast description, checking the
// session key) and answers the operations the other windows reach it through, remembering each call.
#pragma once

#include <windows.h>

#include "StudioForwarders.h"
#include "ZCStudio.h"
#include "framework.h"

#include "VCapRecWnd.h"

class CDlgSetting;

class CZCStudioMain : public CWnd, public IStudioMainTarget {
public:
    // The user agent the studio's requests carry.
    static constexpr const wchar_t* kUserAgent = L"ZEVCAST/1.0";

    CZCStudioMain();
    ~CZCStudioMain() override;

    // Registers the main window class when missing and creates the popup main window; FALSE when
    // the window, or the start-up its creation runs, failed.
    BOOL Create();

    // The window's operations (ZCStudioMain.cpp).
    int ShowCaptureWindow(int nIndex, BOOL bShow) override;
    int UpdateCaptureWindowsPIP(BOOL bPIP) override;
    void OpenSettingPage(int nPage) override;
    void ApplyCaptureWindowsPIPRect() override;
    CVCapRecWnd* GetCaptureWindow(int nIndex);
    int SetCaptureShowMouse(int nCapture, BOOL bShow) override;
    int SetCaptureKeepRatio(int nCapture, BOOL bKeep) override;
    CZCStudio_Dev* GetStudioDev() override;

    // The cast flow's operations (ZCStudioMain_Flow.cpp).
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
    typedef BOOL (*PFN_DWMENABLE)(BOOL bEnable);
    static void SetFlowSeams(PFN_LOCALTIME pfnLocalTime, PFN_DWMENABLED pfnDwmEnabled, PFN_DWMENABLE pfnDwmEnable);
    // The recording's path for that time (null: none to be had), "_2", "_3" ... before ".ogm"
    // while a file of the name exists.
    static CString MakeRecordingPath(LPCWSTR pszFolder, LPCWSTR pszUserID, const SYSTEMTIME* pTime);

    CZCStudio& GetStudio() { return m_studio; }

    // The engine's window id.
    enum { kEngineWindowId = 2000 };

    // What the operations above were asked, one line per call ("ShowMsg 1").
    CStringArray m_arCalls;
    // What ShowCaptureWindow and the capture setters answer.
    int m_nAnswer = 1;
    // The capture-area windows, when there are any.
    CVCapRecWnd* m_pCapRecWnd[2] = {};

protected:
    // The window's handlers (ZCStudioMain.cpp).
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);

    // The cast flow's handlers (ZCStudioMain_Flow.cpp); the message map in ZCStudioMain.cpp routes
    // them: WM_TIMER, WM_CLOSE, the engine's three messages and the commands 3007-3011.
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnClose();
    afx_msg LRESULT OnStudioState(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStudioJobFinish(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStudioError(WPARAM wParam, LPARAM lParam);
    afx_msg void OnFlowCommand(UINT nID);
    DECLARE_MESSAGE_MAP()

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

    // The window's state the flow keeps (the window half reads them).
    BOOL m_bClosing = FALSE;
    BOOL m_bLive = FALSE;
    BOOL m_bDwmWasOn = FALSE;
    BOOL m_bMsgShown = FALSE;
    BOOL m_bLogoShown = FALSE;
    int m_nTrayFrame = 0;

private:
    // The cast flow's own (ZCStudioMain_Flow.cpp).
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

    CZCStudio m_studio;
    void Record(LPCWSTR pszName, int nFirst = INT_MIN, int nSecond = INT_MIN);
};
