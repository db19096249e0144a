// How the settings dialog, the capture-area windows and the other windows reach the one main window
// without knowing its class. Each forwarder does nothing, or returns its failure, while there is no
// main window.
#pragma once

#include <windows.h>

class CZCStudio_Dev;

// What the forwarders ask of the main window. The studio's main window is the one implementation
// in the program; window tests register a recorder in its place.
class IStudioMainTarget {
public:
    // Each answers 0 for an index other than 0 or 1, or a window that cannot do it.
    virtual int ShowCaptureWindow(int nIndex, BOOL bShow) = 0;
    virtual int UpdateCaptureWindowsPIP(BOOL bPIP) = 0;
    virtual void OpenSettingPage(int nPage) = 0;
    virtual void ApplyCaptureWindowsPIPRect() = 0;
    virtual void UpdateCastInfo() = 0;
    virtual void ShowMsg(BOOL bShow) = 0;
    virtual void ShowLogo(BOOL bShow) = 0;
    virtual int SetCaptureShowMouse(int nCapture, BOOL bShow) = 0;
    virtual int SetCaptureKeepRatio(int nCapture, BOOL bKeep) = 0;
    virtual CZCStudio_Dev* GetStudioDev() = 0;
    virtual void RestartThumbnailTimer() = 0;
    virtual void StopThumbnailTimer() = 0;

protected:
    ~IStudioMainTarget() = default;
};

void SetStudioMainWnd(IStudioMainTarget* pMain);
IStudioMainTarget* GetStudioMainWnd();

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
