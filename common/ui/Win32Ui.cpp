// Text measurement, the UI language, work areas and window placement.
#include "ui/Win32Ui.h"

// Registered during dynamic initialisation. Every process that registers the same text gets the
// same number, which the tray icon's callback messages carry.
const UINT WM_TRAY_NOTIFY = ::RegisterWindowMessageW(L"WM_TRAY_NOTIFY");

namespace {

// Replaceable through SetUILanguageSource. GetUIFontFaceName reads it through GetUILanguage.
PFN_GETUILANGUAGE g_pfnUILanguage = ::GetUserDefaultLangID;

}  // namespace

PFN_GETUILANGUAGE SetUILanguageSource(PFN_GETUILANGUAGE pfn)
{
    PFN_GETUILANGUAGE previous = g_pfnUILanguage;
    // A null argument restores the system's source, so GetUILanguage never calls through a null
    // pointer.
    g_pfnUILanguage = pfn ? pfn : ::GetUserDefaultLangID;
    return previous;
}

LANGID GetUILanguage()
{
    return g_pfnUILanguage();
}

// ---------------------------------------------------------------------------------------------
// Text and drawing

int GetTextWidth(HDC hdc, LPCWSTR pszText)
{
    // Measures one line: line feeds are measured as characters, not treated as breaks.
    // GetMaxLineWidth is the one that splits at them.
    if (!pszText)
        return 0;
    SIZE size = {0, 0};
    ::GetTextExtentPoint32W(hdc, pszText, lstrlenW(pszText), &size);
    return size.cx;
}

int GetTextHeight(HDC hdc, BOOL bWithLeading, LPCWSTR pszText)
{
    // Starts at 1, so null or empty text counts as one line. E.g. "a\nb\n" has two feeds and gives
    // 3 lines.
    int lines = 1;
    for (LPCWSTR p = pszText; p && *p; ++p) {
        if (*p == L'\n')
            ++lines;
    }
    TEXTMETRICW tm = {};
    ::GetTextMetricsW(hdc, &tm);
    // If GetTextMetricsW fails, tm stays zero and the height is 0.
    return lines * (tm.tmHeight + (bWithLeading ? tm.tmExternalLeading : 0));
}

int GetMaxLineWidth(HDC hdc, LPCWSTR pszText)
{
    int widest = 0;
    // Each pass finds the next line end. An empty line between two adjacent feeds is skipped
    // without a measurement. E.g. "ab\n\ncd" compares the widths of "ab" and "cd" only.
    for (LPCWSTR line = pszText; line && *line;) {
        LPCWSTR end = line;
        while (*end && *end != L'\n')
            ++end;
        if (end > line) {
            SIZE size = {0, 0};
            ::GetTextExtentPoint32W(hdc, line, static_cast<int>(end - line), &size);
            if (size.cx > widest)
                widest = size.cx;
        }
        // Steps past the feed, or stays on the terminator so the loop condition ends the scan.
        line = *end ? end + 1 : end;
    }
    return widest;
}

void FillSolidRect(HDC hdc, const RECT* pRect, COLORREF color)
{
    // ETO_OPAQUE with no characters paints only the background in this colour. The earlier colour
    // is put back so later text drawing is unchanged.
    const COLORREF previous = ::SetBkColor(hdc, color);
    ::ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, pRect, L"", 0, NULL);
    ::SetBkColor(hdc, previous);
}

LPCWSTR GetUIFontFaceName()
{
    switch (GetUILanguage()) {
    case 1041:
        return L"MS UI Gothic";
    case 1042:
        return L"굴림";
    default:
        return L"Arial";
    }
}

// The unit is widened through WORD so it is never sign-extended. The step to the next position is
// CharNextW's.
LPCWSTR ReadNextChar(LPCWSTR pszPos, UINT32* pch)
{
    *pch = static_cast<UINT32>(static_cast<WORD>(*pszPos));
    return ::CharNextW(pszPos);
}

BOOL IsSpaceChar(UINT32 ch)
{
    return ch == L'\t' || ch == L'\n' || ch == L'\r' || ch == L' ';
}

// ---------------------------------------------------------------------------------------------
// Monitors and windows

int GetScreenWidth()
{
    return ::GetSystemMetrics(SM_CXSCREEN);
}

namespace {

void GetMonitorRects(HMONITOR hMonitor, RECT* pWorkArea, RECT* pMonitor)
{
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    // A null monitor, or a failed GetMonitorInfoW, falls back to the system work area and the full
    // screen at origin 0,0.
    if (hMonitor && ::GetMonitorInfoW(hMonitor, &info)) {
        if (pWorkArea)
            *pWorkArea = info.rcWork;
        if (pMonitor)
            *pMonitor = info.rcMonitor;
        return;
    }
    if (pWorkArea)
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, pWorkArea, 0);
    if (pMonitor)
        ::SetRect(pMonitor, 0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
}

// One axis of the fit: lo/hi are the rectangle's edges, areaLo/areaHi the work area's.
void FitAxis(LONG& lo, LONG& hi, LONG areaLo, LONG areaHi)
{
    // Three cases, in order. An area too small gives the rectangle the area's whole extent. Past
    // the far edge, it shifts back keeping its size. Before the near edge, it shifts forward. E.g.
    // area 0..1000 and edges 900..1100 become 800..1000.
    if (areaHi - areaLo < hi - lo) {
        lo = areaLo;
        hi = areaHi;
    } else if (hi > areaHi) {
        lo -= hi - areaHi;
        hi = areaHi;
    } else if (lo < areaLo) {
        hi += areaLo - lo;
        lo = areaLo;
    }
}

}  // namespace

void GetMonitorRectsFromRect(const RECT* pRect, RECT* pWorkArea, RECT* pMonitor)
{
    GetMonitorRects(::MonitorFromRect(pRect, MONITOR_DEFAULTTONEAREST), pWorkArea, pMonitor);
}

void GetMonitorRectsFromPoint(POINT pt, RECT* pWorkArea, RECT* pMonitor)
{
    GetMonitorRects(::MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST), pWorkArea, pMonitor);
}

void FitRectToWorkArea(const RECT* pRect, RECT* pOut, const RECT* pWorkArea)
{
    RECT area;
    if (pWorkArea)
        area = *pWorkArea;
    else
        GetMonitorRectsFromRect(pRect, &area, NULL);
    RECT out = *pRect;
    // Each axis is fitted on its own, so a rectangle past the bottom-right corner moves both left
    // and up.
    FitAxis(out.left, out.right, area.left, area.right);
    FitAxis(out.top, out.bottom, area.top, area.bottom);
    *pOut = out;
}

void FitWindowToWorkArea(HWND hWnd, BOOL bRepaint)
{
    RECT rect, fitted;
    if (!::GetWindowRect(hWnd, &rect))
        return;
    FitRectToWorkArea(&rect, &fitted);
    // The window moves only when the fit changed something, so a window already inside is neither
    // moved nor repainted.
    if (!::EqualRect(&rect, &fitted)) {
        ::MoveWindow(hWnd, fitted.left, fitted.top, fitted.right - fitted.left,
                     fitted.bottom - fitted.top, bRepaint);
    }
}

POINT CenterRectOn(const RECT& window, const RECT& reference)
{
    // Each halving truncates toward zero, as the placement of every studio window expects.
    POINT pt;
    // The integer halvings work like this: reference 0..1000 and width 301 give 500 - 150 = 350.
    pt.x = (reference.left + reference.right) / 2 - (window.right - window.left) / 2;
    pt.y = (reference.top + reference.bottom) / 2 - (window.bottom - window.top) / 2;
    return pt;
}

BOOL CenterWindowOn(HWND hWnd, HWND hRef)
{
    RECT window;
    ::GetWindowRect(hWnd, &window);
    RECT reference;
    // A hidden or minimised reference has no useful rectangle, so the work area nearest the window
    // is used instead.
    if (hRef && ::IsWindowVisible(hRef) && !::IsIconic(hRef))
        ::GetWindowRect(hRef, &reference);
    else
        GetMonitorRectsFromRect(&window, &reference, NULL);

    const POINT pt = CenterRectOn(window, reference);
    RECT moved = {pt.x, pt.y, pt.x + window.right - window.left, pt.y + window.bottom - window.top};
    RECT fitted;
    // With no area given, the fit uses the monitor nearest the moved rectangle.
    FitRectToWorkArea(&moved, &fitted);
    return ::SetWindowPos(hWnd, NULL, fitted.left, fitted.top, 0, 0,
                          SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

UINT GetWindowShowCmd(HWND hWnd)
{
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof(placement);
    // The length must be set before the call. A failure returns 0, which is no show command.
    if (!::GetWindowPlacement(hWnd, &placement))
        return 0;
    return placement.showCmd;
}

// A RECT's left/top and right/bottom pairs have the layout of two POINTs, so each call converts
// one corner in place.
void ScreenToClientRect(HWND hWnd, RECT* pRect)
{
    ::ScreenToClient(hWnd, reinterpret_cast<POINT*>(&pRect->left));
    ::ScreenToClient(hWnd, reinterpret_cast<POINT*>(&pRect->right));
}

void ClientToScreenRect(HWND hWnd, RECT* pRect)
{
    ::ClientToScreen(hWnd, reinterpret_cast<POINT*>(&pRect->left));
    ::ClientToScreen(hWnd, reinterpret_cast<POINT*>(&pRect->right));
}
