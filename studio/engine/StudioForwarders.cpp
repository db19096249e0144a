#include "StudioForwarders.h"

namespace {
IStudioMainTarget* g_pStudioMain = nullptr;
}

void SetStudioMainWnd(IStudioMainTarget* pMain)
{
    g_pStudioMain = pMain;
}

IStudioMainTarget* GetStudioMainWnd()
{
    return g_pStudioMain;
}

HRESULT ShowCaptureWindow(int nIndex, BOOL bShow)
{
    if (!g_pStudioMain || (nIndex != 0 && nIndex != 1))
        return E_FAIL;
    return g_pStudioMain->ShowCaptureWindow(nIndex, bShow) ? S_OK : E_FAIL;
}

HRESULT UpdateCaptureWindowsPIP(BOOL bPIP)
{
    if (!g_pStudioMain)
        return E_FAIL;
    g_pStudioMain->UpdateCaptureWindowsPIP(bPIP);
    return S_OK;
}

void OpenSettingPage(int nPage)
{
    if (g_pStudioMain)
        g_pStudioMain->OpenSettingPage(nPage);
}

void ApplyCaptureWindowsPIPRect()
{
    if (g_pStudioMain)
        g_pStudioMain->ApplyCaptureWindowsPIPRect();
}

void UpdateCastInfo()
{
    if (g_pStudioMain)
        g_pStudioMain->UpdateCastInfo();
}

void ShowMsg(BOOL bShow)
{
    if (g_pStudioMain)
        g_pStudioMain->ShowMsg(bShow);
}

void ShowLogo(BOOL bShow)
{
    if (g_pStudioMain)
        g_pStudioMain->ShowLogo(bShow);
}

HRESULT SetCaptureShowMouse(int nCapture, BOOL bShow)
{
    return g_pStudioMain ? g_pStudioMain->SetCaptureShowMouse(nCapture, bShow) : E_FAIL;
}

HRESULT SetCaptureKeepRatio(int nCapture, BOOL bKeep)
{
    return g_pStudioMain ? g_pStudioMain->SetCaptureKeepRatio(nCapture, bKeep) : E_FAIL;
}

CZCStudio_Dev* GetStudioDev()
{
    return g_pStudioMain ? g_pStudioMain->GetStudioDev() : nullptr;
}

void RestartThumbnailTimer()
{
    if (g_pStudioMain)
        g_pStudioMain->RestartThumbnailTimer();
}

void StopThumbnailTimer()
{
    if (g_pStudioMain)
        g_pStudioMain->StopThumbnailTimer();
}

bool IsRectTouching(const RECT& a, const RECT& b)
{
    RECT overlap;
    RECT grown = a;
    InflateRect(&grown, 1, 1);
    if (!IntersectRect(&overlap, &a, &b) && IntersectRect(&overlap, &grown, &b))
        return true;
    return (a.left == b.left || a.right == b.right) && (a.top == b.top || a.bottom == b.bottom);
}
