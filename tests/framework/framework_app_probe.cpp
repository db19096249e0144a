// An application on the framework's own WinMain, for the start-up and exit path. Its exit code
// tells the test what happened (the test reads nothing else):
//   app_probe init-fails      InitInstance refuses: ExitInstance still runs, once -> 41
//   app_probe accel <words>   Ctrl+R reaches the main window's command through its accelerator
//                             table; the window closes itself, the loop ends -> 0 when the
//                             command line after the program path is exactly "accel <words>"
#include "AppProbeRes.h"
#include "framework.h"

namespace {

int g_exitInstanceRuns = 0;
bool g_commandSeen = false;

class CProbeMainWnd : public CWnd {
public:
    HACCEL m_hAccel = nullptr;

    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if (pMsg->message == WM_KEYDOWN && m_hAccel && ::TranslateAcceleratorW(m_hWnd, m_hAccel, pMsg))
            return TRUE;
        return CWnd::PreTranslateMessage(pMsg);
    }

protected:
    afx_msg void OnReloadSkin()
    {
        g_commandSeen = true;
        DestroyWindow();
    }
    void PostNcDestroy() override { delete this; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeMainWnd, CWnd)
    ON_COMMAND(ID_RELOAD_SKIN, OnReloadSkin)
END_MESSAGE_MAP()

class CProbeApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        CWinApp::InitInstance();
        m_arguments = m_lpCmdLine;
        if (m_arguments.Left(5) != L"accel")
            return FALSE;
        auto* pWnd = new CProbeMainWnd;
        if (!pWnd->CreateEx(WS_EX_APPWINDOW, nullptr, L"probe", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr))
            return FALSE;
        m_pMainWnd = pWnd;
        pWnd->m_hAccel = ::LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAIN_ACCEL));
        // Ctrl held (as the thread's key state says) and R pressed, queued as the keyboard would.
        BYTE keys[256];
        ::GetKeyboardState(keys);
        keys[VK_CONTROL] = 0x80;
        ::SetKeyboardState(keys);
        pWnd->PostMessage(WM_KEYDOWN, 'R', 0x00130001);
        return TRUE;
    }

    int ExitInstance() override
    {
        ++g_exitInstanceRuns;
        int base = CWinApp::ExitInstance();
        if (m_arguments.Left(5) != L"accel")
            return 40 + g_exitInstanceRuns;
        if (!g_commandSeen)
            return 3;
        if (m_pMainWnd)
            return 4;  // the main window's end must clear the pointer
        if (m_arguments != L"accel \"two words\" end")
            return 5;
        return base;
    }

private:
    CString m_arguments;
};

CProbeApp theApp;

}  // namespace
