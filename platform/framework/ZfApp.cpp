#include "ZfApp.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {
CWinApp* g_pApp = nullptr;
bool g_controlContainer = false;
}  // namespace

CWinApp* AfxGetApp()
{
    return g_pApp;
}

CWnd* AfxGetMainWnd()
{
    return g_pApp ? g_pApp->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle()
{
    if (g_pApp && g_pApp->m_hInstance)
        return g_pApp->m_hInstance;
    return reinterpret_cast<HINSTANCE>(&__ImageBase);
}

void AfxEnableControlContainer()
{
    g_controlContainer = true;
}

BOOL AfxIsControlContainerEnabled()
{
    return g_controlContainer;
}

CWinApp::CWinApp(LPCTSTR lpszAppName) : m_pszAppName(lpszAppName)
{
    // One application object per program; it is constructed during static initialisation, on
    // the thread that will run it.
    g_pApp = this;
    m_nThreadID = ::GetCurrentThreadId();
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

int CWinApp::ExitInstance()
{
    return static_cast<int>(m_msgCur.wParam);
}

BOOL CWinApp::PreTranslateMessage(MSG* pMsg)
{
    HWND hWndMain = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
    if (CWnd::WalkPreTranslateTree(hWndMain, pMsg))
        return TRUE;
    // The main window also sees what goes to other top-level windows of the thread (its
    // accelerators work wherever the focus is).
    if (hWndMain && pMsg->hwnd) {
        HWND hWndTop = CWnd::FromHandle(pMsg->hwnd)->GetTopLevelParent()->GetSafeHwnd();
        if (hWndTop != hWndMain)
            return m_pMainWnd->PreTranslateMessage(pMsg);
    }
    return FALSE;
}

BOOL CWinApp::OnIdle(LONG)
{
    ZfIdleCleanup();
    return FALSE;
}

BOOL CWinApp::PumpMessage()
{
    return ZfPumpMessage(&m_msgCur);
}

int CWinApp::Run()
{
    for (;;) {
        MSG peek;
        LONG idleCount = 0;
        while (!::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE) && OnIdle(idleCount++)) {
        }
        do {
            if (!PumpMessage()) {
                // The pump put the WM_QUIT back for nested loops; this loop is the last one.
                MSG quit;
                ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
                return ExitInstance();
            }
        } while (::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE));
    }
}

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource));
}

LPCTSTR ZfSkipProgramPath(LPCTSTR lpszCommandLine)
{
    const wchar_t* p = lpszCommandLine ? lpszCommandLine : L"";
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"')
            ++p;
        if (*p == L'"')
            ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    return p;
}

BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow)
{
    CWinApp* pApp = AfxGetApp();
    if (!pApp)
        return FALSE;
    pApp->m_hInstance = hInstance;
    pApp->m_hPrevInstance = hPrevInstance;
    pApp->m_lpCmdLine = lpCmdLine;
    pApp->m_nCmdShow = nCmdShow;
    pApp->m_nThreadID = ::GetCurrentThreadId();
    return TRUE;
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR, int nCmdShow)
{
    CWinApp* pApp = AfxGetApp();
    if (!pApp)
        return -1;
    // The arguments as the system gives them, whatever the start-up code passed on.
    pApp->m_strCmdLine = ZfSkipProgramPath(::GetCommandLineW());
    if (!AfxWinInit(hInstance, hPrevInstance, pApp->m_strCmdLine.GetBuffer(), nCmdShow))
        return -1;
    if (!pApp->InitApplication() || !pApp->InitInstance()) {
        int code = pApp->ExitInstance();
        ZfIdleCleanup();
        return code;
    }
    int code = pApp->Run();
    ZfIdleCleanup();
    return code;
}

// The entry points live beside the application object: a program that has one gets them, and
// the linker finds them before the C runtime asks (a separate member of the library would be
// looked for too late).
extern "C" int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR, int nCmdShow)
{
    return AfxWinMain(hInstance, hPrevInstance, nullptr, nCmdShow);
}

extern "C" int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow)
{
    return AfxWinMain(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
}
