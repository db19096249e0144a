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

    CZCStudio& GetStudio() { return m_studio; }

    // The engine's window id, and the main window's timers.
    enum { kEngineWindowId = 2000, kTimerKeyCheck = 7, kTimerKeyDeadline = 8 };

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

private:
    // The cast flow's own (ZCStudioMain_Flow.cpp).
    void CheckSessionKey();
    void EndSessionKeyCheck(const SJobFinish& finish);
    // Shows the text in the studio's box and closes the studio.
    void FailAndClose(LPCWSTR pszText);

    CZCStudio m_studio;
    void Record(LPCWSTR pszName, int nFirst = INT_MIN, int nSecond = INT_MIN);
};
