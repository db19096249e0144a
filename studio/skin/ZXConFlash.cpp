/*
 * Implements the skin's Flash control and a shared thread mouse hook that takes right and middle
 * button messages aimed at a registered movie window. Each ZXConFlash constructor adds a reference
 * to the single hook manager, and its destructor removes its entry and releases that reference, so
 * the hook lives from the first control to the last. ParseAttributes creates the movie window,
 * loads the movie and then registers the control with the manager. HookProc looks up the target
 * window in that list, forwards presses and releases to the owning ZXWindowMain as
 * client-coordinate button messages, and swallows the message. Geometry changes move the host
 * window together with the control's rectangle.
 */
#include "ZXConFlash.h"

#include "ZXConBrowser.h"
#include "ZXWindowMain.h"

CFlashMouseHookMan* CFlashMouseHookMan::s_pInstance = nullptr;

CFlashMouseHookMan::CFlashMouseHookMan()
{
    m_list.reserve(10);
    // The hook watches only the current thread, so no module handle is needed. If the call fails,
    // m_hHook stays null and the destructor skips the unhook.
    m_hHook = ::SetWindowsHookExW(WH_MOUSE, HookProc, nullptr, ::GetCurrentThreadId());
}

CFlashMouseHookMan::~CFlashMouseHookMan()
{
    if (m_hHook)
        ::UnhookWindowsHookEx(m_hHook);
}

void CFlashMouseHookMan::AddRef()
{
    if (!s_pInstance)
        s_pInstance = new CFlashMouseHookMan();
    // The count is raised after creation, so the first AddRef leaves it at 1.
    ++s_pInstance->m_nRefs;
}

void CFlashMouseHookMan::Release()
{
    // With no instance this does nothing. A count of 2 drops to 1 and returns; a count of 1 drops
    // to 0, and then the manager and its hook are destroyed and the static is cleared so the next
    // AddRef builds a fresh hook.
    if (!s_pInstance || --s_pInstance->m_nRefs > 0)
        return;
    delete s_pInstance;
    s_pInstance = nullptr;
}

void CFlashMouseHookMan::Add(ZXConFlash* control, HWND flashWindow)
{
    // Removing first keeps a control that registers twice down to one entry, holding the latest
    // window.
    Remove(control);
    m_list.push_back(FlashConInfo{control, flashWindow});
}

void CFlashMouseHookMan::Remove(ZXConFlash* control)
{
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if (it->control == control) {
            // Returning right after the erase avoids using the invalidated iterator; Add
            // guarantees there is at most one match.
            m_list.erase(it);
            return;
        }
    }
}

ZXConFlash* CFlashMouseHookMan::Find(HWND window) const
{
    // Entries with a null window never match, so a null hwnd from the hook cannot resolve to a
    // control.
    for (const FlashConInfo& info : m_list)
        if (info.flashWindow && info.flashWindow == window)
            return info.control;
    return nullptr;
}

LRESULT CALLBACK CFlashMouseHookMan::HookProc(int code, WPARAM wParam, LPARAM lParam)
{
    // The callback has no context pointer, so it reads the static instance; after the last Release
    // it passes messages on with a null hook handle.
    CFlashMouseHookMan* self = s_pInstance;
    HHOOK next = self ? self->m_hHook : nullptr;
    // Negative codes must go straight to the next hook without processing.
    if (code < 0 || !self || !lParam)
        return ::CallNextHookEx(next, code, wParam, lParam);
    const auto* info = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam);
    bool down = false, up = false;
    // Only right and middle button messages are considered. Left button and move messages pass
    // through, while double clicks are swallowed without being forwarded.
    switch (wParam) {
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        down = true;
        break;
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        up = true;
        break;
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        break;
    default:
        return ::CallNextHookEx(next, code, wParam, lParam);
    }
    ZXConFlash* control = self->Find(info->hwnd);
    if (!control)
        return ::CallNextHookEx(next, code, wParam, lParam);
    if (down || up) {
        auto* window = dynamic_cast<ZXWindowMain*>(control->GetOwner());
        if (window && ::IsWindow(control->m_hWnd)) {
            POINT point = info->pt;
            ::ScreenToClient(control->m_hWnd, &point);
            // Only the two down messages carry a button flag; up messages pass 0.
            const WPARAM keys = wParam == WM_RBUTTONDOWN ? MK_RBUTTON : wParam == WM_MBUTTONDOWN ? MK_MBUTTON : 0;
            BOOL handled = FALSE;
            const UINT message = static_cast<UINT>(wParam);
            if (down)
                window->OnButtonDownMessage(message, keys, MAKELPARAM(point.x, point.y), &handled);
            else
                window->OnButtonUpMessage(message, keys, MAKELPARAM(point.x, point.y), &handled);
        }
    }
    // Returning nonzero keeps the message from the movie window even when it was not forwarded,
    // for example when the owner is not a ZXWindowMain.
    return 1;
}

ZXConFlash::ZXConFlash(ZXWindowBase* owner) : ZXConBase(owner) { CFlashMouseHookMan::AddRef(); }

ZXConFlash::~ZXConFlash()
{
    if (CFlashMouseHookMan* hooks = CFlashMouseHookMan::Get())
        hooks->Remove(this);
    CFlashMouseHookMan::Release();
    // The control leaves the list before the movie window is destroyed, so the hook can no longer
    // map messages to it.
    CFlashWnd::Destroy();
}

bool ZXConFlash::ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element)
{
    if (!ZXConBase::ParseAttributes(hWnd, backBuffer, element))
        return false;
    // Without the platform's Flash the control stays empty; that is no error of the skin.
    if (!CreateRegistered(hWnd, RECT{}))
        return true;
    const CString movie = ResolveSkinPage(m_pOwner, ChooseSkinPage(element));
    CString value;
    if (element->GetAttribute(L"BkgndColor", value))
        SetBackgroundColor(ParseColor(value));
    if (!movie.IsEmpty())
        LoadMovie(movie);
    // Both "true" and "1" enable hiding; any other value leaves the movie shown.
    if (element->GetAttribute(L"OfflineHide", value) && (value == L"true" || value == L"1")) {
        m_bOfflineHide = 1;
        SetShow(FALSE, TRUE);
        // The movie's window is a real window: hiding the record alone would leave it showing.
        ::ShowWindow(GetHostWindow(), SW_HIDE);
    }
    if (CFlashMouseHookMan* hooks = CFlashMouseHookMan::Get())
        hooks->Add(this, GetFlashWindow());
    return true;
}

void ZXConFlash::SetRect(int x, int y, int cx, int cy, BOOL bRepaint)
{
    // The host window moves before the base records the rectangle, so the two stay aligned.
    if (HWND host = GetHostWindow())
        ::MoveWindow(host, x, y, cx, cy, TRUE);
    ZXConBase::SetRect(x, y, cx, cy, bRepaint);
}

void ZXConFlash::OnSize(int cx, int cy)
{
    if (HWND host = GetHostWindow()) {
        // For an empty size, focus is moved off the host or its children before disabling, so it
        // is not left inside a disabled window.
        if (cx <= 0 || cy <= 0) {
            HWND focus = ::GetFocus();
            if (focus && (focus == host || ::IsChild(host, focus)))
                ::SetFocus(m_hWnd);
            ::EnableWindow(host, FALSE);
        } else {
            ::EnableWindow(host, TRUE);
        }
        // SW_SHOWNA shows the movie without activating it.
        if (!IsTooSmall() && m_bShow)
            ::ShowWindow(host, SW_SHOWNA);
    }
    ZXConBase::OnSize(cx, cy);
}
