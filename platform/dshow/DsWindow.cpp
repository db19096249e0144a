#include "DsWindow.h"

namespace {

// Window classes belong to the module that registers them: ours, whether the layer is linked into
// a filter DLL or into a program.
const char g_moduleMarker = 0;

// Which object a window reaches and the calls under way into objects: an object cut loose from
// another thread waits for the calls its window's thread is making into it before it may go.
SRWLOCK g_binding = SRWLOCK_INIT;
CONDITION_VARIABLE g_callEnded = CONDITION_VARIABLE_INIT;

HINSTANCE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&g_moduleMarker), &module);
    return module;
}

} // namespace

CBaseWindow::CBaseWindow(BOOL bDoGetDC)
    : m_hwnd(nullptr), m_hdc(nullptr), m_MemoryDC(nullptr), m_Width(0), m_Height(0), m_bActivated(FALSE),
      m_bDoGetDC(bDoGetDC), m_ClassStyles(0), m_WindowStyles(0), m_WindowStylesEx(0),
      m_ShowStageMessage(RegisterWindowMessageW(L"ZcDsShowStage")),
      m_ShowStageTop(RegisterWindowMessageW(L"ZcDsShowStageTop")), m_callsUnderWay(0), m_awaitingCalls(FALSE)
{
}

CBaseWindow::~CBaseWindow()
{
    // Derived classes end the window first; this only keeps a forgotten one from calling into a
    // dead object.
    if (m_hwnd)
        DoneWithWindow();
}

HRESULT CBaseWindow::PrepareWindow()
{
    CAutoLock lock(&m_WindowLock);
    if (m_hwnd)
        return S_OK;
    LPCTSTR className = GetClassWindowStyles(&m_ClassStyles, &m_WindowStyles, &m_WindowStylesEx);
    if (!className)
        return E_FAIL;
    // Never created visible: the filter decides when the window shows.
    m_WindowStyles &= ~WS_VISIBLE;

    const HINSTANCE module = ThisModule();
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    if (!GetClassInfoExW(module, className, &wc)) {
        wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = m_ClassStyles;
        wc.lpfnWndProc = &CBaseWindow::WndProc;
        wc.hInstance = module;
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        wc.lpszClassName = className;
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return HRESULT_FROM_WIN32(GetLastError());
    }

    RECT rc = GetDefaultRect();
    AdjustWindowRectEx(&rc, m_WindowStyles, FALSE, m_WindowStylesEx);
    const HWND hwnd = CreateWindowExW(m_WindowStylesEx, className, L"", m_WindowStyles, 0, 0, rc.right - rc.left,
                                      rc.bottom - rc.top, nullptr, nullptr, module, this);
    if (!hwnd)
        return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

HRESULT CBaseWindow::InitialiseWindow(HWND hwnd)
{
    m_hwnd = hwnd;
    RECT client = {};
    GetClientRect(hwnd, &client);
    m_Width = client.right - client.left;
    m_Height = client.bottom - client.top;
    if (m_bDoGetDC) {
        m_hdc = GetDC(hwnd);
        m_MemoryDC = m_hdc ? CreateCompatibleDC(m_hdc) : nullptr;
        if (!m_hdc || !m_MemoryDC)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CBaseWindow::FreeDCs(HWND hwnd)
{
    if (m_MemoryDC) {
        DeleteDC(m_MemoryDC);
        m_MemoryDC = nullptr;
    }
    if (m_hdc) {
        ReleaseDC(hwnd, m_hdc);
        m_hdc = nullptr;
    }
}

HRESULT CBaseWindow::UninitialiseWindow()
{
    FreeDCs(m_hwnd);
    return S_OK;
}

HRESULT CBaseWindow::DoneWithWindow()
{
    HWND hwnd = nullptr;
    {
        CAutoLock lock(&m_WindowLock);
        hwnd = m_hwnd;
        if (!hwnd)
            return S_FALSE;
    }
    if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
        ShowWindow(hwnd, SW_HIDE);
        DestroyWindow(hwnd); // WM_NCDESTROY uninitialises and clears m_hwnd
        return S_OK;
    }
    // Another thread's window cannot be destroyed from here, and waiting for that thread could
    // wait forever. Cut the window loose from this object, so that its next message reaches
    // nothing of ours, and wait for the one its thread may be handling now (a paint): the object
    // goes right after, with what the handler reads. Handlers never wait for another thread, so
    // that wait ends. Then the window's own thread closes it: DefWindowProc's WM_CLOSE destroys it.
    AcquireSRWLockExclusive(&g_binding);
    if (GetWindowLongPtrW(hwnd, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    m_awaitingCalls = TRUE;
    while (m_callsUnderWay > 0)
        SleepConditionVariableSRW(&g_callEnded, &g_binding, INFINITE, 0);
    m_awaitingCalls = FALSE;
    ReleaseSRWLockExclusive(&g_binding);
    {
        CAutoLock lock(&m_WindowLock);
        FreeDCs(hwnd);
        m_hwnd = nullptr;
    }
    ShowWindowAsync(hwnd, SW_HIDE);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return S_OK;
}

RECT CBaseWindow::GetDefaultRect()
{
    RECT rc = {0, 0, 0, 0};
    return rc;
}

HRESULT CBaseWindow::ActivateWindow()
{
    {
        // Not held across SetWindowPos: from another thread it waits for the window's thread,
        // whose OnSize takes this lock.
        CAutoLock lock(&m_WindowLock);
        if (!m_hwnd)
            return E_UNEXPECTED;
        if (m_bActivated)
            return S_FALSE;
        m_bActivated = TRUE;
    }
    RECT rc = GetDefaultRect();
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE));
    AdjustWindowRectEx(&rc, style, FALSE, exStyle);
    SetWindowPos(m_hwnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

HRESULT CBaseWindow::InactivateWindow()
{
    CAutoLock lock(&m_WindowLock);
    m_bActivated = FALSE;
    return S_OK;
}

HRESULT CBaseWindow::CompleteConnect()
{
    InactivateWindow();
    return ActivateWindow();
}

HRESULT CBaseWindow::DoShowWindow(LONG ShowCmd)
{
    if (!m_hwnd)
        return E_UNEXPECTED;
    ShowWindow(m_hwnd, static_cast<int>(ShowCmd));
    return S_OK;
}

void CBaseWindow::PaintWindow(BOOL bErase)
{
    if (!m_hwnd)
        return;
    InvalidateRect(m_hwnd, nullptr, bErase);
    UpdateWindow(m_hwnd);
}

void CBaseWindow::DoSetWindowForeground(BOOL bFocus)
{
    if (m_hwnd)
        PostMessageW(m_hwnd, bFocus ? m_ShowStageTop : m_ShowStageMessage, 0, 0);
}

LONG CBaseWindow::GetWindowWidth()
{
    CAutoLock lock(&m_WindowLock);
    return m_Width;
}

LONG CBaseWindow::GetWindowHeight()
{
    CAutoLock lock(&m_WindowLock);
    return m_Height;
}

BOOL CBaseWindow::OnSize(LONG Width, LONG Height)
{
    CAutoLock lock(&m_WindowLock);
    m_Width = Width;
    m_Height = Height;
    return TRUE;
}

BOOL CBaseWindow::OnClose()
{
    ShowWindow(m_hwnd, SW_HIDE);
    return TRUE;
}

BOOL CBaseWindow::PossiblyEatMessage(UINT, WPARAM, LPARAM)
{
    return FALSE;
}

LRESULT CBaseWindow::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == m_ShowStageMessage) {
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        return 0;
    }
    if (uMsg == m_ShowStageTop) {
        ShowWindow(hwnd, SW_SHOWNORMAL);
        // A child window cannot be the foreground window: its top-level window can.
        SetForegroundWindow(GetAncestor(hwnd, GA_ROOT));
        return 0;
    }
    switch (uMsg) {
    case WM_SIZE:
        OnSize(static_cast<LONG>(LOWORD(lParam)), static_cast<LONG>(HIWORD(lParam)));
        break;
    case WM_CLOSE:
        OnClose();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK CBaseWindow::WndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_NCCREATE) {
        auto* self = static_cast<CBaseWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self && FAILED(self->InitialiseWindow(hwnd))) {
            self->UninitialiseWindow();
            self->m_hwnd = nullptr;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            return FALSE;
        }
    }
    AcquireSRWLockExclusive(&g_binding);
    auto* self = reinterpret_cast<CBaseWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self)
        ++self->m_callsUnderWay;
    ReleaseSRWLockExclusive(&g_binding);
    if (!self)
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    const LRESULT result = self->Dispatch(hwnd, uMsg, wParam, lParam);
    AcquireSRWLockExclusive(&g_binding);
    if (--self->m_callsUnderWay == 0 && self->m_awaitingCalls)
        WakeAllConditionVariable(&g_callEnded);
    ReleaseSRWLockExclusive(&g_binding);
    return result;
}

LRESULT CBaseWindow::Dispatch(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        CAutoLock lock(&m_WindowLock);
        UninitialiseWindow();
        m_hwnd = nullptr;
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    }
    if (PossiblyEatMessage(uMsg, wParam, lParam))
        return 0;
    return OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}
