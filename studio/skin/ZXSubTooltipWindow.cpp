/*
 * Draws and places the process-wide tooltip popup. Show measures the text with the stock GUI font
 * and paints a bordered box into a back image (DrawTip). It then moves the topmost window under or
 * above the pointer and arms a hide timer, and OnPaint only copies that image. The timer and the
 * pointer entering the tip end in HideWindow, as does Hide for a null or current owner. HideWindow
 * forgets the owner and restamps the time that Show's repeat rule compares against.
 */
#include "ZXSubTooltipWindow.h"

#include "ZDib.h"
#include "ZXWindowBase.h"
#include "ui/Win32Ui.h"

#include <algorithm>

ZXSubTooltipWindow::ZXSubTooltipWindow()
    : m_hFont(nullptr), m_owner(nullptr), m_pBackImage(nullptr), m_ptPointer(), m_dwLastChange(0)
{
    // Counted for GetLiveCount; the destructor takes it off again.
    ++s_liveCount;
}

ZXSubTooltipWindow::~ZXSubTooltipWindow()
{
    delete m_pBackImage;
    // Destroying the window here means a deleted tooltip leaves no popup on screen.
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
    --s_liveCount;
}

ZXSubTooltipWindow::PFN_GETTICKCOUNT ZXSubTooltipWindow::SetTickSource(PFN_GETTICKCOUNT pfn)
{
    const PFN_GETTICKCOUNT previous = s_pfnTick;
    // Returns the clock in use before, so a caller can put it back.
    s_pfnTick = pfn ? pfn : ::GetTickCount;
    return previous;
}

BOOL ZXSubTooltipWindow::Create()
{
    if (!m_hWnd) {
        // Zero-sized, topmost and a tool window; Show gives it its size and place each time.
        CWindowImpl::Create(nullptr, RECT{0, 0, 0, 0}, nullptr, WS_POPUP, WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
        m_hFont = ::GetStockObject(DEFAULT_GUI_FONT);
    }
    return m_hWnd != nullptr;
}

void ZXSubTooltipWindow::HideWindow()
{
    if (m_hWnd)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    m_owner = nullptr;
    m_dwLastChange = s_pfnTick();
}

void ZXSubTooltipWindow::Hide(const void* owner)
{
    // A null owner hides whatever tip is up. Another owner's request leaves the window as it is
    // but still clears m_owner, so the next Show for the tip's real owner is not held back by the
    // repeat rule.
    if (!owner || owner == m_owner) {
        HideWindow();
        return;
    }
    m_owner = nullptr;
    m_dwLastChange = s_pfnTick();
}

int ZXSubTooltipWindow::Show(const wchar_t* text, const POINT* position, const void* owner, UINT durationMs)
{
    // Example: the same text for the same owner, asked again 1500 ms after the last change without
    // a position, is dropped. At 2000 ms, or with an explicit position, it is shown.
    const CString newText = text ? text : L"";
    // Unsigned: the difference stays right across the tick counter's wrap.
    if (!position && owner == m_owner && newText == m_text && s_pfnTick() - m_dwLastChange < kRepeatDelayMs)
        return 0;
    if (newText.IsEmpty()) {
        Hide(nullptr);
        return 0;
    }
    if (!m_hWnd)
        return 0;
    m_dwLastChange = s_pfnTick();
    // Setting the same timer id again restarts it, so each Show gets its full duration.
    m_owner = owner;
    ::SetTimer(m_hWnd, kHideTimer, durationMs, nullptr);
    m_text = newText;

    HDC dc = ::GetDC(m_hWnd);
    HGDIOBJ oldFont = ::SelectObject(dc, m_hFont);
    const int textWidth = GetMaxLineWidth(dc, m_text);
    const int textHeight = GetTextHeight(dc, FALSE, m_text);
    ::SelectObject(dc, oldFont);
    ::ReleaseDC(m_hWnd, dc);
    // Three pixels on each side: the border line at 0 and the text from 3, as DrawTip lays them
    // out.
    const int width = textWidth + 6, height = textHeight + 6;

    RECT place;
    if (position) {
        ::SetRect(&place, position->x, position->y, position->x + width, position->y + height);
    } else {
        POINT p = {};
        ZXWindowBase::GetSkinCursorPos(&p);
        m_ptPointer = p;
        RECT workArea;
        GetMonitorRectsFromPoint(p, &workArea, nullptr);
        // 20 pixels below the pointer, fitted into the work area of the monitor the pointer is on.
        const RECT below = {p.x, p.y + 20, p.x + width, p.y + 20 + height};
        FitRectToWorkArea(&below, &place, &workArea);
        // Pushed back over the pointer by the screen's bottom edge: above the pointer instead.
        if (::PtInRect(&place, p)) {
            // Ends 5 pixels above the pointer with the same height as the box. Example: textHeight
            // 13 gives a rect from p.y - 24 to p.y - 5, 19 = 13 + 6 high.
            const RECT above = {place.left, p.y - textHeight - 11, place.right, p.y - 5};
            FitRectToWorkArea(&above, &place, &workArea);
        }
    }
    // Drawn before the window is shown, so the first WM_PAINT already copies the new text.
    DrawTip(textWidth, textHeight);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, place.left, place.top, place.right - place.left, place.bottom - place.top,
                   SWP_SHOWWINDOW | SWP_NOACTIVATE);
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    return 1;
}

void ZXSubTooltipWindow::DrawTip(int textWidth, int textHeight)
{
    const int width = textWidth + 6, height = textHeight + 6;
    if (!m_pBackImage)
        m_pBackImage = new ZDib;
    if (m_pBackImage->GetWidth() < width || m_pBackImage->GetHeight() < height) {
        // Grows only: a shorter text later draws into the corner of the larger image.
        m_pBackImage->Create(std::max(width, m_pBackImage->GetWidth()), std::max(height, m_pBackImage->GetHeight()),
                             24);
    }
    HDC dc = m_pBackImage->GetDC();
    if (!dc)
        return;
    RECT all;
    m_pBackImage->GetBounds(&all);
    FillSolidRect(dc, &all, RGB(255, 255, 200));
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = ::SelectObject(dc, m_hFont);
    const COLORREF oldColour = ::SetTextColor(dc, RGB(0, 0, 0));
    RECT textRect = {3, 3, width, height};
    ::DrawTextW(dc, m_text, -1, &textRect, DT_VCENTER);
    HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
    // The border follows the current text rather than the image, which may be larger from an
    // earlier text; the window's size cuts off the rest.
    const POINT outline[] = {{0, 0}, {textWidth + 5, 0}, {textWidth + 5, textHeight + 5}, {0, textHeight + 5}, {0, 0}};
    ::Polyline(dc, outline, 5);
    ::SelectObject(dc, oldPen);
    ::SetTextColor(dc, oldColour);
    ::SelectObject(dc, oldFont);
    ::SetBkMode(dc, oldMode);
    ::GdiFlush();
}

LRESULT ZXSubTooltipWindow::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    if (m_pBackImage && !m_pBackImage->IsEmpty())
        m_pBackImage->Draw(dc, 0, 0, 0, 0, m_pBackImage->GetWidth(), m_pBackImage->GetHeight(), SRCCOPY);
    ::EndPaint(m_hWnd, &ps);
    return 0;
}

LRESULT ZXSubTooltipWindow::OnMouseMove(UINT, WPARAM, LPARAM, BOOL&)
{
    // The pointer over the tip hides it at once.
    HideWindow();
    return 0;
}

LRESULT ZXSubTooltipWindow::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    // Other timer ids go on to default handling; the hide timer is killed before hiding, so it
    // fires once per Show.
    if (wParam != kHideTimer) {
        bHandled = FALSE;
        return 0;
    }
    ::KillTimer(m_hWnd, kHideTimer);
    HideWindow();
    return 0;
}
