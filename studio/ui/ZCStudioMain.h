// The studio's main window. Until the skinned window with its engine, capture-area windows and
// dialogs exists, this window does the start-up work that creating the main window owes the rest of
// the studio (publishing itself, fetching the cast description) and answers the operations the other
// windows reach it through, remembering each call.
#pragma once

#include <windows.h>

#include "framework.h"

class CZCStudio_Dev;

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

    // What the operations above were asked, one line per call ("ShowMsg 1").
    CStringArray m_arCalls;
    // What ShowCaptureWindow and the capture setters answer.
    int m_nAnswer = 1;
    // The capture-area windows, when there are any.
    CVCapRecWnd* m_pCapRecWnd[2] = {};

protected:
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    DECLARE_MESSAGE_MAP()

private:
    void Record(LPCWSTR pszName, int nFirst = INT_MIN, int nSecond = INT_MIN);
};
