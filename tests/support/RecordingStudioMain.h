// A main window for the tests of the windows that reach it through the forwarders (capture-area
// windows, settings dialog): it remembers every call, one line each ("ShowMsg 1"), answers the
// capture operations with m_nAnswer and hands out a device part.
#pragma once

#include <windows.h>

#include <climits>

#include "StudioForwarders.h"
#include "VCapRecWnd.h"
#include "ZCStudio.h"
#include "framework.h"

namespace zctest {

class CRecordingStudioMain : public CWnd, public IStudioMainTarget {
public:
    int ShowCaptureWindow(int nIndex, BOOL bShow) override { return Record(L"ShowCaptureWindow", nIndex, bShow); }
    int UpdateCaptureWindowsPIP(BOOL bPIP) override { return Record(L"UpdateCaptureWindowsPIP", bPIP); }
    void OpenSettingPage(int nPage) override { Record(L"OpenSettingPage", nPage); }
    // The windows given in m_pCapRecWnd lay their inset; not recorded.
    void ApplyCaptureWindowsPIPRect() override
    {
        for (CVCapRecWnd* pWnd : m_pCapRecWnd)
            if (pWnd)
                pWnd->ApplyPIPRect();
    }
    void UpdateCastInfo() override { Record(L"UpdateCastInfo"); }
    void ShowMsg(BOOL bShow) override { Record(L"ShowMsg", bShow); }
    void ShowLogo(BOOL bShow) override { Record(L"ShowLogo", bShow); }
    int SetCaptureShowMouse(int nCapture, BOOL bShow) override
    {
        return Record(L"SetCaptureShowMouse", nCapture, bShow);
    }
    int SetCaptureKeepRatio(int nCapture, BOOL bKeep) override
    {
        return Record(L"SetCaptureKeepRatio", nCapture, bKeep);
    }
    // m_pDev when a test set one, else the engine object (never created: no engine window).
    CZCStudio_Dev* GetStudioDev() override
    {
        Record(L"GetStudioDev");
        return m_pDev ? m_pDev : &m_studio;
    }
    void RestartThumbnailTimer() override { Record(L"RestartThumbnailTimer"); }
    void StopThumbnailTimer() override { Record(L"StopThumbnailTimer"); }

    CStringArray m_arCalls;
    int m_nAnswer = 1;
    CVCapRecWnd* m_pCapRecWnd[2] = {};
    CZCStudio_Dev* m_pDev = nullptr;
    CZCStudio m_studio;

private:
    int Record(LPCWSTR pszName, int nFirst = INT_MIN, int nSecond = INT_MIN)
    {
        CString line = pszName;
        for (int value : {nFirst, nSecond}) {
            if (value != INT_MIN) {
                CString number;
                number.Format(L" %d", value);
                line += number;
            }
        }
        m_arCalls.Add(line);
        return m_nAnswer;
    }
};

}  // namespace zctest
