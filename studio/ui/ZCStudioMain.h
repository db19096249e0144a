// The studio's main window. Until the skinned window with its capture-area windows and dialogs
// exists, this window does the start-up work that creating the main window owes the rest of the
// studio (publishing itself, the engine, fetching the cast description, checking the session key)
// and answers the operations the other windows reach it through, remembering each call.
#pragma once

#include <windows.h>

#include "ZCStudio.h"
#include "framework.h"

#include "VCapRecWnd.h"

class CZCStudioMain : public CWnd {
public:
    // The user agent the studio's requests carry.
    static constexpr const wchar_t* kUserAgent = L"ZEVCAST/1.0";

    CZCStudioMain();
    ~CZCStudioMain() override;

    // Registers the main window class when missing and creates the popup main window; FALSE when
    // the window, or the start-up its creation runs, failed.
    BOOL Create();

    int ShowCaptureWindow(int nIndex, BOOL bShow);
    void UpdateCaptureWindowsPIP(BOOL bPIP);
    void OpenSettingPage(int nPage);
    CVCapRecWnd* GetCaptureWindow(int nIndex);
    void UpdateCastInfo();
    void ShowMsg(BOOL bShow);
    void ShowLogo(BOOL bShow);
    int SetCaptureShowMouse(int nCapture, BOOL bShow);
    int SetCaptureKeepRatio(int nCapture, BOOL bKeep);
    CZCStudio_Dev* GetStudioDev();
    void RestartThumbnailTimer();
    void StopThumbnailTimer();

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
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg LRESULT OnStudioState(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStudioJobFinish(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void CheckSessionKey();
    void EndSessionKeyCheck(const SJobFinish& finish);
    // Shows the text in the studio's box and closes the studio.
    void FailAndClose(LPCWSTR pszText);

    CZCStudio m_studio;
    void Record(LPCWSTR pszName, int nFirst = INT_MIN, int nSecond = INT_MIN);
};
