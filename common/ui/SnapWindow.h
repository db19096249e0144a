// Edge snapping of top-level windows: while the user moves or sizes a window, an edge that comes
// within a few pixels of another window's edge or of a monitor's work area jumps onto it.
// Windows of a group (kept together by their owner) snap as one rectangle.
//
// Everything here runs on the UI thread: the target lists are process-wide and filled at the
// start of each drag, since only one window is dragged at a time.
#pragma once

#include <windows.h>

#include <vector>

// A proposed position: left, top, width, height (as in WINDOWPOS).
struct SSnapPos
{
    int x;
    int y;
    int cx;
    int cy;
};

// What the snap of one proposal looks at; no window is asked while snapping.
struct SSnapContext
{
    RECT rcCurrent;              // the window's rectangle now
    RECT rcGroup;                // union of the window and its group; rcCurrent without a group
    const RECT* pTargets;        // in list order: windows (top of the z-order first), work areas
    size_t nTargets;
    const RECT* pWorkAreas;      // a result that meets none of these is dropped
    size_t nWorkAreas;
    int nDistance;
    bool bSizing;                // sizing mode: only the dragged edges move
};

// Snaps the proposal in place. Result: true when it was changed.
bool SnapProposedPos(SSnapPos& pos, const SSnapContext& context);

class CSnapWindow
{
public:
    CSnapWindow();
    ~CSnapWindow();
    CSnapWindow(const CSnapWindow&) = delete;
    CSnapWindow& operator=(const CSnapWindow&) = delete;

    // FALSE when the window is attached already (the arguments stay stored).
    BOOL Attach(HWND hWnd, BOOL bSnapWhileSizing, int nDistance, BOOL bSnapToMonitors,
                BOOL bSnapToWindows, BOOL bSubclass);
    // TRUE when it was subclassed.
    BOOL Detach();
    BOOL IsAttached() const { return m_pfnPrevWndProc != NULL; }
    void SetSuspended(BOOL bSuspended) { m_bSuspended = bSuspended; }
    void AddGroupWindow(HWND hWnd) { m_group.push_back(hWnd); }
    void RemoveAllGroupWindows() { m_group.clear(); }

    HWND GetSafeHwnd() const { return m_hWnd; }
    const std::vector<HWND>& GetGroupWindows() const { return m_group; }
    BOOL SnapsToMonitors() const { return m_bSnapToMonitors; }
    BOOL SnapsToWindows() const { return m_bSnapToWindows; }

    // The attached object of a window, or NULL.
    static CSnapWindow* FromHandle(HWND hWnd);

private:
    friend LRESULT CALLBACK SnapWindowProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd;
    BOOL m_bSnapWhileSizing;
    int m_nDistance;
    BOOL m_bSizingInProgress;
    BOOL m_bSnapToMonitors;
    BOOL m_bSnapToWindows;
    WNDPROC m_pfnPrevWndProc;
    POINT m_ptDragStart;
    RECT m_rcDragStart;
    UINT m_nSizingEdge;
    BOOL m_bSuspended;
    std::vector<HWND> m_group;
};

LRESULT CALLBACK SnapWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Snaps a proposal for the window against the targets of the last drag start; nothing happens
// for a window without a CSnapWindow.
void SnapWindowPos(SSnapPos* pPos, HWND hWnd, BOOL bSizing, int nDistance);
// Fills the process-wide target and work-area lists for a drag of the window.
void CollectSnapTargets(CSnapWindow* pSnap);
// The lists of the last collection (for the window tests).
const std::vector<RECT>& GetSnapTargets();
const std::vector<RECT>& GetSnapWorkAreas();
