// The application object. A program defines exactly one static object of a class derived from
// CWinApp and no entry point of its own; the framework's WinMain (or wWinMain) finds the object, runs InitInstance, then the message
// loop until the main window is destroyed, then ExitInstance, whose result is the exit code.
// ExitInstance also runs when InitInstance returns FALSE.
#pragma once

#include "ZfWnd.h"

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    HINSTANCE m_hInstance = nullptr;
    HINSTANCE m_hPrevInstance = nullptr;
    // The command line after the program path (leading blanks removed).
    LPTSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    LPCTSTR m_pszAppName = nullptr;
    CWnd* m_pMainWnd = nullptr;
    DWORD m_nThreadID = 0;

    virtual BOOL InitApplication() { return TRUE; }
    virtual BOOL InitInstance() { return TRUE; }
    // The result is the process exit code: by default the code of the WM_QUIT that ended Run.
    virtual int ExitInstance();
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Idle work between messages; the base frees the thread's temporary wrappers. TRUE asks for
    // more idle calls.
    virtual BOOL OnIdle(LONG lCount);
    BOOL PumpMessage();
    CWnd* GetMainWnd() { return m_pMainWnd; }

    HICON LoadIcon(UINT nIDResource) const;
    HICON LoadStandardIcon(LPCTSTR lpszIconName) const { return ::LoadIconW(nullptr, lpszIconName); }
    HCURSOR LoadStandardCursor(LPCTSTR lpszCursorName) const { return ::LoadCursorW(nullptr, lpszCursorName); }

protected:
    DECLARE_MESSAGE_MAP()

private:
    friend int AfxWinMain(HINSTANCE, HINSTANCE, LPTSTR, int);
    CString m_strCmdLine;
    MSG m_msgCur{};
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// Fills the application's instance, command line and show command; called by AfxWinMain.
BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);
// The text after the program path of a command line (the path may be quoted).
LPCTSTR ZfSkipProgramPath(LPCTSTR lpszCommandLine);
// ActiveX hosting comes with the COM window layer; containment is only marked as wanted here.
void AfxEnableControlContainer();
BOOL AfxIsControlContainerEnabled();
