/*
 * Builds a nested skin window as a snapping popup, and lays out a host's native window among the
 * skin controls. ZXWindowChild reuses all of ZXWindowMain but marks itself a child and shares the
 * parent's script engine. ZXConWindow only moves its native window when the layout gives it a
 * different rectangle.
 */
#include "ZXWindowChild.h"

#include "ui/Win32Ui.h"

ZXWindowChild::ZXWindowChild(ZXWindowMain* parent) : ZXWindowMain(parent) { m_bChild = 1; }

ZXWindowChild::~ZXWindowChild()
{
    // Snapping goes first: its window procedure must not outlive the window it subclassed.
    m_snap.Detach();
    Destroy();
}

bool ZXWindowChild::ParseAttributes(HWND hWnd, ZDib*, CXmlNode*) { return CreatePopup(hWnd); }

bool ZXWindowChild::CreatePopup(HWND parent)
{
    const RECT rect = {0, 0, 300, 300};
    if (!Create(parent, rect, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW, 0, TRUE))
        return false;
    m_snap.Attach(GetHwnd(), TRUE, 10, TRUE, TRUE, TRUE);
    return true;
}

void ZXConWindow::SetRect(int x, int y, int cx, int cy, BOOL bRepaint)
{
    (void)bRepaint;
    // The layout rect is in the skin window's client space; a native window with another parent
    // has it mapped through screen space into that parent's.
    RECT target = {x, y, x + cx, y + cy};
    if (m_hNativeWnd && ::IsWindow(m_hNativeWnd)) {
        HWND parent = ::GetParent(m_hNativeWnd);
        if (parent != m_hWnd) {
            ClientToScreenRect(m_hWnd, &target);
            ScreenToClientRect(parent, &target);
        }
        RECT current;
        ::GetWindowRect(m_hNativeWnd, &current);
        ScreenToClientRect(parent, &current);
        if (!::EqualRect(&current, &target))
            ::MoveWindow(m_hNativeWnd, target.left, target.top, target.right - target.left,
                         target.bottom - target.top, TRUE);
    }
    ZXConBase::SetRect(x, y, cx, cy, FALSE);
}
