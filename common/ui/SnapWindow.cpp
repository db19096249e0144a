/*
 * Snaps a window's proposed rectangle onto nearby edges of other windows and monitor work areas.
 * CSnapWindow registers itself in a process-wide handle table that SnapWindowProc consults on
 * every message. WM_ENTERSIZEMOVE records the drag start and refills the shared target and
 * work-area lists through CollectSnapTargets. Later WM_MOVING, WM_SIZING and WM_WINDOWPOSCHANGING
 * messages build an SSnapContext from those lists in SnapWindowPos and pass it to SnapProposedPos.
 * Because the lists are filled only at drag start, a snap outside a drag uses whatever the last
 * collection left.
 */
#include "ui/SnapWindow.h"

#include "ui/Win32Ui.h"

#include <climits>
#include <cstdlib>
#include <utility>

namespace {

// Windows are few; a small fixed table keeps lookups in the window procedure cheap.
const size_t SNAP_MAP_BUCKETS = 17;
// Buckets are keyed by handle value modulo SNAP_MAP_BUCKETS. A handle appears at most once across
// the table because MapInsert refuses a second entry.
std::vector<std::pair<HWND, CSnapWindow*>> g_snapMap[SNAP_MAP_BUCKETS];

// Both lists are filled by CollectSnapTargets. Each work area also appears as a target, after
// every window.
std::vector<RECT> g_targets;
std::vector<RECT> g_workAreas;

typedef BOOL(WINAPI* PFN_ENUMDISPLAYMONITORS)(HDC, LPCRECT, MONITORENUMPROC, LPARAM);
typedef BOOL(WINAPI* PFN_GETMONITORINFOW)(HMONITOR, LPMONITORINFO);
// These are resolved once, by the first CSnapWindow constructed. Either stays NULL when User32
// lacks the export, and CollectSnapTargets then uses the single work area from SPI_GETWORKAREA.
PFN_ENUMDISPLAYMONITORS g_pfnEnumDisplayMonitors = NULL;
PFN_GETMONITORINFOW g_pfnGetMonitorInfoW = NULL;
bool g_bMonitorFunctionsLoaded = false;

std::vector<std::pair<HWND, CSnapWindow*>>& Bucket(HWND hWnd)
{
    return g_snapMap[reinterpret_cast<UINT_PTR>(hWnd) % SNAP_MAP_BUCKETS];
}

// Adds the pair unless the handle is already present under any object. In that case it returns
// false and leaves the bucket unchanged.
bool MapInsert(HWND hWnd, CSnapWindow* pSnap)
{
    auto& bucket = Bucket(hWnd);
    for (const auto& entry : bucket) {
        if (entry.first == hWnd)
            return false;
    }
    bucket.emplace_back(hWnd, pSnap);
    return true;
}

// Removes only an entry matching both handle and object, so one CSnapWindow cannot drop another's
// registration of the same window.
void MapRemove(HWND hWnd, const CSnapWindow* pSnap)
{
    auto& bucket = Bucket(hWnd);
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (it->first == hWnd && it->second == pSnap) {
            bucket.erase(it);
            return;
        }
    }
}

// Vertical nearness of a target for the horizontal pass (and the other way round): the spans
// [lo, hi] and [targetLo, targetHi] touch within the distance.
bool Near(LONG lo, LONG hi, LONG targetLo, LONG targetHi, int d)
{
    // For example, take spans 100..200 and 205..300 with d = 8. The first test fails because 100 <
    // 197, but the second holds because 205 lies within 92..208.
    return (lo >= targetLo - d && lo <= targetHi + d) || (targetLo >= lo - d && targetLo <= hi + d);
}

// Takes the candidate when it is within the distance and strictly nearer than the best so far.
void Consider(LONG edge, LONG targetEdge, LONG value, int d, int& best, LONG& result)
{
    const int distance = std::abs(static_cast<int>(edge - targetEdge));
    // The strict < means that among equally near candidates the first one considered wins. Windows
    // are collected before work areas, so they win ties.
    if (distance <= d && distance < best) {
        best = distance;
        result = value;
    }
}

// One axis in moving mode: lo/hi the proposed edges; returns the new lo.
LONG SnapMoveAxis(LONG lo, LONG hi, const RECT& proposed, const SSnapContext& c, bool horizontal)
{
    int best = INT_MAX;
    LONG result = lo;
    const LONG extent = hi - lo;
    for (size_t i = 0; i < c.nTargets; ++i) {
        const RECT& t = c.pTargets[i];
        const LONG tLo = horizontal ? t.left : t.top;
        const LONG tHi = horizontal ? t.right : t.bottom;
        // A target counts only if it overlaps the proposal on the other axis within the distance,
        // so a far-off window lined up with an edge does not pull it.
        if (!(horizontal ? Near(proposed.top, proposed.bottom, t.top, t.bottom, c.nDistance)
                         : Near(proposed.left, proposed.right, t.left, t.right, c.nDistance)))
            continue;
        Consider(lo, tLo, tLo, c.nDistance, best, result);
        Consider(lo, tHi, tHi, c.nDistance, best, result);
        // When the high edge snaps, lo shifts so the extent survives. Example: lo 100, hi 300,
        // target left 305, d 8. The high edge is 5 away, so the result is 305 - 200 = 105, which
        // puts the right edge on 305.
        Consider(hi, tLo, tLo - extent, c.nDistance, best, result);
        Consider(hi, tHi, tHi - extent, c.nDistance, best, result);
    }
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The pure snap

bool SnapProposedPos(SSnapPos& pos, const SSnapContext& context)
{
    const RECT& cur = context.rcCurrent;
    // This is how far the group reaches past the window's right and bottom edges. Example: group
    // right 900, window right 800 gives reachR 100, so a proposal spanning 100..500 is tested as
    // 100..600.
    const LONG reachR = context.rcGroup.right > cur.right ? context.rcGroup.right - cur.right : 0;
    const LONG reachB = context.rcGroup.bottom > cur.bottom ? context.rcGroup.bottom - cur.bottom : 0;
    const LONG curW = cur.right - cur.left;
    const LONG curH = cur.bottom - cur.top;

    LONG L = pos.x, T = pos.y;
    LONG R = L + pos.cx + reachR, B = T + pos.cy + reachB;
    // A proposal equal to the current rectangle is left alone and reported unchanged.
    if (L == cur.left && T == cur.top && pos.cx == curW && pos.cy == curH)
        return false;

    const int D = context.nDistance;
    LONG newL = L, newT = T, newR = R, newB = B;
    if (!context.bSizing) {
        const RECT proposed = {L, T, R, B};
        newL = SnapMoveAxis(L, R, proposed, context, true);
        newT = SnapMoveAxis(T, B, proposed, context, false);
        // The moving pass keeps the widened size and moves only the origin.
        newR = newL + (R - L);
        newB = newT + (B - T);
    } else {
        // Only an axis whose size changes is being dragged; an unchanged low edge means the high
        // edge is the one under the cursor.
        for (int axis = 0; axis < 2; ++axis) {
            const bool horizontal = axis == 0;
            const LONG lo = horizontal ? L : T, hi = horizontal ? R : B;
            if ((horizontal ? pos.cx : pos.cy) == (horizontal ? curW : curH))
                continue;
            const LONG curLo = horizontal ? cur.left : cur.top;
            int best = INT_MAX;
            // In sizing mode only the dragged edge of this axis can land on a target edge; the
            // other edge stays where the proposal put it.
            LONG outLo = lo, outHi = hi;
            for (size_t i = 0; i < context.nTargets; ++i) {
                const RECT& t = context.pTargets[i];
                if (!(horizontal ? Near(T, B, t.top, t.bottom, D) : Near(L, R, t.left, t.right, D)))
                    continue;
                const LONG tLo = horizontal ? t.left : t.top;
                const LONG tHi = horizontal ? t.right : t.bottom;
                if (lo == curLo) {
                    Consider(hi, tLo, tLo, D, best, outHi);
                    Consider(hi, tHi, tHi, D, best, outHi);
                } else {
                    Consider(lo, tLo, tLo, D, best, outLo);
                    Consider(lo, tHi, tHi, D, best, outLo);
                }
            }
            (horizontal ? newL : newT) = outLo;
            (horizontal ? newR : newB) = outHi;
        }
    }

    // The window keeps its own size: the group's reach only decides where its edges land.
    const RECT result = {newL, newT, newR - reachR, newB - reachB};
    // A result narrower or shorter than 10 pixels is refused, and the proposal stays as given.
    if (result.right - result.left < 10 || result.bottom - result.top < 10)
        return false;
    // The result must intersect at least one work area. With an empty work-area list, as when
    // monitor snapping is off, every proposal is left as it is.
    bool onWorkArea = false;
    for (size_t i = 0; i < context.nWorkAreas && !onWorkArea; ++i) {
        RECT meet;
        onWorkArea = ::IntersectRect(&meet, &result, &context.pWorkAreas[i]) != FALSE;
    }
    if (!onWorkArea)
        return false;
    // The result is written back and true returned whenever both checks pass, even when no edge
    // moved.
    pos.x = result.left;
    pos.y = result.top;
    pos.cx = result.right - result.left;
    pos.cy = result.bottom - result.top;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The window side

CSnapWindow::CSnapWindow()
    : m_hWnd(NULL),
      m_bSnapWhileSizing(FALSE),
      m_nDistance(8),
      m_bSizingInProgress(FALSE),
      m_bSnapToMonitors(TRUE),
      m_bSnapToWindows(TRUE),
      m_pfnPrevWndProc(NULL),
      m_ptDragStart{0, 0},
      m_rcDragStart{0, 0, 0, 0},
      m_nSizingEdge(0),
      m_bSuspended(FALSE)
{
    if (!g_bMonitorFunctionsLoaded) {
        g_bMonitorFunctionsLoaded = true;
        if (HMODULE hUser = ::GetModuleHandleW(L"User32.dll")) {
            g_pfnEnumDisplayMonitors = GetProcAddressAs<PFN_ENUMDISPLAYMONITORS>(hUser, "EnumDisplayMonitors");
            g_pfnGetMonitorInfoW = GetProcAddressAs<PFN_GETMONITORINFOW>(hUser, "GetMonitorInfoW");
        }
    }
}

CSnapWindow::~CSnapWindow()
{
    Detach();
}

// The settings are stored before the map check, so a failed Attach still changes them. The map
// entry is made before the procedure swap because SnapWindowProc looks the object up on its first
// message. Without bSubclass only the entry is made and IsAttached stays false. A second Attach of
// that window therefore skips Detach, finds the entry and returns FALSE.
BOOL CSnapWindow::Attach(HWND hWnd, BOOL bSnapWhileSizing, int nDistance, BOOL bSnapToMonitors,
                         BOOL bSnapToWindows, BOOL bSubclass)
{
    if (IsAttached())
        Detach();
    m_hWnd = hWnd;
    m_bSnapWhileSizing = bSnapWhileSizing;
    m_nDistance = nDistance;
    m_bSnapToMonitors = bSnapToMonitors;
    m_bSnapToWindows = bSnapToWindows;
    if (!MapInsert(hWnd, this))
        return FALSE;
    if (bSubclass) {
        m_pfnPrevWndProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SnapWindowProc)));
    }
    return TRUE;
}

// The previous procedure is restored before the entry goes, so no message reaches SnapWindowProc
// for a window without an entry. For a window already destroyed, only the map entry is removed.
// m_hWnd stays set afterwards.
BOOL CSnapWindow::Detach()
{
    const BOOL bWasSubclassed = IsAttached();
    if (bWasSubclassed && ::IsWindow(m_hWnd))
        ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnPrevWndProc));
    m_pfnPrevWndProc = NULL;
    if (m_hWnd)
        MapRemove(m_hWnd, this);
    return bWasSubclassed;
}

CSnapWindow* CSnapWindow::FromHandle(HWND hWnd)
{
    for (const auto& entry : Bucket(hWnd)) {
        if (entry.first == hWnd)
            return entry.second;
    }
    return NULL;
}

LRESULT CSnapWindow::OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    // The start rectangle, the cursor position and the target lists are taken once per drag; the
    // later moving and sizing messages work from them.
    case WM_ENTERSIZEMOVE:
        ::GetWindowRect(m_hWnd, &m_rcDragStart);
        ::GetCursorPos(&m_ptDragStart);
        CollectSnapTargets(this);
        break;
    case WM_SIZING:
    case WM_MOVING: {
        RECT* pRect = reinterpret_cast<RECT*>(lParam);
        // Each message rebuilds the rectangle from the drag start rather than from the last
        // snapped result, so snaps do not accumulate.
        RECT rect = m_rcDragStart;
        const bool bSizingMessage = uMsg == WM_SIZING;
        if (bSizingMessage) {
            m_bSizingInProgress = TRUE;
            // Only the edges named by the WMSZ value take the system's proposal; the other edges
            // stay at their drag-start place.
            m_nSizingEdge = static_cast<UINT>(wParam);
            const UINT e = m_nSizingEdge;
            if (e == WMSZ_LEFT || e == WMSZ_TOPLEFT || e == WMSZ_BOTTOMLEFT)
                rect.left = pRect->left;
            if (e == WMSZ_RIGHT || e == WMSZ_TOPRIGHT || e == WMSZ_BOTTOMRIGHT)
                rect.right = pRect->right;
            if (e == WMSZ_TOP || e == WMSZ_TOPLEFT || e == WMSZ_TOPRIGHT)
                rect.top = pRect->top;
            if (e == WMSZ_BOTTOM || e == WMSZ_BOTTOMLEFT || e == WMSZ_BOTTOMRIGHT)
                rect.bottom = pRect->bottom;
        } else {
            // The cursor, not the system's proposal, leads: a snapped edge lets go as soon as
            // the cursor has moved farther than the distance.
            POINT pt;
            ::GetCursorPos(&pt);
            ::OffsetRect(&rect, pt.x - m_ptDragStart.x, pt.y - m_ptDragStart.y);
        }
        SSnapPos pos = {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
        // Sizing mode applies only when snap-while-sizing is set; otherwise the rectangle goes
        // through the moving pass. The snapped rectangle is written back into lParam, where the
        // system reads it.
        SnapWindowPos(&pos, m_hWnd, bSizingMessage && m_bSnapWhileSizing, m_nDistance);
        ::SetRect(pRect, pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy);
        break;
    }
    case WM_WINDOWPOSCHANGING: {
        WINDOWPOS* pWp = reinterpret_cast<WINDOWPOS*>(lParam);
        // A change that neither moves nor sizes the window has nothing to snap.
        if ((pWp->flags & (SWP_NOMOVE | SWP_NOSIZE)) == (SWP_NOMOVE | SWP_NOSIZE))
            break;
        // A change of size alone or of position alone carries no values for the other part.
        RECT rc;
        ::GetWindowRect(m_hWnd, &rc);
        const HWND hParent = ::GetAncestor(m_hWnd, GA_PARENT);
        // For a child window the rectangle is turned into the parent's client coordinates, which
        // is what WINDOWPOS uses.
        if (hParent && hParent != ::GetDesktopWindow())
            ::MapWindowPoints(NULL, hParent, reinterpret_cast<POINT*>(&rc), 2);
        SSnapPos pos = {pWp->x, pWp->y, pWp->cx, pWp->cy};
        if (pWp->flags & SWP_NOMOVE) {
            pos.x = rc.left;
            pos.y = rc.top;
        }
        if (pWp->flags & SWP_NOSIZE) {
            pos.cx = rc.right - rc.left;
            pos.cy = rc.bottom - rc.top;
        }
        // The mode here is decided by m_bSizingInProgress, which WM_SIZING sets and
        // WM_EXITSIZEMOVE clears.
        SnapWindowPos(&pos, m_hWnd, m_bSizingInProgress && m_bSnapWhileSizing, m_nDistance);
        if (!(pWp->flags & SWP_NOMOVE)) {
            pWp->x = pos.x;
            pWp->y = pos.y;
        }
        if (!(pWp->flags & SWP_NOSIZE)) {
            pWp->cx = pos.cx;
            pWp->cy = pos.cy;
        }
        break;
    }
    case WM_EXITSIZEMOVE:
        m_bSizingInProgress = FALSE;
        break;
    }
    // Every message, changed or not, goes on to the previous procedure.
    return ::CallWindowProcW(m_pfnPrevWndProc, m_hWnd, uMsg, wParam, lParam);
}

// With no entry or no previous procedure the message is swallowed and 0 is returned. While the
// object is suspended, the message passes through untouched.
LRESULT CALLBACK SnapWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    CSnapWindow* pSnap = CSnapWindow::FromHandle(hWnd);
    if (!pSnap || !pSnap->m_pfnPrevWndProc)
        return 0;
    if (pSnap->m_bSuspended)
        return ::CallWindowProcW(pSnap->m_pfnPrevWndProc, hWnd, uMsg, wParam, lParam);
    return pSnap->OnMessage(uMsg, wParam, lParam);
}

// rcCurrent and the group union are read from the windows now, but the targets come from the last
// CollectSnapTargets. Group members whose rectangle cannot be read are left out of the union. pPos
// changes only when SnapProposedPos accepts the result.
void SnapWindowPos(SSnapPos* pPos, HWND hWnd, BOOL bSizing, int nDistance)
{
    CSnapWindow* pSnap = CSnapWindow::FromHandle(hWnd);
    if (!pSnap)
        return;
    SSnapContext context = {};
    ::GetWindowRect(hWnd, &context.rcCurrent);
    context.rcGroup = context.rcCurrent;
    for (HWND hMember : pSnap->GetGroupWindows()) {
        RECT rc;
        if (::GetWindowRect(hMember, &rc))
            ::UnionRect(&context.rcGroup, &context.rcGroup, &rc);
    }
    context.pTargets = g_targets.data();
    context.nTargets = g_targets.size();
    context.pWorkAreas = g_workAreas.data();
    context.nWorkAreas = g_workAreas.size();
    context.nDistance = nDistance;
    context.bSizing = bSizing != FALSE;
    SnapProposedPos(*pPos, context);
}

namespace {

struct SCollect
{
    const CSnapWindow* pSnap;
};

// EnumWindows callback: adds every visible window except the dragged one, its group members, the
// listed classes and windows shown maximized or minimized. It always returns TRUE so the
// enumeration runs to the end.
BOOL CALLBACK CollectWindow(HWND hWnd, LPARAM lParam)
{
    const CSnapWindow* pSnap = reinterpret_cast<SCollect*>(lParam)->pSnap;
    if (!::IsWindowVisible(hWnd) || hWnd == pSnap->GetSafeHwnd())
        return TRUE;
    for (HWND hMember : pSnap->GetGroupWindows()) {
        if (hMember == hWnd)
            return TRUE;
    }
    // The buffer is zero-filled, so a failing GetClassNameW compares as an empty name. Longer
    // class names are cut to 63 characters.
    WCHAR szClass[64] = L"";
    ::GetClassNameW(hWnd, szClass, 64);
    for (LPCWSTR pszSkip : {L"Shell_TrayWnd", L"Progman", L"BaseBar", L"SysFader"}) {
        if (lstrcmpW(szClass, pszSkip) == 0)
            return TRUE;
    }
    switch (GetWindowShowCmd(hWnd)) {
    case SW_SHOWMAXIMIZED:
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        return TRUE;
    }
    RECT rc;
    if (::GetWindowRect(hWnd, &rc))
        g_targets.push_back(rc);
    return TRUE;
}

// Each monitor's work area becomes both a target and a work area; a monitor whose info cannot be
// read is skipped.
BOOL CALLBACK CollectMonitor(HMONITOR hMonitor, HDC, LPRECT, LPARAM)
{
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (g_pfnGetMonitorInfoW(hMonitor, &info)) {
        g_targets.push_back(info.rcWork);
        g_workAreas.push_back(info.rcWork);
    }
    return TRUE;
}

}  // namespace

// Clears the shared lists and refills them for this window: windows first, then work areas, the
// order that Consider's tie rule relies on.
void CollectSnapTargets(CSnapWindow* pSnap)
{
    g_targets.clear();
    g_workAreas.clear();
    if (pSnap->SnapsToWindows()) {
        SCollect collect = {pSnap};
        ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&collect));
    }
    if (pSnap->SnapsToMonitors()) {
        if (g_pfnEnumDisplayMonitors && g_pfnGetMonitorInfoW) {
            g_pfnEnumDisplayMonitors(NULL, NULL, CollectMonitor, 0);
        } else {
            RECT rcWork;
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0);
            g_targets.push_back(rcWork);
            g_workAreas.push_back(rcWork);
        }
    }
}

// Returns the list itself, which is valid until the next collection clears it.
const std::vector<RECT>& GetSnapTargets()
{
    return g_targets;
}

const std::vector<RECT>& GetSnapWorkAreas()
{
    return g_workAreas;
}
