// How the settings dialog, the capture-area windows and the other windows reach the one main window
// without knowing its class. Each forwarder does nothing, or returns its failure, while there is no
// main window.
#pragma once

#include <windows.h>

class CZCStudioMain;
class CZCStudio_Dev;

void SetStudioMainWnd(CZCStudioMain* pMain);
CZCStudioMain* GetStudioMainWnd();

// S_OK when the capture-area window (0 or 1) was shown or hidden.
HRESULT ShowCaptureWindow(int nIndex, BOOL bShow);
HRESULT UpdateCaptureWindowsPIP(BOOL bPIP);
void OpenSettingPage(int nPage);
void ApplyCaptureWindowsPIPRect();
void UpdateCastInfo();
void ShowMsg(BOOL bShow);
void ShowLogo(BOOL bShow);
HRESULT SetCaptureShowMouse(int nCapture, BOOL bShow);
HRESULT SetCaptureKeepRatio(int nCapture, BOOL bKeep);
CZCStudio_Dev* GetStudioDev();
void RestartThumbnailTimer();
void StopThumbnailTimer();

// Whether two rectangles touch without overlapping, or share a corner line (an equal left or right
// edge together with an equal top or bottom edge): what makes a dragged window snap to another.
bool IsRectTouching(const RECT& a, const RECT& b);
