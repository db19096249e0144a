#include "ComWindow.h"

#include <cstdio>
#include <string>

namespace {

// Its address tells the module this code was linked into.
const char g_moduleAnchor = 0;

// The property that ties a window to its object. Named per module: two modules of ours in one
// process each keep their own windows.
const wchar_t* ObjectProperty()
{
    static const std::wstring name = [] {
        wchar_t text[48] = {};
        std::swprintf(text, 48, L"ZcWindowObject.%p", static_cast<const void*>(&g_moduleAnchor));
        return std::wstring(text);
    }();
    return name.c_str();
}

// The object whose window is being created on this thread, until its first message arrives.
thread_local CWindowImplBase* t_pCreating = nullptr;

SRWLOCK g_classLock = SRWLOCK_INIT;

HINSTANCE ThisModule()
{
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&g_moduleAnchor), &module);
    return module;
}

} // namespace

ATOM CWndClassInfo::Register()
{
    ::AcquireSRWLockExclusive(&g_classLock);
    if (!m_atom) {
        WNDCLASSEXW wc = m_wc;
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = CWindowImplBase::StartWindowProc;
        wc.hInstance = ThisModule();
        if (!wc.hCursor && m_lpszCursorID)
            wc.hCursor = ::LoadCursorW(nullptr, m_lpszCursorID);
        if (!wc.lpszClassName) {
            std::swprintf(m_szAutoName, 32, L"ZC:%p", static_cast<void*>(this));
            wc.lpszClassName = m_szAutoName;
        }
        m_atom = ::RegisterClassExW(&wc);
        if (!m_atom && ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
            // Registered under this name before (a module loaded a second time): take it as it is.
            WNDCLASSEXW existing = {};
            existing.cbSize = sizeof(existing);
            m_atom = static_cast<ATOM>(::GetClassInfoExW(wc.hInstance, wc.lpszClassName, &existing));
        }
    }
    const ATOM atom = m_atom;
    ::ReleaseSRWLockExclusive(&g_classLock);
    return atom;
}

CWindowImplRoot::~CWindowImplRoot()
{
    // An object that goes while its window lives must not leave the window pointing at it.
    if (m_hWnd && ::IsWindow(m_hWnd) && FromHandle(m_hWnd) == this)
        ::RemovePropW(m_hWnd, ObjectProperty());
}

CWindowImplRoot* CWindowImplRoot::FromHandle(HWND hWnd)
{
    return hWnd ? static_cast<CWindowImplRoot*>(::GetPropW(hWnd, ObjectProperty())) : nullptr;
}

bool CWindowImplBase::Attach(HWND hWnd)
{
    if (!::SetPropW(hWnd, ObjectProperty(), static_cast<CWindowImplRoot*>(this)))
        return false;
    m_hWnd = hWnd;
    m_bDestroyed = false;
    return true;
}

HWND CWindowImplBase::CreateImpl(ATOM atom, HWND hWndParent, const RECT& rect, LPCWSTR szWindowName,
                                 DWORD dwStyle, DWORD dwExStyle, HMENU hMenu, LPVOID lpCreateParam)
{
    const bool useDefault = rect.left == static_cast<LONG>(CW_USEDEFAULT);
    CWindowImplBase* outer = t_pCreating;
    t_pCreating = this;
    HWND hWnd = ::CreateWindowExW(dwExStyle, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom)), szWindowName, dwStyle,
                                  useDefault ? CW_USEDEFAULT : rect.left, useDefault ? CW_USEDEFAULT : rect.top,
                                  useDefault ? CW_USEDEFAULT : rect.right - rect.left,
                                  useDefault ? CW_USEDEFAULT : rect.bottom - rect.top, hWndParent, hMenu,
                                  ThisModule(), lpCreateParam);
    // Not taken when creation failed before the first message; never leave it for another window.
    t_pCreating = outer;
    return hWnd;
}

LRESULT CALLBACK CWindowImplBase::StartWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    CWindowImplBase* self = t_pCreating;
    if (!self || FromHandle(hWnd))
        return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
    t_pCreating = nullptr;
    if (!self->Attach(hWnd))
        return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
    ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(self->GetWindowProc()));
    return self->GetWindowProc()(hWnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK CWindowImplBase::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    auto* self = static_cast<CWindowImplBase*>(FromHandle(hWnd));
    if (!self)
        return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
    MSG msg = {hWnd, uMsg, wParam, lParam, 0, {0, 0}};
    const MSG* outerMsg = self->m_pCurrentMsg;
    self->m_pCurrentMsg = &msg;
    LRESULT lResult = 0;
    const BOOL handled = self->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0);
    self->m_pCurrentMsg = outerMsg;
    if (uMsg == WM_NCDESTROY) {
        if (!handled)
            lResult = self->DefWindowProc(uMsg, wParam, lParam);
        // The earlier procedure gets the window back when ours is still the one installed.
        if (self->m_pfnSuperWindowProc != ::DefWindowProcW &&
            reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hWnd, GWLP_WNDPROC)) == self->GetWindowProc())
            ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(self->m_pfnSuperWindowProc));
        ::RemovePropW(hWnd, ObjectProperty());
        self->m_bDestroyed = true;
    } else if (!handled) {
        lResult = self->DefWindowProc(uMsg, wParam, lParam);
    }
    // Only the outermost message ends the object's window: a message sent from inside a handler
    // of WM_NCDESTROY's caller must not find the object gone.
    if (self->m_bDestroyed && !outerMsg) {
        self->m_bDestroyed = false;
        self->m_hWnd = nullptr;
        self->m_pfnSuperWindowProc = ::DefWindowProcW;
        self->OnFinalMessage(hWnd);  // may delete self
    }
    return lResult;
}

LRESULT CWindowImplBase::DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return ::CallWindowProcW(m_pfnSuperWindowProc, m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowImplBase::DefWindowProc()
{
    const MSG* msg = m_pCurrentMsg;
    return msg ? DefWindowProc(msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL CWindowImplBase::SubclassWindow(HWND hWnd)
{
    if (m_hWnd || !::IsWindow(hWnd) || FromHandle(hWnd))
        return FALSE;
    if (!Attach(hWnd))
        return FALSE;
    const LONG_PTR previous = ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetWindowProc()));
    if (!previous) {
        ::RemovePropW(hWnd, ObjectProperty());
        m_hWnd = nullptr;
        return FALSE;
    }
    m_pfnSuperWindowProc = reinterpret_cast<WNDPROC>(previous);
    return TRUE;
}

HWND CWindowImplBase::UnsubclassWindow(BOOL bForce)
{
    if (!m_hWnd)
        return nullptr;
    const WNDPROC current = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC));
    if (current != GetWindowProc() && !bForce)
        return nullptr;
    if (!::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc)))
        return nullptr;
    ::RemovePropW(m_hWnd, ObjectProperty());
    m_pfnSuperWindowProc = ::DefWindowProcW;
    return Detach();
}
